/*
 * Decides from the file size alone where it can, and from the header for larger files, whether a
 * sound is too big for a pad, and words the reason; a check that cannot be made gives no refusal.
 */
#include "mpc_exporter/pad_room.h"

#include <fmt/format.h>

#include "audio/audio_engine.h"
#include "audio/wav_io.h"

namespace mpc_exporter {

namespace {

// A file below this size holds less than the whole-decode limit of 16-bit
// sound, whatever its header says; only larger ones are probed.
constexpr std::uintmax_t kProbeFrom = std::uintmax_t{256} << 20;

std::string gigabytes(std::uintmax_t bytes) {
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
}

}  // namespace

std::optional<std::string> no_pad_holds(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  // The limit itself still passes: 4294967295 bytes go on to the probe, while 4294967296 are
  // refused and shown as "4.0 GB".
  if (size > kLargestPadFile)
    return fmt::format("no pad can hold it: the file is {}, and a file of 4 GB or more cannot be loaded onto a pad",
                       gigabytes(size));
  if (size < kProbeFrom) return std::nullopt;
  const auto shape = audio_engine::probe_sound(path);
  if (!shape) return std::nullopt;
  // A file under the size limit can still describe too long a sound, so the decoder's own limit
  // has the last word.
  if (auto refusal = wav_io::whole_decode_refusal(shape->total_samples, shape->layout.sample_rate,
                                                  shape->layout.channels))
    return "no pad can hold it: " + *refusal;
  return std::nullopt;
}

std::string named_left_out(const std::vector<std::pair<std::string, std::string>>& left_out) {
  std::string named;
  for (const auto& [file, why] : left_out) named += fmt::format("{}{} ({})", named.empty() ? "" : "; ", file, why);
  return named;
}

}  // namespace mpc_exporter

// Sample files: enhancing one file end to end, the tools' output names and the
// pitch shift. Sounds are read through audio/source.h and written through
// audio/sink.h.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "audio/sink.h"
#include "audio/source.h"
#include "ownership/ownership.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "sample_enhancer/internal.h"
#include "sample_enhancer/sample_enhancer.h"
#include "sample_enhancer/stem.h"
#include "text/text.h"
#include "text/utf8.h"

namespace sample_enhancer {
namespace fs = std::filesystem;

std::string path_text(const fs::path& p) { return platform::path_text(p); }

std::expected<DecodedAudio, std::string> load_audio(const fs::path& path) {
  auto sound = audio_io::read_sound(path);
  if (!sound) return std::unexpected(std::move(sound.error()));
  return DecodedAudio{std::move(sound->samples), sound->sample_rate, sound->channels, sound->bit_depth};
}

std::expected<void, std::string> save_wav(const fs::path& path, std::span<const float> samples,
                                          std::uint32_t sample_rate, std::uint16_t bit_depth, std::uint16_t channels,
                                          const ownership::BeforePublish& before_publish) {
  return audio_io::write_wav(path, samples, sample_rate, bit_depth, channels, before_publish);
}

namespace {

// `dir` with ".", ".." and links resolved as far as it exists (lexically
// beyond that), so that the claim of a name and the write that follows see
// the folder the kernel writes into: "Outs/new/../mine.wav" is Outs/mine.wav
// whether or not "new" is made on the way. One pass leaves a link that
// stands after a part that does not exist yet and a ".." ("new/../link"
// becomes "link" unresolved); the next pass resolves it, and the one after
// finds nothing left to change.
std::expected<fs::path, std::string> resolve_folder(const fs::path& dir) {
  fs::path now = dir.empty() ? fs::path(".") : dir;
  for (int pass = 0; pass < 4; ++pass) {
    std::error_code ec;
    fs::path next = fs::weakly_canonical(now, ec);
    if (ec) return std::unexpected(fmt::format("Can't resolve the folder {}: {}", path_text(dir), ec.message()));
    if (!next.has_filename() && next.has_relative_path()) next = next.parent_path();  // a trailing separator
    if (next == now) break;
    now = std::move(next);
  }
  return now;
}

}  // namespace

std::expected<fs::path, std::string> tool_output_path(const fs::path& wanted, const std::set<fs::path>& taken) {
  const fs::path name = wanted.filename();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(fmt::format("{} names a folder, not a file to write", path_text(wanted)));
  auto folder = resolve_folder(wanted.parent_path());
  if (!folder) return std::unexpected(folder.error());
  return ownership::claim_output(*folder / name, taken);
}

std::expected<fs::path, std::string> requested_output(std::string_view text) {
  auto p = platform::path_from_text(text);
  if (!p) return std::unexpected(p.error().message());
  // The engine's working folder is nowhere the producer chose: a relative
  // path would put their sounds in a place they never see.
  if (p->is_relative())
    return std::unexpected(
        fmt::format("The output path \"{}\" is relative; give the full path of the folder or file to write", text));
  return std::move(*p);
}

void note_tool_output(const fs::path& target, const fs::path& finished) {
  // Without the note a later run writes beside this file instead of over it:
  // nothing is lost, so a failure here is no failure of the write.
  (void)ownership::note_output(target, finished);
}

namespace {

// Puts a tool's finished sound in at `out` or beside what arrived there.
audio_io::Publisher output_publisher(const fs::path& out, const std::set<fs::path>& taken) {
  return [out, &taken](const fs::path& finished) { return ownership::publish_output(finished, out, taken); };
}

}  // namespace

std::expected<fs::path, std::string> save_tool_wav(const fs::path& wanted, std::span<const float> samples,
                                                   std::uint32_t sample_rate, std::uint16_t bit_depth,
                                                   std::uint16_t channels, const std::set<fs::path>& taken) {
  auto out = tool_output_path(wanted, taken);
  if (!out) return std::unexpected(out.error());
  return audio_io::publish_wav(*out, samples, sample_rate, bit_depth, channels, output_publisher(*out, taken));
}

namespace {

// Measure the processed samples, write them in the source's format, and
// report both measurements.
// How the finished sound is put in place: over the output (told first), or
// as a tool's new output whose name is decided at the move.
struct Placing {
  const ownership::BeforePublish* before_publish = nullptr;
  const std::set<fs::path>* taken = nullptr;  // a new output
  const Publisher* publish = nullptr;         // a new file placed by the caller's rule
};

std::expected<ProcessedSampleResult, std::string> finish_enhanced(const DecodedAudio& audio,
                                                                  std::span<const float> processed, SampleMetrics pre,
                                                                  const fs::path& input, fs::path output,
                                                                  const EnhancerParams& params, const Placing& place) {
  ProcessedSampleResult r;
  r.pre_metrics = std::move(pre);
  r.post_metrics = compute_metrics(processed, audio.sample_rate, audio.bit_depth, audio.channels);
  if (place.taken || place.publish) {
    auto w = audio_io::publish_wav(output, processed, audio.sample_rate, audio.bit_depth, audio.channels,
                                   place.publish ? *place.publish : output_publisher(output, *place.taken));
    if (!w) return std::unexpected(w.error());
    output = std::move(*w);
  } else if (auto w = save_wav(output, processed, audio.sample_rate, audio.bit_depth, audio.channels,
                               place.before_publish ? *place.before_publish : ownership::BeforePublish{});
             !w) {
    return std::unexpected(w.error());
  }
  r.original_path = path_text(input);
  r.output_path = path_text(output);
  r.original_filename = path_text(input.filename());
  r.new_filename = path_text(output.filename());
  r.applied_params = params;
  return r;
}

}  // namespace

std::expected<ProcessedSampleResult, std::string> enhance_file(const fs::path& input, const fs::path& output,
                                                               const EnhancerParams& params,
                                                               const ownership::BeforePublish& before_publish) {
  auto audio = load_audio(input);
  if (!audio) return std::unexpected(audio.error());
  SampleMetrics pre = compute_metrics(audio->samples, audio->sample_rate, audio->bit_depth, audio->channels);
  // The decoded samples are ours alone: the chain writes over them rather
  // than into a second buffer the size of the file.
  detail::process_in_place(audio->samples, audio->sample_rate, audio->channels, params);
  return finish_enhanced(*audio, audio->samples, std::move(pre), input, output, params,
                         {&before_publish, nullptr, nullptr});
}

namespace {

std::expected<ProcessedSampleResult, std::string> enhance_placed(const fs::path& input, const fs::path& output,
                                                                 const EnhancerParams& params, const Placing& place) {
  auto audio = load_audio(input);
  if (!audio) return std::unexpected(audio.error());
  SampleMetrics pre = compute_metrics(audio->samples, audio->sample_rate, audio->bit_depth, audio->channels);
  detail::process_in_place(audio->samples, audio->sample_rate, audio->channels, params);
  return finish_enhanced(*audio, audio->samples, std::move(pre), input, output, params, place);
}

}  // namespace

std::expected<ProcessedSampleResult, std::string> enhance_file_to_output(const fs::path& input, const fs::path& output,
                                                                         const EnhancerParams& params,
                                                                         const std::set<fs::path>& taken) {
  return enhance_placed(input, output, params, {nullptr, &taken, nullptr});
}

std::expected<ProcessedSampleResult, std::string> enhance_file_published(const fs::path& input, const fs::path& output,
                                                                         const EnhancerParams& params,
                                                                         const Publisher& publish) {
  return enhance_placed(input, output, params, {nullptr, nullptr, &publish});
}

std::expected<ProcessedSampleResult, std::string> enhance_decoded(const DecodedAudio& audio, SampleMetrics pre,
                                                                  const fs::path& input, const fs::path& output,
                                                                  const EnhancerParams& params,
                                                                  const ownership::BeforePublish& before_publish) {
  const std::vector<float> processed = process_buffer(audio.samples, audio.sample_rate, audio.channels, params);
  return finish_enhanced(audio, processed, std::move(pre), input, output, params, {&before_publish, nullptr, nullptr});
}

std::expected<ProcessedSampleResult, std::string> enhance_decoded_to_output(const DecodedAudio& audio,
                                                                            SampleMetrics pre, const fs::path& input,
                                                                            const fs::path& output,
                                                                            const EnhancerParams& params,
                                                                            const std::set<fs::path>& taken) {
  const std::vector<float> processed = process_buffer(audio.samples, audio.sample_rate, audio.channels, params);
  return finish_enhanced(audio, processed, std::move(pre), input, output, params, {nullptr, &taken, nullptr});
}

std::vector<float> pitch_shift_resample(std::span<const float> in, std::uint16_t channels, float semitones) {
  if (!(std::fabs(semitones) >= 0.001f)) return {in.begin(), in.end()};
  const std::size_t ch = std::max<std::size_t>(channels, 1);
  const std::size_t frames = in.size() / ch;
  if (frames <= 1) return {in.begin(), in.end()};
  const float ratio = std::pow(2.0f, semitones / 12.0f);
  const auto n =
      static_cast<std::size_t>(std::max(std::round(static_cast<double>(static_cast<float>(frames) / ratio)), 1.0));
  std::vector<float> out(n * ch);
  const std::size_t last = frames - 1;
  for (std::size_t j = 0; j < n; ++j) {
    const float pos = static_cast<float>(j) * ratio;
    const auto f0 = static_cast<std::size_t>(std::floor(pos));
    const float frac = pos - static_cast<float>(f0);
    const std::size_t i0 = std::min(f0, last);
    const std::size_t i1 = std::min(f0 + 1, last);
    for (std::size_t c = 0; c < ch; ++c) {
      const float a = in[i0 * ch + c];
      const float b = in[i1 * ch + c];
      out[j * ch + c] = a + (b - a) * frac;
    }
  }
  return out;
}

fs::path default_enhanced_path(const fs::path& input) {
  const std::string stem = stem_or(input, "sample");
  std::string ext = input.has_extension() ? input.extension().native().substr(1) : std::string();
  // The output is always a WAV file: an AIFF source must not give a WAV
  // under an ".aif" name.
  if (ext.empty() || !text::valid_utf8(ext) || text::to_lower(ext) != "wav") ext = "wav";
  return detail::beside(input, stem + "_enhanced." + ext);
}

fs::path default_round_robin_dir(const fs::path& input) { return detail::beside(input, "round_robin"); }

}  // namespace sample_enhancer

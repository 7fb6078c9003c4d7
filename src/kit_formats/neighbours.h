// The few services of other modules that the exporter relies on, behind one
// seam: the kit-name sanitiser, the pad copy naming, the default export root
// and the drum-expansion writer of the MPC export, the category classifier of
// the audio analysis, and the WAV reader with header repair. Keeping them here
// means the rest of this module never spells out another module's interface.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/sample_info.h"

namespace kit_formats::neighbours {

std::string sanitize_kit_name(std::string_view name);
std::string pad_sample_file_name(const std::filesystem::path& path, std::size_t index);
std::filesystem::path default_expansions_root();

// Sixteen-pad drum expansion for MPC software 3.10, written inside `output_dir`;
// returns the expansion folder.
std::expected<std::filesystem::path, std::string> export_drum_kit(const std::string& kit_name,
                                                                  const std::vector<records::SampleInfo>& pads,
                                                                  const std::filesystem::path& output_dir);

std::string classify_category(std::string_view name, std::string_view folder);

// An open WAV file: its format first, the samples on demand.
struct WavFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  bool is_float = false;
};

class WavSource {
 public:
  virtual ~WavSource() = default;
  virtual const WavFormat& format() const = 0;
  // Samples in the file, counted over all channels.
  virtual std::uint64_t total_samples() const = 0;
  // Integer samples of b bits divided by 2^(b-1), float samples as stored.
  virtual std::expected<std::vector<float>, std::string> read_all() = 0;
  // The same for up to n further samples; fewer at the end or on a read error.
  virtual std::size_t read(float* out, std::size_t n) = 0;
  // Passes over up to n further samples; returns how many.
  virtual std::uint64_t skip(std::uint64_t n) = 0;
};

// What a source that ends before the samples its header counts reads as.
inline constexpr const char* kShortRead = "could not read the file (unexpected end of file)";

// Failure: the reader's error text (without any file-name prefix).
std::expected<std::unique_ptr<WavSource>, std::string> open_wav(const std::filesystem::path& path);

}  // namespace kit_formats::neighbours

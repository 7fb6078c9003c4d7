// The neighbouring modules' services as this module uses them. Where a
// neighbour's implementation is not yet part of the build, a stand-in written
// from its documented behaviour sits here, and only here.
#include "kit_formats/neighbours.h"

#include "audio/wav_io.h"
#include "mpc_exporter/mpc_exporter.h"

#include <initializer_list>

namespace kit_formats::neighbours {

namespace fs = std::filesystem;

std::string sanitize_kit_name(std::string_view name) { return mpc_exporter::sanitize_kit_name(name); }

std::string pad_sample_file_name(const fs::path& path, std::size_t index) {
  return mpc_exporter::pad_sample_file_name(path, index);
}

fs::path default_expansions_root() { return mpc_exporter::default_expansions_root(); }

std::expected<fs::path, std::string> export_drum_kit(const std::string&, const std::vector<records::SampleInfo>&,
                                                     const fs::path&) {
  return std::unexpected(std::string("The MPC drum expansion writer is not part of this build."));
}

std::string classify_category(std::string_view name, std::string_view folder) {
  std::string joined;
  joined.reserve(name.size() + folder.size() + 1);
  for (const char c : name) joined.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  joined.push_back(' ');
  for (const char c : folder) joined.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  struct Rule {
    const char* category;
    std::initializer_list<std::string_view> words;
  };
  static const Rule rules[] = {
      {"Kick", {"kick", "kck", "bd", "kik"}},
      {"Snare", {"snare", "snr", "clap", "rimshot", "rim", "clp"}},
      {"Hihat", {"hihat", "hi-hat", "hat", "cymbal", "crash", "ride", "hh", "oh", "ch"}},
      {"Bass", {"808", "sub", "bass"}},
      {"Vocal", {"vocal", "vox", "chant", "adlib"}},
      {"Synth", {"synth", "lead", "pad", "pluck", "keys", "chord"}},
      {"Loop", {"loop", "break"}},
  };
  for (const auto& r : rules)
    for (const auto w : r.words)
      if (joined.find(w) != std::string::npos) return r.category;
  return "Percussion";
}

namespace {

class WavIoSource final : public WavSource {
 public:
  explicit WavIoSource(wav_io::WavReader r) : r_(std::move(r)) {
    fmt_.sample_rate = r_.spec().sample_rate;
    fmt_.channels = r_.spec().channels;
    fmt_.bits_per_sample = r_.spec().bits_per_sample;
    fmt_.is_float = r_.spec().format == wav_io::SampleFormat::Float;
  }
  const WavFormat& format() const override { return fmt_; }
  std::expected<std::vector<float>, std::string> read_all() override {
    const std::uint64_t want = r_.total_samples();
    std::vector<float> v = r_.read_all_f32();
    // The reader stops early only when the file could not be read to the end
    // of its data (it checked the data length against the file when opening).
    if (v.size() != want) return std::unexpected(std::string("could not read the file (unexpected end of file)"));
    return v;
  }

 private:
  wav_io::WavReader r_;
  WavFormat fmt_;
};

}  // namespace

std::expected<std::unique_ptr<WavSource>, std::string> open_wav(const fs::path& path) {
  auto r = wav_io::open_wav_reader(path);
  if (!r) return std::unexpected(r.error().fmt());
  return std::make_unique<WavIoSource>(std::move(*r));
}

}  // namespace kit_formats::neighbours

// The neighbouring modules' services as this module uses them: the MPC
// export's names, default root and drum-expansion writer, the category
// classifier and the WAV reader with header repair.
#include "kit_formats/neighbours.h"

#include "audio/audio_engine.h"
#include "audio/wav_io.h"
#include "mpc_exporter/mpc_exporter.h"
#include "sound_identity/sound_identity.h"

namespace kit_formats::neighbours {

namespace fs = std::filesystem;

std::string sanitize_kit_name(std::string_view name) { return mpc_exporter::sanitize_kit_name(name); }

std::string pad_sample_file_name(const fs::path& path, std::size_t index) {
  return mpc_exporter::pad_sample_file_name(path, index);
}

fs::path default_expansions_root() { return mpc_exporter::default_expansions_root(); }

std::expected<fs::path, std::string> export_drum_kit(const std::string& kit_name,
                                                     const std::vector<records::SampleInfo>& pads,
                                                     const fs::path& output_dir) {
  auto r = mpc_exporter::export_drum_kit(kit_name, pads, output_dir.native(), false, "3.10");
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->kit_dir);
}

std::string classify_category(std::string_view name, std::string_view folder) {
  return sound_identity::stored_as(sound_identity::identify(name, folder, nullptr)).category;
}

namespace {

class WavIoSource final : public WavSource {
 public:
  explicit WavIoSource(wav_io::WavReader r) : r_(std::move(r)) {
    fmt_.sample_rate = r_.layout().sample_rate;
    fmt_.channels = r_.layout().channels;
    fmt_.bits_per_sample = r_.layout().bits_per_sample;
    fmt_.is_float = r_.layout().format == wav_io::SampleFormat::Float;
  }
  const WavFormat& format() const override { return fmt_; }
  std::uint64_t total_samples() const override { return r_.total_samples(); }
  std::size_t read(float* out, std::size_t n) override { return r_.read_f32(out, n); }
  std::uint64_t skip(std::uint64_t n) override { return r_.skip(n); }
  std::expected<std::vector<float>, std::string> read_all() override {
    const std::uint64_t want = r_.total_samples();
    std::vector<float> v = r_.read_all_f32();
    // The reader stops early only when the file could not be read to the end
    // of its data (it checked the data length against the file when opening).
    if (v.size() != want) return std::unexpected(std::string(kShortRead));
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

// Sounds a portable kit takes beyond its own WAV and AIFF readers: what the
// library holds and a generated kit plays (FLAC, AIFF of 24 bits, WAV
// encodings only libsndfile reads) is converted here rather than refused, so
// that every kit the app makes can be exported. libsndfile decodes through
// audio/source.h, soxr resamples, and the 16 bits are dithered with noise
// seeded per file.
#include <fmt/core.h>
#include <soxr.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "audio/sink.h"
#include "audio/source.h"
#include "kit_formats/audio_internal.h"

namespace kit_formats {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMinRate = 8'000;
constexpr std::uint32_t kMaxRate = 192'000;

// The converted sound, read back as a 16-bit file at 44,100 Hz reads.
class Pcm16Frames final : public audio_io::Frames {
 public:
  Pcm16Frames(std::vector<std::int16_t> samples, std::uint16_t channels) : s_(std::move(samples)) {
    format_.sample_rate = kTargetRate;
    format_.channels = channels;
    format_.bit_depth = 16;
    format_.is_float = false;
    format_.container = audio_io::Container::Other;
    format_.total_samples = s_.size();
  }
  bool read(std::uint64_t first, std::size_t count, float* out) const override {
    const std::size_t from = static_cast<std::size_t>(first) * format_.channels;
    const std::size_t n = count * format_.channels;
    if (from + n > s_.size()) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(s_[from + i]) / 32'768.0f;
    return true;
  }

 private:
  std::vector<std::int16_t> s_;
};

// Whether the file's first bytes are a container its name promises: a .wav
// that is not RIFF (or one of its 64-bit cousins), or a .aif that is not
// FORM, is damaged, whatever a decoder guessing by content makes of it.
bool container_matches(const fs::path& path, std::string_view ext) {
  const bool wav = ext == "wav", aiff = ext == "aif" || ext == "aiff";
  if (!wav && !aiff) return true;
  std::array<char, 4> head{};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const std::size_t got = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  if (got != head.size()) return false;
  const std::string_view tag(head.data(), head.size());
  if (aiff) return tag == "FORM";
  return tag == "RIFF" || tag == "RIFX" || tag == "RF64" || tag == "BW64" || tag == "riff";
}

std::string rate_text(std::uint32_t rate) {
  std::string s = fmt::format("{:.3f}", static_cast<double>(rate) / 1000.0);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " kHz";
}

std::string container_word(std::string_view ext) {
  if (ext == "aif" || ext == "aiff") return "AIFF";
  if (ext.empty()) return "audio";
  std::string word(ext);
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return word;
}

}  // namespace

std::optional<std::expected<OtherSound, OtherRefusal>> convert_other(const fs::path& path, std::string_view ext,
                                                                     bool mono, std::uint64_t seed) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (!container_matches(path, ext)) return std::nullopt;
  auto src = audio_io::open_source(path);
  if (!src) return std::nullopt;
  const audio_io::Format format = (*src)->format();
  using Refused = std::unexpected<OtherRefusal>;
  if (format.channels < 1 || format.channels > 2 || format.sample_rate < kMinRate || format.sample_rate > kMaxRate)
    return Refused(OtherRefusal{"Use mono or stereo audio at 8\u2013192 kHz.", true});

  const std::vector<float> samples = (*src)->read_all();
  const std::size_t C = format.channels;
  const bool finite = std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); });
  if (samples.empty() || samples.size() % C != 0 || !finite)
    return Refused(OtherRefusal{"Audio is empty, incomplete, or contains invalid values.", false});
  const std::size_t frames = samples.size() / C;

  // The channels the package keeps: their mean (in 32-bit float, as the
  // conversion of the kit's own readers folds) when one is wanted.
  const std::size_t oc = mono ? 1 : C;
  std::vector<float> kept;
  if (mono && C > 1) {
    kept.resize(frames);
    for (std::size_t q = 0; q < frames; ++q) {
      float s = 0.0f;
      for (std::size_t c = 0; c < C; ++c) s += samples[q * C + c];
      kept[q] = s / static_cast<float>(C);
    }
  }
  const std::vector<float>& in = mono && C > 1 ? kept : samples;

  // The length the kit's own conversion gives a sound of this rate, so that
  // a converted sound lasts as long as its source, whichever reader read it.
  const std::uint64_t out_frames = static_cast<std::uint64_t>(frames) * kTargetRate / format.sample_rate;
  std::vector<float> at_rate;
  const bool resample = format.sample_rate != kTargetRate;
  if (resample) {
    at_rate.assign(static_cast<std::size_t>(out_frames) * oc, 0.0f);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    std::size_t done = 0;
    const soxr_error_t err = soxr_oneshot(static_cast<double>(format.sample_rate), static_cast<double>(kTargetRate),
                                          static_cast<unsigned>(oc), in.data(), frames, nullptr, at_rate.data(),
                                          static_cast<std::size_t>(out_frames), &done, &io, &q, nullptr);
    if (err) return Refused(OtherRefusal{std::string("Cannot resample this sound: ") + err, true});
    // The resampler may stop a frame short of the length asked for; the
    // last frame it gave stands for the rest.
    for (std::size_t f = done; f < out_frames && done > 0; ++f)
      for (std::size_t c = 0; c < oc; ++c) at_rate[f * oc + c] = at_rate[(done - 1) * oc + c];
  }
  const std::vector<float>& out = resample ? at_rate : in;

  std::vector<std::int16_t> pcm(out.size());
  if (!resample && format.pcm16() && (!mono || C == 1)) {
    // Already 16 bits at 44.1 kHz in the channels kept: the stored values.
    for (std::size_t i = 0; i < out.size(); ++i)
      pcm[i] = static_cast<std::int16_t>(std::clamp(std::round(out[i] * 32'768.0f), -32'768.0f, 32'767.0f));
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) pcm[i] = audio_io::dither_pcm16(out[i], i, seed);
  }

  OtherSound sound;
  sound.frames = std::make_unique<Pcm16Frames>(std::move(pcm), static_cast<std::uint16_t>(oc));
  sound.source_seconds = static_cast<double>(frames) / static_cast<double>(format.sample_rate);
  sound.from = fmt::format(
      "{} / {} {}", rate_text(format.sample_rate),
      format.is_float ? fmt::format("{}-bit float", format.bit_depth) : fmt::format("{}-bit", format.bit_depth),
      container_word(ext));
  return sound;
}

}  // namespace kit_formats

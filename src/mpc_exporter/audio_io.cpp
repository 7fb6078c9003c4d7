#include "mpc_exporter/audio_io.h"

#include "audio/wav_io.h"
#include "sample_enhancer/sample_enhancer.h"

namespace mpc_exporter::detail {

std::optional<WavProbe> probe_wav(const fs::path& path) {
  auto r = wav_io::open_wav_reader(path);
  if (!r) return std::nullopt;
  const auto& layout = r->layout();
  WavProbe p;
  p.is_float = layout.format == wav_io::SampleFormat::Float;
  p.sample_rate = layout.sample_rate;
  p.channels = layout.channels;
  p.bits_per_sample = layout.bits_per_sample;
  p.total_samples = r->total_samples();
  return p;
}

Result<Decoded> decode_audio(const fs::path& path) {
  auto a = sample_enhancer::load_audio(path);
  if (!a) return std::unexpected(a.error());
  Decoded d;
  d.samples = std::move(a->samples);
  d.sample_rate = a->sample_rate;
  d.channels = a->channels;
  d.bits_per_sample = a->bit_depth;
  return d;
}

Status save_pcm_wav(const fs::path& path, std::span<const float> samples, std::uint32_t sample_rate,
                    std::uint16_t bit_depth, std::uint16_t channels) {
  return sample_enhancer::save_wav(path, samples, sample_rate, bit_depth, channels);
}

}  // namespace mpc_exporter::detail

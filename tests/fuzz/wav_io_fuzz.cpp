// libFuzzer target for the WAV reader and its header repair: any bytes either
// open into a reader whose header is plausible and whose samples read to the
// end, or are refused with a user text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/wav_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = wav_io::open_wav_bytes(data, size);
  if (!r) {
    if (r.error().fmt().empty()) std::abort();
    return 0;
  }
  const auto& sp = r->layout();
  if (sp.channels == 0 || sp.sample_rate == 0 || sp.bits_per_sample == 0) std::abort();
  if (r->total_samples() % sp.channels != 0) std::abort();
  if (r->total_samples() * (sp.bits_per_sample / 8) > size) std::abort();
  std::vector<float> buf(4096);
  std::uint64_t seen = 0;
  for (std::size_t got; (got = r->read_f32(buf.data(), buf.size())) > 0;) {
    for (std::size_t i = 0; i < got; ++i)
      // The largest 32-bit sample rounds to exactly 1.0 in a float.
      if (sp.format == wav_io::SampleFormat::Int && (buf[i] < -1.0f || buf[i] > 1.0f)) std::abort();
    seen += got;
  }
  if (seen != r->total_samples()) std::abort();
  return 0;
}

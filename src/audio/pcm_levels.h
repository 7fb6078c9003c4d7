// Peak and sum of squares of integer PCM measured straight from the file's
// bytes, in the integer domain: no sample is turned into a float first, and
// the sum of squares is exact. Internal to the audio module; the tests reach
// each way of computing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio_engine::detail {

// Over whatever samples were added: the largest magnitude and the sum of the
// squares, both in the units of the stored depth (a 16-bit -32768 has
// magnitude 32768; 8-bit samples are centred on 128 first).
struct PcmLevels {
  std::uint64_t peak = 0;
  unsigned __int128 sumsq = 0;
};

// Adds `n` samples of little-endian integer PCM of `bits` (8, 16, 24 or 32)
// held in `raw` (n * bits / 8 bytes) to `l`. Any other depth adds nothing.
void add_pcm_levels(const std::uint8_t* raw, std::size_t n, unsigned bits, PcmLevels& l);

// The ways add_pcm_levels can compute, for the tests and the benchmark: `plain`
// one sample at a time, `avx2` 16 (16-bit) or 8 (24- and 32-bit) samples at a
// time in 256-bit vectors, `wide` 32 or 16 at a time in 512-bit vectors, where
// the processor has them. Every way gives the same figures; a kernel the
// processor lacks computes plainly.
enum class LevelKernel { plain, avx2, wide };
std::vector<LevelKernel> level_kernels_here();
void add_pcm_levels_with(LevelKernel kernel, const std::uint8_t* raw, std::size_t n, unsigned bits, PcmLevels& l);

}  // namespace audio_engine::detail

// The fundamental of a sound file measured by the test itself, not by the
// engine: the plain autocorrelation of its samples read back through sox.
#pragma once

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "api/tool_run.h"

namespace testtool {

// The lag (2.5 to 40 ms) with the highest correlation over 8192 samples from
// `from_sec` on (past the attack), as Hz at 44.1 kHz; 0 when the file is too
// short for that.
inline double autocorrelation_hz(const std::filesystem::path& file, double from_sec = 0.05) {
  const auto raw = run({"sox", file.string(), "-t", "f32", "-c", "1", "-r", "44100", "-"}, {.input = "", .with_stderr = false});
  std::vector<float> x(raw.out.size() / 4);
  std::memcpy(x.data(), raw.out.data(), x.size() * 4);
  const auto from = static_cast<std::size_t>(from_sec * 44100);
  const std::size_t n = 8192;
  if (x.size() < from + n + 1764) return 0;
  std::size_t best = 0;
  double best_r = -1;
  for (std::size_t lag = 110; lag <= 1764; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      ab += x[i] * x[i + lag];
      aa += x[i] * x[i];
      bb += x[i + lag] * x[i + lag];
    }
    const double r = ab / std::sqrt(aa * bb);
    if (r > best_r) best_r = r, best = lag;
  }
  return 44100.0 / static_cast<double>(best);
}

}  // namespace testtool

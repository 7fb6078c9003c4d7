// Sounds of known roles made from numbers: kicks as falling sine sweeps,
// snares as a tone with noise, hats as high-passed noise, and so on, each
// drawn with its own parameters from a seed, written as 16-bit mono WAVs.
// The tests and the identity benchmark hear what the scan makes of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace drum_synth {

// Builds one synthetic sound per role and seed and can store it as a WAV file. make() seeds an Rng
// from the seed and the role, hands it to that role's generator, scales the result to a drawn peak
// and returns floats, which write_wav() packs into bytes. The generators share that one Rng by
// reference, so the number and order of draws decide the sound: a draw added or moved changes what
// follows it. Filters are local to one call, so no state passes from one sound to the next.
inline constexpr std::uint32_t kRate = 44100;

// The position of a role goes into the seed in make(), so inserting or reordering roles changes
// the sounds of those that move.
enum class Role { Kick, Snare, Clap, Rim, ClosedHat, OpenHat, Cymbal, Tom, Percussion, Bass, Tonal, Vocal, FX, Loop };

// Kept by hand in the order of the enum; a new role needs an entry here, a word in role_word() and
// a case in make(), which otherwise returns an empty sound.
inline constexpr Role kRoles[] = {Role::Kick,   Role::Snare, Role::Clap,       Role::Rim,  Role::ClosedHat,
                                  Role::OpenHat, Role::Cymbal, Role::Tom,      Role::Percussion, Role::Bass,
                                  Role::Tonal,   Role::Vocal, Role::FX,        Role::Loop};

// What a producer would call it, for the named files.
inline std::string_view role_word(Role r) {
  switch (r) {
    case Role::Kick: return "Kick";
    case Role::Snare: return "Snare";
    case Role::Clap: return "Clap";
    case Role::Rim: return "Rimshot";
    case Role::ClosedHat: return "Closed Hat";
    case Role::OpenHat: return "Open Hat";
    case Role::Cymbal: return "Crash";
    case Role::Tom: return "Tom";
    case Role::Percussion: return "Conga";
    case Role::Bass: return "808";
    case Role::Tonal: return "Synth";
    case Role::Vocal: return "Vox";
    case Role::FX: return "Riser";
    case Role::Loop: return "Loop";
  }
  return "";
}

// Passed by reference so that each draw advances the one generator; a copy would repeat the same
// numbers.
struct Rng {
  std::mt19937 gen;
  explicit Rng(std::uint32_t seed) : gen(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
  double noise() { return std::uniform_real_distribution<double>(-1.0, 1.0)(gen); }
};

// A two-pole filter (the usual audio cookbook forms).
struct Biquad {
  // The defaults pass the input through unchanged (b0 is 1, the rest 0). z1 and z2 hold the
  // filter's memory between samples.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  static Biquad make(double f, double q, int kind) {  // 0 low-pass, 1 high-pass, 2 band-pass
    // The cutoff is capped at 0.45 of the rate, 19845 Hz, to stay below half the rate. q must not
    // be 0, as it divides here.
    const double w = 2.0 * M_PI * std::min(f, kRate * 0.45) / kRate, c = std::cos(w), a = std::sin(w) / (2.0 * q);
    Biquad b;
    const double a0 = 1.0 + a;
    if (kind == 0) {
      b.b0 = (1 - c) / 2 / a0, b.b1 = (1 - c) / a0, b.b2 = (1 - c) / 2 / a0;
    } else if (kind == 1) {
      b.b0 = (1 + c) / 2 / a0, b.b1 = -(1 + c) / a0, b.b2 = (1 + c) / 2 / a0;
    } else {
      // Scaled so that the gain at the centre frequency is 1, whatever q is.
      b.b0 = a / a0, b.b1 = 0, b.b2 = -a / a0;
    }
    b.a1 = -2 * c / a0, b.a2 = (1 - a) / a0;
    return b;
  }
  // Takes the samples of one signal in order. z1 must be updated before z2, because it needs the
  // z2 of the previous sample.
  double operator()(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// Drops the fraction of a frame: 0.5 s gives 22050.
inline std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }
inline double t_of(std::size_t i) { return static_cast<double>(i) / kRate; }

// Scales so that the largest magnitude becomes the peak: with a top of 0.5 and a peak of 0.25,
// -0.5 becomes -0.25. An empty or silent buffer stays as it is, which avoids dividing by zero.
inline void normalise(std::vector<float>& x, double peak) {
  float top = 0.0f;
  for (float v : x) top = std::max(top, std::fabs(v));
  if (top > 0.0f)
    for (float& v : x) v = static_cast<float>(v * peak / top);
}

inline std::vector<float> kick(Rng& r) {
  std::vector<float> x(frames(r.uniform(0.3, 0.8)));
  const double f0 = r.uniform(120, 250), f1 = r.uniform(42, 65), sweep = r.uniform(0.02, 0.07);
  const double tau = r.uniform(0.08, 0.25);
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    // The phase is summed step by step because the pitch changes; sin(2 pi f t) with a moving f
    // would sound a different pitch. From 200 to 50 Hz, the pitch is about 105 Hz once t equals
    // sweep.
    phase += 2 * M_PI * (f1 + (f0 - f1) * std::exp(-t / sweep)) / kRate;
    const double click = t < 0.004 ? r.noise() * (1 - t / 0.004) * 0.3 : 0.0;
    x[i] = static_cast<float>(std::sin(phase) * std::exp(-t / tau) + click);
  }
  return x;
}

inline std::vector<float> snare(Rng& r) {
  std::vector<float> x(frames(r.uniform(0.25, 0.6)));
  // The ranges do not overlap, so the noise always outlasts the tone.
  const double f = r.uniform(170, 260), tone_tau = r.uniform(0.03, 0.06), noise_tau = r.uniform(0.08, 0.2);
  const double mix = r.uniform(0.5, 0.8);
  Biquad hp = Biquad::make(r.uniform(800, 1800), 0.7, 1);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    x[i] = static_cast<float>((1 - mix) * std::sin(2 * M_PI * f * t) * std::exp(-t / tone_tau) +
                              mix * hp(r.noise()) * std::exp(-t / noise_tau));
  }
  return x;
}

inline std::vector<float> clap(Rng& r) {
  std::vector<float> x(frames(r.uniform(0.3, 0.5)));
  Biquad bp = Biquad::make(r.uniform(1000, 2200), 1.2, 2);
  const double gap = r.uniform(0.008, 0.014), tau = r.uniform(0.06, 0.12);
  // The cast drops the fraction, which gives 3 or 4 bursts.
  const int bursts = 3 + static_cast<int>(r.uniform(0, 2));
  const double tail_from = bursts * gap;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    double env;
    // fmod restarts the decay at each gap. With 3 bursts 10 ms apart, t = 25 ms is 5 ms into the
    // third, at about 0.19; the tail starts at 30 ms from full level.
    if (t < tail_from)
      env = std::exp(-std::fmod(t, gap) / 0.003);
    else
      env = std::exp(-(t - tail_from) / tau);
    x[i] = static_cast<float>(bp(r.noise()) * env);
  }
  return x;
}

inline std::vector<float> rim(Rng& r) {
  std::vector<float> x(frames(r.uniform(0.1, 0.3)));
  // Even the slowest decay, 25 ms, fits four times into the shortest length, so the sound has died
  // down to about 2 % at its end.
  const double f = r.uniform(400, 900), tau = r.uniform(0.008, 0.025);
  Biquad hp = Biquad::make(2000, 0.7, 1);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    x[i] = static_cast<float>((0.7 * std::sin(2 * M_PI * f * t) + 0.3 * hp(r.noise())) * std::exp(-t / tau));
  }
  return x;
}

// tau and length are in seconds; the caller's choice of them is all that separates a closed hat
// from an open one.
inline std::vector<float> hat(Rng& r, double tau, double length) {
  std::vector<float> x(frames(length));
  // Two equal filters in series double the steepness of the cut. hp2 is copied before any sample
  // has run, so each starts empty and keeps its own memory.
  Biquad hp1 = Biquad::make(r.uniform(6000, 8500), 0.7, 1), hp2 = hp1;
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(hp2(hp1(r.noise())) * std::exp(-t_of(i) / tau));
  return x;
}

inline std::vector<float> cymbal(Rng& r) {
  std::vector<float> x(frames(r.uniform(2.0, 4.0)));
  Biquad hp = Biquad::make(r.uniform(2500, 4500), 0.7, 1);
  const double tau = r.uniform(0.8, 2.0);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(hp(r.noise()) * std::exp(-t_of(i) / tau));
  return x;
}

inline std::vector<float> tom(Rng& r) {
  std::vector<float> x(frames(r.uniform(0.4, 1.0)));
  const double f = r.uniform(80, 300), tau = r.uniform(0.15, 0.4), bend = r.uniform(1.05, 1.3);
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    // The pitch starts at f * bend and settles to f: for 100 Hz and a bend of 1.2 it falls from
    // 120 to about 107 Hz in 30 ms.
    phase += 2 * M_PI * f * (1 + (bend - 1) * std::exp(-t / 0.03)) / kRate;
    const double hit = t < 0.01 ? 0.15 * r.noise() * (1 - t / 0.01) : 0.0;
    x[i] = static_cast<float>(std::sin(phase) * std::exp(-t / tau) + hit);
  }
  return x;
}

// Hand percussion: a cowbell, a conga or a shaker.
inline std::vector<float> percussion(Rng& r, int which) {
  // 2 is the shaker, 0 the cowbell, any other value the conga. The shaker comes first because it
  // draws its length from a range of its own.
  if (which == 2) {
    std::vector<float> x(frames(r.uniform(0.15, 0.3)));
    Biquad bp = Biquad::make(r.uniform(4000, 7000), 1.0, 2);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = t_of(i), env = std::min(t / 0.02, 1.0) * std::exp(-t / 0.05);
      x[i] = static_cast<float>(bp(r.noise()) * env);
    }
    return x;
  }
  std::vector<float> x(frames(r.uniform(0.2, 0.5)));
  if (which == 0) {
    const double f = r.uniform(520, 600), tau = r.uniform(0.06, 0.15);
    Biquad bp = Biquad::make(f * 1.5, 2.0, 2);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = t_of(i);
      // Two square waves at an inharmonic ratio of 1.48 add up to -2, 0 or 2, and the band-pass
      // between them and their overtones rounds the result.
      const double sq = (std::sin(2 * M_PI * f * t) > 0 ? 1 : -1) + (std::sin(2 * M_PI * f * 1.48 * t) > 0 ? 1 : -1);
      x[i] = static_cast<float>(bp(sq) * std::exp(-t / tau));
    }
    return x;
  }
  const double f = r.uniform(180, 420), tau = r.uniform(0.05, 0.12);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    x[i] = static_cast<float>((std::sin(2 * M_PI * f * t) + 0.3 * std::sin(2 * M_PI * f * 2.3 * t)) *
                              std::exp(-t / tau));
  }
  return x;
}

inline std::vector<float> bass808(Rng& r) {
  std::vector<float> x(frames(r.uniform(1.5, 3.0)));
  const double f = r.uniform(38, 70), tau = r.uniform(0.8, 2.0), drive = r.uniform(1.0, 2.5);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    // Fades over the last 882 frames, since the slow decay can still be loud at the end and would
    // stop with a click.
    const double fade = std::min(1.0, (static_cast<double>(x.size() - i)) / (0.02 * kRate));
    x[i] = static_cast<float>(std::tanh(drive * std::sin(2 * M_PI * f * t)) * std::exp(-t / tau) * fade);
  }
  return x;
}

inline std::vector<float> tonal(Rng& r) {
  std::vector<float> x(frames(r.uniform(1.5, 3.0)));
  const double f = r.uniform(180, 700), bright = r.uniform(0.4, 0.8);
  const int partials = 4 + static_cast<int>(r.uniform(0, 5));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    double v = 0, a = 1;
    // Each partial is bright times as loud as the one before: 1, 0.5, 0.25 for 0.5. The highest
    // possible, 8 * 700 Hz, stays well below half the rate.
    for (int h = 1; h <= partials; ++h, a *= bright) v += a * std::sin(2 * M_PI * f * h * t);
    const double env = std::min(t / 0.01, 1.0) * std::min(1.0, (x.size() - i) / (0.1 * kRate)) * (0.7 + 0.3 * std::exp(-t / 0.3));
    x[i] = static_cast<float>(v * env);
  }
  return x;
}

inline std::vector<float> vocal(Rng& r) {
  std::vector<float> x(frames(r.uniform(0.8, 2.0)));
  const double f0 = r.uniform(110, 260);
  const double formants[][2] = {{730, 1090}, {270, 2290}, {300, 870}, {530, 1840}, {660, 1720}};
  // The modulo keeps the index within the five rows even if the draw rounds up to 5.
  const auto& fm = formants[static_cast<int>(r.uniform(0, 5)) % 5];
  Biquad f1 = Biquad::make(fm[0], 5.0, 2), f2 = Biquad::make(fm[1], 6.0, 2), f3 = Biquad::make(2800, 7.0, 2);
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = t_of(i);
    // The pitch swings by 2 % either way, 5.5 times a second.
    phase += 2 * M_PI * f0 * (1 + 0.02 * std::sin(2 * M_PI * 5.5 * t)) / kRate;
    // A glottal pulse train: a sawtooth, breathy.
    const double src = 2 * (phase / (2 * M_PI) - std::floor(phase / (2 * M_PI))) - 1 + 0.05 * r.noise();
    const double env = std::min(t / 0.04, 1.0) * std::min(1.0, (x.size() - i) / (0.08 * kRate));
    x[i] = static_cast<float>((f1(src) + 0.6 * f2(src) + 0.3 * f3(src)) * env);
  }
  return x;
}

inline std::vector<float> fx(Rng& r) {
  std::vector<float> x(frames(r.uniform(2.0, 4.0)));
  const double lo = r.uniform(200, 600), hi = r.uniform(4000, 9000);
  // A noise riser: a band-pass swept upwards, the level rising with it.
  Biquad bp = Biquad::make(lo, 1.5, 2);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double p = static_cast<double>(i) / x.size();
    // The coefficients are renewed every 64 frames, which spares the trigonometry per sample. The
    // memory is carried over, as starting from zero each time would break the signal.
    if (i % 64 == 0) {
      // Sweeps by equal ratios, not equal steps: from 400 to 6400 Hz the middle is 1600 Hz.
      Biquad next = Biquad::make(lo * std::pow(hi / lo, p), 1.5, 2);
      next.z1 = bp.z1, next.z2 = bp.z2;
      bp = next;
    }
    x[i] = static_cast<float>(bp(r.noise()) * (0.1 + 0.9 * p * p));
  }
  return x;
}

// A bar or two of kick, snare and hats at a tempo.
inline std::vector<float> loop(Rng& r) {
  const double bpm = r.uniform(85, 140), beat = 60.0 / bpm;
  std::vector<float> x(frames(beat * 8));
  // The hits draw from a generator of their own, so the number of draws they take does not shift
  // the peak that make() draws from r afterwards.
  Rng parts(static_cast<std::uint32_t>(r.uniform(0, 1e9)));
  const auto k = kick(parts), s = snare(parts), h = hat(parts, 0.03, 0.1);
  // Adds to what is already there, so hits may overlap, and drops what would run past the end.
  const auto put = [&](const std::vector<float>& hit, double at, double gain) {
    const std::size_t from = frames(at);
    for (std::size_t i = 0; i < hit.size() && from + i < x.size(); ++i) x[from + i] += static_cast<float>(gain * hit[i]);
  };
  // Kick on even beats, snare on odd ones, a hat half a beat after each. At 120 bpm, beat 1 puts
  // the snare at 0.5 s and the hat at 0.75 s.
  for (int b = 0; b < 8; ++b) {
    put(b % 2 ? s : k, b * beat, 0.8);
    put(h, b * beat + beat / 2, 0.4);
  }
  return x;
}

// A sound of the role, peak between -12 and -1 dBFS.
inline std::vector<float> make(Role role, std::uint32_t seed) {
  // Unsigned arithmetic, so large seeds wrap around. Seed 2 for a snare (role 1) gives 15838 +
  // 104729 + 1 = 120568.
  Rng r(seed * 7919u + static_cast<std::uint32_t>(role) * 104729u + 1u);
  std::vector<float> x;
  switch (role) {
    case Role::Kick: x = kick(r); break;
    case Role::Snare: x = snare(r); break;
    case Role::Clap: x = clap(r); break;
    case Role::Rim: x = rim(r); break;
    case Role::ClosedHat: x = hat(r, r.uniform(0.015, 0.05), r.uniform(0.1, 0.3)); break;
    case Role::OpenHat: x = hat(r, r.uniform(0.2, 0.5), r.uniform(0.6, 1.4)); break;
    case Role::Cymbal: x = cymbal(r); break;
    case Role::Tom: x = tom(r); break;
    // Consecutive seeds go through the three instruments in turn.
    case Role::Percussion: x = percussion(r, static_cast<int>(seed % 3)); break;
    case Role::Bass: x = bass808(r); break;
    case Role::Tonal: x = tonal(r); break;
    case Role::Vocal: x = vocal(r); break;
    case Role::FX: x = fx(r); break;
    case Role::Loop: x = loop(r); break;
  }
  // Converts decibels to amplitude: -6 dB is about 0.5. Drawn after the generator has run, so the
  // peak also depends on how many draws that took.
  normalise(x, std::pow(10.0, r.uniform(-12, -1) / 20.0));
  return x;
}

// A 16-bit mono WAV file of the samples (full scale +-1).
inline bool write_wav(const std::string& path, const std::vector<float>& x, std::uint32_t rate = kRate) {
  std::string s = "RIFF";
  // WAV numbers are little-endian, so the low byte goes first on any machine.
  const auto put16 = [&](std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  const auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const std::uint32_t bytes = static_cast<std::uint32_t>(x.size() * 2);
  // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
  // data chunk's header, then the samples. 100 samples give 236.
  put32(36 + bytes);
  s += "WAVEfmt ";
  put32(16);
  // Format 1, plain PCM; the next 1 is the channel count.
  put16(1);
  put16(1);
  put32(rate);
  // Bytes per second, then bytes per frame and bits per sample: all three follow from 16-bit mono
  // and must change together.
  put32(rate * 2);
  put16(2);
  put16(16);
  s += "data";
  put32(bytes);
  for (float v : x) {
    // Clamped before scaling, so that louder samples flatten at +-32767 instead of wrapping to the
    // other sign.
    const long q = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(q)));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  return static_cast<bool>(out);
}

}  // namespace drum_synth

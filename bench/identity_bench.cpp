// What the scan says a sound is, against what it is: per family, the share of
// sounds whose stored category and type read back as their true family.
//
// Two corpora, each copied under neutral names (s0001.wav, ...) into a fresh
// folder and scanned by the real scan into a real library:
//  - synthetic: sounds of known roles made here (tests/support/drum_synth.h);
//  - recorded: the drum kits of the hydrogen-drumkits package, each file's
//    family read from the instrument its kit's drumkit.xml files it under
//    (instruments whose names state no family are left out).
// And named files: the synthetic sounds again under role names ("Kick 03.wav").
//
//   identity_bench [--per-role N] [--per-kit N] [--kits DIR]... [--dir DIR]
//                  [--augment] [--features FILE]
//
// --kits may be given more than once (bench/soundfont_kits.py writes the drum
// kits of General MIDI soundfonts in the same layout, bench/archive_kits.py
// those of other Debian packages); without it, the
// hydrogen-drumkits package's. --augment adds, for every recorded sound,
// variants of it (augment() below) to the features: a family is then learned
// rather than a kit's recording. They are not scanned and never held out on
// their own: the trainer leaves them out with their kit and types only the
// recordings themselves.
//
// --features writes every sound's measured features as CSV (corpus, kit,
// true family, then the fields of sound_identity::Features, the instrument
// and the kit's file for the recorded sounds, then the timbre): what
// bench/train_identity.py trains the measured rule's table from. Nothing here
// asserts a figure.
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/spectrum.h"
#include "db/library_db.h"
#include "sound_identity/sound_identity.h"
#include "support/drum_kits.h"
#include "support/drum_synth.h"

namespace {
#include "identity_trained.inc"
}  // namespace

namespace fs = std::filesystem;
using sound_identity::Family;

namespace {

struct Truth {
  Family family;
  std::string corpus;  // "synthetic", "recorded", "named"
  std::string kit;
  std::string instrument = {};  // recorded: the drumkit.xml instrument; augmented: and the variant
  std::string source = {};      // recorded: the kit's file
};

Family family_of_role(drum_synth::Role r) { return static_cast<Family>(static_cast<int>(r)); }

struct Tally {
  std::map<Family, std::pair<int, int>> per_family;  // right, all
  std::map<std::pair<Family, Family>, int> confusions;
  void add(Family truth, Family got) {
    auto& t = per_family[truth];
    ++t.second;
    if (truth == got)
      ++t.first;
    else
      ++confusions[{truth, got}];
  }
};

void print(const char* title, const Tally& t) {
  std::printf("%s\n", title);
  int right = 0, all = 0;
  for (const auto& [f, ra] : t.per_family) {
    std::printf("  %-11s %4d / %4d  %5.1f %%\n", std::string(sound_identity::family_name(f)).c_str(), ra.first,
                ra.second, 100.0 * ra.first / ra.second);
    right += ra.first;
    all += ra.second;
  }
  if (all) std::printf("  %-11s %4d / %4d  %5.1f %%\n", "all", right, all, 100.0 * right / all);
  std::vector<std::pair<int, std::pair<Family, Family>>> worst;
  for (const auto& [k, n] : t.confusions) worst.push_back({n, k});
  std::sort(worst.rbegin(), worst.rend());
  for (std::size_t i = 0; i < worst.size() && i < 8; ++i)
    std::printf("    %3d %s typed %s\n", worst[i].first,
                std::string(sound_identity::family_name(worst[i].second.first)).c_str(),
                std::string(sound_identity::family_name(worst[i].second.second)).c_str());
}

// A sustained noise bed of 1 to 4 s: white noise through one to three
// one-pole low-passes at 20 Hz to 8 kHz (from brown noise, falling 6 dB an
// octave from the lowest bands up, to nearly white), faded in over 5 to
// 500 ms and out over 0.2 to 1 s.
std::vector<float> texture(std::uint32_t seed) {
  std::mt19937 gen(seed * 7919u + 17u);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double seconds = 1.0 + 3.0 * u(gen);
  const double cutoff = 20.0 * std::pow(400.0, u(gen));
  const int poles = 1 + static_cast<int>(3.0 * u(gen)) % 3;
  const double fade_in = 0.005 + 0.495 * u(gen), fade_out = 0.2 + 0.8 * u(gen);
  const double a = std::exp(-2.0 * M_PI * cutoff / drum_synth::kRate);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<float> x(drum_synth::frames(seconds));
  double y[3] = {0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < x.size(); ++i) {
    double v = noise(gen);
    for (int p = 0; p < poles; ++p) v = y[p] = (1.0 - a) * v + a * y[p];
    const double t = drum_synth::t_of(i), left = seconds - t;
    x[i] = static_cast<float>(v * std::min({1.0, t / fade_in, left / fade_out}));
  }
  drum_synth::normalise(x, 0.5 + 0.4 * u(gen));
  return x;
}

// Snares and toms that are almost all drum body, which the role synthesiser
// does not make: a snare's tone (with a second mode) under a trace of wire
// noise, 150 to 260 Hz; a tom struck soft, 70 to 220
// Hz, ringing 0.15 to 0.45 s, with at most a whisper of stick noise. Without
// them a low snare reads as a conga and a floor tom as an 808.
std::vector<float> body_drum(bool snare, std::uint32_t seed) {
  drum_synth::Rng r(seed * 104729u + 3u);
  const double hz = snare ? r.uniform(150, 260) : r.uniform(70, 220);
  const double tau = snare ? r.uniform(0.04, 0.09) : r.uniform(0.15, 0.45);
  const double seconds = snare ? r.uniform(0.2, 0.45) : std::min(1.2, tau * r.uniform(2.5, 4.0));
  const double wires = snare ? r.uniform(0.05, 0.25) : r.uniform(0.0, 0.04), bend = r.uniform(1.02, 1.15);
  // The membrane's second mode (about 1.6 times the first), or a tuned
  // drum's overtone near the octave.
  const double mode = r.uniform(1.5, 2.05), mode_level = r.uniform(0.1, 0.6);
  drum_synth::Biquad bp = drum_synth::Biquad::make(r.uniform(2500, 6000), 0.8, 2);
  std::vector<float> x(drum_synth::frames(seconds));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = drum_synth::t_of(i);
    phase += 2 * M_PI * hz * (1 + (bend - 1) * std::exp(-t / 0.025)) / drum_synth::kRate;
    const double fade = std::min(1.0, static_cast<double>(x.size() - i) / (0.01 * drum_synth::kRate));
    x[i] = static_cast<float>(fade * ((std::sin(phase) + mode_level * std::sin(mode * phase)) * std::exp(-t / tau) +
                                      wires * bp(r.noise()) * std::exp(-t / (0.7 * tau))));
  }
  drum_synth::normalise(x, r.uniform(0.5, 0.95));
  return x;
}

// Reads a value of a signal between samples (linear), 0 past its end.
float at(const std::vector<float>& x, double pos) {
  const auto i = static_cast<std::size_t>(pos);
  if (i + 1 >= x.size()) return i < x.size() ? x[i] : 0.0f;
  const float f = static_cast<float>(pos - static_cast<double>(i));
  return x[i] + f * (x[i + 1] - x[i]);
}

// The signal read `step` samples on per sample out: a step above 1 raises
// the pitch and shortens the sound (a tape played faster); at rate `to`
// instead of `from` with step from / to, the same sound at another rate.
std::vector<float> resample(const std::vector<float>& x, double step) {
  std::vector<float> y;
  y.reserve(static_cast<std::size_t>(static_cast<double>(x.size()) / step) + 1);
  for (double p = 0; p < static_cast<double>(x.size()); p += step) y.push_back(at(x, p));
  return y;
}

// The signal at another sample rate, as a producer's converter makes it
// (band-limited: a 22.05 kHz copy holds nothing above 11 kHz).
std::vector<float> at_rate(const std::vector<float>& x, std::uint32_t from, std::uint32_t to) {
  if (x.empty() || from == to) return x;
  std::vector<float> y(static_cast<std::size_t>(std::ceil(static_cast<double>(x.size()) * to / from)) + 1);
  std::size_t used = 0, made = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  if (soxr_oneshot(from, to, 1, x.data(), x.size(), &used, y.data(), y.size(), &made, &io, &q, nullptr)) return {};
  y.resize(made);
  return y;
}

// Variants of a recorded sound, each named by what was done to it: two
// semitones up and down (resampled), at 22.05 kHz, 12 dB quieter, driven
// into saturation, its first 4 ms trimmed off, the tail cut where it has
// fallen 30 dB (a 10 ms fade), a little room (three early reflections) with a
// noise floor 50 dB under the peak, and darker and brighter (another
// microphone).
std::vector<std::pair<std::string, std::pair<std::vector<float>, std::uint32_t>>> augment(const std::vector<float>& x,
                                                                                          std::uint32_t rate,
                                                                                          std::uint32_t seed) {
  std::vector<std::pair<std::string, std::pair<std::vector<float>, std::uint32_t>>> out;
  if (x.empty() || rate == 0) return out;
  const double semitone = std::pow(2.0, 1.0 / 12.0);
  out.push_back({"up 2", {resample(x, semitone * semitone), rate}});
  out.push_back({"down 2", {resample(x, 1.0 / (semitone * semitone)), rate}});
  if (rate > 22050) out.push_back({"22.05 kHz", {at_rate(x, rate, 22050), 22050}});
  std::vector<float> quiet = x;
  for (float& v : quiet) v *= 0.25f;
  out.push_back({"quiet", {std::move(quiet), rate}});
  float peak = 0.0f;
  std::size_t loudest = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > peak) peak = std::fabs(x[i]), loudest = i;
  if (peak > 0.0f) {
    // Driven 12 dB into a soft clipper, back to the same peak.
    std::vector<float> driven = x;
    const float drive = 4.0f / peak;
    for (float& v : driven) v = peak * std::tanh(drive * v) / std::tanh(4.0f);
    out.push_back({"saturated", {std::move(driven), rate}});
  }
  if (x.size() > rate / 10) {
    std::size_t onset = 0;
    while (onset < x.size() && std::fabs(x[onset]) < 0.1f * peak) ++onset;
    const std::size_t from = std::min(x.size() - 1, onset + rate / 250);
    out.push_back({"trimmed", {std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from), x.end()), rate}});
  }
  std::size_t last = loudest;
  for (std::size_t i = loudest; i < x.size(); ++i)
    if (std::fabs(x[i]) >= 0.0316f * peak) last = i;
  const std::size_t fade = rate / 100;
  if (last + fade < x.size()) {
    std::vector<float> cut(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(last + fade));
    for (std::size_t i = 0; i < fade; ++i) cut[last + i] *= 1.0f - static_cast<float>(i) / static_cast<float>(fade);
    out.push_back({"cut", {std::move(cut), rate}});
  }
  std::vector<float> room(x.size() + rate / 20, 0.0f);
  std::mt19937 gen(seed);
  std::normal_distribution<float> noise(0.0f, 0.00316f * peak);
  const std::size_t taps[] = {rate * 7 / 1000, rate * 13 / 1000, rate * 23 / 1000};
  const float gains[] = {0.25f, 0.18f, 0.12f};
  for (std::size_t i = 0; i < room.size(); ++i) {
    float v = i < x.size() ? x[i] : 0.0f;
    for (int t = 0; t < 3; ++t)
      if (i >= taps[t] && i - taps[t] < x.size()) v += gains[t] * x[i - taps[t]];
    room[i] = 0.65f * (v + noise(gen));  // the reflections add up to 1.55 times the peak
  }
  out.push_back({"room", {std::move(room), rate}});
  // Another microphone: the same hit darker (the highs 6 to 10 dB down
  // above 3 kHz) or brighter (the lows under 1 kHz 6 dB down): a kit's
  // recording chain must not be learnt as its family.
  const auto low_pass = [&](double hz) {
    const float a = static_cast<float>(std::exp(-2.0 * M_PI * hz / rate));
    std::vector<float> y(x.size());
    float state = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = state = (1.0f - a) * x[i] + a * state;
    return y;
  };
  std::vector<float> dark = low_pass(3000.0), bright = low_pass(1000.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    dark[i] = 0.7f * dark[i] + 0.3f * x[i];
    bright[i] = x[i] - 0.5f * bright[i];
  }
  out.push_back({"dark", {std::move(dark), rate}});
  out.push_back({"bright", {std::move(bright), rate}});
  return out;
}

// A CSV cell: quoted, its quotes doubled (instrument names hold commas and
// inch marks: Crash (Paiste Rude Thin 18")).
std::string csv_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// What bench/train_identity.py measured when it grew the forest the engine
// holds: each recorded kit typed by a forest grown without it, beside a
// nearest-centroid rule over twelve features grown the same way, and how
// sure the held-out answers were against how often they were right.
void print_trained() {
  std::printf("held out kit by kit when the forest was grown (bench/train_identity.py, %s):\n", kTrainedWith);
  std::printf("  %-11s %16s %16s\n", "family", "forest", "12-feature centroid");
  int right = 0, all = 0, base = 0;
  for (const auto& h : kHeldOut) {
    if (!h.all) continue;
    std::printf("  %-11s %4d / %4d %5.1f %%  %4d / %4d %5.1f %%\n", h.family, h.right, h.all, 100.0 * h.right / h.all,
                h.baseline, h.all, 100.0 * h.baseline / h.all);
    right += h.right, all += h.all, base += h.baseline;
  }
  if (all)
    std::printf("  %-11s %4d / %4d %5.1f %%  %4d / %4d %5.1f %%\n", "all", right, all, 100.0 * right / all, base, all,
                100.0 * base / all);
  std::printf("  percussion typed kick, snare or a hat: %d of %d\n", kPercussionAsCore, kPercussionHeld);
  std::printf("calibration, held out (temperature %.3g): how sure against how often right\n", kTrainedTemperature);
  for (const auto& c : kCalibration)
    if (c.count)
      std::printf("  %3.0f-%3.0f %%  %5d sounds  sure %5.1f %%  right %5.1f %%\n", 100.0 * c.from, 100.0 * c.to,
                  c.count, 100.0 * c.sure, 100.0 * c.right);
}

}  // namespace

int main(int argc, char** argv) {
  int per_role = 40, per_kit = 0;
  bool augmented = false;
  std::vector<fs::path> kits;
  std::optional<fs::path> dir, features_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--per-role")
      per_role = std::atoi(next().c_str());
    else if (a == "--per-kit")
      per_kit = std::atoi(next().c_str());
    else if (a == "--kits")
      kits.push_back(next());
    else if (a == "--augment")
      augmented = true;
    else if (a == "--dir")
      dir = next();
    else if (a == "--features")
      features_file = next();
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  const fs::path root = dir ? *dir : fs::temp_directory_path() / ("identity_bench." + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "neutral");
  fs::create_directories(root / "named");
  std::map<std::string, Truth> truth;  // by file name
  int serial = 0;
  const auto neutral_name = [&](const std::string& ext) {
    char b[32];
    std::snprintf(b, sizeof b, "s%04d%s", ++serial, ext.c_str());
    return std::string(b);
  };

  for (drum_synth::Role role : drum_synth::kRoles)
    for (int k = 0; k < per_role; ++k) {
      const auto x = drum_synth::make(role, static_cast<std::uint32_t>(k));
      const std::string n = neutral_name(".wav");
      drum_synth::write_wav((root / "neutral" / n).string(), x);
      // Four folds of the synthetic corpus, each left out of the training in
      // turn as a kit is (bench/train_identity.py).
      truth[n] = {family_of_role(role), "synthetic", "fold " + std::to_string(k % 4)};
      const std::string named = std::string(drum_synth::role_word(role)) + " " + std::to_string(k + 1) + ".wav";
      drum_synth::write_wav((root / "named" / named).string(), x);
      truth[named] = {family_of_role(role), "named", ""};
    }

  for (int k = 0; k < per_role; ++k)
    for (const bool snare : {true, false}) {
      const std::string n = neutral_name(".wav");
      drum_synth::write_wav((root / "neutral" / n).string(), body_drum(snare, static_cast<std::uint32_t>(k)));
      truth[n] = {snare ? Family::Snare : Family::Tom, "synthetic", "fold " + std::to_string(k % 4)};
    }

  // Textures: sustained noise beds, coloured and faded in and out, typed as
  // effects. The synthetic effects are risers; without these a long dark
  // noise bed would be a kick for its low end.
  for (int k = 0; k < per_role; ++k) {
    const std::vector<float> x = texture(static_cast<std::uint32_t>(k));
    const std::string n = neutral_name(".wav");
    drum_synth::write_wav((root / "neutral" / n).string(), x);
    truth[n] = {Family::FX, "synthetic", "fold " + std::to_string(k % 4)};
  }

  if (kits.empty()) kits.push_back(drum_kits::kRoot);
  std::vector<drum_kits::KitSound> recorded_sounds;
  for (const fs::path& k : kits) {
    auto found = drum_kits::kit_sounds(k);
    if (found.empty()) std::printf("no drum kits at %s (install hydrogen-drumkits: scripts/bootstrap)\n", k.c_str());
    recorded_sounds.insert(recorded_sounds.end(), found.begin(), found.end());
  }
  // A recording met again (the same samples, in another kit or under another
  // instrument: the avldrums kits share their hats with the Black Pearl kit and
  // their clap, maraca and tambourine with Gimme A Hand) is counted once, where
  // first met: else a kit held out of the training is still trained on.
  std::map<std::string, int> taken;
  std::map<std::uint64_t, std::string> heard;  // a recording's fingerprint: where it was first met
  int repeats = 0;
  for (const drum_kits::KitSound& k : recorded_sounds) {
    if (per_kit > 0 && taken[k.kit] >= per_kit) continue;
    const auto head = audio_engine::read_mono_head(k.path, 30.0f);
    if (head) {
      std::uint64_t h = 1469598103934665603ull ^ head->sample_rate;
      for (const float v : head->samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
      }
      if (!heard.emplace(h, k.kit + " / " + k.instrument).second) {
        ++repeats;
        continue;
      }
    }
    const std::string n = neutral_name(k.path.extension().string());
    std::error_code ec;
    fs::copy_file(k.path, root / "neutral" / n, ec);
    if (ec) continue;
    truth[n] = {k.family, "recorded", k.kit, k.instrument, k.path.string()};
    ++taken[k.kit];
    if (!augmented) continue;
    if (!head) continue;
    for (auto& [what, sound] : augment(head->samples, head->sample_rate, static_cast<std::uint32_t>(serial))) {
      const std::string v = neutral_name(".wav");
      fs::create_directories(root / "augmented");
      drum_synth::write_wav((root / "augmented" / v).string(), sound.first, sound.second);
      truth[v] = {k.family, "augmented", k.kit, k.instrument + " (" + what + ")", k.path.string()};
    }
  }

  std::ofstream csv;
  if (features_file) {
    csv.open(*features_file);
    csv << "corpus,kit,family,duration,peak_db,rms_db,ac_rms_db,pitch_hz,brightness_hz,flatness,zcr,attack_ms,"
           "decay_ms,b0,b1,b2,b3,b4,b5,body0,body1,body2,body3,body4,body5,body_flatness,body_brightness_hz,"
           "fall_ms,centroid_ms,instrument,source";
    for (std::size_t i = 0; i < audio_engine::detail::kTimbreCount; ++i) csv << ",t" << i;
    csv << '\n';
    for (const auto& [n, t] : truth) {
      if (t.corpus == "named") continue;
      const auto measured =
          audio_engine::detail::measure_for_identity(root / (t.corpus == "augmented" ? "augmented" : "neutral") / n);
      if (!measured) continue;
      const sound_identity::Features* f = &measured->features;
      const std::vector<float>& timbre = measured->timbre;
      csv << t.corpus << ',' << t.kit << ',' << sound_identity::family_name(t.family) << ',' << f->duration << ','
          << f->peak_db << ',' << f->rms_db << ',' << f->ac_rms_db.value_or(-120) << ',' << f->pitch_hz.value_or(0)
          << ',' << f->brightness_hz << ',' << f->flatness << ',' << f->zero_crossing_rate << ',' << f->attack_ms << ','
          << f->decay_ms;
      for (int b = 0; b < 6; ++b) csv << ',' << (f->band_share ? (*f->band_share)[b] : 0.0f);
      for (int b = 0; b < 6; ++b) csv << ',' << (f->body_band_share ? (*f->body_band_share)[b] : 0.0f);
      csv << ',' << f->body_flatness << ',' << f->body_brightness_hz << ',' << f->fall_ms << ',' << f->centroid_ms
          << ',' << csv_text(t.instrument) << ',' << csv_text(t.source);
      // A sound without a measured body has no timbre: its cells stay empty.
      for (std::size_t i = 0; i < audio_engine::detail::kTimbreCount; ++i) {
        csv << ',';
        if (i < timbre.size()) csv << timbre[i];
      }
      csv << '\n';
    }
  }

  db::LibraryDb lib{root / "library.db"};
  db::create_schema(lib.path);
  const auto t0 = std::chrono::steady_clock::now();
  std::uint64_t scanned = 0;
  for (const char* sub : {"neutral", "named"})
    scanned += audio_engine::scan_folder((root / sub).string(), 0, 64, lib, 0).covered();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  Tally synthetic, recorded, named;
  std::map<std::string, Tally> per_kit_tally;
  for (const char* sub : {"neutral", "named"}) {
    auto rows = db::folder_sounds(lib, (root / sub).string(), -1);
    if (!rows) {
      std::printf("cannot read the library: %s\n", rows.error().message.c_str());
      return 1;
    }
    for (const auto& s : *rows) {
      const auto it = truth.find(s.filename);
      if (it == truth.end()) continue;
      const Family got = sound_identity::family_of(s);
      const Truth& t = it->second;
      (t.corpus == "synthetic" ? synthetic : t.corpus == "recorded" ? recorded : named).add(t.family, got);
      if (t.corpus == "recorded") per_kit_tally[t.kit].add(t.family, got);
    }
  }
  std::printf("scanned %llu files in %.2f s (%d recordings met again left out)\n",
              static_cast<unsigned long long>(scanned), secs, repeats);
  print("synthetic corpus, neutral names", synthetic);
  print(
      "recorded drum kits, neutral names (kits the forest was trained on; bench/train_identity.py prints the "
      "figures on kits left out of its training)",
      recorded);
  print("named files", named);
  std::printf("recorded, per kit:\n");
  for (const auto& [kit, t] : per_kit_tally) {
    int right = 0, all = 0;
    for (const auto& [f, ra] : t.per_family) right += ra.first, all += ra.second;
    std::printf("  %-26s %4d / %4d\n", kit.c_str(), right, all);
  }
  // The same recordings at other rates (band-limited as a converter makes
  // them): the share whose family changes, which should be none.
  {
    std::map<Family, std::pair<int, int>> changed;  // changed, all
    std::map<std::uint32_t, std::pair<int, int>> by_rate;
    int files = 0, moved = 0;
    fs::create_directories(root / "rates");
    for (const auto& [n, t] : truth) {
      if (t.corpus != "recorded") continue;
      const auto head = audio_engine::read_mono_head(root / "neutral" / n, 30.0f);
      const auto native = audio_engine::detail::measure_for_identity(root / "neutral" / n);
      if (!head || !native) continue;
      const Family want = sound_identity::identify("x.wav", "", native->features, native->timbre).family;
      for (const std::uint32_t rate : {22050u, 44100u, 48000u, 96000u}) {
        if (rate == head->sample_rate) continue;
        const fs::path v = root / "rates" / ("r" + std::to_string(rate) + ".wav");
        drum_synth::write_wav(v.string(), at_rate(head->samples, head->sample_rate, rate), rate);
        const auto m = audio_engine::detail::measure_for_identity(v);
        if (!m) continue;
        const bool differs = sound_identity::identify("x.wav", "", m->features, m->timbre).family != want;
        auto& c = changed[t.family];
        c.first += differs;
        ++c.second;
        by_rate[rate].first += differs;
        ++by_rate[rate].second;
        ++files;
        moved += differs;
      }
    }
    std::printf("recorded, resampled to 22.05, 44.1, 48 and 96 kHz: family changed (goal 0 %%)\n");
    for (const auto& [f, ca] : changed)
      std::printf("  %-11s %4d / %4d  %5.1f %%\n", std::string(sound_identity::family_name(f)).c_str(), ca.first,
                  ca.second, 100.0 * ca.first / std::max(ca.second, 1));
    std::printf("  %-11s %4d / %4d  %5.1f %%\n", "all", moved, files, 100.0 * moved / std::max(files, 1));
    for (const auto& [rate, ca] : by_rate)
      std::printf("  at %5.2f kHz %4d / %4d  %5.1f %%\n", rate / 1000.0, ca.first, ca.second,
                  100.0 * ca.first / std::max(ca.second, 1));
  }
  print_trained();
  if (std::getenv("IDENTITY_BENCH_INSTRUMENTS")) {
    std::printf("instrument names and the family they are counted as:\n");
    std::map<std::string, std::string> seen;
    for (const auto& k : recorded_sounds)
      seen[k.kit + " / " + k.instrument] = std::string(sound_identity::family_name(k.family));
    for (const auto& [ins, fam] : seen) std::printf("  %s: %s\n", ins.c_str(), fam.c_str());
  }
  if (!dir) fs::remove_all(root);
  return 0;
}

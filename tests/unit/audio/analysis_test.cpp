// Classification, notes, quick and full analysis, kit quality. Format values and
// levels are checked against sox where it is installed.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>

#include "audio/audio_engine.h"
#include "unit/audio/wav_fixture.h"

using namespace fixture;
namespace ae = audio_engine;

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

bool have_sox() {
  return run("command -v soxi >/dev/null 2>&1 && command -v sox >/dev/null 2>&1 && echo yes") == "yes\n";
}

records::SampleInfo info(const std::string& name, const std::string& cat, const std::string& note,
                         std::optional<float> hz = std::nullopt) {
  records::SampleInfo s;
  s.filename = name;
  s.filepath = "/k/" + name;
  s.category_heuristic = cat;
  s.note = note;
  s.pitch_hz = hz;
  return s;
}

}  // namespace

TEST(Notes, FromFileNameTokens) {
  struct Case {
    const char* name;
    std::optional<ae::Pitch> want;
  };
  const Case cases[] = {
      {"Kick A1.wav", ae::Pitch{55.0f, "A1"}},
      {"Sub 808 F#1.wav", ae::Pitch{46.25f, "F#1"}},
      {"Lead C3 (wet).wav", ae::Pitch{32.7f * 4, "C3"}},
      {"Stab Db.wav", ae::Pitch{34.65f, "C#"}},
      {"Stab db1.wav", ae::Pitch{34.65f, "C#1"}},
      {"pad_a4.wav", ae::Pitch{440.0f, "A4"}},
      {"x-eb2.wav", ae::Pitch{77.78f, "D#2"}},
      {"low c0 [x].wav", ae::Pitch{16.35f, "C0"}},
      {"Bass.wav", std::nullopt},
      {"Chord.wav", std::nullopt},
      {"a10.wav", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ae::note_from_filename(c.name);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->note, c.want->note);
      EXPECT_NEAR(got->hz, c.want->hz, 0.01f);
    }
  }
}

TEST(Notes, PitchClasses) {
  EXPECT_EQ(ae::note_pitch_class("Bb"), 10);
  EXPECT_EQ(ae::note_pitch_class("c#"), 1);
  EXPECT_EQ(ae::note_pitch_class("  a "), 9);
  EXPECT_EQ(ae::note_pitch_class("C3"), 0);
  EXPECT_EQ(ae::note_pitch_class("E#"), 4);
  EXPECT_EQ(ae::note_pitch_class("CB"), 0);
  EXPECT_EQ(ae::note_pitch_class("H"), std::nullopt);
  EXPECT_EQ(ae::note_pitch_class(""), std::nullopt);
}

TEST(Notes, DetectsSinesAndRefusesNoise) {
  auto a2 = ae::pitch_to_note_name(sine(110, 44100, 2048), 44100);
  ASSERT_TRUE(a2);
  EXPECT_NEAR(a2->hz, 110.0f, 1.0f);
  EXPECT_EQ(a2->note, "A2");
  auto e4 = ae::pitch_to_note_name(sine(329.63, 48000, 2048), 48000);
  ASSERT_TRUE(e4);
  EXPECT_EQ(e4->note, "E4");
  EXPECT_FALSE(ae::pitch_to_note_name(std::vector<float>(2048, 0.0f), 44100));  // silence
  EXPECT_FALSE(ae::pitch_to_note_name(sine(110, 44100, 511), 44100));           // too short
  EXPECT_FALSE(ae::pitch_to_note_name(sine(110, 44100, 2048), 0));
}

TEST(Notes, DescriptionLines) {
  // A kick of the drum machine is no tuned 808, and "Hard" names its
  // velocity layer, not its transient.
  auto lines = ae::describe_sample("Hard Kick 808.wav", "Kick", "A1", 55.0f, 0.1f, 450.0f, 120, 44100, 24);
  EXPECT_EQ(lines, (std::vector<std::string>{"Key: A1", "Pitch: 55.0Hz", "Role: Kick", "Attack: Ultra-Fast Snap",
                                             "Body: Low-Mid Warmth", "44kHz/24-bit"}));
  auto bass = ae::describe_sample("808 Punchy Sub A1.wav", "Bass", "A1", 55.0f, 0.6f, 200.0f, 0, 44100, 24);
  EXPECT_EQ(bass,
            (std::vector<std::string>{"Key: A1", "Pitch: 55.0Hz", "Role: Bass", "Envelope: Standard One-Shot",
                                      "Sub: Deep Weight (<300Hz)", "44kHz/24-bit", "Tuned 808", "Hard Transient"}));
  auto loop = ae::describe_sample("Groove.wav", "Loop", "", 10.0f, 40.0f, 3200.0f, 120, 48000, 16);
  EXPECT_EQ(loop, (std::vector<std::string>{"Role: Loop", "Type: Musical Loop", "BPM: 120",
                                            "Air: High Sizzle (>3.2kHz)", "48kHz/16-bit"}));
  // A long one-shot rings on; only a loop is described as one.
  auto crash = ae::describe_sample("Crash Unclean 3.wav", "Hihat", "", 0.0f, 4.0f, 6000.0f, 0, 44100, 16);
  EXPECT_EQ(crash, (std::vector<std::string>{"Role: Hihat", "Envelope: Sustained Decay", "Air: High Sizzle (>3.2kHz)",
                                             "44kHz/16-bit"}));
  auto named = ae::describe_sample("Drum Loop clean.wav", "Kick", "", 0.0f, 4.0f, 900.0f, 0, 44100, 16);
  EXPECT_EQ(named[1], "Type: Musical Loop");
  EXPECT_EQ(named.back(), "Clean Headroom");
}

TEST(QuickAnalysis, WavHeaderNameAndPitch) {
  TempDir dir;
  // A mono 110 Hz sine named as a bass: pitch from the audio.
  write_file(dir.path / "Bass Sine.wav", pcm_wav(sine(110, 44100, 44100), 1, 44100, 16));
  // The same in stereo: the first channel goes to the detector, not the interleave.
  write_file(dir.path / "Bass Sine St.wav", pcm_wav(sine(110, 44100, 44100, 2), 2, 44100, 24));
  // A note in the name names the note; the Hz is still the sound's own.
  write_file(dir.path / "Kick A1.wav", pcm_wav(sine(300, 44100, 4410), 1, 44100, 16));
  // A hat shows no note, even one that is a tone; its brightness is measured.
  write_file(dir.path / "Hat.wav", pcm_wav(sine(300, 44100, 4410), 1, 44100, 16));
  // A kick without clear pitch has none: no note, no Hz.
  write_file(dir.path / "Kick Hard.wav", pcm_wav(std::vector<float>(4410, 0.0f), 1, 44100, 16));
  // Three seconds of kick is a loop by length.
  write_file(dir.path / "Kick Long.wav", pcm_wav(std::vector<float>(3 * 22050, 0.0f), 1, 22050, 8));
  for (const char* name : {"Groove 92 BPM.wav", "Drum Loop.wav", "Vocal Stem.wav", "Riser.wav"})
    write_file(dir.path / name, pcm_wav(std::vector<float>(3 * 22050, 0.0f), 1, 22050, 16));

  auto bass = ae::quick_analyze(dir.path / "Bass Sine.wav");
  EXPECT_EQ(bass.category_heuristic, "Bass");
  EXPECT_EQ(bass.note, "A2");
  EXPECT_NEAR(*bass.pitch_hz, 110.0f, 1.0f);
  EXPECT_FLOAT_EQ(bass.duration, 1.0f);
  EXPECT_NEAR(bass.brightness, 110.0f, 20.0f);  // the centroid of a pure tone is the tone
  EXPECT_EQ(bass.sample_type, "one_shot");
  // No tempo in the name; levels measured over the whole sine of 0.8.
  EXPECT_EQ(bass.bpm, 0u);
  EXPECT_NEAR(bass.peak_db, 20 * std::log10(0.8), 0.01);
  EXPECT_NEAR(bass.rms_db, 20 * std::log10(0.8 / std::sqrt(2.0)), 0.01);
  EXPECT_FALSE(bass.folder_path);
  EXPECT_EQ(bass.filepath, (dir.path / "Bass Sine.wav").string());

  auto st = ae::quick_analyze(dir.path / "Bass Sine St.wav");
  EXPECT_EQ(st.channels, 2);
  EXPECT_EQ(st.bit_depth, 24);
  EXPECT_EQ(st.note, "A2");

  auto k = ae::quick_analyze(dir.path / "Kick A1.wav");
  EXPECT_EQ(k.note, "A1");
  ASSERT_TRUE(k.pitch_hz);
  EXPECT_NEAR(*k.pitch_hz, 300.0f, 2.0f);
  auto hat = ae::quick_analyze(dir.path / "Hat.wav");
  EXPECT_EQ(hat.note, "");
  EXPECT_FALSE(hat.pitch_hz);
  EXPECT_NEAR(hat.brightness, 300.0f, 40.0f);
  auto hard = ae::quick_analyze(dir.path / "Kick Hard.wav");
  EXPECT_EQ(hard.note, "");
  EXPECT_FALSE(hard.pitch_hz);
  EXPECT_EQ(hard.brightness, 0.0f);
  EXPECT_EQ(hard.tags, ae::describe_sample("Kick Hard.wav", "Kick", "", 0.0f, 0.1f, 0.0f, 0, 44100, 16));
  EXPECT_EQ(hard.peak_db, -60.0f);  // silence
  EXPECT_EQ(hard.rms_db, -60.0f);
  // Three seconds make no loop; a tempo in the name or the word does.
  auto longk = ae::quick_analyze(dir.path / "Kick Long.wav");
  EXPECT_EQ(longk.sample_type, "one_shot");
  EXPECT_EQ(longk.bit_depth, 8);
  const std::pair<const char*, const char*> types[] = {
      {"Groove 92 BPM.wav", "loop"}, {"Drum Loop.wav", "loop"}, {"Vocal Stem.wav", "loop"}, {"Riser.wav", "one_shot"}};
  for (const auto& [name, type] : types) EXPECT_EQ(ae::quick_analyze(dir.path / name).sample_type, type) << name;
}

TEST(QuickAnalysis, FilesNoReaderDecodesHaveNoFiguresMadeUp) {
  TempDir dir;
  write_file(dir.path / "big.mp3", Bytes(1764000, 0xFF));
  write_file(dir.path / "small.flac", Bytes(10000, 0x01));
  write_file(dir.path / "Loop Short.aiff", Bytes(176400, 0x02));
  write_text(dir.path / "broken.wav", "not a wave file at all");
  // Not a format, length, brightness or pitch guessed from the size: 0 and none.
  auto big = ae::quick_analyze(dir.path / "big.mp3");
  EXPECT_EQ(big.duration, 0.0f);
  EXPECT_EQ(big.sample_rate, 0u);
  EXPECT_EQ(big.channels, 0);
  EXPECT_EQ(big.bit_depth, 0);
  EXPECT_EQ(big.brightness, 0.0f);
  EXPECT_FALSE(big.pitch_hz);
  EXPECT_EQ(big.note, "");
  EXPECT_EQ(ae::quick_analyze(dir.path / "small.flac").duration, 0.0f);
  auto loop = ae::quick_analyze(dir.path / "Loop Short.aiff");
  EXPECT_EQ(loop.duration, 0.0f);
  EXPECT_EQ(loop.sample_type, "loop");
  auto missing = ae::quick_analyze(dir.path / "gone.wav");
  EXPECT_EQ(missing.duration, 0.0f);
  EXPECT_EQ(ae::quick_analyze(dir.path / "broken.wav").duration, 0.0f);
  EXPECT_EQ(ae::quick_analyze("/").filename, "sample");
  // None of them is decoded by any reader: no levels heard, not readable.
  for (const char* name : {"big.mp3", "small.flac", "Loop Short.aiff", "broken.wav", "gone.wav"}) {
    SCOPED_TRACE(name);
    const auto f = ae::scan_file(dir.path / name);
    EXPECT_FALSE(f.readable);
    EXPECT_EQ(f.sample.peak_db, -60.0f);
    EXPECT_EQ(f.sample.rms_db, -60.0f);
  }
}

// Descriptors the process holds open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.path().empty();
  return n;
}

// Files our WAV reader refuses go to libsndfile on the descriptor the open
// gave: each is decoded (format, levels, pitch and brightness from its
// sound), no descriptor stays open after it, and its stamp is what the open
// saw.
TEST(QuickAnalysis, FilesOurReaderRefusesAreDecodedOnTheSameOpen) {
  TempDir dir;
  struct Case {
    const char* name;
    int format;
    std::uint16_t bits;
  };
  const Case cases[] = {{"Pad Warm.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16},
                        {"Pad Warm.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
                        {"Pad Warm adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 16}};
  const std::vector<float> x = sine(220, 44100, 22050, 2, 0.5f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = dir.path / c.name;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = c.format;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(f, x.data(), 22050), 22050);
    sf_close(f);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    const std::size_t before = open_descriptors();
    const auto scanned = ae::scan_file(p);
    EXPECT_EQ(open_descriptors(), before);
    ASSERT_TRUE(scanned.readable);
    const auto& s = scanned.sample;
    EXPECT_EQ(s.sample_rate, 44100u);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.bit_depth, c.bits);
    EXPECT_NEAR(s.duration, 0.5f, 0.01f);
    EXPECT_NEAR(s.peak_db, 20 * std::log10(0.5f), 0.2f);
    ASSERT_TRUE(s.pitch_hz);
    EXPECT_NEAR(*s.pitch_hz, 220.0f, 4.0f);
    EXPECT_GT(s.brightness, 100.0f);
    ASSERT_TRUE(scanned.opened);
    EXPECT_EQ(scanned.opened->size, static_cast<std::int64_t>(st.st_size));
    EXPECT_EQ(scanned.opened->mtime_ns, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
  }
}

TEST(QuickAnalysis, TempoFromTheName) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"Loop 83bpm.wav", 83},        {"Drums 120 BPM.wav", 120},   {"Groove_92_bpm.wav", 92},
      {"bpm-140 Trap Hats.wav", 140}, {"Break 90-BPM (wet).aif", 90}, {"Kick 808.wav", std::nullopt},
      {"Loop 120.wav", std::nullopt}, {"Perc 5bpm.wav", std::nullopt}, {"Riser 1200bpm.wav", std::nullopt},
      {"bpmless.wav", std::nullopt}};
  for (const auto& [name, bpm] : cases) EXPECT_EQ(ae::tempo_from_filename(name), bpm) << name;
  // A loop whose name states no tempo gets no invented BPM line.
  const auto loop = ae::describe_sample("Groove.wav", "Loop", "", 10.0f, 40.0f, 3200.0f, 0, 48000, 16);
  EXPECT_EQ(std::count(loop.begin(), loop.end(), "BPM: 120"), 0);
  EXPECT_EQ(loop[1], "Type: Musical Loop");
}

TEST(QuickAnalysis, AgreesWithSoxiOnFormatAndDuration) {
  if (!have_sox()) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  struct Case {
    const char* name;
    std::uint16_t ch;
    std::uint32_t rate;
    std::uint16_t bits;
    bool is_float;
    std::size_t frames;
  };
  const Case cases[] = {{"a8.wav", 1, 22050, 8, false, 11025},
                        {"a16.wav", 2, 44100, 16, false, 44100},
                        {"a24.wav", 2, 48000, 24, false, 72000},
                        {"a32.wav", 1, 96000, 32, false, 9600},
                        {"f32.wav", 2, 44100, 32, true, 30000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = dir.path / c.name;
    write_file(p, pcm_wav(sine(220, c.rate, c.frames, c.ch), c.ch, c.rate, c.bits, c.is_float));
    auto s = ae::quick_analyze(p);
    const std::string q = "'" + p.string() + "'";
    EXPECT_EQ(std::to_string(s.sample_rate) + "\n", run("soxi -r " + q + " 2>/dev/null"));
    EXPECT_EQ(std::to_string(s.channels) + "\n", run("soxi -c " + q + " 2>/dev/null"));
    EXPECT_EQ(std::to_string(s.bit_depth) + "\n", run("soxi -b " + q + " 2>/dev/null"));
    EXPECT_NEAR(s.duration, std::stod(run("soxi -D " + q + " 2>/dev/null")), 1e-5);
  }
}

TEST(FullAnalysis, LevelsEnvelopeAndProfiles) {
  TempDir dir;
  auto p = dir.path / "Kick Sine.wav";
  write_file(p, pcm_wav(sine(441, 44100, 44100, 2, 1.0f), 2, 44100, 16));
  auto d = ae::analyze_detail(p);
  EXPECT_NEAR(d.peak_db, 0.0f, 0.01f);
  EXPECT_NEAR(d.rms_db, -3.01f, 0.02f);
  EXPECT_NEAR(d.crest_db, 3.01f, 0.02f);
  EXPECT_EQ(d.punch, 0.2f);
  EXPECT_NEAR(d.decay_ms, 1000.0f, 6.0f);  // at full level to its last sample, not a figure from its length
  // The same sine on both channels: no side signal at all.
  EXPECT_EQ(d.stereo_width, 0.0f);
  ASSERT_EQ(d.waveform.size(), 64u);
  for (float w : d.waveform) EXPECT_GT(w, 0.99f);
  // A 441 Hz tone: its spectrum is that tone, in the Low-Mid band.
  EXPECT_NEAR(d.brightness_hz, 441.0f, 10.0f);
  EXPECT_NEAR(d.rolloff_hz, 441.0f, 10.0f);
  EXPECT_LT(d.bandwidth_hz, 30.0f);
  EXPECT_LT(d.flatness, 0.01f);
  EXPECT_NEAR(d.zero_crossing_rate, 2 * 441.0f / 44100, 1e-4);
  EXPECT_LT(d.attack_ms, 1.0f);  // full level from the first period
  ASSERT_EQ(d.band_energy.size(), 6u);
  EXPECT_EQ(d.band_energy[0].band, "Sub");
  EXPECT_EQ(d.band_energy[2].band, "Low-Mid");
  EXPECT_GT(d.band_energy[2].pct, 99.0f);
  EXPECT_EQ(d.band_energy[5].range, "6k-20k Hz");
  EXPECT_EQ(d.bpm, 0u);
  EXPECT_EQ(d.file_size_bytes, std::filesystem::file_size(p));

  auto silent = dir.path / "Silence.wav";
  write_file(silent, pcm_wav(std::vector<float>(1000, 0.0f), 1, 44100, 16));
  auto s = ae::analyze_detail(silent);
  EXPECT_EQ(s.peak_db, -60.0f);
  EXPECT_EQ(s.rms_db, -60.0f);
  EXPECT_EQ(s.crest_db, 0.0f);
  EXPECT_FALSE(s.stereo_width);  // mono: no width to speak of
  EXPECT_EQ(s.brightness_hz, 0.0f);
  EXPECT_EQ(s.decay_ms, 0.0f);
  for (const auto& b : s.band_energy) EXPECT_EQ(b.pct, 0.0f);
  for (float w : s.waveform) EXPECT_EQ(w, 0.0f);

  // 100 samples: one per point, the last 36 not looked at.
  std::vector<float> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[i] = static_cast<float>(i) / 128.0f;
  auto r = dir.path / "Ramp.wav";
  write_file(r, pcm_wav(ramp, 1, 44100, 32, true));
  auto rd = ae::analyze_detail(r);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(rd.waveform[i], ramp[i]);

  auto mp3 = dir.path / "Bass Line.mp3";
  write_file(mp3, Bytes(5000, 0xFF));
  auto m = ae::analyze_detail(mp3);
  EXPECT_EQ(m.duration, 0.5f);
  EXPECT_EQ(m.decay_ms, 0.0f);
  EXPECT_EQ(m.peak_db, -60.0f);
  EXPECT_EQ(m.rms_db, -12.041201f);
  EXPECT_EQ(m.waveform.front(), 0.95f);
  EXPECT_EQ(m.waveform.back(), 0.05f);
  EXPECT_EQ(m.note, "");  // nothing heard, no note in the name
  EXPECT_FALSE(m.pitch_hz);
  EXPECT_EQ(m.brightness_hz, 2400.0f);
  EXPECT_EQ(m.rolloff_hz, 3600.0f);
}

TEST(FullAnalysis, LevelsAgreeWithSoxStats) {
  if (!have_sox()) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  // Two partials and a decay: peak and RMS that are not trivially related.
  std::vector<float> x;
  for (int i = 0; i < 44100; ++i) {
    double t = i / 44100.0;
    x.push_back(static_cast<float>(std::exp(-3 * t) *
                                   (0.6 * std::sin(2 * M_PI * 97 * t) + 0.3 * std::sin(2 * M_PI * 1234 * t))));
  }
  auto p = dir.path / "mix.wav";
  write_file(p, pcm_wav(x, 1, 44100, 24));
  auto d = ae::analyze_detail(p);
  std::string stats = run("sox '" + p.string() + "' -n stats 2>&1");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(stats, m, std::regex(R"(Pk lev dB\s+(-?[0-9.]+))"))) << stats;
  EXPECT_NEAR(d.peak_db, std::stod(m[1]), 0.02);
  ASSERT_TRUE(std::regex_search(stats, m, std::regex(R"(RMS lev dB\s+(-?[0-9.]+))"))) << stats;
  EXPECT_NEAR(d.rms_db, std::stod(m[1]), 0.02);
}

TEST(KitQuality, EmptyKit) {
  auto r = ae::kit_quality_report({});
  EXPECT_EQ(r.tonal_root_note, "");
  EXPECT_EQ(r.tonal_total, 0u);
  EXPECT_EQ(r.tonal_compatibility_ratio, 1.0f);
  EXPECT_TRUE(r.category_counts.empty());
  EXPECT_EQ(r.missing_core_categories, (std::vector<std::string>{"Kick", "Snare", "Hihat"}));
  EXPECT_EQ(r.spectral_masking_score, 0.9f);
  EXPECT_TRUE(r.kick_808_decoupled);
  EXPECT_EQ(r.collision_guard_notes, "No kick or 808 in the kit: no low-end clash to check");
  EXPECT_FALSE(r.passes_strict_mode);
  // A kick alone is the one anchor.
  EXPECT_EQ(ae::kit_quality_report({info("k.wav", "Kick", "C1", 32.7f)}).collision_guard_notes,
            "Single low-end anchor present (clean mix headroom)");
}

TEST(KitQuality, KickAgainst808) {
  auto collide = ae::kick_808_compatibility(info("k.wav", "Kick", "?", 55.0f), info("b.wav", "808", "?", 43.65f));
  EXPECT_FLOAT_EQ(collide.score, 0.46f);
  EXPECT_FALSE(collide.decoupled);
  EXPECT_EQ(collide.message, "Collision Warning: Kick (55Hz / ?) and 808 (44Hz / ?) clash at same sub frequency.");
  // Pitches not measured are not taken for 55 and 43.65 Hz.
  auto unknown = ae::kick_808_compatibility(info("k.wav", "Kick", ""), info("b.wav", "808", ""));
  EXPECT_FALSE(unknown.decoupled);
  EXPECT_EQ(unknown.message, "Kick and 808 not checked: the kick's and the 808's pitches are not measured.");
  auto apart = ae::kick_808_compatibility(info("k", "Kick", "C", 65.0f), info("b", "Bass", "F", 45.0f));
  EXPECT_FLOAT_EQ(apart.score, 0.95f);
  EXPECT_TRUE(apart.decoupled);
  EXPECT_EQ(apart.message, "Decoupled: Kick (65Hz / C) + 808 (45Hz / F) \xE2\x80\xA2 Harmonic Cohesion: 95%");
  auto weak = ae::kick_808_compatibility(info("k", "Kick", "C", 50.0f), info("b", "Bass", "C#", 70.0f));
  EXPECT_FLOAT_EQ(weak.score, 0.56f);
  EXPECT_FALSE(weak.decoupled);
  EXPECT_EQ(weak.message.rfind("Decoupled:", 0), 0u);
}

TEST(KitQuality, TheLowEndCheckWeighsOnlyARealKickAndARealBass) {
  // A tom and the machine's kick that older rows stored as basses are no 808:
  // the kick stands alone, nothing is weighed.
  const auto drums = std::vector<records::SampleInfo>{info("808 Kick.wav", "Bass", "C", 50.0f),
                                                      info("Tom Low.wav", "Bass", "C", 52.0f),
                                                      info("s.wav", "Snare", "C"), info("h.wav", "Hihat", "C")};
  auto r = ae::kit_quality_report(drums);
  EXPECT_TRUE(r.kick_808_decoupled);
  EXPECT_EQ(r.collision_guard_notes, "Single low-end anchor present (clean mix headroom)");
  EXPECT_EQ(r.tonal_total, 0u) << "a kick and a tom are no tonal sounds";
  // A real 808 on the kick's pitch is weighed, and collides.
  auto with_808 = drums;
  with_808.push_back(info("808 Sub.wav", "Bass", "C", 50.0f));
  r = ae::kit_quality_report(with_808);
  EXPECT_FALSE(r.kick_808_decoupled);
  EXPECT_NE(r.collision_guard_notes.find("Collision Warning"), std::string::npos) << r.collision_guard_notes;
}

TEST(KitQuality, TonalClashesAndCoreCategories) {
  auto r = ae::kit_quality_report({info("k.wav", "Kick", "C"), info("s1.wav", "Synth", "G"),
                                   info("s2.wav", "Synth", "E"), info("s3.wav", "Synth", "F#")});
  EXPECT_EQ(r.tonal_root_note, "C");
  EXPECT_EQ(r.tonal_total, 3u);
  EXPECT_NEAR(r.tonal_compatibility_ratio, 0.667f, 0.001f);
  EXPECT_EQ(r.tonal_clashes, (std::vector<std::string>{"s3.wav (F#) conflicts with Root C"}));
  EXPECT_FALSE(r.passes_strict_mode);

  auto lower = ae::kit_quality_report(
      {info("k", "kick", "C"), info("s", "snare", "C"), info("h", "hihat", "C"), info("b", "bass", "C", 40.0f)});
  // The core drums are what the sounds are, whatever the case of the stored text.
  EXPECT_TRUE(lower.missing_core_categories.empty());
  EXPECT_NE(lower.collision_guard_notes, "Single low-end anchor present (clean mix headroom)");  // kick anchor found

  auto bass_only = ae::kit_quality_report({info("b", "Bass", "F"), info("s", "Snare", "C"), info("h", "Hihat", "C")});
  EXPECT_EQ(bass_only.tonal_root_note, "F");
  EXPECT_EQ(bass_only.spectral_masking_score, 0.9f);
  EXPECT_EQ(bass_only.missing_core_categories, (std::vector<std::string>{"Kick"}));
  EXPECT_FALSE(bass_only.passes_strict_mode);

  auto pass =
      ae::kit_quality_report({info("k", "Kick", "C", 65.0f), info("b", "Bass", "F", 45.0f), info("s", "Snare", "C"),
                              info("h", "Hihat", "C"), info("l", "Synth", "C#"), info("v", "Vocal", "??")});
  EXPECT_EQ(pass.tonal_root_note, "F");  // the bass sets the root
  EXPECT_EQ(pass.tonal_total, 3u);
  EXPECT_TRUE(pass.tonal_clashes.empty());  // C# against F is class 4; "??" has no class
  EXPECT_TRUE(pass.passes_strict_mode);
  EXPECT_TRUE(pass.repeated_sounds.empty());

  // One sound on three pads: named with its count, and the kit no longer passes.
  auto repeated = ae::kit_quality_report({info("k", "Kick", "C", 65.0f), info("s.wav", "Snare", "C"),
                                          info("h", "Hihat", "C"), info("s.wav", "Snare", "C"),
                                          info("s.wav", "Snare", "C"), info("h", "Hihat", "C")});
  EXPECT_EQ(repeated.repeated_sounds, (std::vector<std::string>{"s.wav on 3 pads", "h on 2 pads"}));
  EXPECT_FALSE(repeated.passes_strict_mode);
  repeated.repeated_sounds.clear();
  EXPECT_TRUE(ae::strict_verdict(repeated));
  repeated.roles_without_candidates = {"Clap"};
  EXPECT_FALSE(ae::strict_verdict(repeated));
}

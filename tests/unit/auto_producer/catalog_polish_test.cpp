// The genre catalogue and the per-role enhancer settings.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <set>

#include "auto_producer/auto_producer.h"
#include "unit/sample_enhancer/fixtures.h"

namespace {

using auto_producer::genre_catalog;
using auto_producer::role_enhancer_params;
using enhancer_test::TempDir;
namespace fs = std::filesystem;

// Ids are gathered twice, in order and in sets, so the sizes at the end also prove them unique:
// 4+4+3+2+2+2+2+2 makes 21 styles, and 21 distinct style ids means no two genres share one. A new
// genre or style must update the lists and the totals together.
TEST(GenreCatalogue, EightGenresInOrderWithTheirStyles) {
  const auto cat = genre_catalog();
  std::vector<std::string> ids;
  std::vector<std::size_t> counts;
  std::set<std::string> genre_ids, style_ids;
  std::size_t styles = 0;
  for (const auto& g : cat) {
    ids.push_back(g.id);
    counts.push_back(g.kick_styles.size());
    genre_ids.insert(g.id);
    // The comma makes both steps the loop's single statement: the set drops duplicates while the
    // counter does not, so a repeated style id shows as a difference between the two.
    for (const auto& k : g.kick_styles) style_ids.insert(k.id), ++styles;
    EXPECT_GE(g.default_bpm, g.bpm_range.first) << g.id;
    EXPECT_LE(g.default_bpm, g.bpm_range.second) << g.id;
    // Fatal, unlike the checks around it: a theme of another size ends the test here.
    ASSERT_EQ(g.color_theme.size(), 3u);
    for (const auto& c : g.color_theme) EXPECT_TRUE(c.size() == 7 && c[0] == '#') << c;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"afrobeat", "trap", "boombap", "rnb", "lofi", "pop_club", "latin_dembow",
                                           "house_garage"}));
  EXPECT_EQ(counts, (std::vector<std::size_t>{4, 4, 3, 2, 2, 2, 2, 2}));
  EXPECT_EQ(styles, 21u);
  EXPECT_EQ(genre_ids.size(), 8u);
  EXPECT_EQ(style_ids.size(), 21u);
  // Position matters here: the kit assembly test expects exactly this genre and style when a genre
  // id is unknown, as with "TRAP" in capitals.
  EXPECT_EQ(cat[0].kick_styles[0].id, "punchy_afropop");
  EXPECT_EQ(cat[7].default_bpm, 128u);
}

// Callers get a value they may edit. One copy is changed in a nested field and in its length, and
// a third call must still equal the untouched second copy, which would fail if the edits reached
// shared data.
TEST(GenreCatalogue, EveryCallIsAFreshCopy) {
  auto a = genre_catalog();
  const auto b = genre_catalog();
  EXPECT_EQ(a, b);
  a[0].kick_styles[0].name = "changed";
  a.pop_back();
  EXPECT_EQ(genre_catalog(), b);
}

// A Boost.JSON object iterates in insertion order, so walking its keys shows the order in which
// serialize() added them. Adding, renaming or moving a field changes these lists.
TEST(GenreCatalogue, JsonKeysInDeclarationOrder) {
  const auto g = genre_catalog()[0].serialize();
  std::vector<std::string> keys;
  for (const auto& kv : g) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "badge", "description", "bpm_range", "default_bpm",
                                            "kick_styles", "visual_prompt", "color_theme"}));
  // The low and high tempo become a two-element array, low first, not an object with named ends.
  EXPECT_EQ(g.at("bpm_range"), boost::json::parse("[98,115]"));
  std::vector<std::string> style_keys;
  for (const auto& kv : g.at("kick_styles").as_array()[0].as_object()) style_keys.emplace_back(kv.key());
  EXPECT_EQ(style_keys, (std::vector<std::string>{"id", "name", "description", "sub_freq_hz", "attack_boost_db",
                                                  "mud_cut_hz", "mud_cut_db", "saturation_mode"}));
  // as_double() accepts only a number stored as floating point, so this checks the kind as well as
  // the value. 4.5 has an exact binary form, which makes plain equality sound.
  EXPECT_EQ(g.at("kick_styles").as_array()[0].at("mud_cut_db").as_double(), 4.5);
}

// One row: the three inputs, the expected name, then the four settings that differ between rows.
// Settings shared by every kick are checked in the loop instead.
struct KickCase {
  const char* role;
  const char* genre;
  const char* style;
  const char* vibe;
  float highpass, attack, mud_freq, mud_cut;
};

// A style counts only under its own genre. With trap, tight_puncher gives a 32.5 Hz highpass and a
// mud cut at 290 Hz; punchy_afropop belongs to afrobeat, so trap gets the fallback of 30 and 320.
// The role is matched without regard to case, the genre id is not, and the name repeats the genre
// as passed, even one that matched nothing.
TEST(RolePolish, KickTakesItsStyleWithinTheGenreOnly) {
  const KickCase cases[] = {
      {"Kick", "trap", "tight_puncher", "trap_Kick", 32.5f, 5.0f, 290, 3.5f},
      {"kick", "afrobeat", "amapiano_log", "afrobeat_Kick", 25, 3.5f, 300, 3.5f},
      {"Kick", "boombap", "halbrek_dusty", "boombap_Kick", 35, 4.5f, 360, 3.5f},
      {"Kick", "lofi", "mellow_filtered", "lofi_Kick", 25, 2.0f, 350, 2.5f},
      {"Kick", "trap", "punchy_afropop", "trap_Kick", 30, 5.0f, 320, 3.5f},   // style of another genre
      {"Kick", "TRAP", "tight_puncher", "TRAP_Kick", 30, 5.0f, 320, 3.5f},    // case counts
      {"808 Kick", "trap", "drill_stomp", "trap_Kick", 25, 5.0f, 310, 3.5f},  // "kick" wins over "808"
  };
  for (const auto& c : cases) {
    const auto p = role_enhancer_params(c.genre, c.style, c.role);
    // Adds the row's inputs to any failure below, since the checks themselves print only values.
    SCOPED_TRACE(std::string(c.role) + " " + c.genre + " " + c.style);
    EXPECT_EQ(p.vibe_name, c.vibe);
    EXPECT_EQ(p.highpass_freq, c.highpass);
    EXPECT_EQ(p.transient_attack_boost, c.attack);
    EXPECT_EQ(p.mud_freq, c.mud_freq);
    EXPECT_EQ(p.mud_cut_db, c.mud_cut);
    EXPECT_TRUE(p.strict_mono_sub);
    // The rest of the Kick column.
    EXPECT_EQ(p.eq_200hz, -1.5f);
    EXPECT_EQ(p.lowpass_freq, 18000.0f);
    EXPECT_EQ(p.comp_attack_ms, 15.0f);
    EXPECT_EQ(p.clipper_threshold, -0.8f);
    EXPECT_EQ(p.presence_boost_db, 1.8f);
    EXPECT_EQ(p.harshness_cut_db, 1.5f);
  }
}

// Several roles hold more than one keyword, so the order of the tests decides: "Bass Drum" is a
// kick, not an 808, and "Snare Clap" is a snare. "Stomp" contains the letters "tom" yet stays
// general, so a bare substring search for "tom" would break that row. An empty role is general
// too.
TEST(RolePolish, RoleClassesByKeyword) {
  const std::pair<const char*, const char*> cases[] = {
      {"Bass", "_808"},      {"Sub", "_808"},          {"808", "_808"},        {"Bass Drum", "_Kick"},
      {"Snare", "_Snare"},   {"Snare Clap", "_Snare"}, {"Clap", "_Clap"},      {"Finger Snap", "_Clap"},
      {"Hihat", "_HiHat"},   {"Hi-Hat", "_HiHat"},     {"Open Hat", "_HiHat"}, {"Ride", "_Cymbal"},
      {"Crash", "_Cymbal"},  {"Percussion", "_Perc"},  {"Shaker", "_Perc"},    {"Conga", "_Perc"},
      {"Bongo", "_Perc"},    {"Tom", "_Perc"},         {"Rimshot", "_Perc"},   {"Stomp", "_General"},
      {"Vocal", "_General"}, {"Synth", "_General"},    {"FX", "_General"},     {"", "_General"},
  };
  // The genre "x" is in no catalogue entry and the style is empty, so the name is just the genre
  // plus the class suffix, such as "x_808".
  for (auto [role, word] : cases)
    EXPECT_EQ(role_enhancer_params("x", "", role).vibe_name, std::string("x") + word) << role;

  // A genre outside the catalogue still gets the full settings of the role's class; the genre text
  // just goes into the name, and an empty one leaves the suffix alone.
  const auto snare = role_enhancer_params("made_up", "", "Snare");
  EXPECT_EQ(snare.vibe_name, "made_up_Snare");
  EXPECT_EQ(snare.highpass_freq, 95.0f);
  EXPECT_EQ(snare.harmonic_odd_even, -0.2f);
  EXPECT_FALSE(snare.strict_mono_sub);
  EXPECT_EQ(role_enhancer_params("", "", "Snare").vibe_name, "_Snare");
  // "Bass" falls in the 808 class, which shares the mono low end with the kick but not its 18000
  // Hz lowpass.
  const auto bass = role_enhancer_params("trap", "", "Bass");
  EXPECT_TRUE(bass.strict_mono_sub);
  EXPECT_EQ(bass.lowpass_freq, 6000.0f);
  EXPECT_EQ(bass.harshness_cut_db, 0.0f);
  const auto cym = role_enhancer_params("trap", "", "Cymbal");
  EXPECT_EQ(cym.comp_release_ms, 300.0f);
  EXPECT_EQ(cym.presence_boost_hz, 14000.0f);
}

// The mud cut is stored as a positive amount and printed negated: 3.5 becomes "-3.5dB". Frequency
// has no decimals and levels have one; the ceiling is the clipper threshold, -0.8 for a kick.
TEST(RolePolish, DspNotesLine) {
  EXPECT_EQ(auto_producer::dsp_notes(role_enhancer_params("trap", "tight_puncher", "Kick")),
            "Notched @ 290Hz (-3.5dB), Att +5.0dB, Drive 1.5dB, Ceiling -0.8dBFS");
  // "FX" is a general role, so the kick style has no say: punchy_afropop carries a mud cut of 4.5
  // dB, yet the line shows 3.0.
  EXPECT_EQ(auto_producer::dsp_notes(role_enhancer_params("afrobeat", "punchy_afropop", "FX")),
            "Notched @ 320Hz (-3.0dB), Att +2.5dB, Drive 1.5dB, Ceiling -1.0dBFS");
}

// Depth follows the source with a floor of 16 bits: 8-bit rises to 16, 16 and 24 stay, and float
// is written as 24-bit PCM.
TEST(RolePolish, FilesKeepRateAndChannelsAndRiseTo16Bit) {
  TempDir dir;
  const auto params = role_enhancer_params("trap", "tight_puncher", "Kick");
  std::vector<float> mono(4410), stereo(8820);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  // The samples are interleaved, so left and right are neighbouring points of one sine and differ
  // slightly.
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = 0.4f * std::sin(0.03f * static_cast<float>(i));
  struct Case {
    const char* name;
    const std::vector<float>* data;
    int rate, channels, subtype, want_subtype;
  } cases[] = {
      {"u8.wav", &mono, 22050, 1, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16},
      {"s16.wav", &mono, 44100, 1, SF_FORMAT_PCM_16, SF_FORMAT_PCM_16},
      {"s24.wav", &stereo, 48000, 2, SF_FORMAT_PCM_24, SF_FORMAT_PCM_24},
      {"f32.wav", &stereo, 96000, 2, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24},
  };
  for (const auto& c : cases) {
    enhancer_test::write_wav(dir / c.name, *c.data, c.rate, c.channels, c.subtype);
    // A separate output name leaves the inputs as written; s16.wav is needed unprocessed for the
    // in-place step below.
    const auto out = dir / (std::string("out_") + c.name);
    ASSERT_TRUE(auto_producer::enhance_sample_file(dir / c.name, out, params)) << c.name;
    const auto raw = enhancer_test::read_raw(out);
    EXPECT_EQ(raw.rate, c.rate) << c.name;
    EXPECT_EQ(raw.channels, c.channels) << c.name;
    EXPECT_EQ(raw.subtype, c.want_subtype) << c.name;
    // Frames are samples per channel: 4410 / 1 for mono and 8820 / 2 for stereo, so the chain may
    // neither trim nor add a tail.
    EXPECT_EQ(raw.frames, static_cast<sf_count_t>(c.data->size() / c.channels)) << c.name;
  }
  // In place: the file is replaced by its processed form.
  const auto before = enhancer_test::read_bytes(dir / "s16.wav");
  // Source and target are one path, so the samples must be read before the old contents are
  // replaced.
  ASSERT_TRUE(auto_producer::enhance_sample_file(dir / "s16.wav", dir / "s16.wav", params));
  EXPECT_NE(enhancer_test::read_bytes(dir / "s16.wav"), before);
}

// Both failures share the target out.wav, so the first must leave nothing behind for the second
// check to mean anything. A readable file with no frames has its own message, while a file that
// cannot be decoded is named in the error.
TEST(RolePolish, EmptyAndUnreadableSamplesWriteNothing) {
  TempDir dir;
  enhancer_test::write_wav(dir / "empty.wav", {}, 44100, 1, SF_FORMAT_PCM_16);
  const auto params = role_enhancer_params("trap", "", "Snare");
  auto r = auto_producer::enhance_sample_file(dir / "empty.wav", dir / "out.wav", params);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Sample is empty");
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next call reads it.
  std::ofstream(dir / "text.wav") << "hello";
  r = auto_producer::enhance_sample_file(dir / "text.wav", dir / "out.wav", params);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("text.wav"), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST(RolePolish, LevelsWithoutTheOffset) {
  const std::size_t n = 44100;
  std::vector<float> dc(n, 0.5f), tone = enhancer_test::sine(n, 441.0f, 44100.0f, 0.5f), offset_left;
  // Two channels of n frames. One mean over both would be 0.125 and leave about -18 dB of false
  // signal; a mean per channel leaves none. Peak is 0.25, or -12.04, and RMS over all samples is
  // 0.177, or -15.05.
  for (std::size_t i = 0; i < n; ++i) offset_left.insert(offset_left.end(), {0.25f, 0.0f});
  const struct {
    const char* name;
    const std::vector<float>* x;
    std::uint16_t channels;
    float peak, rms, ac_rms, duration;
  } cases[] = {
      {"offset", &dc, 1, -6.02f, -6.02f, -120.0f, 1.0f},
      {"sine", &tone, 1, -6.02f, -9.03f, -9.03f, 1.0f},
      // One channel a constant, the other silent: nothing to hear in either.
      {"offset on the left", &offset_left, 2, -12.04f, -15.05f, -120.0f, 1.0f},
  };
  for (const auto& c : cases) {
    const auto f = auto_producer::level_features(*c.x, c.channels, 44100);
    EXPECT_NEAR(f.peak_db, c.peak, 0.05f) << c.name;
    EXPECT_NEAR(f.rms_db, c.rms, 0.05f) << c.name;
    // The value is optional, so it must be present before the next line dereferences it.
    ASSERT_TRUE(f.ac_rms_db) << c.name;
    EXPECT_NEAR(*f.ac_rms_db, c.ac_rms, 0.05f) << c.name;
    EXPECT_NEAR(f.duration, c.duration, 1e-4f) << c.name;
  }
  // No samples still gives the floor, neither an unset value nor the result of dividing by zero.
  EXPECT_EQ(auto_producer::level_features({}, 1, 44100).ac_rms_db, -120.0f);
}

// What can be heard, read from the decoded file: an offset, faint noise and a
// lone click cannot; a hit can, a quiet one too.
TEST(RolePolish, WhatAFileLetsBeHeard) {
  TempDir dir;
  std::vector<float> click(22050, 0.0f), quiet = enhancer_test::drum_hit(22050, 44100.0f);
  // A single sample near full scale, yet its RMS over 22050 samples is only about -43.5 dBFS: a
  // high peak alone must not count as audible.
  click[11025] = 0.99f;
  for (float& x : quiet) x *= 0.1f;  // 20 dB down: about -37 dBFS RMS
  const struct {
    const char* name;
    std::vector<float> x;
    bool heard;
  } cases[] = {
      {"offset.wav", std::vector<float>(22050, 0.5f), false},
      {"noise_48dB.wav", enhancer_test::noise(22050, 0.004f), false},
      {"click.wav", click, false},
      {"hit.wav", enhancer_test::drum_hit(22050, 44100.0f), true},
      {"quiet_hit.wav", quiet, true},
  };
  for (const auto& c : cases) {
    enhancer_test::write_wav(dir / c.name, c.x, 44100, 1, SF_FORMAT_PCM_16);
    // The result is an optional bool, and an unset one equals neither true nor false, so a file
    // that could not be read fails even the rows expecting false.
    EXPECT_EQ(auto_producer::file_audible(dir / c.name), c.heard) << c.name;
  }
}

// A constant offset comes out of the chain as silence: polish refuses to
// write it and the pad keeps its own file, named as unpolished; a real hit
// beside it is polished.
TEST(RolePolish, NothingInaudibleIsWrittenAsPolished) {
  TempDir dir;
  enhancer_test::write_wav(dir / "offset.wav", std::vector<float>(22050, 0.5f), 44100, 1, SF_FORMAT_PCM_16);
  enhancer_test::write_wav(dir / "hit.wav", enhancer_test::drum_hit(22050, 44100.0f), 44100, 1, SF_FORMAT_PCM_16);
  const auto params = role_enhancer_params("trap", "", "Snare");
  const auto r = auto_producer::enhance_sample_file(dir / "offset.wav", dir / "out.wav", params);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), auto_producer::kPolishInaudible);
  EXPECT_FALSE(fs::exists(dir / "out.wav"));
  // A missing file gives no answer instead of "inaudible", which lets a caller tell the two apart.
  EXPECT_EQ(auto_producer::file_audible(dir / "none.wav"), std::nullopt);

  std::vector<records::SampleInfo> exports(2);
  for (std::size_t i = 0; i < 2; ++i) {
    exports[i].filename = i == 0 ? "offset.wav" : "hit.wav";
    exports[i].filepath = (dir / exports[i].filename).string();
    exports[i].category_heuristic = "Snare";
    exports[i].pad_index = i;
  }
  // Polished files go to their own directory, apart from the sources the exports point to.
  TempDir work;
  std::vector<std::string> unpolished;
  const auto items = auto_producer::polish_exports(exports, "trap", "", work.path(), true, &unpolished);
  // A refused sound still yields an item, so the result keeps one entry per export.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].dsp_notes, "Unpolished: polish would leave it inaudible");
  EXPECT_EQ(items[0].filepath, (dir / "offset.wav").string());
  // pad_index counts from 0 but people see pads from 1: index 0 is "Pad 1" here, and index 1 gives
  // the "002_" prefix below.
  EXPECT_EQ(unpolished, (std::vector<std::string>{"Pad 1: 'offset.wav' kept unpolished: polish would leave it inaudible"}));
  EXPECT_TRUE(items[1].dsp_notes.starts_with("Notched @ ")) << items[1].dsp_notes;
  EXPECT_EQ(items[1].name, "002_hit.wav");
}

}  // namespace

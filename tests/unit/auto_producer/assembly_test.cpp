// Kit assembly: buckets, scores, the choosers and the pad plan, on libraries of
// short tones (the choosers only ask whether a file still opens as the sound
// the library measured).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "auto_producer/auto_producer.h"
#include "unit/audio/wav_fixture.h"
#include "unit/sample_enhancer/fixtures.h"

namespace {

namespace fs = std::filesystem;
using auto_producer::PickState;
using records::SampleInfo;

struct Library {
  enhancer_test::TempDir dir;
  std::vector<SampleInfo> sounds;
  // One half-second tone, the same file for every sound.
  fixture::Bytes tone = fixture::pcm_wav(fixture::sine(220, 44100, 22050), 1, 44100, 16);
  Library() { sounds.reserve(256); }  // add() hands out references

  SampleInfo& add(const std::string& filename, const std::string& category, bool on_disk = true) {
    SampleInfo s;
    s.filepath = (dir / filename).string();
    s.filename = filename;
    s.category_heuristic = category;
    s.duration = 0.5f;
    s.sample_rate = 44100;
    s.channels = 1;
    s.bit_depth = 16;
    // Stored by the scan that identifies sounds (it stores the level too), so
    // the stored category is the library's answer and is not measured again:
    // every sound here is the same tone.
    s.ac_rms_db = -9.0f;
    if (on_disk) fixture::write_file(s.filepath, tone);
    sounds.push_back(s);
    return sounds.back();
  }
};

records::AutoGenerateKitPayload request(std::string genre = "trap", std::string style = "tight_puncher") {
  records::AutoGenerateKitPayload r;
  r.genre_id = std::move(genre);
  r.kick_style_id = std::move(style);
  return r;
}

using sound_identity::Family;

// The pool positions a pad may take, by what the library says each sound is.
std::vector<std::string> names(const std::vector<SampleInfo>& pool, const std::vector<std::size_t>& positions) {
  std::vector<std::string> out;
  for (std::size_t p : positions) out.push_back(pool[p].filename);
  return out;
}

TEST(RoleBuckets, OwnFamilyThenTheFamiliesThatMayStandIn) {
  Library lib;
  // Neutral names are read by their stored columns; a role word of the name
  // outranks a stored answer that contradicts it.
  lib.add("a.wav", "Snare");
  lib.add("b.wav", "Snare").perc_type = "Clap";
  lib.add("c.wav", "Snare").perc_type = "Rim";
  lib.add("d.wav", "Hihat");
  lib.add("e.wav", "Hihat").perc_type = "Open Hat";
  lib.add("f.wav", "Hihat").perc_type = "Crash";
  lib.add("Clap_Big_01.wav", "Snare");
  lib.add("Crash 02.wav", "Hihat");
  lib.add("Floor Tom Chunky.wav", "Hihat");
  lib.add("g.wav", "Percussion").perc_type = "Cowbell";
  lib.add("Kick_01.wav", "Percussion");
  const auto buckets = auto_producer::family_buckets(lib.sounds);
  const struct {
    Family pad;
    std::vector<std::string> own, related;
  } cases[] = {
      {Family::Snare, {"a.wav"}, {"b.wav", "c.wav", "Clap_Big_01.wav"}},
      {Family::Clap, {"b.wav", "Clap_Big_01.wav"}, {"a.wav"}},
      {Family::ClosedHat, {"d.wav"}, {"e.wav"}},
      {Family::Cymbal, {"f.wav", "Crash 02.wav"}, {"e.wav"}},
      {Family::Percussion, {"g.wav"}, {"c.wav", "Floor Tom Chunky.wav"}},
      {Family::Kick, {"Kick_01.wav"}, {}},
      {Family::Bass, {}, {}},
  };
  for (const auto& c : cases) {
    const auto bucket = auto_producer::role_bucket(buckets, c.pad);
    EXPECT_EQ(names(lib.sounds, bucket.own), c.own) << sound_identity::family_name(c.pad);
    EXPECT_EQ(names(lib.sounds, bucket.related), c.related) << sound_identity::family_name(c.pad);
  }
}

TEST(PadScores, UsageRecentRatingAndBadgeWords) {
  Library lib;
  auto& fresh = lib.add("a.wav", "Kick");
  auto& used3 = lib.add("b.wav", "Kick");
  auto& used5 = lib.add("c.wav", "Kick");
  auto& recent = lib.add("d.wav", "Kick");
  auto& boom = lib.add("Boom_Kick_01.wav", "Kick");
  auto& boombap = lib.add("BoomBap_Snare.wav", "Snare");
  boombap.rating = 2;
  PickState st(lib.sounds, {{used3.filepath, 3}, {used5.filepath, 7}, {fresh.filepath, 0}}, {recent.filepath},
               "BOOM BAP");
  EXPECT_EQ(st.badge_words(), (std::vector<std::string>{"boom", "bap"}));
  EXPECT_EQ(auto_producer::role_score_base(fresh, st), 95.0f);   // 50 + 45 (a count of 0 is no use)
  EXPECT_EQ(auto_producer::role_score_base(used3, st), 14.0f);   // 50 - 36
  EXPECT_EQ(auto_producer::role_score_base(used5, st), 0.0f);    // 50 - 50
  EXPECT_EQ(auto_producer::role_score_base(recent, st), -5.0f);  // -50 + 45
  EXPECT_EQ(auto_producer::role_score_base(boom, st), 115.0f);
  EXPECT_EQ(auto_producer::role_score_base(boombap, st), 165.0f);  // rating 30, two words 40
  for (int i = 0; i < 50; ++i) {
    const float s = auto_producer::score_role_candidate(fresh, st);
    EXPECT_GE(s, 95.0f);
    EXPECT_LT(s, 113.0f);
    const float p = auto_producer::score_pool_candidate(recent, st);
    EXPECT_GE(p, -80.0f);
    EXPECT_LT(p, -65.0f);
  }
  EXPECT_TRUE(auto_producer::badge_words("R&B").empty());
  EXPECT_TRUE(auto_producer::badge_words("LO-FI").empty());
  EXPECT_EQ(auto_producer::badge_words("POP / CLUB"), (std::vector<std::string>{"pop", "club"}));
}

TEST(PadScores, KeyStartByIntervalToTheReference) {
  const std::tuple<const char*, const char*, float> cases[] = {
      {"C", "C3", 40}, {"C", "C#", 8}, {"C", "D", 30},  {"C", "Eb", 34}, {"C", "E", 34}, {"C", "F", 38},
      {"C", "F#", 12}, {"C", "B", 8},  {"A1", "G", 30}, {"", "C", 28},   {"C", "", 28},  {"C", "X", 28},
  };
  for (auto [ref, cand, want] : cases) EXPECT_EQ(auto_producer::key_score_start(ref, cand), want) << ref << "/" << cand;
}

TEST(PadChoosers, ALoneCandidateIsAlwaysTakenAndSeveralVary) {
  Library lib;
  lib.add("kick_1.wav", "Kick");
  lib.add("snare_missing.wav", "Snare", false);
  lib.add("snare_here.wav", "Snare");
  for (int i = 0; i < 6; ++i) lib.add("hat_" + std::to_string(i) + ".wav", "Hihat");
  const auto buckets = auto_producer::family_buckets(lib.sounds);
  std::set<std::string> hats;
  for (int run = 0; run < 40; ++run) {
    PickState st(lib.sounds, {}, {}, "TRAP");
    EXPECT_EQ(auto_producer::pick_sample_for_role(st, auto_producer::role_bucket(buckets, Family::Snare), "Snare")
                  .filename,
              "snare_here.wav");
    hats.insert(
        auto_producer::pick_sample_for_role(st, auto_producer::role_bucket(buckets, Family::ClosedHat), "Hihat")
            .filename);
  }
  // Six equal hats: the jitter orders them anew on every run.
  EXPECT_GT(hats.size(), 1u);
}

// A download cut off after the library measured it, a file that holds no
// sound, and one cut to part of its measured length: none goes on a pad while
// a whole sound of the role is there.
TEST(PadChoosers, AFileCutShortOrNoSoundIsNeverTaken) {
  Library lib;
  const auto& cut_header = lib.add("snare_cut_header.wav", "Snare");
  const auto& cut_half = lib.add("snare_cut_half.wav", "Snare");
  const auto& text = lib.add("snare_text.wav", "Snare");
  lib.add("snare_whole.wav", "Snare");
  fs::resize_file(cut_header.filepath, 60);
  fs::resize_file(cut_half.filepath, 44 + 22050);
  fixture::write_text(text.filepath, "not a sound");
  const auto buckets = auto_producer::family_buckets(lib.sounds);
  for (int run = 0; run < 20; ++run) {
    PickState st(lib.sounds, {}, {}, "TRAP");
    EXPECT_EQ(auto_producer::pick_sample_for_role(st, auto_producer::role_bucket(buckets, Family::Snare), "Snare")
                  .filename,
              "snare_whole.wav");
  }
}

TEST(PadChoosers, ThreeKicksFillSixteenPads) {
  Library lib;
  lib.add("kick_a.wav", "Kick");
  lib.add("kick_b.wav", "Kick");
  lib.add("kick_c.wav", "Kick");
  const auto kit = auto_producer::assemble_from_library(lib.sounds, request(), {}, {});
  ASSERT_EQ(kit.pads.size(), 16u);
  std::set<std::string> first_three;
  for (int i = 0; i < 3; ++i) first_three.insert(kit.pads[i].filename);
  EXPECT_EQ(first_three.size(), 3u) << "the other kicks fill the next pads from the pool";
  // Then every sound is taken: the repeats are spread over the three, never
  // one sound on thirteen pads.
  std::map<std::string, int> on_pads;
  for (const auto& p : kit.pads) ++on_pads[p.filename];
  for (const auto& [name, n] : on_pads) EXPECT_TRUE(n == 5 || n == 6) << name << " on " << n << " pads";
  // Every role but the kick had no sound of its own.
  EXPECT_EQ(kit.roles_without_candidates, (std::vector<std::string>{"Snare", "Clap", "Bass", "Hihat", "Percussion",
                                                                     "Cymbal", "Vocal", "Synth", "FX"}));
  // A kick on the snare pad is still a kick: no pad's record names it as the
  // role it only fills.
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(kit.pads[i].pad_index, i);
    EXPECT_EQ(kit.pads[i].category_heuristic, "Kick");
  }
}

TEST(PadChoosers, LastFallbackIsTheFirstSoundStillOnDisk) {
  Library lib;
  lib.add("kick_gone.wav", "Kick", false);
  lib.add("kick_here.wav", "Kick");
  const auto kit = auto_producer::assemble_from_library(lib.sounds, request(), {}, {});
  for (const auto& p : kit.pads) EXPECT_EQ(p.filename, "kick_here.wav");
}

TEST(PadChoosers, OneFxSoundGoesToTheFxPadAndTheSynthPadFallsBackToThePool) {
  Library lib;
  // Every other family has its own sounds, so no pad reaches into the pool
  // for the one fx sound.
  for (const char* f :
       {"kick.wav", "snare.wav", "clap.wav", "808.wav", "hat_1.wav", "hat_2.wav", "crash.wav", "ride.wav", "vox.wav"})
    lib.add(f, "");
  lib.add("riser_fx.wav", "");
  for (int i = 0; i < 20; ++i) lib.add("perc_" + std::to_string(i) + ".wav", "Percussion");
  const auto kit = auto_producer::assemble_from_library(lib.sounds, request(), {}, {});
  EXPECT_EQ(kit.pads[15].filename, "riser_fx.wav");
  EXPECT_EQ(kit.pads[15].category_heuristic, "FX");
  // No synth and the one vocal on its own pad: the synth pad takes a sound of
  // the pool and keeps its own family's label.
  EXPECT_TRUE(kit.pads[14].filename.starts_with("perc_")) << kit.pads[14].filename;
  EXPECT_EQ(kit.pads[14].category_heuristic, "Percussion");
  std::set<std::string> distinct;
  for (const auto& p : kit.pads) distinct.insert(p.filepath);
  EXPECT_EQ(distinct.size(), 16u) << "a pool big enough never repeats a sound";
  EXPECT_EQ(kit.roles_without_candidates, (std::vector<std::string>{"Synth"}));
}

TEST(PadChoosers, AFittingSoundBeforeAnyOtherAndNeverOneThatCannotBeHeard) {
  Library lib;
  // Neutral names: only the stored columns tell the families apart.
  lib.add("k1.wav", "Kick");
  lib.add("k2.wav", "Kick");
  lib.add("k3.wav", "Kick");
  lib.add("c1.wav", "Hihat").perc_type = "Crash";
  lib.add("o1.wav", "Hihat").perc_type = "Open Hat";
  lib.add("h1.wav", "Hihat");
  lib.add("h2.wav", "Hihat");
  lib.add("s1.wav", "Snare");
  auto& quiet = lib.add("s2.wav", "Snare");
  quiet.peak_db = -70.0f;
  quiet.rms_db = -80.0f;
  lib.add("p1.wav", "Percussion").perc_type = "Cowbell";
  for (int run = 0; run < 20; ++run) {
    const auto kit = auto_producer::assemble_from_library(lib.sounds, request(), {}, {});
    EXPECT_EQ(kit.pads[0].filename.front(), 'k');
    EXPECT_EQ(kit.pads[1].filename, "s1.wav");
    // The two hat pads take the closed hats; the cymbal pads the crash, then
    // the open hat that may stand in, before any kick.
    EXPECT_EQ((std::set<std::string>{kit.pads[4].filename, kit.pads[5].filename}),
              (std::set<std::string>{"h1.wav", "h2.wav"}));
    EXPECT_EQ((std::set<std::string>{kit.pads[11].filename, kit.pads[12].filename}),
              (std::set<std::string>{"c1.wav", "o1.wav"}));
    for (const auto& p : kit.pads) EXPECT_NE(p.filename, "s2.wav") << "an inaudible snare is no candidate";
  }
}

TEST(PadChoosers, ALibraryNobodyCanHearGivesNoPads) {
  Library lib;
  for (const char* f : {"kick.wav", "snare.wav"}) {
    auto& s = lib.add(f, "");
    s.peak_db = -80.0f;
    s.rms_db = -90.0f;
  }
  EXPECT_TRUE(auto_producer::assemble_from_library(lib.sounds, request(), {}, {}).pads.empty());
}

TEST(PadChoosers, NamedRolesFillTheirOwnPads) {
  Library lib;
  // Filed as the library's categories file them: claps as snares, crashes,
  // rides and vocal chops as hi-hats.
  for (const auto& [file, cat] : std::vector<std::pair<std::string, std::string>>{
           {"Kick_01.wav", "Kick"},        {"Snare_01.wav", "Snare"},      {"Clap_01.wav", "Snare"},
           {"808_Boom_C1.wav", "Bass"},    {"HiHat_01.wav", "Hihat"},      {"HiHat_02.wav", "Hihat"},
           {"Tom_Low.wav", "Percussion"},  {"Tom_High.wav", "Percussion"}, {"Rim_Click.wav", "Snare"},
           {"Rimshot_2.wav", "Snare"},     {"Shaker_1.wav", "Percussion"}, {"Crash_01.wav", "Hihat"},
           {"Ride_Bell.wav", "Hihat"},     {"Vox_Chop_Hey_1.wav", "Hihat"}, {"Synth_Stab.wav", "Synth"},
           {"FX_Riser_5.wav", "Percussion"}})
    lib.add(file, cat);
  for (int run = 0; run < 5; ++run) {
    const auto kit = auto_producer::assemble_from_library(lib.sounds, request(), {}, {});
    const char* words[] = {"Kick", "Snare", "Clap",  "808", "HiHat", "HiHat", "",      "",
                           "",     "",      "",      "",    "",      "Vox",   "Synth", "FX"};
    for (std::size_t i = 0; i < 16; ++i)
      if (*words[i]) EXPECT_NE(kit.pads[i].filename.find(words[i]), std::string::npos) << i << " " << kit.pads[i].filename;
    for (std::size_t i = 6; i <= 10; ++i) {
      const std::string& f = kit.pads[i].filename;
      EXPECT_TRUE(f.starts_with("Tom") || f.starts_with("Rim") || f.starts_with("Shaker")) << f;
    }
    for (std::size_t i = 11; i <= 12; ++i) {
      const std::string& f = kit.pads[i].filename;
      EXPECT_TRUE(f.starts_with("Crash") || f.starts_with("Ride")) << f;
    }
    EXPECT_TRUE(kit.roles_without_candidates.empty());
  }
}

TEST(KitAssembly, GenreStyleAndNameFallBacks) {
  Library lib;
  lib.add("kick.wav", "Kick");
  const struct {
    const char* genre;
    const char* style;
    std::optional<std::string> name;
    const char* want_genre;
    const char* want_style;
    const char* want_name;
  } cases[] = {
      {"TRAP", "tight_puncher", std::nullopt, "afrobeat", "punchy_afropop", "AFROBEATS_Punchy_Afro-Pop_Kick"},
      {"trap", "punchy_afropop", std::nullopt, "trap", "corvane_808_kick", "TRAP_Hard_Corvane_808_Kick"},
      {"boombap", "mpc3000_crunch", std::nullopt, "boombap", "mpc3000_crunch", "BOOM BAP_MPC_3000_Classic_Kick"},
      {"rnb", "silky_heartbeat", std::nullopt, "rnb", "silky_heartbeat", "RB_Silky_Heartbeat_Kick"},
      {"pop_club", "top40_driver", std::nullopt, "pop_club", "top40_driver", "POP_CLUB_Top_40_Driving_Kick"},
      {"trap", "", std::string(""), "trap", "corvane_808_kick", "Untitled Kit"},
      {"trap", "", std::string("My / Kit!"), "trap", "corvane_808_kick", "My Kit"},
  };
  for (const auto& c : cases) {
    auto req = request(c.genre, c.style);
    req.kit_name = c.name;
    const auto kit = auto_producer::assemble_from_library(lib.sounds, req, {}, {});
    EXPECT_EQ(kit.genre.id, c.want_genre) << c.genre;
    EXPECT_EQ(kit.kick_style.id, c.want_style) << c.style;
    EXPECT_EQ(kit.kit_name, c.want_name);
  }
}

TEST(KitAssembly, ARecentSoundOutsideTheBestFourIsNeverTaken) {
  Library lib;
  // Scores: the fresh kick 95..113, three kicks used once 83..101, the kick of
  // a recent kit -5..13: it is always fifth, and only the best four are drawn.
  lib.add("kick_fresh.wav", "Kick");
  for (int i = 0; i < 3; ++i) lib.add("kick_used" + std::to_string(i) + ".wav", "Kick");
  lib.add("kick_recent.wav", "Kick");
  std::unordered_map<std::string, std::int64_t> usage;
  for (int i = 1; i < 4; ++i) usage[lib.sounds[i].filepath] = 1;
  std::set<std::string> seen;
  for (int run = 0; run < 60; ++run) {
    const auto kit = auto_producer::assemble_from_library(lib.sounds, request(), usage, {lib.sounds[4].filepath});
    seen.insert(kit.pads[0].filename);
  }
  EXPECT_FALSE(seen.contains("kick_recent.wav"));
  EXPECT_GT(seen.size(), 1u) << "repeated runs differ";
}

}  // namespace

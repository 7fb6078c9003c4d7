// The swaps' choices for a fixed library and seed. The library is a real file
// of a few hundred sounds whose categories, notes, pitches, lengths, names and
// ratings reach every branch of the candidate rules: a category with enough
// sounds, one that must borrow from its related category, one that leaves the
// zone pick only the whole library, hidden (negatively rated) sounds, loops,
// recorded kits, and pads that hold the exporter's shortened copies.
//
// The table holds what these swaps chose when the candidates were still picked
// from the whole library loaded into memory; every way of reading the library
// must keep choosing the same sounds. Sounds are taken for the role the
// generator gives them: "808_rim_159", stored as an 808, is a rim by its name.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "kitgen/kit_editing.h"
#include "ops/swap.h"
#include "support.h"

namespace {

namespace bj = boost::json;
using edit_test::S;
using records::SampleInfo;

struct Family {
  const char* category;
  int count;
};

// "Clap" has three sounds (one on the pad): its zones borrow from "Snare".
// "FX" has two, and no related category: its zones reach the whole library.
// "snare" differs from "Snare" only in case and is another category.
constexpr Family kFamilies[] = {{"Kick", 40},  {"Snare", 40}, {"snare", 4},      {"Clap", 3},   {"Hihat", 30},
                                {"Cymbal", 8}, {"Bass", 30},  {"808", 5},        {"Synth", 24}, {"Vocal", 10},
                                {"FX", 2},     {"Loop", 5},   {"Percussion", 30}};
constexpr const char* kWords[] = {"open",   "mute", "rim",   "ghost", "crash", "soft", "hard",
                                  "bright", "dry",  "punch", "tap",   "",      "loop"};
constexpr const char* kNotes[] = {"C", "D#", "F", "G", "A#", "", "Unknown", "E", "H"};

// Sound i of the library, its fields spread by small co-prime steps.
SampleInfo library_sound(const std::string& category, int i) {
  std::string lower = category;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string word = kWords[(i * 5) % std::size(kWords)];
  const std::string name = lower + (word.empty() ? "" : "_" + word) + "_" + std::to_string(i) + ".wav";
  SampleInfo s = S("/lib/" + category + "/" + name, category, 0.05f + static_cast<float>((i * 53) % 350) / 100.0f)
                     .note(kNotes[(i * 7) % std::size(kNotes)])
                     .rating(i % 11 == 0  ? -1
                             : i % 4 == 0 ? 1
                             : i % 7 == 0 ? 2
                                          : 0)
                     .type(i % 17 == 0 ? "loop" : "one_shot");
  if (i % 3 != 0) s.pitch_hz = 35.0f + static_cast<float>((i * 37) % 260);
  s.brightness = static_cast<float>((i * 911) % 9000);
  s.peak_db = -static_cast<float>((i * 13) % 200) / 10.0f;
  // Fields no rule reads, which a reply still carries.
  s.rms_db = -static_cast<float>(i % 30);
  s.tags = std::vector<std::string>{lower, "take " + std::to_string(i % 4)};
  s.folder_path = "/lib/" + category;
  s.sample_rate = 44100;
  s.channels = 2;
  return s;
}

struct ChoiceLibrary : testing::Test {
  edit_test::Library lib;
  std::map<std::string, std::vector<SampleInfo>> by_category;  // visible sounds, insertion order
  std::vector<SampleInfo> pads, zones;

  void SetUp() override {
    std::vector<SampleInfo> all;
    int i = 0;
    for (const auto& f : kFamilies)
      for (int k = 0; k < f.count; ++k, ++i) {
        all.push_back(library_sound(f.category, i));
        if (all.back().rating >= 0) by_category[f.category].push_back(all.back());
      }
    ASSERT_TRUE(db::upsert_sounds(lib.db, all));
    // Two recorded kits: their sounds count as used and recent.
    ASSERT_TRUE(db::record_kit(lib.db, "old", "v", {all[3].filepath, all[45].filepath, all[130].filepath}));
    ASSERT_TRUE(db::record_kit(lib.db, "older", "v", {all[3].filepath, all[200].filepath}));

    // Pads: the first visible sound of each category in this order; zone 0 is
    // the pad, zones 1-3 the category's next sounds.
    const char* layout[] = {"Kick", "Snare", "Clap",  "Hihat", "Cymbal",     "Bass", "Synth", "Vocal",
                            "FX",   "Kick",  "Hihat", "808",   "Percussion", "Loop", "snare", "Percussion"};
    std::map<std::string, std::size_t> next;
    for (std::size_t p = 0; p < 16; ++p) {
      auto& group = by_category.at(layout[p]);
      pads.push_back(group[next[layout[p]]++ % group.size()]);
      for (std::size_t q = 0; q < 4; ++q) {
        SampleInfo z = q == 0 ? pads.back() : group[next[layout[p]]++ % group.size()];
        z.pad_index = p;
        z.quadrant_index = q;
        zones.push_back(z);
      }
    }
  }
};

std::string stem(const bj::value& record) {
  std::string f = edit_test::str(record.at("filename"));
  return f.ends_with(".wav") ? f.substr(0, f.size() - 4) : f;
}

// A swap and what it chose: the new sound, for a pad swap followed by the
// pad's four rebuilt zones.
struct Case {
  const char* name;
  std::function<std::string(ChoiceLibrary&)> run;
};

std::string pad_swap(ChoiceLibrary& t, std::size_t p, const std::function<void(records::SwapPadRequest&)>& edit) {
  kitgen::RecentSampleRing ring;
  const kitgen::KitEditServices svc{t.lib.db, ring};
  records::SwapPadRequest req;
  req.current_samples = t.pads;
  req.pad_index = p;
  req.use_library = true;
  req.quadrant_samples = t.zones;
  req.kit_mode = "mpce_64";
  if (edit) edit(req);
  auto r = records::serialize(ops::swap_pad(svc, std::move(req)));
  if (!r.contains("replacement_sample")) return "error: " + edit_test::str(r["error"]);
  std::string out = stem(r["replacement_sample"]);
  for (std::size_t q = 0; q < 4; ++q) out += " " + stem(r["quadrant_samples"].as_array()[4 * p + q]);
  return out;
}

std::string zone_swap(ChoiceLibrary& t, std::size_t p, std::size_t q, std::optional<std::string> target,
                      const std::function<void(records::SwapQuadrantRequest&)>& edit = {}) {
  records::SwapQuadrantRequest req;
  req.pad_index = p;
  req.quadrant_index = q;
  req.current_samples = t.pads;
  req.quadrant_samples = t.zones;
  req.use_library = true;
  req.target_category = std::move(target);
  if (edit) edit(req);
  auto r = records::serialize(ops::swap_zones(t.lib.db, std::move(req)));
  return stem(r["replacement_sample"]);
}

// Pad `p`'s record replaced by a shortened copy of a library sound of the
// same category, in kit "Dusk"'s sample folder.
SampleInfo cut_copy(const SampleInfo& source, std::size_t position) {
  SampleInfo c = source;
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%03zu_", position + 1);
  c.filename = prefix + source.filename;
  c.filepath = "/out/Dusk/Dusk_[TrackData]/" + c.filename;
  return c;
}

const Case kCases[] = {
    {"kick pad", [](ChoiceLibrary& t) { return pad_swap(t, 0, {}); }},
    {"snare pad", [](ChoiceLibrary& t) { return pad_swap(t, 1, {}); }},
    {"clap pad, zones borrow", [](ChoiceLibrary& t) { return pad_swap(t, 2, {}); }},
    {"bass pad", [](ChoiceLibrary& t) { return pad_swap(t, 5, {}); }},
    {"synth pad in key", [](ChoiceLibrary& t) { return pad_swap(t, 6, {}); }},
    {"fx pad, zones from all", [](ChoiceLibrary& t) { return pad_swap(t, 8, {}); }},
    {"lower-case snare pad", [](ChoiceLibrary& t) { return pad_swap(t, 14, {}); }},
    {"loop pad, loops mode",
     [](ChoiceLibrary& t) { return pad_swap(t, 13, [](auto& r) { r.curation_mode = "loops"; }); }},
    {"hat pad beside cut copies",
     [](ChoiceLibrary& t) {
       return pad_swap(t, 3, [&t](auto& r) {
         // Pads 3 and 10 (both hats) hold copies of the next two hats.
         const auto& hats = t.by_category.at("Hihat");
         r.current_samples[10] = cut_copy(hats[8], 10);
         r.current_samples[3] = cut_copy(hats[9], 3);
         r.kit_name = "Dusk";
       });
     }},
    {"snare pad from a given list",
     [](ChoiceLibrary& t) {
       return pad_swap(t, 1, [&t](auto& r) {
         r.use_library = false;
         r.pre_scanned_samples = t.by_category.at("Snare");
       });
     }},
    {"snare zone", [](ChoiceLibrary& t) { return zone_swap(t, 1, 1, std::nullopt); }},
    {"snare zone as clap", [](ChoiceLibrary& t) { return zone_swap(t, 1, 2, "Clap"); }},
    {"hat zone as open hat", [](ChoiceLibrary& t) { return zone_swap(t, 3, 1, "Open Hat"); }},
    {"kick zone as crash", [](ChoiceLibrary& t) { return zone_swap(t, 0, 3, "Crash"); }},
    {"clap zone borrows", [](ChoiceLibrary& t) { return zone_swap(t, 2, 3, std::nullopt); }},
    {"fx zone from all", [](ChoiceLibrary& t) { return zone_swap(t, 8, 2, std::nullopt); }},
    {"cymbal zone 0", [](ChoiceLibrary& t) { return zone_swap(t, 4, 0, std::nullopt); }},
    {"bass zone beside cut copies",
     [](ChoiceLibrary& t) {
       return zone_swap(t, 5, 1, std::nullopt, [&t](auto& r) {
         const auto& bass = t.by_category.at("Bass");
         r.quadrant_samples[22] = cut_copy(bass[7], 22);
         r.quadrant_samples[23] = cut_copy(bass[8], 23);
       });
     }},
};

struct Expected {
  std::uint32_t seed;
  const char* swap;
  const char* chosen;
};

const Expected kExpected[] = {
    {1, "kick pad", "kick_rim_16 kick_rim_16 kick_punch_7 kick_mute_21 kick_tap_2"},
    {1, "snare pad", "snare_ghost_76 snare_ghost_76 snare_bright_69 snare_tap_54 snare_hard_48"},
    {1, "clap pad, zones borrow", "clap_punch_85 clap_punch_85 clap_crash_84 snare_soft_40 snare_hard_48"},
    {1, "bass pad", "bass_127 bass_127 bass_bright_147 bass_dry_129 bass_soft_144"},
    {1, "synth pad in key", "synth_crash_175 synth_crash_175 synth_bright_160 synth_tap_171 synth_ghost_180"},
    {1, "fx pad, zones from all", "fx_open_195 fx_open_195 fx_dry_194 synth_dry_181 vocal_rim_185"},
    {1, "lower-case snare pad", "snare_loop_83 snare_loop_83 snare_bright_82 snare_tap_80 snare_rim_81"},
    {1, "loop pad, loops mode", "loop_loop_200 loop_loop_200 loop_loop_200 loop_loop_200 loop_loop_200"},
    {1, "hat pad beside cut copies", "hihat_hard_100 hihat_hard_100 hihat_114 hihat_tap_93 hihat_hard_87"},
    {1, "snare pad from a given list", "snare_rim_42 snare_rim_42 snare_bright_69 snare_tap_41 snare_hard_48"},
    {1, "snare zone", "snare_bright_56"},
    {1, "snare zone as clap", "snare_soft_53"},
    {1, "hat zone as open hat", "hihat_rim_107"},
    {1, "kick zone as crash", "hihat_114"},
    {1, "clap zone borrows", "snare_hard_74"},
    {1, "fx zone from all", "synth_bright_173"},
    {1, "cymbal zone 0", "cymbal_crash_123"},
    {1, "bass zone beside cut copies", "bass_127"},
    {4, "kick pad", "kick_punch_20 kick_punch_20 kick_open_39 kick_mute_21 kick_rim_3"},
    {4, "snare pad", "snare_rim_42 snare_rim_42 snare_bright_69 snare_mute_60 snare_hard_61"},
    {4, "clap pad, zones borrow", "clap_punch_85 clap_punch_85 clap_crash_84 snare_tap_54 snare_hard_61"},
    {4, "bass pad", "bass_rim_146 bass_rim_146 bass_hard_126 bass_dry_129 bass_hard_152"},
    {4, "synth pad in key", "synth_ghost_180 synth_ghost_180 synth_crash_175 synth_179 synth_crash_162"},
    {4, "fx pad, zones from all", "fx_open_195 fx_open_195 fx_dry_194 synth_dry_168 vocal_bright_186"},
    {4, "lower-case snare pad", "snare_bright_82 snare_bright_82 snare_rim_81 snare_tap_54 snare_rim_42"},
    {4, "loop pad, loops mode", "loop_bright_199 loop_bright_199 loop_bright_199 loop_bright_199 loop_bright_199"},
    {4, "hat pad beside cut copies", "hihat_bright_108 hihat_bright_108 hihat_114 hihat_tap_93 hihat_rim_94"},
    {4, "snare pad from a given list", "snare_rim_42 snare_rim_42 snare_bright_69 snare_mute_60 snare_hard_61"},
    {4, "snare zone", "snare_mute_47"},
    {4, "snare zone as clap", "snare_mute_73"},
    {4, "hat zone as open hat", "hihat_tap_106"},
    {4, "kick zone as crash", "hihat_101"},
    {4, "clap zone borrows", "snare_hard_61"},
    {4, "fx zone from all", "synth_mute_164"},
    {4, "cymbal zone 0", "cymbal_crash_123"},
    {4, "bass zone beside cut copies", "bass_crash_136"},
    {5, "kick pad", "kick_punch_20 kick_punch_20 kick_soft_27 kick_tap_15 kick_rim_3"},
    {5, "snare pad", "snare_49 snare_49 snare_bright_56 snare_mute_60 snare_hard_74"},
    {5, "clap pad, zones borrow", "clap_punch_85 clap_punch_85 clap_crash_84 snare_soft_40 snare_hard_74"},
    {5, "bass pad", "bass_ghost_128 bass_ghost_128 bass_hard_126 bass_dry_142 bass_hard_139"},
    {5, "synth pad in key", "synth_dry_168 synth_dry_168 synth_ghost_167 synth_179 synth_bright_173"},
    {5, "fx pad, zones from all", "fx_open_195 fx_open_195 fx_dry_194 synth_dry_181 vocal_rim_185"},
    {5, "lower-case snare pad", "snare_loop_83 snare_loop_83 snare_bright_82 snare_tap_80 snare_rim_81"},
    {5, "loop pad, loops mode", "loop_loop_200 loop_loop_200 loop_loop_200 loop_loop_200 loop_loop_200"},
    {5, "hat pad beside cut copies", "hihat_bright_108 hihat_bright_108 hihat_rim_107 hihat_hard_100 hihat_tap_93"},
    {5, "snare pad from a given list", "snare_ghost_76 snare_ghost_76 snare_bright_56 snare_mute_60 snare_hard_74"},
    {5, "snare zone", "snare_bright_69"},
    {5, "snare zone as clap", "snare_mute_60"},
    {5, "hat zone as open hat", "hihat_bright_108"},
    {5, "kick zone as crash", "hihat_crash_97"},
    {5, "clap zone borrows", "snare_hard_48"},
    {5, "fx zone from all", "synth_dry_168"},
    {5, "cymbal zone 0", "cymbal_crash_123"},
    {5, "bass zone beside cut copies", "bass_bright_147"},
};

TEST_F(ChoiceLibrary, SameLibraryAndSeedGiveTheRecordedChoices) {
  std::map<std::pair<std::uint32_t, std::string>, std::string> expected;
  for (const auto& e : kExpected) expected[{e.seed, e.swap}] = e.chosen;
  for (std::uint32_t seed : {1u, 4u, 5u})
    for (const auto& c : kCases) {
      kitgen::seed_thread_random(seed);
      const std::string got = c.run(*this);
      const auto it = expected.find({seed, c.name});
      EXPECT_TRUE(it != expected.end() && it->second == got)
          << "    {" << seed << ", \"" << c.name << "\", \"" << got << "\"},";
    }
}

// The whole reply, not only the paths: the library read gives the same
// records (every field) as the same library handed over as a list, in the
// listing's order.
TEST_F(ChoiceLibrary, LibraryReadGivesTheRepliesOfTheSameSoundsGivenAsAList) {
  const auto listing = db::load_library_sounds(lib.db);
  ASSERT_TRUE(listing);
  struct Swap {
    std::size_t p, q;
    bool pad;
  };
  for (const Swap s : {Swap{0, 0, true}, Swap{2, 0, true}, Swap{8, 0, true}, Swap{14, 0, true}, Swap{1, 1, false},
                       Swap{2, 3, false}, Swap{8, 2, false}, Swap{4, 0, false}})
    for (std::uint32_t seed : {1u, 4u, 5u}) {
      SCOPED_TRACE(testing::Message() << (s.pad ? "pad " : "zone ") << s.p << "/" << s.q << " seed " << seed);
      bj::object replies[2];
      for (int from_list = 0; from_list < 2; ++from_list) {
        kitgen::seed_thread_random(seed);
        if (s.pad) {
          kitgen::RecentSampleRing ring;
          const kitgen::KitEditServices svc{lib.db, ring};
          records::SwapPadRequest req;
          req.current_samples = pads;
          req.pad_index = s.p;
          req.quadrant_samples = zones;
          req.kit_mode = "mpce_64";
          req.use_library = !from_list;
          if (from_list) req.pre_scanned_samples = *listing;
          replies[from_list] = records::serialize(ops::swap_pad(svc, std::move(req)));
        } else {
          records::SwapQuadrantRequest req;
          req.pad_index = s.p;
          req.quadrant_index = s.q;
          req.current_samples = pads;
          req.quadrant_samples = zones;
          req.use_library = !from_list;
          if (from_list) req.pre_scanned_samples = *listing;
          replies[from_list] = records::serialize(ops::swap_zones(lib.db, std::move(req)));
        }
      }
      EXPECT_EQ(replies[0], replies[1]);
      EXPECT_TRUE(replies[0].contains("replacement_sample")) << bj::serialize(replies[0]);
    }
}

}  // namespace

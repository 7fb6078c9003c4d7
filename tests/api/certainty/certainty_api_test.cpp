// A kit asks how sure the engine is that each pad holds its family, on the
// real engine over a sox-made library of named drums, whose stored
// probabilities a test rewrites in the library file to make the engine
// unsure of a family, or sure of another family than a row's stored label.
// No model is reachable: every generated kit is chosen by rule.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/harness.h"
#include "api/kitgen/sox_sounds.h"
#include "sound_identity/sound_identity.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

constexpr const char* kStrictRefusal =
    "These drums did not pass strict kit matching. Try another selection or add more sounds to your library. No kit "
    "was exported.";

// The families in the identity's order, as the library stores their shares.
enum F { kick, snare, clap, rim, closed_hat, open_hat, cymbal, tom, perc, bass, tonal, vocal, fx, loop, kFamilies };
using Shares = std::array<float, kFamilies>;

Shares shares(std::initializer_list<std::pair<F, float>> parts) {
  Shares s{};
  for (const auto& [f, p] : parts) s[f] = p;
  return s;
}

std::string num(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// Every drum family a layout asks for, named, and a few tonal sounds.
void make_library(const fs::path& dir) {
  using soxsounds::hiss;
  using soxsounds::tone;
  fs::create_directories(dir);
  for (int i = 1; i <= 6; ++i)
    tone(dir, "Kick " + num(i) + ".wav", std::to_string(0.3 + 0.02 * i), std::to_string(50 + 4 * i));
  for (int i = 1; i <= 5; ++i)
    hiss(dir, "Snare " + num(i) + ".wav", std::to_string(0.2 + 0.04 * i), "whitenoise", std::to_string(300 + 100 * i));
  for (int i = 1; i <= 3; ++i)
    hiss(dir, "Clap " + num(i) + ".wav", std::to_string(0.18 + 0.04 * i), "pinknoise", "700");
  for (int i = 1; i <= 3; ++i)
    hiss(dir, "Rim " + num(i) + ".wav", std::to_string(0.08 + 0.03 * i), "pinknoise", "1500");
  for (int i = 1; i <= 4; ++i)
    hiss(dir, "HiHat Closed " + num(i) + ".wav", std::to_string(0.08 + 0.03 * i), "whitenoise", "7000");
  for (int i = 1; i <= 3; ++i)
    hiss(dir, "HiHat Open " + num(i) + ".wav", std::to_string(0.5 + 0.1 * i), "whitenoise", "6000");
  for (int i = 1; i <= 3; ++i)
    hiss(dir, "Crash " + num(i) + ".wav", std::to_string(1.2 + 0.2 * i), "whitenoise", "3000");
  for (int i = 1; i <= 4; ++i)
    tone(dir, "Tom " + num(i) + ".wav", std::to_string(0.35 + 0.05 * i), std::to_string(90 + 30 * i));
  for (int i = 1; i <= 3; ++i) tone(dir, "808 Bass " + num(i) + ".wav", std::to_string(1.0 + 0.2 * i), "43.65");
  const char* percs[] = {"Shaker", "Conga", "Cowbell", "Clave", "Bongo"};
  for (int i = 0; i < 5; ++i)
    hiss(dir, std::string(percs[i]) + " 01.wav", std::to_string(0.15 + 0.05 * i), "brownnoise",
         std::to_string(900 + 300 * i));
  for (int i = 1; i <= 3; ++i) tone(dir, "Synth Stab " + num(i) + ".wav", std::to_string(0.5 + 0.1 * i), "261.63");
  for (int i = 1; i <= 2; ++i) tone(dir, "Vox Hey " + num(i) + ".wav", std::to_string(0.5 + 0.1 * i), "392");
  for (int i = 1; i <= 2; ++i)
    hiss(dir, "FX Riser " + num(i) + ".wav", std::to_string(1.0 + 0.3 * i), "pinknoise", "900");
  // Three hits with no role word in their names.
  for (int i = 1; i <= 3; ++i)
    hiss(dir, "take_" + num(i) + ".wav", std::to_string(0.1 + 0.02 * i), "whitenoise", "8000");
}

class CertaintyApi : public soxsounds::LibrarySuite {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    make_library(engine->root() / "Library");
    ASSERT_TRUE(soxsounds::add_to_library(*engine, engine->root() / "Library").contains("files_found"));
    remember_scan();
  }
  static void TearDownTestSuite() {
    delete scanned;
    scanned = nullptr;
    soxsounds::LibrarySuite::TearDownTestSuite();
  }
  void TearDown() override { restore(); }

  static fs::path library_file() { return engine->home() / ".local/share/mpc-pellucine/sound_library.db"; }

  // The stored probabilities of every row whose file name starts with
  // `prefix`, and optionally its stored category.
  static void store(const std::string& prefix, const Shares& p, const char* category = nullptr) {
    SQLite::Database c(library_file().string(), SQLite::OPEN_READWRITE);
    c.setBusyTimeout(60000);
    SQLite::Statement q(c, category ? "UPDATE sounds SET family_probability = ?1, category_heuristic = ?3 "
                                      "WHERE filename LIKE ?2 || '%'"
                                    : "UPDATE sounds SET family_probability = ?1 WHERE filename LIKE ?2 || '%'");
    q.bind(1, p.data(), static_cast<int>(sizeof(p)));
    q.bind(2, prefix);
    if (category) q.bind(3, category);
    ASSERT_GT(q.exec(), 0) << prefix;
  }
  // The library as the scan left it.
  static void restore() {
    SQLite::Database c(library_file().string(), SQLite::OPEN_READWRITE);
    c.setBusyTimeout(60000);
    SQLite::Statement q(c, "UPDATE sounds SET family_probability = ?1, category_heuristic = ?2 WHERE filepath = ?3");
    for (const auto& row : *scanned) {
      q.reset();
      if (row.shares.empty())
        q.bind(1);
      else
        q.bind(1, row.shares.data(), static_cast<int>(row.shares.size()));
      q.bind(2, row.category);
      q.bind(3, row.path);
      q.exec();
    }
  }
  struct Row {
    std::string path, category, shares;
  };
  static inline std::vector<Row>* scanned = nullptr;
  static void remember_scan() {
    SQLite::Database c(library_file().string());
    SQLite::Statement q(c, "SELECT filepath, category_heuristic, family_probability FROM sounds");
    scanned = new std::vector<Row>;
    while (q.executeStep()) {
      const auto blob = q.getColumn(2);
      scanned->push_back({q.getColumn(0).getString(), q.getColumn(1).getString(),
                          blob.isNull() ? std::string()
                                        : std::string(static_cast<const char*>(blob.getBlob()),
                                                      static_cast<std::size_t>(blob.getBytes()))});
    }
  }

  // The families of a built-in layout's slots, by pad.
  static std::map<std::int64_t, sound_identity::Family> slot_families(const std::string& preset_id) {
    std::map<std::int64_t, sound_identity::Family> out;
    const bj::value list = engine->get("/api/pad-presets").json();
    for (const auto& p : list.at("presets").as_array()) {
      if (p.at("id").as_string() != preset_id) continue;
      for (const auto& s : p.at("slots").as_array()) {
        const auto text = [&](const char* k) {
          const auto* v = s.as_object().if_contains(k);
          return v && v->is_string() ? std::string(v->as_string()) : std::string();
        };
        if (auto f = sound_identity::family_for_slot(text("category"), text("role"), text("keyword_hint")))
          out[s.at("pad_index").as_int64()] = *f;
      }
    }
    return out;
  }
  static std::string first_builtin_layout() {
    const bj::value list = engine->get("/api/pad-presets").json();
    for (const auto& p : list.at("presets").as_array())
      if (p.at("is_builtin").as_bool()) return std::string(p.at("id").as_string());
    return {};
  }

  static bj::object generate(bj::object extra) {
    bj::object body{{"model_name", "none"},
                    {"base_url", "http://127.0.0.1:9"},
                    {"output_dir", out_dir().string()},
                    {"use_library", true}};
    for (auto& [k, v] : extra) body[k] = v;
    const auto r = engine->post_json("/api/generate", bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.json().as_object() : bj::object{};
  }

  static std::vector<std::string> texts(const bj::object& o, const char* key) {
    std::vector<std::string> out;
    if (const auto* v = o.if_contains(key); v && v->is_array())
      for (const auto& t : v->as_array())
        if (t.is_string()) out.emplace_back(t.as_string());
    return out;
  }
  static bool any_holds(const std::vector<std::string>& lines, const std::string& part) {
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
};

// Every kick of the library is one the engine is only 45 % sure of: no pad
// takes one as sure, the kit's warnings name the kick pad and the kicks too
// unsure for it, no report claims a kick or a kick/808 pair checked on a
// guess; strict mode refuses the kit with the refusal's own text and names
// the pad.
TEST_F(CertaintyApi, AKitOfUnsureKicksNamesThePadAndStrictRefusesIt) {
  store("Kick", shares({{kick, 0.45f}, {tom, 0.35f}, {perc, 0.20f}}));
  for (const char* mode : {"standard", "mpce_64"}) {
    SCOPED_TRACE(mode);
    const bj::object kit = generate({{"kit_mode", mode}});
    ASSERT_EQ(kit.at("status"), "complete") << bj::serialize(kit);
    const auto warnings = texts(kit, "kit_warnings");
    const auto names_kick_pad = [](const std::vector<std::string>& lines) {
      return std::ranges::any_of(lines, [](const std::string& l) {
        return l.rfind("Pad ", 0) == 0 && l.find("Kick") != std::string::npos && l.find("45 %") != std::string::npos;
      });
    };
    EXPECT_TRUE(names_kick_pad(warnings)) << joined(warnings);
    const auto& q = kit.at("quality_report").as_object();
    EXPECT_FALSE(q.at("passes_strict_mode").as_bool());
    EXPECT_TRUE(any_holds(texts(q, "missing_core_categories"), "Kick")) << bj::serialize(q);
    EXPECT_TRUE(any_holds(texts(q, "roles_without_candidates"), "Kick")) << bj::serialize(q);
    // An unsure kick on any pad is named, and no kick/808 check ran on it.
    bool holds_kick = false;
    for (const auto& pad : kit.at("selected_samples").as_array()) {
      const std::string name(pad.at("filename").as_string());
      if (name.rfind("Kick ", 0) != 0) continue;
      holds_kick = true;
      EXPECT_TRUE(any_holds(warnings, name)) << name << "\n" << joined(warnings);
    }
    const std::string notes(q.at("collision_guard_notes").as_string());
    if (holds_kick) EXPECT_EQ(notes.rfind("Kick and 808 not checked: ", 0), 0u) << notes;
    EXPECT_EQ(notes.rfind("Decoupled:", 0), std::string::npos) << notes;
    EXPECT_EQ(notes.rfind("Collision Warning:", 0), std::string::npos) << notes;

    const bj::object strict = generate({{"kit_mode", mode}, {"strict_mode", true}});
    ASSERT_TRUE(strict.contains("error")) << bj::serialize(strict);
    EXPECT_EQ(strict.at("error"), kStrictRefusal);
    const auto why = texts(strict, "strict_failures");
    EXPECT_TRUE(names_kick_pad(why)) << joined(why);
    EXPECT_TRUE(any_holds(texts(strict.at("quality_report").as_object(), "roles_without_candidates"), "Kick"));
  }
}

// The same library with its kicks sure: no pad is called unsure.
TEST_F(CertaintyApi, SureKicksRaiseNoDoubt) {
  for (const char* mode : {"standard", "mpce_64"}) {
    SCOPED_TRACE(mode);
    const bj::object kit = generate({{"kit_mode", mode}});
    ASSERT_EQ(kit.at("status"), "complete") << bj::serialize(kit);
    const auto warnings = texts(kit, "kit_warnings");
    EXPECT_FALSE(any_holds(warnings, "too unsure")) << joined(warnings);
    EXPECT_FALSE(any_holds(texts(kit.at("quality_report").as_object(), "missing_core_categories"), "Kick"));
  }
}

// Three unnamed hits stored as kicks (the label an older scan gave them)
// that the engine is 90 % sure are closed hats: the label never puts them on
// a kick pad, however often the kit is drawn, and a kick pad holds a kick.
TEST_F(CertaintyApi, AStoredLabelNeverOutranksWhatTheEngineIsSureOf) {
  store("take_", shares({{closed_hat, 0.9f}, {kick, 0.05f}, {snare, 0.05f}}), "Kick");
  const std::string layout = first_builtin_layout();
  ASSERT_FALSE(layout.empty());
  const auto families = slot_families(layout);
  ASSERT_TRUE(std::ranges::any_of(families, [](const auto& e) { return e.second == sound_identity::Family::Kick; }));
  for (int round = 0; round < 8; ++round) {
    const bj::object kit = generate({{"kit_mode", "standard"}, {"pad_preset_id", layout}});
    ASSERT_EQ(kit.at("status"), "complete") << bj::serialize(kit);
    for (const auto& pad : kit.at("selected_samples").as_array()) {
      const auto at = families.find(pad.at("pad_index").as_int64());
      if (at == families.end() || at->second != sound_identity::Family::Kick) continue;
      const std::string name(pad.at("filename").as_string());
      EXPECT_EQ(name.rfind("Kick ", 0), 0u) << "kick pad " << at->first + 1 << " holds " << name;
    }
  }
}

// A quick build of every genre, 16 pads and 64 zones, over the unsure kicks:
// its reply carries the warnings a generated kit does, naming the kick pad,
// and its report counts the pad as without a sound of its own; no kick it
// is unsure of sits on a pad unnamed.
TEST_F(CertaintyApi, QuickBuildsOfEveryGenreNameTheUnsureKickPad) {
  store("Kick", shares({{kick, 0.45f}, {tom, 0.35f}, {perc, 0.20f}}));
  const bj::value listed = engine->get("/api/auto/genres").json();
  std::vector<std::string> genres;
  for (const auto& g : listed.at("genres").as_array()) genres.emplace_back(g.at("id").as_string());
  ASSERT_FALSE(genres.empty());
  for (const auto& genre : genres)
    for (const char* mode : {"standard", "mpce_64"}) {
      SCOPED_TRACE(genre + " " + mode);
      bj::object body{{"genre_id", genre},       {"kick_style_id", ""},      {"kit_mode", mode},
                      {"polish_samples", false}, {"artwork_choice", "none"}, {"output_dir", out_dir().string()}};
      const auto r = engine->post_json("/api/auto/generate-kit", bj::serialize(body));
      ASSERT_EQ(r.status, 200) << r.body;
      const bj::object reply = r.json().as_object();
      ASSERT_EQ(reply.at("status"), "success") << r.body;
      const auto warnings = texts(reply, "kit_warnings");
      EXPECT_TRUE(std::ranges::any_of(warnings, [](const std::string& l) {
        return l.rfind("Pad 1 (Kick) holds ", 0) == 0 && l.find("45 %") != std::string::npos;
      })) << joined(warnings);
      const auto& kit = reply.at("kit").as_object();
      EXPECT_EQ(kit.at("samples").as_array().size(), std::string(mode) == "mpce_64" ? 64u : 16u);
      const auto& q = kit.at("quality_report").as_object();
      EXPECT_TRUE(any_holds(texts(q, "roles_without_candidates"), "Kick")) << bj::serialize(q);
      EXPECT_FALSE(q.at("passes_strict_mode").as_bool());
    }
}

// The listing tells how sure the engine is of each sound's most likely
// family, and leaves the figure out where it was never stored.
TEST_F(CertaintyApi, TheListingCarriesHowSureTheTopFamilyIs) {
  store("Kick", shares({{kick, 0.45f}, {tom, 0.35f}, {perc, 0.20f}}));
  {
    SQLite::Database c(library_file().string(), SQLite::OPEN_READWRITE);
    c.setBusyTimeout(60000);
    c.exec("UPDATE sounds SET family_probability = NULL WHERE filename LIKE 'Snare%'");
  }
  const auto r = engine->get("/api/library/samples");
  ASSERT_EQ(r.status, 200);
  int kicks = 0, snares = 0;
  const bj::value listed = r.json();
  for (const auto& s : listed.at("samples").as_array()) {
    const std::string name(s.at("filename").as_string());
    const auto* c = s.as_object().if_contains("family_confidence");
    if (name.rfind("Kick", 0) == 0) {
      ++kicks;
      ASSERT_TRUE(c) << name;
      EXPECT_NEAR(c->to_number<double>(), 0.45, 1e-6) << name;
    } else if (name.rfind("Snare", 0) == 0) {
      ++snares;
      EXPECT_FALSE(c) << name;
    } else if (name.rfind("Clap", 0) == 0) {
      ASSERT_TRUE(c) << name;
      EXPECT_NEAR(c->to_number<double>(), 1.0, 1e-6) << name;  // a role word is sure
    }
  }
  EXPECT_EQ(kicks, 6);
  EXPECT_EQ(snares, 5);
}

}  // namespace

namespace {

// Recorded drums no training here has seen under these names: 8 kicks, 6
// snares and 4 toms copied from the hydrogen-drumkits package (installed by
// scripts/bootstrap) as d01.wav ... d18.wav.
const char* kDrumKits = "/usr/share/hydrogen/data/drumkits";
const std::vector<std::pair<std::string, sound_identity::Family>>& recorded_drums() {
  using F = sound_identity::Family;
  static const std::vector<std::pair<std::string, F>> v = {
      {"GMRockKit/Kick-Med.wav", F::Kick},
      {"GMRockKit/Kick-Hard.wav", F::Kick},
      {"The Black Pearl 1.0/PearlKick-Med.wav", F::Kick},
      {"The Black Pearl 1.0/PearlKick-Hard.wav", F::Kick},
      {"ForzeeStereo/Kick-2.wav", F::Kick},
      {"ForzeeStereo/Kick-4.wav", F::Kick},
      {"GMRockKit/Kick-Soft.wav", F::Kick},
      {"The Black Pearl 1.0/PearlKick-Soft.wav", F::Kick},
      {"GMRockKit/Snare-Med.wav", F::Snare},
      {"GMRockKit/Snare-Hard.wav", F::Snare},
      {"The Black Pearl 1.0/PearlSnare-Med.wav", F::Snare},
      {"The Black Pearl 1.0/PearlSnare-Hard.wav", F::Snare},
      {"ForzeeStereo/Snare-2.wav", F::Snare},
      {"ForzeeStereo/Snare-4.wav", F::Snare},
      {"GMRockKit/Tom1-Med.wav", F::Tom},
      {"GMRockKit/TomFloor-Med.wav", F::Tom},
      {"The Black Pearl 1.0/PearlTom2-Med.wav", F::Tom},
      {"ForzeeStereo/TomLow-2.wav", F::Tom},
  };
  return v;
}

class RecordedDrumsApi : public soxsounds::LibrarySuite {
 protected:
  static void SetUpTestSuite() {
    for (const auto& [file, _] : recorded_drums())
      if (!fs::exists(fs::path(kDrumKits) / file))
        GTEST_SKIP() << "hydrogen-drumkits is not installed (scripts/bootstrap)";
    engine = new api::Engine();
    const fs::path dir = engine->root() / "Drums";
    fs::create_directories(dir);
    for (std::size_t i = 0; i < recorded_drums().size(); ++i) {
      const std::string name = "d" + num(static_cast<int>(i + 1)) + ".wav";
      fs::copy_file(fs::path(kDrumKits) / recorded_drums()[i].first, dir / name);
      truth()[name] = recorded_drums()[i].second;
    }
    ASSERT_TRUE(soxsounds::add_to_library(*engine, dir).contains("files_found"));
  }
  static std::map<std::string, sound_identity::Family>& truth() {
    static std::map<std::string, sound_identity::Family> t;
    return t;
  }
};

// Each kick, snare and tom pad of a rule kit holds a sound of its family
// whenever the library holds one the engine is sure of that no other pad of
// the family took; a pad left without one is named in the kit's warnings.
TEST_F(RecordedDrumsApi, KicksSnaresAndTomsLandOnTheirPads) {
  using F = sound_identity::Family;
  ASSERT_TRUE(engine);
  // What the engine is sure of: its most likely family, at least 60 %.
  std::map<F, int> sure_true;
  const auto listing = engine->get("/api/library/samples");
  ASSERT_EQ(listing.status, 200);
  const bj::value listed = listing.json();
  for (const auto& s : listed.at("samples").as_array()) {
    const std::string name(s.at("filename").as_string());
    const auto* c = s.as_object().if_contains("family_confidence");
    ASSERT_TRUE(c) << name;
    const auto* type = s.as_object().if_contains("perc_type");
    const F stored = sound_identity::stored_family(
        std::string(s.at("category_heuristic").as_string()),
        type && type->is_string() ? std::optional<std::string>(std::string(type->as_string())) : std::nullopt);
    if (c->to_number<double>() >= 0.6 && stored == truth().at(name)) ++sure_true[stored];
  }
  const bj::value presets = engine->get("/api/pad-presets").json();
  for (const auto& p : presets.at("presets").as_array()) {
    if (!p.at("is_builtin").as_bool()) continue;
    const std::string id(p.at("id").as_string());
    std::map<std::int64_t, F> slots;
    std::map<F, int> asked;
    for (const auto& s : p.at("slots").as_array()) {
      const auto text = [&](const char* k) {
        const auto* v = s.as_object().if_contains(k);
        return v && v->is_string() ? std::string(v->as_string()) : std::string();
      };
      if (auto f = sound_identity::family_for_slot(text("category"), text("role"), text("keyword_hint"));
          f && (*f == F::Kick || *f == F::Snare || *f == F::Tom)) {
        slots[s.at("pad_index").as_int64()] = *f;
        ++asked[*f];
      }
    }
    for (const char* mode : {"standard", "mpce_64"}) {
      SCOPED_TRACE(id + " " + mode);
      bj::object body{{"model_name", "none"},
                      {"base_url", "http://127.0.0.1:9"},
                      {"output_dir", out_dir().string()},
                      {"use_library", true},
                      {"kit_mode", mode},
                      {"pad_preset_id", id}};
      const auto r = engine->post_json("/api/generate", bj::serialize(body));
      ASSERT_EQ(r.status, 200) << r.body;
      const bj::object kit = r.json().as_object();
      if (!kit.contains("status")) continue;  // a layout asking for more than 18 sounds can hold
      std::map<F, int> held_true;
      for (const auto& pad : kit.at("selected_samples").as_array()) {
        const auto at = slots.find(pad.at("pad_index").as_int64());
        if (at == slots.end()) continue;
        const std::string name(pad.at("filename").as_string());
        if (truth().at(name) == at->second) ++held_true[at->second];
      }
      for (const auto& [f, n] : asked)
        EXPECT_GE(held_true[f], std::min(n, sure_true[f]))
            << sound_identity::family_name(f) << ": " << n << " pads, " << sure_true[f] << " sure sounds\n"
            << bj::serialize(kit.at("selected_samples")) << "\n"
            << bj::serialize(kit.at("kit_warnings"));
    }
  }
}

}  // namespace

namespace {

// Rows stored before the probabilities were kept, named and unnamed: the
// re-catalog fills them, and the listing then tells how sure each is.
TEST_F(CertaintyApi, TheRecatalogFillsTheProbabilitiesOfOlderRows) {
  {
    SQLite::Database c(library_file().string(), SQLite::OPEN_READWRITE);
    c.setBusyTimeout(60000);
    ASSERT_GT(
        c.exec("UPDATE sounds SET family_probability = NULL WHERE filename LIKE 'Snare%' OR filename LIKE 'take_%'"),
        0);
  }
  const auto started = engine->post_json("/api/library/recatalog", "{}");
  ASSERT_EQ(started.status, 200) << started.body;
  bool ended = false;
  for (int i = 0; i < 2400 && !ended; ++i) {  // a bound, not a measure of speed
    const auto s = engine->get("/api/library/recatalog-status");
    ASSERT_EQ(s.status, 200) << s.body;
    ended = s.json().at("running") == false;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(ended) << "the re-catalog never ended";
  SQLite::Database c(library_file().string());
  SQLite::Statement q(c,
                      "SELECT filename, length(family_probability) FROM sounds "
                      "WHERE filename LIKE 'Snare%' OR filename LIKE 'take_%'");
  int rows = 0;
  while (q.executeStep()) {
    ++rows;
    EXPECT_FALSE(q.getColumn(1).isNull()) << q.getColumn(0).getString();
    EXPECT_EQ(q.getColumn(1).getInt(), 56) << q.getColumn(0).getString();
  }
  EXPECT_EQ(rows, 8);
  const auto r = engine->get("/api/library/samples");
  const bj::value listed = r.json();
  for (const auto& s : listed.at("samples").as_array())
    if (std::string(s.at("filename").as_string()).rfind("Snare", 0) == 0)
      EXPECT_TRUE(s.as_object().contains("family_confidence")) << s.at("filename");
}

}  // namespace

// The producer's own files against every writer of the real engine: a folder of
// theirs under the kit's name stays byte for byte as it was whatever writes
// there (generate, curate, sync, download, desktop install), the kit goes
// beside it and the reply names the folder really written; an output folder
// that cannot be used is an error, never a kit somewhere else; concurrent
// exports of one kit all succeed; a drive that fills up keeps no program and
// no half copy, and an engine killed during a drive sync leaves nothing the
// next sync does not sweep.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/leftovers.h"
#include "api/post_ok.h"
#include "api/sound_records.h"
#include "api/tool_run.h"
#include "support/small_disk.h"
#include "expansion_builder/tidy.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::leftovers;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every entry below a folder with its exact bytes (files) or target (links).
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const auto st = it->symlink_status();
    std::string v = fs::is_directory(st) ? "dir" : fs::is_symlink(st) ? "-> " + fs::read_symlink(it->path()).string()
                                                                      : read_all(it->path());
    out[fs::relative(it->path(), root).string()] = v;
  }
  return out;
}

// A producer's folder that carries a kit's name: their own program, cover,
// previews, notes and even a track data file of the kit's name.
void write_users_folder(const fs::path& dir, const std::string& kit_name) {
  fs::create_directories(dir / "[Previews]");
  std::ofstream(dir / "MyOwnProgram.xpm") << "<MPCVObject>mine</MPCVObject>\n";
  std::ofstream(dir / "Artwork.jpg") << "not really a jpeg, but mine";
  testsound::write_tone_wav(dir / "[Previews]" / "mine.wav", 0.2, 330);
  std::ofstream(dir / "my_notes.txt") << "keep me\n";
  std::ofstream(dir / (kit_name + ".xtd")) << "my own track data";
}

std::string text(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Every sample file named by the kit's track data is in its sample folder (a
// copy beside someone else's folder keeps the kit's own file names).
void expect_whole_kit(const fs::path& kit) {
  std::string name;
  for (const auto& e : fs::directory_iterator(kit))
    if (e.path().extension() == ".xtd") name = e.path().stem().string();
  ASSERT_FALSE(name.empty()) << "no track data in " << kit;
  const auto refs = expansion_builder::referenced_sample_files(kit / (name + ".xtd"));
  ASSERT_TRUE(refs && !refs->empty()) << kit;
  for (const auto& f : *refs) EXPECT_TRUE(fs::is_regular_file(kit / (name + "_[TrackData]") / f)) << f;
}

class Ownership : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    // Names the classifier sorts into every drum role, for the generator's pool.
    const fs::path pool = engine->root() / "Pool";
    int n = 0;
    for (const char* role : {"kick", "snare", "clap", "808_bass", "hihat_closed", "hihat_open", "crash_cymbal",
                             "shaker_perc", "conga_perc", "rim_perc", "vocal_chop", "synth_stab"})
      for (int i = 0; i < 4; ++i, ++n) {
        const fs::path p = pool / (std::string(role) + "_" + std::to_string(i) + ".wav");
        testsound::write_tone_wav(p, 0.2 + 0.01 * (n % 7), 60.0 + 17 * n);
        candidates.push_back(testsound::sample_record(p));
      }
    const fs::path dir = engine->root() / "Sounds";
    const char* cats[] = {"Kick", "Snare", "Hihat", "Hihat", "Clap", "Percussion", "Percussion", "Bass",
                          "Kick", "Snare", "Percussion", "Synth", "Vocal", "Percussion", "Hihat", "Loop"};
    for (int i = 0; i < 16; ++i) {
      const fs::path p = dir / ("pad" + std::to_string(i) + ".wav");
      testsound::write_tone_wav(p, 0.25, 110.0 * (i + 1));
      pads.push_back(testsound::sample_record(p, cats[i]));
    }
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  static bj::object post(const std::string& route, const bj::object& body) {
    return api::post_ok(*engine, route, body);
  }
  static bj::object generate(const fs::path& out) {
    return post("/api/generate", {{"model_name", "none"},
                                  {"base_url", "http://127.0.0.1:9"},
                                  {"output_dir", out.string()},
                                  {"vibe", "Owner Test"},
                                  {"use_library", false},
                                  {"pre_scanned_samples", candidates}});
  }
  static bj::object sync(const std::string& name, const fs::path& out) {
    return post("/api/sync-kit",
                {{"kit_name", name}, {"output_dir", out.string()}, {"is_mpce", false}, {"selected_samples", pads}});
  }
  static fs::path fresh(const std::string& what) {
    static int n = 0;
    return engine->root() / (what + std::to_string(++n));
  }

  static api::Engine* engine;
  static bj::array pads;
  static bj::array candidates;
};
api::Engine* Ownership::engine = nullptr;
bj::array Ownership::pads;
bj::array Ownership::candidates;

TEST_F(Ownership, ExportsGoBesideTheProducersFolderAndRebuildTheirOwnInPlace) {
  // The rule-based road names the kit the same way each time.
  const auto first = generate(fresh("probe"));
  ASSERT_EQ(text(first, "status"), "complete") << bj::serialize(first);
  // The kit's folder name (its name without punctuation).
  const std::string name = fs::path(text(first, "output_dir")).filename().string();
  ASSERT_FALSE(name.empty());

  struct Route {
    std::string label;
    std::function<bj::object(const fs::path& out)> call;
    std::string folder_key;  // where the reply names the kit folder
    bool new_kit = false;    // a new kit takes its folder's name; an edit stays the kit it was
  };
  const std::vector<Route> routes = {
      {"generate", [&](const fs::path& out) { return generate(out); }, "output_dir", true},
      {"sync-kit", [&](const fs::path& out) { return sync(name, out); }, "output_folder"},
      {"curate-kit",
       [&](const fs::path& out) {
         return post("/api/agent/curate-kit", {{"selected_samples", pads},
                                               {"use_library", false},
                                               {"kit_name", name},
                                               {"output_dir", out.string()}});
       },
       "output_dir"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.label);
    const fs::path out = fresh("out");
    write_users_folder(out / name, name);
    const auto before = contents(out / name);

    const auto reply = route.call(out);
    const fs::path kit(text(reply, route.folder_key));
    EXPECT_EQ(kit, out / (name + " 2")) << bj::serialize(reply);
    EXPECT_EQ(contents(out / name), before);
    expect_whole_kit(kit);

    // The engine's own kit is rebuilt where it is, and what the producer
    // added to it stays.
    std::ofstream(kit / "added later.txt") << "mine too";
    const auto again = sync(route.new_kit ? name + " 2" : name, out);
    EXPECT_EQ(fs::path(text(again, "output_folder")), kit) << bj::serialize(again);
    EXPECT_EQ(read_all(kit / "added later.txt"), "mine too");
    EXPECT_EQ(contents(out / name), before);
    expect_whole_kit(kit);
  }
}

// A sibling name may be the real name of another kit: no copy or new kit
// lands on a folder that belongs to another kit, and each reply names the
// folder really written.
TEST_F(Ownership, ASiblingNameNeverTakesAnotherKitsFolder) {
  const std::string name = "Dark Trap DSP Matched", name2 = "Dark Trap DSP Matched 2";
  const fs::path out = fresh("siblings");
  write_users_folder(out / name, name);
  const auto users = contents(out / name);
  const auto first = sync(name, out);
  ASSERT_EQ(fs::path(text(first, "output_folder")), out / name2) << bj::serialize(first);
  const auto first_copy = contents(out / name2);
  const auto second = sync(name2, out);
  EXPECT_EQ(fs::path(text(second, "output_folder")), out / (name2 + " 2")) << bj::serialize(second);
  EXPECT_EQ(contents(out / name2), first_copy);
  // Each kit's next sync finds its own folder again.
  EXPECT_EQ(fs::path(text(sync(name, out), "output_folder")), out / name2);
  EXPECT_EQ(fs::path(text(sync(name2, out), "output_folder")), out / (name2 + " 2"));
  EXPECT_EQ(contents(out / name), users);

  // The same on the desktop software's folder and on a card: two kits whose
  // folders are named "…" and "… 2", beside a producer's "…".
  const fs::path a = fresh("kit-a"), b = fresh("kit-b");
  ASSERT_EQ(text(sync(name, a), "status"), "success");
  ASSERT_EQ(text(sync(name2, b), "status"), "success");
  const fs::path card = fresh("card");
  const fs::path expansions = engine->home() / "Music" / "MPC Expansions";
  for (const fs::path& parent : {expansions, card / "Expansions"}) {
    SCOPED_TRACE(parent.string());
    write_users_folder(parent / name, name);
    const auto theirs = contents(parent / name);
    auto send = [&](const fs::path& kit) {
      if (parent == expansions)
        return fs::path(text(post("/api/handoff/send-to-mpc3", {{"kit_path", kit.string()}}), "destination"));
      return fs::path(
          text(post("/api/mpc-310/sync-to-drive", {{"kit_folder", kit.string()}, {"drive_mount", card.string()}}),
               "synced_path"));
    };
    EXPECT_EQ(send(a / name), parent / name2);
    const auto copy_of_a = contents(parent / name2);
    EXPECT_EQ(send(b / name2), parent / (name2 + " 2"));
    EXPECT_EQ(contents(parent / name2), copy_of_a);
    EXPECT_EQ(send(a / name), parent / name2);
    EXPECT_EQ(contents(parent / name), theirs);
  }
}

// Rule kits of one direction share a name: the second is a kit of its own,
// in its own folder, and leaves the first as it is.
TEST_F(Ownership, TwoRuleKitsWithOneDirectionKeepTheirOwnFolders) {
  const fs::path out = fresh("rules");
  const auto one = generate(out);
  ASSERT_EQ(text(one, "status"), "complete") << bj::serialize(one);
  const fs::path first(text(one, "output_dir"));
  const auto first_files = contents(first);
  const auto two = generate(out);
  ASSERT_EQ(text(two, "status"), "complete") << bj::serialize(two);
  const fs::path second(text(two, "output_dir"));
  EXPECT_EQ(second, out / (first.filename().string() + " 2"));
  EXPECT_EQ(text(two, "kit_name"), second.filename().string());
  EXPECT_NE(text(one, "kit_name"), text(two, "kit_name"));
  EXPECT_EQ(contents(first), first_files);
  expect_whole_kit(first);
  expect_whole_kit(second);
}

// A kit folder from before records (no record at all) is the engine's only
// file by file: what the producer recorded into its sample folder stays
// through a sync of the kit and through a drive sync over an older card copy.
TEST_F(Ownership, AnOlderKitFolderKeepsTheRecordingsAddedToIt) {
  const fs::path out = fresh("older");
  const auto made = sync("Old Kit", out);
  ASSERT_EQ(text(made, "status"), "success") << bj::serialize(made);
  const fs::path kit(text(made, "output_folder"));
  fs::remove(kit / ".tessaloop-files");
  const fs::path samples = kit / "Old Kit_[TrackData]";
  testsound::write_tone_wav(samples / "017_my_own_recording.wav", 0.3, 500);
  testsound::write_tone_wav(samples / "vocal chop I made.wav", 0.3, 600);
  const auto mine = [&](const fs::path& folder) {
    return std::pair{read_all(folder / "017_my_own_recording.wav"), read_all(folder / "vocal chop I made.wav")};
  };
  const auto recorded = mine(samples);
  const auto again = sync("Old Kit", out);
  ASSERT_EQ(fs::path(text(again, "output_folder")), kit) << bj::serialize(again);
  EXPECT_EQ(mine(samples), recorded);
  expect_whole_kit(kit);

  // An older copy on a card, to which the producer recorded on the MPC.
  const fs::path card = fresh("oldcard");
  fs::create_directories(card);
  const bj::object body{{"kit_folder", kit.string()}, {"drive_mount", card.string()}};
  ASSERT_EQ(text(post("/api/mpc-310/sync-to-drive", body), "status"), "success");
  const fs::path copy = card / "Expansions" / "Old Kit";
  fs::remove(copy / ".tessaloop-files");
  testsound::write_tone_wav(copy / "Old Kit_[TrackData]" / "recorded on the MPC.wav", 0.3, 700);
  const auto on_the_mpc = read_all(copy / "Old Kit_[TrackData]" / "recorded on the MPC.wav");
  const auto synced = post("/api/mpc-310/sync-to-drive", body);
  ASSERT_EQ(fs::path(text(synced, "synced_path")), copy) << bj::serialize(synced);
  EXPECT_EQ(read_all(copy / "Old Kit_[TrackData]" / "recorded on the MPC.wav"), on_the_mpc);
  expect_whole_kit(copy);

  // An older copy in Downloads (no record, no archive beside it), to which the
  // producer added a take.
  const std::string download = "/api/download-kit?kit_dir=" + api::url_encode(kit.string());
  ASSERT_EQ(engine->get(download).status, 200);
  const fs::path downloaded = engine->home() / "Downloads" / "Old Kit";
  fs::remove(downloaded / ".tessaloop-files");
  fs::remove(engine->home() / "Downloads" / "Old Kit.zip");
  testsound::write_tone_wav(downloaded / "Old Kit_[TrackData]" / "my take.wav", 0.3, 800);
  const auto take = read_all(downloaded / "Old Kit_[TrackData]" / "my take.wav");
  const auto r = engine->get(download);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(fs::path(text(r.json().as_object(), "kit_folder")), downloaded) << r.body;
  EXPECT_TRUE(read_all(downloaded / "Old Kit_[TrackData]" / "my take.wav") == take)
      << "the take added to the older copy in Downloads is gone or changed";
  expect_whole_kit(downloaded);
}

// A kit moved from a 2.x target (pads loose at its top) to 3.10 (pads in its
// sample folder) keeps no loose pad of the engine's, while every file the
// producer put at its top stays byte for byte, pad-like names included; the
// records of the reply name files that are there.
TEST_F(Ownership, ALegacyKitMovedToACurrentTargetKeepsNoStalePads) {
  const fs::path out = fresh("legacy");
  const std::string name = "Moved Kit";
  auto sync_for = [&](const std::string& os, const bj::array& list) {
    return post("/api/sync-kit", {{"kit_name", name},
                                  {"output_dir", out.string()},
                                  {"is_mpce", false},
                                  {"target_os", os},
                                  {"selected_samples", list}});
  };
  auto loose_pads = [&](const fs::path& kit) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(kit)) {
      const std::string f = e.path().filename().string();
      if (e.is_regular_file() && f.size() > 4 && std::isdigit(static_cast<unsigned char>(f[0])) &&
          std::isdigit(static_cast<unsigned char>(f[1])) && std::isdigit(static_cast<unsigned char>(f[2])) &&
          f[3] == '_')
        found.insert(f);
    }
    return found;
  };
  const std::set<std::string> producers = {"017_my_own_recording.wav", "002_their_take.wav", "vocal chop I made.wav"};
  // Other sounds for the later kit, so that no pad keeps its earlier name.
  bj::array others;
  for (std::size_t i = 0; i < 16; ++i) others.push_back(candidates[i]);

  struct Round {
    std::string label;
    std::function<bj::array(const bj::object& legacy_reply)> pads;
  };
  const std::vector<Round> rounds = {
      {"other sounds", [&](const bj::object&) { return others; }},
      // The records the 2.x reply handed back, which name the loose pads
      // themselves, in another order.
      {"its own loose pads",
       [&](const bj::object& r) {
         bj::array a = r.at("selected_samples").as_array();
         std::rotate(a.begin(), a.begin() + 3, a.end());
         return a;
       }},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.label);
    fs::remove_all(out);
    const auto legacy = sync_for("2.x", pads);
    ASSERT_EQ(text(legacy, "status"), "success") << bj::serialize(legacy);
    const fs::path kit(text(legacy, "output_folder"));
    ASSERT_EQ(loose_pads(kit).size(), 16u);
    for (const auto& f : producers) testsound::write_tone_wav(kit / f, 0.3, 500 + 10 * f.size());
    const auto before = testtool::sha256_tree(kit);

    const auto current = sync_for("3.10", round.pads(legacy));
    ASSERT_EQ(fs::path(text(current, "output_folder")), kit) << bj::serialize(current);
    expect_whole_kit(kit);
    EXPECT_EQ(loose_pads(kit), (std::set<std::string>{"002_their_take.wav", "017_my_own_recording.wav"}));
    const auto after = testtool::sha256_tree(kit);
    for (const auto& f : producers) {
      ASSERT_TRUE(after.contains(f)) << f;
      EXPECT_EQ(after.at(f), before.at(f)) << f;
    }
    for (const auto& rec : current.at("selected_samples").as_array())
      EXPECT_TRUE(fs::is_regular_file(std::string(rec.at("filepath").as_string()))) << bj::serialize(rec);
    EXPECT_FALSE(fs::exists(kit / (name + ".xpm")));
  }
}

TEST_F(Ownership, DownloadAndDesktopInstallLeaveTheProducersFilesAlone) {
  const fs::path out = fresh("kits");
  const auto made = sync("Carry Kit", out);
  ASSERT_EQ(text(made, "status"), "success") << bj::serialize(made);
  const fs::path kit(text(made, "output_folder"));

  // Downloads: a folder of the kit's name and an archive of that name, both
  // the producer's.
  const fs::path downloads = engine->home() / "Downloads";
  write_users_folder(downloads / "Carry Kit", "Carry Kit");
  std::ofstream(downloads / "Carry Kit.zip") << "my own archive";
  const auto users_downloads = contents(downloads);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto r = engine->get("/api/download-kit?kit_dir=" + api::url_encode(kit.string()));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto j = r.json().as_object();
    EXPECT_EQ(fs::path(text(j, "kit_folder")), downloads / "Carry Kit 2");
    EXPECT_EQ(fs::path(text(j, "zip_path")), downloads / "Carry Kit 2.zip");
    EXPECT_EQ(text(j, "kit_name"), "Carry Kit 2");
    auto now = contents(downloads);
    for (const auto& [rel, bytes] : users_downloads) EXPECT_EQ(now[rel], bytes) << rel;
    expect_whole_kit(downloads / "Carry Kit 2");
  }

  // The desktop software's expansions folder.
  const fs::path expansions = engine->home() / "Music" / "MPC Expansions";
  write_users_folder(expansions / "Carry Kit", "Carry Kit");
  const auto users_expansion = contents(expansions / "Carry Kit");
  const auto j = post("/api/handoff/send-to-mpc3", {{"kit_path", kit.string()}});
  EXPECT_EQ(text(j, "status"), "success") << bj::serialize(j);
  EXPECT_EQ(fs::path(text(j, "destination")), expansions / "Carry Kit 2");
  EXPECT_EQ(contents(expansions / "Carry Kit"), users_expansion);
  expect_whole_kit(expansions / "Carry Kit 2");
}

TEST_F(Ownership, AnOutputFolderThatIsAFileIsAnErrorAndNothingLandsElsewhere) {
  const fs::path file = fresh("plain") / "kits.txt";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "a file, not a folder";
  const fs::path fallback = engine->home() / "Music" / "MPC" / "Expansions";
  auto listing = [&] { return fs::exists(fallback) ? contents(fallback) : std::map<std::string, std::string>{}; };
  const auto before = listing();
  const std::string named = "Output folder is not a folder: " + file.string();

  const auto g = generate(file);
  EXPECT_EQ(text(g, "error"), "Failed to export kit: " + named) << bj::serialize(g);
  const auto s = sync("Nowhere Kit", file);
  EXPECT_EQ(text(s, "message"), "Failed to sync kit: " + named) << bj::serialize(s);
  const auto k = post("/api/auto/export-keygroup",
                      {{"sample_path", std::string(pads[7].at("filepath").as_string())}, {"output_dir", file.string()}});
  EXPECT_EQ(text(k, "status"), "error") << bj::serialize(k);
  EXPECT_NE(text(k, "message").find(named), std::string::npos) << bj::serialize(k);

  EXPECT_EQ(read_all(file), "a file, not a folder");
  EXPECT_EQ(listing(), before);
}

TEST_F(Ownership, ConcurrentExportsOfOneKitAllSucceedWhole) {
  const fs::path out = fresh("shared");
  const bj::object body{{"model_name", "none"},
                        {"base_url", "http://127.0.0.1:9"},
                        {"output_dir", out.string()},
                        {"vibe", "Owner Test"},
                        {"use_library", false},
                        {"pre_scanned_samples", candidates},
                        {"is_mpce", true}};
  std::vector<std::string> replies(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      const auto r = engine->post_json("/api/generate", bj::serialize(body));
      replies[i] = r.body;
    });
  for (auto& t : threads) t.join();
  // Eight new kits of one name: each gets a folder of its own, whole, and its
  // reply names it.
  std::set<std::string> folders, names;
  for (const auto& body_text : replies) {
    const auto j = bj::parse(body_text).as_object();
    EXPECT_EQ(text(j, "status"), "complete") << body_text.substr(0, 300);
    folders.insert(text(j, "output_dir"));
    names.insert(text(j, "kit_name"));
  }
  ASSERT_EQ(folders.size(), 8u);
  EXPECT_EQ(names.size(), 8u);
  for (const auto& f : folders) expect_whole_kit(fs::path(f));
  EXPECT_TRUE(leftovers(out).empty());
}

// A kit of sixteen long stereo pads: about 3.4 MB.
fs::path big_kit(const api::Engine& engine, const fs::path& sounds, const fs::path& out) {
  bj::array big;
  for (int i = 0; i < 16; ++i) {
    const fs::path p = sounds / ("long" + std::to_string(i) + ".wav");
    fixture::write_file(p, fixture::pcm_wav(fixture::sine(90.0 + 40 * i, 44100, 2 * 48000), 2, 44100, 16));
    big.push_back(testsound::sample_record(p, "Kick", 1.1));
  }
  const auto r = engine.post_json("/api/sync-kit", bj::serialize(bj::object{{"kit_name", "Heavy Kit"},
                                                                              {"output_dir", out.string()},
                                                                              {"is_mpce", false},
                                                                              {"selected_samples", big}}));
  return fs::path(text(r.json().as_object(), "output_folder"));
}

TEST_F(Ownership, AFullCardKeepsNoProgramAndNoHalfCopy) {
  const fs::path card = fresh("card");
  testsupport::SmallDisk mount(card, 2 * 1024 * 1024);
  if (!mount.ok()) GTEST_SKIP() << "cannot mount a small file system here: " << mount.why();
  const fs::path kit = big_kit(*engine, fresh("long sounds"), fresh("heavy"));
  ASSERT_FALSE(kit.empty());
  std::ofstream(card / "theirs.txt") << "already on the card";

  const auto j = post("/api/mpc-310/sync-to-drive", {{"kit_folder", kit.string()}, {"drive_mount", card.string()}});
  EXPECT_EQ(text(j, "status"), "error") << bj::serialize(j);
  EXPECT_TRUE(text(j, "message").starts_with("Failed to copy kit files to drive: ")) << bj::serialize(j);
  std::vector<std::string> on_card;
  for (const auto& e : fs::recursive_directory_iterator(card)) on_card.push_back(fs::relative(e.path(), card));
  std::sort(on_card.begin(), on_card.end());
  EXPECT_EQ(on_card, (std::vector<std::string>{"Expansions", "theirs.txt"}))
      << ::testing::PrintToString(on_card);
  EXPECT_EQ(read_all(card / "theirs.txt"), "already on the card");
}

TEST_F(Ownership, AKilledDriveSyncLeavesNothingTheNextSyncKeeps) {
  const fs::path drive = fresh("drive");
  fs::create_directories(drive);
  const fs::path kit = big_kit(*engine, fresh("long sounds"), fresh("heavy"));
  ASSERT_FALSE(kit.empty());
  const std::string body = bj::serialize(bj::object{{"kit_folder", kit.string()}, {"drive_mount", drive.string()}});
  // One whole sync gives the span over which the others are cut.
  std::mt19937 rng(3117);
  double full_ms = 0;
  {
    api::Engine timing;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(timing.post_json("/api/mpc-310/sync-to-drive", body).status, 200);
    full_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  bool cut_mid_write = false;
  for (int round = 0; round < 8; ++round) {
    api::Engine victim;
    std::thread request([&] {
      try {
        (void)victim.post_json("/api/mpc-310/sync-to-drive", body);
      } catch (...) {
        // The connection dies with the engine.
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(
        static_cast<long>(std::uniform_real_distribution<double>(0.2, 0.9)(rng) * full_ms * 1000.0)));
    ::kill(victim.pid(), SIGKILL);
    request.join();
    cut_mid_write = cut_mid_write || !leftovers(drive).empty();
  }
  api::Engine next;
  const auto r = next.post_json("/api/mpc-310/sync-to-drive", body);
  const auto j = r.json().as_object();
  ASSERT_EQ(text(j, "status"), "success") << r.body;
  EXPECT_EQ(fs::path(text(j, "synced_path")), drive / "Expansions" / "Heavy Kit");
  EXPECT_TRUE(leftovers(drive).empty()) << ::testing::PrintToString(leftovers(drive));
  expect_whole_kit(drive / "Expansions" / "Heavy Kit");
  if (!cut_mid_write) std::cerr << "[note] no sync was cut while it wrote; the sweep had nothing to do\n";
}

}  // namespace

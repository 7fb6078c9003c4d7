// Chop kits and packs while something else writes the same home: a folder of
// the producer's moved in under the kit's name while the engine works, a
// second engine on the same home making a kit of the same name at the same
// time, and an engine killed in the middle of a pack. Every file of the
// producer's is checked by its bytes before and after, every reply names a
// folder that holds its whole kit, and nothing hidden is left over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/auto_producer/quick_library.h"
#include "api/harness.h"
#include "api/leftovers.h"
#include "api/tool_run.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::leftovers;
using testtool::reserved;
using testtool::run;

using Env = std::vector<std::pair<std::string, std::string>>;

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string str(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

// The hidden stage a writer builds in under `root`, when there is one now.
std::optional<fs::path> stage_in(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(".kit-stage-")) return it->path();
  return std::nullopt;
}

// A folder of the producer's, made outside the output folder on the same file
// system, ready to be moved in: a take, notes, and a folder of ideas.
fs::path producer_folder(const fs::path& waiting) {
  const fs::path f = waiting / "Producer Takes";
  fs::create_directories(f / "ideas");
  EXPECT_EQ(
      run({"sox", "-n", "-r", "44100", "-b", "16", (f / "take 1.wav").string(), "synth", "0.3", "sine", "180"}).code,
      0);
  std::ofstream(f / "notes.txt") << "bounce the 808 lower";
  std::ofstream(f / "ideas" / "hook.txt") << "hum it first";
  return f;
}

// The producer moving their folder into place while the engine writes: once
// `armed` holds, it tries rename(2) onto the destination name and, failing
// that, into the folder under that name, again and again until one works or
// the engine has answered. `landed` is where the folder went (empty: it
// stayed where it was).
class Intruder {
 public:
  Intruder(fs::path folder, fs::path dest, std::function<bool()> armed)
      : folder_(std::move(folder)), dest_(std::move(dest)), armed_(std::move(armed)) {
    thread_ = std::thread([this] { loop(); });
  }
  ~Intruder() { finish(); }
  // Call once the reply is in: the folder moves no more after it.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const fs::path& landed() const { return landed_; }
  // Where the producer's folder is now.
  fs::path where() const { return landed_.empty() ? folder_ : landed_; }

 private:
  void loop() {
    bool armed = false;
    while (!stop_) {
      if (!armed && !(armed = armed_())) {
        std::this_thread::yield();
        continue;
      }
      if (::rename(folder_.c_str(), dest_.c_str()) == 0) {
        landed_ = dest_;
        return;
      }
      const fs::path inside = dest_ / folder_.filename();
      if (::rename(folder_.c_str(), inside.c_str()) == 0) {
        landed_ = inside;
        return;
      }
      std::this_thread::yield();
    }
  }

  fs::path folder_, dest_;
  std::function<bool()> armed_;
  std::atomic<bool> stop_{false};
  fs::path landed_;
  std::thread thread_;
};

// Checks a track-data file with gzip.
void check_track_data(const fs::path& xtd) {
  const auto t = run({"gzip", "-t", xtd.string()});
  EXPECT_EQ(t.code, 0) << xtd << t.out;
}

void check_expansion_xml(const fs::path& xml) {
  const auto r = run({"xmllint", "--noout", xml.string()});
  EXPECT_EQ(r.code, 0) << xml << r.out;
}

// A chop kit's reply names a folder that holds the whole kit: its track data,
// Expansion.xml and sixteen slices in its own sample folder.
void check_chop_kit(const bj::object& r) {
  ASSERT_EQ(str(r, "status"), "success") << bj::serialize(r);
  const std::string name = str(r, "kit_name");
  const fs::path kit(str(r, "output_dir"));
  EXPECT_EQ(kit.filename().string(), name);
  EXPECT_EQ(fs::path(str(r, "xtd_path")), kit / (name + ".xtd"));
  check_track_data(kit / (name + ".xtd"));
  check_expansion_xml(kit / "Expansion.xml");
  const auto& chops = r.at("chops").as_array();
  EXPECT_EQ(chops.size(), 16u);
  for (const auto& c : chops) {
    const fs::path slice(str(c.as_object(), "output_path"));
    EXPECT_EQ(slice.parent_path(), kit / (name + "_[TrackData]"));
    EXPECT_TRUE(fs::is_regular_file(slice)) << slice;
  }
  EXPECT_EQ(names_in(kit / (name + "_[TrackData]")).size(), 16u) << kit;
  EXPECT_FALSE(reserved(kit)) << kit;
}

// A pack's reply names a folder that holds the pack: its Expansion.xml and
// each kit's program and sounds.
void check_pack(const bj::object& r, std::size_t kits) {
  ASSERT_EQ(str(r, "status"), "success") << bj::serialize(r);
  const fs::path pack(str(r, "pack_folder"));
  check_expansion_xml(pack / "Expansion.xml");
  const auto& list = r.at("kits").as_array();
  EXPECT_EQ(list.size(), kits);
  for (const auto& k : list) {
    const fs::path folder(str(k.as_object(), "output_folder"));
    EXPECT_EQ(folder.parent_path(), pack);
    check_track_data(fs::path(str(k.as_object(), "xtd_path")));
    for (const auto& item : k.at("samples").as_array())
      EXPECT_TRUE(fs::is_regular_file(fs::path(str(item.as_object(), "filepath")))) << folder;
  }
  EXPECT_FALSE(reserved(pack)) << pack;
}

// Where the producer's folder went, checked against its files before: every
// file still there with its bytes, and none of it claimed by the engine's
// record of the folder it landed in.
void check_producers_folder(const Intruder& intruder, const std::map<std::string, std::string>& before) {
  const fs::path at = intruder.where();
  const auto after = testtool::sha256_tree(at);
  std::string lost, added;
  for (const auto& [rel, hash] : before)
    if (auto it = after.find(rel); it == after.end() || it->second != hash) lost += " " + rel;
  for (const auto& [rel, hash] : after)
    if (!before.contains(rel)) added += " " + rel;
  EXPECT_EQ(lost, "") << "lost or changed in " << at;
  EXPECT_EQ(added, "") << "written into " << at;
  if (intruder.landed().filename() == "Producer Takes") {
    const std::string record = text_of(intruder.landed().parent_path() / ".tessaloop-files");
    EXPECT_EQ(record.find("Producer Takes"), std::string::npos) << record;
  }
}

// Engines that share one home (one library, one set of kit folders), each on
// a port of its own.
class SharedHome : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/shared-home-XXXXXX";
    scratch = new fs::path(::mkdtemp(tmpl));
    fs::create_directories(*scratch / "home");
    fs::create_directories(*scratch / "tmp");
    engine = new api::Engine(env());
    quicklib::add_library(*engine, *scratch / "home" / "Samples");
    // A loop of clicks, long enough that a chop takes a while.
    loop = new fs::path(*scratch / "break.wav");
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", loop->string(), "synth", "0.01", "whitenoise",
                   "pad", "0", "0.49", "repeat", "15"})
                  .code,
              0);
    // A large picture: a pack's cover made from it takes a while.
    picture = new fs::path(*scratch / "cover.png");
    ASSERT_EQ(run({"/usr/bin/convert", "-size", "2400x2400", "gradient:red-blue", picture->string()}).code, 0);
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
    std::error_code ec;
    fs::remove_all(*scratch, ec);
    delete scratch;
    delete loop;
    delete picture;
  }

  // The variables of an engine on the shared home.
  static Env env() {
    return {{"-HOME", ""},
            {"HOME", (*scratch / "home").string()},
            {"TMPDIR", (*scratch / "tmp").string()},
            {"SD_WEBUI_URL", "http://127.0.0.1:9"},
            {"COMFYUI_URL", "http://127.0.0.1:9"},
            {"LOCAL_IMAGE_API_URL", "http://127.0.0.1:9"}};
  }
  // A new output folder in the shared home, and a waiting room for the
  // producer's folder beside it (the same file system, so rename(2) moves it).
  static fs::path out_dir() {
    static int n = 0;
    const fs::path p = *scratch / "home" / "Kits" / std::to_string(++n);
    fs::create_directories(p);
    return p;
  }
  static fs::path waiting_room() {
    static int n = 0;
    const fs::path p = *scratch / "waiting" / std::to_string(++n);
    fs::create_directories(p);
    return p;
  }

  static bj::object post(const api::Engine& e, const std::string& target, const bj::object& body) {
    const auto r = e.post_json(target, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    if (r.status != 200 || !r.json().is_object()) return {};
    return r.json().as_object();
  }
  static bj::object chop(const api::Engine& e, const fs::path& root, const std::string& name) {
    return post(e, "/api/auto/chop-loop",
                {{"audio_path", loop->string()}, {"kit_name", name}, {"output_dir", root.string()}});
  }
  static bj::object pack(const api::Engine& e, const fs::path& root, const std::string& name, int kits) {
    return post(e, "/api/auto/batch-produce-pack",
                {{"pack_name", name},
                 {"genre_id", "trap"},
                 {"kick_style_id", "hard_knock"},
                 {"kit_count", kits},
                 {"custom_image_path", picture->string()},
                 {"output_dir", root.string()}});
  }

  // Rounds of a request while the producer moves their folder in under the
  // name `name` asks for, from two moments: once the engine has begun to build
  // in its stage, and once the stage holds the finished work (`last`, a file on
  // the stage's top) and is about to move in. Returns in how many rounds the
  // folder moved before the reply.
  static int race_producers_folder(const std::string& name, const std::string& last, int rounds,
                                   const std::function<bj::object(const fs::path& root)>& request,
                                   const std::function<void(const bj::object&)>& check_reply) {
    const std::vector<std::pair<std::string, std::function<bool(const fs::path&)>>> moments{
        {"building", [](const fs::path& root) { return stage_in(root).has_value(); }},
        {"finished", [&last](const fs::path& root) {
           const auto s = stage_in(root);
           std::error_code ec;
           return s && fs::exists(*s / last, ec);
         }}};
    int moved = 0;
    for (int round = 0; round < rounds; ++round)
      for (const auto& [moment, armed] : moments) {
        SCOPED_TRACE(moment + " round " + std::to_string(round));
        const fs::path root = out_dir();
        const fs::path theirs = producer_folder(waiting_room());
        const auto before = testtool::sha256_tree(theirs);
        Intruder intruder(theirs, root / name, [&root, &armed] { return armed(root); });
        const auto r = request(root);
        intruder.finish();
        if (!intruder.landed().empty()) ++moved;
        check_reply(r);
        check_producers_folder(intruder, before);
        EXPECT_EQ(leftovers(root), std::vector<std::string>{});
      }
    return moved;
  }

  static api::Engine* engine;
  static fs::path* scratch;
  static fs::path* loop;
  static fs::path* picture;
};
api::Engine* SharedHome::engine = nullptr;
fs::path* SharedHome::scratch = nullptr;
fs::path* SharedHome::loop = nullptr;
fs::path* SharedHome::picture = nullptr;

TEST_F(SharedHome, AProducersFolderMovedInUnderTheChopKitsNameIsKeptWhole) {
  const int moved = race_producers_folder(
      "Chopped", "Chopped.xtd", 3, [](const fs::path& root) { return chop(*engine, root, "Chopped"); }, check_chop_kit);
  std::printf("[ info ] the producer's folder moved in while the chop ran in %d of 6 rounds\n", moved);
  EXPECT_GT(moved, 0) << "no round raced the chop";
}

TEST_F(SharedHome, AProducersFolderMovedInUnderThePacksNameIsKeptWhole) {
  const int moved = race_producers_folder(
      "Night Pack", "Expansion.xml", 2, [](const fs::path& root) { return pack(*engine, root, "Night Pack", 1); },
      [](const bj::object& r) { check_pack(r, 1); });
  std::printf("[ info ] the producer's folder moved in while the pack ran in %d of 4 rounds\n", moved);
  EXPECT_GT(moved, 0) << "no round raced the pack";
}

// A file of the producer's where the kit writes one of its own (their
// Expansion.xml, dropped into the kit's place while the kit is made) sends
// the kit beside it: the reply names the sibling, which holds the whole kit,
// and their file stays where they put it.
TEST_F(SharedHome, AProducersFileWhereTheKitWritesItsOwnSendsTheKitBeside) {
  for (const bool is_pack : {false, true}) {
    const std::string name = is_pack ? "Clash Pack" : "Clash Chops";
    SCOPED_TRACE(name);
    const fs::path root = out_dir();
    const fs::path theirs = waiting_room() / "Expansion.xml";
    std::ofstream(theirs) << "<expansion>their own</expansion>";
    Intruder intruder(theirs, root / name, [&root] { return stage_in(root).has_value(); });
    const auto r = is_pack ? pack(*engine, root, name, 1) : chop(*engine, root, name);
    intruder.finish();
    ASSERT_EQ(intruder.landed(), root / name / "Expansion.xml") << "the file never went in while the kit was made";
    EXPECT_EQ(text_of(root / name / "Expansion.xml"), "<expansion>their own</expansion>");
    EXPECT_EQ(names_in(root / name), (std::set<std::string>{"Expansion.xml"}));
    if (is_pack) {
      check_pack(r, 1);
      EXPECT_EQ(fs::path(str(r, "pack_folder")), root / (name + " 2"));
    } else {
      check_chop_kit(r);
      EXPECT_EQ(str(r, "kit_name"), name + " 2");
    }
    EXPECT_EQ(names_in(root), (std::set<std::string>{name, name + " 2"}));
    EXPECT_EQ(leftovers(root), std::vector<std::string>{});
  }
}

TEST_F(SharedHome, TwoEnginesChoppingOneKitNameMakeTwoWholeKits) {
  api::Engine second(env());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const fs::path root = out_dir();
    std::atomic<int> ready{0};
    bj::object replies[2];
    const api::Engine* engines[2] = {engine, &second};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        // Both requests leave together.
        ++ready;
        while (ready < 2) std::this_thread::yield();
        replies[i] = chop(*engines[i], root, "Twin Break");
      });
    for (auto& t : threads) t.join();
    check_chop_kit(replies[0]);
    check_chop_kit(replies[1]);
    EXPECT_NE(str(replies[0], "output_dir"), str(replies[1], "output_dir"));
    EXPECT_EQ((std::set<std::string>{str(replies[0], "kit_name"), str(replies[1], "kit_name")}),
              (std::set<std::string>{"Twin Break", "Twin Break 2"}));
    EXPECT_EQ(names_in(root), (std::set<std::string>{"Twin Break", "Twin Break 2"}));
  }
}

TEST_F(SharedHome, APackKilledHalfWayIsMadeWholeByTheNextRun) {
  // Killed once its place is taken and before any kit is in it, and once a
  // kit is made.
  const std::vector<std::pair<std::string, std::function<bool(const fs::path&)>>> kills{
      {"at the start", [](const fs::path& root) { return stage_in(root).has_value(); }},
      {"after a kit", [](const fs::path& root) {
         const auto s = stage_in(root);
         if (!s) return false;
         for (const auto& n : names_in(*s))
           if (!n.starts_with(".")) return true;
         return false;
       }}};
  for (const auto& [when, due] : kills) {
    SCOPED_TRACE(when);
    const fs::path root = out_dir();
    {
      api::Engine doomed(env());
      bool answered = false;
      std::thread t([&] {
        try {
          answered =
              doomed
                  .post_json("/api/auto/batch-produce-pack", bj::serialize(bj::object{{"pack_name", "Killed Pack"},
                                                                                      {"genre_id", "trap"},
                                                                                      {"kick_style_id", "hard_knock"},
                                                                                      {"kit_count", 3},
                                                                                      {"output_dir", root.string()}}))
                  .status == 200;
        } catch (...) {
          // The connection dies with the engine.
        }
      });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
      bool there = false;
      while (!(there = due(root)) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      EXPECT_EQ(::kill(doomed.pid(), SIGKILL), 0);
      // Reaped here: a writer that has ended must not look alive to the sweep.
      ::waitpid(doomed.pid(), nullptr, 0);
      t.join();
      ASSERT_TRUE(there) << "the pack never got there";
      ASSERT_FALSE(answered) << "the kill came after the reply";
    }
    const auto again = pack(*engine, root, "Killed Pack", 2);
    check_pack(again, 2);
    EXPECT_EQ(fs::path(str(again, "pack_folder")), root / "Killed Pack");
    EXPECT_EQ(names_in(root), (std::set<std::string>{"Killed Pack"}));
    EXPECT_EQ(leftovers(root), std::vector<std::string>{});
  }
}

}  // namespace

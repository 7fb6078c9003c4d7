// Rebuilds of expansions the producer has touched, on the running engine: the
// files they move into an expansion while it is rebuilt, a program or an
// Expansion.xml they saved again since the build, and two engines building one
// collection into one folder at once. The producer's files are checked by
// their sha256 before and after; every expansion left is read back whole.
#include "api/harness.h"

#include "expansion_builder/tidy.h"
#include "unit/expansion_builder/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace eb_test;

// Starts a build on `engine` and waits until it is over; the bound only keeps
// a broken build from hanging the suite.
bj::object build(const api::Engine& engine, const bj::object& opts) {
  EXPECT_EQ(engine.post_json("/api/builder/start", bj::serialize(opts)).json().at("status"), "started");
  return [&] {
    bj::object st;
    for (int i = 0; i < 30000; ++i) {
      st = engine.get("/api/builder/status").json().as_object();
      if (!st.at("is_running").as_bool()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return st;
  }();
}

bool logged(const bj::object& st, const std::string& line) {
  for (const auto& l : st.at("logs").as_array())
    if (l.as_string() == line) return true;
  return false;
}

// What is wrong with an expansion folder as another program would read it:
// each track-data program's samples in its sample folder, a cover that is
// there where Expansion.xml names one. Empty when it is whole.
std::string fault_of(const fs::path& exp) {
  if (!expansion_builder::find_expansion_xml(exp)) return "no Expansion.xml";
  const auto cover = expansion_builder::named_cover(exp);
  if (cover && !fs::is_regular_file(*cover)) return "its cover is missing";
  std::size_t programs = 0;
  for (const auto& e : fs::directory_iterator(exp)) {
    if (e.path().extension() != ".xtd") continue;
    ++programs;
    const TrackFile t = read_track(e.path());
    const fs::path samples = exp / (e.path().stem().string() + "_[TrackData]");
    for (const auto& inst : t.doc.at("data").at("program").at("drum").at("instruments").as_array())
      for (const auto& layer : inst.at("layersv").as_array()) {
        const std::string file(layer.at("sampleFile").as_string());
        if (!file.empty() && !fs::is_regular_file(samples / file)) return e.path().filename().string() + " misses " + file;
      }
  }
  return programs == 0 ? "no program" : "";
}

// The names in the folder that a finished build must not leave: hidden
// unfinished writes and expansions under sibling names.
std::vector<std::string> strays(const fs::path& target, const std::set<std::string>& wanted) {
  std::vector<std::string> out;
  for (const auto& name : names_in(target))
    if (!wanted.contains(name)) out.push_back(name);
  return out;
}

class Rebuild : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new api::Engine(); }
  static void TearDownTestSuite() { delete engine_; }
  static api::Engine* engine_;
};
api::Engine* Rebuild::engine_ = nullptr;

const std::string kSamples = "Kit-Drums-Drums_[TrackData]";

// While the expansion is rebuilt, the producer keeps moving takes into it (at
// its top and into its sample folder) until the build is over: every take that
// arrived is there afterwards, byte for byte.
TEST_F(Rebuild, FilesMovedInWhileTheExpansionIsRebuiltAreKept) {
  TempDir t;
  std::vector<std::string> sounds;
  for (int i = 0; i < 400; ++i) sounds.push_back(fmt::format("{:03}.wav", i));
  write_exporter_program(t / "Src/Drums/Drums.xtd", sounds);
  const bj::object opts{{"source", (t / "Src").string()}, {"target", (t / "Out").string()}, {"artwork_choice", "none"}};
  ASSERT_EQ(build(*engine_, opts).at("built_count"), 1);
  const fs::path exp = t / "Out/Drums";
  ASSERT_TRUE(fs::is_directory(exp / kSamples));
  fs::create_directories(t / "incoming");

  std::atomic<bool> stop{false};
  std::map<fs::path, std::string> dropped;  // where each take went, and its digest
  std::thread producer([&] {
    for (int n = 0; !stop.load(); ++n) {
      const std::string bytes = fmt::format("take {} ", n) + std::string(static_cast<std::size_t>(n % 5) * 300, 'x');
      const fs::path incoming = t / "incoming" / fmt::format("{}.wav", n);
      write_bytes(incoming, bytes);
      const fs::path place = (n % 2 ? exp / kSamples : exp) / fmt::format("take {}.wav", n);
      if (std::rename(incoming.c_str(), place.c_str()) == 0) dropped[place] = sha256_hex(bytes);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  const bj::object st = build(*engine_, opts);
  stop = true;
  producer.join();

  EXPECT_EQ(st.at("built_count"), 1) << bj::serialize(st);
  EXPECT_EQ(st.at("failed_count"), 0) << bj::serialize(st.at("failed_kits"));
  ASSERT_FALSE(dropped.empty());
  std::size_t lost = 0;
  for (const auto& [place, digest] : dropped) {
    if (fs::is_regular_file(place) && sha256_hex(read_bytes(place)) == digest) continue;
    if (++lost <= 5) ADD_FAILURE() << place << " was lost or changed";
  }
  EXPECT_EQ(lost, 0u) << "of " << dropped.size() << " takes moved in";
  EXPECT_EQ(fault_of(exp), "");
  EXPECT_EQ(strays(t / "Out", {"Drums"}), std::vector<std::string>{});
}

// A program or an Expansion.xml that the producer saved again after the build
// is theirs: a rebuild keeps it byte for byte. A description stays as they
// wrote it and the expansion is rebuilt around it (also where the record
// predates the stamps, and only the time tells); a program where the build
// writes its own keeps the whole expansion as it was, and the build names it.
TEST_F(Rebuild, AFileTheProducerSavedAgainIsKeptByteForByte) {
  struct Case {
    std::string what;
    std::string file;  // below the expansion
    bool record_before_stamps = false;
    bool refused = false;
  };
  const std::string keys = "Prog-Bass-Sub Glide 808.xpm";
  const Case cases[] = {
      {"a retitled Expansion.xml", "Expansion.xml"},
      {"a retitled Expansion.xml, record without stamps", "Expansion.xml", true},
      {"a re-saved track-data program", "Kit-Drums-Drums.xtd", false, true},
      {"a re-saved legacy program", keys, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    write_exporter_program(t / "Src/Keep/Drums.xtd", {"kick.wav", "snare.wav"});
    write_wav(t / "Src/Keep/808.wav");
    write_bytes(t / "Src/Keep/Sub Glide 808.xpm",
                mpc_exporter::keygroup_program_text("Sub Glide 808", "808.wav", "808", 36, 0.1f));
    const bj::object opts{{"source", (t / "Src").string()}, {"target", (t / "Out").string()}};
    ASSERT_EQ(build(*engine_, opts).at("built_count"), 1);
    const fs::path exp = t / "Out/Keep";
    ASSERT_TRUE(fs::is_regular_file(exp / c.file)) << names_in(exp).size();
    if (c.record_before_stamps) {
      std::string record, line;
      std::istringstream lines(read_bytes(exp / ".tessaloop-files"));
      while (std::getline(lines, line))
        if (!line.starts_with("t ") && !line.starts_with("h ")) record += line + "\n";
      write_bytes(exp / ".tessaloop-files", record);
      // As an older version left it: its files written, then the record.
      for (const auto& e : fs::recursive_directory_iterator(exp))
        if (e.is_regular_file() && e.path().filename() != ".tessaloop-files") age(e.path());
      age(exp / ".tessaloop-files");
    }
    // Saved again the way an editor saves: a new file renamed over the old.
    std::string bytes = read_bytes(exp / c.file);
    if (c.file == "Expansion.xml") {
      // A new title, and a version of their own that the builder never writes.
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"<title>Keep</title>", "<title>My Keep</title>"},
                                     {"<version>1.0.0.0</version>", "<version>2.1.0.0</version>"}}) {
        const std::size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at, from.size(), to);
      }
    } else if (c.file.ends_with(".xtd")) {
      bytes = gzip_text(gunzip_text(bytes) + "\n");
    } else {
      bytes += "<!-- saved again -->\n";
    }
    write_bytes(t / "saved", bytes);
    fs::rename(t / "saved", exp / c.file);
    const std::string digest = sha256_hex(bytes);
    const auto before = tree_digests(exp);

    const bj::object st = build(*engine_, opts);
    EXPECT_EQ(sha256_hex(read_bytes(exp / c.file)), digest);
    EXPECT_EQ(strays(t / "Out", {"Keep"}), std::vector<std::string>{});
    if (c.refused) {
      EXPECT_EQ(st.at("built_count"), 0);
      ASSERT_EQ(st.at("failed_kits").as_array().size(), 1u) << bj::serialize(st);
      const auto& failure = st.at("failed_kits").as_array().at(0);
      EXPECT_EQ(failure.at("name"), "Keep");
      EXPECT_EQ(failure.at("reason"), bj::value(exp.string() + " holds files of yours where this build writes its own; "
                                                              "move them out and build again"));
      EXPECT_EQ(tree_digests(exp), before);
    } else {
      EXPECT_EQ(st.at("built_count"), 1) << bj::serialize(st);
      EXPECT_TRUE(logged(st, "Keep: kept the title you gave it, My Keep")) << bj::serialize(st.at("logs"));
      EXPECT_EQ(fault_of(exp), "");
      // One description: no second one in another letter case.
      std::size_t descriptions = 0;
      for (std::string name : names_in(exp)) {
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        descriptions += name == "expansion.xml";
      }
      EXPECT_EQ(descriptions, 1u);
      // Still theirs on the build after.
      EXPECT_EQ(build(*engine_, opts).at("built_count"), 1);
      EXPECT_EQ(sha256_hex(read_bytes(exp / c.file)), digest);
    }
  }
}

// Two engines build one collection into one folder at once, over expansions
// built before that the producer has added to and beside a folder of theirs:
// each build builds every kit it may, none fails, every expansion is whole,
// and every file of the producer's is there byte for byte.
TEST_F(Rebuild, TwoEnginesBuildingOneCollectionIntoOneFolderLoseNothing) {
  TempDir t;
  std::vector<std::string> sounds;
  for (int i = 0; i < 40; ++i) sounds.push_back(fmt::format("{:02}.wav", i));
  const std::vector<std::string> kits{"One", "Two", "Three", "Four", "Five", "Six"};
  for (const auto& k : kits) write_exporter_program(t / "Src" / k / "Drums.xtd", sounds);
  const fs::path out = t / "Out";
  const bj::object opts{{"source", (t / "Src").string()}, {"target", out.string()}};
  ASSERT_EQ(build(*engine_, opts).at("built_count"), 6);
  // The producer's files: takes in two expansions, a folder of theirs where
  // a kit would go, notes beside the expansions.
  write_bytes(out / "One/my take.wav", "take one");
  write_bytes(out / "Two" / (std::string("Kit-Drums-Two Drums_[TrackData]") + "/extra.wav"), "take two");
  fs::remove_all(out / "Six");
  write_bytes(out / "Six/mine.txt", "not an expansion");
  write_bytes(out / "notes.txt", "my notes");
  std::map<fs::path, std::string> theirs;
  for (const auto& p : {out / "One/my take.wav", out / "Two/Kit-Drums-Two Drums_[TrackData]/extra.wav",
                        out / "Six/mine.txt", out / "notes.txt"})
    theirs[p] = sha256_hex(read_bytes(p));

  const api::Engine second;
  bj::object st_a, st_b;
  std::thread other([&] { st_b = build(second, opts); });
  st_a = build(*engine_, opts);
  other.join();

  for (const bj::object* st : {&st_a, &st_b}) {
    EXPECT_EQ(st->at("failed_count"), 0) << bj::serialize(st->at("failed_kits"));
    EXPECT_EQ(st->at("built_count"), 5) << bj::serialize(st->at("logs"));
    EXPECT_EQ(st->at("skipped_count"), 1);
  }
  for (const auto& [p, digest] : theirs) {
    ASSERT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_EQ(sha256_hex(read_bytes(p)), digest) << p;
  }
  for (const auto& k : kits) {
    if (k == "Six") continue;
    EXPECT_EQ(fault_of(out / k), "") << k;
  }
  EXPECT_EQ(names_in(out / "Six"), (std::set<std::string>{"mine.txt"}));
  EXPECT_EQ(strays(out, {"One", "Two", "Three", "Four", "Five", "Six", "notes.txt"}), std::vector<std::string>{});
}

}  // namespace

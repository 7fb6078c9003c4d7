// The user's files and whole kits, against the real engine: a linked sample
// folder keeps its target, a download leaves the user's folder as it was and
// copes with a read-only kit, and an engine killed at any moment of a build
// leaves a kit whose program names only samples that exist.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/leftovers.h"
#include "api/publish_pause.h"
#include "api/sound_records.h"
#include "api/tool_run.h"
#include "expansion_builder/tidy.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

// Names the classifier sorts into every drum role.
std::vector<std::string> role_names() {
  std::vector<std::string> v;
  for (const char* role : {"kick", "snare", "clap", "808_bass", "hihat_closed", "hihat_open", "crash_cymbal",
                           "shaker_perc", "conga_perc", "rim_perc", "vocal_chop", "synth_stab"})
    for (int i = 0; i < 4; ++i) v.push_back(std::string(role) + "_" + std::to_string(i) + ".wav");
  return v;
}

void write_library(const fs::path& dir) {
  int n = 0;
  for (const auto& name : role_names()) {
    testsound::write_tone_wav(dir / name, 0.2 + 0.01 * (n % 7), 60.0 + 17 * n);
    ++n;
  }
}

// The rule-based road (no model answers on port 9) over the given sounds.
bj::object generate_request(const std::vector<fs::path>& sounds, const fs::path& out) {
  bj::array pre;
  for (const auto& s : sounds) pre.push_back(testsound::sample_record(s));
  return {{"model_name", "none"},       {"base_url", "http://127.0.0.1:9"},
          {"output_dir", out.string()}, {"vibe", "Crash Test"},
          {"use_library", false},       {"pre_scanned_samples", pre}};
}

fs::path generate(const api::Engine& engine, const bj::object& body) {
  const auto r = engine.post_json("/api/generate", bj::serialize(body));
  EXPECT_EQ(r.status, 200) << r.body;
  const auto j = r.json().as_object();
  EXPECT_EQ(j.if_contains("status") ? j.at("status") : bj::value(), bj::value("complete")) << r.body;
  return j.if_contains("output_dir") ? fs::path(std::string(j.at("output_dir").as_string())) : fs::path();
}

// Every sample file named by the kit's track data is in its sample folder.
void expect_whole_kit(const fs::path& kit, const std::string& context) {
  const std::string name = kit.filename().string();
  const auto refs = expansion_builder::referenced_sample_files(kit / (name + ".xtd"));
  ASSERT_TRUE(refs && !refs->empty()) << context << ": " << kit;
  for (const auto& f : *refs)
    EXPECT_TRUE(fs::is_regular_file(kit / (name + "_[TrackData]") / f)) << context << ": " << f;
}

// A hash of the bytes, short enough to read in a failure message.
std::string content_hash(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::to_string(std::hash<std::string>{}(ss.str()));
}

// Every entry below a folder (links not followed): type, mode, and size and
// hash of a file or the target of a link.
std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const auto st = it->symlink_status();
    std::string v = std::to_string(static_cast<int>(st.type())) + " " +
                    std::to_string(static_cast<unsigned>(st.permissions())) + " ";
    if (fs::is_symlink(st))
      v += "->" + fs::read_symlink(it->path()).string();
    else if (fs::is_regular_file(st))
      v += std::to_string(fs::file_size(it->path())) + " " + content_hash(it->path());
    out[fs::relative(it->path(), root).string()] = v;
  }
  return out;
}

class KitFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root = fs::temp_directory_path() / ("tess-kitfiles-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    library = root / "Samples";
    write_library(library);
    for (const auto& n : role_names()) sounds.push_back(library / n);
  }
  void TearDown() override {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory() && !it->is_symlink())
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  fs::path root, library;
  std::vector<fs::path> sounds;
};

TEST_F(KitFiles, ALinkedSampleFolderKeepsItsTargetAndTheKitGoesBeside) {
  api::Engine engine;
  const fs::path kit = generate(engine, generate_request(sounds, root / "out"));
  ASSERT_FALSE(kit.empty());
  const fs::path samples = kit / (kit.filename().string() + "_[TrackData]");
  const fs::path mine = root / "my session";
  testsound::write_tone_wav(mine / "take1.wav", 0.5, 220);
  std::ofstream(mine / "lyrics.txt") << "first verse\n";
  const auto before = listing(mine);
  fs::remove_all(samples);
  fs::create_directory_symlink(mine, samples);

  // The link is the producer's: it stays, and the kit is written beside.
  const fs::path beside = kit.parent_path() / (kit.filename().string() + " 2");
  ASSERT_EQ(generate(engine, generate_request(sounds, root / "out")), beside);
  EXPECT_EQ(listing(mine), before);  // take1.wav and lyrics.txt, byte for byte
  EXPECT_TRUE(fs::is_symlink(samples));
  expect_whole_kit(beside, "after the build");
}

TEST_F(KitFiles, DownloadLeavesTheUsersFolderAsItWas) {
  api::Engine engine;
  const fs::path kit = generate(engine, generate_request(sounds, root / "out"));
  ASSERT_FALSE(kit.empty());
  std::ofstream(kit / "my_program.xpm") << "<MPCVObject/>\n";
  testsound::write_tone_wav(kit / "[Previews]" / "my_program.xpm.wav", 0.3, 330);
  std::ofstream(kit / "notes.txt") << "mine\n";
  fs::create_symlink(root / "nowhere.wav", kit / "dangling.wav");
  const auto before = listing(kit);

  const auto r = engine.get("/api/download-kit?kit_dir=" + api::url_encode(kit.string()));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(listing(kit), before);
  const fs::path zip(std::string(r.json().at("zip_path").as_string()));
  const std::string name = kit.filename().string();
  const auto zip_check = testtool::run({"python3", "-c",
                                        "import sys, zipfile\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                        "assert z.testzip() is None\n"
                                        "n = z.namelist()\n"
                                        "assert sys.argv[2] in n, n\n"
                                        "assert not any('my_program.xpm' in e for e in n), n\n",
                                        zip.string(), name + "/" + name + ".xtd"});
  EXPECT_EQ(zip_check.code, 0) << zip_check.out;
}

// A browser finishing "<Kit>.zip" in Downloads while the engine writes its
// archive of the same name: the browser's file stays byte for byte, the
// engine's archive goes beside it, and the reply names the archive really
// written. Both ways of writing the archive: with a fresh copy of the kit,
// and for a kit that already is its own copy in Downloads.
TEST_F(KitFiles, AnArchiveSavedUnderTheDownloadsNameMeanwhileIsKept) {
  api::SaveAtPublish pause;
  api::Engine engine({pause.env()});
  const fs::path kit = generate(engine, generate_request(sounds, root / "out"));
  ASSERT_FALSE(kit.empty());
  const fs::path downloads = engine.home() / "Downloads";
  struct Case {
    const char* what;
    fs::path kit_dir;
  };
  for (const Case& c : {Case{"a fresh copy", kit}, Case{"the copy in Downloads", downloads / kit.filename()}}) {
    SCOPED_TRACE(c.what);
    api::Response r;
    const fs::path target =
        pause.run([&] { r = engine.get("/api/download-kit?kit_dir=" + api::url_encode(c.kit_dir.string())); },
                  std::string("the browser's download of ") + c.what);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(target.extension(), ".zip");
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("the browser's download of ") + c.what);
    const fs::path zip(std::string(r.json().at("zip_path").as_string()));
    EXPECT_NE(zip, target);
    EXPECT_EQ(zip.parent_path(), downloads);
    const auto zip_check = testtool::run({"python3", "-c",
                                          "import sys, zipfile\n"
                                          "assert zipfile.ZipFile(sys.argv[1]).testzip() is None\n",
                                          zip.string()});
    EXPECT_EQ(zip_check.code, 0) << zip_check.out;
    EXPECT_NE(std::string(r.json().at("message").as_string()).find(zip.filename().string()), std::string::npos)
        << r.body;
  }
}

// A home on a drive whose file system has neither the newer rename calls nor
// hard links (a FAT or NTFS card through its driver): the engine runs with
// those calls refused. A kit is written, downloaded, and downloaded again
// over the copy, which keeps a file the producer added to it, with its
// bytes and its date.
TEST_F(KitFiles, OnADriveWithoutTheNewerRenameCallsKitsAreWrittenAndRebuilt) {
  api::Engine engine(std::vector<std::pair<std::string, std::string>>{{"LD_PRELOAD", TESS_OLD_DRIVE_SHIM}});
  const fs::path kit = generate(engine, generate_request(sounds, root / "out"));
  ASSERT_FALSE(kit.empty());
  expect_whole_kit(kit, "written");
  const auto download = [&] {
    const auto r = engine.get("/api/download-kit?kit_dir=" + api::url_encode(kit.string()));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? fs::path(std::string(r.json().at("kit_folder").as_string())) : fs::path();
  };
  const fs::path copy = download();
  ASSERT_FALSE(copy.empty());
  std::ofstream(copy / "notes.txt") << "the producer's notes";
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(copy / "notes.txt", then);
  EXPECT_EQ(download(), copy);
  expect_whole_kit(copy, "downloaded again");
  std::ifstream notes(copy / "notes.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "the producer's notes");
  EXPECT_EQ(fs::last_write_time(copy / "notes.txt"), then);
  EXPECT_TRUE(testtool::leftovers(copy.parent_path()).empty())
      << ::testing::PrintToString(testtool::leftovers(copy.parent_path()));
}

// Without the power to write where the mode forbids it, as any user but root.
void drop_write_override() {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0), 0) << "cannot drop the capability";
}

TEST_F(KitFiles, ReadOnlyKitDownloadsTwice) {
  fs::path kit;
  {
    api::Engine maker;
    kit = generate(maker, generate_request(sounds, root / "out"));
  }
  ASSERT_FALSE(kit.empty());
  for (auto& e : fs::recursive_directory_iterator(kit))
    if (e.is_regular_file()) fs::permissions(e.path(), fs::perms::owner_read | fs::perms::group_read);
  drop_write_override();
  api::Engine engine;
  {
    // The engine really lacks it: otherwise this test could not fail.
    std::ifstream status("/proc/" + std::to_string(engine.pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("CapEff:")) {
        EXPECT_EQ(std::stoull(line.substr(7), nullptr, 16) & (1ull << CAP_DAC_OVERRIDE), 0u);
      }
    }
  }
  for (int round = 0; round < 2; ++round) {
    const auto r = engine.get("/api/download-kit?kit_dir=" + api::url_encode(kit.string()));
    EXPECT_EQ(r.status, 200) << round << ": " << r.body;
  }
}

TEST_F(KitFiles, KilledEngineLeavesAWholeKit) {
  // Each round offers other sounds under other names, so each kit replaces
  // every pad file of the one before.
  std::mt19937 rng(20260);
  auto round_sounds = [&](int round) {
    std::vector<fs::path> v;
    const fs::path dir = root / ("round" + std::to_string(round));
    fs::create_directories(dir);
    for (const auto& s : sounds) {
      const fs::path p = dir / ("r" + std::to_string(round) + "_" + s.filename().string());
      fs::create_hard_link(s, p);
      v.push_back(p);
    }
    return v;
  };
  const fs::path out = root / "kits";
  fs::path kit;
  double full_ms = 0;
  // Each generation is a new kit in a folder of its own: every folder there
  // is whole, whenever the engine died. The one exception is the name a
  // killed writer had reserved: a folder holding nothing but the record of
  // that reservation (no program, no sample), until the next writer of the
  // folder sweeps it.
  auto every_kit_whole = [&](const std::string& when, bool reservation_ok) {
    for (const auto& e : fs::directory_iterator(out)) {
      if (e.path().filename().string().starts_with(".")) continue;
      std::ifstream rec(e.path() / ".tessaloop-files");
      std::string line;
      bool reserved = false;
      while (std::getline(rec, line)) reserved = reserved || line.starts_with("r ");
      if (reserved) {
        EXPECT_TRUE(reservation_ok) << when << ": a reservation left by a killed writer: " << e.path();
        std::vector<std::string> inside;
        for (const auto& f : fs::directory_iterator(e.path())) inside.push_back(f.path().filename().string());
        EXPECT_EQ(inside, (std::vector<std::string>{".tessaloop-files"})) << when << ": " << e.path();
        continue;
      }
      expect_whole_kit(e.path(), when);
    }
  };
  for (int round = 0; round < 20; ++round) {
    api::Engine engine;
    if (!kit.empty() && fs::exists(kit)) every_kit_whole("after restart " + std::to_string(round), true);
    const auto body = generate_request(round_sounds(round), out);
    if (round == 0) {
      // One whole generation gives the span over which the others are cut.
      const auto t0 = std::chrono::steady_clock::now();
      kit = generate(engine, body);
      full_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      ASSERT_FALSE(kit.empty());
      continue;
    }
    std::thread request([&] {
      try {
        (void)engine.post_json("/api/generate", bj::serialize(body));
      } catch (...) {
        // The connection dies with the engine.
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(
        static_cast<long>(std::uniform_real_distribution<double>(0.0, 1.2 * full_ms * 1000.0)(rng))));
    ::kill(engine.pid(), SIGKILL);
    request.join();
  }
  {
    api::Engine engine;
    every_kit_whole("after the last restart", true);
    const fs::path last = generate(engine, generate_request(round_sounds(20), out));
    ASSERT_FALSE(last.empty());
    every_kit_whole("after a full generation", false);
  }
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "left over: " << e.path();
}

// Each entry of `out` that is not hidden, by name, after `check` held for it.
template <class Check>
std::vector<std::string> visible_entries(const fs::path& out, Check check) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(out, ec), e; !ec && it != e; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.starts_with(".")) continue;
    check(it->path());
    names.push_back(n);
  }
  return names;
}

// Posts `body` to `route` on an engine that is killed at a random moment of
// the request (within 1.2 times the span of a whole one).
void kill_during(api::Engine& engine, const std::string& route, const bj::object& body, double full_ms,
                 std::mt19937& rng) {
  std::thread request([&] {
    try {
      (void)engine.post_json(route, bj::serialize(body));
    } catch (...) {
      // The connection dies with the engine.
    }
  });
  std::this_thread::sleep_for(std::chrono::microseconds(
      static_cast<long>(std::uniform_real_distribution<double>(0.0, 1.2 * full_ms * 1000.0)(rng))));
  ::kill(engine.pid(), SIGKILL);
  request.join();
}

double timed_ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(KitFiles, AKilledKeygroupExportLeavesNoHalfKeygroup) {
  // 96 MB of mono silence (a hole in the file): the export's time is the
  // copy of the sample, where a kill can cut it short.
  const fs::path big = root / "long 808.wav";
  const std::uint32_t data = (96u << 20) - 44u;
  fixture::write_file(big,
                      fixture::riff({{"fmt ", fixture::fmt_chunk(1, 1, 44100, 16)}, {"data", {}, data}}, data + 36));
  fs::resize_file(big, 96u << 20);
  const fs::path out = root / "keygroups";
  const bj::object body{
      {"sample_path", big.string()}, {"instrument_name", "Crash 808"}, {"root_note", 36}, {"output_dir", out.string()}};
  // Whatever moment the engine died, the keygroup folder is whole or absent,
  // and there is only ever the one.
  auto whole = [&](const fs::path& dir) {
    EXPECT_TRUE(fs::is_regular_file(dir / "Expansion.xml")) << dir;
    EXPECT_TRUE(fs::is_regular_file(dir / "Crash 808.xpm")) << dir;
    EXPECT_EQ(fs::file_size(dir / "001_long 808.wav"), fs::file_size(big)) << dir;
  };
  std::mt19937 rng(808);
  double full_ms = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    api::Engine engine;
    if (fs::exists(out)) EXPECT_EQ(visible_entries(out, whole), std::vector<std::string>{"Crash 808_Keygroup"});
    if (round == 0) {
      full_ms = timed_ms([&] {
        const auto r = engine.post_json("/api/auto/export-keygroup", bj::serialize(body)).json().as_object();
        EXPECT_EQ(r.at("status"), "success") << bj::serialize(r);
      });
      continue;
    }
    kill_during(engine, "/api/auto/export-keygroup", body, full_ms, rng);
  }
  api::Engine engine;
  const auto r = engine.post_json("/api/auto/export-keygroup", bj::serialize(body)).json().as_object();
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(fs::path(std::string(r.at("package_path").as_string())), out / "Crash 808_Keygroup");
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "left over: " << e.path();
}

TEST_F(KitFiles, AKilledPackLeavesNothingThatLooksLikeAPack) {
  const fs::path out = root / "packs";
  const bj::object body{{"pack_name", "Crash Pack"},
                        {"genre_id", "trap"},
                        {"kick_style_id", "x"},
                        {"kit_count", 2},
                        {"output_dir", out.string()}};
  auto add_library = [&](const api::Engine& engine) {
    const auto r =
        engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", library.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
  };
  // A pack folder there is a whole pack: its Expansion.xml and both kits. Or
  // it is the place a killed pack had reserved, which holds nothing but the
  // record of the reservation and is swept by the next pack.
  auto whole = [&](const fs::path& pack) {
    if (testtool::empty_reservation(pack)) return;
    EXPECT_TRUE(fs::is_regular_file(pack / "Expansion.xml")) << pack;
    std::size_t kits = 0;
    for (const auto& e : fs::directory_iterator(pack))
      if (e.is_directory() && !e.path().filename().string().starts_with(".")) {
        ++kits;
        EXPECT_TRUE(fs::is_regular_file(e.path() / (e.path().filename().string() + ".xtd"))) << e.path();
      }
    EXPECT_EQ(kits, 2u) << pack;
  };
  std::mt19937 rng(2026);
  double full_ms = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    api::Engine engine;
    add_library(engine);
    if (fs::exists(out)) EXPECT_EQ(visible_entries(out, whole), std::vector<std::string>{"Crash Pack"});
    if (round == 0) {
      full_ms = timed_ms([&] {
        const auto r = engine.post_json("/api/auto/batch-produce-pack", bj::serialize(body)).json().as_object();
        EXPECT_EQ(r.at("status"), "success") << bj::serialize(r);
      });
      continue;
    }
    kill_during(engine, "/api/auto/batch-produce-pack", body, full_ms, rng);
    // A pack the engine finished before it died is a new pack beside the
    // first: only a whole one may stand there.
    if (fs::exists(out / "Crash Pack 2")) {
      whole(out / "Crash Pack 2");
      fs::remove_all(out / "Crash Pack 2");
    }
  }
  // The next pack is not refused, and sweeps what the killed ones left.
  api::Engine engine;
  add_library(engine);
  const auto r = engine.post_json("/api/auto/batch-produce-pack", bj::serialize(body)).json().as_object();
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(fs::path(std::string(r.at("pack_folder").as_string())), out / "Crash Pack 2");
  whole(out / "Crash Pack 2");
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "left over: " << e.path();
}

}  // namespace

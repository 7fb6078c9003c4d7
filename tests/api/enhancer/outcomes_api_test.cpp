// What the batch and the kit polish report when inputs fail: every input
// that was not written is named with its reason, the counts are the files on
// disk, and a pad is never given a file that is no sound. Real files, a real
// engine, and a small tmpfs for the full disk. The sample tools keep the
// producer's same-named files and links.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/publish_pause.h"
#include "api/sound_records.h"
#include "support/ended_process.h"
#include "support/small_disk.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::string text(const bj::value& v) { return std::string(v.as_string()); }

class Outcomes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  void SetUp() override {
    dir = engine->root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }

  static bj::object post(const std::string& target, const bj::value& body) {
    return api::post_ok(*engine, target, body);
  }

  // The .wav files a folder holds (hidden leftovers included, so a torn
  // temporary file would show; the list of what the tools wrote left out).
  static std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && e.path().filename() != ".tessaloop-outputs") s.insert(e.path().filename().string());
    return s;
  }

  // Input path -> reason, from a reply's `failed` list.
  static std::map<std::string, std::string> failures(const bj::object& reply) {
    std::map<std::string, std::string> m;
    for (const auto& f : reply.at("failed").as_array()) m[text(f.at("filepath"))] = text(f.at("reason"));
    return m;
  }

  static std::set<std::string> result_names(const bj::object& reply) {
    std::set<std::string> s;
    for (const auto& r : reply.at("results").as_array()) s.insert(text(r.at("new_filename")));
    return s;
  }

  static inline api::Engine* engine = nullptr;
  fs::path dir;
};

TEST_F(Outcomes, BatchNamesEveryInputItDidNotWriteAndCountsTheFilesOnDisk) {
  const fs::path kick = dir / "kick.wav", kick2 = dir / "kick2.wav";
  testsound::write_tone_wav(kick, 0.3, 50);
  testsound::write_tone_wav(kick2, 0.3, 52);
  std::ofstream(dir / "notes.wav") << "this is text, not audio";
  fs::create_directories(dir / "a folder.wav");
  const fs::path out = dir / "out";
  // The second kick's output name is taken by a folder of someone else's: the
  // sound goes beside it under the next free name, and the folder stays.
  fs::create_directories(out / "Kit_Kick_02.wav");

  const std::string missing = (dir / "gone.wav").string();
  const bj::array inputs{kick.string(), (dir / "notes.wav").string(), missing, (dir / "a folder.wav").string(),
                         kick2.string()};
  const auto r = post("/api/enhancer/batch", bj::object{{"filepaths", inputs}, {"output_dir", out.string()}});
  EXPECT_EQ(r.at("status"), "partial") << bj::serialize(r);
  EXPECT_EQ(r.at("processed_count"), 2);
  EXPECT_EQ(r.at("requested_count"), 5);
  EXPECT_EQ(r.at("failed_count"), 3);
  EXPECT_EQ(result_names(r), (std::set<std::string>{"Kit_Kick_01.wav", "Kit_Kick_02 2.wav"}));
  EXPECT_EQ(files_in(out), (std::set<std::string>{"Kit_Kick_01.wav", "Kit_Kick_02 2.wav"}));
  EXPECT_TRUE(fs::is_directory(out / "Kit_Kick_02.wav"));

  const auto failed = failures(r);
  ASSERT_EQ(failed.size(), 3u) << bj::serialize(r);
  struct Case {
    std::string input, reason_part;
  };
  const Case cases[] = {
      {(dir / "notes.wav").string(), "Can't read notes.wav"},
      {missing, "file not found"},
      {(dir / "a folder.wav").string(), "a folder"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(failed.contains(c.input)) << c.input;
    EXPECT_FALSE(failed.at(c.input).empty()) << c.input;
    EXPECT_NE(failed.at(c.input).find(c.reason_part), std::string::npos) << c.input << ": " << failed.at(c.input);
  }

  // Two inputs that take one output name: the later one replaces the file, so
  // only it counts, and the earlier one is named as lost.
  const auto same = post("/api/enhancer/batch", bj::object{{"filepaths", bj::array{kick.string(), kick2.string()}},
                                                           {"output_dir", (dir / "same").string()},
                                                           {"naming_template", "{instrument}"}});
  EXPECT_EQ(same.at("processed_count"), 1);
  EXPECT_EQ(text(same.at("results").as_array()[0].at("original_path")), kick2.string());
  EXPECT_EQ(files_in(dir / "same"), (std::set<std::string>{"Kick.wav"}));
  EXPECT_NE(failures(same).at(kick.string()).find("replaced by the later input"), std::string::npos);

  // Nothing written at all is an error, still naming each input.
  const auto none = post("/api/enhancer/batch",
                         bj::object{{"filepaths", bj::array{missing}}, {"output_dir", (dir / "none").string()}});
  EXPECT_EQ(none.at("status"), "error");
  EXPECT_EQ(none.at("processed_count"), 0);
  EXPECT_EQ(failures(none).size(), 1u);
}

TEST_F(Outcomes, BatchOnAFullDiskCountsOnlyTheFilesThatFit) {
  testsupport::SmallDisk disk(dir / "disk", 256 * 1024);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
  // Six one-second sounds of about 88 KB each: two or three fit, not six.
  bj::array inputs;
  for (int i = 0; i < 6; ++i) {
    const fs::path p = dir / ("kick" + std::to_string(i) + ".wav");
    testsound::write_tone_wav(p, 1.0, 50 + i);
    inputs.push_back(bj::value(p.string()));
  }
  const fs::path out = disk.path() / "out";
  const auto r = post("/api/enhancer/batch", bj::object{{"filepaths", inputs}, {"output_dir", out.string()}});
  const auto on_disk = files_in(out);
  EXPECT_EQ(r.at("status"), "partial") << bj::serialize(r);
  EXPECT_GT(on_disk.size(), 0u);
  EXPECT_LT(on_disk.size(), 6u);
  EXPECT_EQ(r.at("processed_count").to_number<std::size_t>(), on_disk.size());
  EXPECT_EQ(result_names(r), on_disk);
  EXPECT_EQ(r.at("failed_count").to_number<std::size_t>(), 6 - on_disk.size());
  for (const auto& [input, reason] : failures(r)) EXPECT_FALSE(reason.empty()) << input;
  // Every file that is there is whole.
  for (const auto& name : on_disk) {
    SF_INFO info{};
    SNDFILE* f = sf_open((out / name).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(info.frames, 44100) << name;
    sf_close(f);
  }
}

TEST_F(Outcomes, PolishNeverPutsAFileThatIsNoSoundIntoTheKit) {
  const fs::path kit = dir / "Kit";
  const fs::path tracks = kit / "Kit_[TrackData]";
  fs::create_directories(tracks);
  const fs::path src = dir / "sources";
  testsound::write_tone_wav(src / "kick.wav", 0.3, 60);
  fs::create_directories(src);
  std::ofstream(src / "text.wav") << "this is text, not audio";
  std::ofstream(src / "other.wav") << "neither is this";
  // The second undecodable one already has a sound as its pad file: it keeps it.
  testsound::write_tone_wav(tracks / "003_other.wav", 0.2, 300);
  const std::string kept_pad = [&] {
    std::ifstream in(tracks / "003_other.wav", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();

  const bj::array samples{testsound::sample_record(src / "kick.wav", "Kick"),
                          testsound::sample_record(src / "text.wav", "Snare"),
                          testsound::sample_record(src / "other.wav", "Hihat")};
  const auto r = post("/api/enhancer/polish-kit",
                      bj::object{{"kit_dir", kit.string()}, {"samples", samples}, {"target_os", "2.15"}});
  EXPECT_EQ(r.at("status"), "partial") << bj::serialize(r);
  EXPECT_EQ(r.at("polished_count"), 1);
  EXPECT_EQ(r.at("failed_count"), 2);
  const auto failed = failures(r);
  EXPECT_TRUE(failed.contains((src / "text.wav").string()));
  EXPECT_TRUE(failed.contains((src / "other.wav").string()));
  EXPECT_NE(text(r.at("message")).find("Polished 1 of 3 samples"), std::string::npos) << text(r.at("message"));

  // Every WAV of the kit is a sound libsndfile opens; the text never got in.
  std::size_t wavs = 0;
  for (const auto& e : fs::recursive_directory_iterator(kit)) {
    if (!e.is_regular_file() || e.path().extension() != ".wav") continue;
    ++wavs;
    SF_INFO info{};
    SNDFILE* f = sf_open(e.path().c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << e.path() << ": " << sf_strerror(nullptr);
    if (f) sf_close(f);
  }
  EXPECT_EQ(wavs, 2u);
  EXPECT_FALSE(fs::exists(tracks / "002_text.wav"));
  std::ifstream in(tracks / "003_other.wav", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept_pad);

  // The program names the pads that have sounds, and not the failed one without.
  std::ifstream xpm(kit / "Kit.xpm", std::ios::binary);
  const std::string program(std::istreambuf_iterator<char>(xpm), {});
  EXPECT_NE(program.find("001_kick"), std::string::npos);
  EXPECT_NE(program.find("003_other"), std::string::npos);
  EXPECT_EQ(program.find("002_text"), std::string::npos);
  // The records of the failed pads come back unchanged.
  EXPECT_EQ(r.at("selected_samples").as_array()[1].at("filepath"), samples[1].at("filepath"));
}

// ---------------------------------------------------------------------------
// The sample tools in a producer's folders: a file or a link of theirs under
// the name a tool would write stays byte for byte (sha256 before and after),
// the tool's sound goes beside it under the next free name and the reply
// names that file; a later run replaces only the tool's own output. An
// audition render writes nothing beside the source.

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  char buf[3];
  for (unsigned char c : d) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  return hex;
}

// Every entry below the folder, links not followed: a link as "link -> its
// target", a folder as "folder", a file as the sha256 of its bytes.
std::map<std::string, std::string> digests(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(folder).string();
    if (it->is_symlink())
      out[rel] = "link -> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "folder";
    else
      out[rel] = sha256_hex(read_bytes(it->path()));
  }
  return out;
}

// Every entry of `before` is still there as it was.
void expect_kept(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                 const std::string& what) {
  for (const auto& [rel, digest] : before) {
    const auto it = after.find(rel);
    if (it == after.end())
      ADD_FAILURE() << what << ": " << rel << " is gone";
    else
      EXPECT_EQ(it->second, digest) << what << ": " << rel << " changed";
  }
}

// The hidden leftovers of unfinished writes in a folder.
std::set<std::string> leftovers(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with(".tess-") || n.starts_with(".kit-stage-") || n.ends_with(".tess-tmp") || n.ends_with(".part") ||
        n.ends_with(".kit-old") || n.ends_with(".kit-ready"))
      out.insert(n);
  }
  return out;
}

// One sample tool: its route, its request for an output folder, and the path
// of the sound its reply names.
struct Tool {
  std::string name, route;
  std::function<bj::object(const fs::path& out)> body;
  std::function<std::string(const bj::object&)> written;
  // The folder the tool writes into, for a request given `out`.
  std::function<fs::path(const fs::path& out)> folder = [](const fs::path& out) { return out; };
  // Whether the request names where to write (else `out` is where its source lies).
  bool names_output = true;
};

// The producer's own folders: the same engine, the drum-loop fixture, and
// every sample tool that writes single files.
class ProducerFiles : public Outcomes {
 protected:
  fs::path loop(const fs::path& out) {
    fs::create_directories(out.parent_path());
    const std::string cmd =
        "python3 '" TESS_SOURCE_DIR "/tests/fixtures/loops/beat_loop.py' '" + out.string() + "' 1 88200";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }

  // The tools, over a kick and a drum loop in the producer's "My Sounds".
  std::vector<Tool> sample_tools() {
    src = dir / "My Sounds";
    testsound::write_tone_wav(src / "kick.wav", 0.3, 55);
    const fs::path beat = loop(src / "Beat Loop.wav");
    const fs::path kick = src / "kick.wav";
    const auto result_path = [](const char* key) { return [key](const bj::object& r) { return text(r.at(key)); }; };
    return {
        {"batch", "/api/enhancer/batch",
         [=](const fs::path& out) {
           return bj::object{{"filepaths", bj::array{kick.string()}},
                             {"output_dir", out.string()},
                             {"author", ""},
                             {"kit_name", "Kit"}};
         },
         [](const bj::object& r) { return text(r.at("results").as_array().at(0).at("output_path")); }},
        {"process (default output)", "/api/enhancer/process",
         [=](const fs::path& out) {
           fs::create_directories(out);
           fs::copy_file(kick, out / "kick.wav", fs::copy_options::overwrite_existing);
           return bj::object{{"filepath", (out / "kick.wav").string()}};
         },
         [](const bj::object& r) { return text(r.at("result").at("output_path")); },
         [](const fs::path& out) { return out; }, false},
        {"process (output_path)", "/api/enhancer/process",
         [=](const fs::path& out) {
           return bj::object{{"filepath", kick.string()}, {"output_path", (out / "mine.wav").string()}};
         },
         [](const bj::object& r) { return text(r.at("result").at("output_path")); }},
        {"round robin", "/api/enhancer/generate-round-robin",
         [=](const fs::path& out) {
           return bj::object{{"filepath", kick.string()}, {"output_dir", out.string()}};
         },
         [](const bj::object& r) { return text(r.at("variation_files").as_array().at(0)); }},
        {"extract transient", "/api/loop/extract-transient",
         [=](const fs::path& out) {
           return bj::object{{"loop_path", beat.string()}, {"output_dir", out.string()}};
         },
         result_path("output_path")},
        {"tweak morph", "/api/duplicates/tweak-morph",
         [=](const fs::path& out) {
           return bj::object{{"filepath", kick.string()}, {"tweak_vibe", "tube_drive"}, {"output_dir", out.string()}};
         },
         result_path("output_path")},
    };
  }

  // The file name the tool writes, learnt in a folder of its own.
  std::string wanted_name(const Tool& tool) {
    const auto first = post(tool.route, tool.body(dir / "learn" / tool.name));
    const fs::path written = tool.written(first);
    EXPECT_FALSE(written.empty()) << bj::serialize(first);
    return written.filename().string();
  }

  // The name beside `wanted` that the tool's sound takes: "stem 2.ext".
  static std::string second_name(const std::string& wanted) {
    const fs::path w(wanted);
    return w.stem().string() + " 2" + w.extension().string();
  }

  fs::path src;  // the producer's sounds, once sample_tools() made them
};

TEST_F(ProducerFiles, EverySampleToolWritesBesideTheProducersFileAndNeverThroughTheirLink) {
  // The library sound a producer's link names: it must never change.
  const fs::path library_sound = dir / "Library" / "snare.wav";
  testsound::write_tone_wav(library_sound, 0.2, 210);

  for (const Tool& tool : sample_tools()) {
    SCOPED_TRACE(tool.name);
    const std::string wanted = wanted_name(tool);
    const std::string beside = second_name(wanted);
    const fs::path w(wanted);

    // A file of the producer's under that name.
    const fs::path out = dir / "theirs" / tool.name;
    const fs::path folder = tool.folder(out);
    const auto body = tool.body(out);
    fs::create_directories(folder);
    std::ofstream(folder / wanted, std::ios::binary) << "the producer's own take";
    const auto home_before = digests(dir / "theirs");
    const auto lib_before = digests(dir / "Library");
    const auto r = post(tool.route, body);
    EXPECT_EQ(tool.written(r), (folder / beside).string()) << bj::serialize(r);
    EXPECT_TRUE(fs::is_regular_file(folder / beside));
    expect_kept(home_before, digests(dir / "theirs"), tool.name);

    // The same name as their link to a library sound: the link, and the sound
    // it names, stay; the tool's earlier output beside is its own to replace.
    fs::remove(folder / wanted);
    fs::create_symlink(library_sound, folder / wanted);
    const auto with_link = digests(dir / "theirs");
    const auto again = post(tool.route, body);
    EXPECT_EQ(tool.written(again), (folder / beside).string()) << bj::serialize(again);
    EXPECT_TRUE(fs::is_symlink(folder / wanted));
    EXPECT_EQ(fs::read_symlink(folder / wanted), library_sound);
    EXPECT_EQ(digests(dir / "Library"), lib_before);
    auto after = digests(dir / "theirs");
    for (const auto& [rel, d] : with_link) {
      const std::string name = fs::path(rel).filename().string();
      if (name != beside && name != ".tessaloop-outputs") EXPECT_EQ(after[rel], d) << rel;
    }
    EXPECT_FALSE(fs::exists(folder / (w.stem().string() + " 3" + w.extension().string())));
    EXPECT_TRUE(leftovers(folder).empty()) << ::testing::PrintToString(leftovers(folder));
  }
}

// An output folder spelled with ".." or through a link is checked where the
// write really lands: the producer's file there stays byte for byte, the
// sound goes beside it, and the reply names the file really written (by its
// resolved path).
TEST_F(ProducerFiles, EverySampleToolChecksTheFolderItsOutputPathReallyNames) {
  // Each spelling, made below a fresh folder `at`: the folder text of the
  // request, and the folder it names.
  struct Spelling {
    std::string name;
    std::function<std::pair<fs::path, fs::path>(const fs::path& at)> make;
  };
  const auto link = [](const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::create_directories(from.parent_path());
    fs::create_symlink(to, from);
  };
  const std::vector<Spelling> spellings = {
      {"a folder not made yet, then ..",
       [](const fs::path& at) {
         fs::create_directories(at / "Outs");
         return std::pair{at / "Outs" / "new" / "..", at / "Outs"};
       }},
      {"a link to a folder elsewhere",
       [&](const fs::path& at) {
         link(at / "Via" / "lnk", at / "Elsewhere");
         return std::pair{at / "Via" / "lnk", at / "Elsewhere"};
       }},
      {".. after a link (the link's parent, not Via)",
       [&](const fs::path& at) {
         fs::create_directories(at / "Via");
         link(at / "Via" / "lnk", at / "Far" / "Deep");
         return std::pair{at / "Via" / "lnk" / "..", at / "Far"};
       }},
      {"a link, a folder not made yet, then ..",
       [&](const fs::path& at) {
         link(at / "Via" / "lnk", at / "Elsewhere");
         return std::pair{at / "Via" / "lnk" / "new" / "..", at / "Elsewhere"};
       }},
  };

  const auto tools = sample_tools();
  for (std::size_t t = 0; t < tools.size(); ++t) {
    const Tool& tool = tools[t];
    if (!tool.names_output) continue;
    const std::string wanted = wanted_name(tool);
    for (std::size_t k = 0; k < spellings.size(); ++k) {
      SCOPED_TRACE(tool.name + ", " + spellings[k].name);
      const fs::path at = dir / "spelled" / std::to_string(t) / std::to_string(k);
      const auto [asked, real] = spellings[k].make(at);
      std::ofstream(real / wanted, std::ios::binary) << "the producer's own take";
      const auto before = digests(at);
      const auto r = post(tool.route, tool.body(asked));
      EXPECT_EQ(tool.written(r), (real / second_name(wanted)).string()) << bj::serialize(r);
      EXPECT_TRUE(fs::is_regular_file(real / second_name(wanted)));
      expect_kept(before, digests(at), tool.name);
      EXPECT_TRUE(leftovers(real).empty()) << ::testing::PrintToString(leftovers(real));
    }
  }
}

// A relative output path would land in the engine's working folder, which is
// nowhere the producer chose: every tool refuses it, says why, and writes
// nothing.
TEST_F(ProducerFiles, ARelativeOutputPathIsRefusedAndNothingIsWritten) {
  for (const Tool& tool : sample_tools()) {
    if (!tool.names_output) continue;
    SCOPED_TRACE(tool.name);
    // A folder of its own, and the producer's folder as seen from the engine's.
    for (const fs::path& relative : {fs::path("Relative Outs") / tool.name, src.lexically_relative(engine->root())}) {
      const auto before = digests(src);
      const auto r = post(tool.route, tool.body(relative));
      EXPECT_EQ(text(r.at("status")), "error") << bj::serialize(r);
      EXPECT_NE(bj::serialize(r).find("is relative; give the full path"), std::string::npos) << bj::serialize(r);
      EXPECT_FALSE(fs::exists(engine->root() / "Relative Outs"));
      EXPECT_EQ(digests(src), before);
    }
  }
}

// A dropped sound is kept under its own name, or beside a file already there
// under the next free name: neither the producer's file nor an earlier drop
// (another sound, perhaps, of the same name) is replaced, even when drops of
// one name arrive at once. The reply names the file really written.
TEST_F(ProducerFiles, ADropReplacesNoFileAndDropsOfOneNameEachKeepTheirOwn) {
  const fs::path drop = engine->home() / "Music" / "MPC" / "Dropped_Samples";
  const auto upload = [&](const std::string& name, const std::string& bytes) {
    api::Request req;
    req.method = "POST";
    req.target = "/api/enhancer/upload-sample?filename=" + api::url_encode(name);
    req.headers = {{"Content-Type", "application/octet-stream"}};
    req.body = bytes;
    const auto r = engine->request(req);
    EXPECT_EQ(r.status, 200) << r.body;
    const auto o = r.json().as_object();
    EXPECT_EQ(text(o.at("status")), "success") << r.body;
    EXPECT_EQ(o.at("bytes_received"), bytes.size()) << r.body;
    // The reply's two names agree with each other and with the bytes on disk.
    const fs::path written = text(o.at("filepath"));
    EXPECT_EQ(text(o.at("filename")), written.filename().string());
    EXPECT_EQ(read_bytes(written), bytes) << written;
    return written;
  };

  fs::create_directories(drop);
  std::ofstream(drop / "My Beat.wav", std::ios::binary) << "the producer's own beat";
  const auto before = digests(drop);
  EXPECT_EQ(upload("My Beat.wav", "a dropped beat"), drop / "My Beat 2.wav");
  expect_kept(before, digests(drop), "drop over the producer's file");

  EXPECT_EQ(upload("Twice.wav", "the first take"), drop / "Twice.wav");
  EXPECT_EQ(upload("Twice.wav", "the second take"), drop / "Twice 2.wav");
  EXPECT_EQ(read_bytes(drop / "Twice.wav"), "the first take");

  // Drops of one name at once: one file each, every one holding its own bytes.
  constexpr int kAtOnce = 6;
  std::vector<fs::path> written(kAtOnce);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kAtOnce; ++i)
      threads.emplace_back([&, i] { written[i] = upload("Burst.wav", "take " + std::to_string(i)); });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(std::set<fs::path>(written.begin(), written.end()).size(), static_cast<std::size_t>(kAtOnce));
  for (int i = 0; i < kAtOnce; ++i) EXPECT_EQ(read_bytes(written[i]), "take " + std::to_string(i));
  EXPECT_TRUE(leftovers(drop).empty()) << ::testing::PrintToString(leftovers(drop));
}

TEST_F(ProducerFiles, ABatchSweepsTheTemporaryFilesOfEnginesThatDied) {
  testsound::write_tone_wav(dir / "kick.wav", 0.3, 55);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const long gone = testsupport::ended_pid();
  const std::string dead_tmp = ".tess-" + std::to_string(gone) + "-3.tmp";
  const std::string dead_copy = ".tess-copy-" + std::to_string(gone) + "-4.tmp";
  // A writer still running (this test) and a producer's file of a like shape stay.
  const std::string live_tmp = ".tess-" + std::to_string(::getpid()) + "-5.tmp";
  for (const auto& n : {dead_tmp, dead_copy, live_tmp, std::string(".tess-notes.tmp")})
    std::ofstream(out / n) << "half";
  const auto r = post("/api/enhancer/batch",
                      bj::object{{"filepaths", bj::array{(dir / "kick.wav").string()}}, {"output_dir", out.string()}});
  EXPECT_EQ(text(r.at("status")), "success") << bj::serialize(r);
  EXPECT_FALSE(fs::exists(out / dead_tmp));
  EXPECT_FALSE(fs::exists(out / dead_copy));
  EXPECT_TRUE(fs::exists(out / live_tmp));
  EXPECT_TRUE(fs::exists(out / ".tess-notes.tmp"));
}

// A producer's save that lands under the tool's name while the tool writes:
// the engine is stopped just before its finished sound moves in, the save is
// made then (through a temporary file and a rename, as an editor saves), and
// the save stays byte for byte while the sound goes beside it, named in the
// reply.
class SaveDuringWrite : public ProducerFiles {
 protected:
  static void SetUpTestSuite() {
    pause = new api::SaveAtPublish();
    engine = new api::Engine({pause->env()});
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
    delete pause;
  }
  static inline api::SaveAtPublish* pause = nullptr;
};

TEST_F(SaveDuringWrite, EverySampleToolKeepsTheSaveAndWritesBesideIt) {
  for (const Tool& tool : sample_tools()) {
    SCOPED_TRACE(tool.name);
    const fs::path out = dir / "saves" / tool.name;
    const auto body = tool.body(out);
    bj::object reply;
    const fs::path target = pause->run([&] { reply = post(tool.route, body); }, "the producer's take, saved just now");
    ASSERT_FALSE(target.empty()) << "the tool never published a file: " << bj::serialize(reply);
    EXPECT_EQ(read_bytes(target), "the producer's take, saved just now");
    const fs::path written = tool.written(reply);
    EXPECT_EQ(written, target.parent_path() / second_name(target.filename().string())) << bj::serialize(reply);
    EXPECT_TRUE(fs::is_regular_file(written));
    EXPECT_EQ(read_bytes(written).substr(0, 4), "RIFF") << written;
    EXPECT_TRUE(leftovers(target.parent_path()).empty()) << ::testing::PrintToString(leftovers(target.parent_path()));
  }
}

TEST_F(ProducerFiles, AnAuditionRenderWritesNothingBesideTheSource) {
  const fs::path src = dir / "My Sounds";
  testsound::write_tone_wav(src / "kick.wav", 0.3, 55);
  const auto before = digests(src);
  const auto r = post("/api/enhancer/process?preview=1",
                      bj::object{{"filepath", (src / "kick.wav").string()}, {"output_path", (src / "x.wav").string()}});
  ASSERT_EQ(text(r.at("status")), "success") << bj::serialize(r);
  const fs::path cached = text(r.at("result").at("output_path"));
  EXPECT_TRUE(fs::is_regular_file(cached));
  EXPECT_FALSE(cached.string().starts_with(src.string())) << cached;
  EXPECT_EQ(digests(src), before);
  // The same setting heard again is the same cached file.
  const auto again = post("/api/enhancer/process?preview=1", bj::object{{"filepath", (src / "kick.wav").string()}});
  EXPECT_EQ(text(again.at("result").at("output_path")), cached.string());
}

}  // namespace

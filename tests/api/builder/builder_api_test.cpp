// The expansion builder on the running engine: generated kit trees (writer-made
// and foreign track data, legacy programs, previews, junk, a flat kit, an
// upper-case EXPANSION.XML, a linked sample folder) are scanned and built, and
// the results are checked with outside tools (xmllint, identify, gzip, Python).
// Cover previews, reveal (through the test engine's recording spawn log),
// themes and pack types complete the routes.
#include "api/harness.h"

#include "expansion_builder/tidy.h"
#include "support/small_disk.h"
#include "unit/artwork/pictures.h"
#include "unit/expansion_builder/fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace eb_test;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = ::pclose(p);
  if (rc != 0) out += "\n[exit " + std::to_string(WEXITSTATUS(rc)) + "]";
  return out;
}

std::string q(const fs::path& p) {
  std::string s = "'";
  for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + "'";
}

std::string body(const bj::object& o) { return bj::serialize(o); }

class Builder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    spawn_log_ = new fs::path(fs::temp_directory_path() / ("builder-spawn-" + std::to_string(::getpid()) + ".log"));
    engine_ = new api::Engine({{"TESSALOOP_SPAWN_LOG", spawn_log_->string()}});
  }
  static void TearDownTestSuite() {
    delete engine_;
    std::error_code ec;
    fs::remove(*spawn_log_, ec);
    delete spawn_log_;
  }

  // Polls until the build is over; the bound only keeps a broken build from
  // hanging the suite.
  static bj::object wait_idle() {
    bj::object st;
    for (int i = 0; i < 6000; ++i) {
      st = engine_->get("/api/builder/status").json().as_object();
      if (!st.at("is_running").as_bool()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return st;
  }

  static api::Engine* engine_;
  static fs::path* spawn_log_;
};
api::Engine* Builder::engine_ = nullptr;
fs::path* Builder::spawn_log_ = nullptr;

// Alpha: writer-made track data with its sample folder, a legacy program of
// the same stem, previews, junk, an upper-case EXPANSION.XML, a text file and
// a large cover picture; a second program whose sample folder is a link.
// alpha 2: a foreign program (another tool's layout) naming its samples by
// paths inside the kit. beta: a flat kit with bare names, a PNG saved as
// front.jpg and a smaller real picture.
void make_source(const fs::path& src, const fs::path& outside) {
  write_exporter_program(src / "Alpha/Boom Kick.xtd", {"kick.wav", "snare.wav"});
  write_bytes(src / "Alpha/Boom Kick.xpm", "<legacy/>");
  write_wav(src / "Alpha/[Previews]/Boom Kick.xtd.wav");
  write_bytes(src / "Alpha/.DS_Store", "junk");
  write_bytes(src / "Alpha/._Boom Kick.xtd", "junk");
  write_bytes(src / "Alpha/EXPANSION.XML", "<expansion><img>old.jpg</img></expansion>");
  write_bytes(src / "Alpha/readme.txt", "loose");
  pictures::write_picture(src / "Alpha/cover.jpg", 1200, 1300);
  write_exporter_program(src / "Alpha/Tape Loop.xtd", {"loop.wav"});
  fs::rename(src / "Alpha/Tape Loop_[TrackData]", outside / "Tape Loop samples");
  fs::create_directory_symlink(outside / "Tape Loop samples", src / "Alpha/Tape Loop_[TrackData]");

  const fs::path a2 = src / "alpha 2";
  write_wav(a2 / "Sounds/snare.wav");
  write_wav(a2 / "Sounds/hat.wav");
  bj::array insts;
  for (const char* s : {"snare.wav", "hat.wav"})
    insts.push_back(bj::object{{"version", 15},
                               {"layersv", bj::array{layer(std::string("Sounds/") + s, fs::path(s).stem().string())}}});
  write_track_doc(a2 / "Foreign Snares.xtd", kHeader16, program_doc("Whatever", insts, 2));

  const fs::path beta = src / "beta";
  write_wav(beta / "kick.wav");
  write_wav(beta / "clap.wav");
  const std::vector<mpc_exporter::TrackDataPad> pads{{"kick", "kick.wav", "Kick"}, {"clap", "clap.wav", "Clap"}};
  auto r = mpc_exporter::write_track_data("Flat", pads, beta / "Flat.xtd", false, "3.10");
  ASSERT_TRUE(r) << r.error();
  pictures::save(pictures::gradient(300, 300, 3), beta / "front.jpg", ".png");
  pictures::write_picture(beta / "zz.jpg", 600, 800);

  write_wav(src / "__MACOSX/x.wav");
  pictures::write_picture(src / "cover.jpg", 1500, 1000);
}

TEST_F(Builder, ScanBuildAndTheExpansionsOnDisk) {
  TempDir t;
  fs::create_directories(t / "outside");
  make_source(t / "Src", t / "outside");
  const fs::path target = t / "Out";
  write_bytes(target / "Instructions.md", "old instructions");

  auto scan = engine_->post_json("/api/builder/scan", body({{"source_path", (t / "Src").string()}})).json().as_object();
  EXPECT_EQ(scan.at("status"), "success");
  ASSERT_EQ(scan.at("total"), 3);
  const auto& kits = scan.at("kits").as_array();
  EXPECT_EQ(kits[0].at("name"), "Alpha");
  EXPECT_EQ(kits[1].at("name"), "alpha 2");
  EXPECT_EQ(kits[2].at("name"), "beta");
  EXPECT_EQ(scan.at("bundle_artwork"), "cover.jpg");
  for (const auto& bad : {(t / "Src/cover.jpg").string(), (t / "nope").string()}) {
    auto e = engine_->post_json("/api/builder/scan", body({{"source_path", bad}})).json();
    EXPECT_EQ(e.at("message"), "Source path is not a valid folder");
  }

  bj::object opts{{"source", (t / "Src").string()}, {"target", target.string()}, {"themed_naming", true},
                  {"theme", "Royalty"}, {"manufacturer", "  "}};
  auto started = engine_->post_json("/api/builder/start", body(opts)).json();
  EXPECT_EQ(started.at("status"), "started");
  const bj::object st = wait_idle();
  // Alpha's second program plays from a linked folder, which is not copied,
  // and beta's front.jpg (a PNG under a JPEG's name) is not its cover: the
  // build says so rather than calling itself a success.
  EXPECT_EQ(st.at("message"),
            bj::value("Converted 3 of 3 kits into official MPC Expansions in " + target.string() +
                      ". 2 of the built kits have items missing or left out (see their summaries): Alpha, beta."));
  EXPECT_EQ(st.at("built_count"), 3);
  EXPECT_EQ(st.at("target_folder"), bj::value(target.string()));
  const auto& logs = st.at("logs").as_array();
  EXPECT_EQ(logs.front(), "Resolved 3 kits in source folder.");
  EXPECT_EQ(logs.at(1), "[1/3] Processing kit: Alpha");
  EXPECT_EQ(logs.back(), "Finished with notes: 2 of the built kits have items missing or left out (see their "
                         "summaries): Alpha, beta.");
  const auto& sums = st.at("kit_summaries").as_array();
  ASSERT_EQ(sums.size(), 3u);
  const char* themed[] = {"Regina", "Rex", "Basil"};
  const char* covers[] = {"converted", "inherited", "converted"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sums[i].at("display_name"), themed[i]);
    EXPECT_EQ(sums[i].at("artwork_status"), covers[i]);
  }
  EXPECT_EQ(sums[0].at("renamed"), 2);  // Boom Kick and Tape Loop; the legacy program went first
  const std::string tape = expansion_builder::browser_name("Tape Loop", "xtd");
  EXPECT_EQ(sums[0].at("missing_samples"), (bj::array{bj::object{{"program", tape + ".xtd"}, {"reference", "loop.wav"}}}));
  EXPECT_EQ(sums[0].at("left_out"),
            (bj::array{bj::object{{"file", "Tape Loop_[TrackData]"},
                                  {"reason", "a link to a file or folder elsewhere; links are not followed, so what it "
                                             "points to is not in the expansion"}},
                       bj::object{{"file", "Boom Kick.xpm"},
                                  {"reason", "an older copy of the program Boom Kick.xtd, which the expansion carries"}}}));
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(sums[i].at("missing_samples").as_array().empty()) << sums[i];
    EXPECT_TRUE(sums[i].at("left_out").as_array().empty()) << sums[i];
  }
  EXPECT_EQ(sums[2].at("artwork_note"),
            "The kit's picture front.jpg was not made its cover: it is damaged or is not the kind of picture its name "
            "says; it is not in the expansion.");
  // A file in the target that the builder did not write stays as it was.
  EXPECT_EQ(read_bytes(target / "Instructions.md"), "old instructions");

  const int sides[] = {1000, 1000, 600};
  const char* names[] = {"Alpha", "alpha 2", "beta"};
  for (std::size_t i = 0; i < 3; ++i) {
    const fs::path exp = target / names[i];
    std::string xml_name, cover_name;
    for (const auto& e : fs::directory_iterator(exp)) {
      const std::string name = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      if (e.is_directory()) {
        // A folder of samples that a program names by a path keeps its place.
        EXPECT_TRUE(name.ends_with("_[TrackData]") || name == "Sounds") << exp << ": " << name;
      } else if (name == ".tessaloop-files") {
        // The record of what the engine wrote, so a rebuild keeps what the producer adds.
      } else if (name == "Expansion.xml" || name == "EXPANSION.XML") {
        EXPECT_TRUE(xml_name.empty()) << "two Expansion.xml in " << exp;
        xml_name = name;
      } else if (ext == ".jpg") {
        EXPECT_TRUE(cover_name.empty()) << "two covers in " << exp;
        cover_name = name;
      } else {
        EXPECT_EQ(ext, ".xtd") << exp << ": " << name;
      }
    }
    ASSERT_FALSE(cover_name.empty()) << exp;
    EXPECT_EQ(run("xmllint --noout " + q(exp / xml_name)), "");
    std::string img = run("xmllint --xpath 'string(//img)' " + q(exp / xml_name));
    while (!img.empty() && img.back() == '\n') img.pop_back();
    EXPECT_EQ(img, cover_name);
    EXPECT_EQ(run("identify -format '%m %w %h %Q' " + q(exp / cover_name)),
              "JPEG " + std::to_string(sides[i]) + " " + std::to_string(sides[i]) + " 75");
    for (const auto& e : fs::recursive_directory_iterator(exp)) {
      if (e.path().extension() != ".xtd") continue;
      EXPECT_EQ(run("gzip -t " + q(e.path()) + " 2>&1"), "") << e.path();
      const std::string py =
          "import gzip,json,sys; t=gzip.open(sys.argv[1]).read().decode(); print(json.loads(t[t.index('{'):])"
          "['data']['name'], end='')";
      EXPECT_EQ(run("python3 -c \"" + py + "\" " + q(e.path())), e.path().stem().string());
    }
  }
  // The kit's own upper-case Expansion.xml was rewritten, not doubled.
  EXPECT_TRUE(fs::exists(target / "Alpha/EXPANSION.XML"));
  // The linked sample folder was not copied, and nothing was written into it.
  EXPECT_EQ(names_in(t / "outside/Tape Loop samples"), (std::set<std::string>{"loop.wav"}));
  // The flat kit's samples moved into the sample folder of its program.
  const std::string flat = expansion_builder::browser_name("Flat", "xtd");
  EXPECT_EQ(names_in(target / "beta" / (flat + "_[TrackData]")), (std::set<std::string>{"clap.wav", "kick.wav"}));
  // The foreign program was regenerated around the copied samples.
  const std::string foreign = expansion_builder::browser_name("Foreign Snares", "xtd");
  EXPECT_EQ(names_in(target / "alpha 2" / (foreign + "_[TrackData]")), (std::set<std::string>{"hat.wav", "snare.wav"}));

  // overwrite false: every kit is skipped and nothing is touched.
  const auto when = fs::last_write_time(target / "beta" / (flat + ".xtd"));
  opts["overwrite"] = false;
  engine_->post_json("/api/builder/start", body(opts));
  const bj::object again = wait_idle();
  EXPECT_EQ(again.at("skipped_count"), 3);
  EXPECT_EQ(again.at("built_count"), 0);
  EXPECT_EQ(again.at("logs").as_array().at(2), "Skipping Alpha (already exists)");
  EXPECT_EQ(fs::last_write_time(target / "beta" / (flat + ".xtd")), when);
}

TEST_F(Builder, CancelMidCopyLeavesNoHalfFolder) {
  TempDir t;
  write_exporter_program(t / "Src/A1/One.xtd", {"a.wav"});
  // Enough entries that the copy of the second kit is long under way when the
  // poll sees that kit start.
  write_exporter_program(t / "Src/B2/Two.xtd", {"b.wav"});
  for (int i = 0; i < 4000; ++i) write_wav(t / "Src/B2/Two_[TrackData]" / ("f" + std::to_string(i) + ".wav"));
  write_bytes(t / "Out/Instructions.md", "x");
  bj::object opts{{"source", (t / "Src").string()}, {"target", (t / "Out").string()}};
  EXPECT_EQ(engine_->post_json("/api/builder/start", body(opts)).json().at("status"), "started");
  auto refused = engine_->post_json("/api/builder/start", body(opts)).json();
  EXPECT_EQ(refused.at("status"), "error");
  EXPECT_EQ(refused.at("message"), "A build is already running.");
  for (int i = 0; i < 60000; ++i) {
    const auto st = engine_->get("/api/builder/status").json();
    if (st.at("current_index") == 2 || !st.at("is_running").as_bool()) break;
  }
  EXPECT_EQ(engine_->post_json("/api/builder/cancel", "{}").json().at("status"), "cancel_requested");
  const bj::object st = wait_idle();
  EXPECT_EQ(st.at("message"), "Build cancelled after converting 1 kits.");
  EXPECT_TRUE(st.at("cancel_requested").as_bool());
  for (const auto& line : st.at("logs").as_array()) EXPECT_NE(line, "All expansion conversions completed successfully!");
  // Nothing of the cancelled kit is left, hidden or not.
  EXPECT_EQ(names_in(t / "Out"), (std::set<std::string>{"A1", "Instructions.md"}));
  EXPECT_EQ(read_bytes(t / "Out/Instructions.md"), "x");

  // A start whose source is missing ends with its text in `error`.
  engine_->post_json("/api/builder/start", body({{"source", (t / "nope").string()}, {"target", "x"}}));
  const bj::object failed = wait_idle();
  EXPECT_EQ(failed.at("error"), "Source kits folder does not exist.");
  EXPECT_FALSE(failed.at("cancel_requested").as_bool());
  EXPECT_EQ(engine_->post_json("/api/builder/start", R"({"source":"x"})").status, 422);
}

// A 16-bit WAV of a short tone, written by sox.
void sox_tone(const fs::path& p, int hz) {
  fs::create_directories(p.parent_path());
  ASSERT_EQ(run("sox -n -b 16 -r 44100 " + q(p) + " synth 0.2 sine " + std::to_string(hz) + " 2>&1"), "");
}

// The sample files a program's pads play, with their slice ends.
std::vector<std::pair<std::string, std::int64_t>> played_samples(const fs::path& program) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  const TrackFile t = read_track(program);
  for (const auto& inst : t.doc.at("data").at("program").at("drum").at("instruments").as_array())
    for (const auto& layer : inst.at("layersv").as_array())
      if (!layer.at("sampleFile").as_string().empty())
        out.emplace_back(std::string(layer.at("sampleFile").as_string()),
                         layer.at("sliceInfo").at("End").to_number<std::int64_t>());
  return out;
}

TEST_F(Builder, TheKitsAreOnlyReadAndAFolderOfSoundsBecomesAPlayableExpansion) {
  TempDir t;
  const char* sounds[] = {"Kick.wav", "Snare.wav", "Hat.wav", "Clap.wav"};
  int hz = 110;
  for (const char* s : sounds) sox_tone(t / "Drums" / s, hz *= 2);

  // The kit's own folder as the destination: refused, and the kit stays byte
  // for byte as it was.
  const auto before = tree_digests(t.path());
  const auto kit_before = tree_digests(t / "Drums");
  engine_->post_json("/api/builder/start", body({{"source", (t / "Drums").string()}, {"target", t.path().string()}}));
  const bj::object refused = wait_idle();
  const std::string refusal(refused.at("error").as_string());
  EXPECT_TRUE(refusal.starts_with("The expansion folder " + (t / "Drums").string())) << refusal;
  EXPECT_EQ(refused.at("built_count"), 0);
  EXPECT_EQ(tree_digests(t.path()), before);

  // Elsewhere, the four sounds become an expansion whose program plays them.
  engine_->post_json("/api/builder/start", body({{"source", (t / "Drums").string()}, {"target", (t / "Out").string()}}));
  const bj::object st = wait_idle();
  ASSERT_EQ(st.at("built_count"), 1) << bj::serialize(st);
  const auto& summary = st.at("kit_summaries").as_array().at(0);
  EXPECT_EQ(summary.at("programs"), 1);
  EXPECT_EQ(summary.at("samples"), 4);
  const fs::path exp = t / "Out/Drums";
  fs::path program;
  for (const auto& e : fs::directory_iterator(exp))
    if (e.path().extension() == ".xtd") program = e.path();
  ASSERT_FALSE(program.empty());
  const fs::path samples = exp / (program.stem().string() + "_[TrackData]");
  const auto played = played_samples(program);
  ASSERT_EQ(played.size(), 4u);
  std::set<std::string> names;
  for (const auto& [file, end] : played) {
    names.insert(file);
    EXPECT_EQ(run("soxi -t " + q(samples / file)), "wav\n") << file;
    EXPECT_EQ(end, std::stoll(run("soxi -s " + q(samples / file))) - 1) << file;
  }
  EXPECT_EQ(names, (std::set<std::string>{"Clap.wav", "Hat.wav", "Kick.wav", "Snare.wav"}));
  EXPECT_EQ(tree_digests(t / "Drums"), kit_before);
}

TEST_F(Builder, AForeignProgramIsRelinkedAndASoundFromOutsideIsCopiedIn) {
  TempDir t;
  const fs::path kit = t / "Src/Foreign";
  sox_tone(kit / "Foreign_[TrackData]/001_808 Boom.wav", 55);
  sox_tone(t / "elsewhere/snare.wav", 440);
  const std::string outside = (t / "elsewhere/snare.wav").string();
  // Another tool's layout (no synthSection), an older header, a Windows path
  // to a sound that is in the kit and an absolute path to one that is not.
  bj::array insts;
  insts.push_back(bj::object{{"version", 15},
                             {"layersv", bj::array{layer("C:\\Users\\Kim\\Samples\\001_808 Boom.wav", "001_808 Boom")}}});
  insts.push_back(bj::object{{"version", 15}, {"layersv", bj::array{layer(outside, "snare")}}});
  write_track_doc(kit / "Foreign.xtd", "ACVS\n3.6.0.110\nSerialisableTrackData\njson\nWindows\n",
                  program_doc("Something Else", insts, 2));

  engine_->post_json("/api/builder/start", body({{"source", (t / "Src").string()}, {"target", (t / "Out").string()}}));
  const bj::object st = wait_idle();
  ASSERT_EQ(st.at("built_count"), 1) << bj::serialize(st);
  const std::string stem = expansion_builder::browser_name("Foreign", "xtd");
  const fs::path exp = t / "Out/Foreign";
  const TrackFile program = read_track(exp / (stem + ".xtd"));
  EXPECT_EQ(program.header, kHeader16);
  EXPECT_EQ(program.doc.at("data").at("name"), bj::value(stem));
  EXPECT_EQ(program.doc.at("data").at("program").at("name"), bj::value(stem));
  const auto& instruments = program.doc.at("data").at("program").at("drum").at("instruments").as_array();
  EXPECT_EQ(instruments.at(0).at("layersv").at(0).at("sampleFile"), "001_808 Boom.wav");
  EXPECT_EQ(instruments.at(1).at("layersv").at(0).at("sampleFile"), "snare.wav");
  // The sound from outside the kit is copied in, and the one outside is left as it was.
  EXPECT_EQ(names_in(exp / (stem + "_[TrackData]")), (std::set<std::string>{"001_808 Boom.wav", "snare.wav"}));
  EXPECT_EQ(read_bytes(exp / (stem + "_[TrackData]/snare.wav")), read_bytes(outside));

  const auto& summary = st.at("kit_summaries").as_array().at(0);
  EXPECT_EQ(summary.at("renamed"), 1);
  EXPECT_TRUE(summary.at("unresolved_references").as_array().empty());
  EXPECT_EQ(summary.at("relinked_references"),
            (bj::array{bj::object{{"program", stem + ".xtd"},
                                  {"reference", outside},
                                  {"sample", stem + "_[TrackData]/snare.wav"},
                                  {"reason", "copied in from outside the kit"}}}));
  const std::string line = "Foreign: " + stem + ".xtd names " + outside + "; it plays " + stem +
                           "_[TrackData]/snare.wav, copied in from outside the kit";
  bool logged = false;
  for (const auto& l : st.at("logs").as_array()) logged |= l == bj::value(line);
  EXPECT_TRUE(logged) << bj::serialize(st.at("logs"));
}

TEST_F(Builder, FailedKitsAreNamedAndAKilledBuildIsBuiltAgain) {
  TempDir t;
  write_exporter_program(t / "Src/Alpha/Alpha.xtd", {"a.wav"});
  // A named pipe where a sound should be: the copy cannot read it.
  write_exporter_program(t / "Src/Piped/Piped.xtd", {"p.wav"});
  ASSERT_EQ(::mkfifo((t / "Src/Piped/Piped_[TrackData]/pipe.wav").c_str(), 0600), 0);
  engine_->post_json("/api/builder/start", body({{"source", (t / "Src").string()}, {"target", (t / "Out").string()}}));
  bj::object st = wait_idle();
  EXPECT_EQ(st.at("built_count"), 1);
  EXPECT_EQ(st.at("failed_count"), 1);
  const auto& failure = st.at("failed_kits").as_array().at(0);
  EXPECT_EQ(failure.at("name"), "Piped");
  EXPECT_NE(std::string(failure.at("reason").as_string()).find("pipe.wav"), std::string::npos) << failure;
  EXPECT_EQ(st.at("message"), bj::value("Converted 1 of 2 kits into official MPC Expansions in " +
                                        (t / "Out").string() + ". 1 of 2 kits failed: Piped."));
  EXPECT_EQ(names_in(t / "Out"), (std::set<std::string>{"Alpha"}));

  // A build killed in the middle of a kit leaves nothing that looks built.
  fs::remove(t / "Src/Piped/Piped_[TrackData]/pipe.wav");
  for (int i = 0; i < 3000; ++i) write_wav(t / "Src/Piped/Piped_[TrackData]" / ("f" + std::to_string(i) + ".wav"));
  {
    api::Engine doomed;
    doomed.post_json("/api/builder/start", body({{"source", (t / "Src").string()}, {"target", (t / "Killed").string()},
                                                {"overwrite", false}}));
    bool copying = false;
    for (int i = 0; i < 200000 && !copying; ++i)
      for (const auto& name : names_in(t / "Killed")) copying |= name.starts_with(".kit-stage-");
    ASSERT_TRUE(copying);
    ASSERT_EQ(::kill(doomed.pid(), SIGKILL), 0);
    ::waitpid(doomed.pid(), nullptr, 0);
  }
  // Kits are built side by side: Alpha may be finished or under way too.
  for (const auto& name : names_in(t / "Killed"))
    EXPECT_TRUE(name == "Alpha" || name.starts_with(".kit-stage-")) << name;
  // The next build sweeps the leftovers and builds what was not finished,
  // although existing expansions are not to be overwritten.
  engine_->post_json("/api/builder/start", body({{"source", (t / "Src").string()}, {"target", (t / "Killed").string()},
                                                {"overwrite", false}}));
  st = wait_idle();
  EXPECT_EQ(st.at("built_count").as_int64() + st.at("skipped_count").as_int64(), 2) << bj::serialize(st.at("logs"));
  EXPECT_EQ(st.at("failed_count"), 0);
  EXPECT_EQ(names_in(t / "Killed"), (std::set<std::string>{"Alpha", "Piped"}));
  const auto& rebuilt = st.at("kit_summaries").as_array().back();
  EXPECT_EQ(rebuilt.at("name"), "Piped");
  EXPECT_EQ(rebuilt.at("samples"), 3001);
}

TEST_F(Builder, AKitThatDoesNotFitOnTheTargetFailsAndTheRestAreBuilt) {
  TempDir t;
  const testsupport::SmallDisk disk(t / "Card", 1024 * 1024);
  if (!disk.ok()) GTEST_SKIP() << "this machine refuses to mount a small file system: " << disk.why();
  write_exporter_program(t / "Src/Large/Large.xtd", {"a.wav"});
  write_wav(t / "Src/Large/Large_[TrackData]/long.wav", 1024 * 1024);
  write_exporter_program(t / "Src/Small/Small.xtd", {"s.wav"});
  engine_->post_json("/api/builder/start",
                     body({{"source", (t / "Src").string()}, {"target", (t / "Card").string()}, {"artwork_choice", "none"}}));
  const bj::object st = wait_idle();
  EXPECT_EQ(st.at("built_count"), 1);
  ASSERT_EQ(st.at("failed_count"), 1) << bj::serialize(st);
  const auto& failure = st.at("failed_kits").as_array().at(0);
  EXPECT_EQ(failure.at("name"), "Large");
  EXPECT_NE(std::string(failure.at("reason").as_string()).find("No space left on device"), std::string::npos) << failure;
  EXPECT_EQ(names_in(t / "Card"), (std::set<std::string>{"Small"}));
}

TEST_F(Builder, ApplyAndUploadCoverPreviews) {
  TempDir t;
  pictures::write_picture(t / "pick/a.jpg", 50, 50);
  pictures::save(pictures::gradient(90, 60, 3), t / "pick/Cover.PNG", ".png");
  auto r = engine_->post_json("/api/builder/apply-artwork",
                              body({{"image_path", "\"file://" + (t / "pick").string() + "\""}, {"package_name", "x"}}))
               .json()
               .as_object();
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(r.at("original_path"), bj::value((t / "pick/Cover.PNG").string()));
  EXPECT_EQ(r.at("original_width"), 90);
  EXPECT_EQ(r.at("message"), "Image center-cropped and resized to 1000×1000 JPEG");
  const std::string cover = std::string(r.at("artwork_path").as_string());
  EXPECT_TRUE(cover.starts_with(fs::canonical(engine_->home()).string() + "/.cache/mpc-pellucine/preview_cache/artwork_custom_"));
  EXPECT_EQ(run("identify -format '%m %w %h %Q' " + q(cover)), "JPEG 1000 1000 75");

  // Stored 400 x 300 with EXIF orientation 6: the upright picture is 300 x 400.
  pictures::save(pictures::gradient(400, 300, 3), t / "side.jpg", ".jpg", 6);
  r = engine_->post_json("/api/builder/apply-artwork",
                         body({{"image_path", (t / "side.jpg").string()}, {"crop", {{"x", 0}, {"y", 0}, {"size", 9999}}}}))
          .json()
          .as_object();
  EXPECT_EQ(r.at("original_width"), 300);
  EXPECT_EQ(r.at("original_height"), 400);
  EXPECT_EQ(r.at("message"), "Image cropped to your square and resized to 1000×1000 JPEG");

  // Grey with alpha stays grey; PNG bytes named .jpg decode by their content.
  pictures::save(pictures::gradient(80, 80, 2), t / "grey.jpg", ".png");
  r = engine_->post_json("/api/builder/apply-artwork", body({{"image_path", (t / "grey.jpg").string()}})).json().as_object();
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  {
    pictures::init();
    vips::VImage grey = vips::VImage::new_from_file(std::string(r.at("artwork_path").as_string()).c_str());
    ASSERT_EQ(grey.bands(), 3);
    EXPECT_LE((grey[0] - grey[1]).abs().max(), 3.0);  // JPEG rounding only
    EXPECT_LE((grey[0] - grey[2]).abs().max(), 3.0);
  }

  struct Refusal {
    std::string path, message;
  };
  write_bytes(t / "photo.jpg", "words, not a picture");
  pictures::write_picture(t / "gifs/x.gif", 10, 10, ".png");
  const Refusal refusals[] = {
      {"", "Source image not found on disk: "},
      {(t / "gifs").string(), "No image file found in directory '" + (t / "gifs").string() + "'"},
  };
  for (const auto& c : refusals) {
    auto e = engine_->post_json("/api/builder/apply-artwork", body({{"image_path", c.path}})).json();
    EXPECT_EQ(e.at("status"), "error");
    EXPECT_EQ(e.at("message"), bj::value(c.message));
  }
  auto undecodable = engine_->post_json("/api/builder/apply-artwork", body({{"image_path", (t / "photo.jpg").string()}})).json();
  EXPECT_TRUE(std::string(undecodable.at("message").as_string()).starts_with("Failed to decode image file: "));

  // Uploads: the raw body, an optional crop from the query.
  pictures::write_picture(t / "big.jpg", 3000, 2000);
  const std::string big = read_bytes(t / "big.jpg");
  auto up = engine_->request({.method = "POST", .target = "/api/builder/upload-artwork?x=5&y=5",
                              .headers = {{"Content-Type", "image/jpeg"}}, .body = big})
                .json()
                .as_object();
  ASSERT_EQ(up.at("status"), "success") << bj::serialize(up);
  EXPECT_FALSE(up.contains("original_path"));
  EXPECT_EQ(up.at("original_width"), 3000);
  EXPECT_EQ(up.at("original_height"), 2000);
  EXPECT_EQ(up.at("message"), "Dropped image cropped and auto-resized to 1000×1000 JPEG (MPC OS standard)");
  EXPECT_EQ(run("identify -format '%w %h %Q' " + q(std::string(up.at("artwork_path").as_string()))), "1000 1000 75");
  EXPECT_EQ(engine_->request({.method = "POST", .target = "/api/builder/upload-artwork?x=abc", .headers = {}, .body = big}).status, 400);
  auto empty = engine_->request({.method = "POST", .target = "/api/builder/upload-artwork", .headers = {}, .body = ""}).json();
  EXPECT_EQ(empty.at("message"), "Uploaded image is empty");
}

TEST_F(Builder, RevealThemesAndPackTypes) {
  TempDir t;
  fs::create_directories(t / "Plain");
  fs::create_directories(t / "Kit.Vol");
  write_bytes(t / "Plain/file.xtd", "x");
  std::error_code ec;
  fs::remove(*spawn_log_, ec);
  for (const auto& p : {t / "Plain", t / "Plain/file.xtd", t / "Kit.Vol"})
    EXPECT_EQ(engine_->post_json("/api/builder/reveal", body({{"target_path", p.string()}})).json().at("status"),
              "success");
  auto missing = engine_->post_json("/api/builder/reveal", body({{"target_path", (t / "gone").string()}})).json();
  EXPECT_EQ(missing.at("message"), "Folder does not exist");
  const std::string log = read_bytes(*spawn_log_);
  const std::string want = bj::serialize(bj::array{"xdg-open", (t / "Plain").string()}) + "\n" +
                           bj::serialize(bj::array{"xdg-open", (t / "Plain").string()}) + "\n" +
                           bj::serialize(bj::array{"xdg-open", t.path().string()}) + "\n";
  EXPECT_EQ(log, want);  // nothing for the missing path

  const auto themes = engine_->get("/api/builder/themes").json().as_array();
  ASSERT_EQ(themes.size(), 8u);
  EXPECT_EQ(themes.back().at("id"), "general");
  EXPECT_TRUE(themes.back().at("keywords").as_array().empty());
  const auto packs = engine_->get("/api/builder/pack-types").json().as_array();
  ASSERT_EQ(packs.size(), 5u);
  EXPECT_EQ(packs[0].at("id"), "small");
  EXPECT_EQ(packs[4].at("styles").as_array().size(), 4u);
  const auto drawn = engine_->post_json("/api/builder/generate-artwork", R"({"engine":"x","prompt":"y"})");
  ASSERT_EQ(drawn.status, 200);
  EXPECT_EQ(drawn.json().at("engine"), "x");
}

}  // namespace

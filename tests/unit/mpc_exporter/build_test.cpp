/*
 * Builds drum and keygroup kits in temporary folders from small generated wavs and checks what
 * lands on disk: pad copies, the program, the manifest, the cover and the record of the files the
 * engine owns. Many tests build through build_in_place, which puts the records as written back
 * into the caller's vector, so a later build starts from what the earlier one returned. Where the
 * untouched input matters, or only some pads are to be rewritten, the exporter is called directly.
 * Small helpers turn a folder or a program into sets, lists and maps that compare in one step.
 * Record positions count from 0, while the numbers in pad file names count from 001.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>

#include "mpc_exporter/mpc_exporter.h"
#include "ownership/ownership.h"
#include "platform/home_fake.h"
#include "build_in_place.h"
#include "support.h"
#include "support/record_text.h"

namespace mx = mpc_exporter;
namespace fs = std::filesystem;
using testsupport::Fmt;
using testsupport::TempDir;

namespace {

// Lists one level, files and folders alike. With the error code passed in, a folder that cannot be
// opened gives an empty set, so a missing kit shows up as a failed comparison and not as an
// exception.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> s;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) s.insert(e.path().filename().string());
  return s;
}

// Sources named after their role, 0.25 s of 16-bit 44.1 kHz mono each.
std::vector<records::SampleInfo> library(const fs::path& dir, std::size_t n) {
  // The roles repeat every six records, which is where the expected names come from: record 15 is
  // roles[15 % 6], or roles[3], so its pad file is "016_Clap 15.wav".
  static const char* roles[] = {"Kick", "Snare", "Hihat", "Clap", "808 Bass", "Perc"};
  std::vector<records::SampleInfo> v;
  for (std::size_t i = 0; i < n; ++i) {
    records::SampleInfo s;
    const std::string role = roles[i % 6];
    // The source number is 7 ahead of the index, so record 0 is "007_Kick 0.wav" while its pad
    // copy is expected as "001_Kick 0.wav". A copy that kept the source's number would fail the
    // name checks.
    s.filepath = (dir / fmt::format("{:03}_{} {}.wav", i + 7, role, i)).string();
    s.filename = fs::path(s.filepath).filename().string();
    s.category_heuristic = role;
    // One frame more for each record makes the files differ in length, so comparing bytes also
    // catches a pad that was given another record's sound.
    testsupport::write_file(s.filepath, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 11025 + i));
    v.push_back(std::move(s));
  }
  return v;
}

// Returns the sample file names a program refers to, in instrument order. Layers without a file
// are dropped, so a place in the result is not a pad number once a pad is empty.
std::vector<std::string> layer_files(const fs::path& xtd) {
  const std::string text = testsupport::gunzip(testsupport::read_file(xtd));
  // The unpacked program has text lines such as "ACVS" ahead of its JSON, so parsing starts at the
  // first brace. Without a brace, substr throws and the test fails there.
  const auto doc = boost::json::parse(text.substr(text.find('{'))).as_object();
  std::vector<std::string> out;
  for (const auto& inst : doc.at("data").at("program").at("drum").at("instruments").as_array())
    for (const auto& l : inst.at("layersv").as_array())
      if (!l.at("sampleFile").as_string().empty()) out.emplace_back(l.at("sampleFile").as_string());
  return out;
}

}  // namespace

TEST(DrumExpansion, SixteenPadFolderLayout) {
  TempDir t;
  auto samples = library(t / "lib", 20);
  samples[3].filepath = "";  // no file name: position 3 is used up without a file
  // One kit name is expected in three spellings: "Deep House" for the folder and the program,
  // "deephouse" inside the cover's file name, and "Deep House!" unchanged as the manifest's title.
  auto pkg = testsupport::build_in_place("Deep House!", samples, (t / "out").string(), false, "3.10", std::nullopt, false);
  ASSERT_TRUE(pkg) << pkg.error();
  const fs::path kit = t / "out" / "Deep House";
  EXPECT_EQ(pkg->kit_dir, kit);
  EXPECT_EQ(pkg->trimmed_count, 0u);
  EXPECT_EQ(names_in(kit), (std::set<std::string>{".tessaloop-files", "Deep House.xtd", "Deep House_[TrackData]",
                                                  "com.tessaloop.ai.deephouse.jpg", "Expansion.xml"}));
  // Twenty records go in, but only positions 0 to 15 have a pad, and position 3 has no file: 16 -
  // 1 = 15 files. The numbers do not close up, so 004 is missing and 016 is still used.
  const auto pads = names_in(kit / "Deep House_[TrackData]");
  EXPECT_EQ(pads.size(), 15u);
  EXPECT_TRUE(pads.contains("001_Kick 0.wav"));
  EXPECT_TRUE(pads.contains("005_808 Bass 4.wav"));
  EXPECT_TRUE(pads.contains("016_Clap 15.wav"));
  for (const auto& p : pads) {
    EXPECT_FALSE(p.starts_with("004_")) << p;
  }
  // Byte copies, and the durations learned on the way.
  EXPECT_EQ(testsupport::read_file(kit / "Deep House_[TrackData]" / "001_Kick 0.wav"),
            testsupport::read_file(samples[0].filepath));
  // The helper that makes the records sets no duration, so 0.25 s can only have been measured by
  // the build and handed back through build_in_place.
  EXPECT_NEAR(samples[0].duration, 11025.0 / 44100, 1e-6);
  EXPECT_EQ(samples[16].duration, 0.0f);  // beyond the 16 positions

  // Empty layers are left out of this list, so index 3 holds the file of record 4. The block below
  // looks at the instruments themselves to show which pad is the empty one.
  const auto files = layer_files(kit / "Deep House.xtd");
  ASSERT_EQ(files.size(), 15u);
  EXPECT_EQ(files[3], "005_808 Bass 4.wav");
  // The skipped record leaves its pad empty; the later records stay on their
  // own pads.
  {
    const std::string text = testsupport::gunzip(testsupport::read_file(kit / "Deep House.xtd"));
    const auto doc = boost::json::parse(text.substr(text.find('{'))).as_object();
    const auto& inst = doc.at("data").at("program").at("drum").at("instruments").as_array();
    EXPECT_EQ(inst.at(3).at("layersv").at(0).at("sampleFile").as_string(), "");
    EXPECT_EQ(inst.at(4).at("layersv").at(0).at("sampleFile").as_string(), "005_808 Bass 4.wav");
  }
  const std::string xml = testsupport::read_file(kit / "Expansion.xml");
  EXPECT_NE(xml.find("<title>Deep House!</title>"), std::string::npos);
  EXPECT_NE(xml.find("<type>drum</type>"), std::string::npos);
  // The outside tools are used only where they are installed; elsewhere these checks are skipped
  // and the test can still pass.
  if (testsupport::have_tool("xmllint")) {
    EXPECT_EQ(testsupport::run({"xmllint", "--noout", (kit / "Expansion.xml").string()}).code, 0);
  }
  if (testsupport::have_tool("gzip")) {
    EXPECT_EQ(testsupport::run({"gzip", "-t", (kit / "Deep House.xtd").string()}).code, 0);
  }
}

TEST(DrumExpansion, ExportWrapperSpreadsSixteenPadsOverSixtyFourZones) {
  TempDir t;
  const auto sixteen = library(t / "lib", 16);
  const auto before = sixteen;
  auto pkg = mx::export_drum_kit("Zones", sixteen, (t / "out").string(), true, "3.10");
  ASSERT_TRUE(pkg) << pkg.error();
  EXPECT_EQ(sixteen, before);  // the caller's records are untouched
  // Each record fills four zones in a row: record 0 becomes files 001 to 004 and record 15 becomes
  // 061 to 064, which makes 16 * 4 = 64 files.
  const auto pads = names_in(pkg->kit_dir / "Zones_[TrackData]");
  EXPECT_EQ(pads.size(), 64u);
  EXPECT_TRUE(pads.contains("001_Kick 0.wav"));
  EXPECT_TRUE(pads.contains("004_Kick 0.wav"));
  EXPECT_TRUE(pads.contains("064_Clap 15.wav"));
  EXPECT_EQ(layer_files(pkg->kit_dir / "Zones.xtd").size(), 64u);
  const std::string text = testsupport::gunzip(testsupport::read_file(pkg->kit_dir / "Zones.xtd"));
  EXPECT_TRUE(text.starts_with("ACVS\n3.6.0.129\n"));

  // Ten records are not spread although the flag is set: the kit gets 10 files, not 40.
  auto ten = mx::export_drum_kit("Ten", library(t / "lib10", 10), (t / "out").string(), true, "3.10");
  ASSERT_TRUE(ten);
  EXPECT_EQ(names_in(ten->kit_dir / "Ten_[TrackData]").size(), 10u);
}

// A kit moved to a legacy target learns where each pad now is, also a pad
// whose source already lay in the kit's sample folder under another number.
TEST(DrumExpansion, LegacyTargetNamesTheFilesItWrote) {
  TempDir t;
  auto samples = library(t / "lib", 4);
  const std::string out = (t / "out").string();
  ASSERT_TRUE(testsupport::build_in_place("Move", samples, out, false, "3.10", std::nullopt, false));
  const fs::path kit = t / "out" / "Move";
  const fs::path inside = kit / "Move_[TrackData]" / "808_Bass.wav";
  // 9000 frames, unlike the library's 11025 and up, so the bytes show whether pad 2 ends up with
  // this sound or with the one it had before.
  testsupport::write_file(inside, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 9000));
  // Read before the second build, so the comparison at the end does not depend on this file
  // outliving the change of layout.
  const std::string bytes = testsupport::read_file(inside);
  samples[2].filepath = inside.string();
  ASSERT_TRUE(testsupport::build_in_place("Move", samples, out, false, "2.15", std::nullopt, false));
  // A 2.x kit keeps its pads loose beside the program, so the record has to move from the sample
  // folder up to the kit folder itself.
  EXPECT_EQ(fs::path(samples[2].filepath).parent_path(), kit);
  for (const auto& rec : samples) {
    ASSERT_TRUE(fs::exists(rec.filepath)) << rec.filepath;
  }
  EXPECT_EQ(testsupport::read_file(samples[2].filepath), bytes);
}

// The same on a current target, where the file a record named can be taken
// by another pad's copy (pad 3's library sound is written as "004_Clap 3.wav"):
// the record names the copy that holds its own sound.
TEST(DrumExpansion, CurrentTargetNamesTheFilesItWrote) {
  TempDir t;
  auto samples = library(t / "lib", 4);
  const std::string out = (t / "out").string();
  ASSERT_TRUE(testsupport::build_in_place("Move", samples, out, false, "3.10", std::nullopt, false));
  const fs::path folder = t / "out" / "Move" / "Move_[TrackData]";
  // This is the copy of record 3. Once record 2 names it as its source, the next build has to read
  // it for pad 2 and also write record 3's library sound under the same name, so the order of
  // reading and writing matters.
  const fs::path inside = folder / "004_Clap 3.wav";
  ASSERT_TRUE(fs::exists(inside));
  testsupport::write_file(inside, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 9000));
  const std::string bytes = testsupport::read_file(inside);
  samples[2].filepath = inside.string();
  // build_in_place replaces the records after each build, so the second round starts from the path
  // the first one returned. It shows that the naming holds when a kit is exported again from its
  // own files.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(testsupport::build_in_place("Move", samples, out, false, "3.10", std::nullopt, false)) << round;
    EXPECT_EQ(fs::path(samples[2].filepath).parent_path(), folder) << round;
    for (const auto& rec : samples) ASSERT_TRUE(fs::exists(rec.filepath)) << round << ": " << rec.filepath;
    EXPECT_EQ(testsupport::read_file(samples[2].filepath), bytes) << round;
  }
}

TEST(DrumExpansion, LegacyAndCurrentTargetsSwapLayouts) {
  TempDir t;
  auto samples = library(t / "lib", 4);
  const std::string out = (t / "out").string();
  // The sounds last about a quarter of a second, far below the 2 s limit.
  ASSERT_TRUE(testsupport::build_in_place("Swap", samples, out, false, "2.15", 2.0f, true));
  const fs::path kit = t / "out" / "Swap";
  EXPECT_EQ(names_in(kit),
            (std::set<std::string>{".tessaloop-files", "Swap.xpm", "001_Kick 0.wav", "002_Snare 1.wav", "003_Hihat 2.wav",
                                   "004_Clap 3.wav", "com.tessaloop.ai.swap.jpg", "Expansion.xml"}));
  if (testsupport::have_tool("xmllint")) {
    EXPECT_EQ(testsupport::run({"xmllint", "--noout", (kit / "Swap.xpm").string()}).code, 0);
  }
  // The producer's own program, previews and artwork are theirs: they stay
  // while the engine's legacy program and loose pads go.
  testsupport::write_file(kit / "Other.XPM", "x");
  testsupport::write_file(kit / "[Previews]" / "a.xpm.wav", "x");
  testsupport::write_file(kit / "Artwork.jpg", "x");

  // An empty target counts as current, and "10.0" must be compared by number: as text it sorts
  // before "2.15" and would pass for a legacy version. Only the first round changes the layout;
  // the other two rebuild over a kit that is already current.
  for (std::string os : {"3.10", "", "10.0"}) {
    ASSERT_TRUE(testsupport::build_in_place("Swap", samples, out, false, os, std::nullopt, false)) << os;
    EXPECT_EQ(names_in(kit), (std::set<std::string>{".tessaloop-files", "Swap.xtd", "Swap_[TrackData]",
                                                    "com.tessaloop.ai.swap.jpg", "Expansion.xml", "Other.XPM",
                                                    "[Previews]", "Artwork.jpg"}))
        << os;
    EXPECT_EQ(names_in(kit / "Swap_[TrackData]").size(), 4u);
  }
}

TEST(DrumExpansion, RebuildKeepsOnlyTheNewKit) {
  TempDir t;
  auto samples = library(t / "lib", 6);
  const std::string out = (t / "out").string();
  ASSERT_TRUE(testsupport::build_in_place("Re", samples, out, false, "3.10", std::nullopt, false));
  const fs::path folder = t / "out" / "Re" / "Re_[TrackData]";
  // The test needs a file system that tells upper from lower case. On one that does not, this line
  // would write over the first pad and the expected set would be one name short.
  testsupport::write_file(folder / "001_KICK 0.WAV",
                          "case twin");  // differs only in case: kept
  // Dropping records 3 to 5 leaves files 004 to 006 without a pad, and the rebuild has to remove
  // them.
  samples.resize(3);
  ASSERT_TRUE(testsupport::build_in_place("Re", samples, out, false, "3.10", std::nullopt, false));
  EXPECT_EQ(names_in(folder),
            (std::set<std::string>{"001_Kick 0.wav", "001_KICK 0.WAV", "002_Snare 1.wav", "003_Hihat 2.wav"}));
}

TEST(DrumExpansion, ARebuildKeepsTheCoverOnlyAKitWithoutOneGetsThePlaceholder) {
  TempDir t;
  auto samples = library(t / "lib", 4);
  const std::string out = (t / "out").string();
  ASSERT_TRUE(testsupport::build_in_place("Cov", samples, out, false, "3.10", std::nullopt, false));
  const fs::path cover = t / "out" / "Cov" / "com.tessaloop.ai.cov.jpg";
  // Kept so that the last step can compare the new cover byte for byte. The check for empty that
  // follows matters, as two empty strings would compare equal there.
  const std::string placeholder = testsupport::read_file(cover);
  ASSERT_FALSE(placeholder.empty());
  // The replacement has the very name the engine gave its placeholder, so the name alone cannot
  // tell the two apart; the build has to leave a cover that is already there.
  testsupport::write_file(cover, "the producer's own cover");
  samples.resize(3);  // a pad swapped out
  ASSERT_TRUE(testsupport::build_in_place("Cov", samples, out, false, "3.10", std::nullopt, false));
  EXPECT_EQ(testsupport::read_file(cover), "the producer's own cover");
  // With the cover gone, the next build must write the placeholder again, with the same bytes as
  // the first time.
  fs::remove(cover);
  ASSERT_TRUE(testsupport::build_in_place("Cov", samples, out, false, "3.10", std::nullopt, false));
  EXPECT_EQ(testsupport::read_file(cover), placeholder);
}

TEST(DrumExpansion, CurationUpdatesTheRecordsAsWrittenNotThoseGiven) {
  TempDir t;
  std::vector<records::SampleInfo> samples(2);
  samples[0].filepath = (t / "lib" / "long.wav").string();
  samples[0].category_heuristic = "Kick";
  testsupport::write_file(samples[0].filepath, testsupport::hit_wav(44100, 4410, 44100 * 3));
  samples[1].filepath = (t / "lib" / "short.wav").string();
  // 66150 frames at 44100 Hz are 1.5 s, under the limit of 2 s, so this sound is measured but not
  // cut.
  testsupport::write_file(samples[1].filepath, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 66150));
  const auto given = samples;
  const std::string out = (t / "out").string();

  // Called directly, since build_in_place would write the result over samples and hide a change to
  // the input. No target is named, and the default gives the current layout with its sample
  // folder.
  auto pkg = mx::build_drum_expansion(
      samples, {.kit_name = "Cut", .output_dir = out, .max_sample_sec = 2.0f, .strict_trim = true});
  ASSERT_TRUE(pkg) << pkg.error();
  EXPECT_EQ(samples, given) << "the records passed in stay as they were";
  const auto& current = pkg->samples;
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(pkg->trimmed_count, 1u);
  // Only the record that was cut names its copy in the kit. The other goes on naming the library
  // file, although it too was copied to a pad.
  EXPECT_EQ(current[0].filepath, (pkg->kit_dir / "Cut_[TrackData]" / "001_long.wav").string());
  EXPECT_NEAR(current[0].duration, 2.0, 1e-4);
  EXPECT_EQ(current[1].filepath, samples[1].filepath);
  EXPECT_NEAR(current[1].duration, 1.5,
              1e-6);  // learned although nothing was cut

  // This assignment replaces the package that current refers into, so current must not be read
  // after it. The records handed in still name the library files, so the cut is made afresh for
  // the legacy layout.
  pkg = mx::build_drum_expansion(samples, {.kit_name = "Cut",
                                           .output_dir = out,
                                           .target_os = "2.1",
                                           .max_sample_sec = 2.0f,
                                           .strict_trim = true});
  ASSERT_TRUE(pkg);
  const auto& legacy = pkg->samples;
  EXPECT_EQ(legacy[0].filepath, (pkg->kit_dir / "001_long.wav").string());
  EXPECT_TRUE(fs::exists(legacy[0].filepath));
}

TEST(DrumExpansion, OutputFolderRulesAndErrors) {
  TempDir t;
  platform::ScopedEnv env;
  // Moves the home folder into the temporary one. Without it, the exports below that name no
  // usable folder would write into the Music folder of whoever runs the tests.
  env.home((t / "home").string());
  const fs::path root = t / "home" / "Music" / "MPC" / "Expansions";
  auto samples = library(t / "lib", 1);
  // These five spellings all stand for "no folder chosen" and lead to the export root. The kit
  // name is the same each time, so the later rounds also show that the engine builds over its own
  // kit and does not set a second one beside it.
  for (std::string out : {"", "/", "\\", ".", "./"}) {
    auto pkg = mx::export_drum_kit("Rooted", samples, out, false, "3.10");
    ASSERT_TRUE(pkg) << out;
    EXPECT_EQ(pkg->kit_dir, root / "Rooted") << out;
  }
  // An output folder that is a file, or cannot be created, is an error that
  // names it; nothing goes to the export root instead.
  testsupport::write_file(t / "blocker", "file");
  // An output folder that cannot be used, with the full error text expected for it.
  struct Case {
    fs::path out;
    std::string error;
  };
  // The first path is itself a file; the second lies below that file, so creating it fails, and
  // the end of the message is the system's own text for that error.
  for (const auto& c : std::vector<Case>{
           {t / "blocker", "Output folder is not a folder: " + (t / "blocker").string()},
           {t / "blocker" / "kits",
            "Cannot create the output folder " + (t / "blocker" / "kits").string() + ": Not a directory"}}) {
    auto pkg = mx::export_drum_kit("Moved", samples, c.out.string(), false, "3.10");
    ASSERT_FALSE(pkg) << c.out;
    EXPECT_EQ(pkg.error(), c.error);
    // The keygroup builder must refuse the same folders with the same words as the drum export.
    auto kg = mx::build_keygroup_expansion("Moved", samples[0].filepath, 36, 0.05f, c.out.string());
    ASSERT_FALSE(kg) << c.out;
    EXPECT_EQ(kg.error(), c.error);
  }
  // The name "Moved" is used only for builds that must fail, so a folder of that name in the
  // export root would mean that a build had fallen back to it.
  EXPECT_FALSE(fs::exists(root / "Moved"));
  EXPECT_FALSE(fs::exists(root / "Moved_Keygroup"));
  EXPECT_EQ(testsupport::read_file(t / "blocker"), "file");
  // A missing source ends the build with the copy's error.
  samples[0].filepath = (t / "lib" / "gone.wav").string();
  EXPECT_FALSE(mx::export_drum_kit("Broken", samples, (t / "out").string(), false, "3.10"));
}

TEST(DrumExpansion, TwoBuildsAreIdentical) {
  TempDir t;
  auto samples = library(t / "lib", 16);
  auto a = mx::export_drum_kit("Same", samples, (t / "a").string(), true, "3.10");
  auto b = mx::export_drum_kit("Same", samples, (t / "b").string(), true, "3.10");
  ASSERT_TRUE(a && b);
  const auto xa = testsupport::read_file(a->kit_dir / "Same.xtd");
  const auto xb = testsupport::read_file(b->kit_dir / "Same.xtd");
  // The first ten bytes are the gzip header, which has a field for a modification time. Comparing
  // them on their own shows that no build time gets into the file.
  EXPECT_EQ(xa.substr(0, 10), xb.substr(0, 10));
  EXPECT_EQ(testsupport::gunzip(xa), testsupport::gunzip(xb));
  EXPECT_EQ(testsupport::read_file(a->kit_dir / "Expansion.xml"), testsupport::read_file(b->kit_dir / "Expansion.xml"));
  for (const auto& n : names_in(a->kit_dir / "Same_[TrackData]")) {
    EXPECT_EQ(testsupport::read_file(a->kit_dir / "Same_[TrackData]" / n),
              testsupport::read_file(b->kit_dir / "Same_[TrackData]" / n));
  }
}

namespace {

// Every file below `dir` by its path there: its bytes, the track data's
// unpacked; and each file's inode, to tell a file written again from one kept.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), dir).string();
    const std::string bytes = testsupport::read_file(e.path());
    // Track data is compared unpacked, and the engine's record without its stamps, so that two
    // kits built at different moments can still compare equal.
    out[rel] = e.path().extension() == ".xtd"                               ? testsupport::gunzip(bytes)
               : testsupport::is_record_file(e.path().filename().string()) ? testsupport::record_without_stamps(bytes)
                                                                           : bytes;
  }
  return out;
}
// A file that is replaced by a new one gets another inode, while one written over in place keeps
// its own. A test that must rule out both has to compare the bytes as well.
std::map<std::string, ino_t> inodes_of(const fs::path& dir) {
  std::map<std::string, ino_t> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0) out[fs::relative(e.path(), dir).string()] = st.st_ino;
  }
  return out;
}

}  // namespace

TEST(DrumExpansion, RewritingSwappedPadsGivesTheWholeBuildAndWritesOnlyThose) {
  struct Case {
    const char* label;
    bool zones64;
    const char* os;
    std::optional<float> max;
    bool strict;
    // Positions in the record list, counted from 0. The test makes four fresh sources, so a case
    // can list four positions at most.
    std::vector<std::size_t> changed;
  };
  // In the 64-zone cases positions 8 to 11 are the four zones of pad 2 (8 / 4 = 2, 11 / 4 = 2),
  // while 13 is a single zone of pad 3 (13 % 4 = 1).
  const Case cases[] = {
      {"64 zones, cut and trimmed", true, "3.10", 2.0f, true, {8, 9, 10, 11}},
      {"64 zones, copies", true, "3.10", std::nullopt, false, {13}},
      {"16 pads", false, "3.10", std::nullopt, false, {2}},
      {"16 pads, legacy", false, "2.1", 2.0f, false, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir t;
    // A 64-zone kit starts from 64 records, so each zone has a source of its own and the spreading
    // of sixteen pads does not come into play.
    auto kit = library(t / "lib", c.zones64 ? 64 : 16);
    // A long sound the curation cuts: its record then names the copy.
    testsupport::write_file(kit[5].filepath, testsupport::hit_wav(44100, 4410, 44100 * 3));
    auto fresh = library(t / "new", 4);
    // The order matters: the "one" build replaces kit with records that may name copies in its own
    // folder, so "whole" has to be built first, from the library files.
    for (const fs::path& root : {t / "whole", t / "one"}) {
      auto built = kit;
      ASSERT_TRUE(testsupport::build_in_place("Swap Kit", built, root.string(), c.zones64, c.os, c.max, c.strict));
      if (root == t / "one") kit = built;  // the kit as the client holds it after the build
    }
    // The client's kit with the swapped records, exported both ways. The
    // records name the first build's copies; the whole build of the second
    // folder sees them under its own folder.
    auto swapped = kit;
    for (std::size_t k = 0; k < c.changed.size(); ++k) swapped[c.changed[k]] = fresh[k];
    auto for_whole = swapped;
    const std::string one_kit = (t / "one" / "Swap Kit").string(), whole_kit = (t / "whole" / "Swap Kit").string();
    for (auto& r : for_whole)
      if (r.filepath.starts_with(one_kit)) r.filepath = whole_kit + r.filepath.substr(one_kit.size());
    // Taken after the first build and before the rewrite; the counts at the end compare against
    // this state.
    const auto before = inodes_of(t / "one" / "Swap Kit");
    auto whole = for_whole;
    auto a = testsupport::build_in_place("Swap Kit", whole, (t / "whole").string(), c.zones64, c.os, c.max, c.strict);
    const std::string one_root = (t / "one").string();
    // The rewrite gets the full record list and the positions that changed, because the program it
    // writes covers the whole kit and not just the new pads.
    auto b = mx::rewrite_drum_pads(swapped, c.changed,
                                   {.kit_name = "Swap Kit",
                                    .output_dir = one_root,
                                    .is_64_zone = c.zones64,
                                    .target_os = c.os,
                                    .max_sample_sec = c.max,
                                    .strict_trim = c.strict});
    ASSERT_TRUE(a && b);
    // The rewrite must report the number of trimmed sounds for the whole kit, not only for the
    // pads it wrote.
    EXPECT_EQ(a->trimmed_count, b->trimmed_count);
    // The records as written come back, one for each handed in.
    const auto& one = b->samples;
    ASSERT_EQ(one.size(), swapped.size());
    EXPECT_EQ(tree_of(t / "whole" / "Swap Kit"), tree_of(t / "one" / "Swap Kit"));
    for (std::size_t i = 0; i < one.size(); ++i) {
      std::string path = one[i].filepath;
      if (path.starts_with(one_kit)) path = whole_kit + path.substr(one_kit.size());
      EXPECT_EQ(path, whole[i].filepath) << i;
      EXPECT_EQ(one[i].duration, whole[i].duration) << i;
    }
    // Only the swapped positions' files are new; every other pad file is the
    // one the first build wrote.
    const auto after = inodes_of(t / "one" / "Swap Kit");
    // A pad file is new if its path was not there before or its inode changed. The inode is needed
    // in the legacy case: the fresh source for position 0 is again called "Kick 0", so the new
    // file takes the old one's name. For the first case the counts are 4 new and 64 - 4 = 60 kept.
    std::size_t kept = 0, fresh_files = 0;
    for (const auto& [rel, ino] : after) {
      if (fs::path(rel).extension() != ".wav") continue;
      const auto was = before.find(rel);
      (was != before.end() && was->second == ino ? kept : fresh_files)++;
    }
    EXPECT_EQ(fresh_files, c.changed.size());
    EXPECT_EQ(kept, one.size() - c.changed.size());
  }
}

TEST(DrumExpansion, RewritingWritesAgainAPadFileOlderThanItsSource) {
  TempDir t;
  auto kit = library(t / "lib", 16);
  // Nothing is cut here, so the records go on naming the library files, and each pad can be
  // compared with its source later on.
  ASSERT_TRUE(testsupport::build_in_place("Stale", kit, (t / "out").string(), false, "3.10", std::nullopt, false));
  const fs::path pads = t / "out" / "Stale" / "Stale_[TrackData]";
  const auto before = inodes_of(pads);
  // The source of pad 4 changed after the kit was written; pad 7's file is gone.
  testsupport::write_file(kit[4].filepath, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 5000));
  // An hour ahead puts the source clearly after its pad file, however coarse the file system's
  // times are, and spares the test a wait.
  fs::last_write_time(kit[4].filepath, fs::file_time_type::clock::now() + std::chrono::hours(1));
  // The function takes the position counted from 0, so position 7 gives the file numbered 008;
  // likewise position 4 gives 005.
  const std::string seventh = fs::path(mx::pad_sample_file_name(kit[7].filepath, 7)).string();
  fs::remove(pads / seventh);
  // Only position 0 is named as changed. Pads 4 and 7 are not, so the rewrite has to notice by
  // itself that one is out of date and the other missing.
  const std::size_t changed[] = {0};
  const std::string out = (t / "out").string();
  ASSERT_TRUE(mx::rewrite_drum_pads(kit, changed, {.kit_name = "Stale", .output_dir = out}));
  const auto after = inodes_of(pads);
  const std::string fourth = mx::pad_sample_file_name(kit[4].filepath, 4);
  EXPECT_NE(after.at(fourth), before.at(fourth));
  EXPECT_EQ(testsupport::read_file(pads / fourth), testsupport::read_file(kit[4].filepath));
  EXPECT_EQ(testsupport::read_file(pads / seventh), testsupport::read_file(kit[7].filepath));
  // Pad 3 is the counter-check: its source is older and its file is present, so it must remain the
  // file of the first build.
  const std::string third = mx::pad_sample_file_name(kit[3].filepath, 3);
  EXPECT_EQ(after.at(third), before.at(third));
}

// A swap writes through the same rules as a whole export: the producer's
// files in the kit folder stay as they are (never linked in as pads, never
// written again), the record lists only the engine's files, and a folder of
// the kit's name that is the producer's gets the kit beside it.
TEST(DrumExpansion, RewritingKeepsTheProducersFilesAndTheRecord) {
  struct Case {
    const char* label;
    bool theirs_inside;   // the producer added files to the engine's kit folder
    bool drop_record;     // the kit was written before the record existed
    bool theirs_at_name;  // the folder of the kit's name is the producer's own
  };
  const Case cases[] = {
      {"their files in the kit folder", true, false, false},
      {"a kit written before the record", false, true, false},
      {"their folder at the kit's name", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir t;
    auto kit = library(t / "lib", 16);
    const fs::path out = t / "out", dir = out / "Own", pads = dir / "Own_[TrackData]";
    if (c.theirs_at_name) {
      // The folder holds a program but no engine record, which marks it as someone else's although
      // the program has the kit's own name.
      testsupport::write_file(dir / "Own.xpm", "their program");
    } else {
      ASSERT_TRUE(testsupport::build_in_place("Own", kit, out.string(), false, "3.10", std::nullopt, false));
    }
    if (c.theirs_inside) {
      testsupport::write_file(dir / "notes.txt", "their notes");
      testsupport::write_file(pads / "900_their snare.wav", "their snare");
    }
    // Without the record the folder looks like an older kit of the engine's. The rewrite must
    // still take it as its own and write a new record, which is read back below.
    if (c.drop_record) fs::remove(dir / std::string(ownership::kRecordName));
    const auto before = inodes_of(dir);
    auto again = kit;
    const std::size_t changed[] = {2};
    // The new source is called "Kick 0", so pad 2 changes from "003_Hihat 2.wav" to "003_Kick
    // 0.wav".
    again[2] = library(t / "new", 1)[0];
    const std::string root = out.string();
    auto b = mx::rewrite_drum_pads(again, changed, {.kit_name = "Own", .output_dir = root});
    ASSERT_TRUE(b);
    if (c.theirs_at_name) {
      EXPECT_EQ(b->kit_dir, out / "Own 2");
      // The program must be the only thing in their folder: not even a record file may be added.
      EXPECT_EQ(names_in(dir), (std::set<std::string>{"Own.xpm"}));
      EXPECT_EQ(testsupport::read_file(dir / "Own.xpm"), "their program");
      EXPECT_TRUE(ownership::read_record(out / "Own 2"));
      continue;
    }
    ASSERT_EQ(b->kit_dir, dir);
    const auto record = ownership::read_record(dir);
    ASSERT_TRUE(record);
    const auto after = inodes_of(dir);
    for (const std::string rel : {"notes.txt", "Own_[TrackData]/900_their snare.wav"}) {
      // Checked also in the case where these files do not exist, since a path the engine never
      // wrote must not count as owned there either.
      EXPECT_EQ(record->owns(rel), false) << rel;
      if (!c.theirs_inside) continue;
      EXPECT_EQ(after.at(rel), before.at(rel)) << rel;
    }
    if (c.theirs_inside) {
      // An unchanged inode does not rule out new bytes written into the same file, so the contents
      // are compared too.
      EXPECT_EQ(testsupport::read_file(dir / "notes.txt"), "their notes");
      EXPECT_EQ(testsupport::read_file(pads / "900_their snare.wav"), "their snare");
    }
    // Every pad is the engine's in the record; the unchanged ones are the
    // files the first build wrote.
    for (std::size_t i = 0; i < 16; ++i) {
      const std::string rel = "Own_[TrackData]/" + mx::pad_sample_file_name(again[i].filepath, i);
      EXPECT_TRUE(record->owns(rel)) << rel;
      // Position 2 has to be skipped: its new file name is not in the earlier map, and at() would
      // throw.
      if (i != 2) EXPECT_EQ(after.at(rel), before.at(rel)) << rel;
    }
  }
}

TEST(KeygroupExpansion, FolderFilesAndCleanup) {
  TempDir t;
  platform::ScopedEnv env;
  env.home((t / "home").string());
  const fs::path root = t / "home" / "Music" / "MPC" / "Expansions";
  const fs::path sample = t / "src" / "808 Sub.wav";
  // Float samples at 96 kHz, unlike the 16-bit 44.1 kHz sources elsewhere, so any conversion on
  // the way into the kit would show in the byte comparison below.
  testsupport::write_file(sample, testsupport::tone_wav(Fmt::Float32, 96000, 1, 9600));
  const fs::path dir = root / "808_Sub_Glide_Keygroup";
  // What an earlier drum export of the engine's left in the folder goes; the
  // producer's file stays.
  for (auto n : {"808_Sub_Glide.xtd", "Artwork.jpg", "[Previews]/p.wav", "808_Sub_Glide_[TrackData]/x.wav"})
    testsupport::write_file(dir / n, "old");
  // The record is made from what is in the folder at this moment, so the four old files count as
  // the engine's. keep.txt is written afterwards and is therefore not listed; swapping the two
  // steps would give it to the engine.
  ASSERT_TRUE(ownership::write_record(dir, ownership::record_tree(dir)));
  testsupport::write_file(dir / "keep.txt", "old");

  // "." selects the export root below the temporary home, where the old folder was prepared.
  auto r = mx::build_keygroup_expansion("808_Sub_Glide", sample, 36, 0.05f, ".");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->folder, dir);
  EXPECT_TRUE(r->left_alone.empty());
  EXPECT_EQ(names_in(dir),
            (std::set<std::string>{".tessaloop-files", "001_808 Sub.wav", "808_Sub_Glide.xpm",
                                   "com.tessaloop.ai.808subglide.jpg", "Expansion.xml", "keep.txt"}));
  // A folder of that name that is the producer's is left alone.
  const fs::path theirs = t / "theirs" / "808_Sub_Glide_Keygroup";
  testsupport::write_file(theirs / "808_Sub_Glide.xpm", "my own program");
  auto beside = mx::build_keygroup_expansion("808_Sub_Glide", sample, 36, 0.05f, (t / "theirs").string());
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(beside->folder, t / "theirs" / "808_Sub_Glide_Keygroup 2");
  // The result names the folder it passed over, so the caller can tell why the kit was given the
  // name ending in 2.
  ASSERT_EQ(beside->left_alone.size(), 1u);
  EXPECT_EQ(beside->left_alone[0].folder, theirs);
  EXPECT_EQ(testsupport::read_file(theirs / "808_Sub_Glide.xpm"), "my own program");
  EXPECT_EQ(testsupport::read_file(dir / "001_808 Sub.wav"),
            testsupport::read_file(sample));  // not converted
  const std::string xpm = testsupport::read_file(dir / "808_Sub_Glide.xpm");
  // The program names the sample without its extension, and writes the root note and the glide
  // time passed to the build, the latter with six decimals.
  EXPECT_NE(xpm.find("<SampleName>001_808 Sub</SampleName>"), std::string::npos);
  EXPECT_NE(xpm.find("<RootNote>36</RootNote>"), std::string::npos);
  EXPECT_NE(xpm.find("<PortamentoTime>0.050000</PortamentoTime>"), std::string::npos);
  const std::string xml = testsupport::read_file(dir / "Expansion.xml");
  EXPECT_NE(xml.find("<title>808_Sub_Glide Keygroup</title>"), std::string::npos);
  EXPECT_NE(xml.find("<type>keygroup</type>"), std::string::npos);

  // A missing sample: the copy's error returned, and nothing is left that
  // looks like a keygroup (the folder is built in a stage first).
  auto bad = mx::build_keygroup_expansion("Nope", t / "src" / "missing.wav", 36, 0.05f, (t / "kg").string());
  EXPECT_FALSE(bad);
  EXPECT_FALSE(fs::exists(t / "kg" / "Nope_Keygroup"));
  // is_empty throws if the folder is missing, so this needs the failed build to have made the
  // output folder and then removed its stage from it.
  EXPECT_TRUE(fs::is_empty(t / "kg"));
}

// Normalisation, pruning and loose-file tidying on generated kit trees.
#include "expansion_builder/tidy.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <sys/stat.h>

namespace eb = expansion_builder;
namespace bj = boost::json;
using namespace eb_test;

namespace {

// Every path below a folder, relative, "/" for folders.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  // This iterator throws when the folder is missing, so a kit that vanished fails the test instead
  // of passing as an empty set.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // is_directory follows links, so the extra check is what lists a linked folder without the
    // slash, as an entry of its own.
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    out.insert(rel);
  }
  return out;
}

// Writes a program with one instrument that holds one layer per file. It creates no samples; each
// test places those itself, which lets references and files on disk disagree on purpose.
void write_program(const fs::path& xtd, const std::string& name, std::vector<std::string> files) {
  bj::array layers;
  for (auto& f : files) layers.push_back(layer(f, fs::path(f).stem().string()));
  write_track_doc(xtd, kHeader16, program_doc(name, {instrument(std::move(layers))}));
}

// Everything here disagrees with the file name Boom.xtd: the name inside the document, the sample
// folder, and a legacy twin whose extension is in capitals. Normalising brings them all to the
// stem "Boom" and drops the twin and the whole preview folder.
TEST(NormalizeKitPrograms, SingleProgramKitIsMadeConsistent) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_program(kit / "Boom.xtd", "Old Name", {"kick.wav"});
  write_bytes(kit / "Boom.XPM", "<legacy/>");
  write_wav(kit / "Samples_[TrackData]/kick.wav");
  write_wav(kit / "[Previews]/Boom.xtd.wav");
  write_wav(kit / "[Previews]/Boom.xpm.wav");

  eb::normalize_kit_programs(kit);
  EXPECT_EQ(tree(kit), (std::set<std::string>{"Boom.xtd", "Boom_[TrackData]/", "Boom_[TrackData]/kick.wav"}));
  const TrackFile after = read_track(kit / "Boom.xtd");
  // The name is stored twice in the document, and both copies must follow the file.
  EXPECT_EQ(after.doc.at("data").at("name"), "Boom");
  EXPECT_EQ(after.doc.at("data").at("program").at("name"), "Boom");

  // Normalising a normalised kit changes nothing.
  const auto when = age(kit / "Boom.xtd");
  eb::normalize_kit_programs(kit);
  // The file was dated 30 days back, so even a rewrite with identical bytes would show as a newer
  // time.
  EXPECT_EQ(fs::last_write_time(kit / "Boom.xtd"), when);
}

// With two programs, the sample folders are not renamed to match a stem and the previews stay.
// A.xpm and its preview still go, because A.xtd replaces them.
TEST(NormalizeKitPrograms, SeveralProgramsKeepPreviewsAndFolders) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_program(kit / "A.xtd", "A", {"a.wav"});
  write_program(kit / "B.xtd", "B", {"b.wav"});
  write_bytes(kit / "A.xpm", "x");
  write_wav(kit / "One_[TrackData]/a.wav");
  write_wav(kit / "Two_[TrackData]/b.wav");
  write_wav(kit / "[Previews]/A.xtd.wav");
  write_wav(kit / "[Previews]/A.xpm.wav");
  write_wav(kit / "[Previews]/B.XPM.wav");  // exact case only

  eb::normalize_kit_programs(kit);
  EXPECT_EQ(names_in(kit),
            (std::set<std::string>{"A.xtd", "B.xtd", "One_[TrackData]", "Two_[TrackData]", "[Previews]"}));
  // The capitals in "B.XPM.wav" are what save it; a legacy program file, by contrast, is removed
  // in any letter case, as Boom.XPM is in the single-program test.
  EXPECT_EQ(names_in(kit / "[Previews]"), (std::set<std::string>{"A.xtd.wav", "B.XPM.wav"}));
}

// A lone program normally pulls its sample folder to its own stem. Here a plain file holds that
// name, so the folder keeps the old one and the file keeps its bytes; nothing is overwritten to
// make room.
TEST(NormalizeKitPrograms, TakenNameKeepsTheSampleFolder) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_program(kit / "Boom.xtd", "Boom", {"kick.wav"});
  write_wav(kit / "Other_[TrackData]/kick.wav");
  write_bytes(kit / "Boom_[TrackData]", "a file, not a folder");  // the wanted name is taken
  eb::normalize_kit_programs(kit);
  EXPECT_TRUE(fs::is_directory(kit / "Other_[TrackData]"));
  EXPECT_EQ(read_bytes(kit / "Boom_[TrackData]"), "a file, not a folder");
}

// A legacy program is removed only when a track-data file stands beside it. Without one it may be
// the kit's sole program, so its preview and the oddly named sample folder are left alone too.
TEST(NormalizeKitPrograms, LegacyOnlyKitAndBrokenTrackDataStay) {
  TempDir t;
  const fs::path legacy = t / "Legacy";
  write_bytes(legacy / "Kit.xpm", "<legacy/>");
  write_wav(legacy / "[Previews]/Kit.xpm.wav");
  write_wav(legacy / "Foo_[TrackData]/a.wav");
  const auto before = tree(legacy);
  eb::normalize_kit_programs(legacy);
  EXPECT_EQ(tree(legacy), before);

  // A broken track-data file still removes the legacy program beside it, but
  // is itself left byte for byte.
  const fs::path broken = t / "Broken";
  write_bytes(broken / "Kit.xtd", "not gzip at all");
  write_bytes(broken / "Kit.xpm", "x");
  eb::normalize_kit_programs(broken);
  EXPECT_EQ(read_bytes(broken / "Kit.xtd"), "not gzip at all");
  EXPECT_FALSE(fs::exists(broken / "Kit.xpm"));

  eb::normalize_kit_programs(t / "missing");  // nothing to do, nothing thrown
}

// The samples lie beside the program instead of in a sample folder. Normalising puts them into a
// new Flat_[TrackData] as well and leaves the ones at the top where they are.
TEST(NormalizeKitPrograms, FlatKitReferencesStayBare) {
  TempDir t;
  const fs::path kit = t / "Flat";
  write_wav(kit / "kick.wav");
  write_wav(kit / "snare.wav");
  // The inner name already equals the file's stem, so there is no reason to rewrite the program,
  // and the unchanged time below proves that its references were not touched either.
  write_program(kit / "Flat.xtd", "Flat", {"kick.wav", "snare.wav"});
  const auto when = age(kit / "Flat.xtd");
  eb::normalize_kit_programs(kit);
  EXPECT_EQ(fs::last_write_time(kit / "Flat.xtd"), when);
  // The bare names now find their samples in the sample folder too, so the
  // kit survives the top-level clean of a build.
  EXPECT_EQ(names_in(kit), (std::set<std::string>{"Flat.xtd", "Flat_[TrackData]", "kick.wav", "snare.wav"}));
  EXPECT_EQ(names_in(kit / "Flat_[TrackData]"), (std::set<std::string>{"kick.wav", "snare.wav"}));

  eb::prune_expansion_folder(kit);  // loose samples at the top are kit files
  EXPECT_EQ(names_in(kit), (std::set<std::string>{"Flat.xtd", "Flat_[TrackData]", "kick.wav", "snare.wav"}));
}

// At the top level, programs, audio and patterns stay by extension in any letter case; their
// content is a mere "x" and is not what saves them. Expansion.xml and the one picture it names
// stay too, and the rest goes.
TEST(PruneExpansionFolder, TopLevelKeepsOnlyWhatTheExpansionNeeds) {
  TempDir t;
  const fs::path kit = t / "Kit";
  // The blanks around the name inside img must be trimmed, or the cover would not match its file
  // and would be deleted along with second.png.
  write_bytes(kit / "Expansion.xml", "<expansion><img> my cover.jpg </img></expansion>");
  write_bytes(kit / "my cover.jpg", "jpg");
  write_bytes(kit / "second.png", "png");
  write_bytes(kit / "notes.txt", "x");
  write_bytes(kit / "README", "x");
  write_bytes(kit / ".DS_Store", "x");
  for (const char* keep : {"a.wav", "b.AIFF", "c.flac", "d.mid", "e.mpcpattern", "f.xpm", "g.XTY", "h.xtd"})
    write_bytes(kit / keep, "x");

  eb::prune_expansion_folder(kit);
  EXPECT_EQ(names_in(kit), (std::set<std::string>{"Expansion.xml", "my cover.jpg", "a.wav", "b.AIFF", "c.flac", "d.mid",
                                                  "e.mpcpattern", "f.xpm", "g.XTY", "h.xtd"}));
}

TEST(PruneExpansionFolder, DefaultCoverNameWithoutExpansionXml) {
  TempDir t;
  const fs::path kit = t / "Lo-Fi Dreams";
  // The Expansion.xml below names no picture, so the cover is recognised by the exporter's default
  // name for this folder. Asking the exporter for that path keeps the test in step with its naming
  // rule.
  const fs::path cover = mpc_exporter::expansion_artwork_path(kit);
  write_bytes(cover, "jpg");
  write_bytes(kit / "other.jpg", "jpg");
  write_bytes(kit / "EXPANSION.XML", "<expansion/>");  // any letter case stays
  eb::prune_expansion_folder(kit);
  EXPECT_EQ(names_in(kit), (std::set<std::string>{cover.filename().string(), "EXPANSION.XML"}));
}

TEST(PruneExpansionFolder, UnreferencedSamplesGo) {
  TempDir t;
  const fs::path kit = t / "Kit";
  // The first reference is a Windows path, and only its last part may count. The backslash has to
  // be taken as a separator on every platform, or kick.wav would look unreferenced and be deleted.
  write_program(kit / "Boom.xtd", "Boom", {"C:\\any\\kick.wav", "snare.wav"});
  write_wav(kit / "Boom_[TrackData]/kick.wav");
  write_wav(kit / "Boom_[TrackData]/snare.wav");
  write_wav(kit / "Boom_[TrackData]/Hat.wav");
  write_wav(kit / "Boom_[TrackData]/._snare.wav");
  write_wav(kit / "Boom_[TrackData]/nested/kept.wav");  // sub-folders are not entered

  // A program that references nothing protects its whole folder.
  write_program(kit / "Silent.xtd", "Silent", {""});
  write_wav(kit / "Silent_[TrackData]/a.wav");
  write_wav(kit / "Silent_[TrackData]/b.wav");
  write_wav(kit / "Silent_[TrackData]/c.wav");

  // A damaged program protects its folder too.
  write_bytes(kit / "Broken.xtd", "garbage");
  write_wav(kit / "Broken_[TrackData]/x.wav");

  // Letter case matters: "HAT.wav" does not protect "Hat.wav".
  write_program(kit / "Case.xtd", "Case", {"HAT.wav"});
  write_wav(kit / "Case_[TrackData]/Hat.wav");
  // These are two files only where the file system tells letter case apart; elsewhere the second
  // write would land on the first and the check below would fail.
  write_wav(kit / "Case_[TrackData]/HAT.wav");

  // One call handles all four programs, and each folder is judged by its own program alone.
  eb::prune_expansion_folder(kit);
  // "._snare.wav" goes although it ends in a referenced name: references match whole file names.
  EXPECT_EQ(names_in(kit / "Boom_[TrackData]"), (std::set<std::string>{"kick.wav", "snare.wav", "nested"}));
  EXPECT_EQ(names_in(kit / "Silent_[TrackData]"), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
  EXPECT_EQ(names_in(kit / "Broken_[TrackData]"), (std::set<std::string>{"x.wav"}));
  EXPECT_EQ(names_in(kit / "Case_[TrackData]"), (std::set<std::string>{"HAT.wav"}));
  EXPECT_EQ(read_bytes(kit / "Broken.xtd"), "garbage");
}

// Deep.xtd lies two folders below the kit and is pruned; Deeper.xtd lies three below and is not
// reached. Its unreferenced other.wav therefore stays: a folder out of reach is left whole.
TEST(PruneExpansionFolder, ProgramsUpToTwoFoldersDeep) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_program(kit / "a/b/Deep.xtd", "Deep", {"keep.wav"});
  write_wav(kit / "a/b/Deep_[TrackData]/keep.wav");
  write_wav(kit / "a/b/Deep_[TrackData]/drop.wav");
  write_program(kit / "a/b/c/Deeper.xtd", "Deeper", {"keep.wav"});
  write_wav(kit / "a/b/c/Deeper_[TrackData]/keep.wav");
  write_wav(kit / "a/b/c/Deeper_[TrackData]/other.wav");

  eb::prune_expansion_folder(kit);
  EXPECT_EQ(names_in(kit / "a/b/Deep_[TrackData]"), (std::set<std::string>{"keep.wav"}));
  EXPECT_EQ(names_in(kit / "a/b/c/Deeper_[TrackData]"), (std::set<std::string>{"keep.wav", "other.wav"}));
}

// The sample folder is a link to a folder outside the kit. Nothing references precious.wav, so
// pruning through the link would delete a file that does not belong to the kit.
TEST(PruneExpansionFolder, LinkedSampleFolderIsNotEmptied) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_wav(t / "outside/kick.wav");
  write_wav(t / "outside/precious.wav");
  write_program(kit / "Boom.xtd", "Boom", {"kick.wav"});
  fs::create_directory_symlink(t / "outside", kit / "Boom_[TrackData]");
  eb::prune_expansion_folder(kit);
  EXPECT_EQ(names_in(t / "outside"), (std::set<std::string>{"kick.wav", "precious.wav"}));
}

// A plain file or a missing path is accepted quietly; an exception from either call would fail the
// test.
TEST(PruneExpansionFolder, NotAFolderDoesNothing) {
  TempDir t;
  write_bytes(t / "file.txt", "x");
  eb::prune_expansion_folder(t / "file.txt");
  eb::prune_expansion_folder(t / "missing");
  EXPECT_TRUE(fs::exists(t / "file.txt"));
}

// Below the top, only audio and pattern files survive, in any letter case. Preview folders go at
// every level with all they hold, although they contain audio.
TEST(TidyLooseFiles, PreviewsJunkAndEmptyFoldersBelowTheTop) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_bytes(kit / "top.txt", "top files are not touched");
  write_wav(kit / "[Previews]/x.xtd.wav");
  fs::create_directories(kit / "Empty");
  write_wav(kit / "Sub/[Previews]/y.wav");
  write_bytes(kit / "Sub/readme.txt", "x");
  write_bytes(kit / "Sub/noext", "x");
  write_bytes(kit / "Sub/.DS_Store", "x");
  write_wav(kit / "Sub/keep.WAV");
  write_bytes(kit / "Sub/Only/junk.txt", "x");  // becomes empty, then goes
  // Deep holds no file of its own, only Deeper. It must stay because its child does, while folders
  // whose last file was removed disappear.
  write_bytes(kit / "Sub/Deep/Deeper/pat.mpcpattern", "x");
  write_bytes(kit / "Docs/manual.pdf", "x");  // its folder empties and goes

  eb::tidy_loose_files(kit);
  EXPECT_EQ(tree(kit), (std::set<std::string>{"top.txt", "Sub/", "Sub/keep.WAV", "Sub/Deep/", "Sub/Deep/Deeper/",
                                              "Sub/Deep/Deeper/pat.mpcpattern"}));
}

// The kind of tree users bring: a program next to its legacy copy, previews,
// debris from other systems, a misnamed sample folder, a stray sample.
TEST(KitTree, NormaliseThenPruneGivesAnInstallableExpansion) {
  TempDir t;
  const fs::path kit = t / "Trap Kit";
  write_wav(kit / "Drums_[TrackData]/001_Kick.wav");
  write_wav(kit / "Drums_[TrackData]/002_Snare.wav");
  write_wav(kit / "Drums_[TrackData]/unused.wav");
  write_bytes(kit / "Drums_[TrackData]/.DS_Store", "x");
  write_wav(kit / "Drums_[TrackData]/._001_Kick.wav");
  // The writer also creates a sample folder beside its program. Writing in a separate stage folder
  // and moving only the program keeps that one out, so the kit has just the misnamed
  // Drums_[TrackData].
  write_exporter_program(t / "stage/Trap Kit.xtd", {"001_Kick.wav", "002_Snare.wav"});
  fs::rename(t / "stage/Trap Kit.xtd", kit / "Trap Kit.xtd");
  write_bytes(kit / "Trap Kit.xpm", "<legacy/>");
  write_wav(kit / "[Previews]/Trap Kit.xtd.wav");
  write_bytes(kit / "Expansion.xml", "<expansion><img>cover.jpg</img></expansion>");
  write_bytes(kit / "cover.jpg", "jpg");
  write_bytes(kit / "Thumbs.db", "x");
  write_bytes(kit / "._Trap Kit.txt", "x");

  // Normalising comes first, so the sample folder already carries the program's name when pruning
  // compares its files with the references and drops unused.wav and the debris.
  eb::normalize_kit_programs(kit);
  eb::prune_expansion_folder(kit);
  // cover.jpg stays because Expansion.xml names it.
  EXPECT_EQ(tree(kit),
            (std::set<std::string>{"Expansion.xml", "cover.jpg", "Trap Kit.xtd", "Trap Kit_[TrackData]/",
                                   "Trap Kit_[TrackData]/001_Kick.wav", "Trap Kit_[TrackData]/002_Snare.wav"}));
  EXPECT_EQ(read_track(kit / "Trap Kit.xtd").doc.at("data").at("name"), "Trap Kit");
}

}  // namespace

// What the program reader accepts and refuses among files named like programs.
TEST(ReadTrackFile, MembersTruncationBombsAndFifos) {
  TempDir dir;
  // Compresses each string into a complete gzip member of its own and writes them one after
  // another, a layout the gzip format allows.
  const auto gz = [&](const std::string& name, const std::vector<std::string>& members) {
    const fs::path p = dir.path() / name;
    std::string bytes;
    for (const auto& m : members) {
      // The bound is worked out for zlib's own, shorter wrapper; the 64 spare bytes make room for
      // the gzip header and trailer.
      uLongf room = compressBound(m.size()) + 64;
      std::string out(room, '\0');
      z_stream zs{};
      // Adding 16 to the window bits asks zlib for a gzip wrapper.
      deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m.data()));
      zs.avail_in = static_cast<uInt>(m.size());
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      // Z_STREAM_END shows that the whole member came out in one call. Anything less would leave a
      // cut member and make the accepting cases fail for the wrong reason.
      EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
      out.resize(zs.total_out);
      deflateEnd(&zs);
      bytes += out;
    }
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is handed back.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  };
  // Written without blanks, just as the serialiser prints it, so the two-member case can compare
  // text directly.
  const std::string doc = R"({"data":{"v":1}})";

  auto one = eb::detail::read_track_file(gz("one.xtd", {"Header\n" + doc}));
  ASSERT_TRUE(one);
  // The header is all the text before the first brace, its line break included.
  EXPECT_EQ(one->header, "Header\n");

  // a second member continues the text
  auto two = eb::detail::read_track_file(gz("two.xtd", {"Header\n{\"data\":", "{\"v\":1}}"}));
  ASSERT_TRUE(two);
  EXPECT_EQ(bj::serialize(two->document), doc);

  // a cut member, trailing junk, and a small file inflating past any kit's program
  const fs::path whole = gz("cut.xtd", {"Header\n" + doc + std::string(100'000, ' ')});
  // The document comes before the padding, so the remaining half can still hold all of its text.
  // The refusal has to come from the missing end of the member, not from a JSON error.
  fs::resize_file(whole, fs::file_size(whole) / 2);
  const fs::path junk = gz("junk.xtd", {"Header\n" + doc});
  std::ofstream(junk, std::ios::binary | std::ios::app) << "not gzip";
  // The text inflates to a little over 65 MiB (65 * 2^20 letters), yet the next check shows the
  // file itself is under 1 MiB. Its size on disk gives no warning, so the limit has to apply to
  // the inflated text.
  const fs::path bomb = gz("bomb.xtd", {"H\n{\"a\":\"" + std::string(65u << 20, 'a') + "\"}"});
  EXPECT_LT(fs::file_size(bomb), 1u << 20);
  // All three are readable as files but wrong in content, hence NotTrackData; the FIFO below is
  // reported as Io instead.
  for (const auto& p : {whole, junk, bomb}) {
    auto r = eb::detail::read_track_file(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, eb::detail::ReadFailure::NotTrackData) << p;
  }

  // a FIFO under a program's name is refused at once, no writer awaited
  const fs::path fifo = dir.path() / "pipe.xtd";
  // An ordinary open of a FIFO for reading waits until someone opens it for writing. Nobody does
  // here, so a reader that simply opened the path would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = eb::detail::read_track_file(fifo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, eb::detail::ReadFailure::Io);
}

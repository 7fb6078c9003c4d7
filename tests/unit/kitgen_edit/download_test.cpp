// Kit download: the kit name, the kit test, the zip archive as Python reads it,
// and the whole handler on real kit folders written by the exporter, with the
// user's profile pointed at temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "expansion_builder/tidy.h"
#include "kitgen/kit_editing.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/home_fake.h"
#include "support.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using edit_test::S;

// Checks kit download from the bottom up: the functions that name a kit, recognise one and pack it
// are called directly, then the DownloadKit fixture drives the handler that uses a kit folder to
// produce a copy and an archive. Each fixture test exports a kit of sixteen tones with make_kit,
// passes its path to download, and compares the reply with what is on disk. Archives are read back
// by Python rather than by the code that wrote them. The tests share no files, because each works
// in its own temporary folder; the fixture also redirects the profile variables there.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// The newline that ends the text yields no empty last element, and empty text gives an empty
// vector, so a listing compares directly with a list of names.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A file that cannot be opened reads as empty, so comparing the result with non-empty text also
// fails when the file is gone.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(DownloadKitName, LastRealComponent) {
  // Trailing slashes and "." components are skipped, and spaces around a name are kept. The
  // fallback name covers paths whose last component cannot name a folder: the root, "..", nothing
  // at all, only blanks (U+3000 is a blank too) and bytes that are not valid UTF-8.
  const std::pair<std::string, std::string> table[] = {
      {"/music/Kit A", "Kit A"},
      {"/music/Kit A/", "Kit A"},
      {"/music/Kit A//", "Kit A"},
      {"/music/Kit A/.", "Kit A"},
      {"/music/./Kit A", "Kit A"},
      {"Kit A", "Kit A"},
      {"/music/ Kit A ", " Kit A "},
      {"/music/-rf", "-rf"},
      {"/music/Kït ü", "Kït ü"},
      {"/", "DED_Ovo"},
      {"//", "DED_Ovo"},
      {"/music/..", "DED_Ovo"},
      {".", "DED_Ovo"},
      {"", "DED_Ovo"},
      {"/music/   ", "DED_Ovo"},
      {"/music/\xff\xfe", "DED_Ovo"},
      {"/music/\u3000", "DED_Ovo"},
  };
  for (const auto& [dir, name] : table) EXPECT_EQ(kitgen::download_kit_name(dir), name) << '"' << dir << '"';
}

TEST(IsMpcKitFolder, TopLevelNamesInAnyCase) {
  fixture::TempDir t;
  // Builds a folder with a single entry and returns the folder, so each answer below depends on
  // that entry's name alone.
  auto make = [&](const std::string& folder, const std::string& entry, bool as_dir) {
    const fs::path f = t.path / folder;
    fs::create_directories(f);
    if (as_dir)
      fs::create_directories(f / entry);
    else
      fixture::write_text(f / entry, "x");
    return f;
  };
  EXPECT_TRUE(mpc_exporter::is_mpc_kit_folder(make("a", "EXPANSION.XML", false)));
  EXPECT_TRUE(mpc_exporter::is_mpc_kit_folder(make("b", "Prog.XPM", true))) << "a folder named like a program counts";
  EXPECT_TRUE(mpc_exporter::is_mpc_kit_folder(make("c", "kit.xtd", false)));
  EXPECT_FALSE(mpc_exporter::is_mpc_kit_folder(make("d", "kick.wav", false)));
  EXPECT_FALSE(mpc_exporter::is_mpc_kit_folder(make("e", "sub/kit.xtd", false))) << "only the folder's own entries";
  EXPECT_FALSE(mpc_exporter::is_mpc_kit_folder(make("f", "Expansion.xml.bak", false)));
  // Uses the file made for folder "a" above, so that call has to come first. Both this path and
  // the missing one must give a plain false.
  EXPECT_FALSE(mpc_exporter::is_mpc_kit_folder(t.path / "a" / "EXPANSION.XML")) << "a file cannot be listed";
  EXPECT_FALSE(mpc_exporter::is_mpc_kit_folder(t.path / "missing"));
}

TEST(WriteFolderZip, EveryEntryUnderTheFolderName) {
  fixture::TempDir t;
  // The non-ASCII letter, the space and the dash test the entry names as well as the shell quoting
  // of the Python calls.
  const std::string name = "Kït -A";
  const fs::path kit = t.path / name;
  fixture::write_text(kit / "Expansion.xml", "<x/>");
  // The distinct last three bytes show that the tail of a long run of equal bytes was packed too.
  fixture::write_text(kit / "Samples" / "Snäre 1.wav", std::string(300000, 'a') + "end");
  // An empty folder needs an entry of its own, since no file path in the archive would imply it.
  fs::create_directories(kit / "Empty");
  // The target is relative and so resolves inside the kit folder. The listing below checks only
  // that the link appears under its own name.
  fs::create_symlink("Expansion.xml", kit / "link.xml");
  const fs::path archive = t.path / (name + ".zip");
  ASSERT_TRUE(kitgen::write_folder_zip(t.path, name, archive));

  auto names = edit_test::zip_names(archive);
  // Code 0 also means that zipfile's testzip found no damaged entry.
  ASSERT_EQ(names.code, 0) << names.out;
  // Compared in order: a folder comes before its contents, and names sort by byte, which puts
  // "link.xml" after the capitalised names.
  EXPECT_EQ(lines(names.out),
            (std::vector<std::string>{"Kït -A/", "Kït -A/Empty/", "Kït -A/Expansion.xml", "Kït -A/Samples/",
                                      "Kït -A/Samples/Snäre 1.wav", "Kït -A/link.xml"}));
  // The content reads back whole.
  auto content = edit_test::run_shell(
      "python3 -c " +
      edit_test::shell_quote("import sys, zipfile\nd = zipfile.ZipFile(sys.argv[1]).read(sys.argv[2])\n"
                             "print(len(d), d[-3:].decode())") +
      " " + edit_test::shell_quote(archive.string()) + " " + edit_test::shell_quote(name + "/Samples/Snäre 1.wav"));
  // 300000 letters plus the three of "end" make 300003 bytes.
  EXPECT_EQ(content.out, "300003 end\n");
  // Nothing but the archive is left beside it.
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(t.path)) left.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{name, name + ".zip"}));
}

TEST(WriteFolderZip, NamesThatAreNotUtf8StillGiveAReadableArchive) {
  fixture::TempDir t;
  fixture::write_text(t.path / "Kit" / "Expansion.xml", "<x/>");
  // The byte E9 followed by a space is not valid UTF-8. The space also ends the hex escape, which
  // would otherwise take in the digit.
  fixture::write_text(t.path / "Kit" / "s\xe9 1.wav", "latin-1 name");
  ASSERT_TRUE(kitgen::write_folder_zip(t.path, "Kit", t.path / "Kit.zip"));
  auto names = edit_test::zip_names(t.path / "Kit.zip");
  ASSERT_EQ(names.code, 0) << names.out;
  // Only the bad byte is replaced, by U+FFFD; the rest of the name stays as it was.
  EXPECT_EQ(lines(names.out), (std::vector<std::string>{"Kit/", "Kit/Expansion.xml", "Kit/s\uFFFD 1.wav"}));
}

TEST(WriteFolderZip, FailureLeavesTheOlderArchive) {
  fixture::TempDir t;
  const fs::path archive = t.path / "Gone.zip";
  fixture::write_text(archive, "older archive");
  // There is no folder "Gone", so packing has to fail while an archive already sits at the target
  // path.
  auto r = kitgen::write_folder_zip(t.path, "Gone", archive);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Gone"), std::string::npos) << r.error();
  EXPECT_EQ(slurp(archive), "older archive");
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(t.path)) ++n;
  // The one entry is the older archive itself.
  EXPECT_EQ(n, 1u) << "no temporary file stays";
}

// A kit as kit generation leaves it, in a profile of temporary folders.
struct DownloadKit : testing::Test {
  fixture::TempDir t;
  // Declared after t and so destroyed before it, because the values set through it are paths
  // inside that folder.
  platform::ScopedEnv env;
  fs::path home, downloads, kits;
  void SetUp() override {
    home = t.path / "home";
    // Only a path at this point. MissingOrBlankKitDir relies on the folder not existing until a
    // request creates it.
    downloads = home / "Downloads";
    kits = t.path / "kits";
    env.home(home.string());
  }
  // Exports a sixteen-pad kit under root and returns its folder. The source tones go to "snd",
  // apart from both the kits and Downloads, so they never show up in the folders being checked.
  fs::path make_kit(const std::string& name, const fs::path& root) {
    std::vector<records::SampleInfo> pads;
    for (int p = 0; p < 16; ++p) {
      const fs::path f = t.path / "snd" / ("s" + std::to_string(p) + ".wav");
      // Pitches run from 100 Hz for s0 to 250 Hz for s15, so no two pads hold the same audio.
      edit_test::write_tone(f, 100.0 + 10 * p);
      pads.push_back(S(f.string(), "Perc"));
    }
    auto r = mpc_exporter::export_drum_kit(name, pads, root.string(), false, "3.10");
    // ASSERT macros need a void function, so a failed export is recorded here and an empty path is
    // returned.
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? r->kit_dir : fs::path();
  }
  // With the tidying the handler passes in the engine: the HTTP status and
  // the reply as the route encodes it.
  struct Reply {
    unsigned status;
    bj::object body;
  };
  static Reply encoded(const kitgen::DownloadKitReply& r) { return {r.status, r.serialize()}; }
  // The callback receives the path of the copy, never the kit passed in. Whether it runs is up to
  // the handler, which is what the pruning tests below examine.
  Reply download(const std::string& dir) {
    return encoded(kitgen::download_kit_handler(dir, [](const fs::path& copy) {
      expansion_builder::normalize_kit_programs(copy);
      expansion_builder::prune_expansion_folder(copy);
    }));
  }
};

TEST_F(DownloadKit, MissingOrBlankKitDir) {
  for (std::optional<std::string> dir :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"  \t"}}) {
    // No tidying callback is needed, since the request is refused before anything is copied.
    auto r = encoded(kitgen::download_kit_handler(dir));
    EXPECT_EQ(r.status, 400u);
    // JSON objects compare equal whatever the order of their members; tests that care about order
    // use keys().
    EXPECT_EQ(bj::value(r.body), bj::parse(R"({"status":"error","message":"Missing kit_dir parameter"})"));
  }
  // The parameter is checked before Downloads is made, unlike the kit test in the next test.
  EXPECT_FALSE(fs::exists(downloads));
}

TEST_F(DownloadKit, MissingFolderAndFoldersThatAreNoKit) {
  // The trailing space shows that the message repeats the path exactly as it was given, untrimmed.
  const std::string gone = (t.path / "no such kit").string() + " ";
  auto r = download(gone);
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body["message"], bj::value("Kit directory not found: " + gone));

  fixture::write_text(t.path / "plain" / "kick.wav", "x");
  // A path that exists but is a file gets the same 400 as a folder without kit files, not the 404
  // of a missing path.
  for (const fs::path& p : {t.path / "plain", t.path / "plain" / "kick.wav"}) {
    auto nk = download(p.string());
    EXPECT_EQ(nk.status, 400u) << p;
    EXPECT_EQ(nk.body["message"], "Folder is not an MPC kit (no Expansion.xml, .xtd or .xpm).");
  }
  EXPECT_TRUE(fs::is_directory(downloads)) << "Downloads is made before the kit test";
  EXPECT_FALSE(fs::exists(downloads / "plain"));
}

TEST_F(DownloadKit, CopiesAndZipsIntoDownloads) {
  const fs::path kit = make_kit("Night Drive", kits);
  // The trailing slash must not change the kit name or the target paths.
  auto r = download(kit.string() + "/");
  ASSERT_EQ(r.status, 200u) << bj::serialize(r.body);
  EXPECT_EQ(keys(r.body),
            (std::vector<std::string>{"status", "kit_name", "downloads_dir", "kit_folder", "zip_path", "message"}));
  EXPECT_EQ(r.body["status"], "success");
  EXPECT_EQ(r.body["kit_name"], "Night Drive");
  EXPECT_EQ(r.body["downloads_dir"], bj::value(downloads.string()));
  EXPECT_EQ(r.body["kit_folder"], bj::value((downloads / "Night Drive").string()));
  EXPECT_EQ(r.body["zip_path"], bj::value((downloads / "Night Drive.zip").string()));
  EXPECT_EQ(edit_test::str(r.body["message"]),
            "Saved 'Night Drive' and 'Night Drive.zip' directly to your Downloads folder (" + downloads.string() + ")");

  EXPECT_TRUE(fs::exists(downloads / "Night Drive" / "Expansion.xml"));
  EXPECT_TRUE(fs::exists(downloads / "Night Drive" / "Night Drive.xtd"));
  // Exported samples carry the pad's position counted from 1 in three digits: pad 15 with s15.wav
  // becomes 016_s15.wav.
  EXPECT_TRUE(fs::exists(downloads / "Night Drive" / "Night Drive_[TrackData]" / "016_s15.wav"));
  auto names = edit_test::zip_names(downloads / "Night Drive.zip");
  ASSERT_EQ(names.code, 0) << names.out;
  const auto entries = lines(names.out);
  // Sixteen samples, Expansion.xml and the .xtd make 18 files, and the folders add entries of
  // their own.
  EXPECT_GT(entries.size(), 18u);
  for (const auto& e : entries) EXPECT_TRUE(e.starts_with("Night Drive/")) << e;
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Night Drive/Night Drive_[TrackData]/001_s0.wav"), entries.end());

  // Again: the engine's copy and archive are replaced whole; a file the
  // producer put into the copy stays, packed with the folder it is in.
  fixture::write_text(downloads / "Night Drive" / "stray.txt", "x");
  ASSERT_EQ(download(kit.string()).status, 200u);
  auto again = edit_test::zip_names(downloads / "Night Drive.zip");
  ASSERT_EQ(again.code, 0) << again.out;
  auto with_stray = entries;
  with_stray.push_back("Night Drive/stray.txt");
  // Both lists are sorted because the stray name was appended at the end. Equality then shows that
  // the second archive neither lost nor repeated an entry.
  std::sort(with_stray.begin(), with_stray.end());
  auto again_entries = lines(again.out);
  std::sort(again_entries.begin(), again_entries.end());
  EXPECT_EQ(again_entries, with_stray);
  // This file was added to the copy after the first download. One that comes from the kit itself
  // is pruned, as StrayFilesArePrunedFromTheCopyOnly shows.
  EXPECT_EQ(slurp(downloads / "Night Drive" / "stray.txt"), "x");

  // An archive of that name that the producer replaced is theirs: the next
  // download goes beside it.
  fixture::write_text(downloads / "Night Drive.zip", "my own archive");
  auto beside = download(kit.string());
  ASSERT_EQ(beside.status, 200u);
  // Folder and archive take the number together, although only the archive's name was in the way.
  EXPECT_EQ(beside.body["kit_folder"], bj::value((downloads / "Night Drive 2").string()));
  EXPECT_EQ(beside.body["zip_path"], bj::value((downloads / "Night Drive 2.zip").string()));
  EXPECT_EQ(slurp(downloads / "Night Drive.zip"), "my own archive");
}

TEST_F(DownloadKit, KitThatAlreadyIsTheCopyIsNotPruned) {
  // Exported straight into Downloads, so the source folder and the place for its copy are the
  // same.
  const fs::path kit = make_kit("Home Kit", downloads);
  fixture::write_text(kit / "notes.txt", "mine");  // pruning would delete a stray top-level file
  auto r = download(kit.string());
  ASSERT_EQ(r.status, 200u) << bj::serialize(r.body);
  EXPECT_EQ(slurp(kit / "notes.txt"), "mine");
  auto names = edit_test::zip_names(downloads / "Home Kit.zip");
  ASSERT_EQ(names.code, 0);
  const auto entries = lines(names.out);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Home Kit/notes.txt"), entries.end());
}

TEST_F(DownloadKit, StrayFilesArePrunedFromTheCopyOnly) {
  const fs::path kit = make_kit("Pruned", kits);
  fixture::write_text(kit / "notes.txt", "mine");
  ASSERT_EQ(download(kit.string()).status, 200u);
  EXPECT_TRUE(fs::exists(kit / "notes.txt"));
  EXPECT_FALSE(fs::exists(downloads / "Pruned" / "notes.txt"));
}

TEST_F(DownloadKit, CopyThatHoldsTheUsersFolderIsNotPruned) {
  // The kit lives inside a Downloads folder of its own name: the copy is an
  // ancestor of the user's folder, whose files must survive.
  const fs::path kit = make_kit("Deep", downloads / "Deep" / "inner");
  fixture::write_text(kit / "notes.txt", "mine");
  auto r = download(kit.string());
  ASSERT_EQ(r.status, 200u) << bj::serialize(r.body);
  EXPECT_EQ(slurp(kit / "notes.txt"), "mine");
}

TEST_F(DownloadKit, DownloadsFolderByProfile) {
  const fs::path kit = make_kit("Where", kits);
  const fs::path profile = t.path / "profile";
  // HOME is still set by SetUp, so this also shows that USERPROFILE takes precedence.
  env.set("USERPROFILE", profile.string());
  auto r = download(kit.string());
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.body["downloads_dir"], bj::value((profile / "Downloads").string()));
  EXPECT_TRUE(fs::exists(profile / "Downloads" / "Where.zip"));

  // No profile at all: the temporary folder, and the message still speaks of
  // Downloads.
  const fs::path tmp = t.path / "tmp";
  fs::create_directories(tmp);
  env.unset("USERPROFILE").unset("HOME").set("TMPDIR", tmp.string());
  auto r2 = download(kit.string());
  ASSERT_EQ(r2.status, 200u) << bj::serialize(r2.body);
  // The temporary folder is used directly, with no "Downloads" below it.
  EXPECT_EQ(r2.body["downloads_dir"], bj::value(tmp.string()));
  EXPECT_TRUE(fs::exists(tmp / "Where" / "Expansion.xml"));
  EXPECT_TRUE(fs::exists(tmp / "Where.zip"));
  EXPECT_NE(std::string(r2.body["message"].as_string()).find("directly to your Downloads folder (" + tmp.string()),
            std::string::npos);
}

TEST_F(DownloadKit, FailedCopyAndFailedArchiveAnswer500) {
  const fs::path kit = make_kit("Stuck", kits);
  // Downloads is a file: nothing can be copied into it.
  fixture::write_text(downloads, "not a folder");
  auto r = download(kit.string());
  EXPECT_EQ(r.status, 500u);
  // An error reply has no path members at all, not even empty ones.
  EXPECT_EQ(keys(r.body), (std::vector<std::string>{"status", "message"}));
  // Only the prefix is fixed; the text after it is left open.
  EXPECT_TRUE(std::string(r.body["message"].as_string()).starts_with("Failed to save kit folder to Downloads: "))
      << r.body["message"];

  // A folder of the producer's where the archive should go: the download
  // goes beside it, and the folder stays.
  fs::remove(downloads);
  fixture::write_text(downloads / "Stuck.zip" / "keep.txt", "x");
  auto z = download(kit.string());
  EXPECT_EQ(z.status, 200u) << bj::serialize(z.body);
  EXPECT_EQ(z.body["zip_path"], bj::value((downloads / "Stuck 2.zip").string()));
  EXPECT_TRUE(fs::exists(downloads / "Stuck.zip" / "keep.txt"));
  // A ".part" name here would be a leftover of an unfinished archive.
  for (auto& e : fs::directory_iterator(downloads))
    EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
}

TEST_F(DownloadKit, FolderIntoItselfIsRefused) {
  // A kit folder that is the Downloads folder itself would be copied into its
  // own sub-folder.
  fs::create_directories(downloads);
  // Expansion.xml makes Downloads pass the kit test, so the 500 comes from the copy step and not
  // from the 400 check.
  fixture::write_text(downloads / "Expansion.xml", "<x/>");
  auto r = download(downloads.string());
  EXPECT_EQ(r.status, 500u);
  // The kit name would be "Downloads", so a second nested level would mean that the copy had begun
  // to copy itself.
  EXPECT_FALSE(fs::exists(downloads / "Downloads" / "Downloads"));
}

}  // namespace

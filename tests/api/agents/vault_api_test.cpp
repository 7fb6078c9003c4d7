// The vault routes on the real engine: a temporary HOME holding a notes vault,
// a library of real WAV files catalogued by the engine, kit history rows with
// their sound links, and the files checked on disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "api/harness.h"
#include "api/sound_records.h"
#include "api/tool_run.h"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using testtool::sql;

// The file is read byte for byte. A missing file gives an empty string, so a check that some text
// is absent means something only beside a check that other text is present.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The error code makes a missing folder give an empty list instead of an exception. The names are
// sorted because a directory is read in no fixed order, and entries of subfolders are not
// included.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Looks at the entries of this one folder and not below it. The engine's unfinished writes carry
// the ending .tmp, so an empty result means that no write was left halfway here.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& n : names_in(folder))
    if (n.ends_with(".tmp")) out.push_back(n);
  return out;
}

// A folder of the test's own, outside every engine's root, so that it outlives
// the engines that write into it.
struct OwnFolder {
  fs::path path;
  // Two random numbers in the name keep test programs that run at the same time out of each
  // other's folders.
  OwnFolder() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("tess-vault-api-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  // The error code overload does not throw, which matters in a destructor: an exception leaving it
  // would end the whole program.
  ~OwnFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the sum.
std::string sha256(const fs::path& p) { return testtool::run({"sha256sum", p.string()}).out.substr(0, 64); }

// Gives the member names in the order of the document. Comparing two Boost.JSON objects ignores
// that order, so tests that fix it compare this list.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// One engine with one library serves the tests on this fixture. They read the library but do not
// change its ratings or kits, and most of them sync into a folder of their own. Tests that damage
// the library, rate kits or need other surroundings start their own engine instead.
class VaultApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    fs::create_directories(engine->home() / "Documents" / "Obsidian Vault");
    const fs::path lib = engine->root() / "Samples";
    for (int i = 0; i < 6; ++i)
      testsound::write_tone_wav(lib / ("tone" + std::to_string(i) + ".wav"), 0.2, 200.0 + 100 * i);
    auto r = engine->post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", lib.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
    // Ratings: 2 and 1 show in the ledger, -1 leaves the library list, 0 has no row.
    const std::pair<int, int> ratings[] = {{0, 2}, {1, 1}, {2, -1}};
    // The three ratings cover the cases the tests tell apart. All three count as votes, since they
    // are not 0, while the catalogue count leaves out tone2 with its -1, so 5 of the 6 sounds
    // remain.
    for (auto [i, rating] : ratings) {
      r = engine->post_json(
          "/api/library/rate",
          bj::serialize(
              bj::object{{"filepath", (lib / ("tone" + std::to_string(i) + ".wav")).string()}, {"rating", rating}}));
      ASSERT_EQ(r.status, 200) << r.body;
    }
    // Seven kits; the newest (id 7) links tone5 then tone3 then tone4, in that
    // pad order, and has the name that needs a cleaned file name.
    std::string script = "BEGIN;";
    // The rows go straight into the database with fixed ids, so tests can name kits by number. The
    // slash, the colon and the question mark in the last name each become an underscore in the
    // sheet's file name: "Boom_Bap_ Vol 1_.md".
    for (int k = 1; k <= 7; ++k)
      script += "INSERT INTO kit_history (id, kit_name, vibe) VALUES (" + std::to_string(k) + ", '" +
                (k == 7 ? std::string("Boom/Bap: Vol 1?") : "Kit " + std::to_string(k)) + "', 'Modern Trap');";
    // Each link has its own INSERT, so the rows are stored in the order 5, 3, 4. A single SELECT
    // over the three names would return them in an order the test does not control.
    for (int t : {5, 3, 4})
      script += "INSERT INTO kit_sounds (kit_id, sound_id) SELECT 7, id FROM sounds WHERE filename = 'tone" +
                std::to_string(t) + ".wav';";
    script += "COMMIT;";
    ASSERT_EQ(sql(db(), script), "");
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  // The engine's library file below its temporary home. Tests open it directly to plant rows and
  // to ask for expected counts.
  static fs::path db() { return engine->home() / ".local/share/mpc-pellucine/sound_library.db"; }
  // The folder used when a request names none. It adds "Tessaloop" to the user's vault folder,
  // which a typed folder does not get.
  static fs::path default_vault() { return engine->home() / "Documents" / "Obsidian Vault" / "Tessaloop"; }

  static api::Engine* engine;
};
api::Engine* VaultApi::engine = nullptr;

TEST_F(VaultApi, InfoNamesTheDefaultFolderAndTheCounts) {
  const auto r = engine->get("/api/vault/info");
  ASSERT_EQ(r.status, 200);
  const auto j = r.json().as_object();
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"status", "vault_path", "is_default", "kits_tracked", "votes_recorded"}));
  EXPECT_EQ(j.at("status"), "ok");
  EXPECT_EQ(j.at("vault_path"), bj::value(default_vault().string()));
  EXPECT_EQ(j.at("is_default"), true);
  EXPECT_EQ(j.at("kits_tracked"), 7);
  // The expected count comes from the database, so it follows the ratings made in the suite's
  // setup. A banished sound counts as a vote too.
  EXPECT_EQ(j.at("votes_recorded"), std::stoi(sql(db(), "SELECT COUNT(*) FROM sounds WHERE rating != 0")));
  // This holds only while no earlier test has synced to the default folder. The next test does so,
  // and GoogleTest runs the tests of a suite in the order they are written unless told to shuffle
  // them.
  EXPECT_FALSE(fs::exists(default_vault())) << "info creates nothing";
}

TEST_F(VaultApi, SyncWritesTheLedgerAndFiveSheetsOfTheKitsOwnSounds) {
  const auto r = engine->post_json("/api/vault/sync", "{}");
  ASSERT_EQ(r.status, 200);
  const auto j = r.json().as_object();
  EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "vault_path", "ledger_file", "kits_synced", "sounds_cataloged",
                                               "message", "sheet_files", "sheet_errors", "kept_notes"}));
  EXPECT_EQ(j.at("sheet_errors"), bj::array{});
  EXPECT_EQ(j.at("kept_notes"), bj::array{});
  bj::array sheet_files;
  // Newest first, by id: kit 7 and then 6, 5, 4, 3. A sync writes sheets for five kits, so kits 2
  // and 1 get none.
  for (const char* name : {"Boom_Bap_ Vol 1_.md", "Kit 6.md", "Kit 5.md", "Kit 4.md", "Kit 3.md"})
    sheet_files.emplace_back((default_vault() / "Kits" / name).string());
  EXPECT_EQ(j.at("sheet_files"), sheet_files);
  EXPECT_EQ(j.at("status"), "ok");
  EXPECT_EQ(j.at("vault_path"), bj::value(default_vault().string()));
  EXPECT_EQ(j.at("ledger_file"), bj::value((default_vault() / "Voting_Preferences_Ledger.md").string()));
  EXPECT_EQ(j.at("kits_synced"), 5);
  // This count leaves out banished sounds, unlike votes_recorded in the info reply, which includes
  // them.
  EXPECT_EQ(j.at("sounds_cataloged"), std::stoi(sql(db(), "SELECT COUNT(*) FROM sounds WHERE rating >= 0")));
  EXPECT_EQ(j.at("message"), "Successfully synchronized 5 kits and sound ledger to Obsidian vault");

  const std::string ledger = read(default_vault() / "Voting_Preferences_Ledger.md");
  EXPECT_NE(ledger.find("| **⭐ Favorite (+2)** | **tone0.wav** |"), std::string::npos) << ledger;
  EXPECT_NE(ledger.find("| **👍 Liked (+1)** | **tone1.wav** |"), std::string::npos);
  EXPECT_NE(ledger.find("| **🚫 Banished (-1)** | **tone2.wav** |"), std::string::npos)
      << "the ledger lists the banished sounds its legend describes";
  EXPECT_EQ(ledger.find("tone3.wav"), std::string::npos) << "unrated sounds have no row";

  std::vector<std::string> sheets;
  for (const auto& e : fs::directory_iterator(default_vault() / "Kits")) sheets.push_back(e.path().filename());
  std::sort(sheets.begin(), sheets.end());
  // The whole folder is compared, so a sixth sheet or a leftover file would fail as surely as a
  // missing sheet.
  EXPECT_EQ(sheets, (std::vector<std::string>{"Boom_Bap_ Vol 1_.md", "Kit 3.md", "Kit 4.md", "Kit 5.md", "Kit 6.md"}));

  const std::string sheet = read(default_vault() / "Kits" / "Boom_Bap_ Vol 1_.md");
  // The property inside the note keeps the kit's real name; the cleaned form is for the file name
  // alone.
  EXPECT_NE(sheet.find("kit_name: \"Boom/Bap: Vol 1?\"\n"), std::string::npos);
  EXPECT_NE(sheet.find("target_os: \"3.10\"\nuser_rating: null\n"), std::string::npos) << "never rated";
  // Three sounds say nothing of the pads: the rows list them as the kit did,
  // without claiming a pad.
  const auto p5 = sheet.find("| — | Pad not recorded | tone5.wav |"), p3 = sheet.find("| tone3.wav |"),
             p4 = sheet.find("| tone4.wav |");
  ASSERT_NE(p5, std::string::npos) << sheet;
  // Offsets in the text stand for the order of the rows. The order 5, 3, 4 is that of the links,
  // so rows sorted by name or by sound would fail.
  EXPECT_LT(p5, p3);
  EXPECT_LT(p3, p4);
  EXPECT_EQ(sheet.find("Pad 1 (A01)"), std::string::npos);
  EXPECT_EQ(sheet.find("tone0.wav"), std::string::npos) << "a sheet lists its own kit, not the library";
  // A kit without links keeps the header of an empty table.
  const std::string empty = read(default_vault() / "Kits" / "Kit 3.md");
  EXPECT_NE(empty.find("root_key: \"\"\n"), std::string::npos) << "no sound, no root key";
  EXPECT_NE(empty.find("Root Key: **not known**"), std::string::npos);
  // The separator line of the table is followed directly by the notes section, which shows that no
  // row was written. The check covers the rest of the sheet to its last newline.
  EXPECT_TRUE(
      empty.ends_with("|:---|:---|:---|:---|:---|:---|:---|\n\n## Production Notes\n- Autogenerated by "
                      "Tessaloop.\n- Compatible with MPC Standalone 3.10+, Ableton Live, Logic Pro X, and FL "
                      "Studio.\n\n"));
}

TEST_F(VaultApi, TypedFoldersTildeUnderHomeAndFailures) {
  // The panel's default text lands in the user's vault folder itself.
  auto r = engine->post_json("/api/vault/sync", R"({"vault_path":"~/Documents/Obsidian Vault"})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json().at("vault_path"), bj::value((engine->home() / "Documents/Obsidian Vault").string()));
  EXPECT_TRUE(fs::is_regular_file(engine->home() / "Documents/Obsidian Vault/Voting_Preferences_Ledger.md"));

  // A relative folder is taken below the home folder, never below the
  // engine's working folder, and the reply names the folder used.
  r = engine->post_json("/api/vault/sync", R"({"vault_path":"rel vault "})");
  EXPECT_EQ(r.json().at("status"), "ok") << r.body;
  EXPECT_EQ(r.json().at("vault_path"), bj::value((engine->home() / "rel vault ").string()));
  EXPECT_TRUE(fs::is_regular_file(engine->home() / "rel vault " / "Voting_Preferences_Ledger.md"));
  EXPECT_FALSE(fs::exists(engine->root() / "rel vault "));

  // The folder is resolved before it is used: "lnk/.." is where the link
  // leads and then up, not the home folder the text seems to name.
  fs::create_directories(engine->root() / "deep" / "real");
  fs::create_directory_symlink(engine->root() / "deep" / "real", engine->home() / "lnk");
  // The link leads to deep/real, so "lnk/.." is deep and the notes go to deep/beside real.
  // Dropping "lnk/.." as mere text would give "beside real" in the home folder, which is checked
  // to be absent.
  r = engine->post_json("/api/vault/sync", R"({"vault_path":"lnk/../beside real"})");
  EXPECT_EQ(r.json().at("status"), "ok") << r.body;
  EXPECT_EQ(r.json().at("vault_path"), bj::value((engine->root() / "deep" / "beside real").string()));
  EXPECT_EQ(r.json().at("ledger_file"),
            bj::value((engine->root() / "deep" / "beside real" / "Voting_Preferences_Ledger.md").string()));
  EXPECT_TRUE(fs::is_regular_file(engine->root() / "deep" / "beside real" / "Voting_Preferences_Ledger.md"));
  EXPECT_FALSE(fs::exists(engine->home() / "beside real"));

  std::ofstream(engine->root() / "a-file") << "x";
  // The parent of the vault is a plain file, so no folder can be made below it.
  r = engine->post_json("/api/vault/sync",
                        bj::serialize(bj::object{{"vault_path", (engine->root() / "a-file" / "v").string()}}));
  ASSERT_EQ(r.status, 200);
  const auto j = r.json().as_object();
  // A sync that fails on the file system still answers with 200. The failure shows in "status", a
  // "detail" member gives the reason, and the ledger_file, sounds_cataloged and message members of
  // a successful reply are gone.
  EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "detail", "vault_path", "kits_synced", "sheet_files",
                                               "sheet_errors", "kept_notes"}));
  EXPECT_EQ(j.at("status"), "error");
  EXPECT_EQ(j.at("detail"), "Not a directory");
  EXPECT_EQ(j.at("kits_synced"), 0);
  EXPECT_EQ(j.at("sheet_errors"), (bj::array{"Not a directory"})) << "one failing folder is named once";

  // These requests fail before any sync is tried, so they get HTTP errors instead: 422 for a
  // member of the wrong type, 400 for broken JSON, 415 for another content type.
  struct Refused {
    std::string body, content_type;
    int status;
  } refused[] = {
      {R"({"vault_path":5})", "application/json", 422}, {"{", "application/json", 400}, {"{}", "text/plain", 415}};
  for (const auto& c : refused) {
    r = engine->request(
        {.method = "POST", .target = "/api/vault/sync", .headers = {{"Content-Type", c.content_type}}, .body = c.body});
    EXPECT_EQ(r.status, c.status) << c.body;
  }
}

TEST_F(VaultApi, TheProducersNotesStayAndTheReplyNamesWhatWasWritten) {
  OwnFolder own;
  const fs::path outside = own.path / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "elsewhere.md") << "the user's note kept elsewhere";
  const auto sync = [&](const fs::path& vault) {
    return engine->post_json("/api/vault/sync", bj::serialize(bj::object{{"vault_path", vault.string()}})).json();
  };

  // A hand-written ledger and sheet, a read-only ledger and one that is a
  // link: each stays as it was, and the notes go beside them under names the
  // reply gives.
  const fs::path hand = own.path / "hand", ro = own.path / "read-only", linked = own.path / "linked";
  // The Kits folder is made in advance for one vault alone, because a handwritten sheet has to lie
  // in it before the first sync.
  for (const auto& f : {hand / "Kits", ro, linked}) fs::create_directories(f);
  std::ofstream(hand / "Voting_Preferences_Ledger.md") << "# My ledger\n| a | b |\n";
  std::ofstream(hand / "Kits" / "Kit 5.md") << "my notes on kit 5";
  std::ofstream(ro / "Voting_Preferences_Ledger.md") << "my ledger";
  ::chmod((ro / "Voting_Preferences_Ledger.md").c_str(), 0444);
  // The ledger's name is a link to a file outside the vault. A writer that followed it would
  // change a note the vault does not hold.
  fs::create_symlink(outside / "elsewhere.md", linked / "Voting_Preferences_Ledger.md");
  const std::string hand_sum = sha256(hand / "Voting_Preferences_Ledger.md"),
                    sheet_sum = sha256(hand / "Kits" / "Kit 5.md"),
                    ro_sum = sha256(ro / "Voting_Preferences_Ledger.md"), out_sum = sha256(outside / "elsewhere.md");
  for (const auto& vault : {hand, ro, linked}) {
    SCOPED_TRACE(vault.string());
    // The second round shows that the engine recognises its own "Voting_Preferences_Ledger 2.md"
    // and writes it again. If it took that file for the user's, the name would move on to 3.
    for (int round = 0; round < 2; ++round) {
      const auto j = sync(vault);
      EXPECT_EQ(j.at("status"), "ok");
      EXPECT_EQ(j.at("ledger_file"), bj::value((vault / "Voting_Preferences_Ledger 2.md").string()));
      EXPECT_EQ(j.at("kits_synced"), 5);
      const auto& files = j.at("sheet_files").as_array();
      ASSERT_EQ(files.size(), 5u);
      for (const auto& f : files) EXPECT_TRUE(fs::is_regular_file(std::string(f.as_string()))) << f;
      // The sheets are listed as kits 7, 6, 5, 4, 3, so index 2 is Kit 5, the one with a
      // handwritten note in its place.
      if (vault == hand) EXPECT_EQ(files[2], bj::value((hand / "Kits" / "Kit 5 2.md").string()));
    }
  }
  EXPECT_EQ(sha256(hand / "Voting_Preferences_Ledger.md"), hand_sum);
  EXPECT_EQ(sha256(hand / "Kits" / "Kit 5.md"), sheet_sum);
  EXPECT_EQ(sha256(ro / "Voting_Preferences_Ledger.md"), ro_sum);
  // The mode must still be 0444. Equal contents alone would not show a file that was made writable
  // on the way.
  EXPECT_EQ(fs::status(ro / "Voting_Preferences_Ledger.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // First the link itself, which must still be a link to the same target, and then the contents of
  // that target. Replacing the link with a regular file would leave the target unchanged and so
  // pass the second check alone.
  EXPECT_EQ(fs::read_symlink(linked / "Voting_Preferences_Ledger.md"), outside / "elsewhere.md");
  EXPECT_EQ(sha256(outside / "elsewhere.md"), out_sum);

  // A Kits folder that leads out of the vault: the ledger is written, no
  // sheet is, and the failure is named once.
  const fs::path kits_out = own.path / "kits-out";
  fs::create_directories(kits_out);
  fs::create_directory_symlink(outside, kits_out / "Kits");
  auto j = sync(kits_out);
  EXPECT_EQ(j.at("status"), "ok");
  EXPECT_EQ(j.at("kits_synced"), 0);
  EXPECT_EQ(j.at("sheet_files"), bj::array{});
  // Five sheets fail for the same reason, and the reply holds that reason once.
  EXPECT_EQ(
      j.at("sheet_errors"),
      (bj::array{bj::value((kits_out / "Kits").string() + " is a symbolic link; no sheet is written through it")}));
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"elsewhere.md"}) << "a sheet was written outside the vault";
  EXPECT_TRUE(fs::is_regular_file(kits_out / "Voting_Preferences_Ledger.md"));

  // A ledger that cannot be written while the sheets are: the reply says so.
  const fs::path blocked = own.path / "blocked";
  fs::create_directories(blocked);
  // Folders take the plain name and the numbered ones from 2 to 1000, and a note cannot replace a
  // folder. The expected error means that the writer gives up within these 1000 names; if it went
  // on to 1001, the ledger would be written.
  for (unsigned n = 1; n <= 1000; ++n)
    fs::create_directory(blocked / (n == 1 ? std::string("Voting_Preferences_Ledger.md")
                                           : "Voting_Preferences_Ledger " + std::to_string(n) + ".md"));
  j = sync(blocked);
  EXPECT_EQ(j.at("status"), "error");
  // The words before the semicolon give the cause and are left open. The reply has status "error"
  // although five sheets were written, so a caller has to read the counts as well.
  EXPECT_TRUE(j.at("detail").as_string().ends_with("; the sound ledger was not written, 5 kit sheets were")) << j;
  EXPECT_EQ(j.at("kits_synced"), 5);
  EXPECT_EQ(j.at("sheet_files").as_array().size(), 5u);

  // The outside folder is in the list because a write through the Kits link would have left its
  // temporary there.
  for (const auto& f : {hand, ro, linked, kits_out, outside}) EXPECT_TRUE(temporaries_in(f).empty()) << f;
}

// Every file below the folder (the engine's hidden lists aside) by its path
// below it, with its SHA-256.
std::map<std::string, std::string> sums_in(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.starts_with(".tessaloop-")) continue;
    // The key is the path below the vault, such as "Kits/Kit 5.md", the same form the cases below
    // use for their notes.
    out[fs::relative(e.path(), folder).string()] = sha256(e.path());
  }
  return out;
}

// Replaces the first place where the text is found. A text that is missing is reported as a
// failure: otherwise a change in the engine's wording would turn an edit into no edit, and the
// test would go on without testing anything.
std::string with(std::string text, std::string_view find, std::string_view replace) {
  const auto at = text.find(find);
  if (at == std::string::npos) {
    ADD_FAILURE() << find << " is not in " << text;
    return text;
  }
  return text.replace(at, find.size(), replace);
}

// The producer's edits in notes the engine wrote, one sync later: an edited
// note stays byte for byte and the new one goes beside it, under a name the
// reply gives; a note deleted is written again, and a note nobody touched
// is the engine's to rewrite.
TEST_F(VaultApi, TheProducersEditsInOurNotesStayAndTheNewNoteGoesBeside) {
  // Reads the whole note and writes it back into the same file with one place changed, much as an
  // editor saves it.
  const auto edit = [](const fs::path& file, std::string_view find, std::string_view replace) {
    const std::string text = with(read(file), find, replace);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  // Each case changes a vault after its first sync and says which note must be kept and where the
  // new one goes. The last two remove the engine's list of notes: a note equal to what would be
  // written now is still taken as the engine's, while one with an added row is kept as the
  // producer's.
  struct Case {
    std::string name;
    std::function<void(const fs::path& vault)> change;
    std::string edited, beside;  // below the vault; none when nothing is kept
    std::string deleted = {};    // a note the producer removed
  } cases[] = {
      {"a line under the ledger heading",
       [&](const fs::path& v) {
         edit(v / "Voting_Preferences_Ledger.md", "## Rated Sound Ledger\n\n",
              "## Rated Sound Ledger\n\nKeep the kicks dark this month.\n\n");
       },
       "Voting_Preferences_Ledger.md", "Voting_Preferences_Ledger 2.md"},
      {"an aliases property",
       [&](const fs::path& v) { edit(v / "Kits" / "Kit 5.md", "type: mpc-kit\n", "type: mpc-kit\naliases: [Five]\n"); },
       "Kits/Kit 5.md", "Kits/Kit 5 2.md"},
      {"a table cell",
       [&](const fs::path& v) {
         edit(v / "Voting_Preferences_Ledger.md", "| **tone0.wav** |", "| **tone0.wav** (the kick of the year) |");
       },
       "Voting_Preferences_Ledger.md", "Voting_Preferences_Ledger 2.md"},
      {"a sheet property",
       [&](const fs::path& v) { edit(v / "Kits" / "Kit 4.md", "user_rating: null\n", "user_rating: 4\n"); },
       "Kits/Kit 4.md", "Kits/Kit 4 2.md"},
      {"a note deleted", [](const fs::path& v) { fs::remove(v / "Kits" / "Kit 6.md"); }, "", "", "Kits/Kit 6.md"},
      {"an unchanged note that may be rewritten", [](const fs::path&) {}, "", ""},
      {"a note from before the list of notes, as it would be written now",
       [](const fs::path& v) { fs::remove(v / ".tessaloop-notes"); }, "", ""},
      {"a note from before the list of notes, with a row the producer added",
       [](const fs::path& v) {
         fs::remove(v / ".tessaloop-notes");
         std::ofstream(v / "Voting_Preferences_Ledger.md", std::ios::app) << "| mine | a | b | c | d | e |\n";
       },
       "Voting_Preferences_Ledger.md", "Voting_Preferences_Ledger 2.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for every case, so that a numbered note or the hidden list of one case cannot
    // change the result of the next.
    OwnFolder own;
    const fs::path vault = own.path / "vault";
    const auto sync = [&] {
      return engine->post_json("/api/vault/sync", bj::serialize(bj::object{{"vault_path", vault.string()}})).json();
    };
    // This sync fills the empty vault, and nothing can be kept yet. It gives the change below the
    // engine's own notes to work on.
    ASSERT_EQ(sync().at("kept_notes"), bj::array{});
    c.change(vault);
    // Taken after the change and before the next sync, so the sum of the edited note is that of
    // the producer's version.
    const auto before = sums_in(vault);
    // The same reply is expected in both rounds: one entry with the kept note and the one written
    // for it, or an empty list when nothing was edited.
    bj::array kept;
    if (!c.edited.empty())
      kept.push_back(bj::object{{"kept", (vault / c.edited).string()}, {"written", (vault / c.beside).string()}});
    for (int round = 0; round < 2; ++round) {  // the note beside is then the engine's, replaced in place
      SCOPED_TRACE(round);
      const auto j = sync();
      EXPECT_EQ(j.at("status"), "ok") << j;
      EXPECT_EQ(j.at("kits_synced"), 5);
      EXPECT_EQ(j.at("kept_notes"), kept);
      const auto after = sums_in(vault);
      auto names_before = before, names_after = after;
      // Indexing a map adds the name with an empty sum. This is how the note beside, and a deleted
      // note that must come back, join the expected names.
      if (!c.beside.empty()) names_before[c.beside];
      if (!c.deleted.empty()) names_before[c.deleted];
      // The sums are emptied so that the comparison is of names alone. Notes the engine may
      // rewrite are free to change their contents.
      for (auto* m : {&names_before, &names_after})
        for (auto& [name, sum] : *m) sum.clear();
      EXPECT_EQ(names_after, names_before) << "a note went missing, or one more was written";
      if (!c.edited.empty()) {
        EXPECT_EQ(after.at(c.edited), before.at(c.edited)) << "the producer's edit was overwritten";
        const bj::value written((vault / c.beside).string());
        // Sheets and the ledger are reported in different members, so the new name is looked for
        // in the list of sheets or in ledger_file.
        if (c.edited.starts_with("Kits/")) {
          const auto& files = j.at("sheet_files").as_array();
          EXPECT_NE(std::find(files.begin(), files.end(), written), files.end()) << j;
        } else {
          EXPECT_EQ(j.at("ledger_file"), written);
        }
      }
      // Apart from the edited note, every file must begin with the properties the engine writes at
      // the top, including the new note beside the edited one and a note that was written again.
      for (const auto& [name, sum] : after) {
        if (name != c.edited) {
          EXPECT_TRUE(read(vault / name).starts_with("---\ntype: mpc-")) << name;
        }
      }
    }
    EXPECT_TRUE(temporaries_in(vault).empty());
  }
}

TEST_F(VaultApi, TheOpenKitsSheetFollowsItsPadsAsTheyAreNow) {
  OwnFolder own;
  const fs::path lib = engine->root() / "Samples";
  // The kit view's kit after a swap: pad 1 now holds tone1, pad 2 tone5, the
  // rest tone4; recorded as kit 7. The records are the library's own.
  const auto listing = engine->get("/api/library/samples").json();
  // Returns a copy, so that the same sound can be given a different pad each time. A banished
  // sound such as tone2 is not in the listing and would be reported as a failure.
  const auto record = [&](const std::string& file) {
    for (const auto& s : listing.at("samples").as_array())
      if (s.at("filename") == file.c_str()) return s.as_object();
    ADD_FAILURE() << file;
    return bj::object{};
  };
  bj::array pads;
  // Pad 0 takes tone1, pad 1 tone5 and the other fourteen tone4. The library still links kit 7 to
  // tone5, tone3 and tone4, so a sheet made from the stored links would not match.
  for (int p = 0; p < 16; ++p) {
    auto s = record(p == 0 ? "tone1.wav" : p == 1 ? "tone5.wav" : "tone4.wav");
    // Pad indexes count from 0 and the sheet counts from 1: index 0 is shown as "Pad 1 (A01)" and
    // index 15 as "Pad 16 (A16)".
    s["pad_index"] = p;
    s["quadrant_index"] = 0;
    pads.push_back(s);
  }
  std::reverse(pads.begin(), pads.end());  // pad 15 first: the rows still follow the pads
  const auto r =
      engine->post_json("/api/vault/sync", bj::serialize(bj::object{{"vault_path", own.path.string()},
                                                                    {"kit", bj::object{{"kit_name", "Boom/Bap: Vol 1?"},
                                                                                       {"vibe", "Modern Trap"},
                                                                                       {"kit_id", 7},
                                                                                       {"selected_samples", pads}}}}));
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.json().at("status"), "ok") << r.body;
  EXPECT_EQ(r.json().at("kits_synced"), 5) << "the open kit is kit 7's sheet, not a sixth";
  const std::string sheet = read(own.path / "Kits" / "Boom_Bap_ Vol 1_.md");
  std::size_t rows = 0;
  // A row with a known pad starts with its number in bold, so this marker counts the rows. The
  // search goes on one character after each hit, or it would find the same one forever.
  for (std::size_t at = sheet.find("| **"); at != std::string::npos; at = sheet.find("| **", at + 1)) ++rows;
  EXPECT_EQ(rows, 16u) << sheet;
  EXPECT_NE(sheet.find("| **1** | Pad 1 (A01) · Kick | tone1.wav |"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("| **2** | Pad 2 (A02) · Snare | tone5.wav |"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("| **16** | Pad 16 (A16) · Transition FX / Sweep | tone4.wav |"), std::string::npos);
}

TEST(VaultApiUnreadable, ALibraryThatCannotBeReadRefusesAndLeavesEveryFile) {
  // An engine of its own, because the test destroys the library file, which the other tests share.
  api::Engine engine;
  OwnFolder own;
  const auto body = bj::serialize(bj::object{{"vault_path", own.path.string()}});
  ASSERT_EQ(engine.post_json("/api/vault/sync", body).json().at("status"), "ok");
  // The added row makes the ledger differ from anything the engine would write, so even a rewrite
  // with the usual contents would show in the sum.
  std::ofstream(own.path / "Voting_Preferences_Ledger.md", std::ios::app)
      << "| ten | rows | of | ratings | here | . |\n";
  const std::string before = sha256(own.path / "Voting_Preferences_Ledger.md");
  const auto names = names_in(own.path);
  const fs::path library_file = engine.home() / ".local/share/mpc-pellucine/sound_library.db";
  ASSERT_TRUE(fs::is_regular_file(library_file));
  // The library is overwritten while the engine runs and after one good sync, so the failure comes
  // from reading it and not from the vault folder.
  std::ofstream(library_file, std::ios::trunc) << std::string(4096, 'x');
  const auto j = engine.post_json("/api/vault/sync", body).json();
  EXPECT_EQ(j.at("status"), "error");
  EXPECT_TRUE(j.at("detail").as_string().starts_with("Could not read the sound library: ")) << j;
  EXPECT_TRUE(j.at("detail").as_string().ends_with("; nothing was written")) << j;
  EXPECT_EQ(sha256(own.path / "Voting_Preferences_Ledger.md"), before);
  // The same names as before means that neither a numbered ledger nor a temporary was added beside
  // the old one.
  EXPECT_EQ(names_in(own.path), names);
}

// The stars a producer gives a kit are kept in the library and read back by
// the statistics and by the kit's sheet, its open-kit sheet too; a later
// rating replaces the earlier one, and a rating that cannot be stored is
// refused and stores nothing.
TEST(VaultApiKitRating, TheStarsAreStoredAndEverySheetSaysThem) {
  api::Engine engine;
  OwnFolder own;
  const fs::path db = engine.home() / ".local/share/mpc-pellucine/sound_library.db";
  ASSERT_EQ(engine.get("/api/library/stats").status, 200);  // the library file exists
  // The rating is left out of the new rows. It reads back as 0 later, the value the library holds
  // for a kit nobody rated.
  ASSERT_EQ(sql(db, "INSERT INTO kit_history (id, kit_name, vibe) VALUES (1, 'Dusty', 'Boom Bap'), "
                    "(2, 'Shiny', 'Modern Trap');"),
            "");
  const auto rate = [&](const std::string& body) { return engine.post_json("/api/library/rate-kit-prompt", body); };

  // Ratings run from 1 to 5, so 0 and 6 lie just outside. An unknown kit is 404, a missing kit_id
  // 422 and an empty body 400.
  struct Refused {
    const char* body;
    int status;
  } refused[] = {
      {R"({"kit_id": 1, "rating": 0})", 400},
      {R"({"kit_id": 1, "rating": 6})", 400},
      {R"({"kit_id": 99, "rating": 4})", 404},
      {R"({"rating": 4})", 422},
      {"", 400},
  };
  for (const auto& r : refused) {
    const auto reply = rate(r.body);
    EXPECT_EQ(reply.status, r.status) << r.body << ": " << reply.body;
    // The check of the error status applies to replies that are JSON objects; a refusal in another
    // form is judged by its HTTP status alone.
    if (reply.body.starts_with("{")) EXPECT_EQ(reply.json().at("status"), "error") << reply.body;
  }
  // Counts over the whole table, so a refused rating that landed on some other kit would show as
  // well.
  EXPECT_EQ(sql(db, "SELECT COUNT(*) FROM kit_history WHERE prompt_rating != 0"), "0");

  auto reply = rate(R"({"kit_id": 1, "rating": 2})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  reply = rate(R"({"kit_id": 1, "rating": 4})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json(), (bj::value{{"status", "success"}, {"kit_id", 1}, {"rating", 4}}));
  // The columns are printed with a bar between them: kit 1 holds the later rating of 4 and kit 2
  // is untouched.
  EXPECT_EQ(sql(db, "SELECT id, prompt_rating FROM kit_history ORDER BY id"), "1|4\n2|0");

  // Collected in a map by kit id, so the order in which the statistics list the kits does not
  // matter.
  std::map<std::int64_t, std::int64_t> shown;
  const auto stats = engine.get("/api/library/stats").json();
  for (const auto& k : stats.at("recent_kits").as_array())
    shown[k.at("id").as_int64()] = k.at("prompt_rating").as_int64();
  EXPECT_EQ(shown, (std::map<std::int64_t, std::int64_t>{{1, 4}, {2, 0}}));

  // The lambda returns nothing, which ASSERT needs. A failed ASSERT leaves the lambda and not the
  // test around it.
  const auto sync = [&](bj::object body) {
    body["vault_path"] = own.path.string();
    const auto r = engine.post_json("/api/vault/sync", bj::serialize(body));
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.json().at("status"), "ok") << r.body;
  };
  sync({});
  const std::string dusty = read(own.path / "Kits" / "Dusty.md"), shiny = read(own.path / "Kits" / "Shiny.md");
  // The stored 0 must not reach the note as a rating: an unrated kit is written as null in the
  // properties and as "Not rated" in the text.
  EXPECT_NE(dusty.find("user_rating: 4\n"), std::string::npos) << dusty;
  EXPECT_NE(dusty.find("Rating: **4★**"), std::string::npos) << dusty;
  EXPECT_NE(shiny.find("user_rating: null\n"), std::string::npos) << shiny;
  EXPECT_NE(shiny.find("Rating: **Not rated**"), std::string::npos) << shiny;

  // The kit open in the kit view is written from its pads, with its stars.
  OwnFolder open_kit;
  // The request carries no rating, so the stars can come only from the library, found through
  // kit_id 1. The folder is a new one, so the sheet cannot be left over from the sync above.
  const auto r = engine.post_json(
      "/api/vault/sync",
      bj::serialize(bj::object{{"vault_path", open_kit.path.string()},
                               {"kit", bj::object{{"kit_name", "Dusty"}, {"kit_id", 1}, {"selected_samples", bj::array{}}}}}));
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string open_sheet = read(open_kit.path / "Kits" / "Dusty.md");
  EXPECT_NE(open_sheet.find("Rating: **4★**"), std::string::npos) << open_sheet;
}

// A write killed halfway leaves its temporary file; the next write into the
// same folder, by another engine, removes it. The ledger is made large so the
// kill lands while it is being written; a kill that came too late is tried
// again with a fresh engine.
TEST(VaultApiKilled, TheNextWriteRemovesWhatAKilledWriteLeft) {
  OwnFolder own;
  const fs::path vault = own.path / "vault";
  fs::create_directories(vault);
  const std::string body = bj::serialize(bj::object{{"vault_path", vault.string()}});
  std::vector<std::string> left;
  // The loop ends as soon as a try leaves a temporary behind. The vault is the same for every try,
  // while each engine and its library are new.
  for (int attempt = 0; attempt < 5 && left.empty(); ++attempt) {
    api::Engine doomed;
    const fs::path db = doomed.home() / ".local/share/mpc-pellucine/sound_library.db";
    // The 50000 rows are rated 1 because unrated sounds do not appear in the ledger. The 48 random
    // bytes give 96 hex digits in each path, which makes the paths long and different from one
    // another.
    ASSERT_EQ(sql(db,
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                  "INSERT INTO sounds (filepath, filename, category_heuristic, note, rating) "
                  "SELECT '/library/a folder with a long name/and another one below it/' || i || '_' || "
                  "hex(randomblob(48)) || '.wav', i || '_sound.wav', 'Kick', 'C', 1 FROM n;"),
              "");
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch is set before the request is sent, or the creation of the file could be missed. It
    // covers entries made directly in the vault folder and not those in its subfolders.
    ASSERT_GE(::inotify_add_watch(watch, vault.c_str(), IN_CREATE), 0);
    // The request blocks until the engine answers or dies, so it runs in a thread while this one
    // waits for the file. The exception must be caught inside: one that leaves a thread ends the
    // whole test program.
    std::thread request([&] {
      try {
        doomed.post_json("/api/vault/sync", body);
      } catch (const std::exception&) {
        // the engine died under the request, as meant
      }
    });
    pollfd p{watch, POLLIN, 0};
    // SIGKILL cannot be caught, so the engine has no chance to remove its temporary. When a minute
    // passes without an event, poll returns 0 and nothing is killed.
    if (::poll(&p, 1, 60000) == 1) ::kill(doomed.pid(), SIGKILL);
    // The thread uses the engine and the body by reference, so it has to end before the engine
    // goes out of scope at the end of this try.
    request.join();
    ::close(watch);
    left = temporaries_in(vault);
  }
  // Must stop the test when it fails, because left[0] is read just below.
  ASSERT_FALSE(left.empty()) << "no write was caught halfway in five tries";
  EXPECT_EQ(left.size(), 1u);
  // The temporary is named after the note it will become, with a dot in front and more text before
  // the .tmp ending, so it can be traced to its note.
  EXPECT_TRUE(left[0].starts_with(".Voting_Preferences_Ledger.md.")) << left[0];

  api::Engine next;
  const auto r = next.post_json("/api/vault/sync", body);
  ASSERT_EQ(r.json().at("status"), "ok") << r.body;
  EXPECT_TRUE(temporaries_in(vault).empty());
  // The new engine has an empty library, so its ledger ends with the separator line of the table.
  // A ledger from an earlier engine would have rows after it.
  EXPECT_TRUE(read(vault / "Voting_Preferences_Ledger.md").ends_with("|:---|:---|:---|:---|:---|:---|\n"));
}

TEST(VaultApiWithoutHome, InfoAnswersDotVaultAndAFolderBelowHomeIsRefused) {
  // The entry "-HOME" starts the engine without that variable, as the replies below show.
  api::Engine engine(std::vector<std::pair<std::string, std::string>>{{"-HOME", ""}});
  auto r = engine.get("/api/vault/info");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json().at("vault_path"), "./vault");
  EXPECT_EQ(r.json().at("is_default"), true);

  // A folder below the home folder, with none known, is refused: the
  // engine's working folder is no one's vault.
  for (const char* typed : {"~/Documents/Obsidian Vault", "rel"}) {
    r = engine.post_json("/api/vault/sync", bj::serialize(bj::object{{"vault_path", typed}}));
    ASSERT_EQ(r.status, 200);
    // The whole reply is compared: a refusal carries just the status and the detail, without a
    // folder or counts. The folder is quoted as it was typed, with its tilde.
    EXPECT_EQ(r.json(), (bj::object{{"status", "error"},
                                    {"detail", std::string("\"") + typed +
                                                   "\" is a folder below the home folder, and no home folder is "
                                                   "known; give the vault folder in full"}}));
  }
  // A tilde taken literally, or a relative path left to the working folder, would have made one of
  // these two folders.
  EXPECT_FALSE(fs::exists(engine.root() / "~"));
  EXPECT_FALSE(fs::exists(engine.root() / "rel"));

  // The default folder is still ./vault; the reply names it in full.
  r = engine.post_json("/api/vault/sync", "{}");
  EXPECT_EQ(r.json().at("vault_path"), bj::value((engine.root() / "vault").string()));
  // An empty library is no error: the sync succeeds with no kits, and the ledger is written with
  // its table header and no rows.
  EXPECT_EQ(r.json().at("kits_synced"), 0);
  EXPECT_EQ(r.json().at("sounds_cataloged"), 0);
  EXPECT_EQ(r.json().at("message"), "Successfully synchronized 0 kits and sound ledger to Obsidian vault");
  EXPECT_TRUE(
      read(engine.root() / "vault/Voting_Preferences_Ledger.md").ends_with("|:---|:---|:---|:---|:---|:---|\n"));
}

}  // namespace

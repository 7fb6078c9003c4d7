// Folder listing and scanning into a real library file.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/scan_tally.h"
#include "db/library_db.h"
#include "unit/audio/wav_fixture.h"

using namespace fixture;
namespace ae = audio_engine;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> rel(const std::vector<std::string>& paths, const fs::path& root) {
  std::vector<std::string> out;
  std::string prefix = root.string() + "/";
  for (const auto& p : paths) out.push_back(p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : p);
  return out;
}

class Scan : public testing::Test {
 protected:
  TempDir dir;
  db::LibraryDb lib;
  fs::path root;
  void SetUp() override {
    lib.path = dir.path / "db" / "sound_library.db";
    db::create_schema(lib.path);
    root = dir.path / "Samples";
    fs::create_directories(root);
  }
  std::int64_t count(const std::string& sql) {
    SQLite::Database c(lib.path.string());
    SQLite::Statement q(c, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
  void tone(const fs::path& p) { write_file(p, pcm_wav(sine(220, 44100, 2205), 1, 44100, 16)); }
};

}  // namespace

TEST_F(Scan, ListsAudioByExtensionSortedByComponent) {
  for (const char* f : {"Kicks/B.wav", "Kicks/a.wav", "Kicks/b.wav", "Kicks 2/x.wav", "Loop.Mp3", "Kick.WAV", "v.aif",
                        "v.aiff", "v.flac", "loop.ogg", "take.wav.bak", ".wav", "._Kick.wav", "kicks.wav/inner.wav",
                        "notes.txt", "deep/er/still/z.wav", "Ties/x.wav", "Ties\\x.wav", "Ties\\a.wav",
                        "Ties/b.wav"})
    write_file(root / f, Bytes(64, 0));
  // A link to a folder below the root is not followed; a link to a file is taken
  // as the file; a broken link is dropped.
  TempDir outside;
  write_file(outside.path / "linked.wav", Bytes(64, 0));
  fs::create_directory_symlink(outside.path, root / "LinkedFolder");
  fs::create_symlink(outside.path / "linked.wav", root / "alias.wav");
  fs::create_symlink(root / "missing.wav", root / "broken.wav");

  auto files = ae::list_audio_files(root.string());
  EXPECT_EQ(rel(files, root),
            (std::vector<std::string>{"._Kick.wav", "Kick.WAV", "Kicks/B.wav", "Kicks/a.wav", "Kicks/b.wav",
                                      "Kicks 2/x.wav", "Loop.Mp3", "Ties\\a.wav", "Ties/b.wav", "Ties/x.wav",
                                      "Ties\\x.wav", "alias.wav", "deep/er/still/z.wav",
                                      "kicks.wav/inner.wav", "v.aif", "v.aiff", "v.flac"}));
  // A backslash separates components in the order: "Ties\\a.wav" sorts
  // among the files of "Ties", and a path equal to another by components comes
  // after it when its separator's byte is greater.
  // A root that is a link is followed; a trailing separator is not doubled.
  fs::create_directory_symlink(root, dir.path / "RootLink");
  EXPECT_EQ(ae::list_audio_files((dir.path / "RootLink").string()).size(), files.size());
  auto slash = ae::list_audio_files(root.string() + "/");
  ASSERT_FALSE(slash.empty());
  EXPECT_EQ(slash[0], root.string() + "/._Kick.wav");
  // A single audio file lists itself; a missing folder lists nothing.
  EXPECT_EQ(ae::list_audio_files((root / "Kick.WAV").string()), std::vector<std::string>{(root / "Kick.WAV").string()});
  EXPECT_TRUE(ae::list_audio_files((root / "notes.txt").string()).empty());
  EXPECT_TRUE(ae::list_audio_files((dir.path / "nowhere").string()).empty());
}

// The order by components, where it differs from the order of the paths'
// bytes: a folder's files among the folders below it, sibling folders whose
// names share a start, and folders many levels down. The same on one thread
// and on many.
TEST_F(Scan, ListsFilesAmongFoldersByComponent) {
  const std::vector<std::string> order = {"a/z.wav",     "a b/a.wav", "p/a.wav", "p/q/r/x.wav", "p/q/r.wav",
                                          "p/q r/s.wav", "p/q.wav",   "p/z.wav", "p-/a.wav",    "p0/a.wav"};
  for (const auto& f : order) write_file(root / f, Bytes(64, 0));
  for (unsigned threads : {1u, 0u}) EXPECT_EQ(rel(ae::list_audio_files(root.string(), threads), root), order) << threads;
}

TEST_F(Scan, BatchesWriteSoundsThenCheckpoints) {
  for (int i = 0; i < 120; ++i) write_file(root / fmt::format("{:03d} Kick.wav", i), Bytes(10, 0));
  const std::string folder = root.string();
  // Watch the checkpoint after each batch from a trigger: every checkpoint row
  // written must never count more sounds than the catalogue holds.
  {
    SQLite::Database c(lib.path.string(), SQLite::OPEN_READWRITE);
    c.exec(
        "CREATE TABLE seen (idx INTEGER, status TEXT, sounds INTEGER);"
        "CREATE TRIGGER cp_i AFTER INSERT ON scan_paths BEGIN INSERT INTO seen VALUES (NEW.checkpoint_index, "
        "NEW.status, "
        "(SELECT COUNT(*) FROM sounds)); END;"
        "CREATE TRIGGER cp_u AFTER UPDATE ON scan_paths BEGIN INSERT INTO seen VALUES (NEW.checkpoint_index, "
        "NEW.status, "
        "(SELECT COUNT(*) FROM sounds)); END;");
  }
  auto res = ae::scan_folder_from_checkpoint(folder, 0, 50, lib, 4);
  EXPECT_FALSE(res.write_error);
  EXPECT_EQ(res.samples.size(), 120u);
  EXPECT_EQ(res.checkpoint_index, 120u);
  EXPECT_EQ(res.total_files, 120u);
  EXPECT_EQ(res.last_file, folder + "/119 Kick.wav");
  for (std::size_t i = 0; i < res.samples.size(); ++i) {
    EXPECT_EQ(res.samples[i].filepath, fmt::format("{}/{:03d} Kick.wav", folder, i));
    EXPECT_EQ(res.samples[i].folder_path, folder);
  }
  SQLite::Database c(lib.path.string());
  SQLite::Statement q(c, "SELECT idx, status, sounds FROM seen ORDER BY rowid");
  std::vector<std::tuple<int, std::string, int>> seen;
  while (q.executeStep())
    seen.emplace_back(q.getColumn(0).getInt(), q.getColumn(1).getString(), q.getColumn(2).getInt());
  EXPECT_EQ(seen, (std::vector<std::tuple<int, std::string, int>>{
                      {50, "in_progress", 50}, {100, "in_progress", 100}, {120, "in_progress", 120}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sounds WHERE folder_path = '" + folder + "'"), 120);

  // From position 100: one batch of 20.
  auto tail = ae::scan_folder_from_checkpoint(folder, 100, 50, lib);
  EXPECT_EQ(tail.samples.size(), 20u);
  EXPECT_EQ(tail.samples.front().filepath, folder + "/100 Kick.wav");
  EXPECT_EQ(tail.checkpoint_index, 120u);
  // Past the end: nothing analysed, nothing written.
  auto past = ae::scan_folder_from_checkpoint(folder, 500, 50, lib);
  EXPECT_TRUE(past.samples.empty());
  EXPECT_EQ(past.checkpoint_index, 120u);
  EXPECT_EQ(past.total_files, 120u);
  EXPECT_EQ(past.last_file, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM seen"), 4);
}

TEST_F(Scan, BatchSizeZeroWritesEveryFileOnItsOwnAndEmptyFoldersWriteNothing) {
  for (int i = 0; i < 3; ++i) tone(root / fmt::format("{}.wav", i));
  auto res = ae::scan_folder(root.string(), 0, 0, lib, 2);
  EXPECT_EQ(res.samples.size(), 3u);
  auto cp = db::get_scan_checkpoint(lib, root.string());
  ASSERT_TRUE(cp);
  EXPECT_EQ(cp->checkpoint_index, 3);
  EXPECT_EQ(cp->status, "in_progress");

  fs::create_directories(dir.path / "Empty");
  auto none = ae::scan_folder_from_checkpoint((dir.path / "Empty").string(), 0, 50, lib);
  EXPECT_EQ(none.total_files, 0u);
  EXPECT_EQ(none.checkpoint_index, 0u);
  EXPECT_FALSE(db::get_scan_checkpoint(lib, (dir.path / "Empty").string()));
  EXPECT_TRUE(ae::analyze_folder((dir.path / "Empty").string()).empty());
}

TEST_F(Scan, NamesThatAreNotUtf8AreStoredLossily) {
  const std::string bad = std::string("Kick \xFF\xFE.wav");
  tone(root / bad);
  auto res = ae::analyze_folder(root.string());
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0].filepath, root.string() + "/Kick \xEF\xBF\xBD\xEF\xBF\xBD.wav");
  EXPECT_EQ(res[0].filename, "sample");
  // The audio itself was read through the real name.
  EXPECT_EQ(res[0].duration, 0.05f);
  // "sample" names nothing: the stored category is what the tone measures.
  EXPECT_FALSE(res[0].category_heuristic.empty());
}

TEST_F(Scan, AFailedWriteStopsTheScanAtTheLastStoredBatch) {
  for (int i = 0; i < 10; ++i) tone(root / fmt::format("{}.wav", i));
  {
    SQLite::Database c(lib.path.string(), SQLite::OPEN_READWRITE);
    c.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON sounds WHEN NEW.filename = '6.wav' BEGIN SELECT RAISE(ABORT, 'disk "
        "full'); END;");
  }
  auto res = ae::scan_folder_from_checkpoint(root.string(), 0, 3, lib);
  ASSERT_TRUE(res.write_error);
  EXPECT_NE(res.write_error->find("disk full"), std::string::npos);
  // 6.wav opens the third batch. Batches that were ready together share a
  // transaction, so the scan stops after 0, 3 or 6 stored files; whichever it
  // is, the result, the stored checkpoint and the catalogue agree.
  const std::int64_t stored = count("SELECT COUNT(*) FROM sounds");
  EXPECT_TRUE(stored == 0 || stored == 3 || stored == 6) << stored;
  EXPECT_EQ(res.samples.size(), static_cast<std::size_t>(stored));
  EXPECT_EQ(res.checkpoint_index, static_cast<std::uint64_t>(stored));
  auto cp = db::get_scan_checkpoint(lib, root.string());
  EXPECT_EQ(cp ? cp->checkpoint_index : 0, stored);
}

TEST_F(Scan, OverlappingScansAtTheSameTimeLeaveASoundDatabase) {
  for (int i = 0; i < 150; ++i) tone(root / fmt::format("A/{}.wav", i));
  for (int i = 0; i < 50; ++i) tone(root / fmt::format("B/{}.wav", i));
  ae::ScanProgress outer, inner;
  std::thread t1([&] { outer = ae::scan_folder_from_checkpoint(root.string(), 0, 10, lib, 2); });
  std::thread t2([&] { inner = ae::scan_folder_from_checkpoint((root / "A").string(), 0, 7, lib, 2); });
  t1.join();
  t2.join();
  EXPECT_FALSE(outer.write_error);
  EXPECT_FALSE(inner.write_error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sounds"), 200);
  SQLite::Database c(lib.path.string());
  EXPECT_EQ(c.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

namespace {

// Every stored sound row in id order and the folder's checkpoint row, each
// value with its type and, for reals, its exact bits; the timestamps, which
// tell when the scan ran, are left out.
std::vector<std::string> stored_rows(const fs::path& file, bool with_id) {
  SQLite::Database c(file.string());
  std::vector<std::string> out;
  const auto dump = [&](const std::string& sql, int skip) {
    SQLite::Statement q(c, sql);
    while (q.executeStep()) {
      std::string row;
      for (int i = skip; i < q.getColumnCount(); ++i) {
        const auto col = q.getColumn(i);
        row += std::to_string(col.getType()) + ":";
        if (col.getType() == SQLITE_FLOAT) {
          const double d = col.getDouble();
          std::uint64_t bits;
          std::memcpy(&bits, &d, 8);
          row += std::to_string(bits);
        } else {
          row += col.getString();
        }
        row += '|';
      }
      out.push_back(std::move(row));
    }
  };
  dump(
      "SELECT id, filepath, filename, category_heuristic, perc_type, bpm, note, pitch_hz, brightness, duration, "
      "peak_db, rms_db, rating, tags, sample_type, folder_path, sample_rate, channels, bit_depth, unreadable FROM sounds "
      "ORDER BY id",
      with_id ? 0 : 1);
  dump(
      "SELECT path, files_found, total_files, checkpoint_index, checkpoint_last_file, status FROM scan_paths ORDER BY "
      "path",
      0);
  return out;
}

}  // namespace

TEST_F(Scan, EveryThreadCountStoresTheSameRows) {
  // A tree of sounds that the analysis tells apart (categories from names and
  // folders, notes, pitch, bit depths, rates, lengths, broken and foreign
  // files), deep enough that the walk is shared by the threads.
  const char* names[] = {"Kick", "808 Bass", "Snare", "HiHat", "Vox", "Lead Synth", "Loop 120bpm", "Perc"};
  const char* folders[] = {"Drums/Kicks", "Drums/Hats/Closed", "808s", "Vocals/Chops", "Synths", "Loops/Drums"};
  for (int i = 0; i < 240; ++i) {
    const fs::path dir = root / fmt::format("Pack {}", i % 3) / folders[i % 6] / (i % 5 == 0 ? "Extra" : "");
    const std::string name = fmt::format("{} {}{}", names[i % 8], i, i % 4 == 0 ? " C#2" : "");
    const std::uint16_t bits = i % 3 == 0 ? 24 : 16;
    const std::uint32_t rate = i % 2 ? 44100 : 48000;
    const double hz = 40.0 + 7.0 * i;
    const auto x = sine(hz, rate, static_cast<std::size_t>(rate / 20 + 97 * i), i % 7 == 0 ? 2 : 1, 0.2f + 0.003f * i);
    Bytes b = pcm_wav(x, i % 7 == 0 ? 2 : 1, rate, bits);
    if (i % 37 == 0) b.resize(30);  // a header cut short
    write_file(dir / (name + ".wav"), b);
  }
  write_file(root / "Pack 1/FX/noise.mp3", Bytes(5000, 0xFF));
  write_file(root / "Pack 1/FX/Riser.aiff", Bytes(600, 1));
  tone(root / "Pack 2/Kick \xFF.wav");
  tone(root / "Pack 2/Snare\\Tight.wav");  // a backslash counts as a separator in the order
  tone(root / "Pack 2/Snare Tight.wav");
  tone(root / "Pack 2/Snare/Tight.wav");
  TempDir outside;
  tone(outside.path / "Outside Kick.wav");
  fs::create_directory_symlink(outside.path, root / "Pack 0/Linked Folder");
  fs::create_symlink(outside.path / "Outside Kick.wav", root / "Pack 0/Alias Kick.wav");
  ASSERT_EQ(::mkfifo((root / "Pack 0/Pipe Kick.wav").c_str(), 0644), 0);

  const std::string folder = root.string();
  const auto listed = ae::list_audio_files(folder);
  ASSERT_EQ(listed.size(), 240u + 7u);
  for (unsigned threads : {2u, 8u, 0u}) EXPECT_EQ(ae::list_audio_files(folder, threads), listed) << threads;
  // Against the order written out: a name is compared component by component.
  const auto snare = std::find(listed.begin(), listed.end(), folder + "/Pack 2/Snare/Tight.wav");
  ASSERT_LT(snare + 2, listed.end());
  EXPECT_EQ(*(snare + 1), folder + "/Pack 2/Snare\\Tight.wav");
  EXPECT_EQ(*(snare + 2), folder + "/Pack 2/Snare Tight.wav");

  const auto scan_into = [&](const std::string& name, std::uint64_t start, unsigned threads) {
    db::LibraryDb l{dir.path / "db" / name};
    db::create_schema(l.path);
    auto res = ae::scan_folder_from_checkpoint(folder, start, 13, l, threads);
    EXPECT_FALSE(res.write_error);
    EXPECT_EQ(res.total_files, listed.size());
    EXPECT_EQ(res.samples.size(), listed.size() - start);
    for (std::size_t i = 0; i < res.samples.size(); ++i)
      EXPECT_EQ(res.samples[i].filepath, ae::path_text(listed[start + i]));
    return l.path;
  };
  const auto one = stored_rows(scan_into("one.db", 0, 1), true);
  ASSERT_EQ(one.size(), listed.size() + 1);
  for (unsigned threads : {2u, 8u, 0u})
    EXPECT_EQ(stored_rows(scan_into(fmt::format("fresh-{}.db", threads), 0, threads), true), one) << threads;

  // Resumed part way, the files from the checkpoint on are stored as before.
  const std::vector<std::string> tail(one.end() - 1 - (listed.size() - 100), one.end());
  for (unsigned threads : {1u, 8u}) {
    const auto got = stored_rows(scan_into(fmt::format("resumed-{}.db", threads), 100, threads), false);
    ASSERT_EQ(got.size(), tail.size());
    for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], tail[i].substr(tail[i].find('|') + 1)) << i;
    EXPECT_EQ(got.back(), tail.back());
  }

  // The analysis without the library gives the records of the files a reader
  // decodes; the scan stored the others too, marked unreadable.
  std::vector<std::string> decoded;
  for (const auto& p : listed)
    if (ae::scan_file(p).readable) decoded.push_back(ae::path_text(p));
  EXPECT_EQ(listed.size() - decoded.size(), 9u);  // seven cut headers, the MP3 and the AIFF
  const auto records = ae::analyze_folder(folder);
  ASSERT_EQ(records.size(), decoded.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].filepath, decoded[i]);
  SQLite::Database c((dir.path / "db" / "one.db").string());
  SQLite::Statement q(c, "SELECT COUNT(*) FROM sounds WHERE unreadable = 1");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getInt64(), 9);
}

namespace {

// The file's modification time set to `ago` before now, as a file that has
// lain in a collection for a while.
void age(const fs::path& p, std::chrono::seconds ago) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - ago);
}

}  // namespace

TEST_F(Scan, ARescanReadsOnlyFilesWhoseSizeOrTimeChanged) {
  const std::string folder = root.string();
  const auto write = [&](const std::string& name, double hz, std::size_t frames) {
    write_file(root / name, pcm_wav(sine(hz, 44100, frames), 1, 44100, 16));
  };
  for (int i = 0; i < 7; ++i) write(fmt::format("{} Kick.wav", i), 50.0 + 10 * i, 4410);
  for (int i = 0; i < 7; ++i) age(root / fmt::format("{} Kick.wav", i), std::chrono::hours(1));

  auto first = ae::scan_folder_from_checkpoint(folder, 0, 3, lib, 2);
  ASSERT_FALSE(first.write_error);
  EXPECT_EQ(first.samples.size(), 7u);
  EXPECT_EQ(first.unchanged, 0u);
  const auto rows = stored_rows(lib.path, true);

  // Nothing changed: nothing is read or stored again, the checkpoint counts
  // every file and the stored rows stay as they were.
  auto again = ae::scan_folder_from_checkpoint(folder, 0, 3, lib, 2);
  EXPECT_TRUE(again.samples.empty());
  EXPECT_EQ(again.unchanged, 7u);
  EXPECT_EQ(again.covered(), 7u);
  EXPECT_EQ(again.checkpoint_index, 7u);
  EXPECT_EQ(again.last_file, folder + "/6 Kick.wav");
  EXPECT_EQ(stored_rows(lib.path, true), rows);

  // Each way a file can differ from what was stored gets it read again; the
  // others are left alone. "same stamp" swaps the content for another sound
  // of the same length and puts the time back: the file is not read, which
  // is what keeps its stored row (the 0 Kick's pitch) as it was.
  const auto pitch_of = [&](const std::string& name) {
    SQLite::Database c(lib.path.string());
    SQLite::Statement q(c, "SELECT pitch_hz FROM sounds WHERE filepath = ?1");
    q.bind(1, folder + "/" + name);
    return q.executeStep() ? q.getColumn(0).getDouble() : -1.0;
  };
  const double kick0 = pitch_of("0 Kick.wav");
  const auto keep_time = [&](const std::string& name, const std::function<void()>& change) {
    const auto t = fs::last_write_time(root / name);
    change();
    fs::last_write_time(root / name, t);
  };
  keep_time("0 Kick.wav", [&] { write("0 Kick.wav", 400.0, 4410); });               // same stamp
  keep_time("1 Kick.wav", [&] { write("1 Kick.wav", 60.0, 4411); });                // size
  age(root / "2 Kick.wav", std::chrono::hours(2));                                  // time
  age(root / "3 Kick.wav", -std::chrono::hours(1));                                 // too recent
  ASSERT_TRUE(db::upsert_sounds(lib, {first.samples[4]}));                          // stored by another road
  const auto set_row = [&](const std::string& name, const char* assignment) {
    SQLite::Database c(lib.path.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement q(c, std::string("UPDATE sounds SET ") + assignment + " WHERE filepath = ?1");
    q.bind(1, folder + "/" + name);
    ASSERT_EQ(q.exec(), 1);
  };
  set_row("5 Kick.wav", "sample_rate = NULL");  // stored before the format was measured
  set_row("6 Kick.wav", "unreadable = 1");      // no reader decoded it then
  auto changed = ae::scan_folder_from_checkpoint(folder, 0, 3, lib, 2);
  std::vector<std::string> read;
  for (const auto& s : changed.samples) read.push_back(fs::path(s.filepath).filename().string());
  EXPECT_EQ(read, (std::vector<std::string>{"1 Kick.wav", "2 Kick.wav", "3 Kick.wav", "4 Kick.wav", "5 Kick.wav",
                                            "6 Kick.wav"}));
  EXPECT_EQ(changed.unchanged, 1u);
  EXPECT_EQ(changed.checkpoint_index, 7u);
  EXPECT_EQ(changed.unreadable, std::vector<std::uint8_t>(6, 0));
  EXPECT_EQ(pitch_of("0 Kick.wav"), kick0);
  {
    // Read again, both rows hold what the scan measures now.
    SQLite::Database c(lib.path.string());
    SQLite::Statement q(c, "SELECT sample_rate, unreadable FROM sounds WHERE filepath IN (?1, ?2) ORDER BY filepath");
    q.bind(1, folder + "/5 Kick.wav");
    q.bind(2, folder + "/6 Kick.wav");
    for (int row = 0; row < 2; ++row) {
      ASSERT_TRUE(q.executeStep());
      EXPECT_EQ(q.getColumn(0).getInt64(), 44100) << row;
      EXPECT_EQ(q.getColumn(1).getInt64(), 0) << row;
    }
  }

  // A file whose time is too recent to trust (here: ahead of the clock) is
  // stored without a stamp, so the next scan reads it once more; the one
  // stored by another road has one now.
  auto settled = ae::scan_folder_from_checkpoint(folder, 0, 3, lib, 2);
  ASSERT_EQ(settled.samples.size(), 1u);
  EXPECT_EQ(settled.samples[0].filepath, folder + "/3 Kick.wav");

  // The same files scanned as part of a folder above take that folder's
  // text: nothing is skipped there, and back in the first folder each file
  // is read again once.
  const auto above = ae::scan_folder_from_checkpoint(dir.path.string(), 0, 50, lib, 2);
  EXPECT_EQ(above.unchanged, 0u);
  EXPECT_EQ(above.samples.size(), 7u);
  EXPECT_EQ(ae::scan_folder_from_checkpoint(folder, 0, 3, lib, 2).unchanged, 0u);
  EXPECT_EQ(ae::scan_folder_from_checkpoint(folder, 0, 3, lib, 2).unchanged, 6u);
}

TEST_F(Scan, ARescanOfAnUnchangedFolderWritesNoRow) {
  // A file each reader decodes, one that only libsndfile decodes (a mu-law
  // WAV our reader leaves to it), one no reader decodes under each name the
  // walk keeps (a WAV whose header is cut, an MP3 and an AIFF of noise), all
  // lying in the collection for a while.
  const std::string folder = root.string();
  write_file(root / "Kick.wav", pcm_wav(sine(60, 44100, 4410), 1, 44100, 16));
  Bytes mulaw = pcm_wav(sine(220, 8000, 800), 1, 8000, 8);
  mulaw[20] = 7;  // the format code: mu-law
  write_file(root / "Phone/Vox.wav", mulaw);
  Bytes cut = pcm_wav(sine(220, 44100, 441), 1, 44100, 16);
  cut.resize(30);
  write_file(root / "Cut/Snare.wav", cut);
  write_file(root / "Noise.mp3", Bytes(5000, 0xFF));
  write_file(root / "Riser.aiff", Bytes(600, 1));
  for (const char* f : {"Kick.wav", "Phone/Vox.wav", "Cut/Snare.wav", "Noise.mp3", "Riser.aiff"})
    age(root / f, std::chrono::hours(1));
  ASSERT_TRUE(ae::scan_file(root / "Phone/Vox.wav").readable);
  ASSERT_FALSE(ae::scan_file(root / "Cut/Snare.wav").readable);

  auto first = ae::scan_folder_from_checkpoint(folder, 0, 2, lib, 2);
  ASSERT_FALSE(first.write_error);
  ASSERT_EQ(first.samples.size(), 5u);
  const auto rows = stored_rows(lib.path, true);
  {
    SQLite::Database c(lib.path.string(), SQLite::OPEN_READWRITE);
    c.exec(
        "CREATE TABLE writes (filepath TEXT);"
        "CREATE TRIGGER row_inserted AFTER INSERT ON sounds BEGIN INSERT INTO writes VALUES (new.filepath); END;"
        "CREATE TRIGGER row_updated AFTER UPDATE ON sounds BEGIN INSERT INTO writes VALUES (new.filepath); END;");
  }
  // The decoded files are not opened again; the three no reader decodes are
  // read again (their rights may have changed), still give the rows they
  // have, and nothing is written.
  for (int round = 0; round < 2; ++round) {
    auto again = ae::scan_folder_from_checkpoint(folder, 0, 2, lib, 2);
    EXPECT_FALSE(again.write_error);
    EXPECT_EQ(again.unchanged, 2u) << round;
    std::vector<std::string> read;
    for (const auto& s : again.samples) read.push_back(fs::path(s.filepath).filename().string());
    EXPECT_EQ(read, (std::vector<std::string>{"Snare.wav", "Noise.mp3", "Riser.aiff"})) << round;
    EXPECT_EQ(again.checkpoint_index, 5u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM writes"), 0) << round;
    EXPECT_EQ(stored_rows(lib.path, true), rows);
  }
  // Changed, the file no reader decoded is written again.
  write_file(root / "Noise.mp3", Bytes(6000, 0xFF));
  age(root / "Noise.mp3", std::chrono::hours(1));
  ASSERT_FALSE(ae::scan_folder_from_checkpoint(folder, 0, 2, lib, 2).write_error);
  EXPECT_GT(count("SELECT COUNT(*) FROM writes WHERE filepath LIKE '%Noise.mp3'"), 0);
}

// An unchanged file is found as such whatever the text of the folder scanned:
// with a trailing separator, a single file named as the folder, names holding
// a backslash, files deep below it.
TEST_F(Scan, ARescanFindsEveryFileUnchangedWhateverTheFolderText) {
  for (const char* f : {"Kick.wav", "Snare\\Tight.wav", "Hat.wav", "a/b/c/d/Deep.wav", "a/Mid.wav"}) {
    tone(root / f);
    age(root / f, std::chrono::hours(1));
  }
  struct Case {
    std::string folder;
    std::uint64_t files;
  };
  for (const Case& c : {Case{root.string(), 5}, Case{root.string() + "/", 5}, Case{(root / "a").string(), 2},
                        Case{(root / "Kick.wav").string(), 1}, Case{(root / "Snare\\Tight.wav").string(), 1}}) {
    SCOPED_TRACE(c.folder);
    const auto first = ae::scan_folder_tally(c.folder, 0, 2, lib, 2);
    ASSERT_FALSE(first.write_error);
    ASSERT_EQ(first.total_files, c.files);
    const auto again = ae::scan_folder_tally(c.folder, 0, 2, lib, 2);
    EXPECT_EQ(again.unchanged, c.files);
    EXPECT_EQ(again.stored, 0u);
    EXPECT_EQ(again.sounds, c.files);
  }
}

// A folder of more files than the analysis may run ahead of the writer, and
// than it analyses before the listing is sorted: every file is stored once,
// in list order, whether the scan starts at the top or resumes far down.
TEST_F(Scan, AFolderLongerThanTheAnalysisMayRunAheadIsStoredWhole) {
  tone(dir.path / "one.wav");
  for (int i = 0; i < 21000; ++i) {
    const fs::path p = root / fmt::format("Pack {}", i / 1000) / fmt::format("Hit {}.wav", i);
    if (i % 1000 == 0) fs::create_directories(p.parent_path());
    ASSERT_EQ(::link((dir.path / "one.wav").c_str(), p.c_str()), 0);
  }
  const auto listed = ae::list_audio_files(root.string());
  ASSERT_EQ(listed.size(), 21000u);
  for (const std::uint64_t start : {0u, 17000u}) {
    SCOPED_TRACE(start);
    db::LibraryDb l{dir.path / "db" / fmt::format("long-{}.db", start)};
    db::create_schema(l.path);
    const auto res = ae::scan_folder_from_checkpoint(root.string(), start, 7, l, 3);
    ASSERT_FALSE(res.write_error);
    EXPECT_EQ(res.checkpoint_index, 21000u);
    ASSERT_EQ(res.samples.size(), 21000u - start);
    for (std::size_t i = 0; i < res.samples.size(); ++i)
      ASSERT_EQ(res.samples[i].filepath, listed[start + i]) << i;
  }
}

// The scan that keeps no records says what the one that keeps them would:
// sounds, the unreadable files by path in list order, the checkpoint; after a
// failed write, only what was stored.
TEST_F(Scan, TheTallyCountsWhatTheRecordsShow) {
  for (int i = 0; i < 7; ++i) tone(root / fmt::format("{}.wav", i));
  write_file(root / "3b.wav", Bytes(64, 'x'));
  write_file(root / "5b.wav", Bytes(64, 'y'));
  const auto kept = ae::scan_folder_from_checkpoint(root.string(), 0, 2, lib);
  auto tally = ae::scan_folder_tally(root.string(), 0, 2, lib);
  ASSERT_FALSE(tally.write_error);
  std::vector<std::string> unreadable;
  std::uint64_t sounds = kept.unchanged;
  for (std::size_t i = 0; i < kept.samples.size(); ++i)
    if (kept.unreadable[i])
      unreadable.push_back(kept.samples[i].filepath);
    else
      ++sounds;
  EXPECT_EQ(unreadable, (std::vector<std::string>{(root / "3b.wav").string(), (root / "5b.wav").string()}));
  EXPECT_EQ(tally.unreadable, unreadable);
  EXPECT_EQ(tally.sounds, sounds);
  EXPECT_EQ(tally.sounds, 7u);
  EXPECT_EQ(tally.covered(), kept.covered());
  EXPECT_EQ(tally.checkpoint_index, 9u);
  EXPECT_EQ(tally.total_files, 9u);
  EXPECT_EQ(tally.last_file, kept.last_file);

  fs::remove_all(root);
  fs::create_directories(root);
  for (int i = 0; i < 10; ++i) tone(root / fmt::format("{}.wav", i));
  {
    SQLite::Database c(lib.path.string(), SQLite::OPEN_READWRITE);
    c.exec("DELETE FROM sounds");
    c.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON sounds WHEN NEW.filename = '6.wav' BEGIN SELECT RAISE(ABORT, 'disk "
        "full'); END;");
  }
  const auto failed = ae::scan_folder_tally(root.string(), 0, 3, lib);
  ASSERT_TRUE(failed.write_error);
  const std::int64_t stored = count("SELECT COUNT(*) FROM sounds");
  EXPECT_TRUE(stored == 0 || stored == 3 || stored == 6) << stored;
  EXPECT_EQ(failed.sounds, static_cast<std::uint64_t>(stored));
  EXPECT_EQ(failed.checkpoint_index, static_cast<std::uint64_t>(stored));
}

// The record of the engine's files, the names it takes beside the producer's,
// removals limited to its own files, and the staged install copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>

#include "ownership/ownership.h"

namespace {

namespace fs = std::filesystem;

class Dir {
 public:
  Dir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("tess-own-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~Dir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& s) const { return path_ / s; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
    out[fs::relative(it->path(), root).string()] = fs::is_directory(it->symlink_status()) ? "dir" : read(it->path());
  return out;
}

// A kit folder as a copy source: samples, a program and the description.
fs::path source_kit(const fs::path& at) {
  put(at / "K_[TrackData]" / "001_Kick.wav", "kick");
  put(at / "K_[TrackData]" / "002_Snare.wav", "snare");
  put(at / "K.xtd", "program");
  put(at / "Expansion.xml", "<expansion/>");
  return at;
}

TEST(Record, RoundTripsAndClaimsOnlyWhatItLists) {
  Dir d;
  put(d / "kit" / "a.wav", "a");
  put(d / "kit" / "sub" / "odd%name\nline.wav", "b");
  put(d / "kit" / ".a.wav.123-4.tess-tmp", "unfinished");
  auto rec = ownership::record_tree(d / "kit");
  EXPECT_EQ(rec.files, (std::set<std::string>{"a.wav", "sub/odd%name\nline.wav"}));
  EXPECT_EQ(rec.folders, (std::set<std::string>{"sub"}));
  rec.beside["kit.zip"] = {12, 345};
  ASSERT_TRUE(ownership::write_record(d / "kit", rec));
  const auto back = ownership::read_record(d / "kit");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->files, rec.files);
  EXPECT_EQ(back->folders, rec.folders);
  EXPECT_EQ(back->beside, rec.beside);
  EXPECT_FALSE(back->owns(std::string(ownership::kRecordName)));

  // A link to a recorded folder is not the engine's folder, nor a damaged record.
  fs::create_directory_symlink(d / "kit", d / "link");
  EXPECT_FALSE(ownership::read_record(d / "link"));
  put(d / "other" / std::string(ownership::kRecordName), "some other file\nf a.wav\n");
  EXPECT_FALSE(ownership::is_engine_folder(d / "other"));
}

TEST(Record, ArchiveBesideIsOursUntilItChanges) {
  Dir d;
  put(d / "kit" / "a.wav", "a");
  ASSERT_TRUE(ownership::write_record(d / "kit", ownership::record_tree(d / "kit")));
  put(d / "kit.zip", "our archive");
  EXPECT_FALSE(ownership::owns_beside(d / "kit", "kit.zip"));
  ASSERT_TRUE(ownership::note_beside(d / "kit", "kit.zip"));
  EXPECT_TRUE(ownership::owns_beside(d / "kit", "kit.zip"));
  put(d / "kit.zip", "the producer's own archive, put there later");
  EXPECT_FALSE(ownership::owns_beside(d / "kit", "kit.zip"));
}

TEST(Names, OnlyAbsentOrEngineFoldersAreUsable) {
  Dir d;
  put(d / "file", "x");
  put(d / "theirs" / "x.txt", "x");
  fs::create_directories(d / "empty");
  put(d / "ours" / "a.wav", "a");
  ASSERT_TRUE(ownership::write_record(d / "ours", ownership::record_tree(d / "ours")));
  fs::create_directory_symlink(d / "ours", d / "link");
  put(d / "old" / "K.xtd", "from before the record");
  struct Case {
    std::string name;
    bool usable;
  };
  for (const auto& c : std::vector<Case>{
           {"missing", true}, {"file", false}, {"theirs", false}, {"empty", true}, {"ours", true}, {"link", false},
           {"old", true}}) {
    EXPECT_EQ(ownership::usable_folder(d / c.name, [&](const fs::path& p) { return p.filename() == "old"; }), c.usable)
        << c.name;
  }
  put(d / "theirs 2" / "y.txt", "y");
  auto name = ownership::free_name(d.path(), "theirs",
                                   [&](const std::string& c) { return ownership::usable_folder(d / c); });
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "theirs 3");
}

TEST(Remove, OnlyTheEnginesOwnFiles) {
  Dir d;
  put(d / "kit" / "Previews" / "ours.wav", "ours");
  put(d / "kit" / "ours.txt", "ours");
  const auto rec = ownership::record_tree(d / "kit");
  put(d / "kit" / "Previews" / "theirs.wav", "theirs");
  put(d / "kit" / "theirs.txt", "theirs");
  for (const std::string rel : {"Previews", "ours.txt", "theirs.txt"}) ownership::remove_owned(d / "kit", rec, rel);
  EXPECT_EQ(contents(d / "kit"), (std::map<std::string, std::string>{
                                     {"Previews", "dir"}, {"Previews/theirs.wav", "theirs"}, {"theirs.txt", "theirs"}}));
  const auto foreign = ownership::foreign_entries(d / "kit", rec);
  EXPECT_EQ(std::set<std::string>(foreign.begin(), foreign.end()),
            (std::set<std::string>{"Previews/theirs.wav", "theirs.txt"}));
}

TEST(Copy, ProgramsComeAfterEverySample) {
  Dir d;
  const fs::path kit = source_kit(d / "K");
  // A pipe stands among the samples: the copy stops there, before any program.
  ASSERT_EQ(::mkfifo((kit / "K_[TrackData]" / "003_Pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((kit / "zz.wav").c_str(), 0600), 0);
  EXPECT_FALSE(ownership::copy_folder(kit, d / "copy"));
  EXPECT_FALSE(fs::exists(d / "copy" / "K.xtd"));
  EXPECT_FALSE(fs::exists(d / "copy" / "Expansion.xml"));
}

TEST(Install, BesideTheProducersFolderAndInPlaceOverItsOwn) {
  Dir d;
  const fs::path kit = source_kit(d / "src" / "K");
  put(d / "dest" / "K" / "mine.txt", "the producer's");
  put(d / "dest" / "K" / "K.xtd", "the producer's program");
  const auto theirs = contents(d / "dest" / "K");
  ownership::InstallPlan plan{kit, d / "dest", "K", {}, {}, {}};

  auto first = ownership::install_copy(plan);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->folder, d / "dest" / "K 2");
  EXPECT_EQ(contents(d / "dest" / "K"), theirs);
  EXPECT_EQ(read(d / "dest" / "K 2" / "K.xtd"), "program");

  // Installed again: the engine's stale file goes, the producer's additions
  // stay, and a tidy step sees only the fresh copy.
  put(d / "dest" / "K 2" / "added.txt", "added by the producer");
  fs::remove(kit / "K_[TrackData]" / "002_Snare.wav");
  plan.tidy = [](const fs::path& copy) { EXPECT_FALSE(fs::exists(copy / "added.txt")); };
  auto second = ownership::install_copy(plan);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->folder, d / "dest" / "K 2");
  EXPECT_EQ(read(d / "dest" / "K 2" / "added.txt"), "added by the producer");
  EXPECT_FALSE(fs::exists(d / "dest" / "K 2" / "K_[TrackData]" / "002_Snare.wav"));
  EXPECT_FALSE(ownership::read_record(d / "dest" / "K 2")->owns("added.txt"));

  // A failed copy leaves the earlier one whole and no stage behind.
  const auto installed = contents(d / "dest" / "K 2");
  ASSERT_EQ(::mkfifo((kit / "pipe.wav").c_str(), 0600), 0);
  EXPECT_FALSE(ownership::install_copy(plan));
  EXPECT_EQ(contents(d / "dest" / "K 2"), installed);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d / "dest")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"K", "K 2"}));

  // A source that already is its destination is left as it is.
  fs::remove(kit / "pipe.wav");
  auto self = ownership::install_copy({kit, kit.parent_path(), "K", {}, {}, {}});
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->copied);
  EXPECT_FALSE(ownership::is_engine_folder(kit));
}

TEST(Install, AProducersFileWhereTheCopyWritesOneSendsItBeside) {
  Dir d;
  const fs::path kit = source_kit(d / "src" / "K");
  ownership::InstallPlan plan{kit, d / "dest", "K", {}, {}, {}};
  ASSERT_TRUE(ownership::install_copy(plan));
  put(d / "dest" / "K" / "K_[TrackData]" / "003_Clap.wav", "the producer's clap");
  put(kit / "K_[TrackData]" / "003_Clap.wav", "the kit's clap");
  auto r = ownership::install_copy(plan);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->folder, d / "dest" / "K 2");
  EXPECT_EQ(read(d / "dest" / "K" / "K_[TrackData]" / "003_Clap.wav"), "the producer's clap");
}

}  // namespace

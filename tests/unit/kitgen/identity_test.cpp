// Telling sounds apart: a pad copy the exporter shortened is recognised by the
// kit folder's layout and its pad-number prefix and stands for its source; a
// sound whose file has gone leaves the pool before anything is chosen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kitgen/kitgen.h"
#include "kitgen/sound_identity.h"
#include "samples.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using kittest::S;
using records::SampleInfo;

TEST(SoundIdentity, PadCopiesByFolderAndPrefix) {
  struct Row {
    const char* path;
    const char* kit_folder;
    bool copy;
  };
  const Row rows[] = {
      {"/o/Dusk/Dusk_[TrackData]/003_snare_1.wav", "", true},
      {"C:\\o\\Dusk\\Dusk_[TrackData]\\012_Kick Deep.wav", "", true},
      {"/o/Dusk/Dusk_[TrackData]/1000_x.wav", "", true},
      {"/o/Dusk/Dawn_[TrackData]/003_snare_1.wav", "", false},  // not the kit's own sample folder
      {"/o/Dusk/Dusk_[TrackData]/03_snare_1.wav", "", false},   // two digits
      {"/o/Dusk/Dusk_[TrackData]/snare_1.wav", "", false},
      {"/o/Dusk/Dusk_[TrackData]/003_", "", false},
      {"/o/_[TrackData]/003_x.wav", "", false},
      {"/o/Dusk/003_snare_1.wav", "Dusk", true},  // a 2.x kit keeps its pads beside the program
      {"/o/Dusk/003_snare_1.wav", "", false},
      {"/o/Dusk/003_snare_1.wav", "Dawn", false},
      {"/lib/1999_break.wav", "", false},
  };
  for (const auto& r : rows) EXPECT_EQ(kitgen::detail::is_pad_copy(r.path, r.kit_folder), r.copy) << r.path;
}

TEST(SoundIdentity, ACopyStandsForItsSourceInThePool) {
  const std::string copy = "/o/Dusk/Dusk_[TrackData]/002_Snare Tight.wav";
  const std::vector<SampleInfo> kit = {S(copy, "Snare"), S("/lib/kick.wav", "Kick"),
                                       S("/o/Dusk/Dusk_[TrackData]/003_gone.wav", "Snare")};
  // A source of the copy's own category wins over the first name match; the
  // pool's copy of the same file is never a source.
  std::vector<SampleInfo> pool = {S(copy, "Snare"), S("/a/Snare Tight.wav", "Percussion"),
                                  S("/b/Snare Tight.wav", "Snare"), S("/c/Snare Tight.wav", "Snare")};
  EXPECT_EQ(kitgen::detail::sound_identities(kit, pool),
            (std::vector<std::string>{"/b/Snare Tight.wav", "/lib/kick.wav", kit[2].filepath}));
  // Without one of its category, the first by name; a numbered source name
  // matches as well, since the pad name drops the numbering.
  pool = {S("/n/007_Snare Tight.wav", "Percussion"), S("/a/Snare Tight.wav", "Percussion")};
  EXPECT_EQ(kitgen::detail::sound_identities(kit, pool)[0], "/n/007_Snare Tight.wav");
}

TEST(PoolFiles, StaleRowsLeaveThePool) {
  fixture::TempDir tmp;
  const auto write = [](const fs::path& p) {
    fixture::write_file(p, fixture::pcm_wav(fixture::sine(220, 44100, 441), 1, 44100, 16));
  };
  write(tmp.path / "kick.wav");
  write(tmp.path / "snare.wav");
  write(tmp.path / "tones.wav");
  write(tmp.path / "gone.wav");
  fs::remove(tmp.path / "gone.wav");
  // A Latin-1 name is stored with U+FFFD in place of its byte: no such file.
  write(tmp.path / "caf\xe9.wav");
  fs::create_directories(tmp.path / "folder.wav");
  fs::create_symlink(tmp.path / "snare.wav", tmp.path / "link.wav");
  ASSERT_EQ(::mkfifo((tmp.path / "fifo.wav").c_str(), 0600), 0);
  std::vector<SampleInfo> pool = {S((tmp.path / "kick.wav").string(), "Kick"),
                                  S((tmp.path / "gone.wav").string(), "Snare"),
                                  S((tmp.path / "caf\xEF\xBF\xBD.wav").string(), "Kick"),
                                  S((tmp.path / "folder.wav").string(), "Kick"),
                                  S((tmp.path / "fifo.wav").string(), "Kick"),
                                  S((tmp.path / "tones.wav").string() + std::string(1, '\0') + "x", "Kick"),
                                  S((tmp.path / "link.wav").string(), "Snare"),
                                  S((tmp.path / "snare.wav").string(), "Snare")};
  kitgen::drop_missing_files(pool);
  EXPECT_EQ(kittest::paths_of(pool),
            (std::vector<std::string>{(tmp.path / "kick.wav").string(), (tmp.path / "link.wav").string(),
                                      (tmp.path / "snare.wav").string()}));
}

}  // namespace

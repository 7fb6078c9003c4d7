// A built kit's names made fit for a memory card, and the sounds a pad can
// play told from files that only carry a sound's name.
#include <gtest/gtest.h>

#include "expansion_builder/detail.h"
#include "fixtures.h"

namespace eb = expansion_builder;
using namespace eb_test;

namespace {

// Folders are listed as well as files, so a folder left behind under its old name shows too.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().lexically_relative(root).string());
  return out;
}

TEST(FitNamesToCard, RenamesWhatACardCannotHoldAndKeepsProgramsWithTheirSamples) {
  TempDir t;
  const fs::path kit = t / "kit";
  write_exporter_program(kit / "Drums: Hard.xtd", {"a.wav"});
  write_wav(kit / "Kick.wav", 10);
  // Differs from Kick.wav only in letter case, which a card takes for the same name. KICK.wav
  // keeps its name and Kick.wav has to move. The test folder must be on a case-sensitive file
  // system, or this write would replace the one before.
  write_wav(kit / "KICK.wav", 11);
  write_wav(kit / "Kick 2.wav", 12);  // the name a clash would take first is held already
  // Two rules meet in one name: the leading space is dropped, and the nul that is left is a
  // reserved device name whatever its extension, so the file becomes nul_.wav.
  write_wav(kit / "Sub/ nul.wav", 13);
  write_wav(kit / "Loops./x?.wav", 14);
  write_wav(kit / "fine.wav", 15);

  const auto renames = eb::detail::fit_names_to_card(kit);
  EXPECT_EQ(tree_of(kit), (std::set<std::string>{
                              "Drums_ Hard.xtd", "Drums_ Hard_[TrackData]", "Drums_ Hard_[TrackData]/a.wav", "KICK.wav",
                              "Kick 3.wav", "Kick 2.wav", "Sub", "Sub/nul_.wav", "Loops", "Loops/x_.wav", "fine.wav"}));
  // The renamed files are the same sounds.
  EXPECT_EQ(fs::file_size(kit / "Kick 3.wav"), 44u + 2 * 10);
  // A 44-byte header and two bytes a frame give 70 bytes here. The loose sounds have different
  // frame counts, so the size tells which one landed under a name.
  EXPECT_EQ(fs::file_size(kit / "Sub/nul_.wav"), 44u + 2 * 13);
  // The old name is a path inside the kit, the new one only the last part: x?.wav is reported
  // below Loops. although that folder is renamed as well.
  std::map<std::string, std::string> got;
  for (const auto& r : renames) got[r.from] = r.to;
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"Drums: Hard.xtd", "Drums_ Hard.xtd"},
                                                     {"Drums: Hard_[TrackData]", "Drums_ Hard_[TrackData]"},
                                                     {"Kick.wav", "Kick 3.wav"},
                                                     {"Sub/ nul.wav", "nul_.wav"},
                                                     {"Loops.", "Loops"},
                                                     {"Loops./x?.wav", "x_.wav"}}));
  // A second pass finds nothing to do.
  EXPECT_TRUE(eb::detail::fit_names_to_card(kit).empty());
}

TEST(SoundRefusal, OnlyFilesThatDecodeAsTheKindTheirNameSaysPlay) {
  TempDir t;
  write_wav(t / "good.wav", 100);
  write_wav(t / "GOOD.WAV", 100);
  // The explicit length of 10 keeps the zero bytes of the tag header, which would otherwise end
  // the string after four characters.
  write_bytes(t / "id3.wav", std::string("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + std::string(2000, '\x5A'));
  write_bytes(t / "cut.wav", read_bytes(t / "good.wav").substr(0, 30));
  // A header with no frames after it: well formed, but there is nothing to play.
  write_wav(t / "empty.wav", 0);
  write_bytes(t / "wav named aif.aif", read_bytes(t / "good.wav"));
  write_bytes(t / "text.wav", "hello, this is not a sound at all");
  const struct {
    const char* file;
    bool plays;
  } cases[] = {{"good.wav", true},   {"GOOD.WAV", true},  {"id3.wav", false},          {"cut.wav", false},
               {"empty.wav", false}, {"text.wav", false}, {"wav named aif.aif", false}};
  for (const auto& c : cases) {
    const auto why = eb::detail::sound_refusal(t / c.file);
    EXPECT_EQ(!why.has_value(), c.plays) << c.file << ": " << why.value_or("plays");
    if (why) EXPECT_FALSE(why->empty()) << c.file;
  }
  EXPECT_NE(eb::detail::sound_refusal(t / "wav named aif.aif")->find("holds no AIF audio (it begins as WAV does)"),
            std::string::npos);
}

}  // namespace

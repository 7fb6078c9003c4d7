// What a built expansion carries, read back from disk: a sound no pad can
// hold stays out of it (and is named), every kit picture the cover could not
// be made from is named with why, and a program the builder regenerates plays
// its pads as the kit's own program did (notes, mute groups, velocity ranges).
#include "api/builder/run_build.h"
#include "api/harness.h"

#include "artwork/artwork.h"
#include "unit/expansion_builder/fixtures.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace eb_test;

class WhatTravels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new api::Engine(); }
  static void TearDownTestSuite() { delete engine_; }

  static bj::object build(const fs::path& source, const fs::path& target) {
    return builder_test::run_build(*engine_, {{"source", source.string()}, {"target", target.string()}});
  }

  static api::Engine* engine_;
};
api::Engine* WhatTravels::engine_ = nullptr;

using builder_test::summary_of;

std::string reason_for(const bj::object& summary, std::string_view file) {
  for (const auto& l : summary.at("left_out").as_array())
    if (l.at("file").as_string() == file) return std::string(l.at("reason").as_string());
  return {};
}

// A WAV whose file is 4 GiB: a real header and sound, then nothing written,
// as `truncate` leaves it (it takes no room on disk).
void write_sparse_wav(const fs::path& p) {
  write_wav(p, 2000);
  fs::resize_file(p, std::uintmax_t{4} << 30);
}

TEST_F(WhatTravels, ASoundNoPadCanHoldIsNamedAndNotCopied) {
  TempDir t;
  const fs::path src = t / "src", out = t / "out";
  // One kit with a program, one without (its sounds all go on pads of a new
  // program): in neither may the huge file travel or land on a pad.
  write_exporter_program(src / "Boom" / "Boom.xtd", {"kick.wav", "snare.wav"});
  write_sparse_wav(src / "Boom" / "Boom_[TrackData]" / "Huge.wav");
  write_wav(src / "Loose" / "hat.wav");
  write_sparse_wav(src / "Loose" / "Huge Loop.wav");

  const auto st = build(src, out);
  ASSERT_EQ(st.at("built_count"), 2) << bj::serialize(st);
  const struct {
    std::string kit, file;
  } cases[] = {{"Boom", "Boom_[TrackData]/Huge.wav"}, {"Loose", "Huge Loop.wav"}};
  for (const auto& c : cases) {
    const auto& summary = summary_of(st, c.kit);
    EXPECT_NE(reason_for(summary, c.file).find("no pad can hold it"), std::string::npos)
        << c.kit << ": " << bj::serialize(summary.at("left_out"));
    // Nothing of that size anywhere in the expansion, under any name.
    std::uintmax_t largest = 0;
    std::size_t sounds = 0;
    for (const auto& e : fs::recursive_directory_iterator(out / c.kit)) {
      if (!e.is_regular_file()) continue;
      largest = std::max(largest, e.file_size());
      if (e.path().extension() == ".wav") ++sounds;
    }
    EXPECT_LT(largest, std::uintmax_t{1} << 20) << c.kit;
    EXPECT_EQ(summary.at("samples").to_number<std::size_t>(), sounds) << c.kit;
    // No program names the huge file.
    for (const auto& e : fs::directory_iterator(out / c.kit))
      if (e.path().extension() == ".xtd") {
        const auto track = read_track(e.path());
        EXPECT_EQ(track.json_text.find("Huge"), std::string::npos) << e.path();
      }
  }
  EXPECT_NE(std::string(st.at("message").as_string()).find("left out"), std::string::npos) << st.at("message");
}

TEST_F(WhatTravels, EachKitPictureTheCoverCannotBeMadeFromIsNamed) {
  TempDir t;
  const fs::path src = t / "src", out = t / "out";
  write_exporter_program(src / "Pics" / "Pics.xtd", {"kick.wav"});
  // A WEBP picture, and a JPEG cut off after its first bytes.
  write_bytes(src / "Pics" / "art.webp", std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16));
  write_bytes(src / "Pics" / "cover.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13));

  const auto st = build(src, out);
  ASSERT_EQ(st.at("built_count"), 1) << bj::serialize(st);
  const auto& summary = summary_of(st, "Pics");
  ASSERT_TRUE(summary.at("artwork_note").is_string()) << bj::serialize(summary);
  const std::string note(summary.at("artwork_note").as_string());
  for (const char* picture : {"art.webp", "cover.jpg"})
    EXPECT_NE(note.find(fmt::format("The kit's picture {} was not made its cover: ", picture)), std::string::npos)
        << note;
  EXPECT_NE(note.find(".webp picture is not one a cover is made from"), std::string::npos) << note;
  // The cover written instead is the one the summary names, and decodes.
  EXPECT_EQ(summary.at("artwork_status"), "generated");
  std::size_t jpegs = 0;
  for (const auto& e : fs::directory_iterator(out / "Pics"))
    if (e.path().extension() == ".jpg") {
      ++jpegs;
      EXPECT_TRUE(artwork::load_image_file(e.path()).has_value()) << e.path();
    }
  EXPECT_EQ(jpegs, 1u);
  EXPECT_NE(std::string(st.at("message").as_string()).find("Pics"), std::string::npos) << st.at("message");
}

// Another tool's program (no synthesis section: the builder writes it anew)
// whose pads play notes 60.., mute groups and split velocities.
bj::value foreign_program(const std::string& name, bool zones64) {
  bj::array instruments;
  for (int i = 0; i < 4; ++i) {
    bj::array layers;
    const int zones = zones64 ? 2 : 1;
    for (int z = 0; z < zones; ++z) {
      auto l = layer(fmt::format("s{}_{}.wav", i, z));
      l["velocityStart"] = z == 0 ? 0 : 70;
      l["velocityEnd"] = zones == 1 ? 127 : z == 0 ? 69 : 127;
      layers.push_back(std::move(l));
    }
    bj::object inst{{"version", 15}, {"whichMuteGroup", i == 1 || i == 2 ? 5 : 0},
                    {"zonePlayTime", zones64 ? 1 : 0}, {"layersv", std::move(layers)}};
    instruments.push_back(std::move(inst));
  }
  auto doc = program_doc(name, std::move(instruments));
  bj::object notes;
  for (int i = 0; i < 128; ++i) notes[fmt::format("value{}", i)] = i < 4 ? 60 + 2 * i : 36 + i;
  doc.at("data").at("program").as_object()["padNoteMap"] = bj::object{{"noteForPad", std::move(notes)}};
  return doc;
}

TEST_F(WhatTravels, ARegeneratedProgramKeepsItsNotesGroupsAndVelocities) {
  for (bool zones64 : {false, true}) {
    SCOPED_TRACE(zones64 ? "64 zones" : "16 pads");
    TempDir t;
    const fs::path src = t / "src", out = t / "out";
    const fs::path kit = src / "Layout";
    for (int i = 0; i < 4; ++i)
      for (int z = 0; z < (zones64 ? 2 : 1); ++z) write_wav(kit / "Layout_[TrackData]" / fmt::format("s{}_{}.wav", i, z));
    write_track_doc(kit / "Layout.xtd", kHeader16, foreign_program("Layout", zones64));

    const auto st = build(src, out);
    ASSERT_EQ(st.at("built_count"), 1) << bj::serialize(st);
    fs::path built;
    for (const auto& e : fs::directory_iterator(out / "Layout"))
      if (e.path().extension() == ".xtd") built = e.path();
    ASSERT_FALSE(built.empty());
    const auto track = read_track(built);
    const auto& program = track.doc.at("data").at("program").as_object();
    // Regenerated: the writer's own layout, with a synthesis section.
    const auto& instruments = program.at("drum").at("instruments").as_array();
    ASSERT_TRUE(instruments.at(0).as_object().contains("synthSection"));
    const auto& notes = program.at("padNoteMap").at("noteForPad").as_object();
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(notes.at(fmt::format("value{}", i)), 60 + 2 * i);
      const auto& inst = instruments.at(i).as_object();
      EXPECT_EQ(inst.at("whichMuteGroup"), i == 1 || i == 2 ? 5 : 0);
      const auto& layers = inst.at("layersv").as_array();
      if (!zones64) {
        EXPECT_EQ(layers.at(0).at("velocityStart"), 0);
        EXPECT_EQ(layers.at(0).at("velocityEnd"), 127);
        continue;
      }
      EXPECT_EQ(inst.at("zonePlayTime"), 1);
      EXPECT_EQ(layers.at(0).at("velocityStart"), 0);
      EXPECT_EQ(layers.at(0).at("velocityEnd"), 69);
      EXPECT_EQ(layers.at(1).at("velocityStart"), 70);
      EXPECT_EQ(layers.at(1).at("velocityEnd"), 127);
      // The zones the program did not have play nothing.
      EXPECT_EQ(layers.at(2).at("active"), false);
      EXPECT_EQ(layers.at(3).at("active"), false);
    }
  }
}

}  // namespace

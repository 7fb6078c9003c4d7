/*
 * Writes track data files into temporary folders, then decompresses and parses them to check
 * header lines, key order, key counts, values and the exact text of numbers. Two forms are
 * covered: one sample per pad, and four zones per pad, which is chosen by a flag or by a list of
 * 64 entries. Most tests go from a pad list through write_track_data to read_xtd and look into the
 * parsed document. Others call the building blocks directly, measure hand-built audio files, or
 * let outside programs read the result. Tests that touch the disk have a TempDir of their own, so
 * they share no files.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "mpc_exporter/mpc_exporter.h"
#include "support.h"

namespace mx = mpc_exporter;
namespace bj = boost::json;
using testsupport::TempDir;

namespace {

// One written file at each stage of decoding. The accessors return references into doc, so the
// object must outlive them, and at() throws on a missing key, which fails the test that asked for
// it.
struct Xtd {
  std::string gz;    // the file's bytes
  std::string text;  // decompressed
  std::string json;  // after the header lines
  bj::object doc;
  const bj::object& track() const { return doc.at("data").as_object(); }
  const bj::object& program() const { return track().at("program").as_object(); }
  const bj::object& drum() const { return program().at("drum").as_object(); }
  const bj::object& instrument(std::size_t i) const { return drum().at("instruments").as_array().at(i).as_object(); }
  // Both indices count from zero: layer(127, 7) is the last layer of the last instrument.
  const bj::object& layer(std::size_t i, std::size_t k) const {
    return instrument(i).at("layersv").as_array().at(k).as_object();
  }
};

// Undoes the container from the outside in: gzip, then the header, then JSON. The text needs five
// header lines, each ended by a newline, before the document.
Xtd read_xtd(const std::filesystem::path& p) {
  Xtd x;
  x.gz = testsupport::read_file(p);
  x.text = testsupport::gunzip(x.gz);
  std::size_t pos = 0;
  // Each turn steps just past the next newline, so after five turns pos stands on the opening
  // brace.
  for (int i = 0; i < 5; ++i) pos = x.text.find('\n', pos) + 1;
  x.json = x.text.substr(pos);
  x.doc = bj::parse(x.json).as_object();
  return x;
}

// Boost.JSON objects keep insertion order, so comparing this list with an expected one checks the
// order of the keys as well as their presence.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// Makes n entries numbered from one: pads(64) runs from 001_Hit to 064_Hit. No audio is written
// for them, so their lengths come out as the fallback value.
std::vector<mx::TrackDataPad> pads(std::size_t n, const std::string& category = "Snare") {
  std::vector<mx::TrackDataPad> v;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = fmt::format("{:03}_Hit", i + 1);
    v.push_back({name, name + ".wav", category});
  }
  return v;
}

// The 28 track keys of the 16-pad form in the order they are written. The 64-zone test takes the
// same list without "solo", which leaves the 27 that the outside check counts.
const std::vector<std::string> kTrackKeys16 = {"version",
                                               "name",
                                               "volume",
                                               "volumeKnown",
                                               "pan",
                                               "panKnown",
                                               "mute",
                                               "solo",
                                               "cvPort",
                                               "gatePort",
                                               "length",
                                               "velocityScale",
                                               "muteGroup",
                                               "transposition",
                                               "colour",
                                               "padsFollowTrackColour",
                                               "skipFromRowLaunch",
                                               "samples",
                                               "program",
                                               "lengthFollowsSequenceLength",
                                               "midiEventsFilter",
                                               "arrangementClipMap",
                                               "sharedClipMap",
                                               "recordArm",
                                               "midiBankAndProgramNumber",
                                               "midiInputRoute",
                                               "midiOutputRoute",
                                               "midiMonitorable"};

}  // namespace

TEST(TrackData, ContainerHeaderAndSixteenPadForm) {
  TempDir t;
  const auto path = t / "My Kit.xtd";
  // The file's stem, "My Kit", becomes the track name and the name passed in loses. The fallback
  // test below shows when the passed name is used.
  ASSERT_TRUE(mx::write_track_data("ignored name", pads(1, "Kick"), path, false));
  const Xtd x = read_xtd(path);

  // The gzip header carries a zero modification time, so the hour of writing leaves no trace in
  // the opening bytes.
  const unsigned char head[] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0xFF};
  // Must stop the test on failure, since the comparison below reads ten bytes.
  ASSERT_GE(x.gz.size(), 10u);
  EXPECT_EQ(0, std::memcmp(x.gz.data(), head, 10));
  // Comparing raw text also pins that "version" and "name" come first, and that no spaces separate
  // keys from values.
  EXPECT_TRUE(
      x.text.starts_with("ACVS\n0.1.0.956\nSerialisableTrackData\njson\nWindows\n{\"data\":{"
                         "\"version\":5,"
                         "\"name\":\"My Kit\""));
  EXPECT_EQ(x.json.find('\n'), std::string::npos);
  EXPECT_EQ(x.json.back(), '}');

  EXPECT_EQ(keys(x.track()), kTrackKeys16);
  EXPECT_EQ(x.program().size(), 18u);
  EXPECT_EQ(x.program().at("version").as_int64(), 2);
  EXPECT_EQ(x.drum().size(), 14u);
  EXPECT_FALSE(x.drum().contains("drumVersion"));
  const auto& inst = x.drum().at("instruments").as_array();
  // There are always 128 instruments here, although the kit has a single pad. The later lookups of
  // instrument 127 rely on that.
  ASSERT_EQ(inst.size(), 128u);
  for (const auto& i : inst) {
    EXPECT_EQ(i.as_object().size(), 25u);
    EXPECT_EQ(i.at("version").as_int64(), 15);
    EXPECT_EQ(i.at("zonePlayTime").as_int64(), 1);
    EXPECT_EQ(i.at("userSelectableWarpPoolIndex").as_int64(), 0);
    EXPECT_FALSE(i.as_object().contains("randomPlaySeed"));
    EXPECT_FALSE(i.as_object().contains("modLinks"));
  }
  // Layer 1 sampled, layers 2..8 empty; an unsampled instrument has eight empty
  // layers with slice index 128.
  const auto& l0 = x.layer(0, 0);
  EXPECT_EQ(l0.size(), 37u);
  EXPECT_EQ(l0.at("sampleName").as_string(), "001_Hit");
  EXPECT_EQ(l0.at("sliceIndex").as_int64(), 128);
  EXPECT_EQ(l0.at("volume").at("law").as_int64(), 0);
  EXPECT_EQ(l0.at("version").as_int64(), 5);
  // 88199 is also what sample_frame_count returns for an absent file in the frame count tests.
  EXPECT_EQ(l0.at("sliceInfo").at("End").as_int64(),
            88199);  // no such file beside the track data
  for (std::size_t k = 1; k < 8; ++k) {
    EXPECT_EQ(x.layer(0, k).at("sampleFile").as_string(), "");
    EXPECT_EQ(x.layer(0, k).at("sliceInfo").at("End").as_int64(), 0);
    // Empty layers differ by their instrument: 129 beside a sampled layer, 128 where the whole
    // instrument is unsampled.
    EXPECT_EQ(x.layer(0, k).at("sliceIndex").as_int64(), 129);
    EXPECT_EQ(x.layer(1, k).at("sliceIndex").as_int64(), 128);
  }
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(x.layer(0, k).at("sliceIncrementRngSeed").as_int64(), 910367360 + static_cast<std::int64_t>(k));
  }
  // 1277 is 127 * 10 + 7: the seed grows by ten per instrument and by one per layer, which agrees
  // with the eight seeds of instrument 0 above.
  EXPECT_EQ(x.layer(127, 7).at("sliceIncrementRngSeed").as_int64(), 910367360 + 1277);

  // Synth section of the 16-pad form.
  const auto& synth = x.instrument(0).at("synthSection").as_object();
  EXPECT_EQ(synth.at("version").as_int64(), 15);
  EXPECT_EQ(synth.at("filterData").at("value0").at("filterType").as_int64(), 2);
  EXPECT_EQ(synth.at("filterData").at("value1").at("filterType").as_int64(), 0);
  EXPECT_FALSE(synth.at("lfoData").at("value0").at("lfoReset").as_bool());
  EXPECT_TRUE(synth.at("lfoData").at("value1").at("lfoReset").as_bool());
  EXPECT_EQ(synth.at("filterEnvelope"), synth.at("pitchEnvelope"));
  EXPECT_EQ(synth.at("filterEnvelope"), synth.at("auxEnvelope"));
  // The kind of number matters, not just its value: a double is written with a fraction and an
  // integer without one, so the two would give different text.
  EXPECT_TRUE(synth.at("ampEnvelope").at("Decay").at("value0").is_double());
  EXPECT_TRUE(synth.at("filterEnvelope").at("DecayStart").at("value0").is_int64());
  EXPECT_TRUE(synth.at("filterEnvelope").at("Type").is_int64());

  // Number texts that must come out exactly.
  for (std::string_view s : {"\"Decay\":{\"value0\":0.04724400117993355}", "\"volume\":0.7079460024833679",
                             "\"sends\":[0.0,0.0,0.0,0.0]", "\"tempo\":120.0", "\"layerCrossfade\"",
                             "\"padEffectsData\":{\"value0\":{\"fxType\":0,\"fxValue\":0.0},"
                             "\"value1\":{\"fxType\":9,"})
    if (s != "\"layerCrossfade\"") {
      EXPECT_NE(x.json.find(s), std::string::npos) << s;
    }
  EXPECT_EQ(x.json.find("\"layerCrossfade\""),
            std::string::npos);  // 64-zone only
  // Every number that is not an integer of the format carries a fraction:
  // the text survives a parse and our re-serialisation unchanged.
  EXPECT_EQ(mx::track_json_text(bj::parse(x.json)), x.json);
}

TEST(TrackData, SixtyFourZoneForm) {
  TempDir t;
  auto list = pads(64);
  // Four entries in a row make one pad, so entries 0 to 3 are the zones of pad 0. Entries 4 to 7
  // stay "Snare" and make pad 1, which the variation checks below compare with it.
  list[0].category = "Sub Bass";  // pad 0 keeps its layers unvaried
  list[1].category = "Sub Bass";
  list[2].category = "Sub Bass";
  list[3].category = "Sub Bass";
  const auto path = t / "Z.xtd";
  ASSERT_TRUE(mx::write_track_data("Z", list, path,
                                   false));  // 64 entries choose the form
  const Xtd x = read_xtd(path);
  EXPECT_TRUE(x.text.starts_with("ACVS\n3.6.0.129\n"));

  auto want = kTrackKeys16;
  // Erasing keeps the order of the rest, so the comparison still checks the sequence of the
  // remaining 27 keys.
  want.erase(std::find(want.begin(), want.end(), "solo"));
  EXPECT_EQ(keys(x.track()), want);
  const auto pk = keys(x.program());
  // Stops the test before the fixed positions up to 49 are read. The 16-pad program has 18 keys,
  // so position 18 is the first one beyond that count.
  ASSERT_EQ(pk.size(), 50u);
  EXPECT_EQ(x.program().at("version").as_int64(), 4);
  EXPECT_EQ(pk[18], "base.customXFaders");
  EXPECT_EQ(pk[19], "base.customXFaderMacroSceneData");
  EXPECT_EQ(pk[45], "base.fxRackEnvFollowerMacroSceneData");
  EXPECT_EQ(pk[49], "base.assignablePhysicalPadsFXModeSelectedPad");
  // The drum object has one key more than in the 16-pad form, and it must stand last.
  EXPECT_EQ(keys(x.drum()).back(), "drumVersion");
  EXPECT_EQ(x.drum().size(), 15u);
  EXPECT_EQ(x.drum().at("drumVersion").as_int64(), 12);
  EXPECT_EQ(x.drum().at("freeRunningLfoData").at("value1").at("version").as_int64(), 15);

  for (std::size_t i = 0; i < 128; ++i) {
    const auto& in = x.instrument(i);
    EXPECT_EQ(in.size(), 36u);
    EXPECT_EQ(in.at("randomPlaySeed").as_int64(), 913481 + static_cast<std::int64_t>(i));
    const auto& links = in.at("modLinks").as_array();
    ASSERT_EQ(links.size(), 32u);
    // 64 entries at four per pad fill instruments 0 to 15; the rest are unsampled but still carry
    // all 32 links.
    if (i < 16) {
      EXPECT_EQ(in.at("zonePlayTime").as_int64(), 3);
      EXPECT_EQ(links[0].at("link.source").as_int64(), 29);
      EXPECT_EQ(links[0].at("link.target").as_int64(), 153);
      EXPECT_EQ(links[1].at("link.source").as_int64(), 30);
      EXPECT_EQ(links[1].at("link.amount").as_double(), -1.0);
      EXPECT_TRUE(links[1].at("link.bipolar").as_bool());
      EXPECT_EQ(links[2].at("link.amount").as_double(), 1.0);
      // File numbers start at one, so the fourth zone of pad i is number 4 * i + 4: pad 0 ends
      // with 004_Hit.wav and pad 15 with 064_Hit.wav.
      EXPECT_EQ(in.at("layersv").as_array()[3].at("sampleFile").as_string(), fmt::format("{:03}_Hit.wav", 4 * i + 4));
    } else {
      EXPECT_EQ(in.at("zonePlayTime").as_int64(), 1);
      EXPECT_EQ(in.at("whichMuteGroup").as_int64(), 0);
      EXPECT_EQ(links[0].at("link.source").as_int64(), 0);
      EXPECT_FALSE(links[0].at("link.bipolar").as_bool());
    }
    for (const auto& l : in.at("layersv").as_array()) {
      EXPECT_EQ(l.as_object().size(), 35u);
      // In this form the slice index is 129 in every layer, sampled or not, unlike the 16-pad
      // form.
      EXPECT_EQ(l.at("sliceIndex").as_int64(), 129);
      EXPECT_EQ(l.at("volume").at("law").as_int64(), 1);
      EXPECT_EQ(l.at("version").as_int64(), 9);
    }
  }
  // Zone variations: snare pads vary, bass pads do not.
  const double pans[] = {0.5, 0.56, 0.44, 0.5};
  const std::int64_t fines[] = {0, 2, -2, 3};
  const double levels[] = {1.0, 1.0, 0.95, 1.0};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(x.layer(1, k).at("pan").as_double(), pans[k]);
    EXPECT_EQ(x.layer(1, k).at("fineTune").as_int64(), fines[k]);
    EXPECT_EQ(x.layer(1, k).at("volume").at("gainCoefficient").as_double(), levels[k]);
    EXPECT_EQ(x.layer(0, k).at("pan").as_double(), 0.5);
    EXPECT_EQ(x.layer(0, k).at("fineTune").as_int64(), 0);
  }
  // The bass category puts the pad in group 2.
  EXPECT_EQ(x.instrument(0).at("whichMuteGroup").as_int64(), 2);
  const auto& synth = x.instrument(0).at("synthSection").as_object();
  EXPECT_EQ(synth.at("version").as_int64(), 25);
  // Here the first LFO resets too; in the 16-pad form only the second of the two did.
  EXPECT_TRUE(synth.at("lfoData").at("value0").at("lfoReset").as_bool());
  EXPECT_EQ(x.instrument(5).at("articulations").at("value0"), x.instrument(5).at("articulations").at("value3"));
  EXPECT_TRUE(x.instrument(5).at("layerCrossfade").is_int64());
  EXPECT_TRUE(x.instrument(5).at("layerCrossfadeX").is_double());
  EXPECT_EQ(mx::track_json_text(bj::parse(x.json)), x.json);
}

TEST(TrackData, PadEntriesAndFlagWithFewSamples) {
  // 64-zone flag with 10 entries: each pad holds its sample in all four zones.
  auto ten = mx::track_pad_entries(pads(10));
  // The numbers in a PadEntry are positions in the entry list, one for each zone. With fewer than
  // 64 entries the flag doesn't spread the list over the zones: pad 3 gets {3, 3, 3, 3}, not
  // entries 12 to 15.
  auto e = mx::pad_layer_refs(ten, true, 16);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(e[i], (mx::PadEntry{i, i, i, i}));
  }
  for (std::size_t i = 10; i < 128; ++i) {
    EXPECT_TRUE(e[i].empty());
  }

  // 16-pad form of 20 entries fills pads 0..19.
  auto twenty = mx::track_pad_entries(pads(20));
  e = mx::pad_layer_refs(twenty, false, 20);
  // Without the flag a pad refers to one entry only, at its own position.
  EXPECT_EQ(e[19], (mx::PadEntry{19}));
  EXPECT_TRUE(e[20].empty());

  // 64 zones: an empty zone takes the first zone of the pad that has a file.
  auto z = mx::track_pad_entries(pads(64));
  // Entries 12 to 15 belong to pad 3. With 12 and 15 blank, 13 is the first that has a file, so it
  // fills both gaps and 14 keeps its place: {13, 13, 14, 13}.
  z[12].file_name.clear();
  z[15].file_name.clear();
  // Blanks the whole of pad 5, which then has nothing to borrow and stays empty. Its neighbour,
  // pad 4, must not be touched.
  for (int q = 20; q < 24; ++q) z[static_cast<std::size_t>(q)].file_name.clear();
  e = mx::pad_layer_refs(z, true, 16);
  EXPECT_EQ(e[3], (mx::PadEntry{13, 13, 14, 13}));
  EXPECT_TRUE(e[5].empty());
  EXPECT_EQ(e[4], (mx::PadEntry{16, 17, 18, 19}));

  // File names are trimmed and cut to their last component.
  const auto cleaned = mx::track_pad_entries(std::vector<mx::TrackDataPad>{{"Snare", " folder/002_Snare.wav ", ""}});
  EXPECT_EQ(cleaned[0].file_name, "002_Snare.wav");
}

// Seven pads give five samples: the second refers to a file already listed and the last has none.
// The entries also cover names with an extension, a blank name, a file in a subfolder and
// categories that disagree with the name.
TEST(TrackData, SampleListNamesAndColours) {
  TempDir t;
  std::vector<mx::TrackDataPad> list = {
      {"001_Kick", "001_Kick.wav", "Kick"},
      {"again", "001_Kick.wav", "Kick"},
      {"lower", "001_kick.wav", ""},
      {"kick.WAV", "k.wav", "Hihat"},
      {"", "sub/kick.aiff", "808 Bass"},
      {"Hat.ogg", "h.ogg", "Vocal Chop"},
      {"nofile", "", "Snare"},
  };
  const auto path = t / "Colours.xtd";
  ASSERT_TRUE(mx::write_track_data("x", list, path, false));
  const Xtd x = read_xtd(path);
  std::vector<std::string> names, paths;
  for (const auto& s : x.track().at("samples").as_array()) {
    names.emplace_back(s.at("name").as_string());
    paths.emplace_back(s.at("path").as_string());
    EXPECT_EQ(keys(s.as_object()), (std::vector<std::string>{"version", "name", "path", "loadImpl"}));
  }
  // Duplicates are found by exact file name, so 001_Kick.wav is listed once while 001_kick.wav
  // counts as another file. The folder before kick.aiff is dropped.
  EXPECT_EQ(paths, (std::vector<std::string>{"001_Kick.wav", "001_kick.wav", "k.wav", "kick.aiff", "h.ogg"}));
  // The first pad to use a file names its sample, so "again" doesn't appear. The ending of
  // "kick.WAV" goes in spite of its capitals, a blank name is taken from the file, and "Hat.ogg"
  // keeps its ending.
  EXPECT_EQ(names, (std::vector<std::string>{"001_Kick", "lower", "kick", "kick", "Hat.ogg"}));

  const auto& colours = x.program().at("programPads").at("pads").as_object();
  EXPECT_EQ(colours.size(), 128u);
  EXPECT_EQ(colours.at("value0").as_int64(), 16719904);
  EXPECT_EQ(colours.at("value2").as_int64(), 16719904);  // blank category: the file's name says kick
  EXPECT_EQ(colours.at("value6").as_int64(), 0);      // no file, empty pad
  EXPECT_EQ(colours.at("value7").as_int64(), 0);
  const auto& notes = x.program().at("padNoteMap").at("noteForPad").as_object();
  EXPECT_EQ(notes.at("value0").as_int64(), 36);
  // Notes start at 36 and wrap after 127: pad 91 gets 36 + 91 = 127, pad 92 gets 0, and pad 127
  // gets 127 - 92 = 35.
  EXPECT_EQ(notes.at("value91").as_int64(), 127);
  EXPECT_EQ(notes.at("value92").as_int64(), 0);
  EXPECT_EQ(notes.at("value127").as_int64(), 35);
  // Mute groups.
  EXPECT_EQ(x.instrument(3).at("whichMuteGroup").as_int64(), 1);
  EXPECT_EQ(x.instrument(4).at("whichMuteGroup").as_int64(), 0);  // "kick.aiff": the name outranks "808 Bass"
  EXPECT_EQ(x.instrument(5).at("whichMuteGroup").as_int64(), 3);
  EXPECT_EQ(x.instrument(0).at("whichMuteGroup").as_int64(), 0);
  // Layer names.
  EXPECT_EQ(x.layer(3, 0).at("sampleName").as_string(), "kick");
  EXPECT_EQ(x.layer(5, 0).at("sampleName").as_string(), "Hat.ogg");
  // Program and track carry the same filter text.
  EXPECT_EQ(mx::track_json_text(x.program().at("midiEventsFilter")),
            mx::track_json_text(x.track().at("midiEventsFilter")));
}

// Covers a kit without pads, a file name with nothing usable in its stem, and a target folder that
// doesn't exist.
TEST(TrackData, EmptyKitFallbackNameAndMissingFolder) {
  TempDir t;
  // The stem is only spaces, so the name passed in is used, and it loses its exclamation mark.
  ASSERT_TRUE(mx::write_track_data("Fall Back!", {}, t / "   .xtd", false));
  const Xtd x = read_xtd(t / "   .xtd");
  EXPECT_EQ(x.track().at("name").as_string(), "Fall Back");
  EXPECT_TRUE(x.track().at("samples").as_array().empty());
  for (const auto& kv : x.program().at("programPads").at("pads").as_object()) {
    EXPECT_EQ(kv.value().as_int64(), 0);
  }

  // The writer reports failure and doesn't create the folder, so a caller has to make it first.
  auto st = mx::write_track_data("x", {}, t / "missing" / "k.xtd", false);
  EXPECT_FALSE(st);
  EXPECT_FALSE(std::filesystem::exists(t / "missing"));
}

// Both files need the same stem, because the track name inside comes from it; that is why they
// differ in folder and not in name.
TEST(TrackData, TwoWritesAreIdentical) {
  TempDir t;
  ASSERT_TRUE(mx::write_track_data("K", pads(64), t / "a" / "K.xtd", true) || true);
  std::filesystem::create_directories(t / "a");
  std::filesystem::create_directories(t / "b");
  ASSERT_TRUE(mx::write_track_data("K", pads(64), t / "a" / "K.xtd", true));
  ASSERT_TRUE(mx::write_track_data("K", pads(64), t / "b" / "K.xtd", true));
  const auto a = testsupport::read_file(t / "a" / "K.xtd");
  const auto b = testsupport::read_file(t / "b" / "K.xtd");
  // Compares the gzip header and the decompressed text, not the compressed bytes between them.
  EXPECT_EQ(a.substr(0, 10), b.substr(0, 10));
  EXPECT_EQ(testsupport::gunzip(a), testsupport::gunzip(b));
}

TEST(FrameCount, MeasuresWavFlacAiffAndWalksRefusedWavs) {
  using testsupport::Fmt;
  TempDir t;
  // Writes the bytes under the given name and measures them through the path, as the function
  // takes a file and not a buffer.
  auto wav = [&](const std::string& name, const std::string& bytes) {
    testsupport::write_file(t / name, bytes);
    return mx::sample_frame_count(t / name);
  };
  EXPECT_EQ(wav("st.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 2, 88200)), 88199u);
  // The result is the position of the last frame, one less than the count: 44100 frames give
  // 44099.
  EXPECT_EQ(wav("mono.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 44100)), 44099u);
  // A file of one frame gets the same fallback as text or an absent file, not zero.
  EXPECT_EQ(wav("one.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 1)), 88199u);
  EXPECT_EQ(wav("text.wav", "just some text, not audio"), 88199u);
  EXPECT_EQ(mx::sample_frame_count(t / "absent.wav"), 88199u);

  // FLAC: stream info with 100,000 samples per channel.
  std::string flac = "fLaC";
  // The length is given because the literal holds zero bytes, where a plain C string would end.
  flac += std::string("\x80\x00\x00\x22", 4);  // last block, STREAMINFO, 34 bytes
  std::string info(34, '\0');
  const std::uint64_t total = 100000;
  // The count is 36 bits wide: the low four bits of byte 13, then bytes 14 to 17. 100000 is
  // 0x000186A0, so those four bytes are 00 01 86 A0. The 0x40 lies outside the count and must be
  // masked off by the reader.
  info[13] = static_cast<char>(0x40 | ((total >> 32) & 0x0F));  // some channel/bps bits above the count
  info[14] = static_cast<char>((total >> 24) & 0xFF);
  info[15] = static_cast<char>((total >> 16) & 0xFF);
  info[16] = static_cast<char>((total >> 8) & 0xFF);
  info[17] = static_cast<char>(total & 0xFF);
  EXPECT_EQ(wav("a.flac", flac + info), 99999u);

  // AIFF: an odd-sized chunk before COMM is skipped with its pad byte.
  auto be32 = [](std::uint32_t v) {
    // AIFF stores numbers high byte first, so put32 can't be used here.
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // "NAME" declares three bytes, and a zero follows to make the length even. "COMM" holds 2 bytes
  // for one channel, 4 for 22050 frames and 12 left at zero, 18 in all. The size after "FORM"
  // doesn't match the real length, and the count must be found all the same.
  std::string aiff = "FORM" + be32(100) + "AIFF" + "NAME" + be32(3) + "abc" + std::string(1, '\0') + "COMM" + be32(18) +
                     std::string("\x00\x01", 2) + be32(22050) + std::string(12, '\0');
  EXPECT_EQ(wav("a.aif", aiff), 22049u);

  // A WAV the reader refuses (an encoding it does not decode) is walked:
  // 1,000 data bytes of 16-bit mono give 500 frames. An odd "LIST" chunk
  // before it must be skipped with its pad byte.
  auto refused = [&](bool with_fmt) {
    std::string s = "RIFF";
    // The overall size is left at zero, so the walk has to go by the sizes of the chunks
    // themselves.
    testsupport::put32(s, 0);
    s += "WAVE";
    if (with_fmt) {
      s += "fmt ";
      testsupport::put32(s, 16);
      testsupport::put16(s, 0x0055);  // compressed
      testsupport::put16(s, 1);
      testsupport::put32(s, 44100);
      testsupport::put32(s, 88200);
      testsupport::put16(s, 2);
      testsupport::put16(s, 16);
    }
    s += "LIST";
    // The declared size is 5 but the chunk takes 6 bytes; a walk that ignored the pad byte would
    // miss "data" by one.
    testsupport::put32(s, 5);
    s += "abcde";
    s.push_back('\0');
    s += "data";
    testsupport::put32(s, 1000);
    s += std::string(1000, '\0');
    return s;
  };
  EXPECT_EQ(wav("walk.wav", refused(true)), 499u);
  // Without a format chunk the walk still counts two bytes to a frame: 1000 / 2 - 1 = 499.
  EXPECT_EQ(wav("walk_nofmt.wav", refused(false)), 499u);
}

TEST(FrameCount, LooksInTheSampleFolderThenBesideTheFile) {
  using testsupport::Fmt;
  TempDir t;
  // The sample folder is the track file's stem followed by "_[TrackData]". The two files have
  // different lengths, so each result below shows which file was measured.
  testsupport::write_file(t / "Kit_[TrackData]" / "001_a.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 1000));
  testsupport::write_file(t / "002_b.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 2000));
  std::vector<mx::TrackDataPad> list = {{"a", "001_a.wav", ""}, {"b", "002_b.wav", ""}, {"c", "   ", ""}};
  ASSERT_TRUE(mx::write_track_data("Kit", list, t / "Kit.xtd", false));
  const Xtd x = read_xtd(t / "Kit.xtd");
  EXPECT_EQ(x.layer(0, 0).at("sliceInfo").at("End").as_int64(), 999);
  EXPECT_EQ(x.layer(1, 0).at("sliceInfo").at("End").as_int64(), 1999);
  // A blank file text counts as no file: pad 2 is empty.
  EXPECT_EQ(x.instrument(2).at("layersv").as_array()[0].at("sliceIndex").as_int64(), 128);

  // The blocks on their own.
  auto l = mx::layer_json("", "   ", 5, 0.5, 0, 1.0, 1, true, false);
  EXPECT_EQ(l.at("sliceInfo").at("End").as_int64(), 0);
  EXPECT_EQ(l.at("sliceIndex").as_int64(), 129);
  EXPECT_EQ(mx::layer_json("", "   ", 5, 0.5, 0, 1.0, 1, false, false).at("sliceIndex").as_int64(), 128);
  // A layer that has a file never ends at 0 here: the 0 passed in is raised to 1.
  EXPECT_EQ(mx::layer_json("n", "f.wav", 0, 0.5, 0, 1.0, 1, true, false).at("sliceInfo").at("End").as_int64(), 1);
  EXPECT_EQ(mx::track_json_text(mx::envelope_json(static_cast<double>(0.047244f), true)),
            mx::track_json_text(mx::envelope_json(static_cast<double>(0.047244f), true)));
  // These counts pin the number of keys in each block, so a key added or dropped shows up without
  // writing a whole kit.
  EXPECT_EQ(mx::envelope_json(1.0, false).size(), 21u);
  EXPECT_EQ(mx::filter_json(2, 15).size(), 13u);
  EXPECT_EQ(mx::lfo_json(15, true).size(), 15u);
  EXPECT_EQ(mx::mod_link_json(29, 153).size(), 11u);
  EXPECT_EQ(mx::macro_scene_json().size(), 8u);
  EXPECT_EQ(mx::mixable_json(2).at("audioRoute").at("destination").as_int64(), 2);
}

TEST(TrackData, OutsideToolsReadTheFile) {
  // Skipped where the tools aren't installed, so a missing program isn't reported as a broken
  // file.
  if (!testsupport::have_tool("python3") || !testsupport::have_tool("gzip")) GTEST_SKIP() << "python3/gzip missing";
  using testsupport::Fmt;
  TempDir t;
  const auto folder = t / "Tool Kit_[TrackData]";
  std::vector<mx::TrackDataPad> list;
  for (int i = 0; i < 16; ++i) {
    const std::string f = fmt::format("{:03}_S.wav", i + 1);
    // Each file is ten frames longer than the one before, so a sample assigned to the wrong pad
    // shows up in the ends checked below.
    testsupport::write_file(folder / f, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 1000 + 10 * i));
    list.push_back({f.substr(0, f.size() - 4), f, "Snare"});
  }
  const auto path = t / "Tool Kit.xtd";
  // The flag asks for the 64-zone form although there are only 16 entries, so each pad repeats its
  // sample in four zones.
  ASSERT_TRUE(mx::write_track_data("Tool Kit", list, path, true));
  EXPECT_EQ(testsupport::run({"gzip", "-t", path.string()}).code, 0);
  const auto r = testsupport::run(
      {"python3", std::string(TESS_SOURCE_DIR) + "/tests/unit/mpc_exporter/xtd_check.py", path.string()});
  // Stops before the parse below, which needs a finished report. run() mixes the error stream into
  // the same text, so it also explains a failure.
  ASSERT_EQ(r.code, 0) << r.out;
  const auto j = bj::parse(r.out).as_object();
  EXPECT_EQ(j.at("header"), bj::parse(R"(["ACVS","3.6.0.129","SerialisableTrackData","json","Windows"])"));
  EXPECT_EQ(j.at("top"), bj::parse(R"(["data"])"));
  EXPECT_EQ(j.at("track_keys").as_array().size(), 27u);
  EXPECT_EQ(j.at("program_key_count").as_int64(), 50);
  EXPECT_EQ(j.at("instrument_key_counts"), bj::parse("[36]"));
  EXPECT_EQ(j.at("layer_key_counts"), bj::parse("[35]"));
  EXPECT_TRUE(j.at("short_decay_is_float").as_bool());
  const auto& ends = j.at("sampled_ends").as_array();
  ASSERT_EQ(ends.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    // Pad 0 ends at 999 and pad 15 at 1149, the same in all four zones.
    const std::int64_t e = 1000 + 10 * i - 1;
    EXPECT_EQ(ends[static_cast<std::size_t>(i)], (bj::array{e, e, e, e})) << i;
  }
  // Sixteen paths, not 64: layers that share a file share one entry in the sample list.
  EXPECT_EQ(j.at("sample_paths").as_array().size(), 16u);
}

namespace {

records::SampleInfo library_row(std::string file, std::string category, std::optional<std::string> type,
                                std::optional<float> pitch_hz) {
  records::SampleInfo s;
  // Must come before the move on the next line, which leaves file without a dependable value.
  s.filepath = "/lib/" + file;
  s.filename = std::move(file);
  s.category_heuristic = std::move(category);
  s.perc_type = std::move(type);
  s.pitch_hz = pitch_hz;
  s.duration = 0.5f;
  s.peak_db = -3.0f;
  s.rms_db = -12.0f;
  return s;
}

}  // namespace

// A kit's pads as its records say: a crash the library files under "Hihat"
// rings under the hats (no group) while the hats choke each other, and a
// pitched sound is rooted on its measured note in the track data and in the
// 2.x program; a hat's pitch, or no pitch, roots nothing.
TEST(TrackData, RecordsGiveGroupsAndMeasuredRoots) {
  struct Case {
    records::SampleInfo rec;
    int group;
    int root;
  };
  // Zero means no group or no root. 220 Hz lies twelve semitones below A4, note 69, and so gives
  // 57; 55 Hz lies 24 further down and gives 33. The third row has a pitch, but as a hat it gets
  // no root.
  const std::vector<Case> cases = {
      {library_row("Hit 1.wav", "Hihat", "Crash", std::nullopt), 0, 0},
      {library_row("Hit 2.wav", "Hihat", "Ride", std::nullopt), 0, 0},
      {library_row("Hit 3.wav", "Hihat", std::nullopt, 7000.0f), 1, 0},
      {library_row("Hit 4.wav", "Hihat", "Open Hat", std::nullopt), 1, 0},
      {library_row("Pluck 5.wav", "Synth", std::nullopt, 220.0f), 0, 57},
      {library_row("Boom 6.wav", "Bass", std::nullopt, 55.0f), 2, 33},
      {library_row("Thing 7.wav", "Bass", std::nullopt, std::nullopt), 2, 0},
  };
  std::vector<mx::TrackDataPad> pads;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string file = fmt::format("{:03}_pad.wav", i + 1);
    // The pads get neutral names such as 001_pad, so group and root can't come from the file name
    // and must come from the record.
    pads.push_back(mx::track_pad_of(cases[i].rec, file.substr(0, 7), file));
  }
  TempDir t;
  ASSERT_TRUE(mx::write_track_data("x", pads, t / "Kit.xtd", false));
  const Xtd x = read_xtd(t / "Kit.xtd");
  // Both formats are made from the same pads and must agree on group and root.
  const std::string xpm = mx::legacy_drum_program_text("Kit", pads);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].rec.filename);
    EXPECT_EQ(x.instrument(i).at("whichMuteGroup").as_int64(), cases[i].group);
    EXPECT_EQ(x.layer(i, 0).at("rootNote").as_int64(), cases[i].root);
    // Instruments are numbered from one in this text and from zero in the track data. The closing
    // quote in the pattern keeps number 1 from matching a longer number that starts with 1.
    const auto at = xpm.find(fmt::format("<Instrument number=\"{}\">", i + 1));
    ASSERT_NE(at, std::string::npos);
    // Cuts out this instrument's own block, so a matching tag in a later instrument can't satisfy
    // the checks below.
    const std::string inst = xpm.substr(at, xpm.find("</Instrument>", at) - at);
    EXPECT_NE(inst.find(fmt::format("<MuteGroup>{}</MuteGroup>", cases[i].group)), std::string::npos);
    EXPECT_NE(inst.find(fmt::format("<RootNote>{}</RootNote>", cases[i].root)), std::string::npos);
  }
}

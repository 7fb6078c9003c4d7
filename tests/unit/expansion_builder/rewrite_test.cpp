// The program rewrite on real track-data files: files from the exporter's
// writer, hand-made foreign programs, and files that are not track data.
#include "support/file_permissions.h"
#include "expansion_builder/tidy.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <cstdio>

namespace eb = expansion_builder;
namespace bj = boost::json;
using namespace eb_test;

namespace {

// Swaps each occurrence of from, left to right. The text inserted is not searched again, so to may
// itself contain from: with "a" and "aa", "aba" becomes "aabaa". The string from must not be
// empty, because an empty match is found at any position and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The reference points into doc, so doc has to outlive it. A missing key on the way throws from at
// and fails the test instead of reading something that is not there.
const bj::array& instruments(const bj::value& doc) {
  return doc.at("data").at("program").at("drum").at("instruments").as_array();
}
// Both indexes count from 0: inst is the pad, lay the layer on that pad. An index past the end
// throws.
const bj::object& layer_at(const bj::value& doc, std::size_t inst, std::size_t lay) {
  return instruments(doc).at(inst).at("layersv").at(lay).as_object();
}

// A program already in the writer's own form must not be written again, not even with equal bytes.
// Comparing bytes alone would miss such a write, so the file time is checked as well, for both the
// 16-pad and the 64-zone layout.
TEST(ProgramRewrite, ExporterFileIsLeftUntouched) {
  for (bool zones64 : {false, true}) {
    TempDir t;
    const fs::path xtd = t / "Boom Kit.xtd";
    write_exporter_program(xtd, {"001_Kick.wav", "002_Snare.wav", "003_Hat.wav"}, zones64);
    const std::string before = read_bytes(xtd);
    const auto when = age(xtd);

    // The second pass shows that the first one left nothing behind that would count as a change.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(eb::rewrite_program_file(xtd, "Boom Kit"));
      EXPECT_EQ(read_bytes(xtd), before) << "64 zones: " << zones64;
      EXPECT_EQ(fs::last_write_time(xtd), when) << "64 zones: " << zones64;
    }
    EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"Boom Kit.xtd", "Boom Kit_[TrackData]"}));
  }
}

// Only the file is renamed here. The rewrite puts the new name into the document, while the sample
// folder keeps its old name, as the listing at the end expects.
TEST(ProgramRewrite, NewFileNameChangesOnlyTheProgramNames) {
  TempDir t;
  const fs::path old_path = t / "Boom Kit.xtd";
  write_exporter_program(old_path, {"001_Kick.wav", "002_Snare.wav"});
  // Read before the rename, so that the header and the text can be compared with what the rewrite
  // makes of them.
  const TrackFile before = read_track(old_path);
  const fs::path xtd = t / "Kit-Drums-Boom Kit.xtd";
  fs::rename(old_path, xtd);

  ASSERT_TRUE(eb::rewrite_program_file(xtd, "Kit-Drums-Boom Kit"));
  const TrackFile after = read_track(xtd);
  EXPECT_EQ(after.header, before.header);
  EXPECT_EQ(after.doc.at("data").at("name"), "Kit-Drums-Boom Kit");
  EXPECT_EQ(after.doc.at("data").at("program").at("name"), "Kit-Drums-Boom Kit");
  // Byte for byte the same text apart from the two names: every float keeps
  // its written digits and every key its place.
  EXPECT_EQ(after.json_text, replace_all(before.json_text, R"("name":"Boom Kit")", R"("name":"Kit-Drums-Boom Kit")"));

  // A second pass finds nothing to do.
  const auto when = age(xtd);
  // The bytes are taken after the first rewrite, so this comparison is about the second pass
  // alone.
  const std::string bytes = read_bytes(xtd);
  ASSERT_TRUE(eb::rewrite_program_file(xtd, "Kit-Drums-Boom Kit"));
  EXPECT_EQ(read_bytes(xtd), bytes);
  EXPECT_EQ(fs::last_write_time(xtd), when);
  // No temporary file is left beside it.
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"Kit-Drums-Boom Kit.xtd", "Boom Kit_[TrackData]"}));
}

// The program version inside the document decides the header line, whatever header the file came
// with: version 2 gets the 16-pad header, version 4 the 64-zone one. The names already match the
// files, so the header is what is left to correct.
TEST(ProgramRewrite, HeaderFollowsTheProgramVersion) {
  TempDir t;
  const bj::array insts{instrument({layer("a.wav", "a")})};
  write_track_doc(t / "Pads.xtd", kHeader64, program_doc("Pads", insts, 2));
  write_track_doc(t / "Zones.xtd", kHeader64, program_doc("Zones", insts, 4));
  // This header line is neither of the two known ones. It is replaced like a wrong one, and
  // version 2 makes it the 16-pad header.
  write_track_doc(t / "Odd.xtd", "PREFIX 3.6.0.1\n", program_doc("Odd", insts, 2));

  // Only Zones.xtd is timed, since its header already fits version 4 and it is the one file of the
  // three that must not be written.
  const auto zones_when = age(t / "Zones.xtd");
  ASSERT_TRUE(eb::rewrite_program_file(t / "Pads.xtd", "Pads"));
  ASSERT_TRUE(eb::rewrite_program_file(t / "Zones.xtd", "Zones"));
  ASSERT_TRUE(eb::rewrite_program_file(t / "Odd.xtd", "Odd"));
  EXPECT_EQ(read_track(t / "Pads.xtd").header, kHeader16);
  EXPECT_EQ(read_track(t / "Zones.xtd").header, kHeader64);
  EXPECT_EQ(fs::last_write_time(t / "Zones.xtd"), zones_when);
  EXPECT_EQ(read_track(t / "Odd.xtd").header, kHeader16);
}

// Covers the kinds of reference a foreign kit can hold in one program: which become bare file
// names, which stay as written, and which sounds end up in the sample folder.
TEST(ProgramRewrite, FullPathReferencesBecomeBareNamesAndSamplesMoveIn) {
  TempDir t;
  const fs::path kit = t / "Kit";
  const fs::path inside = kit / "Sounds/kick.wav";
  write_wav(inside);
  const fs::path outside = t / "elsewhere/snare.wav";  // not the kit's own file
  write_wav(outside, 321);
  write_bytes(kit / "Sounds/notes.txt", "not audio");

  // The checks below go by position: layer 0 is a sound inside the kit, 1 a sound outside it, 2 a
  // Windows path with no file behind it, 3 a text file, 4 a bare name with spaces around it.
  bj::array layers{layer(inside.string(), inside.string()), layer(outside.string(), "Snare"),
                   layer(R"(C:\Users\me\Samples\hat.wav)", R"(C:\Users\me\Samples\hat)"),
                   layer((kit / "Sounds/notes.txt").string()), layer("  clap.wav  ", "clap")};
  // The samples list points at the same sound as layer 0. Both must end up as kick.wav, with a
  // single copy in the folder.
  bj::array samples{bj::object{{"name", "kick"}, {"path", inside.string()}}};
  write_track_doc(kit / "Kit.xtd", kHeader16, program_doc("Kit", {instrument(std::move(layers))}, 2, samples));

  ASSERT_TRUE(eb::rewrite_program_file(kit / "Kit.xtd", "Kit"));
  const TrackFile after = read_track(kit / "Kit.xtd");
  EXPECT_EQ(layer_at(after.doc, 0, 0).at("sampleFile"), "kick.wav");
  // Only the folders are cut from a sample name. This one was written with its extension and keeps
  // it, so the name is "kick.wav" and not "kick".
  EXPECT_EQ(layer_at(after.doc, 0, 0).at("sampleName"), "kick.wav");
  // A sound outside the kit is copied in; a path that finds no sound (the
  // hat, a file that is no sound) stays as it was, and a bare name loses its
  // spaces.
  EXPECT_EQ(layer_at(after.doc, 0, 1).at("sampleFile"), "snare.wav");
  EXPECT_EQ(layer_at(after.doc, 0, 2).at("sampleFile"), R"(C:\Users\me\Samples\hat.wav)");
  // The name is shortened even though the file reference beside it could not be resolved and stays
  // whole. The two fields are handled separately.
  EXPECT_EQ(layer_at(after.doc, 0, 2).at("sampleName"), "hat");
  EXPECT_EQ(layer_at(after.doc, 0, 3).at("sampleFile"), bj::value((kit / "Sounds/notes.txt").string()));
  EXPECT_EQ(layer_at(after.doc, 0, 4).at("sampleFile"), "clap.wav");
  EXPECT_EQ(after.doc.at("data").at("samples").at(0).at("path"), "kick.wav");

  // Only sounds were copied into the sample folder, each the one named.
  EXPECT_EQ(names_in(kit / "Kit_[TrackData]"), (std::set<std::string>{"kick.wav", "snare.wav"}));
  // The source is read again after the rewrite, so it must still be there: sounds are copied into
  // the folder, not moved.
  EXPECT_EQ(read_bytes(kit / "Kit_[TrackData]/kick.wav"), read_bytes(inside));
  EXPECT_EQ(read_bytes(kit / "Kit_[TrackData]/snare.wav"), read_bytes(outside));

  // The hat and the text file are still unresolved at this point. They must not make the program
  // count as changed on each later pass, nor add copies to the folder.
  const auto when = age(kit / "Kit.xtd");
  ASSERT_TRUE(eb::rewrite_program_file(kit / "Kit.xtd", "Kit"));
  EXPECT_EQ(fs::last_write_time(kit / "Kit.xtd"), when);
  EXPECT_EQ(names_in(kit / "Kit_[TrackData]"), (std::set<std::string>{"kick.wav", "snare.wav"}));
}

// A file already standing in the sample folder under the wanted name is kept when its content
// differs. The copy takes the next free name, with the number before the extension.
TEST(ProgramRewrite, ExistingSampleIsNotOverwrittenByACopy) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_wav(kit / "Sounds/kick.wav", 500);
  // These bytes differ from the sound in Sounds, so the rewrite cannot take this file for a copy
  // made earlier.
  write_bytes(kit / "Kit_[TrackData]/kick.wav", "keep me");
  write_track_doc(kit / "Kit.xtd", kHeader16,
                  program_doc("Kit", {instrument({layer((kit / "Sounds/kick.wav").string())})}));
  ASSERT_TRUE(eb::rewrite_program_file(kit / "Kit.xtd", "Kit"));
  EXPECT_EQ(read_bytes(kit / "Kit_[TrackData]/kick.wav"), "keep me");
  // The pad plays the sound it named, under a name of its own.
  EXPECT_EQ(layer_at(read_track(kit / "Kit.xtd").doc, 0, 0).at("sampleFile"), "kick 2.wav");
  EXPECT_EQ(read_bytes(kit / "Kit_[TrackData]/kick 2.wav"), read_bytes(kit / "Sounds/kick.wav"));
}

// A layer whose sample file is empty or only spaces gets active set to true. A layer that names a
// sample keeps its switch, even when, as here, no such file exists.
TEST(ProgramRewrite, SilentLayersAreSwitchedOn) {
  TempDir t;
  // In order: a named sample switched off, an empty name switched off, a name of three spaces
  // switched off, and an empty name that is already on.
  bj::array layers{layer("kick.wav", "kick", false), layer("", "", false), layer("   ", "", false),
                   layer("", "", true)};
  write_track_doc(t / "Kit.xtd", kHeader16, program_doc("Kit", {instrument(std::move(layers))}));
  ASSERT_TRUE(eb::rewrite_program_file(t / "Kit.xtd", "Kit"));
  const TrackFile after = read_track(t / "Kit.xtd");
  EXPECT_EQ(layer_at(after.doc, 0, 0).at("active"), false);
  EXPECT_EQ(layer_at(after.doc, 0, 1).at("active"), true);
  EXPECT_EQ(layer_at(after.doc, 0, 2).at("active"), true);
  EXPECT_EQ(layer_at(after.doc, 0, 3).at("active"), true);
}

// A true result means that nothing failed, not that the file was a program. Content that cannot be
// read as track data is passed over with its bytes and time unchanged.
TEST(ProgramRewrite, NotTrackDataIsLeftAloneAndSucceeds) {
  TempDir t;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Neither 0xFF nor 0xFE can occur in UTF-8. The JSON around them is well formed, so the encoding
  // is the only thing that rules this text out.
  std::string bad_utf8 = kHeader16 + "{\"data\":{\"name\":\"\xff\xfe\"}}";
  // The cases stop at different stages: no gzip stream, no JSON after the header, JSON that breaks
  // off, text after the document, bad encoding, a gzip stream cut after 20 bytes, and no bytes at
  // all.
  const Case cases[] = {
      {"plain.xtd", "ACVS\n{\"data\":{}}"},
      {"nobrace.xtd", gzip_text("ACVS\njust text\n")},
      {"badjson.xtd", gzip_text(kHeader16 + "{\"data\":{\"name\":")},
      {"trailing.xtd", gzip_text(kHeader16 + "{\"data\":{}} garbage")},
      {"badutf8.xtd", gzip_text(bad_utf8)},
      {"truncated.xtd", gzip_text(kHeader16 + "{\"data\":{\"name\":\"x\"}}").substr(0, 20)},
      {"empty.xtd", ""},
  };
  for (const auto& c : cases) {
    write_bytes(t / c.name, c.bytes);
    const auto when = age(t / c.name);
    // The name passed differs from the file's own, so a file wrongly taken for a program would
    // have to be written and would show up in the two checks that follow.
    EXPECT_TRUE(eb::rewrite_program_file(t / c.name, "Other")) << c.name;
    EXPECT_EQ(read_bytes(t / c.name), c.bytes) << c.name;
    EXPECT_EQ(fs::last_write_time(t / c.name), when) << c.name;
  }
  // A missing file also counts as success, and the call must not create one.
  EXPECT_TRUE(eb::rewrite_program_file(t / "missing.xtd", "missing"));
  EXPECT_FALSE(fs::exists(t / "missing.xtd"));
}

// The counterpart to the test above: a file that exists but cannot be opened may well be a
// program, so passing over it silently would hide that it was not rewritten.
TEST(ProgramRewrite, UnreadableFileIsAnError) {
  TempDir t;
  write_track_doc(t / "Kit.xtd", kHeader16, program_doc("Old", {instrument({layer("a.wav")})}));
  fs::permissions(t / "Kit.xtd", fs::perms::none);
  {
    // Permission bits do not hold back root, so the call is made while this guard is alive. The
    // scope ends before the permissions are given back.
    testsupport::PermissionsApply as_any_user;
    EXPECT_FALSE(eb::rewrite_program_file(t / "Kit.xtd", "Kit"));
  }
  fs::permissions(t / "Kit.xtd", fs::perms::owner_all);
}

// Each case starts from a fresh document in the writer's layout and changes it in one respect. The
// question is whether the instrument still fits that layout or the program has to be regenerated.
TEST(TrackNeedsRebuild, WriterLayoutOnly) {
  struct Case {
    const char* what;
    // The edit gets the document as well as the instrument, because the answer for a version 25
    // instrument also depends on the program's version.
    std::function<void(bj::object& inst, bj::value& doc)> edit;
    bool want;
  };
  const Case cases[] = {
      {"writer layout", [](bj::object&, bj::value&) {}, false},
      {"no synthSection", [](bj::object& i, bj::value&) { i.erase("synthSection"); }, true},
      {"v15 without articulationType", [](bj::object& i, bj::value&) { i.erase("articulationType"); }, true},
      {"version not an integer",
       [](bj::object& i, bj::value&) {
         // Without articulationType a version 15 instrument needs a rebuild, as the case above
         // shows. With the version held as a string that demand is not made, so the answer is
         // false.
         i["version"] = "15";
         i.erase("articulationType");
       },
       false},
      {"v25 with program v4",
       [](bj::object& i, bj::value& d) {
         // Version 25 passes only with both chopProperties and program version 4. The two cases
         // after this one take away one of them at a time.
         i["version"] = 25;
         i["chopProperties"] = bj::object{};
         d.at("data").at("program").as_object()["version"] = 4;
       },
       false},
      {"v25 with program v2",
       [](bj::object& i, bj::value&) {
         i["version"] = 25;
         i["chopProperties"] = bj::object{};
       },
       true},
      {"v25 without chopProperties",
       [](bj::object& i, bj::value& d) {
         i["version"] = 25;
         d.at("data").at("program").as_object()["version"] = 4;
       },
       true},
      {"layers missing", [](bj::object& i, bj::value&) { i.erase("layersv"); }, true},
      {"layers empty", [](bj::object& i, bj::value&) { i["layersv"] = bj::array{}; }, true},
      {"layers not an array", [](bj::object& i, bj::value&) { i["layersv"] = bj::object{}; }, true},
      {"outdated layer", [](bj::object& i, bj::value&) { i["layersv"].as_array()[0].as_object()["version"] = 6; },
       true},
      {"sampled layer without sliceInfo",
       [](bj::object& i, bj::value&) { i["layersv"].as_array()[0].as_object().erase("sliceInfo"); }, true},
      {"sampled layer with End 0",
       [](bj::object& i, bj::value&) {
         // A sampled layer needs more than a sliceInfo object: its End has to be usable. Both 0
         // and the fraction 1.5 in the next case ask for a rebuild.
         i["layersv"].as_array()[0].as_object()["sliceInfo"] = bj::object{{"End", 0}};
       },
       true},
      {"sampled layer with End 1.5",
       [](bj::object& i, bj::value&) {
         i["layersv"].as_array()[0].as_object()["sliceInfo"] = bj::object{{"End", 1.5}};
       },
       true},
      {"empty layer without sliceInfo",
       [](bj::object& i, bj::value&) {
         // The sample file is emptied along with the removal of sliceInfo, because slice data is
         // demanded only of a layer that names a sample.
         auto& l = i["layersv"].as_array()[0].as_object();
         l["sampleFile"] = "";
         l.erase("sliceInfo");
       },
       false},
  };
  for (const auto& c : cases) {
    bj::value doc = program_doc("K", {instrument({layer("a.wav")})});
    // A reference into doc, not a copy, so what the edit does to inst is also seen through doc.
    bj::object& inst = doc.at("data").at("program").at("drum").at("instruments").as_array()[0].as_object();
    c.edit(inst, doc);
    EXPECT_EQ(eb::track_needs_rebuild(doc, inst), c.want) << c.what;
  }
}

// The plan is one flat list, pad by pad and zone by zone within a pad, so zone z of pad p is entry
// 4 * p + z.
TEST(RegeneratedProgram, SixtyFourZonesInPadOrder) {
  bj::array insts;
  for (int p = 0; p < 16; ++p) {
    bj::array layers;
    for (int z = 0; z < 4; ++z) {
      const std::string n = "p" + std::to_string(p) + "z" + std::to_string(z);
      layers.push_back(layer(n + ".wav", n));
    }
    insts.push_back(instrument(std::move(layers), 25));
  }
  const auto plan = eb::regenerated_program(program_doc("K", insts, 4), std::nullopt);
  ASSERT_EQ(plan.entries.size(), 64u);
  EXPECT_TRUE(plan.zones64);
  for (int i = 0; i < 64; ++i) {
    // The way back from the entry number: entry 13 is pad 3, zone 1, so "p3z1".
    const std::string n = "p" + std::to_string(i / 4) + "z" + std::to_string(i % 4);
    EXPECT_EQ(plan.entries[static_cast<std::size_t>(i)].sample_file, n + ".wav");
    EXPECT_EQ(plan.entries[static_cast<std::size_t>(i)].sample_name, n);
  }
}

TEST(RegeneratedProgram, ZonesRepeatTheFirstSampledLayer) {
  // On the first pad the empty middle layer is skipped and kick2 moves up to the second zone. The
  // two zones left over repeat kick.wav, which gives kick, kick2, kick, kick.
  bj::array insts{instrument({layer("kick.wav", "Kick A"), layer("", ""), layer("kick2.wav", "Kick B")}),
                  instrument({layer("", "")}), instrument({layer("snare.wav", "Snare")})};
  // Two sampled layers on one pad make the program a 64-zone one.
  const auto plan = eb::regenerated_program(program_doc("K", insts, 2), std::nullopt);
  // Three pads with four zones each. The silent middle pad keeps its four empty entries, so the
  // snare starts at entry 8.
  ASSERT_EQ(plan.entries.size(), 12u);
  EXPECT_TRUE(plan.zones64);
  const char* want[] = {"kick.wav", "kick2.wav", "kick.wav",  "kick.wav",  "",          "",
                        "",         "",          "snare.wav", "snare.wav", "snare.wav", "snare.wav"};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(plan.entries[i].sample_file, want[i]) << i;
  EXPECT_EQ(plan.entries[0].category, "Kick");
  EXPECT_EQ(plan.entries[4].category, "Percussion");
  EXPECT_EQ(plan.entries[8].category, "Snare");
}

// Pads 16 to 19 are silent at the end and are dropped. Pad 3 is silent too, but sounds follow it,
// and dropping it would move them to other pads.
TEST(RegeneratedProgram, SixteenPadsDropTrailingSilence) {
  bj::array insts;
  for (int p = 0; p < 20; ++p)
    insts.push_back(instrument({layer(p < 16 && p != 3 ? "s" + std::to_string(p) + ".wav" : "")}));
  bj::value doc = program_doc("K", insts);
  // No pad has more than one sampled layer, so the layers alone would not make this a 64-zone
  // program. The flag does, yet the plan still holds one entry per pad.
  doc.at("data").as_object()["mpceMode"] = true;
  const auto plan = eb::regenerated_program(doc, std::nullopt);
  ASSERT_EQ(plan.entries.size(), 16u);
  EXPECT_EQ(plan.entries[3].sample_file, "");  // inner silence stays
  EXPECT_TRUE(plan.zones64);                   // the document's own hint
}

// Sounds are looked for in the layers first, then in the document's samples list, and last in the
// sample folder. Each step is taken only when the one before it gave nothing.
TEST(RegeneratedProgram, FallsBackToSamplesListThenSampleFolder) {
  TempDir t;
  // The entry with an empty path is left out. The one whose name is a number stays, with an empty
  // name, so three entries become two.
  bj::array samples{bj::object{{"name", "Open Hat"}, {"path", "hat.wav"}}, bj::object{{"path", ""}},
                    bj::object{{"name", 3}, {"path", "rim.wav"}}};
  auto plan = eb::regenerated_program(program_doc("K", {instrument({layer("")})}, 2, samples), std::nullopt);
  ASSERT_EQ(plan.entries.size(), 2u);
  EXPECT_EQ(plan.entries[0].sample_file, "hat.wav");
  EXPECT_EQ(plan.entries[0].category, "Hat");
  EXPECT_EQ(plan.entries[1].sample_name, "");
  EXPECT_FALSE(plan.zones64);

  const fs::path folder = t / "K_[TrackData]";
  // Written in reverse order, so the plan must sort by name. The upper-case extension still counts
  // as a sound and is kept in the file name, while c.txt is ignored.
  write_wav(folder / "b_snare.wav");
  write_wav(folder / "a_kick.WAV");
  write_bytes(folder / "c.txt", "x");
  plan = eb::regenerated_program(program_doc("K", {}), folder);
  ASSERT_EQ(plan.entries.size(), 2u);
  EXPECT_EQ(plan.entries[0].sample_name, "a_kick");
  EXPECT_EQ(plan.entries[0].sample_file, "a_kick.WAV");
  EXPECT_EQ(plan.entries[0].category, "Kick");
  EXPECT_EQ(plan.entries[1].sample_file, "b_snare.wav");
}

// Regeneration waits for the samples. The same file is rewritten first with no sounds in the kit,
// then with all 64 in its sample folder, and only the second call may change the layout.
TEST(ProgramRewrite, ForeignProgramIsRegeneratedByTheWriter) {
  TempDir t;
  const fs::path kit = t / "Kit";
  bj::array insts;
  for (int p = 0; p < 16; ++p) {
    bj::array layers;
    for (int z = 0; z < 4; ++z)
      layers.push_back(layer("C:\\old\\p" + std::to_string(p) + "z" + std::to_string(z) + ".wav"));
    bj::object inst{{"version", 25}, {"layersv", std::move(layers)}};  // no synthSection
    insts.push_back(std::move(inst));
  }
  write_track_doc(kit / "Foreign.xtd", kHeader16, program_doc("Whatever", insts, 2));
  // Regenerating would keep only the last part of each reference: while the
  // samples are nowhere in the kit the program keeps its layout and every
  // reference, takes its new name, and the references left are noted.
  {
    // Made before the call and read while still alive: it collects the references the rewrite
    // could not resolve, grouped by program file.
    const eb::detail::UnresolvedNotes notes;
    ASSERT_TRUE(eb::rewrite_program_file(kit / "Foreign.xtd", "Foreign"));
    const TrackFile kept = read_track(kit / "Foreign.xtd");
    EXPECT_EQ(kept.doc.at("data").at("name"), "Foreign");
    EXPECT_EQ(kept.doc.at("data").at("program").at("name"), "Foreign");
    EXPECT_EQ(layer_at(kept.doc, 15, 3).at("sampleFile"), "C:\\old\\p15z3.wav");
    // Still without synthSection, so the foreign layout was kept and not regenerated.
    EXPECT_FALSE(instruments(kept.doc).at(0).as_object().contains("synthSection"));
    const auto noted = notes.notes();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].first, kit / "Foreign.xtd");
    ASSERT_EQ(noted[0].second.size(), 64u);
    EXPECT_EQ(noted[0].second.front(), "C:\\old\\p0z0.wav");
  }
  for (int p = 0; p < 16; ++p)
    for (int z = 0; z < 4; ++z)
      write_wav(kit / "Foreign_[TrackData]" / ("p" + std::to_string(p) + "z" + std::to_string(z) + ".wav"));

  ASSERT_TRUE(eb::rewrite_program_file(kit / "Foreign.xtd", "Foreign"));
  const TrackFile after = read_track(kit / "Foreign.xtd");
  EXPECT_EQ(after.header, kHeader64);
  EXPECT_EQ(after.doc.at("data").at("name"), "Foreign");
  EXPECT_EQ(after.doc.at("data").at("program").at("name"), "Foreign");
  EXPECT_EQ(after.doc.at("data").at("program").at("version"), 4);
  for (int p = 0; p < 16; ++p)
    for (int z = 0; z < 4; ++z)
      EXPECT_EQ(layer_at(after.doc, static_cast<std::size_t>(p), static_cast<std::size_t>(z)).at("sampleFile"),
                bj::value("p" + std::to_string(p) + "z" + std::to_string(z) + ".wav"));
  const bj::object& first = instruments(after.doc).at(0).as_object();
  // The regenerated program must pass the very check that led to its regeneration, or each later
  // pass would build it again.
  EXPECT_FALSE(eb::track_needs_rebuild(after.doc, first));
  EXPECT_EQ(names_in(kit), (std::set<std::string>{"Foreign.xtd", "Foreign_[TrackData]"}));

  // Regenerated once, then stable.
  const auto when = age(kit / "Foreign.xtd");
  ASSERT_TRUE(eb::rewrite_program_file(kit / "Foreign.xtd", "Foreign"));
  EXPECT_EQ(fs::last_write_time(kit / "Foreign.xtd"), when);
}

// The layout asks for a rebuild, but neither the layer, the samples list nor a sample folder
// offers a sound. Regenerating would have nothing to put on the pads, so the file stays as it is.
TEST(ProgramRewrite, ForeignProgramWithoutSamplesIsKept) {
  TempDir t;
  bj::object inst{{"version", 15}, {"layersv", bj::array{layer("")}}};  // no synthSection
  write_track_doc(t / "Empty.xtd", kHeader16, program_doc("Empty", {inst}));
  const std::string before = read_bytes(t / "Empty.xtd");
  const auto when = age(t / "Empty.xtd");
  ASSERT_TRUE(eb::rewrite_program_file(t / "Empty.xtd", "Empty"));
  EXPECT_EQ(read_bytes(t / "Empty.xtd"), before);
  EXPECT_EQ(fs::last_write_time(t / "Empty.xtd"), when);
}

TEST(ProgramRewrite, RegenerationFindsSamplesInTheSampleFolder) {
  TempDir t;
  write_wav(t / "Loose_[TrackData]/02 Snare.wav");
  write_wav(t / "Loose_[TrackData]/01 Kick.wav");
  // An empty layer list both calls for a rebuild and names no sound, so the sounds come from the
  // folder, in name order: 01 Kick on the first pad, 02 Snare on the second.
  bj::object inst{{"version", 15}, {"layersv", bj::array{}}};
  write_track_doc(t / "Loose.xtd", kHeader16, program_doc("Loose", {inst}));
  ASSERT_TRUE(eb::rewrite_program_file(t / "Loose.xtd", "Loose"));
  const TrackFile after = read_track(t / "Loose.xtd");
  EXPECT_EQ(after.header, kHeader16);
  EXPECT_EQ(layer_at(after.doc, 0, 0).at("sampleFile"), "01 Kick.wav");
  EXPECT_EQ(layer_at(after.doc, 1, 0).at("sampleFile"), "02 Snare.wav");
}

// What every other reader of these files sees: Python's standard gzip and
// json modules read each rewritten file, and the keys come out in our order.
std::string python_key_order(const fs::path& file) {
  // The text before the first brace is the header line and is skipped. The walk lists a key before
  // the keys below it, as key_order does, so the two outputs can be compared as text.
  const char* script =
      "import gzip,json,sys\n"
      "t=gzip.open(sys.argv[1]).read().decode('utf-8')\n"
      "d=json.loads(t[t.index('{'):])\n"
      "out=[]\n"
      "def walk(v,p):\n"
      "  if isinstance(v,dict):\n"
      "    for k,x in v.items(): out.append(p+'/'+k); walk(x,p+'/'+k)\n"
      "  elif isinstance(v,list):\n"
      "    for i,x in enumerate(v): walk(x,p+'/'+str(i))\n"
      "walk(d,'')\n"
      "print('\\n'.join(out))\n";
  // The script goes through the environment, so its quotes and line breaks need no escaping for
  // the shell. The path stands in single quotes and must not contain one itself.
  const std::string cmd = "python3 -c \"$TIDY_PY\" '" + file.string() + "'";
  setenv("TIDY_PY", script, 1);
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // A Python error gives a text that no key listing equals, so the comparison in the test fails.
    if (pclose(p) != 0) return "python failed";
  }
  return out;
}

// Adds one line per key to out, parents before children. Array positions show up in the paths but
// get no line of their own: {"a":[{"b":1}]} gives /a and /a/0/b.
void key_order(const bj::value& v, const std::string& path, std::string& out) {
  if (v.is_object()) {
    for (const auto& kv : v.get_object()) {
      const std::string p = path + "/" + std::string(kv.key());
      out += p + "\n";
      key_order(kv.value(), p, out);
    }
  } else if (v.is_array()) {
    std::size_t i = 0;
    for (const auto& x : v.get_array()) key_order(x, path + "/" + std::to_string(i++), out);
  }
}

TEST(ProgramRewrite, PythonReadsRewrittenFilesWithKeyOrderKept) {
  TempDir t;
  // Light rewrite of a document with a missing program name (appended last).
  bj::value doc = program_doc("Old", {instrument({layer("/x/y/kick.wav", "kick")})});
  doc.at("data").at("program").as_object().erase("name");
  write_track_doc(t / "Light.xtd", kHeader64, doc);
  // The layer's path /x/y/kick.wav does not exist, but its last part is found here, which lets the
  // reference become a bare name.
  write_wav(t / "Light_[TrackData]/kick.wav");
  write_wav(t / "a/snare.wav");
  ASSERT_TRUE(eb::rewrite_program_file(t / "Light.xtd", "Light"));
  // Regeneration.
  bj::object inst{{"version", 15}, {"layersv", bj::array{layer("a/snare.wav", "Snare")}}};
  write_track_doc(t / "Regen.xtd", kHeader16, program_doc("Regen", {inst}));
  ASSERT_TRUE(eb::rewrite_program_file(t / "Regen.xtd", "Regen"));

  for (const char* name : {"Light.xtd", "Regen.xtd"}) {
    const TrackFile after = read_track(t / name);
    std::string ours;
    key_order(after.doc, "", ours);
    EXPECT_EQ(python_key_order(t / name), ours) << name;
  }
  const TrackFile light = read_track(t / "Light.xtd");
  const bj::object& program = light.doc.at("data").at("program").as_object();
  // The name was erased before the rewrite, so it is added as the last member and the keys already
  // there keep their places.
  EXPECT_EQ(std::prev(program.end())->key(), "name");
  EXPECT_EQ(layer_at(light.doc, 0, 0).at("sampleFile"), "kick.wav");
}

}  // namespace

/*
 * Checks what import_folder makes of a kit folder: one call turns a path into a kit name, a format
 * id and an ordered list of sample paths, or into an error text. Three sources are covered in
 * order of precedence: a kit.json manifest, then a gzip-packed .xtd program, then the loose sound
 * files below the folder. Small helpers build manifest and program texts, and the tests write them
 * into temporary folders and compare paths and messages exactly. Two tests first run export_kit
 * and import its output, so the exporter and the importer are held to the same layout.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "fixtures.h"
#include "json/writer.h"
#include "kit_formats/kit_formats.h"
#include "support/file_permissions.h"

using namespace kit_formats;
using namespace kf_test;

namespace {

// Resolves links, so an expected path matches even when the temporary folder itself is reached
// through one. fs::canonical throws for a path that does not exist, so write the file before
// calling this.
std::string canon(const fs::path& p) { return fs::canonical(p).string(); }

// Returns a copy, which lets it be called on the temporary result of `*import_folder(...)`.
std::vector<std::string> paths_of(const records::KitImport& r) { return r.sample_paths; }

// A success is turned into the text "(success)", so an unexpected import shows up as an ordinary
// string mismatch and error() is not called on a result that holds a value.
std::string imported_error(const fs::path& p) {
  const auto r = import_folder(p.string());
  return r ? "(success)" : r.error();
}

// `extra` is pasted in raw right after the opening brace, so it must be whole members ending in a
// comma, such as `"kit_name":7,`. With one file a.wav and no extra the result is
// `{"pads":[{"file":"a.wav"}]}`.
std::string pads_manifest(const std::vector<std::string>& files, const std::string& extra = "") {
  std::string s = "{" + extra + "\"pads\":[";
  for (std::size_t i = 0; i < files.size(); ++i) s += (i ? "," : "") + std::string("{\"file\":") + jstr(files[i]) + "}";
  return s + "]}";
}

// Puts the first `header_lines` header lines in front of the JSON. The array holds five, so a
// larger count would read past its end; a smaller one makes the JSON start too early, which is how
// the unsupported header case is built.
std::string xtd_text(const std::string& json_body, int header_lines = 5) {
  const char* header[] = {"ACVS\n", "2.1\n", "SerialisableTrackData\n", "json\n", "Windows\n"};
  std::string s;
  for (int i = 0; i < header_lines; ++i) s += header[i];
  return s + json_body;
}

// `layers_json` becomes the value of "instruments" unchanged, so it must be a complete JSON array;
// "[]" gives a drum program without instruments.
std::string program(const std::string& name, const std::string& layers_json) {
  return "{\"data\":{\"name\":" + jstr(name) + ",\"program\":{\"drum\":{\"instruments\":" + layers_json + "}}}}";
}

}  // namespace

TEST(Import, ExportedPackageComesBackInOrder) {
  TempDir dir;
  std::vector<std::string> sources;
  // The names are deliberately not in alphabetical order: an import that sorted them, as it does
  // for loose files, would put Alpha first and fail.
  for (const char* n : {"Zed.wav", "Alpha.wav", "Mid.wav"})
    sources.push_back(write_wav(dir / "src" / n, 48000, 1, tone(48000, 1, 0.05)).string());
  records::ExportRequest req;
  req.format_id = "opxy";
  req.kit_name = "Round Trip";
  req.output_dir = (dir / "out").string();
  req.sample_paths = sources;
  const auto ex = export_kit(req);
  ASSERT_TRUE(ex.has_value()) << ex.error();
  const fs::path kit(std::string(ex->output_folder));
  const auto im = import_folder(kit.string());
  ASSERT_TRUE(im.has_value()) << im.error();
  // Comparing the whole serialized record also pins the field names, their order and the absence
  // of further fields.
  EXPECT_EQ(json::serialize(im->serialize()),
            "{\"status\":\"success\",\"kit_name\":\"Round Trip\",\"format_id\":\"opxy\",\"sample_paths\":[" +
                jstr(canon(kit / "Samples" / "001_Zed.wav")) + "," + jstr(canon(kit / "Samples" / "002_Alpha.wav")) +
                "," + jstr(canon(kit / "Samples" / "003_Mid.wav")) + "]}");
  // Through a link to the package and with a trailing slash: the same canonical paths.
  fs::create_directory_symlink(kit, dir / "link");
  EXPECT_EQ(paths_of(*import_folder((dir / "link").string() + "/")), paths_of(*im));
}

TEST(Import, ManifestRules) {
  TempDir dir;
  const fs::path kit = dir / "My Kit";
  // The content is no audio, yet the imports below succeed: a manifest import locates the files
  // and does not decode them.
  write_bytes(kit / "Samples" / "a.wav", "not even audio");
  write_bytes(kit / "Samples" / "b.wav", "x");
  write_bytes(dir / "outside.wav", "x");
  // Each call overwrites kit.json, so no manifest leaks into the next case, while the files under
  // Samples stay in place for all of them.
  const auto with = [&](const std::string& manifest) {
    write_bytes(kit / "kit.json", manifest);
    return import_folder(kit.string());
  };
  // Names and ids.
  auto r = with(pads_manifest({"Samples/a.wav", "Samples/a.wav"}));
  ASSERT_TRUE(r.has_value()) << r.error();
  // With neither field in the manifest, the name comes from the folder and the format id falls
  // back to "mpc".
  EXPECT_EQ(r->kit_name, "My Kit");
  EXPECT_EQ(r->format_id, "mpc");
  // A sound used on two pads is listed twice; duplicates are not merged.
  EXPECT_EQ(paths_of(*r), std::vector<std::string>(2, canon(kit / "Samples" / "a.wav")));
  r = with(pads_manifest({"Samples/b.wav"}, "\"kit_name\":\"\",\"format_id\":\"MPC\","));
  ASSERT_TRUE(r.has_value());
  // An empty string still counts as a given name, so the folder name does not replace it, and the
  // id keeps its upper case. Only a missing field or one of the wrong type, as in the next
  // manifest, brings the defaults.
  EXPECT_EQ(r->kit_name, "");
  EXPECT_EQ(r->format_id, "MPC");
  r = with(pads_manifest({"Samples/b.wav"}, "\"kit_name\":7,\"format_id\":null,"));
  EXPECT_EQ(r->kit_name, "My Kit");
  EXPECT_EQ(r->format_id, "mpc");

  // 128 pads is the largest kit accepted. All of them name the same file, so repeats count towards
  // the limit.
  std::vector<std::string> max(128, "Samples/b.wav");
  EXPECT_TRUE(with(pads_manifest(max)).has_value());
  max.push_back("Samples/missing.wav");  // refused on the count before any file is resolved

  const std::string contain = "Sample reference must stay inside the kit folder.";
  // Strings with a NUL inside need an explicit length, or they would end at the NUL.
  // "Samples/a.wav" is 13 characters, plus the NUL and ".txt" makes 18; the 16 characters of
  // "Missing sample: " bring the message to 34.
  struct Case {
    std::string manifest, message;
  } cases[] = {
      {pads_manifest(max), "A kit must contain 1\u2013128 sounds."},
      {"{\"pads\":[]}", "A kit must contain 1\u2013128 sounds."},
      {"{\"pads\":{\"file\":\"Samples/a.wav\"}}", "Kit manifest has no pad list."},
      {"{\"kit_name\":\"x\"}", "Kit manifest has no pad list."},
      {"{\"pads\":[{\"file\":\"Samples/a.wav\"},{\"sampleFile\":\"Samples/a.wav\"}]}",
       "Kit manifest has a missing sample reference."},
      {pads_manifest({"Samples/nothing.wav"}), "Missing sample: Samples/nothing.wav"},
      // A NUL inside the name: the system would read "Samples/a.wav", which is there.
      {pads_manifest({std::string("Samples/a.wav\0.txt", 18)}), std::string("Missing sample: Samples/a.wav\0.txt", 34)},
      {pads_manifest({"../outside.wav"}), contain},
      {pads_manifest({"Samples/../../outside.wav"}), contain},
      {pads_manifest({(dir / "outside.wav").string()}), contain},
      {pads_manifest({""}), contain},
      {pads_manifest({"Samples"}), contain},
      {"{\"pads\": [", "EOF while parsing a list at line 1 column 10"},
  };
  for (const auto& c : cases) {
    const auto res = with(c.manifest);
    ASSERT_FALSE(res.has_value()) << c.manifest;
    EXPECT_EQ(res.error(), c.message) << c.manifest;
  }
  // A link inside the package that leads out of it is refused the same way.
  fs::create_symlink(dir / "outside.wav", kit / "Samples" / "escape.wav");
  // The link's own path lies inside the kit, so this passes only if containment is judged on the
  // resolved target.
  EXPECT_EQ(with(pads_manifest({"Samples/escape.wav"})).error(), contain);
  // An oversized manifest is refused before it is parsed.
  EXPECT_EQ(with(pads_manifest({"Samples/a.wav"}) + std::string(4 << 20, ' ')).error(),
            "Kit manifest exceeds the 4 MB import limit.");
}

TEST(Import, ManifestWinsOverAProgramAndAManifestFolderDoesNotCount) {
  TempDir dir;
  write_bytes(dir / "k" / "one.wav", "x");
  // This would be refused if it were read, so the success below shows that the program is not
  // consulted while a manifest file exists.
  write_bytes(dir / "k" / "Kit.xtd", "not gzip");
  write_bytes(dir / "k" / "kit.json", pads_manifest({"one.wav"}));
  EXPECT_TRUE(import_folder((dir / "k").string()).has_value());
  // kit.json as a folder: no manifest; the program is read (and here refused).
  fs::remove(dir / "k" / "kit.json");
  fs::create_directories(dir / "k" / "kit.json");
  EXPECT_EQ(imported_error(dir / "k"), "Cannot read this XTD. Choose its sample folder for manual arrangement.");
}

TEST(Import, TrackDataProgram) {
  TempDir dir;
  const fs::path kit = dir / "Dusty";
  const fs::path td = kit / "Dusty_[TrackData]";
  write_bytes(td / "001_Kick.wav", "x");
  write_bytes(td / "002_Snare.wav", "x");
  // From the track data folder, "../../elsewhere.wav" leads exactly here. The file exists, so the
  // case that names it is refused for its place and not as missing.
  write_bytes(dir / "elsewhere.wav", "x");
  // Rewrites the one program file on each call. With `compress` false the bytes go in as they are,
  // for input that is not gzip or is already packed and cut short.
  const auto with = [&](const std::string& text, bool compress = true) {
    write_bytes(kit / "Dusty.xtd", compress ? gzip(text) : text);
    return import_folder(kit.string());
  };
  // Only a layer whose "active" is the JSON value true and whose file name is not empty counts. In
  // the first instrument that leaves the first of six layers: false, absent, 1 and "true" are all
  // passed over, as is the empty name. The second instrument has no layers and is skipped without
  // an error. The third adds Snare then Kick, so the result is Kick, Snare, Kick.
  const std::string layers =
      "[{\"layersv\":[{\"active\":true,\"sampleFile\":\"001_Kick.wav\"},{\"active\":false,\"sampleFile\":\"002_Snare."
      "wav\"},"
      "{\"sampleFile\":\"002_Snare.wav\"},{\"active\":1,\"sampleFile\":\"002_Snare.wav\"},"
      "{\"active\":\"true\",\"sampleFile\":\"002_Snare.wav\"},{\"active\":true,\"sampleFile\":\"\"}]},"
      "{\"name\":\"no layers\"},"
      "{\"layersv\":[{\"active\":true,\"sampleFile\":\"002_Snare.wav\"},{\"active\":true,\"sampleFile\":\"001_Kick."
      "wav\"}]}]";
  auto r = with(xtd_text(program("Dusty Kit", layers)));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->kit_name, "Dusty Kit");
  EXPECT_EQ(r->format_id, "mpc");
  EXPECT_EQ(paths_of(*r), (std::vector<std::string>{canon(td / "001_Kick.wav"), canon(td / "002_Snare.wav"),
                                                    canon(td / "001_Kick.wav")}));

  // The size limit on the decompressed text: exactly 4 MiB passes, one byte more does not.
  std::string at_limit =
      xtd_text(program("Big", "[{\"layersv\":[{\"active\":true,\"sampleFile\":\"001_Kick.wav\"}]}]"));
  // Fills up with spaces, which the JSON parser accepts after the value. The header lines are part
  // of `at_limit`, so they count towards the 4,194,304 bytes too.
  at_limit += std::string(4'194'304 - at_limit.size(), ' ');
  EXPECT_TRUE(with(at_limit).has_value());
  EXPECT_EQ(with(at_limit + " ").error(), "XTD program exceeds the 4 MB import limit.");

  std::vector<std::string> many;
  // Every layer names a file that exists, so only the count of 129, one over the limit, can cause
  // the refusal.
  for (int i = 0; i < 129; ++i) many.push_back("{\"active\":true,\"sampleFile\":\"001_Kick.wav\"}");
  std::string many_json = "[{\"layersv\":[";
  for (std::size_t i = 0; i < many.size(); ++i) many_json += (i ? "," : "") + many[i];
  many_json += "]}]";

  // The cases run through the stages of reading: unpacking and text encoding, header, JSON, kit
  // name, drum program, then the samples. Each input is sound up to the stage it tests, so the
  // message shows which check stopped it. The gzip data cut to 10 bytes keeps no more than the
  // fixed gzip header.
  struct Case {
    std::string text;
    bool compress;
    std::string message;
  } cases[] = {
      {"plain text", false, "Cannot read this XTD. Choose its sample folder for manual arrangement."},
      {gzip(xtd_text("{}")).substr(0, 10), false,
       "Cannot read this XTD. Choose its sample folder for manual arrangement."},
      {xtd_text("{\"data\":{\"name\":\"\xFF\"}}"), true,
       "Cannot read this XTD. Choose its sample folder for manual arrangement."},
      {xtd_text(program("x", "[]"), 4), true, "Unsupported XTD header; choose its sample folder instead."},
      {xtd_text("{\"data\":"), true, "Unsupported XTD data; choose its sample folder instead."},
      {xtd_text("{} {}"), true, "Unsupported XTD data; choose its sample folder instead."},
      {xtd_text("{\"data\":{\"name\":5}}"), true, "XTD has no kit name."},
      {xtd_text("{\"data\":{\"name\":\"x\",\"program\":{\"drum\":{}}}}"), true,
       "This XTD is not a supported drum program. Choose its sample folder instead."},
      {xtd_text(program("x", "[{\"layersv\":[{\"active\":true,\"sampleFile\":\"gone.wav\"}]}]")), true,
       "Missing XTD sound: gone.wav"},
      {xtd_text(program("x", "[{\"layersv\":[{\"active\":true,\"sampleFile\":\"001_Kick.wav\\u0000x\"}]}]")), true,
       std::string("Missing XTD sound: 001_Kick.wav\0x", 33)},
      {xtd_text(program("x", "[{\"layersv\":[{\"active\":true,\"sampleFile\":\"../../elsewhere.wav\"}]}]")), true,
       "XTD samples must stay inside the selected kit folder."},
      {xtd_text(program("x", many_json)), true, "XTD has more than 128 active samples; split it into kits."},
      {xtd_text(program("x", "[{\"layersv\":[{\"active\":false,\"sampleFile\":\"001_Kick.wav\"}]}]")), true,
       "No supported active layers in this XTD. Choose its sample folder instead."},
  };
  for (const auto& c : cases) {
    const auto res = with(c.text, c.compress);
    ASSERT_FALSE(res.has_value()) << c.message;
    EXPECT_EQ(res.error(), c.message);
  }
  // Header lines of any content.
  EXPECT_TRUE(
      with("a\n\nc\nd\ne\n" + program("x", "[{\"layersv\":[{\"active\":true,\"sampleFile\":\"001_Kick.wav\"}]}]"))
          .has_value());
  // Two programs: refused; an upper-case .XTD does not count as one.
  write_bytes(kit / "Other.xtd", "x");
  // Dusty.xtd still holds the valid program from the call before, so it is the second file that
  // makes the folder ambiguous.
  EXPECT_EQ(imported_error(kit), "Choose a single kit folder; this folder contains multiple XTD programs.");
  TempDir loose;
  write_bytes(loose / "Kit.XTD", "x");
  write_bytes(loose / "Kick.wav", "x");
  const auto l = import_folder(loose.path().string());
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(paths_of(*l), std::vector<std::string>{canon(loose / "Kick.wav")});
}

TEST(Import, LooseFiles) {
  TempDir dir;
  // The parent is made canonical first, so the expected paths below can be built by plain joining.
  const fs::path root = fs::canonical(dir.path()) / "Loose";
  // Extensions match in any case, but only .wav, .aif and .aiff are taken. The name ".wav" is a
  // hidden file without an extension, so it is left out as well.
  for (const char* n : {"a.wav", "B.wav", "c.WAV", "d.Aiff", "e.aif", "f.wave", "g.aifc", "h.mp3", ".wav", "noext"})
    write_bytes(root / n, "x");
  write_bytes(root / "sub" / "deep.wav", "x");
  write_bytes(root / "1" / "2" / "3" / "4" / "four.wav", "x");        // depth 5: seen
  write_bytes(root / "1" / "2" / "3" / "4" / "5" / "five.wav", "x");  // depth 6: not seen
  // A folder with a sound's name is not a sound, and neither the linked file nor the linked folder
  // is followed, so a.wav and deep.wav appear once each.
  fs::create_directories(root / "wavdir.wav");
  fs::create_symlink(root / "a.wav", root / "link.wav");
  fs::create_directory_symlink(root / "sub", root / "linkdir");
  const auto r = import_folder(root.string());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->kit_name, "Loose");
  // The order is by character code over the path: "1/" comes before "B", capitals before small
  // letters, and "sub/deep.wav" falls in among the files by its folder's name.
  EXPECT_EQ(paths_of(*r),
            (std::vector<std::string>{(root / "1/2/3/4/four.wav").string(), (root / "B.wav").string(),
                                      (root / "a.wav").string(), (root / "c.WAV").string(), (root / "d.Aiff").string(),
                                      (root / "e.aif").string(), (root / "sub/deep.wav").string()}));

  TempDir only_deep;
  write_bytes(only_deep / "1/2/3/4/5/x.wav", "x");
  EXPECT_EQ(imported_error(only_deep.path()), "No WAV or PCM AIFF samples found in this folder.");

  TempDir many;
  // Spread over three subfolders with 43 files each, so the limit must apply to the total and not
  // to a single folder.
  for (int i = 0; i < 129; ++i) write_bytes(many / ("d" + std::to_string(i % 3)) / (std::to_string(i) + ".wav"), "");
  EXPECT_EQ(imported_error(many.path()),
            "This folder has more than 128 sounds. Choose a kit subfolder or select individual sounds.");

  TempDir large;
  // The names have no extension, so these files run into the limit on items visited and not the
  // one on sounds. The folder itself makes up the 10,000th item; one more file is too many.
  for (int i = 0; i < 9999; ++i) write_bytes(large / std::to_string(i), "");
  EXPECT_EQ(imported_error(large.path()), "No WAV or PCM AIFF samples found in this folder.");  // 10,000 items
  write_bytes(large / "one-more", "");
  EXPECT_EQ(imported_error(large.path()), "Folder is too large. Choose a kit subfolder.");
}

TEST(Import, FolderChecks) {
  TempDir dir;
  write_bytes(dir / "file.wav", "x");
  EXPECT_EQ(imported_error(dir / "file.wav"), "Choose a kit or sample folder.");
  // For a path that does not exist, the system's own error text comes through unchanged.
  EXPECT_EQ(imported_error(dir / "absent"), "No such file or directory");
  write_bytes(dir / "locked" / "inner" / "x.wav", "x");
  // The unreadable folder is one level below the chosen one, so the failure comes in the middle of
  // the walk. It must end the import with an error, not quietly drop the sounds inside.
  fs::permissions(dir / "locked" / "inner", fs::perms::none);
  {
    testsupport::PermissionsApply as_any_user;
    const auto e = imported_error(dir / "locked");
    // rfind with position 0 tests for a prefix; what follows it is not compared.
    EXPECT_EQ(e.rfind("IO error for operation on ", 0), 0u) << e;
  }
  // Gives the owner access back so that the folder can be listed and removed again.
  fs::permissions(dir / "locked" / "inner", fs::perms::owner_all);
}

TEST(Import, ConcurrentImportsBothFinish) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) write_bytes(dir / "a" / (std::to_string(i) + ".wav"), "");
  for (int i = 0; i < 20; ++i) write_bytes(dir / "b" / (std::to_string(i) + ".aif"), "");
  // Each thread writes only its own counter, and both are read after the joins, so no lock is
  // needed. The two folders differ in size, so results mixed up between imports would show in the
  // counts.
  std::size_t na = 0, nb = 0;
  std::thread ta([&] {
    for (int k = 0; k < 20; ++k) na = import_folder((dir / "a").string())->sample_paths.size();
  });
  std::thread tb([&] {
    for (int k = 0; k < 20; ++k) nb = import_folder((dir / "b").string())->sample_paths.size();
  });
  ta.join();
  tb.join();
  EXPECT_EQ(na, 50u);
  EXPECT_EQ(nb, 20u);
}

TEST(Import, MpcPackageRoundTripThroughManifestAndTrackData) {
  TempDir dir;
  const auto kick = write_wav(dir / "src" / "Kick.wav", 48000, 2, tone(48000, 2, 0.2)).string();
  // The leading numbers are part of the test: the export drops "003_010_" and numbers the sound by
  // its slot, giving 002_Snare.wav.
  const auto snare = write_wav(dir / "src" / "003_010_Snare.wav", 44100, 1, tone(44100, 1, 0.1)).string();
  records::ExportRequest req;
  req.format_id = "mpc";
  req.kit_name = "Night Kit";
  req.output_dir = (dir / "out").string();
  req.sample_paths = {kick, snare};
  const auto ex = export_kit(req);
  ASSERT_TRUE(ex.has_value()) << ex.error();
  EXPECT_EQ(ex->native_preset, true);
  const fs::path kit = dir / "out" / "Night Kit - mpc";
  EXPECT_EQ(std::string(ex->output_folder), kit.string());
  // Only the finished kit is left in the output folder; the converted sounds
  // stayed behind in the stage folder, which is gone.
  std::vector<std::string> out_entries;
  for (const auto& e : fs::directory_iterator(dir / "out")) out_entries.push_back(e.path().filename().string());
  EXPECT_EQ(out_entries, std::vector<std::string>{"Night Kit - mpc"});
  const fs::path td = kit / "Night Kit_[TrackData]";
  EXPECT_TRUE(fs::is_regular_file(kit / "Night Kit.xtd"));
  EXPECT_TRUE(fs::is_regular_file(kit / "Expansion.xml"));
  EXPECT_FALSE(fs::exists(kit / "Samples"));
  // Slots start at pad 1 of bank 1 with note 36 and go up by one, so the second sound gets note
  // 37.
  EXPECT_EQ(read_bytes(kit / "pad-map.csv"),
            "slot,bank,pad,suggested_midi_note,file\n1,1,1,36,\"Night Kit_[TrackData]/001_Kick.wav\"\n"
            "2,1,2,37,\"Night Kit_[TrackData]/002_Snare.wav\"\n");
  const auto notes = read_bytes(kit / "IMPORT.txt");
  EXPECT_NE(notes.find("44.1 kHz / 16-bit WAV. "), std::string::npos);
  // Nothing follows the closing sentence: these WAV sources get no paragraph about conversion,
  // although the kick is resampled from 48 kHz.
  EXPECT_TRUE(notes.ends_with("configure the target instrument as needed.\n\n\n"));
  EXPECT_NE(read_bytes(kit / "kit.json").find("\"native_preset\": true\n}"), std::string::npos);
  // The package names only the program it holds: a 3.10 kit has no legacy .xpm.
  EXPECT_FALSE(fs::exists(kit / "Night Kit.xpm"));
  EXPECT_NE(read_bytes(kit / "kit.json").find("\"delivery\": \"XTD expansion\",\n"), std::string::npos);
  EXPECT_TRUE(notes.starts_with("Night Kit \u2014 MPC Standalone\nXTD expansion\n\n")) << notes;
  EXPECT_EQ(ex->delivery, "XTD expansion");
  // Nor do its instructions name one: they tell the producer of the programs there are.
  const std::string instructions = "Create the existing XTD drum program and expansion. MPCe stays in the MPC builder.";
  EXPECT_NE(read_bytes(kit / "kit.json").find("\"instructions\": \"" + instructions + "\",\n"), std::string::npos);
  EXPECT_NE(notes.find("\n\n" + instructions + "\n\n"), std::string::npos) << notes;
  EXPECT_EQ(notes.find("XPM"), std::string::npos) << notes;
  EXPECT_EQ(ex->instructions, instructions);
  const auto copy = decode_wav(td / "001_Kick.wav");
  ASSERT_TRUE(copy.has_value()) << copy.error();
  EXPECT_EQ(copy->sample_rate, 44100u);
  EXPECT_EQ(copy->channels, 2);

  // One list serves both imports below: the manifest and the program must name the same files in
  // the same order. The manifest import has to run first, since kit.json is then removed to make
  // the importer fall back to the program.
  const std::vector<std::string> expected{canon(td / "001_Kick.wav"), canon(td / "002_Snare.wav")};
  const auto by_manifest = import_folder(kit.string());
  ASSERT_TRUE(by_manifest.has_value()) << by_manifest.error();
  EXPECT_EQ(paths_of(*by_manifest), expected);
  EXPECT_EQ(by_manifest->format_id, "mpc");
  // Without the manifest, the gzip track data gives the same active layers.
  fs::remove(kit / "kit.json");
  const auto by_program = import_folder(kit.string());
  ASSERT_TRUE(by_program.has_value()) << by_program.error();
  EXPECT_EQ(by_program->kit_name, "Night Kit");
  EXPECT_EQ(paths_of(*by_program), expected);
}

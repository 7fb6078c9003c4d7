/*
 * Runs export_kit() end to end on small sound files made in a temporary folder, then reads the
 * finished package back from disk. The successful cases fix the package's bytes, names, slot
 * numbering and audio conversion; the refused ones fix the exact message, which problem wins when
 * several are present, and that the output folder is left empty. Work in progress is recognised by
 * its ".kit-stage-" folder name, so a leftover of that kind counts as a failure. Most tests go
 * through request(), whose default kit name yields folders called "Night Kit - " plus the format
 * id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "fixtures.h"
#include "json/writer.h"
#include "kit_formats/kit_formats.h"
#include "support/file_permissions.h"
#include "support/file_size_limit.h"

using namespace kit_formats;
using namespace kf_test;

namespace {

records::ExportRequest request(std::string format, std::vector<std::string> paths, const fs::path& out,
                               std::string kit = "Night Kit") {
  return export_request(std::move(format), std::move(paths), out, std::move(kit));
}

// Uses the error_code form of the iterator, so a folder that does not exist gives an empty list
// instead of an exception. Callers can therefore ask about an output folder that a refused export
// may not have created.
std::vector<std::string> stage_folders(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(".kit-stage-", 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

// Sorted because directory iteration has no defined order. Dot files are included, so hidden
// leftovers show up in the comparisons. Unlike stage_folders(), this throws when the folder is
// missing.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Builds one pad entry exactly as kit.json lays it out, indentation included. The duration comes
// in as text so that a caller can tell "1.0" from "1".
std::string pad_json(int slot, const std::string& name, const std::string& category, const std::string& file,
                     const std::string& duration) {
  // Holds for the first bank only: bank is fixed at 1 and pad repeats the slot, which is right for
  // slots 1 to 16. Slot 1 gives note 35 + 1 = 36.
  return "    {\n      \"slot\": " + std::to_string(slot) +
         ",\n      \"bank\": 1,\n      \"pad\": " + std::to_string(slot) +
         ",\n      \"suggested_midi_note\": " + std::to_string(35 + slot) + ",\n      \"name\": \"" + name +
         "\",\n      \"category\": \"" + category + "\",\n      \"file\": \"" + file +
         "\",\n      \"duration_seconds\": " + duration + "\n    }";
}

}  // namespace

TEST(Export, SamplePackageFilesAreByteExact) {
  TempDir dir;
  const auto kick = write_wav(dir / "src" / "Kicks" / "Kick (1).wav", 44100, 1, tone(44100, 1, 0.5));
  // Differs from the kick in rate and channel count, so one package covers both a sound already at
  // 44.1 kHz and one that has to be resampled.
  const auto snare = write_wav(dir / "src" / "Kicks" / "Snare 01.wav", 48000, 2, tone(48000, 2, 1.0));
  const auto out = dir / "out";
  // The kit name is cleaned before use: outer spaces go, the inner run shrinks to one space and
  // the exclamation marks are dropped, leaving "Night Kit". Sound names are treated likewise,
  // "Kick (1)" becoming "Kick 1".
  const auto r = export_kit(request("live", {kick.string(), snare.string()}, out, "  Night   Kit!! "));
  ASSERT_TRUE(r.has_value()) << r.error();

  const auto live = *find_format("live");
  const fs::path kit = out / "Night Kit - live";
  // The files list names what the user is to import and leaves out .tessaloop-files, although that
  // lies in the same folder. Samples/ stands for the whole folder, so its sounds are not listed
  // one by one.
  EXPECT_EQ(json::serialize(r->serialize()),
            "{\"status\":\"success\",\"output_folder\":" + jstr(kit.string()) +
                ",\"format_id\":\"live\",\"delivery\":\"WAV sample-import package\","
                "\"native_preset\":false,\"sample_count\":2,\"instructions\":" +
                jstr(live.instructions) + ",\"files\":[\"IMPORT.txt\",\"Samples/\",\"kit.json\",\"pad-map.csv\"]}");
  EXPECT_EQ(entries(out), std::vector<std::string>{"Night Kit - live"});
  // Beside the package, the engine's record of what it wrote there.
  EXPECT_EQ(entries(kit),
            (std::vector<std::string>{".tessaloop-files", "IMPORT.txt", "Samples", "kit.json", "pad-map.csv"}));
  EXPECT_EQ(entries(kit / "Samples"), (std::vector<std::string>{"001_Kick 1.wav", "002_Snare 01.wav"}));

  // The folder the sound lay in ("Kicks") plays no part in its category.
  const std::string manifest =
      "{\n  \"schema_version\": 1,\n  \"kit_name\": \"Night Kit\",\n  \"format_id\": \"live\",\n"
      "  \"delivery\": \"WAV sample-import package\",\n  \"sample_rate\": 44100,\n  \"bit_depth\": 16,\n"
      "  \"pads\": [\n" +
      pad_json(1, "Kick 1", "Kick", "Samples/001_Kick 1.wav", "0.5") + ",\n" +
      pad_json(2, "Snare 01", "Snare", "Samples/002_Snare 01.wav", "1.0") +
      "\n  ],\n  \"instructions\": " + jstr(live.instructions) + ",\n  \"reference\": " + jstr(live.reference) +
      ",\n  \"native_preset\": false\n}";
  // Compared whole, so key order, two-space indentation and the missing newline after the last
  // brace are all part of the format.
  EXPECT_EQ(read_bytes(kit / "kit.json"), manifest);
  EXPECT_EQ(read_bytes(kit / "pad-map.csv"),
            "slot,bank,pad,suggested_midi_note,file\n1,1,1,36,\"Samples/001_Kick 1.wav\"\n"
            "2,1,2,37,\"Samples/002_Snare 01.wav\"\n");
  // The heading uses the format's display name, "Ableton Live", where the folder name uses its id,
  // "live". The dash between kit and format is written as its three UTF-8 bytes.
  EXPECT_EQ(read_bytes(kit / "IMPORT.txt"),
            "Night Kit \xE2\x80\x94 Ableton Live\nWAV sample-import package\n\n" + live.instructions +
                "\n\n44.1 kHz / 16-bit WAV. Numbered samples preserve selection order. Banks in pad-map.csv are "
                "organizational groups of 16, not automatic device bank assignments. Suggested MIDI notes are a "
                "guide; configure the target instrument as needed.\n\n" +
                live.reference + "\n");

  // 1 s at 48 kHz reports 1.0 s but holds 44,100 frames, still stereo.
  const auto snd = decode_wav(kit / "Samples" / "002_Snare 01.wav");
  ASSERT_TRUE(snd.has_value());
  EXPECT_EQ(snd->channels, 2);
  EXPECT_EQ(snd->sample_rate, 44100u);
  // Samples are interleaved, so the vector's size is frames times channels.
  EXPECT_EQ(snd->samples.size(), 2u * 44100u);
  EXPECT_TRUE(stage_folders(out).empty());
}

TEST(Export, Op1GetsMonoAiffAndItsNotes) {
  TempDir dir;
  // 4800 stereo frames at 48 kHz are 0.1 s, which is where the 4410 frames expected after
  // conversion to 44.1 kHz come from.
  std::vector<float> left_only;
  for (int i = 0; i < 4800; ++i) left_only.insert(left_only.end(), {0.5f, 0.0f});
  const auto src = write_wav(dir / "Open Hat.wav", 48000, 2, left_only);
  const auto r = export_kit(request("op1", {src.string()}, dir / "out"));
  ASSERT_TRUE(r.has_value()) << r.error();
  const fs::path kit = dir / "out" / "Night Kit - op1";
  const auto aif = decode_aiff(kit / "Samples" / "001_Open Hat.aif");
  ASSERT_TRUE(aif.has_value()) << aif.error();
  EXPECT_EQ(aif->channels, 1);
  EXPECT_EQ(aif->sample_rate, 44100u);
  EXPECT_EQ(aif->samples.size(), 4410u);
  // (0.5 + 0) / 2 = 0.25, and 0.25 * 32768 = 8192 exactly, so equality needs no tolerance. Taking
  // the left channel alone would give 16384. Index 2000 lies well inside the sound, away from the
  // edges where a resampler's output may ripple.
  EXPECT_EQ(aif->samples[2000], 8192 / 32768.0f);  // the mean of a left-only signal
  const auto notes = read_bytes(kit / "IMPORT.txt");
  EXPECT_NE(notes.find("\n\n44.1 kHz / 16-bit mono AIFF. Numbered samples"), std::string::npos);
  EXPECT_EQ(notes.rfind("Night Kit \xE2\x80\x94 OP-1\nAIFF sample-import package\n\n", 0), 0u);
  const auto manifest = read_bytes(kit / "kit.json");
  EXPECT_NE(manifest.find("\"file\": \"Samples/001_Open Hat.aif\""), std::string::npos);
  EXPECT_NE(manifest.find("\"category\": \"Hihat\""), std::string::npos);
  // The last 24 characters are this key, its value, the newline and the brace.
  EXPECT_EQ(manifest.substr(manifest.size() - 24), "\"native_preset\": false\n}");
}

TEST(Export, ATakenNameGetsTheStageNumberAndNothingIsReplaced) {
  TempDir dir;
  const auto src = write_wav(dir / "Kick.wav", 44100, 1, tone(44100, 1, 0.1));
  const auto out = dir / "out";
  ASSERT_TRUE(export_kit(request("op1", {src.string()}, out)).has_value());
  // Read before the second export, so that the comparison further down can show that the first
  // package was left untouched.
  const auto first = read_bytes(out / "Night Kit - op1" / "kit.json");
  const auto again = export_kit(request("op1", {src.string()}, out));
  ASSERT_TRUE(again.has_value()) << again.error();
  const std::string folder(again->output_folder);
  const std::string prefix = (out / "Night Kit - op1 - ").string();
  ASSERT_EQ(folder.rfind(prefix, 0), 0u) << folder;
  // Only the shape of the suffix is checked, since its value differs between runs: lower-case
  // hexadecimal digits, at least one of them, with no zero padding in front.
  const std::string hex = folder.substr(prefix.size());
  EXPECT_FALSE(hex.empty());
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(hex[0], '0');
  EXPECT_EQ(read_bytes(out / "Night Kit - op1" / "kit.json"), first);

  // An empty folder under the name counts as taken: it is never replaced.
  fs::create_directories(out / "Empty - live");
  // A POSIX rename of a folder onto an empty folder succeeds, so a move that waited for rename to
  // fail would swallow this one. The export has to treat the mere existence of the name as taken.
  const auto third = export_kit(request("live", {src.string()}, out, "Empty"));
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_TRUE(fs::is_empty(out / "Empty - live"));
  EXPECT_NE(std::string(third->output_folder), (out / "Empty - live").string());
  EXPECT_TRUE(stage_folders(out).empty());
}

// Exports of one kit into one folder at the same moment each get a folder of
// their own, whole: the kit's own name for one, the name with its number for
// each of the others. None is refused because another took the name between
// its look at the name and its move.
TEST(Export, ExportsOfOneKitAtOnceEachGetAWholeFolder) {
  TempDir dir;
  const auto src = write_wav(dir / "Kick.wav", 44100, 1, tone(44100, 1, 0.05));
  constexpr int kExports = 8;
  // The moment the names are looked at varies; several rounds give a race
  // many chances to show.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto out = dir / ("out" + std::to_string(round));
    // Made beforehand, so the threads compete for the kit's name and not for creating the output
    // folder.
    fs::create_directories(out);
    // Sized before the threads start, so each thread writes its own element and no lock is needed.
    // The optional lets an element exist before its export has produced anything; the elements are
    // read only after the joins.
    std::vector<std::optional<std::expected<records::KitExport, std::string>>> results(kExports);
    std::atomic<int> waiting{kExports};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while threads run. The
    // counter acts as a starting gate: it begins at 8, each thread takes one off, and all of them
    // spin until it reaches 0.
    for (int i = 0; i < kExports; ++i)
      threads.emplace_back([&, i] {
        // All set off together, so that they also finish together.
        --waiting;
        while (waiting.load() > 0) std::this_thread::yield();
        results[i] = export_kit(request("op1", {src.string()}, out));
      });
    // Joins come before any ASSERT, because an early return with a running thread in the vector
    // would terminate the process.
    for (auto& t : threads) t.join();
    std::set<std::string> folders;
    for (const auto& r : results) {
      ASSERT_TRUE(r->has_value()) << r->error();
      folders.insert(std::string((*r)->output_folder));
    }
    // A set drops duplicates, so eight entries mean that no two exports reported the same folder.
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(kExports));
    EXPECT_TRUE(folders.contains((out / "Night Kit - op1").string()));
    for (const auto& f : folders) {
      // kit.json does not record the folder it lies in, so a numbered package must match the
      // plainly named one byte for byte. A mixed or partly written package would differ here.
      EXPECT_EQ(read_bytes(fs::path(f) / "kit.json"), read_bytes(out / "Night Kit - op1" / "kit.json")) << f;
      EXPECT_TRUE(fs::exists(fs::path(f) / "Samples" / "001_Kick.aif")) << f;
    }
    // Counts everything in the output folder, stage folders included, so eight packages and
    // nothing else may remain.
    EXPECT_EQ(entries(out).size(), static_cast<std::size_t>(kExports));
  }
}

TEST(Export, RefusalsInTheirOrderAndWithoutLeftovers) {
  TempDir dir;
  const auto ok = write_wav(dir / "ok.wav", 44100, 1, tone(44100, 1, 0.1)).string();
  const auto loud = write_wav(dir / "LOUD.WAV", 44100, 1, tone(44100, 1, 0.1)).string();
  const auto empty = write_wav(dir / "empty.wav", 44100, 1, {}).string();
  // Integer PCM has no code for NaN, so this sound has to be stored as floating-point samples.
  const auto nan = write_wav(dir / "nan.wav", 48000, 1, {0.1f, std::nanf(""), 0.2f}, true).string();
  // 240,000 frames at 8 kHz last 30 s, which is over the 12 s of op1 and under the 120 s of live.
  // The same file therefore serves as a refusal and as a success.
  const auto longer = write_wav(dir / "long.wav", 8000, 1, std::vector<float>(8000 * 30, 0.1f)).string();
  write_bytes(dir / "Take.flac", "fLaC");
  write_bytes(dir / "bad.aif", "FORM\0\0\0\0AIFC");
  write_bytes(dir / "noext", "x");
  // Sparse files: sizes without the bytes.
  const auto sparse = [&](const std::string& name, std::uintmax_t size) {
    write_bytes(dir / name, "");
    fs::resize_file(dir / name, size);
    return (dir / name).string();
  };
  // 64 * 1,048,576 = 67,108,864, so this file is one byte over the limit and exact.wav below sits
  // right on it.
  const auto big = sparse("big.wav", 67'108'865);
  // Its size says nothing: a device that never ends.
  fs::create_symlink("/dev/zero", dir / "x.aif");
  const auto exact = sparse("exact.wav", 67'108'864);
  std::vector<std::string> huge;
  // Nine files of 60,000,000 bytes make 540,000,000, above 512 MiB (536,870,912), while each stays
  // below the limit for one sound. Eight would make only 480,000,000.
  for (int i = 0; i < 9; ++i) huge.push_back(sparse("h" + std::to_string(i) + ".wav", 60'000'000));
  const std::string missing = (dir / "nope.wav").string();
  // None of these paths exists, yet the expected message is about the number of sounds: the count
  // refusal comes before any complaint about a file.
  const std::vector<std::string> many(129, missing);
  // One path repeated is a valid selection, and each repeat takes a slot. Seventeen is one more
  // than mpc accepts, while mpc-sample takes it further down.
  const std::vector<std::string> seventeen(17, ok);

  struct Case {
    std::string format;
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {"MPC", {ok}, "Unknown kit format."},
      {"live", {}, "Select 1\u2013128 sounds. Split larger collections into kits."},
      {"live", many, "Select 1\u2013128 sounds. Split larger collections into kits."},
      {"mpc", seventeen,
       "For MPCe quadrants, use the existing MPC builder. This portable kit builder supports up to 16 MPC pads."},
      {"live", {ok, missing}, "No such file or directory"},
      {"live", huge, "Selected source audio exceeds the 512 MB kit limit."},
      {"live", {ok, big}, "big.wav: One sound exceeds the 64 MB import limit."},
      {"live", {ok, (dir / "x.aif").string()}, "x.aif: One sound exceeds the 64 MB import limit."},
      {"live",
       {(dir / "Take.flac").string()},
       "Take.flac: Use WAV or uncompressed PCM AIFF. Convert other audio before exporting."},
      {"live",
       {(dir / "noext").string()},
       "noext: Use WAV or uncompressed PCM AIFF. Convert other audio before exporting."},
      {"live", {(dir / "bad.aif").string()}, "bad.aif: Use uncompressed PCM AIFF (AIFC is not supported)."},
      {"live", {empty}, "Audio is empty, incomplete, or contains invalid values."},
      {"live", {nan}, "Audio is empty, incomplete, or contains invalid values."},
      {"op1",
       {ok, longer},
       longer + " exceeds the 12-second limit for OP-1. Trim it before export; source audio was preserved."},
  };
  for (const auto& c : cases) {
    const auto out = dir / "out";
    const auto r = export_kit(request(c.format, c.paths, out));
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
    // Some refusals may come before the output folder is created, so its absence is accepted. If
    // it does exist, it must be empty.
    if (fs::exists(out)) {
      EXPECT_TRUE(stage_folders(out).empty()) << c.message;
      EXPECT_TRUE(fs::is_empty(out)) << c.message;
    }
  }
  // Exactly 64 MiB passes the size test (and then fails as audio, with its prefix).
  const auto at_limit = export_kit(request("live", {exact}, dir / "out"));
  ASSERT_FALSE(at_limit.has_value());
  // Only the beginning is compared; the words after it, which say why the audio cannot be read,
  // are left open.
  EXPECT_EQ(at_limit.error().rfind("exact.wav: Can't read exact.wav: ", 0), 0u) << at_limit.error();
  // Upper-case extensions are accepted; 17 sounds are fine for a sample package.
  EXPECT_TRUE(export_kit(request("live", {loud}, dir / "out2")).has_value());
  EXPECT_TRUE(export_kit(request("mpc-sample", seventeen, dir / "out3")).has_value());
  // The same 30-second sound passes where the limit is 120 seconds.
  EXPECT_TRUE(export_kit(request("live", {longer}, dir / "out4")).has_value());
}

// Long sounds are converted in many pieces, side by side with the sounds
// after them, and a sound over a limit is only read and checked. Whatever a
// piece finds, and however late in the sound, the message is the one a
// sequential export gives: the earliest sound's, and within it a bad value
// before a length limit.
TEST(Export, FailuresInsideLongSoundsKeepTheSequentialOrder) {
  TempDir dir;
  const auto ok = write_wav(dir / "ok.wav", 44100, 2, tone(44100, 2, 0.2)).string();
  // Makes a tone with a single NaN as its first or very last sample. In an interleaved stereo
  // sound the last element belongs to the right channel, so a check that looked only at the left
  // one would miss it.
  const auto with_nan = [&](const std::string& name, std::uint32_t rate, std::uint16_t channels, double seconds,
                            bool at_end) {
    auto s = tone(rate, channels, seconds);
    s[at_end ? s.size() - 1 : 0] = std::nanf("");
    return write_wav(dir / name, rate, channels, s, true).string();
  };
  const auto tail_192k = with_nan("tail.wav", 192'000, 2, 5.0, true);  // the right channel's last sample
  const auto head_8k = with_nan("head.wav", 8'000, 1, 20.0, false);    // over the 12 s of OP-1
  // The NaN lies at the 20 s end, well past the 12 s limit. The whole sound must be read for the
  // bad value to be reported instead of the length.
  const auto tail_8k = with_nan("tail8k.wav", 8'000, 1, 20.0, true);   // likewise
  const auto native = with_nan("native.wav", 44'100, 1, 3.0, true);    // not resampled
  // Has the same length as the two sounds above but only valid samples, so here the length message
  // is the right one.
  const auto longer = write_wav(dir / "long.wav", 8000, 1, std::vector<float>(8000 * 20, 0.1f)).string();
  write_bytes(dir / "Take.flac", "fLaC");
  const auto flac = (dir / "Take.flac").string();
  const std::string bad = "Audio is empty, incomplete, or contains invalid values.";

  // Take.flac can be refused by its extension alone, far sooner than a long sound can be read.
  // Placed after a bad sound it must still lose, and placed before one it must win, so the order
  // of selection decides and not the order in which work finishes.
  struct Case {
    std::string format;
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {"live", {ok, tail_192k, ok}, bad},
      {"op1", {tail_192k}, bad},
      {"live", {native}, bad},
      {"op1", {ok, head_8k}, bad},
      {"op1", {tail_8k}, bad},
      {"live", {tail_192k, flac}, bad},
      {"live", {ok, ok, native, flac}, bad},
      {"op1",
       {longer, flac},
       longer + " exceeds the 12-second limit for OP-1. Trim it before export; source audio was preserved."},
      {"live",
       {ok, flac, tail_192k},
       "Take.flac: Use WAV or uncompressed PCM AIFF. Convert other audio before exporting."},
  };
  for (const auto& c : cases) {
    const auto out = dir / "out";
    const auto r = export_kit(request(c.format, c.paths, out));
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
    // is_empty throws on a missing path, so this also shows that the folder was created and then
    // cleared of everything the failed export had put there.
    EXPECT_TRUE(fs::is_empty(out)) << c.message;
  }
}

// A converted file that cannot be written whole: the process may write no
// file beyond 1 MiB (the signal such a write raises is ignored, so it fails
// with EFBIG), which the stereo sound's 1.7 MB output crosses part-way.
TEST(Export, AFailedWriteIsReportedInItsPlace) {
  TempDir dir;
  const auto ok = write_wav(dir / "ok.wav", 44100, 1, tone(44100, 1, 0.2)).string();
  const auto big = write_wav(dir / "big.wav", 48'000, 2, tone(48'000, 2, 10.0)).string();
  auto nan_samples = tone(48'000, 2, 10.0);
  // The bad value is the last sample, beyond the point where the output hits the size limit. Its
  // message is still expected, so a write error must not hide a fault found later in the same
  // sound.
  nan_samples.back() = std::nanf("");
  const auto big_nan = write_wav(dir / "bignan.wav", 48'000, 2, nan_samples, true).string();
  write_bytes(dir / "Take.flac", "fLaC");
  const auto flac = (dir / "Take.flac").string();
  // Taken from the system's own table, so the comparison follows the platform's wording instead of
  // a copy of it.
  const std::string too_large = std::error_code(EFBIG, std::system_category()).message();

  const struct Case {
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {{big}, too_large},
      {{ok, big, ok}, too_large},
      {{big, flac}, too_large},  // the later sound's refusal comes after
      {{big_nan}, "Audio is empty, incomplete, or contains invalid values."},
  };
  // Set only after the source files are written, because they too would cross the limit:
  // bignan.wav holds 960,000 samples. The converted stereo sound needs 441,000 frames * 2 channels
  // * 2 bytes = 1,764,000 bytes against 1,048,576.
  const testsupport::FileSizeLimit limit(1 << 20);
  for (const auto& c : cases) {
    const auto out = dir / "out";
    const auto r = export_kit(request("live", c.paths, out));
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_TRUE(fs::is_empty(out)) << c.message;
  }
  // 0.2 s of mono is 8,820 frames or 17,640 bytes, so an export that stays small still works while
  // the limit is in force.
  EXPECT_TRUE(export_kit(request("live", {ok}, dir / "small")).has_value());
}

TEST(Export, TenMinuteLimitLeavesNothingBehind) {
  TempDir dir;
  const auto s = write_wav(dir / "thirty.wav", 44100, 1, std::vector<float>(44100 * 30, 0.1f)).string();
  // 21 * 30 s = 630 s is over the 600 s allowed, though each sound alone is well within its own
  // limit. The 20 repeats below make exactly 600 s and pass, so the limit itself is included.
  const auto r = export_kit(request("live", std::vector<std::string>(21, s), dir / "out"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "A kit may contain at most 10 minutes of audio. Split this collection into kits.");
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_TRUE(export_kit(request("live", std::vector<std::string>(20, s), dir / "out")).has_value());
}

TEST(Export, BlankOutputFolderSelectsFormatExportsUnderTheDefaultRoot) {
  TempDir dir;
  const char* saved = std::getenv("USERPROFILE");
  // Copied at once, because the setenv below may invalidate the pointer getenv returned.
  // Afterwards the pointer serves only to tell whether the variable was set.
  const std::string saved_value = saved ? saved : "";
  ::setenv("USERPROFILE", dir.path().c_str(), 1);
  const auto src = write_wav(dir / "Kick.wav", 44100, 1, tone(44100, 1, 0.1)).string();
  const fs::path root = dir / "Music" / "MPC" / "Expansions" / "Format Exports";
  int n = 0;
  for (const char* blank : {"", "   ", "\t\n"}) {
    // A new kit name each time keeps the three exports apart; with one name the second would get a
    // numbered folder and miss the expected path.
    auto req = request("live", {src}, "", "Kit " + std::to_string(++n));
    req.output_dir = blank;
    const auto r = export_kit(req);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(std::string(r->output_folder), (root / ("Kit " + std::to_string(n) + " - live")).string());
  }
  // A variable that was not set before is removed again, since an empty value is not the same as
  // none.
  if (saved)
    ::setenv("USERPROFILE", saved_value.c_str(), 1);
  else
    ::unsetenv("USERPROFILE");
}

TEST(Export, SlotsBanksNotesAndSoundNames) {
  TempDir dir;
  std::vector<std::string> paths;
  const auto tiny = std::vector<float>(32, 0.1f);
  paths.push_back(write_wav(dir / "a" / "Kick.wav", 44100, 1, tiny).string());
  paths.push_back(write_wav(dir / "b" / "Kick.wav", 44100, 1, tiny).string());
  // Nothing of this name survives cleaning, so the sound falls back to "Untitled Kit". The two
  // Kick.wav files before it share a name and are kept apart by their slot numbers alone.
  paths.push_back(write_wav(dir / "%%%.wav", 44100, 1, tiny).string());
  paths.push_back(write_wav(dir / "003_010_Snare.wav", 44100, 1, tiny).string());
  // Fills the kit to its maximum of 128. Indices start at 0 and slots at 1, so slot 17 holds s16.
  for (int i = 4; i < 128; ++i)
    paths.push_back(write_wav(dir / ("s" + std::to_string(i) + ".wav"), 44100, 1, tiny).string());
  const auto r = export_kit(request("koala", paths, dir / "out"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->sample_count, 128u);
  const fs::path kit = dir / "out" / "Night Kit - koala";
  const auto csv = read_bytes(kit / "pad-map.csv");
  // The leading newline ties the match to the start of a row, so "1," cannot match the end of a
  // longer slot number.
  EXPECT_NE(csv.find("\n1,1,1,36,\"Samples/001_Kick.wav\"\n2,1,2,37,\"Samples/002_Kick.wav\"\n"
                     "3,1,3,38,\"Samples/003_Untitled Kit.wav\"\n4,1,4,39,\"Samples/004_003_010_Snare.wav\"\n"),
            std::string::npos);
  // Banks hold 16 pads and the note restarts with each: slot 16 is bank 1, pad 16, note 35 + 16 =
  // 51, and slot 17 is bank 2, pad 1, note 36. Slot 128 ends bank 8.
  EXPECT_NE(csv.find("\n16,1,16,51,\"Samples/016_s15.wav\"\n17,2,1,36,\"Samples/017_s16.wav\"\n"), std::string::npos);
  EXPECT_TRUE(csv.ends_with("\n128,8,16,51,\"Samples/128_s127.wav\"\n")) << csv.substr(csv.size() - 40);
  const auto manifest = read_bytes(kit / "kit.json");
  EXPECT_NE(manifest.find("\"slot\": 17,\n      \"bank\": 2,\n      \"pad\": 1,\n      \"suggested_midi_note\": 36,"),
            std::string::npos);
  EXPECT_NE(manifest.find("\"name\": \"Untitled Kit\""), std::string::npos);
  // 32 frames / 44,100 = 0.00072562..., written with every digit the double needs and not rounded.
  EXPECT_NE(manifest.find("\"duration_seconds\": 0.0007256235827664399"), std::string::npos);
}

TEST(Export, AnUnwritableOutputFolderIsReportedAsTheSystemSaysIt) {
  TempDir dir;
  const auto src = write_wav(dir / "Kick.wav", 44100, 1, tone(44100, 1, 0.1)).string();
  fs::create_directories(dir / "ro");
  // Read and execute still allow the folder to be listed and entered, but without write permission
  // no entry can be created in it. The source sound lies outside it and stays readable.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Mode bits do not hold back root, so the refusal expected below depends on the export running
  // without that privilege.
  testsupport::PermissionsApply as_any_user;
  const auto r = export_kit(request("live", {src}, dir / "ro"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Permission denied");
}

// A package taken in and sent out again keeps its sounds' names: the slot
// numbers of the first package are not piled on by the second. A producer's
// own "808_Boom" outside a package keeps its digits.
TEST(Export, ARoundTripDoesNotPileSlotNumbers) {
  TempDir dir;
  const auto tiny = std::vector<float>(32, 0.1f);
  const auto kick = write_wav(dir / "src" / "kick.wav", 44100, 1, tiny);
  const auto boom = write_wav(dir / "src" / "808_Boom.wav", 44100, 1, tiny);
  ASSERT_TRUE(export_kit(request("live", {kick.string(), boom.string()}, dir / "first")));
  const fs::path first = dir / "first" / "Night Kit - live";
  EXPECT_EQ(entries(first / "Samples"), (std::vector<std::string>{"001_kick.wav", "002_808_Boom.wav"}));
  // The sounds go in reversed, so each must give up its old slot number for a new one.
  // "002_808_Boom" loses only "002_" and becomes "001_808_Boom": one prefix is removed, not every
  // leading group of digits.
  const auto again = export_kit(request(
      "live", {(first / "Samples" / "002_808_Boom.wav").string(), (first / "Samples" / "001_kick.wav").string()},
      dir / "second"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(entries(dir / "second" / "Night Kit - live" / "Samples"),
            (std::vector<std::string>{"001_808_Boom.wav", "002_kick.wav"}));
}

// The right sound on the right pad, on the real engine: a library made with
// sox whose files are named as producers name them, quick kits of several
// genres, a 64-zone kit, the tuned 808 keygroup's root key against the test's
// own autocorrelation, a chopped break and a library too small for a kit.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/autocorrelation.h"
#include "api/harness.h"
#include "api/post_ok.h"
#include "api/tool_run.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::autocorrelation_hz;
using testtool::run;

// The role a pad of the quick build plays, and the words its sound's name may
// hold (any one of them).
struct PadRole {
  // Compared for equality with the reply's instrument_category, so spelling and case must match it
  // exactly; the FX pad alone has a second accepted value, given in the test.
  const char* role;
  // Case-sensitive pieces of a file name. One match is enough, so the list widens what a pad
  // accepts and never narrows it.
  std::vector<const char*> words;
};
// The index is the sound's position in the reply's samples array, counted from 0: entry 3 is the
// 808 on pad 4. A change in the build's pad order must be made here too, as the tests compare
// entry by entry.
const PadRole kPlan[16] = {
    {"Kick", {"Kick"}},
    {"Snare", {"Snare"}},
    {"Clap", {"Clap"}},
    {"Bass", {"808"}},
    {"Hihat", {"HiHat", "Hat"}},
    {"Hihat", {"HiHat", "Hat"}},
    {"Percussion", {"Tom", "Rim", "Shaker"}},
    {"Percussion", {"Tom", "Rim", "Shaker"}},
    {"Percussion", {"Tom", "Rim", "Shaker"}},
    {"Percussion", {"Tom", "Rim", "Shaker"}},
    {"Percussion", {"Tom", "Rim", "Shaker"}},
    {"Cymbal", {"Crash", "Ride"}},
    {"Cymbal", {"Crash", "Ride"}},
    {"Vocal", {"Vox", "Vocal"}},
    {"Synth", {"Synth", "FX"}},
    {"FX", {"Synth", "FX"}},
};

// Takes the arguments without the program name, which is put in front of its own copy. It returns
// void because ASSERT_EQ needs that; a failed run ends this helper, while its caller goes on.
void sox(std::vector<std::string> args) {
  args.insert(args.begin(), "sox");
  const auto r = run(args);
  ASSERT_EQ(r.code, 0) << r.out;
}

// Six sounds of every role, each one different (pitch, length or noise colour).
void make_library(const fs::path& dir) {
  fs::create_directories(dir);
  // The fade has no fade-in, so the attack is immediate, and the last 0.05 s fall to silence. hz
  // is text because it may be a range such as "560-1560", which sox sweeps through.
  auto tone = [&](const std::string& name, const std::string& secs, const std::string& hz) {
    sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / name).string(), "synth", secs, "sine", hz, "fade", "0",
         secs, "0.05"});
  };
  // band is the corner of the highpass in Hz: the higher it is, the brighter and thinner the
  // noise. The lengths must stay above the 0.05 s fade-out; the shortest used, 0.08 s, keeps 0.03
  // s at full level.
  auto hiss = [&](const std::string& name, const std::string& secs, const char* colour, const std::string& band) {
    sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / name).string(), "synth", secs, colour, "highpass", band,
         "fade", "0", secs, "0.05"});
  };
  // Each pass writes 13 files, 78 in all. No role has fewer sounds than pads: the five percussion
  // pads can draw on 18 toms, rims and shakers, so a kit without repeats is possible.
  for (int i = 1; i <= 6; ++i) {
    // For i = 1 this gives a 57 Hz kick of 0.23 s, for i = 6 one of 92 Hz and 0.38 s. The snares,
    // claps and toms share the length t.
    const std::string n = std::to_string(i), hz = std::to_string(50 + 7 * i), t = std::to_string(0.2 + 0.03 * i);
    tone("Kick_Punch_0" + n + ".wav", t, hz);
    hiss("Snare_Crack_0" + n + ".wav", t, "whitenoise", std::to_string(150 + 20 * i));
    hiss("Clap_Big_0" + n + ".wav", t, "pinknoise", std::to_string(600 + 30 * i));
    // The index picks one letter, so i = 1 writes 808_Boom_C1.wav and i = 6 writes
    // 808_Boom_A1.wav. The string constructor turns that char into text that can be joined. The
    // pitch comes from 33 + 4 * i alone, 37 to 57 Hz.
    tone("808_Boom_" + std::string(1, "CDEFGA"[i - 1]) + "1.wav", "0.9", std::to_string(33 + 4 * i));
    hiss("HiHat_Closed_0" + n + ".wav", "0.12", "whitenoise", std::to_string(6000 + 300 * i));
    hiss("Crash_0" + n + ".wav", "1.2", "whitenoise", std::to_string(3000 + 200 * i));
    hiss("Ride_Bell_0" + n + ".wav", "1.0", "pinknoise", std::to_string(2500 + 200 * i));
    tone("Vox_Chop_Hey_" + n + ".wav", "0.5", std::to_string(300 + 25 * i));
    tone("Tom_Floor_0" + n + ".wav", t, std::to_string(90 + 15 * i));
    hiss("Rim_Click_0" + n + ".wav", "0.08", "pinknoise", std::to_string(1200 + 100 * i));
    hiss("Shaker_16th_0" + n + ".wav", "0.15", "brownnoise", std::to_string(4000 + 300 * i));
    tone("Synth_Stab_0" + n + ".wav", "0.4", std::to_string(400 + 40 * i));
    // A rising sweep, the one tone here that is not steady: from 560 to 1560 Hz for i = 1, from
    // 860 to 1860 Hz for i = 6.
    tone("FX_Riser_0" + n + ".wav", "0.7", std::to_string(500 + 60 * i) + "-" + std::to_string(1500 + 60 * i));
  }
}

// True at the first word found anywhere in the name, so the position prefix and the .wav ending do
// no harm. An empty list gives false.
bool holds_any(const std::string& name, const std::vector<const char*>& words) {
  for (const char* w : words)
    if (name.find(w) != std::string::npos) return true;
  return false;
}

// One engine and one scanned library serve all tests of this suite. The tests therefore leave the
// library folder alone and put their own loops and samples beside it under the engine's root,
// where they do not join the pool that kits are built from.
class PlacementApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    const fs::path lib = engine->root() / "Producer Library";
    // The files must be there before the folder is added below, because adding it is the only scan
    // this suite asks for.
    make_library(lib);
    const auto r = engine->post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", lib.string()}}));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  static void TearDownTestSuite() {
    // The suite owns the engine through a plain pointer, so it has to be deleted here, after the
    // last test; clearing the pointer leaves nothing that points at the deleted object.
    delete engine;
    engine = nullptr;
  }
  static bj::object post(const std::string& target, const bj::object& body) {
    return api::post_ok(*engine, target, body);
  }
  // Each build gets a folder name of its own, so that a test which searches its output cannot find
  // files written by another build.
  static fs::path out_dir(const std::string& name) {
    const fs::path p = engine->root() / "out" / name;
    fs::create_directories(p);
    return p;
  }
  static api::Engine* engine;
};
api::Engine* PlacementApi::engine = nullptr;

TEST_F(PlacementApi, QuickKitsPutEveryNamedRoleOnItsPadAndRepeatNoFile) {
  for (const char* genre : {"trap", "boombap", "lofi"}) {
    SCOPED_TRACE(genre);
    const auto r = post("/api/auto/generate-kit", {{"genre_id", genre},
                                                   {"kick_style_id", ""},
                                                   {"polish_samples", false},
                                                   {"artwork_choice", "none"},
                                                   {"output_dir", out_dir(genre).string()}});
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    // A reference into r, not a copy: r has to stay alive and unchanged while the samples are
    // read.
    const auto& samples = r.at("kit").at("samples").as_array();
    ASSERT_EQ(samples.size(), 16u);
    std::set<std::string> files;
    for (std::size_t i = 0; i < 16; ++i) {
      const std::string name(samples[i].at("name").as_string());
      // The FX pad may take a synth, the family that stands in for an effect.
      const std::string category(samples[i].at("instrument_category").as_string());
      // The exception covers the last pad only. Pad 15 must report Synth as its category, even
      // though its word list also lets a name with FX through.
      EXPECT_TRUE(category == kPlan[i].role || (std::string(kPlan[i].role) == "FX" && category == "Synth"))
          << i << " " << category;
      EXPECT_TRUE(holds_any(name, kPlan[i].words)) << "pad " << i + 1 << " (" << kPlan[i].role << ") holds " << name;
      files.insert(std::string(samples[i].at("filepath").as_string()));
    }
    // The set drops equal paths, so 16 entries mean that no two pads point at the same file.
    EXPECT_EQ(files.size(), 16u);
    const auto& q = r.at("kit").at("quality_report").as_object();
    // The build's own report must agree with the count above: nothing repeated, and no role that
    // lacked a sound to choose from.
    EXPECT_TRUE(q.at("repeated_sounds").as_array().empty()) << bj::serialize(q);
    EXPECT_TRUE(q.at("roles_without_candidates").as_array().empty()) << bj::serialize(q);
  }
}

TEST_F(PlacementApi, SixtyFourZonesNeverRepeatASoundOnAPad) {
  const auto r = post("/api/auto/generate-kit", {{"genre_id", "trap"},
                                                 {"kick_style_id", ""},
                                                 {"kit_mode", "mpce_64"},
                                                 {"polish_samples", false},
                                                 {"artwork_choice", "none"},
                                                 {"output_dir", out_dir("zones").string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const auto& samples = r.at("kit").at("samples").as_array();
  ASSERT_EQ(samples.size(), 64u);
  // Keyed by the pad, because a sound may turn up on two different pads; only a second use on the
  // same pad counts as a repeat.
  std::map<std::int64_t, std::set<std::string>> per_pad;
  for (const auto& s : samples) {
    const auto pad = s.at("pad_index").as_int64();
    const std::string file(s.at("filepath").as_string());
    // insert gives false in second when the path is already in this pad's set, so the check fails
    // at the very zone that repeats. pad_index counts from 0, the message from 1.
    EXPECT_TRUE(per_pad[pad].insert(file).second) << "pad " << pad + 1 << " holds " << file << " twice";
  }
  // A drum pad never repeats; a tonal pad (an 808, a vocal, a synth) with no
  // other sound in its key plays its own sound again, and the report says so.
  for (const auto& line : r.at("kit").at("quality_report").at("repeated_sounds").as_array()) {
    const std::string l(line.as_string());
    // A line that names none of these four, such as one about a kick or a hat, fails the test. An
    // empty report passes.
    EXPECT_TRUE(l.find("808") != std::string::npos || l.find("Vox") != std::string::npos ||
                l.find("Synth") != std::string::npos || l.find("Bass") != std::string::npos)
        << l;
  }
}

TEST_F(PlacementApi, An808KeepsItsNameOnThePad) {
  const auto r = post("/api/auto/generate-kit", {{"genre_id", "trap"},
                                                 {"kick_style_id", ""},
                                                 {"artwork_choice", "none"},
                                                 {"output_dir", out_dir("names").string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  // Index 3 is the fourth pad, the bass pad of kPlan, and its name therefore starts with 004.
  const std::string pad4(r.at("kit").at("samples").as_array()[3].at("name").as_string());
  // regex_match has to fit the whole name, so extra text before or after it fails. Which of the
  // six 808s was chosen is left open.
  EXPECT_TRUE(std::regex_match(pad4, std::regex("004_808_Boom_[A-G]1\\.wav"))) << pad4;
  const fs::path samples = fs::path(std::string(r.at("kit").at("output_folder").as_string()));
  bool written = false;
  // Searches all levels below the output folder, so the test needs the file to exist under exactly
  // this name but does not depend on which subfolder holds it.
  for (const auto& e : fs::recursive_directory_iterator(samples))
    if (e.path().filename() == pad4) written = true;
  EXPECT_TRUE(written) << pad4;
  // The 808 panel's test sees "808" in the name, and the pad tells its key.
  EXPECT_TRUE(r.at("kit").at("samples").as_array()[3].at("root_note").is_string());
}

TEST_F(PlacementApi, TheTuned808IsRootedOnTheNoteItSounds) {
  const fs::path sub = engine->root() / "808 Long Sub.wav";  // no note in the name
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", sub.string(), "synth", "1.2", "sine", "55", "fade", "0", "1.2",
       "0.3"});
  const auto r = post("/api/auto/export-keygroup",
                      {{"sample_path", sub.string()}, {"output_dir", out_dir("keygroup").string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  // A second measurement, made by the test itself from the same file, so the engine's answer is
  // not checked against the engine.
  const double hz = autocorrelation_hz(sub);
  // Frequency to MIDI note: 69 is A4 at 440 Hz, with twelve notes to the octave. 55 / 440 is 1/8,
  // its log2 is -3, and -36 + 69 = 33. Rounding keeps the result at 33 for readings from about
  // 53.5 to 56.6 Hz.
  const int expected = static_cast<int>(std::lround(12 * std::log2(hz / 440) + 69));
  // Pins the test's own measurement first: if it were an octave off, the comparison below would
  // have a wrong yardstick.
  EXPECT_EQ(expected, 33);  // 55 Hz
  EXPECT_EQ(r.at("root_note"), expected);
  EXPECT_EQ(r.at("root_note_source"), "measured");
  EXPECT_EQ(r.at("detected_note"), "A1");
  const fs::path pkg(std::string(r.at("package_path").as_string()));
  std::ifstream xpm(pkg / "808_Sub_Glide.xpm");
  // Reads the whole program file into one string. If the file could not be opened the string is
  // empty, and the search for the root note below fails.
  const std::string text((std::istreambuf_iterator<char>(xpm)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<RootNote>" + std::to_string(expected) + "</RootNote>"), std::string::npos);

  // A root note in the request still wins.
  const auto chosen = post("/api/auto/export-keygroup", {{"sample_path", sub.string()},
                                                         {"root_note", 36},
                                                         {"instrument_name", "Chosen"},
                                                         {"output_dir", out_dir("keygroup2").string()}});
  // 36 differs from the measured 33 on purpose, so this value can only have come from the request.
  EXPECT_EQ(chosen.at("root_note"), 36);
  EXPECT_EQ(chosen.at("root_note_source"), "request");
}

TEST_F(PlacementApi, EveryChopCutLiesAtAPlantedHit) {
  // A break of sixteen hits off the 5 ms grid: 55 Hz kicks long enough to
  // ripple, noise snares and hats, each one written by sox and mixed in.
  const fs::path dir = engine->root() / "break";
  fs::create_directories(dir);
  std::vector<double> onsets;
  std::vector<std::string> mix{"-m"};
  for (int n = 0; n < 16; ++n) {
    // Hits come 0.2437 s apart, each moved by 0 to 149 samples, at most 3.4 ms, to keep them off a
    // regular grid. For n = 1 that is 0.3737 s plus 37 samples, about 0.3745 s. Neighbours stay at
    // least 0.241 s apart, longer than the longest hit of 0.22 s.
    const double at = 0.13 + n * 0.2437 + (n * 37 % 150) / 44100.0;
    onsets.push_back(at);
    const fs::path hit = dir / ("hit" + std::to_string(n) + ".wav");
    std::vector<std::string> synth;
    // Every fourth hit is a kick, the one two places later a snare, and the odd ones are hats:
    // four kicks, four snares and eight hats.
    if (n % 4 == 0)
      synth = {"synth", "0.22", "sine", "55", "fade", "0", "0.22", "0.18"};
    else if (n % 4 == 2)
      synth = {"synth", "0.2", "whitenoise", "fade", "0", "0.2", "0.19", "vol", "0.6"};
    else
      synth = {"synth", "0.06", "whitenoise", "highpass", "7000", "fade", "0", "0.06", "0.05", "vol", "0.5"};
    std::vector<std::string> args{"-n", "-r", "44100", "-b", "16", "-c", "1", hit.string()};
    args.insert(args.end(), synth.begin(), synth.end());
    // The silence goes in front of the hit, so every file starts at time zero and a plain mix puts
    // each hit at its own onset. It must come after the fade, whose times count from the start of
    // the sound.
    args.insert(args.end(), {"pad", std::to_string(at)});
    sox(args);
    mix.insert(mix.end(), {"-v", "1", hit.string()});  // unscaled: the hits barely overlap
  }
  const fs::path loop = dir / "Break 90.wav";
  mix.insert(mix.end(), {loop.string(), "trim", "0", "4.2"});
  sox(mix);

  const auto r = post("/api/auto/chop-loop", {{"audio_path", loop.string()},
                                              {"kit_name", "Break Chops"},
                                              {"output_dir", out_dir("chops").string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  const auto& chops = r.at("chops").as_array();
  // One slice for each planted hit. Without this count, a missed hit could pass the loop below,
  // which only asks that each slice starts near some hit.
  ASSERT_EQ(chops.size(), 16u);
  // The silent lead-in is no slice: counted back from the loop's end (the
  // mix ends with its last hit, before the trim's 4.2 s), every slice starts
  // at a planted hit.
  double at = std::stod(run({"soxi", "-s", loop.string()}, {.input = "", .with_stderr = false}).out) / 44100.0;
  // Runs from the last slice to the first; the test comes before the decrement, so the unsigned
  // index stops after 0 without wrapping round.
  for (std::size_t i = chops.size(); i-- > 0;) {
    const fs::path slice(std::string(chops[i].at("output_path").as_string()));
    const auto frames = run({"soxi", "-s", slice.string()}, {.input = "", .with_stderr = false}).out;
    // Taking off this slice's length turns its end into its start, which is also the end of the
    // slice before it. This holds only if the slices follow each other without gaps up to the
    // loop's end.
    at -= std::stod(frames) / 44100.0;
    double nearest = 1e9;
    for (double o : onsets) nearest = std::min(nearest, std::fabs(at - o));
    // With hits at least 0.241 s apart, a start within 10 ms can belong to one hit only.
    EXPECT_LE(nearest, 0.010) << "slice " << i << " at " << at << " s";
  }
}

TEST_F(PlacementApi, ASilentLeadInGivesASoundingKickAndTheSnareAtItsHit) {
  const fs::path dir = engine->root() / "leadin";
  fs::create_directories(dir);
  // The kick sounds from 0.1 to 0.4 s in the loop; the 0.1 s before it is the silent lead-in.
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / "k.wav").string(), "synth", "0.3", "sine", "55", "fade", "0",
       "0.3", "0.25", "pad", "0.1"});
  // A snare: noise softened above 5 kHz over a 200 Hz ring (plain white
  // noise is a hat's sound).
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / "noise.wav").string(), "synth", "0.2", "whitenoise",
       "lowpass", "-1", "5000"});
  sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (dir / "ring.wav").string(), "synth", "0.2", "sine", "200", "vol",
       "0.35"});
  // Effects run in the order written. The fade ends at 0.2 s counted from the hit, so the 0.5 s of
  // silence has to be added last; padded first, the fade would end inside the silence and no snare
  // would be left.
  sox({"-m", (dir / "noise.wav").string(), (dir / "ring.wav").string(), (dir / "s.wav").string(), "fade", "q", "0",
       "0.2", "0.19", "vol", "0.7", "pad", "0.5"});
  const fs::path loop = dir / "Lead In Loop.wav";
  // The kick is over at 0.4 s and the snare starts at 0.5 s, so they never sound together. The
  // volume of 1 on each input keeps sox from scaling the mix down.
  sox({"-m", "-v", "1", (dir / "k.wav").string(), "-v", "1", (dir / "s.wav").string(), loop.string(), "trim", "0",
       "1.0"});

  const auto kick = post("/api/loop/extract-transient", {{"loop_path", loop.string()},
                                                         {"transient_type", "kick"},
                                                         {"auto_tune", false},
                                                         {"output_dir", (dir / "out").string()}});
  ASSERT_EQ(kick.at("status"), "ok") << bj::serialize(kick);
  EXPECT_EQ(kick.at("transient_type"), "Kick");
  // A cut taken from the silent lead-in would have a far lower peak than this, so the level shows
  // that the extracted kick really sounds.
  EXPECT_GT(kick.at("peak_db").to_number<double>(), -3.0);
  const auto snare = post("/api/loop/extract-transient", {{"loop_path", loop.string()},
                                                          {"transient_type", "snare"},
                                                          {"auto_tune", false},
                                                          {"output_dir", (dir / "out").string()}});
  ASSERT_EQ(snare.at("status"), "ok") << bj::serialize(snare);
  EXPECT_EQ(snare.at("transient_type"), "Snare");
  // Stays false if no hit is detected as a snare, so a missing snare fails as a misplaced one
  // does. The expected 0.5 s is the silence put before s.wav.
  bool at_snare = false;
  for (const auto& h : snare.at("all_transients").as_array())
    if (h.at("detected_type") == "Snare")
      at_snare = std::fabs(h.at("start_sec").to_number<double>() - 0.5) < 0.010;
  EXPECT_TRUE(at_snare) << bj::serialize(snare.at("all_transients"));
}

TEST(PlacementSmallLibrary, FiveSoundsDoNotPassStrictModeAndTheRepeatsAreNamed) {
  // An engine of its own, as the suite's shared one already holds the large library and would have
  // enough sounds for every pad.
  api::Engine engine;
  const fs::path lib = engine.root() / "Five";
  fs::create_directories(lib);
  for (const char* name : {"Kick_01.wav", "Snare_01.wav", "HiHat_01.wav", "Clap_01.wav", "808_Boom_A1.wav"})
    sox({"-n", "-r", "44100", "-b", "16", "-c", "1", (lib / name).string(), "synth", "0.3", "pinknoise"});
  ASSERT_EQ(engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"folder_path", lib.string()}})).status,
            200);
  const auto raw = engine.post_json("/api/auto/generate-kit",
                                    bj::serialize(bj::object{{"genre_id", "trap"},
                                                             {"kick_style_id", ""},
                                                             {"polish_samples", false},
                                                             {"artwork_choice", "none"},
                                                             {"output_dir", (engine.root() / "out").string()}}));
  ASSERT_EQ(raw.status, 200) << raw.body;
  // Held by value, so the reference to the repeated sounds taken from it below stays valid
  // whatever becomes of the parsed reply.
  const auto q = raw.json().at("kit").at("quality_report").as_object();
  EXPECT_EQ(q.at("passes_strict_mode"), false);
  const auto& repeated = q.at("repeated_sounds").as_array();
  ASSERT_FALSE(repeated.empty());
  int pads = 0;
  for (const auto& line : repeated) {
    // The match keeps positions inside text and not copies, so text must be a named string that
    // lives as long as m is read.
    std::smatch m;
    const std::string text(line.as_string());
    // A line reads like "Snare_01.wav on 4 pads"; the second group is the number of pads, which is
    // added up.
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((.+\.wav) on (\d+) pads)"))) << text;
    pads += std::stoi(m[2]);
  }
  // Only repeated sounds are listed, so a sound used on a single pad would be missing and the sum
  // would be 15 or less.
  EXPECT_EQ(pads, 16) << "five sounds on sixteen pads: every one is repeated";
  std::set<std::string> roles;
  for (const auto& v : q.at("roles_without_candidates").as_array()) roles.insert(std::string(v.as_string()));
  // A lone "808" in a name is the kick or the bass its sound measures as, so
  // the noise named 808 leaves the bass pad or a second kick without a sound.
  std::set<std::string> without_the_808 = roles;
  // Either role may be reported or not, so both are taken out of the copy before comparing. The
  // rest must match exactly: an extra role, such as Snare, fails just as a missing one does.
  without_the_808.erase("Bass");
  without_the_808.erase("Kick");
  EXPECT_EQ(without_the_808, (std::set<std::string>{"Hihat", "Percussion", "Cymbal", "Vocal", "Synth", "FX"}));
}

}  // namespace

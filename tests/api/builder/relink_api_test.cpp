// Programs that name their samples every way a producer's kits do (by
// absolute path into the kit, by a Windows path from another machine, by a
// relative path, in another letter case, by a path outside the kit, and a
// sample that is gone), in both program formats, built into expansions that
// are read back the way another program reads them: every reference of every
// built program must find its sound inside the expansion, and the summary
// must say exactly what is missing, copied in and on no pad.
#include "api/builder/run_build.h"
#include "api/harness.h"
#include "api/tool_run.h"

#include "expansion_builder/tidy.h"
#include "mpc_exporter/mpc_exporter.h"
#include "unit/expansion_builder/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace eb_test;

// Prints, per expansion folder: each program's references as written, where
// each lands (relative to the expansion, or null when no file is there), and
// every audio file of the expansion.
constexpr const char* kReader = R"PY(
import gzip, json, os, sys
import xml.etree.ElementTree as ET
AUDIO = ('.wav', '.aif', '.aiff', '.flac', '.mp3', '.ogg', '.snd')
root = sys.argv[1]
out = {}
def land(exp, base, ref):
    if os.path.isabs(ref) or '\\' in ref:
        return None
    p = os.path.normpath(os.path.join(base, ref))
    rel = os.path.relpath(p, exp)
    return rel if os.path.isfile(p) and not rel.startswith('..') else None
for name in sorted(os.listdir(root)):
    exp = os.path.join(root, name)
    if name.startswith('.') or not os.path.isdir(exp):
        continue
    e = {'programs': {}, 'sounds': []}
    for dirpath, dirs, files in os.walk(exp):
        for f in files:
            p = os.path.join(dirpath, f)
            if f.lower().endswith(AUDIO):
                e['sounds'].append(os.path.relpath(p, exp))
            stem, ext = os.path.splitext(f)
            refs = []
            if ext.lower() == '.xtd':
                t = gzip.open(p).read().decode()
                d = json.loads(t[t.index('{'):])['data']
                base = os.path.join(dirpath, stem + '_[TrackData]')
                for inst in d['program']['drum']['instruments']:
                    refs += [l['sampleFile'] for l in inst.get('layersv', []) if l.get('sampleFile', '').strip()]
                refs += [s['path'] for s in d.get('samples', []) if s.get('path', '').strip()]
            elif ext.lower() == '.xpm':
                base = dirpath
                refs = [s.text for s in ET.parse(p).getroot().iter('SampleFile') if s.text and s.text.strip()]
            else:
                continue
            e['programs'][os.path.relpath(p, exp)] = [[r, land(exp, base, r.strip())] for r in refs]
    out[name] = e
print(json.dumps(out))
)PY";

class Relink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new api::Engine(); }
  static void TearDownTestSuite() { delete engine_; }

  static bj::object build(const fs::path& source, const fs::path& target) {
    return builder_test::run_build(*engine_, {{"source", source.string()}, {"target", target.string()}});
  }

  static bj::object read_back(const fs::path& target) {
    const auto r = testtool::run({"python3", "-", target.string()}, {.input = kReader, .with_stderr = false});
    EXPECT_EQ(r.code, 0) << r.out;
    return bj::parse(r.out).as_object();
  }

  static api::Engine* engine_;
};
api::Engine* Relink::engine_ = nullptr;

using builder_test::summary_of;

// The one program of that extension in an expansion read back.
std::string program_of(const bj::object& expansion, std::string_view ext) {
  std::string out;
  for (const auto& [program, refs] : expansion.at("programs").as_object())
    if (std::string_view(program).ends_with(ext)) {
      EXPECT_TRUE(out.empty()) << program;
      out = program;
    }
  EXPECT_FALSE(out.empty()) << bj::serialize(expansion);
  return out;
}

bool logged(const bj::object& st, std::string_view part) {
  for (const auto& l : st.at("logs").as_array())
    if (std::string_view(l.as_string()).find(part) != std::string_view::npos) return true;
  return false;
}

std::string legacy_drum(const std::string& name, const std::vector<std::string>& files) {
  std::vector<mpc_exporter::TrackDataPad> pads;
  for (const auto& f : files) pads.push_back({fs::path(f).stem().string(), f, "Kick"});
  return mpc_exporter::legacy_drum_program_text(name, pads);
}

// Every sound of the expansion is played by a program or named on no pad,
// never both; the summary counts the sounds that are there.
void expect_summary_matches(const bj::object& summary, const bj::object& expansion, const std::string& kit) {
  std::set<std::string> played, sounds, on_no_pad;
  for (const auto& [program, refs] : expansion.at("programs").as_object())
    for (const auto& r : refs.as_array())
      if (!r.at(1).is_null()) played.emplace(r.at(1).as_string());
  for (const auto& s : expansion.at("sounds").as_array()) sounds.emplace(s.as_string());
  for (const auto& l : summary.at("left_out").as_array())
    if (std::string_view(l.at("reason").as_string()).starts_with("on no pad")) on_no_pad.emplace(l.at("file").as_string());
  std::set<std::string> unplayed;
  for (const auto& s : sounds)
    if (!played.contains(s)) unplayed.insert(s);
  EXPECT_EQ(on_no_pad, unplayed) << kit;
  EXPECT_EQ(summary.at("samples").to_number<std::size_t>(), sounds.size()) << kit;
}

TEST_F(Relink, EveryReferenceOfBothFormatsFindsItsSoundInTheExpansion) {
  TempDir t;
  const fs::path src = t / "Src", target = t / "Out";
  // Sounds of distinct lengths, so that a pad playing the wrong one shows.
  const fs::path ride = t / "elsewhere/Ride.wav";
  write_wav(ride, 777);

  const fs::path paths = src / "Paths";
  write_wav(paths / "Samples/Kick_Punch_1.wav", 101);
  write_wav(paths / "Samples/Snare_Tight.wav", 102);
  write_wav(paths / "Samples/Hat_Closed.wav", 103);
  write_wav(paths / "Samples/kick_tonal_a1.wav", 104);
  write_wav(paths / "Samples/Unused.wav", 105);
  {
    bj::array insts;
    for (const std::string ref : {(paths / "Samples/Kick_Punch_1.wav").string(),
                                  std::string("C:\\Users\\Producer\\Kits\\Paths\\Samples\\Snare_Tight.wav"),
                                  std::string("Samples/Hat_Closed.wav"), std::string("Samples/KICK_TONAL_A1.WAV"),
                                  ride.string(), std::string("C:\\Users\\Producer\\Gone\\Vanished.wav")})
      insts.push_back(instrument(bj::array{layer(ref, fs::path(ref).stem().string())}));
    write_track_doc(paths / "Drums.xtd", kHeader16, program_doc("Drums", insts));
  }

  const fs::path legacy = src / "Legacy";
  write_wav(legacy / "Sounds/kick.wav", 201);
  write_wav(legacy / "Sounds/snare.wav", 202);
  write_wav(legacy / "Sounds/hat.wav", 203);
  write_wav(legacy / "Sounds/clap.wav", 204);
  write_bytes(legacy / "Boom.xpm",
              legacy_drum("Boom", {(legacy / "Sounds/kick.wav").string(), "D:\\old\\Sounds\\snare.wav",
                                   "Sounds/hat.wav", "SOUNDS/Clap.WAV", ride.string(), "Gone.wav"}));

  const auto st = build(src, target);
  ASSERT_EQ(st.at("built_count"), 2) << bj::serialize(st);
  const bj::object found = read_back(target);

  // The track-data program: bare names, each playing the sound it named.
  const std::string drums = program_of(found.at("Paths").as_object(), ".xtd");
  const auto& drum_refs = found.at("Paths").at("programs").at(drums).as_array();
  // The sample that is gone leaves its pad empty: the program names only
  // the five sounds that are there.
  ASSERT_EQ(drum_refs.size(), 5u) << bj::serialize(drum_refs);
  const std::string folder = fs::path(drums).stem().string() + "_[TrackData]/";
  const std::vector<std::pair<std::string, std::string>> drum_plays{
      {"Kick_Punch_1.wav", "Samples/Kick_Punch_1.wav"}, {"Snare_Tight.wav", "Samples/Snare_Tight.wav"},
      {"Hat_Closed.wav", "Samples/Hat_Closed.wav"},     {"kick_tonal_a1.wav", "Samples/kick_tonal_a1.wav"},
      {"Ride.wav", ""}};
  for (std::size_t i = 0; i < drum_plays.size(); ++i) {
    const auto& [name, from] = drum_plays[i];
    EXPECT_EQ(drum_refs[i].at(0), bj::value(name)) << i;
    ASSERT_EQ(drum_refs[i].at(1), bj::value(folder + name)) << i;
    const fs::path source = from.empty() ? ride : paths / from;
    EXPECT_EQ(read_bytes(target / "Paths" / (folder + name)), read_bytes(source)) << name;
  }
  // The sample that is gone is missing, by its name.
  const auto& paths_summary = summary_of(st, "Paths");
  EXPECT_EQ(paths_summary.at("missing_samples"), (bj::array{bj::object{{"program", drums}, {"reference", "Vanished.wav"}}}));
  EXPECT_TRUE(paths_summary.at("unresolved_references").as_array().empty()) << bj::serialize(paths_summary);
  EXPECT_EQ(paths_summary.at("relinked_references"),
            (bj::array{bj::object{{"program", drums},
                                  {"reference", "Samples/KICK_TONAL_A1.WAV"},
                                  {"sample", folder + "kick_tonal_a1.wav"},
                                  {"reason", "the kit's sound of that name in another letter case"}},
                       bj::object{{"program", drums},
                                  {"reference", ride.string()},
                                  {"sample", folder + "Ride.wav"},
                                  {"reason", "copied in from outside the kit"}}}));
  expect_summary_matches(paths_summary, found.at("Paths").as_object(), "Paths");
  // The copies the sample folder took are not carried twice; the sound no
  // program plays stays and is named.
  EXPECT_FALSE(fs::exists(target / "Paths/Samples/Kick_Punch_1.wav"));
  EXPECT_TRUE(fs::exists(target / "Paths/Samples/Unused.wav"));
  EXPECT_FALSE(logged(st, "outside the kit and no readable sound"));

  // The legacy program: paths from the program, the outside sound copied
  // into its sample folder.
  const std::string boom = fs::path(program_of(found.at("Legacy").as_object(), ".xpm")).stem().string();
  const auto& boom_refs = found.at("Legacy").at("programs").at(boom + ".xpm").as_array();
  ASSERT_EQ(boom_refs.size(), 5u) << bj::serialize(boom_refs);
  const std::vector<std::string> boom_plays{"Sounds/kick.wav", "Sounds/snare.wav", "Sounds/hat.wav",
                                            "Sounds/clap.wav", boom + "_[TrackData]/Ride.wav"};
  for (std::size_t i = 0; i < boom_plays.size(); ++i) {
    EXPECT_EQ(boom_refs[i].at(0), bj::value(boom_plays[i])) << i;
    EXPECT_EQ(boom_refs[i].at(1), bj::value(boom_plays[i])) << i;
  }
  EXPECT_EQ(read_bytes(target / "Legacy" / boom_plays[4]), read_bytes(ride));
  const auto& legacy_summary = summary_of(st, "Legacy");
  EXPECT_EQ(legacy_summary.at("missing_samples"),
            (bj::array{bj::object{{"program", boom + ".xpm"}, {"reference", "Gone.wav"}}}));
  EXPECT_TRUE(legacy_summary.at("unresolved_references").as_array().empty());
  EXPECT_EQ(legacy_summary.at("relinked_references").as_array().size(), 2u) << bj::serialize(legacy_summary);
  expect_summary_matches(legacy_summary, found.at("Legacy").as_object(), "Legacy");
  // The producer's kits are only read.
  EXPECT_EQ(read_bytes(paths / "Samples/Kick_Punch_1.wav").size(), fs::file_size(paths / "Samples/Kick_Punch_1.wav"));
  EXPECT_TRUE(fs::exists(legacy / "Sounds/kick.wav"));
}

// Sounds that only a program below the kit's top or a layer's sample name
// plays are on a pad; two copies of one sound of which one is played leave
// the other named.
TEST_F(Relink, SummariesCountWhatEveryProgramPlays) {
  TempDir t;
  const fs::path src = t / "Src", target = t / "Out";
  const fs::path kit = src / "Deep";
  write_exporter_program(kit / "Programs/Beat.xtd", {"kick.wav"});
  write_wav(kit / "Programs/tom.wav", 300);
  write_wav(kit / "Programs/Alt/tom.wav", 300);  // the same sound again, which nothing plays
  {
    // A layer that names its sound by its sample name alone.
    std::vector<mpc_exporter::TrackDataPad> pads{{"tom", "tom.wav", "Tom"}};
    std::string xpm = mpc_exporter::legacy_drum_program_text("Names", pads);
    const std::string file = "<SampleFile>tom.wav</SampleFile>";
    ASSERT_NE(xpm.find(file), std::string::npos);
    xpm.replace(xpm.find(file), file.size(), "<SampleFile></SampleFile>");
    write_bytes(kit / "Programs/Names.xpm", xpm);
  }
  const auto st = build(src, target);
  ASSERT_EQ(st.at("built_count"), 1) << bj::serialize(st);
  const auto& summary = summary_of(st, "Deep");
  std::set<std::string> on_no_pad;
  for (const auto& l : summary.at("left_out").as_array()) on_no_pad.emplace(l.at("file").as_string());
  EXPECT_EQ(on_no_pad, (std::set<std::string>{"Programs/Alt/tom.wav"})) << bj::serialize(summary);
  EXPECT_TRUE(summary.at("missing_samples").as_array().empty()) << bj::serialize(summary);
}

// A kit that was an expansion of its own, a linked sound, sounds whose name
// is 250 bytes long and a program whose name is 245.
TEST_F(Relink, ForeignDescriptionsLinksAndLongNamesAreSaid) {
  TempDir t;
  const fs::path src = t / "Src", target = t / "Out";
  write_wav(t / "elsewhere/Ride.wav");
  write_exporter_program(src / "Bought/Night.xtd", {"kick.wav"});
  write_bytes(src / "Bought/Expansion.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<expansion version=\"2.0.0.0\" buildVersion=\"2.0.0.0\">\n"
              "  <local>en-US</local>\n  <identifier>com.vendor.nightmarket</identifier>\n"
              "  <title>Night Market</title>\n  <manufacturer>Vendor Co</manufacturer>\n"
              "  <version>1.0.0.0</version>\n  <type>drum</type>\n  <priority>50</priority>\n"
              "  <img></img>\n  <description></description>\n</expansion>\n");
  fs::create_symlink(t / "elsewhere/Ride.wav", src / "Bought/ride link.wav");
  const std::string long_name = std::string(246, 'n') + ".wav";
  write_exporter_program(src / "Long/Long.xtd", {long_name, "hat.wav"});
  // Two sounds of that name gathered into one folder: the second needs a
  // suffix, and its name is cut to fit.
  write_wav(src / "Flat/A" / long_name, 111);
  write_wav(src / "Flat/B" / long_name, 222);
  // A program whose name leaves no room for its sample folder's suffix,
  // its sound beside it.
  write_wav(src / "Wordy/kick.wav");
  write_track_doc(src / "Wordy" / (std::string(245, 'w') + ".xtd"), kHeader16,
                  program_doc("Wordy", {instrument(bj::array{layer("kick.wav", "kick")})}));

  const auto st = build(src, target);
  ASSERT_EQ(st.at("built_count"), 4) << bj::serialize(st);
  EXPECT_EQ(st.at("failed_count"), 0);
  EXPECT_TRUE(logged(st, "Bought: its own Expansion.xml (title \"Night Market\", identifier \"com.vendor.nightmarket\", "
                     "manufacturer \"Vendor Co\") was replaced by the builder's"))
      << bj::serialize(st.at("logs"));
  bool named = false;
  for (const auto& l : summary_of(st, "Bought").at("left_out").as_array())
    named |= l.at("file") == "ride link.wav" && std::string_view(l.at("reason").as_string()).find("link") != std::string_view::npos;
  EXPECT_TRUE(named) << bj::serialize(summary_of(st, "Bought"));

  const bj::object found = read_back(target);
  std::size_t landed = 0;
  for (const auto& [program, refs] : found.at("Long").at("programs").as_object())
    for (const auto& r : refs.as_array()) {
      EXPECT_FALSE(r.at(1).is_null()) << r;
      landed += !r.at(1).is_null();
    }
  EXPECT_GE(landed, 2u);
  EXPECT_TRUE(fs::exists(target / "Long" / (fs::path(program_of(found.at("Long").as_object(), ".xtd")).stem().string() +
                                            "_[TrackData]") / long_name));
  EXPECT_TRUE(summary_of(st, "Long").at("missing_samples").as_array().empty());
  expect_summary_matches(summary_of(st, "Long"), found.at("Long").as_object(), "Long");

  std::set<std::string> flat_plays;
  for (const auto& [program, refs] : found.at("Flat").at("programs").as_object())
    for (const auto& r : refs.as_array())
      if (!r.at(1).is_null()) flat_plays.emplace(r.at(1).as_string());
  ASSERT_EQ(flat_plays.size(), 2u) << bj::serialize(found.at("Flat"));
  std::set<std::uintmax_t> sizes;
  for (const auto& f : flat_plays) {
    EXPECT_LE(fs::path(f).filename().string().size(), 255u);
    sizes.insert(fs::file_size(target / "Flat" / f));
  }
  EXPECT_EQ(sizes.size(), 2u);  // both sounds, not one twice
  EXPECT_TRUE(logged(st, "Flat: ")) << bj::serialize(st.at("logs"));
  EXPECT_TRUE(logged(st, " is there as ")) << bj::serialize(st.at("logs"));

  const std::string wordy = program_of(found.at("Wordy").as_object(), ".xtd");
  EXPECT_LE(wordy.size() - 4 + std::string("_[TrackData]").size(), 255u);
  ASSERT_EQ(found.at("Wordy").at("programs").at(wordy).as_array().size(), 1u);
  EXPECT_FALSE(found.at("Wordy").at("programs").at(wordy).at(0).at(1).is_null()) << bj::serialize(found.at("Wordy"));
  EXPECT_TRUE(logged(st, "Wordy: the program name ")) << bj::serialize(st.at("logs"));
}

}  // namespace

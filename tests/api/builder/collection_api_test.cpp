// A producer's whole collection packaged at once: kits of every shape (two
// programs, legacy drum and keygroup programs with absolute and Windows sample
// paths, flat kits of 100 and 130 sounds, sounds only in sub-folders, a huge
// file that is not audio, a missing sample, a very long program name, a
// reference outside the kit, a producer's folder in the way, the app's own
// format exports). Every built expansion is read back with outside tools
// (xmllint, Python's gzip and json, soxi), and the summary and the closing
// message must name every item that is not in an expansion.
#include "api/builder/run_build.h"
#include "api/harness.h"
#include "api/tool_run.h"

#include "unit/artwork/pictures.h"
#include "unit/expansion_builder/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace eb_test;

// Reads every expansion below the target the way another program would and
// prints what it found as one JSON object per expansion folder.
constexpr const char* kChecker = R"PY(
import gzip, json, os, subprocess, sys
import xml.etree.ElementTree as ET
AUDIO = ('.wav', '.aif', '.aiff', '.flac', '.mp3', '.ogg', '.snd')
def decodes(p):
    return subprocess.run(['soxi', p], capture_output=True).returncode == 0
def wellformed(p):
    return subprocess.run(['xmllint', '--noout', p], capture_output=True).returncode == 0
out = {}
root = sys.argv[1]
for name in sorted(os.listdir(root)):
    exp = os.path.join(root, name)
    if name.startswith('.') or not os.path.isdir(exp):
        continue
    e = {'programs': {}, 'sounds': [], 'xml_ok': False, 'img': None, 'img_exists': False, 'type': None, 'title': None}
    xml = os.path.join(exp, 'Expansion.xml')
    if os.path.exists(xml):
        e['xml_ok'] = wellformed(xml)
        doc = ET.parse(xml).getroot()
        e['img'] = (doc.findtext('img') or '').strip()
        e['img_exists'] = bool(e['img']) and os.path.isfile(os.path.join(exp, e['img']))
        e['type'] = doc.findtext('type')
        e['title'] = doc.findtext('title')
    for dirpath, dirs, files in os.walk(exp):
        for f in files:
            rel = os.path.relpath(os.path.join(dirpath, f), exp)
            if f.lower().endswith(AUDIO):
                e['sounds'].append(rel)
    for f in sorted(os.listdir(exp)):
        p = os.path.join(exp, f)
        stem, ext = os.path.splitext(f)
        prog = {'ok': False, 'samples': [], 'missing': [], 'undecodable': [], 'pads': 0}
        if ext.lower() == '.xtd':
            t = gzip.open(p).read().decode()
            d = json.loads(t[t.index('{'):])
            prog['ok'] = d['data']['name'] == stem
            for inst in d['data']['program']['drum']['instruments']:
                sampled = [l['sampleFile'] for l in inst.get('layersv', []) if l.get('sampleFile')]
                if sampled:
                    prog['pads'] += 1
                for s in sampled:
                    path = os.path.join(exp, stem + '_[TrackData]', s)
                    prog['samples'].append(os.path.relpath(path, exp))
        elif ext.lower() == '.xpm':
            prog['ok'] = wellformed(p)
            for s in ET.parse(p).getroot().iter('SampleFile'):
                if s.text and s.text.strip():
                    prog['pads'] += 1
                    path = os.path.join(exp, s.text.strip())
                    prog['samples'].append(os.path.relpath(path, exp) if not os.path.isabs(s.text.strip()) else s.text.strip())
        else:
            continue
        for s in prog['samples']:
            full = s if os.path.isabs(s) else os.path.join(exp, s)
            if not os.path.isfile(full):
                prog['missing'].append(s)
            elif not decodes(full):
                prog['undecodable'].append(s)
        e['programs'][f] = prog
    out[name] = e
print(json.dumps(out))
)PY";

class Collection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new api::Engine(); }
  static void TearDownTestSuite() { delete engine_; }

  static bj::object build(const bj::object& opts) { return builder_test::run_build(*engine_, opts); }

  static bj::object read_back(const fs::path& target) {
    const auto r = testtool::run({"python3", "-", target.string()}, {.input = kChecker, .with_stderr = false});
    EXPECT_EQ(r.code, 0) << r.out;
    return bj::parse(r.out).as_object();
  }

  static api::Engine* engine_;
};
api::Engine* Collection::engine_ = nullptr;

using builder_test::summary_of;

std::set<std::string> texts(const bj::array& items, std::string_view key) {
  std::set<std::string> out;
  for (const auto& i : items) out.emplace(i.at(key).as_string());
  return out;
}

std::string legacy_drum(const std::string& name, const std::vector<std::string>& files) {
  std::vector<mpc_exporter::TrackDataPad> pads;
  for (const auto& f : files) pads.push_back({fs::path(f).stem().string(), f, "Kick"});
  return mpc_exporter::legacy_drum_program_text(name, pads);
}

void make_collection(const fs::path& src) {
  // Two programs: track data and a keygroup beside it whose sample is named by
  // its old absolute place.
  write_exporter_program(src / "Twin/Twin A.xtd", {"kick.wav", "snare.wav"});
  write_wav(src / "Twin/808.wav");
  write_bytes(src / "Twin/Sub Glide 808.xpm",
              mpc_exporter::keygroup_program_text("Sub Glide 808", (src / "Twin/808.wav").string(), "808", 36, 0.1f));
  // Keygroups only.
  write_wav(src / "Keys Only/rhodes.wav");
  write_bytes(src / "Keys Only/Rhodes.xpm",
              mpc_exporter::keygroup_program_text("Rhodes", "C:\\Users\\me\\Samples\\rhodes.wav", "rhodes", 60, 0));
  // A legacy drum program naming its sounds by Windows paths; the sounds sit
  // in a folder of the kit.
  write_wav(src / "Legacy Drums/Sounds/kick.wav");
  write_wav(src / "Legacy Drums/Sounds/hat.wav");
  write_bytes(src / "Legacy Drums/Boom Bap.xpm",
              legacy_drum("Boom Bap", {"C:\\Users\\me\\kick.wav", "D:\\old\\hat.wav"}));
  // Track data naming a sound beside it by a Windows path.
  write_wav(src / "Win Paths/snare.wav");
  {
    bj::array insts{instrument(bj::array{layer("C:\\Users\\me\\Samples\\snare.wav", "snare")})};
    write_track_doc(src / "Win Paths/Snares.xtd", kHeader16, program_doc("Snares", insts));
  }
  // Flat kits of sounds, 100 and 130.
  for (int i = 0; i < 100; ++i) write_wav(src / "Flat 100" / fmt::format("{:03} hit.wav", i));
  for (int i = 0; i < 130; ++i) write_wav(src / "Flat 130" / fmt::format("{:03} hit.wav", i));
  // Sounds only in sub-folders, two of them of one name.
  for (const char* f : {"Kicks/01.wav", "Kicks/02.wav", "Snares/01.wav", "Snares/Rims/rim.wav"})
    write_wav(src / "Nested" / f);
  // A 2 GB "take" that is no audio at all (sparse, so it costs no disk).
  write_wav(src / "Huge/kick.wav");
  write_bytes(src / "Huge/huge take.wav", "");
  fs::resize_file(src / "Huge/huge take.wav", std::uintmax_t{2} << 30);
  // A program naming a sample that is not there.
  write_exporter_program(src / "Missing/Gone.xtd", {"001_kick.wav", "002_snare.wav"});
  fs::remove(src / "Missing/Gone_[TrackData]/002_snare.wav");
  // A program name of 240 bytes.
  write_exporter_program(src / "Long/Short.xtd", {"kick.wav", "hat.wav", "clap.wav"});
  fs::rename(src / "Long/Short.xtd", src / "Long" / (std::string(240, 'L') + ".xtd"));
  fs::rename(src / "Long/Short_[TrackData]", src / "Long" / (std::string(240, 'L') + "_[TrackData]"));
  // A reference to a sound outside the kit that the kit does not have.
  write_wav(src.parent_path() / "elsewhere/tom.wav");
  {
    bj::array insts{instrument(bj::array{layer((src.parent_path() / "elsewhere/tom.wav").string(), "tom")})};
    write_track_doc(src / "Outside/Toms.xtd", kHeader16, program_doc("Toms", insts));
  }
  // Plain kits, and one whose expansion name is a producer's folder.
  for (const char* k : {"Plain 1", "Plain 2", "Plain 3", "Plain 4", "Taken"})
    write_exporter_program(src / k / "Drums.xtd", {"kick.wav"});
  // What the app itself writes beside the expansions is no kit.
  write_wav(src / "Format Exports/Some Kit/Samples/001_kick.wav");
}

TEST_F(Collection, EveryProgramAndSoundIsPackagedOrNamed) {
  TempDir t;
  const fs::path src = t / "Collection", target = t / "Out";
  make_collection(src);
  write_bytes(target / "Taken/my notes.txt", "mine");

  const bj::object st = build({{"source", src.string()}, {"target", target.string()}});
  ASSERT_EQ(st.at("total_kits"), 16) << bj::serialize(st);
  EXPECT_EQ(st.at("built_count"), 15);
  EXPECT_EQ(st.at("skipped_count"), 1);
  EXPECT_EQ(st.at("failed_count"), 0);
  EXPECT_EQ(texts(st.at("skipped_kits").as_array(), "name"), (std::set<std::string>{"Taken"}));
  EXPECT_EQ(read_bytes(target / "Taken/my notes.txt"), "mine");

  const bj::object found = read_back(target);
  for (const auto& [name, e] : found) {
    if (name == "Taken") continue;
    EXPECT_TRUE(e.at("xml_ok").as_bool()) << name;
    // Expansion.xml names a cover only when there is one.
    EXPECT_TRUE(e.at("img_exists").as_bool() || e.at("img") == "") << name;
    for (const auto& [program, p] : e.at("programs").as_object()) {
      EXPECT_TRUE(p.at("ok").as_bool()) << name << "/" << program;
      EXPECT_TRUE(p.at("undecodable").as_array().empty()) << name << "/" << program << ": " << bj::serialize(p);
      // Whatever a program names and the expansion lacks is in its summary.
      std::set<std::string> named;
      for (const auto* key : {"missing_samples", "unresolved_references"})
        for (const auto& m : summary_of(st, std::string(name)).at(key).as_array())
          named.emplace(m.at("reference").as_string());
      for (const auto& m : p.at("missing").as_array()) {
        const std::string bare = fs::path(std::string(m.as_string())).filename().string();
        EXPECT_TRUE(std::any_of(named.begin(), named.end(),
                                [&](const std::string& n) { return n == m.as_string() || n.ends_with(bare); }))
            << name << "/" << program << " misses " << m << " without a word";
      }
    }
  }
  auto programs_of = [&](const char* kit) {
    std::set<std::string> out;
    for (const auto& [program, p] : found.at(kit).at("programs").as_object()) out.emplace(program);
    return out;
  };
  auto pads_of = [&](const char* kit) {
    std::size_t pads = 0;
    for (const auto& [program, p] : found.at(kit).at("programs").as_object()) pads += p.at("pads").to_number<std::size_t>();
    return pads;
  };

  // Both programs of the twin kit, the keygroup playing the kit's own copy.
  EXPECT_EQ(programs_of("Twin"), (std::set<std::string>{"Kit-Drums-Twin A.xtd", "Prog-Bass-Sub Glide 808.xpm"}));
  EXPECT_EQ(summary_of(st, "Twin").at("programs"), 2);
  EXPECT_EQ(found.at("Twin").at("programs").at("Prog-Bass-Sub Glide 808.xpm").at("samples"), (bj::array{"808.wav"}));
  EXPECT_EQ(found.at("Twin").at("type"), "drum");
  // Keygroups only: typed so, relinked by file name.
  EXPECT_EQ(found.at("Keys Only").at("type"), "keygroup");
  EXPECT_EQ(pads_of("Keys Only"), 1u);
  // The legacy drum program files with the drum kits and plays the kit's sounds.
  EXPECT_EQ(programs_of("Legacy Drums"), (std::set<std::string>{"Kit-Drums-Boom Bap.xpm"}));
  EXPECT_EQ(found.at("Legacy Drums").at("programs").at("Kit-Drums-Boom Bap.xpm").at("samples"),
            (bj::array{"Sounds/kick.wav", "Sounds/hat.wav"}));
  // A Windows path to a sound beside the track data is relinked.
  EXPECT_EQ(pads_of("Win Paths"), 1u);
  EXPECT_TRUE(summary_of(st, "Win Paths").at("unresolved_references").as_array().empty());
  // Flat and nested kits: one sound per pad up to 128; the rest named.
  EXPECT_EQ(pads_of("Flat 100"), 100u);
  EXPECT_EQ(found.at("Flat 100").at("sounds").as_array().size(), 100u);
  EXPECT_EQ(pads_of("Flat 130"), 128u);
  EXPECT_EQ(texts(summary_of(st, "Flat 130").at("left_out").as_array(), "file"),
            (std::set<std::string>{"Kit-Drums-Flat 130_[TrackData]/128 hit.wav", "Kit-Drums-Flat 130_[TrackData]/129 hit.wav"}));
  EXPECT_EQ(pads_of("Nested"), 4u);
  // The file that is not audio is left out and named; the real sound plays.
  EXPECT_EQ(pads_of("Huge"), 1u);
  EXPECT_EQ(texts(summary_of(st, "Huge").at("left_out").as_array(), "file"), (std::set<std::string>{"huge take.wav"}));
  // The missing sample is named.
  EXPECT_EQ(summary_of(st, "Missing").at("missing_samples"),
            (bj::array{bj::object{{"program", "Kit-Drums-Gone.xtd"}, {"reference", "002_snare.wav"}}}));
  // The long name is cut to fit and still plays its three sounds.
  EXPECT_EQ(pads_of("Long"), 3u);
  for (const auto& [program, p] : found.at("Long").at("programs").as_object()) {
    EXPECT_TRUE(p.at("missing").as_array().empty()) << program;
    EXPECT_LE(program.size() - 4 + std::string("_[TrackData]").size(), 255u);
  }
  // The sound outside the kit is copied in, plays, and is named so.
  EXPECT_TRUE(summary_of(st, "Outside").at("unresolved_references").as_array().empty());
  EXPECT_EQ(summary_of(st, "Outside").at("relinked_references").as_array().size(), 1u);
  EXPECT_EQ(pads_of("Outside"), 1u);
  for (const auto& [program, p] : found.at("Outside").at("programs").as_object())
    EXPECT_TRUE(p.at("missing").as_array().empty()) << program;
  // Kits whose programs share a name get program names the browser tells apart.
  EXPECT_EQ(programs_of("Plain 1"), (std::set<std::string>{"Kit-Drums-Plain 1 Drums.xtd"}));
  std::set<std::string> every_program;
  std::size_t count = 0;
  for (const auto& [name, e] : found)
    for (const auto& [program, p] : e.at("programs").as_object()) every_program.insert(program), ++count;
  EXPECT_EQ(every_program.size(), count);
  // The app's own exports are not a kit.
  EXPECT_FALSE(found.contains("Format Exports"));

  // The closing message names what was skipped and what is not whole.
  const std::string message(st.at("message").as_string());
  EXPECT_TRUE(message.starts_with("Converted 15 of 16 kits")) << message;
  for (const char* kit : {"Taken", "Flat 130", "Huge", "Missing"})
    EXPECT_NE(message.find(kit), std::string::npos) << kit << " is not named in: " << message;
  for (const char* kit : {"Twin", "Flat 100", "Nested", "Plain 1", "Outside"})
    EXPECT_EQ(message.find(std::string(kit) + ","), std::string::npos) << kit << " is named in: " << message;
  for (const auto& line : st.at("logs").as_array()) EXPECT_NE(line, "All expansion conversions completed successfully!");
}

TEST_F(Collection, ACustomCoverThatCannotBeUsedIsReportedForEveryKit) {
  TempDir t;
  const fs::path src = t / "Src";
  for (const char* k : {"One", "Two", "Three", "Four"}) write_exporter_program(src / k / "Drums.xtd", {"kick.wav"});
  write_bytes(t / "broken.jpg", "not a picture");
  const std::vector<std::pair<std::string, std::string>> cases{
      {(t / "nowhere.jpg").string(), "custom"}, {(t / "broken.jpg").string(), "custom"},
      {(t / "broken.jpg").string(), "none"}};
  for (const auto& [picture, choice] : cases) {
    const fs::path out = t / ("Out-" + choice + fs::path(picture).stem().string());
    const bj::object st =
        build({{"source", src.string()}, {"target", out.string()}, {"custom_image_path", picture}, {"artwork_choice", choice}});
    ASSERT_EQ(st.at("built_count"), 4) << bj::serialize(st);
    // One picture that cannot be used is said in one text for every kit.
    std::set<std::string> notes;
    for (const auto& s : st.at("kit_summaries").as_array()) {
      EXPECT_EQ(s.at("artwork_status"), "none") << picture;
      const std::string note(s.at("artwork_note").as_string());
      EXPECT_TRUE(note.starts_with("The custom picture " + picture + " was not used")) << note;
      notes.insert(note);
    }
    EXPECT_EQ(notes.size(), 1u) << picture;
    EXPECT_EQ(std::string(st.at("message").as_string()).find("Successfully"), std::string::npos);
    const bj::object found = read_back(out);
    for (const auto& [name, e] : found) {
      EXPECT_EQ(e.at("img"), "") << name;
      EXPECT_TRUE(e.at("xml_ok").as_bool());
    }
  }
}

// A rebuild of an expansion the builder made keeps what the producer put in it
// since: a take in the sample folder, a sound and notes at the top, and the
// title they gave it.
TEST_F(Collection, ARebuildKeepsWhatTheProducerAdded) {
  TempDir t;
  write_exporter_program(t / "Src/Keep/Drums.xtd", {"kick.wav", "snare.wav"});
  const bj::object opts{{"source", (t / "Src").string()}, {"target", (t / "Out").string()}};
  ASSERT_EQ(build(opts).at("built_count"), 1);
  const fs::path exp = t / "Out/Keep";
  const std::string samples = "Kit-Drums-Drums_[TrackData]";
  ASSERT_TRUE(fs::is_directory(exp / samples));
  write_wav(exp / samples / "extra_take.wav", 333);
  write_wav(exp / "new_vocal.wav", 444);
  write_bytes(exp / "notes.txt", "my notes");
  std::string xml = read_bytes(exp / "Expansion.xml");
  const std::size_t at = xml.find("<title>Keep</title>");
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, std::string("<title>Keep</title>").size(), "<title>My Own Title</title>");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_bytes(exp / "Expansion.xml", xml);
  std::map<std::string, std::string> added;
  for (const std::string f : {samples + "/extra_take.wav", std::string("new_vocal.wav"), std::string("notes.txt")})
    added[f] = sha256_hex(read_bytes(exp / f));

  const bj::object st = build(opts);
  ASSERT_EQ(st.at("built_count"), 1) << bj::serialize(st);
  for (const auto& [f, digest] : added) EXPECT_EQ(sha256_hex(read_bytes(exp / f)), digest) << f;
  EXPECT_EQ(read_back(t / "Out").at("Keep").at("title"), "My Own Title");
  bool logged = false;
  for (const auto& line : st.at("logs").as_array())
    logged |= std::string(line.as_string()).starts_with("Keep: kept 3 files you added:");
  EXPECT_TRUE(logged) << bj::serialize(st.at("logs"));
  // The engine's own files are still replaced: a third build is the same.
  ASSERT_EQ(build(opts).at("built_count"), 1);
  for (const auto& [f, digest] : added) EXPECT_EQ(sha256_hex(read_bytes(exp / f)), digest) << f;
}

// Kits whose names share their first 120 bytes, built side by side, each come
// out whole, and no unfinished folder is left.
TEST_F(Collection, SameNamedKitsBuiltSideBySideComeOutWhole) {
  TempDir t;
  const std::string prefix(120, 'P');
  std::vector<std::string> sounds;
  for (int i = 0; i < 40; ++i) sounds.push_back(fmt::format("{:02}.wav", i));
  for (int k = 1; k <= 6; ++k) write_exporter_program(t / "Src" / fmt::format("{} {}", prefix, k) / "Drums.xtd", sounds);
  const bj::object st = build({{"source", (t / "Src").string()}, {"target", (t / "Out").string()}});
  EXPECT_EQ(st.at("built_count"), 6) << bj::serialize(st);
  EXPECT_EQ(st.at("failed_count"), 0);
  for (const auto& s : st.at("kit_summaries").as_array()) EXPECT_EQ(s.at("samples"), 40) << s;
  const bj::object found = read_back(t / "Out");
  EXPECT_EQ(found.size(), 6u);
  for (const auto& [name, e] : found)
    for (const auto& [program, p] : e.at("programs").as_object()) {
      EXPECT_EQ(p.at("pads"), 40) << name;
      EXPECT_TRUE(p.at("missing").as_array().empty()) << name;
    }
  for (const auto& e : fs::directory_iterator(t / "Out"))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

}  // namespace

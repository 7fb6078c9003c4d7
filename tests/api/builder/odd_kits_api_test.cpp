// Kits as producers really hand them over: files named .wav that hold no
// sound or half of one, names no memory card can hold, programs that name
// their sounds by bare names kept in Samples/, by Windows paths, by paths
// that climb out of the kit, a 4 GB sound, and another tool's program with
// measured root notes. The expansions are checked with tools nobody here
// wrote: each is copied onto a FAT32 image with mcopy and read back whole,
// every program names only files that are there, and soxi opens every sound
// a program plays.
#include <gtest/gtest.h>

#include "api/builder/run_build.h"
#include "api/harness.h"
#include "api/tool_run.h"
#include "unit/expansion_builder/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace eb_test;

// Per expansion: what its programs name and whether each is there and
// decodes, the names a card cannot hold, and whether the whole folder comes
// back from a FAT32 image byte for byte.
constexpr const char* kChecker = R"PY(
import gzip, hashlib, json, os, subprocess, sys, tempfile
import xml.etree.ElementTree as ET
AUDIO = ('.wav', '.aif', '.aiff', '.flac', '.mp3', '.ogg', '.snd')
DEVICES = {'con', 'prn', 'aux', 'nul'} | {p + str(d) for p in ('com', 'lpt') for d in range(10)}
def bad_name(n):
    if any(c in '"*:<>?\\|' or ord(c) < 32 or ord(c) == 127 for c in n): return 'character'
    if n != n.strip() or n.endswith('.'): return 'ends'
    if n.split('.')[0].lower() in DEVICES: return 'device'
    return None
def tree(root):
    out = {}
    for d, dirs, files in os.walk(root):
        for f in files:
            p = os.path.join(d, f)
            out[os.path.relpath(p, root)] = hashlib.sha256(open(p, 'rb').read()).hexdigest()
    return out
def decodes(p):
    return subprocess.run(['soxi', p], capture_output=True).returncode == 0
def fat_round_trip(exp):
    with tempfile.TemporaryDirectory() as tmp:
        img = os.path.join(tmp, 'card.img')
        with open(img, 'wb') as f: f.truncate(64 << 20)
        subprocess.run(['mkfs.fat', '-F', '32', img], check=True, capture_output=True)
        put = subprocess.run(['mcopy', '-s', '-i', img, exp, '::'], capture_output=True, stdin=subprocess.DEVNULL)
        back = os.path.join(tmp, 'back')
        os.mkdir(back)
        get = subprocess.run(['mcopy', '-s', '-i', img, '::' + os.path.basename(exp), back], capture_output=True,
                             stdin=subprocess.DEVNULL)
        copied = os.path.join(back, os.path.basename(exp))
        return put.returncode == 0 and get.returncode == 0 and tree(copied) == tree(exp)
out = {}
root = sys.argv[1]
for name in sorted(os.listdir(root)):
    exp = os.path.join(root, name)
    if name.startswith('.') or not os.path.isdir(exp):
        continue
    e = {'programs': {}, 'bad_names': [], 'sounds': [], 'fat_whole': fat_round_trip(exp)}
    for d, dirs, files in os.walk(exp):
        for n in dirs + files:
            rel = os.path.relpath(os.path.join(d, n), exp)
            if bad_name(n): e['bad_names'].append(rel)
        for f in files:
            if f.lower().endswith(AUDIO): e['sounds'].append(os.path.relpath(os.path.join(d, f), exp))
        for f in files:
            p = os.path.join(d, f)
            stem, ext = os.path.splitext(f)
            named, roots, colours = [], [], []
            if ext.lower() == '.xtd':
                t = gzip.open(p).read().decode()
                data = json.loads(t[t.index('{'):])['data']
                pads = data['program'].get('programPads', {}).get('pads', {})
                colours = [pads.get('value%d' % i) for i in range(4)]
                base = os.path.join(d, stem + '_[TrackData]')
                for inst in data['program']['drum']['instruments']:
                    for l in inst.get('layersv', []):
                        if l.get('sampleFile', '').strip():
                            named.append(os.path.join(base, l['sampleFile']))
                            roots.append(l.get('rootNote'))
                named += [os.path.join(base, s['path']) for s in data.get('samples', []) if s.get('path', '').strip()]
            elif ext.lower() == '.xpm':
                for s in ET.parse(p).getroot().iter('SampleFile'):
                    if s.text and s.text.strip():
                        named.append(os.path.join(d, s.text.strip().replace('\\', '/')))
            else:
                continue
            e['programs'][os.path.relpath(p, exp)] = {
                'plays': [os.path.relpath(n, exp) for n in named],
                'absent': [os.path.relpath(n, exp) for n in named if not os.path.isfile(n)],
                'undecodable': [os.path.relpath(n, exp) for n in named if os.path.isfile(n) and not decodes(n)],
                'roots': roots, 'colours': colours}
    out[name] = e
print(json.dumps(out))
)PY";

class OddKits : public builder_test::EngineSuite {};

using builder_test::summary_of;

std::map<std::string, std::string> left_out_of(const bj::object& summary) {
  std::map<std::string, std::string> out;
  for (const auto& l : summary.at("left_out").as_array())
    out[std::string(l.at("file").as_string())] = std::string(l.at("reason").as_string());
  return out;
}

std::set<std::string> missing_of(const bj::object& summary) {
  std::set<std::string> out;
  for (const auto& m : summary.at("missing_samples").as_array()) out.emplace(m.at("reference").as_string());
  return out;
}

// The first `n` bytes of a real WAV: a header cut off in its format chunk.
std::string truncated_wav(const fs::path& scratch, std::size_t n) {
  write_wav(scratch, 500);
  return read_bytes(scratch).substr(0, n);
}

// An ID3 tag and then noise, as a download page saves under a .wav name.
std::string id3_and_noise() {
  std::string b = std::string("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0');
  std::uint32_t x = 12345;
  for (int i = 0; i < 6000; ++i) {
    x = x * 1103515245u + 12345u;
    b.push_back(static_cast<char>(x >> 24));
  }
  return b;
}

// A program in the writer's layout whose pads name the given references.
void write_program(const fs::path& xtd, const std::vector<std::string>& refs) {
  bj::array insts;
  for (const auto& r : refs) insts.push_back(instrument(bj::array{layer(r, fs::path(r).stem().string())}));
  write_track_doc(xtd, kHeader16, program_doc(xtd.stem().string(), std::move(insts)));
}

// Another tool's program (no synthesis section, so the builder writes it
// anew) whose layers carry the notes their sounds were measured at.
void write_foreign_program(const fs::path& xtd, const std::vector<std::pair<std::string, int>>& sounds) {
  bj::array insts;
  for (const auto& [file, root] : sounds) {
    bj::object l = layer(file, fs::path(file).stem().string());
    l["rootNote"] = root;
    bj::object inst;
    inst["version"] = 15;
    inst["layersv"] = bj::array{std::move(l)};
    insts.push_back(std::move(inst));
  }
  write_track_doc(xtd, kHeader16, program_doc(xtd.stem().string(), std::move(insts)));
}

TEST_F(OddKits, TheExpansionsGoOntoACardWholeAndEveryPadPlaysASoundThatIsThere) {
  TempDir t;
  const fs::path src = t / "Odd", target = t / "Out";

  // A folder of sounds without a program: two that are no sound, and names
  // no card can hold.
  const fs::path flat = src / "Flat Odds";
  write_bytes(flat / "NotRiff_Snare.wav", id3_and_noise());
  write_bytes(flat / "Truncated_Hat.wav", truncated_wav(t / "scratch.wav", 30));
  const std::vector<std::string> odd_names{"Kick_Good.wav", " Snare.wav",    "a\\b.wav",     "Clap: Hard?.wav",
                                           "CON.wav",       "nul.wav",       "Tab\tHit.wav", "Perc*|\"<>.wav",
                                           "Kicks./K2.wav", "Snares /R.wav", "Ride.wav",     "RIDE.wav"};
  for (std::size_t i = 0; i < odd_names.size(); ++i) write_wav(flat / odd_names[i], 300 + static_cast<int>(i));

  // Bare names whose sounds live only in Samples/, and one name two sounds
  // share.
  const fs::path bare = src / "Bare Names";
  for (const char* f : {"Samples/Kick_1.wav", "Samples/Snare_2.wav", "Samples/Hat_3.wav", "A/Dup.wav", "B/Dup.wav"})
    write_wav(bare / f, 400);
  write_program(bare / "Drums.xtd", {"Kick_1.wav", "Snare_2.wav", "Hat_3.wav", "Dup.wav"});

  // Windows paths (one whose file the kit keeps elsewhere, one gone), paths
  // that climb out of the kit (one to a sound there, one to nothing), in
  // both program formats.
  write_wav(t / "elsewhere/Ride Far.wav", 450);
  const fs::path paths = src / "Paths";
  write_wav(paths / "Other/Tom.wav", 460);
  write_wav(paths / "Sounds/kick.wav", 470);
  write_program(paths / "Toms.xtd", {"C:\\Users\\me\\Music\\Kit\\Sounds\\Tom.wav", "D:\\Gone\\Vanished.wav",
                                     "../../elsewhere/Ride Far.wav", "../../elsewhere/Nothing.wav"});
  {
    std::vector<mpc_exporter::TrackDataPad> pads;
    for (const std::string f : {"Sounds/kick.wav", "..\\..\\elsewhere\\Gone.wav", "D:\\old\\Away.wav"})
      pads.push_back({fs::path(f).stem().string(), f, "Kick"});
    write_bytes(paths / "Boom.xpm", mpc_exporter::legacy_drum_program_text("Boom", pads));
  }

  // A 4 GB sound its program names: a real header claiming it, and the
  // rest never written, so it takes no room on disk.
  const fs::path huge = src / "Huge";
  write_wav(huge / "Huge_[TrackData]/Small.wav", 480);
  write_wav(huge / "Huge_[TrackData]/Huge.wav", 2000);
  fs::resize_file(huge / "Huge_[TrackData]/Huge.wav", std::uintmax_t{4} << 30);
  write_program(huge / "Huge.xtd", {"Small.wav", "Huge.wav"});

  // Another tool's program with measured roots, keys among its sounds.
  const fs::path roots = src / "Roots";
  const std::vector<std::pair<std::string, int>> rooted{
      {"Rhodes Chord.wav", 48}, {"Piano C3.wav", 60}, {"Bass Sub.wav", 33}, {"Lead Saw.wav", 72}};
  for (const auto& [f, n] : rooted) write_wav(roots / "Keys_[TrackData]" / f, 490);
  write_foreign_program(roots / "Keys.xtd", rooted);

  const bj::object st = builder_test::run_build(*engine_, {{"source", src.string()}, {"target", target.string()}});
  ASSERT_EQ(st.at("built_count"), 5) << bj::serialize(st);
  const auto r = testtool::run({"python3", "-", target.string()}, {.input = kChecker, .with_stderr = false});
  ASSERT_EQ(r.code, 0) << r.out;
  const bj::object found = bj::parse(r.out).as_object();
  ASSERT_EQ(found.size(), 5u) << r.out;

  for (const auto& [name, e] : found) {
    SCOPED_TRACE(std::string(name));
    EXPECT_TRUE(e.at("fat_whole").as_bool()) << "the expansion does not come back whole from a FAT32 card";
    EXPECT_TRUE(e.at("bad_names").as_array().empty()) << bj::serialize(e.at("bad_names"));
    for (const auto& [program, p] : e.at("programs").as_object()) {
      EXPECT_TRUE(p.at("absent").as_array().empty()) << program << " names " << bj::serialize(p.at("absent"));
      EXPECT_TRUE(p.at("undecodable").as_array().empty()) << program << " plays " << bj::serialize(p.at("undecodable"));
    }
  }

  // Only the sounds that decode are on pads, one each; the two others are
  // named with why, and every rename is listed.
  {
    const auto& summary = summary_of(st, "Flat Odds");
    const auto& e = found.at("Flat Odds").as_object();
    ASSERT_EQ(e.at("programs").as_object().size(), 1u) << bj::serialize(e);
    // Pads and the program's sample list name each sound once.
    const auto& plays = e.at("programs").as_object().begin()->value().at("plays").as_array();
    std::set<std::string> distinct;
    for (const auto& p : plays) distinct.emplace(p.as_string());
    EXPECT_EQ(distinct.size(), odd_names.size()) << bj::serialize(plays);
    EXPECT_EQ(e.at("sounds").as_array().size(), odd_names.size());
    const auto left = left_out_of(summary);
    EXPECT_NE(left.at("NotRiff_Snare.wav").find("holds no WAV audio"), std::string::npos)
        << left.at("NotRiff_Snare.wav");
    EXPECT_NE(left.at("Truncated_Hat.wav").find("left out of the expansion"), std::string::npos)
        << left.at("Truncated_Hat.wav");
    EXPECT_EQ(left.size(), 2u) << bj::serialize(summary.at("left_out"));
    std::map<std::string, std::string> renames;
    for (const auto& c : summary.at("card_renames").as_array())
      renames[std::string(c.at("from").as_string())] = std::string(c.at("to").as_string());
    const std::map<std::string, std::string> want{{" Snare.wav", "Snare.wav"},
                                                  {"a\\b.wav", "a_b.wav"},
                                                  {"Clap: Hard?.wav", "Clap_ Hard_.wav"},
                                                  {"CON.wav", "CON_.wav"},
                                                  {"nul.wav", "nul_.wav"},
                                                  {"Tab\tHit.wav", "Tab_Hit.wav"},
                                                  {"Perc*|\"<>.wav", "Perc_____.wav"},
                                                  {"Kicks.", "Kicks"},
                                                  {"Snares ", "Snares"},
                                                  {"Ride.wav", "Ride 2.wav"}};
    EXPECT_EQ(renames, want) << bj::serialize(summary.at("card_renames"));
    // Each sound plays from the one copy of it, under the card's name.
    std::set<std::string> played;
    for (const auto& p : plays) played.insert(fs::path(std::string(p.as_string())).filename().string());
    for (const char* n :
         {"Kick_Good.wav", "Snare.wav", "a_b.wav", "CON_.wav", "nul_.wav", "RIDE.wav", "Ride 2.wav", "K2.wav", "R.wav"})
      EXPECT_TRUE(played.contains(n)) << n << " is on no pad: " << bj::serialize(plays);
  }

  // Bare names find their sounds in Samples/; a name two sounds share plays
  // the first and names both.
  {
    const auto& summary = summary_of(st, "Bare Names");
    EXPECT_TRUE(summary.at("missing_samples").as_array().empty()) << bj::serialize(summary);
    const auto& programs = found.at("Bare Names").at("programs").as_object();
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs.begin()->value().at("plays").as_array().size(), 4u);
    bool said = false;
    for (const auto& rr : summary.at("relinked_references").as_array())
      said |= rr.at("reference") == "Dup.wav" &&
              std::string_view(rr.at("reason").as_string()).find("A/Dup.wav, B/Dup.wav") != std::string_view::npos;
    EXPECT_TRUE(said) << bj::serialize(summary.at("relinked_references"));
  }

  // A Windows path plays the kit's sound of its file name; what is nowhere
  // leaves its pad empty and is named; nothing climbs out of the expansion.
  {
    const auto& summary = summary_of(st, "Paths");
    EXPECT_EQ(missing_of(summary), (std::set<std::string>{"Vanished.wav", "Nothing.wav", "Gone.wav", "Away.wav"}))
        << bj::serialize(summary);
    std::set<std::string> played;
    for (const auto& [program, p] : found.at("Paths").at("programs").as_object())
      for (const auto& s : p.at("plays").as_array()) {
        played.insert(fs::path(std::string(s.as_string())).filename().string());
        EXPECT_FALSE(std::string_view(s.as_string()).starts_with("..")) << program << " plays " << s;
      }
    EXPECT_EQ(played, (std::set<std::string>{"Tom.wav", "Ride Far.wav", "kick.wav"}));
  }

  // The 4 GB sound is left out, and its program does not name it.
  {
    const auto& summary = summary_of(st, "Huge");
    const auto left = left_out_of(summary);
    ASSERT_TRUE(left.contains("Huge_[TrackData]/Huge.wav")) << bj::serialize(summary.at("left_out"));
    EXPECT_EQ(missing_of(summary), (std::set<std::string>{"Huge.wav"}));
    const auto& programs = found.at("Huge").at("programs").as_object();
    ASSERT_EQ(programs.size(), 1u);
    const auto& plays = programs.begin()->value().at("plays").as_array();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_TRUE(std::string_view(plays[0].as_string()).ends_with("Small.wav"));
  }

  // The program written anew keeps each layer's measured root.
  {
    const auto& programs = found.at("Roots").at("programs").as_object();
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs.begin()->value().at("roots"), (bj::array{48, 60, 33, 72}));
    // Keys pads take the keys' colour; the lead keeps the synths'.
    const auto& colours = programs.begin()->value().at("colours").as_array();
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours[0], 0x20DDCC);
    EXPECT_EQ(colours[1], 0x20DDCC);
    EXPECT_NE(colours[3], 0x20DDCC);
  }
}

}  // namespace

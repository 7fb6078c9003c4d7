// The XML program files of the 2.x generation: the legacy drum program (a
// fixed template of 128 instruments with four layers each) and the keygroup
// program (one sample across the keyboard).
#include <fmt/format.h>

#include "mpc_exporter/internal.h"
#include "text/text.h"

namespace mpc_exporter {

namespace {

// One element per line, two spaces of indent per depth.
class Xml {
 public:
  // The capacity is only a reservation to avoid regrowth; longer text still fits.
  explicit Xml(std::size_t capacity) { out.reserve(capacity); }
  std::string out;

  void indent(int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }
  // The value is pasted as it is, so text that comes from a caller must go through xml_escape
  // first; a raw "&" or "<" would break the document.
  void el(int depth, std::string_view tag, std::string_view value) {
    indent(depth);
    out += '<';
    out += tag;
    out += '>';
    out += value;
    out += "</";
    out += tag;
    out += ">\n";
  }
  // Integers of any width land here, and so does a literal 0, because an integer conversion ranks
  // above building a string_view from a null pointer. The formatted string lives until the inner
  // call returns.
  void el(int depth, std::string_view tag, long long value) {
    el(depth, tag, std::string_view(fmt::format("{}", value)));
  }
  void open(int depth, std::string_view tag) {
    indent(depth);
    out += '<';
    out += tag;
    out += ">\n";
  }
  // The attribute value is not escaped either; the calls in use pass formatted numbers.
  void open_attr(int depth, std::string_view tag, std::string_view attr, std::string_view value) {
    indent(depth);
    out += fmt::format("<{} {}=\"{}\">\n", tag, attr, value);
  }
  void close(int depth, std::string_view tag) {
    indent(depth);
    out += "</";
    out += tag;
    out += ">\n";
  }
};

// Leaves MPCVObject open at depth 0, so each program text must close it as its last element.
void head(Xml& x) {
  x.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
  x.open(0, "MPCVObject");
  x.open(1, "Version");
  x.el(2, "File_Version", "2.1");
  x.el(2, "Application", "MPC-V");
  x.el(2, "Application_Version", "2.15.1.1");
  x.el(2, "Platform", "macOS");
  x.close(1, "Version");
}

// The outer element and its first child share one tag, told apart by depth alone. The program
// strip passes route 2 and the instruments pass 0.
void audio_route(Xml& x, int depth, int route) {
  x.open(depth, "AudioRoute");
  x.el(depth + 1, "AudioRoute", route);
  x.el(depth + 1, "AudioRouteSubIndex", 0);
  x.el(depth + 1, "AudioRouteChannelBitmap", 3);
  x.el(depth + 1, "InsertsEnabled", "True");
  x.close(depth, "AudioRoute");
}

// A JSON map of 128 "value<i>" members as element text: pretty-printed with
// four spaces per level from column 0, every quote as &quot;.
template <class F>
void value_map(std::string& out, int indent_levels, F value_of) {
  // Three levels give 12 spaces, which lines the members up under the hand-written JSON around
  // them. The XML depth plays no part here.
  const std::string pad(static_cast<std::size_t>(indent_levels) * 4, ' ');
  for (int i = 0; i < 128; ++i) {
    out += pad;
    out += fmt::format("&quot;value{}&quot;: {}", i, value_of(i));
    // JSON allows no comma after the last member, so value127 ends with a bare line break.
    out += i == 127 ? "\n" : ",\n";
  }
}

// The defaults describe a silent layer: inactive, without a sample, over the full velocity range.
// The rendering loop writes all four layers, so a position without a sound goes out with exactly
// these values.
struct Layer {
  bool active = false;
  // Points at string literals, so nothing is owned and the six decimals appear in the file exactly
  // as spelled.
  const char* volume = "1.000000";
  int vel_start = 0;
  int vel_end = 127;
  std::string name;
  std::string file;
  int root_note = 0;  // 0: the sound's pitch is not known
};

}  // namespace

// Renders the whole program in memory. Each of the 128 instruments is written whether or not it
// has a sound, and entries_of is the one place that maps an instrument to its pads, so colours,
// mute groups and layers agree.
std::string legacy_drum_program_text(std::string_view program_name, std::span<const TrackDataPad> pads,
                                     const ProgramLayout* layout) {
  // The number of pads alone picks the form. With 64 or more, the first 64 become 16 instruments
  // of four zones and later pads are not used; with fewer, each pad gets an instrument with one
  // layer.
  const bool zones64 = pads.size() >= 64;
  // Entries of instrument t (0-based here): layer list of pad indices.
  auto entries_of = [&](int t) {
    // In the zone form instrument 2 takes pads 8, 9, 10 and 11, and instrument 15 ends at pad 63,
    // so no index passes the 64 that the form guarantees. Instruments from 16 on stay empty.
    std::vector<std::size_t> e;
    if (zones64) {
      if (t < 16)
        for (int q = 0; q < 4; ++q) e.push_back(static_cast<std::size_t>(4 * t + q));
    } else if (static_cast<std::size_t>(t) < pads.size()) {
      e.push_back(static_cast<std::size_t>(t));
    }
    return e;
  };

  Xml x(32 * 1024);
  head(x);
  x.out += "  <Program type=\"Drum\">\n";
  x.el(2, "ProgramName", xml_escape(program_name));

  // Pad colours.
  x.indent(2);
  x.out += "<ProgramPads-v2.10>{\n";
  x.out += "    &quot;ProgramPads-v2.10&quot;: {\n";
  x.out += "        &quot;Universal&quot;: {\n";
  x.out += "            &quot;value0&quot;: false\n";
  x.out += "        },\n";
  x.out += "        &quot;Type&quot;: {\n";
  x.out += "            &quot;value0&quot;: 5\n";
  x.out += "        },\n";
  x.out += "        &quot;universalPad&quot;: 2268880,\n";
  x.out += "        &quot;pads&quot;: {\n";
  value_map(x.out, 3, [&](int i) -> std::uint32_t {
    const auto e = entries_of(i);
    // The empty case must return before e[0] is read; such a pad gets colour 0.
    if (e.empty()) return 0u;
    // An entry without its record's family is coloured by its category, and
    // a blank one not at all.
    const TrackDataPad& pad = pads[e[0]];
    return pad.family ? pad_colour(*pad.family) : pad_colour(pad.category);
  });
  x.out += "        },\n";
  x.out += "        &quot;UnusedPads&quot;: {\n";
  x.out += "            &quot;value0&quot;: 1\n";
  x.out += "        }\n";
  x.out += "    }\n";
  x.out += "}</ProgramPads-v2.10>\n";

  x.el(2, "CueBusEnable", "False");
  audio_route(x, 2, 2);
  for (auto s : {"Send1", "Send2", "Send3", "Send4"}) x.el(2, s, "0.000000");
  x.el(2, "Volume", "0.707946");
  x.el(2, "Mute", "False");
  x.el(2, "Solo", "False");
  x.el(2, "Pan", "0.500000");
  x.el(2, "AutomationFilter", 1);
  x.el(2, "Pitch", "0.000000");
  x.el(2, "TuneCoarse", 0);
  x.el(2, "TuneFine", 0);
  x.el(2, "Mono", "False");
  x.el(2, "Program_Polyphony", 0);
  x.el(2, "PortamentoTime", "0.000000");
  x.el(2, "PortamentoLegato", "False");
  x.el(2, "PortamentoQuantized", "False");
  x.el(2, "Program.Xfader.Route", 0);
  x.open(2, "Instruments");

  for (int t = 0; t < 128; ++t) {
    const auto e = entries_of(t);
    // A layout covers the first 16 instruments only, so play is null beyond them and every use
    // below tests it first.
    const PadPlay* play = layout && t < 16 ? &layout->pads[static_cast<std::size_t>(t)] : nullptr;
    int mute = e.empty() ? 0 : detail::mute_group(pads[e[0]]);
    // The layout replaces the group derived from the sound, and a group set to 0 counts as well,
    // since the test asks only whether a value is present. An instrument without a sound keeps 0.
    if (!e.empty() && play && play->mute_group) mute = *play->mute_group;
    int zone_play = 1;
    // A pad the layout sets plays as it says; otherwise its four zones split
    // the velocities (or cycle, for a round robin).
    const bool laid_out = zones64 && t < 16 && play && play->play;
    if (laid_out) {
      // The track-data writer passes false here, because the two formats ask for their own code
      // for the same play mode.
      zone_play = detail::zone_play_code(*play->play, true);
    } else if (zones64 && t < 16) {
      // Only the first zone's file name is looked at, in lower case, so "Hat_RR1.wav" gives 2 for
      // all four zones. Code 0 makes the layers below split the velocities, and instruments
      // outside the zone form keep the initial 1.
      const std::string file = text::to_lower(e.empty() ? std::string_view{} : std::string_view(pads[e[0]].file_name));
      zone_play = (file.find("_rr") != std::string::npos || file.find("cycle") != std::string::npos ||
                   file.find("roundrobin") != std::string::npos)
                      ? 2
                      : 0;
    }
    // Instruments and layers are numbered from 1 in the file, while t and n count from 0.
    x.open_attr(3, "Instrument", "number", fmt::format("{}", t + 1));
    x.el(4, "CueBusEnable", "False");
    audio_route(x, 4, 0);
    for (auto s : {"Send1", "Send2", "Send3", "Send4"}) x.el(4, s, "0.000000");
    x.el(4, "Volume", "0.707946");
    x.el(4, "Mute", "False");
    x.el(4, "Solo", "False");
    x.el(4, "Pan", "0.500000");
    x.el(4, "AutomationFilter", 1);
    x.el(4, "FilterKeytrack", "0.000000");
    x.el(4, "FilterType", 2);
    x.el(4, "Cutoff", "1.000000");
    x.el(4, "Resonance", "0.000000");
    x.el(4, "FilterEnvAmt", "0.000000");
    x.el(4, "TuneCoarse", 0);
    x.el(4, "TuneFine", 0);
    // An instrument in a mute group gets a single voice, the others sixteen. Both elements follow
    // from the same test and must change together.
    x.el(4, "Mono", mute > 0 ? "True" : "False");
    x.el(4, "Polyphony", mute > 0 ? 1 : 16);
    x.el(4, "LowNote", 0);
    x.el(4, "HighNote", 127);
    x.el(4, "IgnoreBaseNote", "False");
    x.el(4, "ZonePlay", zone_play);
    x.el(4, "MuteGroup", mute);
    for (auto s : {"MuteTarget1", "MuteTarget2", "MuteTarget3", "MuteTarget4"}) x.el(4, s, 0);
    for (auto s : {"SimultTarget1", "SimultTarget2", "SimultTarget3", "SimultTarget4"}) x.el(4, s, 0);
    x.el(4, "TriggerMode", 0);
    x.el(4, "WarpTempo", "120.000000");
    x.el(4, "BpmLock", "True");
    x.el(4, "WarpEnable", "False");
    x.el(4, "StretchPercentage", 100);
    x.el(4, "EditAllLayers", "False");
    x.open(4, "Layers");
    for (int n = 0; n < 4; ++n) {
      Layer l;
      // A position without a written file (its source could not be named)
      // plays nothing.
      if (static_cast<std::size_t>(n) < e.size() && !pads[e[static_cast<std::size_t>(n)]].file_name.empty()) {
        const TrackDataPad& p = pads[e[static_cast<std::size_t>(n)]];
        l.active = true;
        l.name = xml_escape(p.sample_name);
        l.file = xml_escape(p.file_name);
        l.root_note = p.root_note.value_or(0);
        // Zones from the layout set the range and may switch a layer off, but its volume stays at
        // 1.000000. A layout that sets the play mode without zones falls through to the fixed
        // ranges when its code is 0.
        if (laid_out && play->zones) {
          const ZoneRange& z = (*play->zones)[static_cast<std::size_t>(n)];
          l.active = z.active;
          l.vel_start = z.vel_start;
          l.vel_end = z.vel_end;
        } else if (zones64 && t < 16 && zone_play == 0) {
          // Adjacent ranges: one zone sounds at each velocity (ghost, body,
          // open, accent from soft to hard).
          static constexpr const char* kVol[] = {"1.000000", "0.620000", "0.680000", "0.580000"};
          // The four arrays are read by the same n and cover 0 to 127 without gap or overlap: zone
          // 2 has 0-44, zone 0 has 45-74, zone 1 has 75-104 and zone 3 has 105-127. Velocity 80
          // therefore sounds zone 1 alone, at volume 0.620000. Moving one bound means moving its
          // neighbour.
          static constexpr int kStart[] = {45, 75, 0, 105};
          static constexpr int kEnd[] = {74, 104, 44, 127};
          l.volume = kVol[n];
          l.vel_start = kStart[n];
          l.vel_end = kEnd[n];
        }
      }
      x.open_attr(5, "Layer", "number", fmt::format("{}", n + 1));
      x.el(6, "Active", l.active ? "True" : "False");
      x.el(6, "Volume", l.volume);
      x.el(6, "Pan", "0.500000");
      x.el(6, "Pitch", "0.000000");
      x.el(6, "TuneCoarse", 0);
      x.el(6, "TuneFine", 0);
      x.el(6, "VelStart", l.vel_start);
      x.el(6, "VelEnd", l.vel_end);
      x.el(6, "SampleStart", 0);
      x.el(6, "SampleEnd", 0);
      x.el(6, "LoopStart", 0);
      x.el(6, "LoopEnd", 0);
      x.el(6, "LoopCrossfadeLength", 0);
      x.el(6, "LoopTune", 0);
      x.el(6, "RootNote", l.root_note);
      x.el(6, "KeyTrack", "False");
      x.el(6, "SampleName", l.name);
      x.el(6, "SampleFile", l.file);
      x.el(6, "SliceIndex", 128);
      x.el(6, "Direction", 0);
      x.el(6, "Offset", 0);
      x.close(5, "Layer");
    }
    x.close(4, "Layers");
    x.close(3, "Instrument");
  }
  x.close(2, "Instruments");

  x.indent(2);
  x.out += "<PadNoteMap-v2.10>{\n";
  x.out += "    &quot;PadNoteMap-v2.10&quot;: {\n";
  x.out += "        &quot;noteForPad&quot;: {\n";
  // The layout may be null and is passed on as it is; the result is read at indices 0 to 127.
  const auto notes = detail::pad_notes(layout);
  value_map(x.out, 3, [&](int i) { return static_cast<int>(notes[static_cast<std::size_t>(i)]); });
  x.out += "        }\n";
  x.out += "    }\n";
  x.out += "}</PadNoteMap-v2.10>\n";
  x.close(1, "Program");
  x.close(0, "MPCVObject");
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // text would be copied.
  return std::move(x.out);
}

Status write_legacy_drum_program(std::string_view program_name, std::span<const TrackDataPad> pads,
                                 const fs::path& path, std::string_view /*target_os: not part of the file*/,
                                 const ProgramLayout* layout, const ownership::BeforePublish& before_publish) {
  // The text is complete before the writer is called, so rendering cannot leave half a file
  // behind.
  return detail::write_file_atomic(path, legacy_drum_program_text(program_name, pads, layout), before_publish);
}

// Writes one keygroup with one layer over notes 0 to 127. KeyTrack is True here, unlike in the
// drum program, so the pitch follows the key from root_note. One voice with legato portamento lets
// a new note glide from the last.
std::string keygroup_program_text(std::string_view program_name, std::string_view sample_file,
                                  std::string_view sample_name, std::uint8_t root_note, float glide_sec) {
  Xml x(8 * 1024);
  head(x);
  x.out += "  <Program type=\"Keygroup\">\n";
  x.el(2, "ProgramName", xml_escape(program_name));
  x.el(2, "CueBusEnable", "False");
  audio_route(x, 2, 2);
  x.el(2, "Volume", "0.707946");
  x.el(2, "Pan", "0.500000");
  x.el(2, "Mono", "True");
  x.el(2, "Program_Polyphony", 1);
  // Six decimals, as in the fixed values around it: 0.25 becomes "0.250000".
  x.el(2, "PortamentoTime", fmt::format("{:.6f}", glide_sec));
  x.el(2, "PortamentoLegato", "True");
  x.el(2, "PortamentoQuantized", "False");
  x.open(2, "Keygroups");
  x.out += "      <Keygroup number=\"1\">\n";
  x.el(4, "LowNote", 0);
  x.el(4, "HighNote", 127);
  x.el(4, "TuneCoarse", 0);
  x.el(4, "TuneFine", 0);
  x.el(4, "FilterType", 2);
  x.el(4, "Cutoff", "1.000000");
  x.el(4, "Resonance", "0.000000");
  x.open(4, "Layers");
  x.out += "          <Layer number=\"1\">\n";
  x.el(6, "Active", "True");
  x.el(6, "Volume", "1.000000");
  x.el(6, "Pan", "0.500000");
  x.el(6, "Pitch", "0.000000");
  x.el(6, "TuneCoarse", 0);
  x.el(6, "TuneFine", 0);
  x.el(6, "VelStart", 0);
  x.el(6, "VelEnd", 127);
  // The 8-bit note goes to the integer overload, so 60 is written as "60" and not as a character.
  x.el(6, "RootNote", root_note);
  x.el(6, "KeyTrack", "True");
  x.el(6, "SampleName", xml_escape(sample_name));
  x.el(6, "SampleFile", xml_escape(sample_file));
  x.el(6, "SliceIndex", 128);
  x.close(5, "Layer");
  x.close(4, "Layers");
  x.close(3, "Keygroup");
  x.close(2, "Keygroups");
  x.close(1, "Program");
  x.close(0, "MPCVObject");
  return std::move(x.out);
}

Status keygroup_program_xml(std::string_view program_name, std::string_view sample_file, std::string_view sample_name,
                            std::uint8_t root_note, float glide_sec, const fs::path& path) {
  return detail::write_file_atomic(path,
                                   keygroup_program_text(program_name, sample_file, sample_name, root_note, glide_sec));
}

}  // namespace mpc_exporter

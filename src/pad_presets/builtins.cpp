// The seven layouts every installation has. Their content is fixed data; the
// only computed part is the default mute groups, which six of them take from
// effective_mute_group while the list is built.
#include <array>
#include <cstddef>

#include "pad_presets/pad_presets.h"
#include "text/text.h"

namespace pad_presets {
namespace {

// One pad's row in a layout table, held as plain literals so the tables can be constant data.
// builtin_presets turns each row into a PadSlotDefinition. The pad number isn't stored here,
// because it comes from the row's position in its SlotTable, so moving a row moves its sound to
// another pad.
struct SlotRow {
  const char* role;
  const char* category;
  // Reaches rule_of in the assignment code together with category and role. It is what sets apart
  // slots that share a category, such as "closed" and "open" under "Hihat".
  const char* hint;
  // Independent of pad order: in the first layout pad 4 has note 35 while pad 1 has 36. The value
  // is copied through unchanged, so reordering rows carries the notes along with them.
  std::uint8_t gm_note;
  // A plain int, because std::uint8_t could not hold the -1 of kNone.
  int mute_group;  // kNone: no explicit group
};

// Must stay outside the range of real groups. Zero can't serve as the marker, since 0 is a valid
// explicit choice that suppresses the default group.
inline constexpr int kNone = -1;

using SlotTable = std::array<SlotRow, 16>;

// One whole layout. The pointers refer to string literals, which live as long as the program, so
// nothing here owns or frees memory.
struct PresetRow {
  const char* id;
  const char* name;
  const char* platform;
  const char* description;
  // Row k becomes pad index k. The array always has 16 rows: a layout written with fewer would
  // still compile, but its missing rows would hold null text pointers and an explicit group of 0,
  // so each layout has to spell out all 16.
  SlotTable slots;
};

// clang-format off
const std::array<PresetRow, 7> kPresets = {{
    {"mpc-standard", "MPC Standalone Standard", "mpc",
     "Canonical 16-pad hardware topography (Pad 1 Kick, Pad 2 Snare, Pad 4 808, Pads 5-6 Hats, Pads 13-16 Stems/FX).",
     {{
         {"Main Foundation Kick", "Kick", "kick", 36, kNone},
         {"Main Backbeat Snare", "Snare", "snare", 38, kNone},
         {"Clap / Layer Snare", "Clap", "clap", 39, kNone},
         {"808 Sub / Bass Anchor", "Bass", "808", 35, kNone},
         {"Closed Hi-Hat", "Hihat", "closed", 42, kNone},
         {"Open Hi-Hat", "Hihat", "open", 46, kNone},
         {"Shaker / Tambourine", "Percussion", "shaker", 70, kNone},
         {"Conga / Bongo", "Percussion", "conga", 64, kNone},
         {"Low Tom / Sub Perc", "Percussion", "tom", 41, kNone},
         {"Cowbell / Clave", "Percussion", "cowbell", 56, kNone},
         {"Crash Cymbal", "Cymbal", "crash", 49, kNone},
         {"Ride Cymbal / Bell", "Cymbal", "ride", 51, kNone},
         {"Vocal Chop / Chant", "Vocal", "vocal", 53, kNone},
         {"Synth Stab / Lead", "Synth", "synth", 55, kNone},
         {"Chord Hit / Melodic Loop", "Melodic", "chord", 57, kNone},
         {"Transition FX / Sweep", "FX", "sweep", 59, kNone},
     }}},
    {"mpc-808-adjacent", "MPC Live 3 (808 Next to Kick)", "mpc",
     "Proximity layout: Pad 1 Kick, Pad 2 808 Sub-Bass, Pad 3 Snare, Pad 4 Clap, Pads 5-6 Closed/Open Hats, Pad 7 Shaker.",
     {{
         {"Main Foundation Kick", "Kick", "kick", 36, 0},
         {"808 Sub / Bass Anchor", "Bass", "808", 35, 2},
         {"Main Backbeat Snare", "Snare", "snare", 38, 0},
         {"Crisp Hand Clap", "Clap", "clap", 39, 0},
         {"Closed Hi-Hat", "Hihat", "closed", 42, 1},
         {"Open Hi-Hat", "Hihat", "open", 46, 1},
         {"Shaker / Tambourine", "Percussion", "shaker", 70, 0},
         {"Conga / Bongo", "Percussion", "conga", 64, 0},
         {"Low Tom / Sub Perc", "Percussion", "tom", 41, 0},
         {"Cowbell / Clave", "Percussion", "cowbell", 56, 0},
         {"Crash Cymbal", "Cymbal", "crash", 49, 0},
         {"Ride Cymbal / Bell", "Cymbal", "ride", 51, 0},
         {"Vocal Chop / Chant", "Vocal", "vocal", 53, 3},
         {"Synth Stab / Lead", "Synth", "synth", 55, 0},
         {"Chord Hit / Melodic Loop", "Melodic", "chord", 57, 0},
         {"Transition FX / Sweep", "FX", "sweep", 59, 0},
     }}},
    {"fl-fpc-standard", "FL Studio (FPC Standard)", "flstudio",
     "Factory layout for FL Studio Fruity Pad Controller (FPC). Bottom-left kick, interleaved hats, claps, and tom columns.",
     {{
         {"Kick 1 (Low Punch)", "Kick", "kick", 36, kNone},
         {"Snare 1 (Main Crack)", "Snare", "snare", 38, kNone},
         {"Closed Hi-Hat", "Hihat", "closed", 42, kNone},
         {"Hand Clap", "Clap", "clap", 39, kNone},
         {"Kick 2 / 808 Sub", "Bass", "808", 35, kNone},
         {"Snare 2 / Rimshot", "Snare", "rim", 40, kNone},
         {"Open Hi-Hat", "Hihat", "open", 46, kNone},
         {"Ride Cymbal", "Cymbal", "ride", 51, kNone},
         {"Floor / Low Tom", "Percussion", "tom", 41, kNone},
         {"Mid Tom / Conga", "Percussion", "conga", 45, kNone},
         {"High Tom / Timbale", "Percussion", "perc", 50, kNone},
         {"Crash Cymbal", "Cymbal", "crash", 49, kNone},
         {"Percussion 1 (Shaker)", "Percussion", "shaker", 69, kNone},
         {"Tambourine / Snap", "Percussion", "tambourine", 54, kNone},
         {"Vocal Chant / FX", "Vocal", "vocal", 53, kNone},
         {"Synth Stab / Chord", "Synth", "synth", 55, kNone},
     }}},
    {"logic-dmd-standard", "Logic Pro (Drum Machine Designer)", "logic",
     "Apple Logic Pro Drum Machine Designer (DMD) General MIDI kit topography. Direct 1:1 mapping with Quick Sampler cells.",
     {{
         {"Kick 1 (C1)", "Kick", "kick", 36, kNone},
         {"Side Stick / Rim (C#1)", "Percussion", "rim", 37, kNone},
         {"Main Snare (D1)", "Snare", "snare", 38, kNone},
         {"Hand Clap (D#1)", "Clap", "clap", 39, kNone},
         {"Snare 2 / Layer (E1)", "Snare", "snare", 40, kNone},
         {"808 Sub / Bass (F1)", "Bass", "808", 35, kNone},
         {"Closed Hi-Hat (F#1)", "Hihat", "closed", 42, kNone},
         {"Low Tom (G1)", "Percussion", "tom", 43, kNone},
         {"Pedal / Half Hat (G#1)", "Hihat", "hat", 44, kNone},
         {"Mid Tom / Conga (A1)", "Percussion", "conga", 45, kNone},
         {"Open Hi-Hat (A#1)", "Hihat", "open", 46, kNone},
         {"Crash Cymbal (B1)", "Cymbal", "crash", 49, kNone},
         {"Ride Cymbal (C2)", "Cymbal", "ride", 51, kNone},
         {"Vocal Chant (C#2)", "Vocal", "vocal", 53, kNone},
         {"Synth / Key Stab (D2)", "Synth", "synth", 55, kNone},
         {"Transition FX / Sweep (D#2)", "FX", "sweep", 59, kNone},
     }}},
    {"live-drum-rack", "Ableton Live (Drum Rack)", "live",
     "Ableton Live 16-pad Drum Rack standard. Low-end foundation on bottom rows, percs and melodic triggers on upper rows.",
     {{
         {"Main Kick", "Kick", "kick", 36, kNone},
         {"808 Sub Bass", "Bass", "808", 35, kNone},
         {"Main Snare", "Snare", "snare", 38, kNone},
         {"Clap", "Clap", "clap", 39, kNone},
         {"Closed Hat 1", "Hihat", "closed", 42, kNone},
         {"Closed Hat 2 (Tick)", "Hihat", "hat", 44, kNone},
         {"Open Hat", "Hihat", "open", 46, kNone},
         {"Shaker / Shuffler", "Percussion", "shaker", 70, kNone},
         {"Low Perc / Tom", "Percussion", "tom", 41, kNone},
         {"Bongo / Conga", "Percussion", "conga", 64, kNone},
         {"Crash Cymbal", "Cymbal", "crash", 49, kNone},
         {"Ride / Splash", "Cymbal", "ride", 51, kNone},
         {"Vocal Chop", "Vocal", "vocal", 53, kNone},
         {"Synth Stab", "Synth", "synth", 55, kNone},
         {"Melodic / Guitar Riff", "Melodic", "melody", 57, kNone},
         {"Downlifter / FX Sweep", "FX", "sweep", 59, kNone},
     }}},
    {"trap-808-lead", "Modern Trap & 808 Heavy", "universal",
     "High-octane Trap layout. 808 sub placed adjacent to kick (Pad 2) for rapid finger drumming and slide articulation.",
     {{
         {"Hard Punch Kick", "Kick", "punch", 36, kNone},
         {"808 Sub (Tuned Anchor)", "Bass", "808", 35, kNone},
         {"Crisp Trap Clap", "Clap", "clap", 39, kNone},
         {"Layer / Ghost Snare", "Snare", "snare", 38, kNone},
         {"Fast Rolling Closed Hat", "Hihat", "closed", 42, kNone},
         {"Sizzle Open Hat", "Hihat", "open", 46, kNone},
         {"Delayed Counter Snare", "Snare", "snare", 40, kNone},
         {"Trap Perc / Rim Accent", "Percussion", "rim", 37, kNone},
         {"Sub Drop / Low Tom", "Percussion", "tom", 41, kNone},
         {"Triangle / Clave Ping", "Percussion", "triangle", 56, kNone},
         {"Crash Cymbal", "Cymbal", "crash", 49, kNone},
         {"Reverse Cymbal / Riser", "FX", "riser", 58, kNone},
         {"Vocal Chant / Hey!", "Vocal", "chant", 53, kNone},
         {"Synth Pluck / Lead", "Synth", "pluck", 55, kNone},
         {"Guitar Riff / Melody Stem", "Melodic", "guitar", 57, kNone},
         {"Laser / Transition FX", "FX", "laser", 59, kNone},
     }}},
    {"boombap-classic", "Classic Boom Bap Vinyl", "universal",
     "Swung Golden Age 90 BPM pocket. Heavy vinyl kick and crack snare, rimshot, shakers, conga slaps, and upright bass.",
     {{
         {"Heavy Vinyl Kick", "Kick", "kick", 36, kNone},
         {"Cracking Vinyl Snare", "Snare", "snare", 38, kNone},
         {"Ghost Snare / Roll", "Snare", "ghost", 40, kNone},
         {"Upright Bass / Sub", "Bass", "bass", 35, kNone},
         {"Vinyl Closed Hat", "Hihat", "closed", 42, kNone},
         {"Offbeat Open Hat", "Hihat", "open", 46, kNone},
         {"Live Shaker Pulse", "Percussion", "shaker", 70, kNone},
         {"Tambourine Slap", "Percussion", "tambourine", 54, kNone},
         {"Conga Low", "Percussion", "conga", 64, kNone},
         {"Conga High Slap", "Percussion", "conga", 63, kNone},
         {"Bongo / Woodblock", "Percussion", "bongo", 60, kNone},
         {"Vintage Ride Cymbal", "Cymbal", "ride", 51, kNone},
         {"Vocal Dialogue Chop", "Vocal", "vocal", 53, kNone},
         {"Rhodes / Piano Hit", "Melodic", "chord", 55, kNone},
         {"Horn / Brass Stab", "Melodic", "horn", 57, kNone},
         {"Vinyl Crackle / Scratch", "FX", "scratch", 59, kNone},
     }}},
}};
// clang-format on

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace

// Works out a slot's group from its explicit value or, failing that, from its category and role
// alone. It changes nothing and looks at no other slot, so the answer doesn't depend on the rest
// of the layout. Categories must match in full, while role words match anywhere in the text.
std::uint8_t effective_mute_group(const PadSlotDefinition& slot) {
  // Tests whether a value is present, not whether it is nonzero, so an explicit 0 returns here and
  // no word in the role can override it.
  if (slot.mute_group) return *slot.mute_group;
  // The words compared below are all lower case, so both texts are lowered first; "Hihat" would
  // otherwise miss "hihat".
  const std::string c = text::to_lower(slot.category);
  const std::string r = text::to_lower(slot.role);
  // Order matters: a "Bass" slot whose role names a hat chokes with the hats.
  if (c == "hihat" || has(r, "hat")) return 1;
  // The role test applies whatever the category is. "Low Tom / Sub Perc" under "Percussion"
  // contains "sub" and gets 2 in the first layout, whereas the second layout gives the same role
  // an explicit 0 and so never reaches this test.
  if (c == "bass" || has(r, "808") || has(r, "sub")) return 2;
  // "loop" counts only as a category. "Chord Hit / Melodic Loop" under "Melodic" has the word in
  // its role alone, matches nothing here and falls through to 0.
  if (c == "loop" || c == "vocal" || has(r, "chop") || has(r, "chant")) return 3;
  return 0;
}

// Builds a new list on each call, in table order, and returns it by value, so a caller can alter
// its copy without touching the tables. Each layout is filled in two steps: the rows are copied
// first, then the missing groups are derived from the copied category and role.
std::vector<PadTopographyPreset> builtin_presets() {
  std::vector<PadTopographyPreset> out;
  out.reserve(kPresets.size());
  for (const PresetRow& p : kPresets) {
    PadTopographyPreset preset;
    preset.id = p.id;
    preset.name = p.name;
    preset.platform = p.platform;
    preset.description = p.description;
    preset.is_builtin = true;
    preset.slots.reserve(p.slots.size());
    for (std::size_t k = 0; k < p.slots.size(); ++k) {
      const SlotRow& row = p.slots[k];
      PadSlotDefinition slot;
      // The index counts from 0 and the displayed name from 1, so k = 0 gives index 0 and "Pad 1".
      // The assignment code places sounds by the index.
      slot.pad_index = k;
      slot.pad_name = "Pad " + std::to_string(k + 1);
      slot.role = row.role;
      slot.category = row.category;
      slot.keyword_hint = row.hint;
      slot.gm_note = row.gm_note;
      // The check has to come before the cast: -1 turned into std::uint8_t would become 255 and
      // pass for an explicit group. Skipping it leaves the value absent, which is what the loop
      // below looks for.
      if (row.mute_group != kNone) slot.mute_group = static_cast<std::uint8_t>(row.mute_group);
      preset.slots.push_back(std::move(slot));
    }
    // Slots without an explicit group take the default one; an explicit 0
    // stays 0, a default of 0 stays absent.
    for (PadSlotDefinition& slot : preset.slots) {
      // Presence decides here too. The second layout sets a group on all 16 rows, zeros included,
      // so this loop leaves it as written.
      if (slot.mute_group) continue;
      // Leaving a 0 out loses nothing: calling effective_mute_group on the finished slot derives 0
      // again from the same category and role. For example, "Open Hi-Hat" stores 1, while "Crash
      // Cymbal" stores no group.
      if (const std::uint8_t g = effective_mute_group(slot); g != 0) slot.mute_group = g;
    }
    // The preset is moved because it is not used again; a copy would duplicate all 16 slots and
    // their text.
    out.push_back(std::move(preset));
  }
  return out;
}

}  // namespace pad_presets

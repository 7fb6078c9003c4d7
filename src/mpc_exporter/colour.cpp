// Pad colours by keyword groups of the category text, and the mute groups
// that the programs derive from the same text.
#include <array>

#include "mpc_exporter/internal.h"
#include "text/text.h"

namespace mpc_exporter {

std::uint32_t pad_colour(std::string_view category) {
  const std::string t = text::to_lower(text::trim(category));
  if (t.empty()) return 0;
  auto has = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words)
      if (t.find(w) != std::string::npos) return true;
    return false;
  };
  // Order matters: short keywords match inside longer words and the first
  // group wins ("sweep" holds "ep", so it is a key colour).
  if (t == "kik" || has({"kick", "bd", "bassdrum"})) return 0xFF2020;
  if (has({"snare", "sd", "rimshot", "rim", "sidestick"})) return 0xFF8C00;
  if (has({"clap", "snap", "handclap"})) return 0xFFA500;
  if (has({"hat", "hh", "cym", "crash", "ride", "splash", "closed", "open"})) return 0xFFFF00;
  if (has({"808", "bass", "sub"})) return 0x2255FF;
  if (has({"vox", "vocal", "chant", "adlib", "chop", "phrase", "acapella"})) return 0xFF40FF;
  if (has({"synth", "lead", "stab", "arp"})) return 0x00DDFF;
  if (has({"key", "piano", "rhodes", "organ", "clav", "ep"})) return 0x20DDCC;
  if (has({"loop", "break", "melodic", "melody", "chord", "guitar", "pluck", "string", "brass", "horn"}))
    return 0xA040FF;
  if (has({"fx", "sfx", "riser", "sweep", "impact", "noise", "downlifter", "uplifter", "laser", "scratch"}))
    return 0xFF4080;
  return 0x00CC44;
}

namespace detail {

int mute_group(std::string_view category) {
  const std::string t = text::to_lower(category);
  auto has = [&](std::string_view w) { return t.find(w) != std::string::npos; };
  if (has("hat")) return 1;
  if (has("bass") || has("808")) return 2;
  if (has("vocal") || has("loop") || has("chop")) return 3;
  return 0;
}

}  // namespace detail
}  // namespace mpc_exporter

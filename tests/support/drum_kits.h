// The recorded drum kits of the hydrogen-drumkits package (scripts/bootstrap
// installs it): every layer file of every instrument, with the family the
// instrument's name in its kit's drumkit.xml states. Instruments whose names
// state no family ("Zap 1", "Drum 2") are left out. The kit's own name is no
// instrument: "VariBreaks Kick 1" is a kick, not a loop.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sound_identity/name_tokens.h"
#include "sound_identity/sound_identity.h"

namespace drum_kits {

inline const std::filesystem::path kRoot = "/usr/share/hydrogen/data/drumkits";

struct KitSound {
  std::filesystem::path path;
  std::string kit;
  std::string instrument;
  sound_identity::Family family;
};

namespace detail {

inline std::string xml_text(const std::string& xml, std::size_t from, std::size_t to, const std::string& tag) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  const std::size_t a = xml.find(open, from);
  if (a == std::string::npos || a >= to) return {};
  const std::size_t b = xml.find(close, a);
  if (b == std::string::npos || b > to) return {};
  return xml.substr(a + open.size(), b - a - open.size());
}

}  // namespace detail

// The kits under `root`, in name order, each kit's instruments in file order.
inline std::vector<KitSound> kit_sounds(const std::filesystem::path& root = kRoot) {
  namespace fs = std::filesystem;
  std::vector<KitSound> out;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  std::vector<fs::path> kits;
  for (const auto& e : fs::directory_iterator(root, ec))
    if (fs::is_regular_file(e.path() / "drumkit.xml")) kits.push_back(e.path());
  std::sort(kits.begin(), kits.end());
  for (const fs::path& kit : kits) {
    std::ifstream in(kit / "drumkit.xml");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string xml = ss.str();
    const auto kit_words = sound_identity::name_tokens(kit.filename().string());
    for (std::size_t at = xml.find("<instrument>"); at != std::string::npos; at = xml.find("<instrument>", at + 1)) {
      const std::size_t end = xml.find("</instrument>", at);
      if (end == std::string::npos) break;
      const std::string name = detail::xml_text(xml, at, end, "name");
      std::string words;
      for (const std::string& t : sound_identity::name_tokens(name))
        if (std::find(kit_words.begin(), kit_words.end(), t) == kit_words.end()) words += t + " ";
      const auto id = sound_identity::identity_from_name(words);
      if (!id) continue;
      for (std::size_t f = xml.find("<filename>", at); f != std::string::npos && f < end;
           f = xml.find("<filename>", f + 1)) {
        const fs::path file = kit / detail::xml_text(xml, f, end, "filename");
        if (fs::is_regular_file(file, ec)) out.push_back({file, kit.filename().string(), name, id->family});
      }
    }
  }
  return out;
}

}  // namespace drum_kits

// Category and percussion type from keywords in file and folder names. Plain
// substring tests on the lower-cased text, in a fixed order: short keywords of an
// earlier category win over longer ones of a later category ("Chord" is a hi-hat
// through "ch"), which is how the library has always sorted its sounds.
#include <array>
#include <utility>

#include "audio/audio_engine.h"
#include "text/text.h"

namespace audio_engine {

namespace {

struct CategoryKeywords {
  const char* category;
  std::initializer_list<const char*> keywords;
};

const std::array<CategoryKeywords, 7> kCategories = {{
    {"Kick", {"kick", "kck", "bd", "kik"}},
    {"Snare", {"snare", "snr", "clap", "rimshot", "rim", "clp"}},
    {"Hihat", {"hihat", "hi-hat", "hat", "cymbal", "crash", "ride", "hh", "oh", "ch"}},
    {"Bass", {"808", "sub", "bass"}},
    {"Vocal", {"vocal", "vox", "chant", "adlib"}},
    {"Synth", {"synth", "lead", "pad", "pluck", "keys", "chord"}},
    {"Loop", {"loop", "break"}},
}};

const std::array<std::pair<const char*, const char*>, 18> kPercTypes = {{
    {"conga", "Conga"},
    {"bongo", "Bongo"},
    {"shaker", "Shaker"},
    {"tamb", "Tambourine"},
    {"cowbell", "Cowbell"},
    {"clave", "Clave"},
    {"woodblock", "Woodblock"},
    {"block", "Woodblock"},
    {"guiro", "Guiro"},
    {"triangle", "Triangle"},
    {"djembe", "Djembe"},
    {"timbale", "Timbale"},
    {"tabla", "Tabla"},
    {"tom", "Tom"},
    {"bell", "Bell"},
    {"rim", "Rim"},
    {"snap", "Snap"},
    {"clap", "Clap"},
}};

}  // namespace

std::string classify_category(std::string_view filename, std::string_view folder_name) {
  std::string hay = text::to_lower(filename);
  hay += ' ';
  hay += text::to_lower(folder_name);
  for (const auto& c : kCategories)
    for (const char* k : c.keywords)
      if (hay.find(k) != std::string::npos) return c.category;
  return "Percussion";
}

std::optional<std::string> classify_perc_type(std::string_view filename) {
  std::string hay = text::to_lower(filename);
  for (const auto& [k, type] : kPercTypes)
    if (hay.find(k) != std::string::npos) return std::string(type);
  return std::nullopt;
}

}  // namespace audio_engine

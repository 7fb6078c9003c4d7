// Category and percussion type from keywords in file and folder names.
//
// A role the file name states as a word of its own ("Vox_Chop_Hey_1.wav",
// "Crash 02.wav", "808_Boom_C1.wav") decides first: producers name their sounds
// by what they are, and a substring rule alone files a vocal chop as a hi-hat
// through the "ch" of "Chop". Only when the name states no role do the plain
// substring tests on the lower-cased text decide, in a fixed order: short
// keywords of an earlier category win over longer ones of a later category
// ("Chord" is a hi-hat through "ch"), which is how the library has always
// sorted its sounds.
#include <array>
#include <vector>
#include <utility>

#include "audio/audio_engine.h"
#include "sound_identity/name_tokens.h"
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

struct RoleWord {
  const char* word;
  const char* role;
  bool whole = false;  // the word must be the whole token, not only its start
};

// Tried on every token in name order; the first token that starts with one of
// these words states the role.
const std::array<RoleWord, 24> kRoleWords = {{
    {"kick", "Kick"},     {"kik", "Kick"},          {"kck", "Kick"},         {"bd", "Kick", true},
    {"snare", "Snare"},   {"snr", "Snare"},         {"clap", "Clap"},        {"clp", "Clap"},
    {"snap", "Clap"},     {"hihat", "Hihat"},       {"hat", "Hihat"},        {"hh", "Hihat", true},
    {"cymbal", "Cymbal"}, {"crash", "Cymbal"},      {"ride", "Cymbal"},      {"vox", "Vocal"},
    {"vocal", "Vocal"},   {"chant", "Vocal"},       {"adlib", "Vocal"},      {"shaker", "Shaker"},
    {"tom", "Tom"},       {"rim", "Rim"},           {"808", "808", true},    {"808s", "808", true},
}};

}  // namespace

std::vector<std::string> name_tokens(std::string_view name) { return sound_identity::name_tokens(name); }

namespace {

std::optional<std::string_view> category_of_role(std::string_view role) {
  if (role == "Kick") return "Kick";
  if (role == "Snare" || role == "Clap" || role == "Rim") return "Snare";
  if (role == "Hihat" || role == "Cymbal") return "Hihat";
  if (role == "Vocal") return "Vocal";
  if (role == "808") return "Bass";
  if (role == "Shaker" || role == "Tom") return "Percussion";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> named_role(std::string_view filename) {
  std::optional<std::string_view> found;
  for (const std::string& t : name_tokens(filename)) {
    for (const RoleWord& w : kRoleWords) {
      const bool match = w.whole ? t == w.word : t.starts_with(w.word);
      if (!match) continue;
      // "808 Kick" is the drum machine's kick, not a sub: a kick word outranks
      // an earlier 808.
      if (!found) {
        found = w.role;
        if (*found != "808") return found;
      } else if (std::string_view(w.role) == "Kick") {
        return w.role;
      }
      break;
    }
  }
  return found;
}

std::string classify_category(std::string_view filename, std::string_view folder_name) {
  if (auto role = named_role(filename))
    if (auto category = category_of_role(*role)) return std::string(*category);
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

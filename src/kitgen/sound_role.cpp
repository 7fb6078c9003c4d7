// What the pool's sounds are, settled before any choice is made.
//
// The library's category of a sound is the classifier's guess from substrings
// of its name and folder ("Punch" is a hi-hat through its "ch", "Subtle" a
// bass through its "sub"), and its type is "loop" whenever it is longer than
// two seconds. A kit built on those guesses puts a kick on the hat pad and
// leaves a long 808 out as a loop. So before a kit is chosen: silence leaves
// the pool, a role word of the name decides the category,
// a name without one is typed by what the sound measures, and length alone
// makes no loop.
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "audio/audio_engine.h"
#include "audio/wav_io.h"
#include "kitgen/internal.h"
#include "platform/paths.h"
#include "text/text.h"

namespace kitgen {

namespace {

struct RoleWord {
  std::string_view word;
  std::string_view category;
  bool whole = false;  // the word must be the whole token, not only its start
};

// The words producers name their sounds by, with the category the library
// files each under (claps and rims with the snares, cymbals with the hats).
constexpr RoleWord kRoleWords[] = {
    {"kick", "Kick"},
    {"kik", "Kick"},
    {"kck", "Kick"},
    {"bd", "Kick", true},
    {"snare", "Snare"},
    {"snr", "Snare"},
    {"clap", "Snare"},
    {"clp", "Snare"},
    {"snap", "Snare"},
    {"rim", "Snare"},
    {"hihat", "Hihat"},
    {"hat", "Hihat"},
    {"hh", "Hihat", true},
    {"cymbal", "Hihat"},
    {"crash", "Hihat"},
    {"ride", "Hihat"},
    {"splash", "Hihat"},
    {"808", "Bass", true},
    {"808s", "Bass", true},
    {"bass", "Bass"},
    {"sub", "Bass", true},
    {"subs", "Bass", true},
    {"vox", "Vocal"},
    {"vocal", "Vocal"},
    {"chant", "Vocal"},
    {"adlib", "Vocal"},
    {"voice", "Vocal"},
    {"synth", "Synth"},
    {"lead", "Synth"},
    {"pad", "Synth", true},
    {"pads", "Synth", true},
    {"pluck", "Synth"},
    {"keys", "Synth", true},
    {"chord", "Synth"},
    {"stab", "Synth"},
    {"piano", "Synth"},
    {"organ", "Synth"},
    {"guitar", "Synth"},
    {"riff", "Synth"},
    {"arp", "Synth", true},
    {"loop", "Loop"},
    {"break", "Loop"},
    {"stem", "Loop"},
    {"perc", "Percussion"},
    {"shaker", "Percussion"},
    {"tom", "Percussion"},
    {"conga", "Percussion"},
    {"bongo", "Percussion"},
    {"cowbell", "Percussion"},
    {"clave", "Percussion"},
    {"tamb", "Percussion"},
    {"woodblock", "Percussion"},
    {"block", "Percussion", true},
    {"triangle", "Percussion"},
    {"djembe", "Percussion"},
    {"timbale", "Percussion"},
    {"tabla", "Percussion"},
    {"bell", "Percussion"},
    {"guiro", "Percussion"},
    {"agogo", "Percussion"},
    {"fx", "FX", true},
    {"sfx", "FX", true},
    {"riser", "FX"},
    {"sweep", "FX"},
    {"impact", "FX"},
    {"whoosh", "FX"},
    {"noise", "FX"},
};

// The measured category of a file, kept while its size and time stay the same:
// a library's unnamed sounds are measured once per engine run, not once per kit.
struct Measured {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time{};
  std::optional<std::string_view> category;
};
std::mutex measured_mutex;
std::unordered_map<std::string, Measured> measured_cache;
constexpr std::size_t kMeasuredCacheLimit = 200000;

// How many sounds one pool measures that no earlier request measured: a
// large library of unnamed sounds is measured over several kits, never all at
// once in one (a sound not measured yet keeps its stored category meanwhile).
constexpr std::size_t kMeasuresPerPool = 64;
// Longer sounds are not measured: the role of a hit is what is asked, and a
// long file would cost its whole decoding.
constexpr float kLongestMeasured = 4.0f;

std::optional<std::string_view> measured_category(const std::string& filepath, std::size_t& budget) {
  const auto path = platform::path_from_text(filepath);
  if (!path) return std::nullopt;
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec) return std::nullopt;
  const auto time = std::filesystem::last_write_time(*path, ec);
  if (ec) return std::nullopt;
  {
    std::lock_guard lock(measured_mutex);
    const auto it = measured_cache.find(filepath);
    if (it != measured_cache.end() && it->second.size == size && it->second.time == time) return it->second.category;
  }
  if (budget == 0) return std::nullopt;
  --budget;
  std::optional<std::string_view> category;
  if (auto d = audio_engine::measure_detail(*path)) {
    // Whether a long sound holds a tone tells a bass from a rumble, a pad
    // from a texture.
    std::optional<bool> pitched;
    if (d->duration > 0.8f) pitched = audio_engine::measure_pitch(*path).has_value();
    category = category_from_sound(*d, pitched);
  }
  std::lock_guard lock(measured_mutex);
  if (measured_cache.size() >= kMeasuredCacheLimit) measured_cache.clear();
  measured_cache[filepath] = {size, time, category};
  return category;
}

}  // namespace

bool below_silence_floor(const SampleInfo& s) { return s.peak_db < kSilenceFloorDb; }

bool too_long_to_decode(const SampleInfo& s) {
  if (!(s.duration > 0.0f) || s.sample_rate == 0 || s.channels == 0) return false;
  const double samples = static_cast<double>(s.duration) * s.sample_rate * s.channels;
  return samples > static_cast<double>(wav_io::kMaxWholeDecodeBytes / sizeof(float));
}

std::size_t drop_too_long_to_decode(std::vector<SampleInfo>& pool) { return std::erase_if(pool, too_long_to_decode); }

bool never_a_candidate(const SampleInfo& s) { return below_silence_floor(s) || too_long_to_decode(s); }

std::optional<std::string_view> category_from_words(std::string_view name) {
  std::optional<std::string_view> found;
  bool after_808 = false;
  for (const std::string& t : audio_engine::name_tokens(name)) {
    for (const RoleWord& w : kRoleWords) {
      if (!(w.whole ? t == w.word : t.starts_with(w.word))) continue;
      // "808 Kick" and "808 Cowbell" are the drum machine's sounds: a role
      // word after an 808 says which.
      if (!found) {
        found = w.category;
        after_808 = t.starts_with("808");
        if (!after_808) return found;
      } else if (after_808) {
        return w.category;
      }
      break;
    }
  }
  return found;
}

std::string_view category_from_sound(const records::AudioDetail& d, std::optional<bool> pitched) {
  float total = 0.0f;
  for (const auto& b : d.band_energy) total += b.pct;
  const auto share = [&](std::size_t from, std::size_t to) {
    float s = 0.0f;
    for (std::size_t i = from; i < to && i < d.band_energy.size(); ++i) s += d.band_energy[i].pct;
    return total > 0.0f ? s / total : 0.0f;
  };
  const float low = share(0, 2);   // below 250 Hz
  const float high = share(4, 6);  // above 2 kHz
  const float length = d.duration;
  const bool tone = pitched.value_or(d.flatness < 0.2f);
  // A bass is a long tone; a long low noise (a rumble, a texture) is an effect.
  if (low >= 0.5f) return length <= 0.8f ? "Kick" : tone ? "Bass" : "FX";
  if (high >= 0.55f || d.brightness_hz >= 5000.0f) return "Hihat";
  if (length > 1.5f) return pitched ? (*pitched ? "Synth" : "FX") : d.flatness >= 0.3f ? "FX" : "Synth";
  if (d.flatness >= 0.25f && length <= 0.8f && share(3, 6) >= 0.5f) return "Snare";
  if (d.flatness < 0.1f && length >= 0.3f) return "Synth";
  return "Percussion";
}

bool loop_by_length_only(const SampleInfo& s, std::string_view lower_category, std::string_view lower_name) {
  return s.sample_type && *s.sample_type == "loop" && s.duration > 2.0f && lower_category != "loop" && s.bpm == 0 &&
         !detail::contains_any(lower_name, {"loop", "stem"});
}

namespace {

void settle(SampleInfo& s, std::size_t& budget) {
  std::optional<std::string_view> category = category_from_words(s.filename);
  if (!category && s.duration <= kLongestMeasured) category = measured_category(s.filepath, budget);
  // A stored category of the same family stays ("Clap" for a clap, "Cymbal"
  // for a crash): only one the sound contradicts is replaced.
  if (category && role_contradicts(s.category_heuristic, *category)) s.category_heuristic = std::string(*category);
  if (s.sample_type && *s.sample_type == "loop" && s.bpm == 0 && s.duration > 2.0f &&
      loop_by_length_only(s, text::to_lower(s.category_heuristic), text::to_lower(s.filename)))
    s.sample_type = "one_shot";
}

}  // namespace

std::optional<std::string_view> measured_role(const std::string& filepath) {
  std::size_t budget = 1;
  return measured_category(filepath, budget);
}

bool role_contradicts(std::string_view stored, std::string_view role) {
  return stored != role && category_from_words(stored) != role;
}

void settle_sound(SampleInfo& s) {
  std::size_t budget = 1;
  settle(s, budget);
}

std::size_t settle_pool(std::vector<SampleInfo>& pool) {
  const std::size_t silent = std::erase_if(pool, below_silence_floor);
  std::size_t budget = kMeasuresPerPool;
  for (auto& s : pool) settle(s, budget);
  return silent;
}

}  // namespace kitgen

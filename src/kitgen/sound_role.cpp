// What the pool's sounds are, settled before any choice is made.
//
// A library row may have been stored by an older version, whose category was
// a guess from substrings of the name ("Punch" a hi-hat through its "ch"),
// and whose type is "loop" whenever it is longer than two seconds. So before
// a kit is chosen: silence leaves the pool, what the sound is is asked again
// of sound_identity (a role word of the name, else the measured sound, as
// the scan asks), and length alone makes no loop.
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "audio/audio_engine.h"
#include "audio/wav_io.h"
#include "kitgen/internal.h"
#include "sound_identity/certainty.h"
#include "platform/paths.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace kitgen {

namespace {

// The measured identity of a file, kept while its size and time stay the
// same: a library's unnamed sounds are measured once per engine run, not once
// per kit.
struct Measured {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time{};
  std::optional<sound_identity::Identity> identity;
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

std::optional<sound_identity::Identity> measured(const std::string& filepath, std::size_t& budget) {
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
    if (it != measured_cache.end() && it->second.size == size && it->second.time == time) return it->second.identity;
  }
  if (budget == 0) return std::nullopt;
  --budget;
  // The scan's own answer, as it stores it in the sound's columns.
  std::optional<sound_identity::Identity> identity;
  const audio_engine::ScannedFile scanned = audio_engine::scan_file(*path);
  if (scanned.readable) {
    identity.emplace();
    identity->family = sound_identity::family_of(scanned.sample);
    identity->perc_type = scanned.sample.perc_type;
    // How sure the scan was, as it kept it for the sound's path.
    identity->probability = sound_identity::probabilities_of(scanned.sample);
    identity->confidence = sound_identity::probability_of(*identity, identity->family);
  }
  std::lock_guard lock(measured_mutex);
  if (measured_cache.size() >= kMeasuredCacheLimit) measured_cache.clear();
  measured_cache[filepath] = {size, time, identity};
  return identity;
}

}  // namespace

bool below_silence_floor(const SampleInfo& s) { return !sound_identity::audible(s); }

bool too_long_to_decode(const SampleInfo& s) {
  if (!(s.duration > 0.0f) || s.sample_rate == 0 || s.channels == 0) return false;
  const double samples = static_cast<double>(s.duration) * s.sample_rate * s.channels;
  return samples > static_cast<double>(wav_io::kMaxWholeDecodeBytes / sizeof(float));
}

std::size_t drop_too_long_to_decode(std::vector<SampleInfo>& pool) { return std::erase_if(pool, too_long_to_decode); }

bool never_a_candidate(const SampleInfo& s) { return below_silence_floor(s) || too_long_to_decode(s); }

bool loop_by_length_only(const SampleInfo& s, std::string_view lower_category, std::string_view /*lower_name*/) {
  return s.sample_type && *s.sample_type == "loop" && s.duration > 2.0f && lower_category != "loop" && s.bpm == 0 &&
         !sound_identity::name_states_loop(s.filename);
}

namespace {

void settle(SampleInfo& s, std::size_t& budget) {
  std::optional<sound_identity::Identity> id = sound_identity::identity_from_name(s.filename);
  // A row that stores its level was identified by this scan from its measures
  // already; an older one is measured again.
  if (!id && !s.ac_rms_db && s.duration <= kLongestMeasured) id = measured(s.filepath, budget);
  // A stored answer of the same family stays (it may name the type more
  // finely): only one the sound contradicts is replaced.
  if (id && sound_identity::stored_family(s.category_heuristic, s.perc_type) != id->family) {
    sound_identity::Stored stored = sound_identity::stored_as(*id);
    s.category_heuristic = std::move(stored.category);
    s.perc_type = std::move(stored.perc_type);
  }
  if (s.sample_type && *s.sample_type == "loop" && s.bpm == 0 && s.duration > 2.0f &&
      loop_by_length_only(s, text::to_lower(s.category_heuristic), text::to_lower(s.filename)))
    s.sample_type = "one_shot";
}

}  // namespace

std::optional<sound_identity::Identity> measured_identity(const std::string& filepath) {
  std::size_t budget = 1;
  return measured(filepath, budget);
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

// Kit assembly: role buckets by name keywords, the pad plan, the scores and
// the choice of one of the best four at random.
//
// A candidate scan keeps a running best four instead of sorting every
// candidate (the same choice as a stable sort by score: equal scores keep scan
// order), and every path is asked of the file system at most once per run, so
// a 50,000-sound library costs one metadata read per sound.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <ranges>
#include <system_error>

#include "audio/audio_engine.h"
#include "auto_producer/auto_producer.h"
#include "kitgen/kitgen.h"
#include "mpc_exporter/mpc_exporter.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace auto_producer {

namespace {

std::mt19937_64& rng() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

std::uint64_t draw64() { return rng()(); }
std::uint32_t draw32() { return static_cast<std::uint32_t>(rng()() >> 32); }

float jitter(float j) { return static_cast<float>(draw32() >> 8) * (1.0f / 16777216.0f) * j; }

float usage_rule(const std::string& path, const PickState& st) {
  auto it = st.usage().find(path);
  if (it != st.usage().end() && it->second > 0) return -std::min(12.0f * static_cast<float>(it->second), 50.0f);
  return 45.0f;
}

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The best four (score, pool position) seen so far, best first; a later equal
// score never passes an earlier one.
struct BestFour {
  std::array<std::pair<float, std::size_t>, 4> slot{};
  std::size_t size = 0;
  std::size_t count = 0;

  void offer(float score, std::size_t pos) {
    ++count;
    std::size_t at = size;
    while (at > 0 && slot[at - 1].first < score) --at;
    if (at >= 4) return;
    const std::size_t last = std::min<std::size_t>(size, 3);
    for (std::size_t i = last; i > at; --i) slot[i] = slot[i - 1];
    slot[at] = {score, pos};
    if (size < 4) ++size;
  }
};

std::optional<SampleInfo> choose(PickState& st, const BestFour& best) {
  if (best.count == 0) return std::nullopt;
  const std::size_t k = static_cast<std::size_t>(draw64() % std::min<std::uint64_t>(best.count, 4));
  const SampleInfo& s = st.pool()[best.slot[k].second];
  st.used().insert(s.filepath);
  return s;
}

template <class Score>
std::optional<SampleInfo> choose_from(PickState& st, const std::vector<std::size_t>& positions, Score score) {
  BestFour best;
  for (std::size_t pos : positions) {
    const SampleInfo& s = st.pool()[pos];
    if (!st.available(s)) continue;
    best.offer(score(s), pos);
  }
  return choose(st, best);
}

}  // namespace

// ---------------------------------------------------------------------------

PickState::PickState(const std::vector<SampleInfo>& pool, std::unordered_map<std::string, std::int64_t> usage,
                     std::unordered_set<std::string> recent, std::string_view badge)
    : pool_(pool),
      usage_(std::move(usage)),
      recent_(std::move(recent)),
      badge_words_(auto_producer::badge_words(badge)) {}

bool PickState::on_disk(const std::string& path) {
  auto [it, fresh] = exists_.try_emplace(path, false);
  if (fresh) {
    std::error_code ec;
    it->second = fs::exists(fs::path(path), ec) && !ec;
  }
  return it->second;
}

bool PickState::available(const SampleInfo& s) { return !used_.contains(s.filepath) && on_disk(s.filepath); }

void PickState::note_role_without_candidate(std::string_view role) {
  if (std::ranges::find(roles_without_candidates_, role) == roles_without_candidates_.end())
    roles_without_candidates_.emplace_back(role);
}

std::size_t PickState::placed_count(const std::string& path) const {
  auto it = placed_.find(path);
  return it == placed_.end() ? 0 : it->second;
}

void PickState::placed(const std::string& path) { ++placed_[path]; }

std::vector<std::string> badge_words(std::string_view badge) {
  const std::string lower = text::to_lower(badge);
  std::vector<std::string> out;
  for (std::string_view piece : text::split_alphanumeric(lower))
    if (piece.size() >= 3) out.emplace_back(piece);
  return out;
}

float role_score_base(const SampleInfo& s, const PickState& st) {
  float score = st.recent().contains(s.filepath) ? -50.0f : 50.0f;
  score += usage_rule(s.filepath, st);
  if (s.rating > 0) score += 30.0f;
  const std::string name = text::to_lower(s.filename);
  for (const std::string& w : st.badge_words())
    if (has(name, w)) score += 20.0f;
  return score;
}

float score_role_candidate(const SampleInfo& s, const PickState& st) { return role_score_base(s, st) + jitter(18.0f); }

float score_pool_candidate(const SampleInfo& s, const PickState& st) {
  return (st.recent().contains(s.filepath) ? -80.0f : 20.0f) + jitter(15.0f);
}

float score_808_candidate(const SampleInfo& s, const SampleInfo& kick, const PickState& st) {
  const auto check = audio_engine::kick_808_compatibility(kick, s);
  float score = 40.0f * check.score + (check.decoupled ? 30.0f : -50.0f);
  if (st.recent().contains(s.filepath)) score -= 100.0f;
  score += usage_rule(s.filepath, st);
  return score + jitter(18.0f);
}

float key_score_start(std::string_view reference_note, std::string_view candidate_note) {
  const auto a = audio_engine::note_pitch_class(reference_note);
  const auto b = audio_engine::note_pitch_class(candidate_note);
  if (!a || !b) return 28.0f;
  int d = std::abs(*a - *b);
  d = std::min(d, 12 - d);
  static constexpr std::array<float, 7> kStart{40, 8, 30, 34, 34, 38, 12};
  return kStart[static_cast<std::size_t>(d)];
}

float score_key_candidate(const SampleInfo& s, std::string_view reference_note, const PickState& st) {
  float score = key_score_start(reference_note, s.note);
  if (st.recent().contains(s.filepath)) score -= 100.0f;
  score += usage_rule(s.filepath, st);
  return score + jitter(18.0f);
}

SampleInfo pick_sample_for_role(PickState& st, const std::vector<std::size_t>& bucket, std::string_view role) {
  auto chosen = choose_from(st, bucket, [&](const SampleInfo& s) { return score_role_candidate(s, st); });
  if (!chosen) {
    st.note_role_without_candidate(role);
    BestFour best;
    for (std::size_t pos = 0; pos < st.pool().size(); ++pos) {
      const SampleInfo& s = st.pool()[pos];
      if (st.available(s)) best.offer(score_pool_candidate(s, st), pos);
    }
    chosen = choose(st, best);
  }
  if (!chosen) {
    // Every sound is taken or gone: a sound must fill the pad again. One of the
    // role's own first, and the one repeated least so far, so that a small
    // library spreads its repeats instead of filling the kit with one sound;
    // the kit never points at a missing file while one exists.
    auto least_repeated = [&](auto&& positions) -> const SampleInfo* {
      const SampleInfo* best = nullptr;
      std::size_t best_count = 0;
      for (std::size_t pos : positions) {
        const SampleInfo& s = st.pool()[pos];
        if (!st.on_disk(s.filepath)) continue;
        const std::size_t n = st.placed_count(s.filepath);
        if (!best || n < best_count) best = &s, best_count = n;
      }
      return best;
    };
    const SampleInfo* again = least_repeated(bucket);
    if (!again) again = least_repeated(std::views::iota(std::size_t{0}, st.pool().size()));
    return again ? *again : st.pool().front();
  }
  if (chosen->category_heuristic.empty()) chosen->category_heuristic = std::string(role);
  return std::move(*chosen);
}

SampleInfo pick_808(PickState& st, const std::vector<std::size_t>& bass_bucket, const SampleInfo& kick) {
  if (auto c = choose_from(st, bass_bucket, [&](const SampleInfo& s) { return score_808_candidate(s, kick, st); }))
    return std::move(*c);
  return pick_sample_for_role(st, bass_bucket, "Bass");
}

SampleInfo pick_by_key(PickState& st, const std::vector<std::size_t>& bucket, std::string_view reference_note,
                       std::string_view role) {
  if (auto c = choose_from(st, bucket, [&](const SampleInfo& s) { return score_key_candidate(s, reference_note, st); }))
    return std::move(*c);
  return pick_sample_for_role(st, bucket, role);
}

Bucket bucket_of(const SampleInfo& s) {
  // A role the name states outranks the stored category: a clap is filed as a
  // "Snare", a crash as a "Hihat", and both belong on pads of their own.
  if (const auto named = sound_identity::identity_from_name(s.filename)) {
    using sound_identity::Family;
    switch (named->family) {
      case Family::Kick: return kKick;
      case Family::Snare: return kSnare;
      case Family::Clap: return kClap;
      case Family::Bass: return kBass;
      case Family::ClosedHat:
      case Family::OpenHat: return kHat;
      case Family::Cymbal: return kCymbal;
      case Family::Vocal: return kVocal;
      case Family::Tonal:
      case Family::FX:
      case Family::Loop: return kFx;
      default: return kPercussion;  // shaker, tom, rim
    }
  }
  const std::string cat = text::to_lower(s.category_heuristic);
  const std::string name = text::to_lower(s.filename);
  if (has(cat, "kick") || has(name, "kick")) return kKick;
  if (has(cat, "snare") || has(name, "snare")) return kSnare;
  if (has(cat, "clap") || has(cat, "snap") || has(name, "clap") || has(name, "snap")) return kClap;
  if (has(cat, "bass") || has(cat, "808") || has(name, "808") || has(name, "bass")) return kBass;
  if (has(cat, "hat") || has(name, "hat") || has(name, "hh")) return kHat;
  if (has(cat, "cymbal") || has(cat, "crash") || has(cat, "ride") || has(name, "crash") || has(name, "ride"))
    return kCymbal;
  if (has(cat, "vocal") || has(cat, "vox") || has(name, "vox") || has(name, "chant")) return kVocal;
  if (has(cat, "fx") || has(cat, "loop") || has(cat, "synth") || has(name, "fx")) return kFx;
  return kPercussion;
}

std::vector<std::vector<std::size_t>> role_buckets(const std::vector<SampleInfo>& pool) {
  std::vector<std::vector<std::size_t>> b(kBucketCount);
  for (std::size_t i = 0; i < pool.size(); ++i) b[bucket_of(pool[i])].push_back(i);
  return b;
}

std::string default_kit_name(const GenreInfo& genre, const KickStyleInfo& style) {
  std::string out;
  std::string_view badge = genre.badge;
  while (!badge.empty()) {
    if (badge.starts_with(" / ")) {
      out += '_';
      badge.remove_prefix(3);
    } else {
      out += badge.front();
      badge.remove_prefix(1);
    }
  }
  out += '_';
  for (char c : style.name) out += c == ' ' ? '_' : c;
  return out;
}

AssembledKit assemble_from_library(const std::vector<SampleInfo>& library, const records::AutoGenerateKitPayload& req,
                                   std::unordered_map<std::string, std::int64_t> usage,
                                   std::unordered_set<std::string> recent) {
  AssembledKit kit;
  kit.settings = records::CurationSettings::from_request(req.curation_mode, req.max_duration_sec, false);
  auto catalogue = genre_catalog();
  auto g = std::ranges::find(catalogue, req.genre_id, &GenreInfo::id);
  kit.genre = g != catalogue.end() ? std::move(*g) : std::move(catalogue.front());
  auto k = std::ranges::find(kit.genre.kick_styles, req.kick_style_id, &KickStyleInfo::id);
  kit.kick_style = k != kit.genre.kick_styles.end() ? *k : kit.genre.kick_styles.front();

  // Silence and sounds too long to put on a pad out, roles and one-shots
  // settled by what the sounds are.
  std::vector<SampleInfo> settled = library;
  kitgen::drop_too_long_to_decode(settled);
  kitgen::settle_pool(settled);
  kit.pool =
      kitgen::filter_pool_by_curation(settled, kit.settings.mode, kit.settings.max_duration_sec, true,
                                      kit.settings.mode != records::CurationSettings::kShortOneShots, "standard");
  kit.kit_name =
      mpc_exporter::sanitize_kit_name(req.kit_name ? *req.kit_name : default_kit_name(kit.genre, kit.kick_style));
  const auto buckets = role_buckets(kit.pool);
  PickState st(kit.pool, std::move(usage), std::move(recent), kit.genre.badge);

  kit.pads.reserve(16);
  auto place = [&](SampleInfo s, std::string_view role) {
    st.placed(s.filepath);
    s.pad_index = kit.pads.size();
    s.category_heuristic = std::string(role);
    kit.pads.push_back(std::move(s));
  };
  place(pick_sample_for_role(st, buckets[kKick], "Kick"), "Kick");
  place(pick_sample_for_role(st, buckets[kSnare], "Snare"), "Snare");
  place(pick_sample_for_role(st, buckets[kClap], "Clap"), "Clap");
  place(pick_808(st, buckets[kBass], kit.pads[0]), "Bass");
  place(pick_sample_for_role(st, buckets[kHat], "Hihat"), "Hihat");
  place(pick_sample_for_role(st, buckets[kHat], "Hihat"), "Hihat");
  for (int i = 0; i < 5; ++i) place(pick_sample_for_role(st, buckets[kPercussion], "Percussion"), "Percussion");
  for (int i = 0; i < 2; ++i) place(pick_sample_for_role(st, buckets[kCymbal], "Cymbal"), "Cymbal");
  const std::string reference = !kit.pads[3].note.empty() ? kit.pads[3].note : kit.pads[0].note;
  place(pick_by_key(st, buckets[kVocal], reference, "Vocal"), "Vocal");
  place(pick_by_key(st, buckets[kFx], reference, "Synth"), "Synth");
  place(pick_sample_for_role(st, buckets[kFx], "FX"), "FX");
  kit.roles_without_candidates = st.roles_without_candidates();
  return kit;
}

std::expected<AssembledKit, std::string> assemble_kit(const db::LibraryDb& db,
                                                      const records::AutoGenerateKitPayload& req) {
  auto library = db::load_library_sounds(db);
  if (!library) return std::unexpected("cannot read the library: " + library.error().message);
  if (library->empty()) return std::unexpected(std::string(kEmptyLibrary));
  auto usage = db::sound_usage_counts(db);
  auto recent = db::recent_kit_sound_paths(db, 5);
  return assemble_from_library(*library, req, usage ? std::move(*usage) : decltype(usage)::value_type{},
                               recent ? std::move(*recent) : decltype(recent)::value_type{});
}

}  // namespace auto_producer

// Kit assembly: family buckets of the pool (what each sound is, as
// sound_identity answers), the pad plan, the scores and the choice of one of
// the best four at random.
//
// A candidate scan keeps a running best four instead of sorting every
// candidate (the same choice as a stable sort by score: equal scores keep scan
// order), and every path is asked of the file system at most once per run, so
// a 50,000-sound library costs one metadata read per sound.
#include <fmt/format.h>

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
#include "platform/paths.h"
#include "sound_identity/certainty.h"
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

std::optional<std::size_t> draw_from(const BestFour& best) {
  if (best.count == 0) return std::nullopt;
  const std::size_t k = static_cast<std::size_t>(draw64() % std::min<std::uint64_t>(best.count, 4));
  return best.slot[k].second;
}

// One of the best four candidates of `positions`; a drawn sound whose file
// measures inaudible drops out and the draw is made again without it.
template <class Score>
std::optional<SampleInfo> choose_from(PickState& st, Score score, auto&& positions) {
  for (;;) {
    BestFour best;
    for (std::size_t pos : positions) {
      const SampleInfo& s = st.pool()[pos];
      if (!st.available(s)) continue;
      best.offer(score(s), pos);
    }
    const auto pos = draw_from(best);
    if (!pos) return std::nullopt;
    const SampleInfo& s = st.pool()[*pos];
    if (!st.heard(s)) continue;
    st.used().insert(s.filepath);
    return s;
  }
}

// The pad's own family first, then the related ones.
template <class Score>
std::optional<SampleInfo> choose_for(PickState& st, const RoleBucket& bucket, Score score) {
  if (auto c = choose_from(st, score, bucket.own)) return c;
  return choose_from(st, score, bucket.related);
}

}  // namespace

// ---------------------------------------------------------------------------

PickState::PickState(const std::vector<SampleInfo>& pool, std::unordered_map<std::string, std::int64_t> usage,
                     std::unordered_set<std::string> recent, std::string_view badge)
    : pool_(pool),
      usage_(std::move(usage)),
      recent_(std::move(recent)),
      badge_words_(auto_producer::badge_words(badge)) {}

std::optional<std::string> why_not_on_disk(const SampleInfo& s) {
  // A file the library once measured may since have been cut short or
  // replaced (an interrupted download): only one that still opens as a
  // sound of at least two frames, and holds the length the library
  // measured, goes on a pad.
  const auto path = platform::path_from_text(s.filepath);
  const auto shape = path ? audio_engine::probe_sound(*path) : std::nullopt;
  const std::uint64_t channels = shape ? std::max<std::uint64_t>(shape->layout.channels, 1) : 1;
  const std::uint64_t frames = shape ? shape->total_samples / channels : 0;
  bool usable = frames >= 2;
  double seconds = 0.0;
  if (usable && s.duration > 0.0f && shape->layout.sample_rate > 0) {
    seconds = static_cast<double>(frames) / shape->layout.sample_rate;
    usable = seconds + 0.01 >= s.duration;
  }
  if (usable) return std::nullopt;
  if (!path || platform::file_kind(*path) == platform::FileKind::none) return "its file is not there any more";
  if (!shape) return "its file cannot be read as a sound";
  if (frames < 2) return "its file holds no sound (fewer than two frames)";
  return fmt::format("its file holds {:.2f} s of the {:.2f} s the library measured: it was cut short since", seconds,
                     s.duration);
}

bool PickState::on_disk(const SampleInfo& s) {
  auto [it, fresh] = exists_.try_emplace(s.filepath, false);
  if (fresh) {
    auto why = why_not_on_disk(s);
    it->second = !why;
    if (why) passed_over_.push_back({s.filepath, std::move(*why)});
  }
  return it->second;
}

bool PickState::available(const SampleInfo& s) {
  if (used_.contains(s.filepath) || !sound_identity::audible(s)) return false;
  if (auto it = heard_.find(s.filepath); it != heard_.end() && !it->second) return false;
  return on_disk(s);
}

bool PickState::heard(const SampleInfo& s) {
  auto [it, fresh] = heard_.try_emplace(s.filepath, true);
  if (fresh) {
    if (const auto path = platform::path_from_text(s.filepath))
      it->second = file_audible(*path).value_or(sound_identity::audible(s));
    if (!it->second) passed_over_.push_back({s.filepath, "its file measures too quiet to be heard"});
  }
  return it->second;
}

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

SampleInfo pick_sample_for_role(PickState& st, const RoleBucket& bucket, std::string_view role) {
  auto chosen = choose_for(st, bucket, [&](const SampleInfo& s) { return score_role_candidate(s, st); });
  if (!chosen) {
    st.note_role_without_candidate(role);
    chosen = choose_from(
        st, [&](const SampleInfo& s) { return score_pool_candidate(s, st); },
        std::views::iota(std::size_t{0}, st.pool().size()));
  }
  if (!chosen) {
    // Every sound is taken or gone: a sound must fill the pad again. One of the
    // role's own first, and the one repeated least so far, so that a small
    // library spreads its repeats instead of filling the kit with one sound;
    // the kit never points at a missing file or a sound that cannot be heard
    // while another exists.
    auto least_repeated = [&](auto&& positions) -> const SampleInfo* {
      const SampleInfo* best = nullptr;
      std::size_t best_count = 0;
      for (std::size_t pos : positions) {
        const SampleInfo& s = st.pool()[pos];
        if (!sound_identity::audible(s) || !st.on_disk(s) || !st.heard(s)) continue;
        const std::size_t n = st.placed_count(s.filepath);
        if (!best || n < best_count) best = &s, best_count = n;
      }
      return best;
    };
    const SampleInfo* again = least_repeated(bucket.own);
    if (!again) again = least_repeated(bucket.related);
    if (!again) again = least_repeated(std::views::iota(std::size_t{0}, st.pool().size()));
    return again ? *again : st.pool().front();
  }
  if (chosen->category_heuristic.empty()) chosen->category_heuristic = std::string(role);
  return std::move(*chosen);
}

SampleInfo pick_808(PickState& st, const RoleBucket& bass_bucket, const SampleInfo& kick) {
  if (auto c = choose_for(st, bass_bucket, [&](const SampleInfo& s) { return score_808_candidate(s, kick, st); }))
    return std::move(*c);
  return pick_sample_for_role(st, bass_bucket, "Bass");
}

SampleInfo pick_by_key(PickState& st, const RoleBucket& bucket, std::string_view reference_note,
                       std::string_view role) {
  if (auto c = choose_for(st, bucket, [&](const SampleInfo& s) { return score_key_candidate(s, reference_note, st); }))
    return std::move(*c);
  return pick_sample_for_role(st, bucket, role);
}

FamilyBuckets family_buckets(const std::vector<SampleInfo>& pool) {
  // A sound is in the bucket of the family the engine is sure it is of, and
  // in none when it is sure of none.
  FamilyBuckets b;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const sound_identity::Probabilities p = sound_identity::probabilities_of(pool[i]);
    for (std::size_t f = 0; f < sound_identity::kFamilyCount; ++f)
      if (sound_identity::sure_for(static_cast<sound_identity::Family>(f), p, false)) b[f].push_back(i);
  }
  return b;
}

RoleBucket role_bucket(const FamilyBuckets& buckets, sound_identity::Family pad) {
  RoleBucket out;
  out.own = buckets[static_cast<std::size_t>(pad)];
  // Related families in pool order, so that equal scores keep the pool's order.
  for (std::size_t f = 0; f < sound_identity::kFamilyCount; ++f) {
    const auto family = static_cast<sound_identity::Family>(f);
    if (family != pad && sound_identity::fits(pad, family, true))
      out.related.insert(out.related.end(), buckets[f].begin(), buckets[f].end());
  }
  std::ranges::sort(out.related);
  return out;
}

const std::array<PlanPad, 16>& pad_plan() {
  using F = sound_identity::Family;
  static const std::array<PlanPad, 16> plan{{{"Kick", F::Kick},
                                             {"Snare", F::Snare},
                                             {"Clap", F::Clap},
                                             {"Bass", F::Bass},
                                             {"Hihat", F::ClosedHat},
                                             {"Hihat", F::ClosedHat},
                                             {"Percussion", F::Percussion},
                                             {"Percussion", F::Percussion},
                                             {"Percussion", F::Percussion},
                                             {"Percussion", F::Percussion},
                                             {"Percussion", F::Percussion},
                                             {"Cymbal", F::Cymbal},
                                             {"Cymbal", F::Cymbal},
                                             {"Vocal", F::Vocal},
                                             {"Synth", F::Tonal},
                                             {"FX", F::FX}}};
  return plan;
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

  // Silence, sounds nobody can hear and sounds too long to put on a pad out, roles and one-shots
  // settled by what the sounds are.
  std::vector<SampleInfo> settled = library;
  kitgen::drop_too_long_to_decode(settled);
  kitgen::settle_pool(settled);
  std::erase_if(settled, [](const SampleInfo& s) { return !sound_identity::audible(s); });
  // A measured peak no higher than the RMS is a constant or a square: the
  // stored figures of older rows cannot tell which, the file can. Only these
  // few are decoded, so that no pad, zone or repair takes a constant offset
  // (a row never measured stores 0 dBFS for both and is left as it is).
  std::erase_if(settled, [](const SampleInfo& s) {
    if (s.peak_db >= 0.0f || s.peak_db - s.rms_db >= 1.0f) return false;
    const auto path = platform::path_from_text(s.filepath);
    return path && file_audible(*path) == false;
  });
  kit.pool =
      kitgen::filter_pool_by_curation(settled, kit.settings.mode, kit.settings.max_duration_sec, true,
                                      kit.settings.mode != records::CurationSettings::kShortOneShots, "standard");
  kit.kit_name =
      mpc_exporter::sanitize_kit_name(req.kit_name ? *req.kit_name : default_kit_name(kit.genre, kit.kick_style));
  // Nothing anyone can hear: no kit (assemble_kit says so).
  if (kit.pool.empty()) return kit;
  const FamilyBuckets buckets = family_buckets(kit.pool);
  PickState st(kit.pool, std::move(usage), std::move(recent), kit.genre.badge);

  const auto& plan = pad_plan();
  // A pad is labelled with its role (the category its record carries into
  // the kit) when its sound may sit there and the label's stored columns
  // still say what the sound is: a crash on a cymbal pad, an open hat on a
  // hat pad. A sound the label would misname (a snare on the clap pad, a rim
  // on a percussion pad, any sound placed because nothing fitting was left)
  // keeps its own columns.
  std::vector<std::optional<SampleInfo>> pads(plan.size());
  auto place = [&](std::size_t i, SampleInfo s) {
    st.placed(s.filepath);
    s.pad_index = i;
    const sound_identity::Family family = sound_identity::family_of(s);
    if (sound_identity::fits(plan[i].family, family, true) &&
        sound_identity::stored_family(plan[i].role, s.perc_type) == family)
      s.category_heuristic = std::string(plan[i].role);
    pads[i] = std::move(s);
  };
  std::vector<RoleBucket> bucket(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) bucket[i] = role_bucket(buckets, plan[i].family);

  // First every pad that has a fitting sound takes one, in plan order; only
  // then do the others take what is left, so that a pad without a sound of
  // its own never takes the sound a later pad fits (a kick on a cymbal pad).
  const SampleInfo no_kick;
  std::string reference;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    using F = sound_identity::Family;
    if (i == 13) {
      const SampleInfo* bass = pads[3] ? &*pads[3] : nullptr;
      const SampleInfo* kick = pads[0] ? &*pads[0] : nullptr;
      reference = bass && !bass->note.empty() ? bass->note : kick ? kick->note : std::string();
    }
    std::optional<SampleInfo> s;
    if (plan[i].family == F::Bass) {
      const SampleInfo& kick = pads[0] ? *pads[0] : no_kick;
      s = choose_for(st, bucket[i], [&](const SampleInfo& c) { return score_808_candidate(c, kick, st); });
    } else if (plan[i].family == F::Vocal || plan[i].family == F::Tonal) {
      s = choose_for(st, bucket[i], [&](const SampleInfo& c) { return score_key_candidate(c, reference, st); });
    } else {
      s = choose_for(st, bucket[i], [&](const SampleInfo& c) { return score_role_candidate(c, st); });
    }
    if (s) place(i, std::move(*s));
  }
  for (std::size_t i = 0; i < plan.size(); ++i)
    if (!pads[i]) place(i, pick_sample_for_role(st, bucket[i], plan[i].role));
  kit.pads.reserve(plan.size());
  for (auto& p : pads) kit.pads.push_back(std::move(*p));
  kit.roles_without_candidates = st.roles_without_candidates();
  kit.passed_over = st.passed_over();
  return kit;
}

std::expected<AssembledKit, std::string> assemble_kit(const db::LibraryDb& db,
                                                      const records::AutoGenerateKitPayload& req) {
  auto library = db::load_library_sounds(db);
  if (!library) return std::unexpected("cannot read the library: " + library.error().message);
  if (library->empty()) return std::unexpected(std::string(kEmptyLibrary));
  auto usage = db::sound_usage_counts(db);
  auto recent = db::recent_kit_sound_paths(db, 5);
  auto kit = assemble_from_library(*library, req, usage ? std::move(*usage) : decltype(usage)::value_type{},
                                   recent ? std::move(*recent) : decltype(recent)::value_type{});
  if (kit.pads.empty()) return std::unexpected(std::string(kNothingAudible));
  return kit;
}

}  // namespace auto_producer

// The kit choice without a language model: sixteen drum roles filled in a
// fixed order, each from its keyword bucket (or a fall-back bucket), ranked by
// fitness for the role and drawn at random among the best four with weights,
// so repeated generations over one library vary but stay musical.
#include <algorithm>
#include <array>

#include "audio/audio_engine.h"
#include "kitgen/internal.h"
#include "sound_identity/certainty.h"
#include "text/text.h"

namespace kitgen {

using detail::contains;
using detail::contains_any;
using detail::PoolText;
using detail::RoleBucket;
using enum detail::RoleBucket;

namespace {

enum class Role { Kick, Snare, Clap, Bass, HihatClosed, HihatOpen, Perc, Cymbal, TonalMelodic, Fx, Other };

Role role_of(sound_identity::Family f) {
  using enum sound_identity::Family;
  switch (f) {
    case Kick: return Role::Kick;
    case Snare:
    case Rim: return Role::Snare;
    case Clap: return Role::Clap;
    case Bass: return Role::Bass;
    case ClosedHat: return Role::HihatClosed;
    case OpenHat: return Role::HihatOpen;
    case Cymbal: return Role::Cymbal;
    case Tom:
    case Percussion: return Role::Perc;
    case Tonal:
    case Vocal: return Role::TonalMelodic;
    case FX:
    case Loop: return Role::Fx;
  }
  return Role::Other;
}

Role role_of(std::string_view r) {
  if (r == "kick") return Role::Kick;
  if (r == "snare") return Role::Snare;
  if (r == "clap") return Role::Clap;
  if (r == "bass") return Role::Bass;
  if (r == "hihat_closed") return Role::HihatClosed;
  if (r == "hihat_open") return Role::HihatOpen;
  if (r == "perc") return Role::Perc;
  if (r == "cymbal") return Role::Cymbal;
  if (r == "tonal_melodic") return Role::TonalMelodic;
  if (r == "fx") return Role::Fx;
  return Role::Other;
}

// The part of the fitness that does not depend on the role.
float role_free_score(const SampleInfo& s, std::string_view f, std::string_view folder,
                      const std::vector<std::string>& words, bool recent, std::int64_t u) {
  float score = recent ? -70.0f : 50.0f;
  if (u == 0)
    score += 45.0f;
  else if (u == 1)
    score += 15.0f;
  else if (u >= 2)
    score -= static_cast<float>(std::min<std::int64_t>(12 * u, 60));
  if (s.rating > 0) score += 30.0f;
  if (s.rating < 0) score -= 200.0f;
  for (const auto& w : words) {
    if (contains(f, w)) score += 18.0f;
    if (contains(folder, w)) score += 25.0f;
  }
  if ((s.sample_type && *s.sample_type == "loop") || detail::ascii_iequals(s.category_heuristic, "loop") ||
      sound_identity::loop_by_name(s.filename, s.duration))
    score -= 90.0f;
  const float d = s.duration;
  if (d > 0.05f && d <= 2.0f)
    score += 20.0f;
  else if (d > 2.0f)
    score -= std::min((d - 2.0f) * 25.0f, 120.0f);
  return score;
}

float role_term(const SampleInfo& s, std::string_view f, Role role, const std::optional<std::string>& key,
                const SampleInfo* reference) {
  const float d = s.duration;
  float t = 0.0f;
  switch (role) {
    case Role::Kick:
      if (d >= 0.12f && d <= 0.65f)
        t += 15.0f;
      else if (d > 1.2f)
        t -= 40.0f;
      if (s.peak_db >= -18.0f) t += 10.0f;
      break;
    case Role::Snare:
    case Role::Clap:
      if (d >= 0.1f && d <= 0.85f)
        t += 15.0f;
      else if (d > 1.5f)
        t -= 35.0f;
      if (s.brightness >= 1200.0f && s.brightness <= 8000.0f) t += 15.0f;
      break;
    case Role::Bass:
      if (reference) {
        const auto k = audio_engine::kick_808_compatibility(*reference, s);
        t += k.decoupled ? 40.0f : -50.0f;
        t += 30.0f * k.score;
      }
      break;
    case Role::HihatOpen:
      if ((d > 0.25f && d <= 1.8f) || contains(f, "open")) t += 25.0f;
      if (s.brightness >= 3000.0f) t += 15.0f;
      break;
    case Role::HihatClosed:
      if (d <= 0.35f && !contains(f, "open"))
        t += 25.0f;
      else if (d > 0.45f)
        t -= 35.0f;
      if (s.brightness >= 3500.0f) t += 15.0f;
      break;
    case Role::TonalMelodic:
      if (key) {
        const auto x = detail::folded_interval(*key, s.note);
        if (!x)
          t += 20.0f;
        else if (*x == 0 || *x == 3 || *x == 4 || *x == 5)
          t += 40.0f;
        else if (*x == 2)
          t += 20.0f;
        else
          t -= 60.0f;  // 1 or 6
      }
      break;
    default:
      break;
  }
  return t;
}

// One scored candidate.
struct Cand {
  std::size_t pos;
  float score;
};

// The four best so far, best first, earlier bucket order first among equals:
// the first four of a stable sort by score without sorting the whole bucket.
struct BestFour {
  std::array<Cand, 4> c{};
  std::size_t n = 0;

  void offer(Cand x) {
    if (n == 4 && !(x.score > c[3].score)) return;
    // A full list drops its last entry; entries scoring at least as much as
    // the newcomer stay in front of it.
    std::size_t at = n < 4 ? n : 3;
    while (at > 0 && x.score > c[at - 1].score) {
      c[at] = c[at - 1];
      --at;
    }
    if (n < 4) ++n;
    c[at] = x;
  }
};

struct Picker {
  const std::vector<SampleInfo>& pool;
  const PoolText& text;
  const std::vector<float>& base;  // role-free score per pool position
  std::vector<char>& taken;
  std::size_t& taken_count;

  std::size_t lowest_free() const {
    for (std::size_t i = 0; i < taken.size(); ++i)
      if (!taken[i]) return i;
    return taken.size();
  }

  bool collect(const std::vector<std::size_t>& bucket, Role role, const std::optional<std::string>& key,
               const SampleInfo* reference, float offset, BestFour& best) {
    bool any = false;
    for (auto pos : bucket) {
      if (taken[pos]) continue;
      any = true;
      const float s = base[pos] + role_term(pool[pos], text.filename[pos], role, key, reference) +
                      detail::uniform(0.0f, 18.0f) + offset;
      best.offer({pos, s});
    }
    return any;
  }

  std::size_t pick(const std::vector<std::size_t>& primary, const std::vector<std::size_t>& fallback, Role role,
                   const std::optional<std::string>& key, const SampleInfo* reference, std::size_t last_resort) {
    BestFour best;
    if (!collect(primary, role, key, reference, 0.0f, best)) collect(fallback, role, key, reference, -15.0f, best);
    if (best.n == 0) {
      const std::size_t free = lowest_free();
      if (free < taken.size()) {
        taken[free] = 1;
        ++taken_count;
        return free;
      }
      return last_resort;
    }
    float low = best.c[0].score;
    for (std::size_t i = 1; i < best.n; ++i) low = std::min(low, best.c[i].score);
    std::array<float, 4> w{};
    float sum = 0.0f;
    for (std::size_t i = 0; i < best.n; ++i) {
      w[i] = std::max(best.c[i].score - low + 1.0f, 0.5f);
      sum += w[i];
    }
    float r = detail::uniform(0.0f, sum);
    std::size_t chosen = best.c[0].pos;
    for (std::size_t i = 0; i < best.n; ++i) {
      if (w[i] >= r) {
        chosen = best.c[i].pos;
        break;
      }
      r -= w[i];
    }
    taken[chosen] = 1;
    ++taken_count;
    return chosen;
  }
};

}  // namespace

std::string rule_kit_name(std::string_view direction) {
  // A view may lead the direction in with its own words ("Find a fresh
  // starting point: Boom bap"): the producer's words follow the colon.
  std::string_view v = direction.substr(0, direction.find_first_of("\r\n"));
  if (const auto colon = v.find(':'); colon != std::string_view::npos && !text::trim(v.substr(colon + 1)).empty())
    v = v.substr(colon + 1);
  static constexpr std::string_view kFiller[] = {"a",  "an", "the", "and",  "with", "of",   "for", "in",
                                                 "on", "to", "me",  "some", "very", "that", "my"};
  std::string name;
  std::size_t words = 0;
  std::size_t i = 0;
  const auto word_byte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  while (i < v.size() && words < 4) {
    if (!word_byte(v[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    // a hyphen or an ampersand inside a word stays ("Lo-Fi", "R&B")
    while (j < v.size() &&
           (word_byte(v[j]) || ((v[j] == '-' || v[j] == '&') && j + 1 < v.size() && word_byte(v[j + 1]))))
      ++j;
    std::string w(v.substr(i, j - i));
    i = j;
    if (std::ranges::find(kFiller, text::to_lower(w)) != std::end(kFiller)) continue;
    if (name.size() + w.size() + 1 > 40) break;
    if (w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (!name.empty()) name += ' ';
    name += w;
    ++words;
  }
  return name.empty() ? std::string("Studio Kit") : name;
}

namespace {

// A family as a name shows it: each word begun with a capital, a short one
// ("fx") in capitals.
std::string family_label(sound_identity::Family f) {
  std::string out(sound_identity::family_name(f));
  const bool short_word = out.size() <= 2;
  for (std::size_t i = 0; i < out.size(); ++i)
    if ((short_word || i == 0 || out[i - 1] == ' ') && out[i] >= 'a' && out[i] <= 'z')
      out[i] = static_cast<char>(out[i] - 'a' + 'A');
  return out;
}

// A lead sound as a name shows it: the first word of its file name that says
// more than its family ("Kick_Dusty_01.wav" gives "Dusty Kick"), none when
// the name holds no such word. Words with digits and of fewer than three
// letters say nothing about the sound.
std::optional<std::string> lead_label(const SampleInfo& s, sound_identity::Family f) {
  std::string_view stem = s.filename;
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
  const std::string family = text::to_lower(sound_identity::family_name(f));
  std::size_t i = 0;
  while (i < stem.size()) {
    const auto letter = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
    };
    const auto word_byte = [&](char c) { return letter(c) || (c >= '0' && c <= '9'); };
    if (!word_byte(stem[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool digits = false;
    for (; j < stem.size() && word_byte(stem[j]); ++j)
      if (!letter(stem[j])) digits = true;
    std::string w(stem.substr(i, j - i));
    i = j;
    const std::string lower = text::to_lower(w);
    if (digits || w.size() < 3 || lower == family || lower == family + "s" ||
        sound_identity::family_from_text(lower) == f)
      continue;
    w = lower;
    if (w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w + " " + family_label(f);
  }
  return std::nullopt;
}

}  // namespace

std::string rule_kit_name(std::string_view direction, const std::vector<SampleInfo>& pads) {
  using sound_identity::Family;
  std::string style = rule_kit_name(direction);
  if (style == "Studio Kit") style = "Studio";
  // What the kit holds: its lead kick and its lead snare (or clap) by their
  // own words, then the sounds beyond the drums by family (bass, tonal,
  // vocal, fx, in that order): what sets one kit of a style apart from the
  // next, and stays the same for a kit of the same sounds.
  std::vector<std::string> held;
  const auto lead = [&](Family a, Family b) {
    for (const auto& s : pads)
      if (const Family f = sound_identity::family_of(s); f == a || f == b) {
        if (auto label = lead_label(s, f)) held.push_back(std::move(*label));
        return;
      }
  };
  lead(Family::Kick, Family::Kick);
  lead(Family::Snare, Family::Clap);
  for (const Family f : {Family::Bass, Family::Tonal, Family::Vocal, Family::FX})
    if (std::ranges::any_of(pads, [f](const SampleInfo& s) { return sound_identity::family_of(s) == f; }))
      held.push_back(family_label(f));
  std::string name = style;
  for (std::size_t k = 0; k < held.size() && k < 3; ++k) {
    const std::string more = (k == 0 ? " - " : ", ") + held[k];
    if (name.size() + more.size() > kMaxKitNameChars) break;
    name += more;
  }
  return name;
}

float role_fit_score(const SampleInfo& s, std::string_view role, const std::vector<std::string>& vibe_words,
                     const std::optional<std::string>& key, const SampleInfo* reference, const UsageCounts& usage,
                     const PathSet& recent) {
  const std::string f = text::to_lower(s.filename);
  const std::string folder = s.folder_path ? text::to_lower(*s.folder_path) : std::string();
  const auto it = usage.find(s.filepath);
  const std::int64_t u = it == usage.end() ? 0 : it->second;
  return role_free_score(s, f, folder, vibe_words, recent.contains(s.filepath), u) +
         role_term(s, f, role_of(role), key, reference);
}

std::string fit_kit_name(std::string_view name) {
  // The byte where the name's first kMaxKitNameChars code points end.
  std::size_t end = 0;
  for (std::size_t chars = 0; end < name.size() && chars < kMaxKitNameChars; ++chars) {
    ++end;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
  }
  if (end == name.size()) return std::string(name);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t cut = end;
  if (!blank(name[end])) {
    // back to the last white space inside the kept part; one long word is cut where it must be
    std::size_t at = end;
    while (at > 0 && !blank(name[at - 1])) --at;
    if (at > 0) cut = at - 1;
  }
  while (cut > 0 && (blank(name[cut - 1]) || name[cut - 1] == ',' || name[cut - 1] == ';' || name[cut - 1] == ':'))
    --cut;
  return std::string(name.substr(0, cut));
}

namespace detail {

KitSelection select_kit_without_llm(const std::vector<SampleInfo>& pool, const PoolText& text, std::string_view vibe,
                                    std::string_view kit_type, const UsageCounts& usage, const PathSet& recent,
                                    const PadTopographyPreset* preset) {
  KitSelection sel;
  sel.kit_name = rule_kit_name(vibe);
  const std::size_t n = pool.size();
  if (n == 0) return sel;

  const auto words = style_words(vibe);
  std::array<std::vector<std::size_t>, kRoleCount> b;
  // The sounds the engine is sure of for each family: a draw for a slot takes
  // only those (a sound sure of nothing is drawn for no family's slot).
  std::array<std::vector<std::size_t>, sound_identity::kFamilyCount> by_family;
  const auto& role = role_buckets(text);
  std::vector<sound_identity::Probabilities> sure;
  if (preset) sure.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    b[role[i]].push_back(i);
    if (!preset) continue;
    sure.push_back(sound_identity::probabilities_given(pool[i], text.family[i]));
    for (std::size_t g = 0; g < sound_identity::kFamilyCount; ++g)
      if (sound_identity::sure_for(static_cast<sound_identity::Family>(g), sure[i], false)) by_family[g].push_back(i);
  }
  const std::vector<std::size_t>& plain_others = b[kOtherRole];

  // Every pick of the plan scores only free members of one or two buckets,
  // but the role-free part of each score is the same for all sixteen picks.
  std::vector<float> base(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto it = usage.empty() ? usage.end() : usage.find(pool[i].filepath);
    const std::int64_t u = it == usage.end() ? 0 : it->second;
    const bool is_recent = !recent.empty() && recent.contains(pool[i].filepath);
    base[i] = role_free_score(pool[i], text.filename[i], text.folder[i], words, is_recent, u);
  }

  std::vector<char> taken(n, 0);
  std::size_t taken_count = 0;
  Picker picker{pool, text, base, taken, taken_count};
  sel.positions.reserve(16);

  if (kit_type == "percussion") {
    for (std::size_t i = 0; i < 16; ++i)
      sel.positions.push_back(picker.pick(b[kPercRole], b[kClapRole], Role::Perc, std::nullopt, nullptr, i % n));
    return sel;
  }

  const std::optional<std::string> none;
  if (preset) {
    // One pick per slot, of the slot's family; a related family only stands
    // in when the pool holds none of it. The kick is chosen first (the 808 is
    // scored against it), then the 808 (its note is the kit's key).
    using sound_identity::Family;
    const std::size_t slots = std::min<std::size_t>(preset->slots.size(), 16);
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    std::vector<std::optional<std::size_t>> picked(slots);
    std::optional<std::size_t> kick_pos;
    std::optional<std::string> key;
    std::array<std::optional<std::vector<std::size_t>>, sound_identity::kFamilyCount> related_of;
    const auto fill = [&](std::size_t i) {
      const auto f = slot_family(preset->slots[i]);
      if (!f) {
        picked[i] = picker.pick(all, {}, Role::Other, none, nullptr, i % n);
        return;
      }
      // The sounds sure enough for the slot only with a related family's
      // share counted (a clap for a snare slot), listed once per family.
      auto& related_list = related_of[static_cast<std::size_t>(*f)];
      if (!related_list) {
        related_list.emplace();
        for (std::size_t k = 0; k < n; ++k)
          if (!sound_identity::sure_for(*f, sure[k], false) && sound_identity::sure_for(*f, sure[k], true))
            related_list->push_back(k);
      }
      const std::vector<std::size_t>& related = *related_list;
      const SampleInfo* reference = *f == Family::Bass && kick_pos ? &pool[*kick_pos] : nullptr;
      picked[i] = picker.pick(by_family[static_cast<std::size_t>(*f)], related, role_of(*f),
                              tonal_family(*f) ? key : none, reference, i % n);
      if (*f == Family::Kick && !kick_pos) kick_pos = picked[i];
    };
    const auto fill_family = [&](std::optional<Family> want) {
      for (std::size_t i = 0; i < slots; ++i) {
        if (picked[i]) continue;
        const auto f = slot_family(preset->slots[i]);
        if (!want || f == want) fill(i);
      }
    };
    fill_family(Family::Kick);
    fill_family(Family::Bass);
    for (const auto& p : picked)
      if (p && text.family[*p] == Family::Bass && note_known(pool[*p].note) && !key) key = pool[*p].note;
    if (!key && kick_pos && note_known(pool[*kick_pos].note)) key = pool[*kick_pos].note;
    if (!key) key = "C";
    fill_family(std::nullopt);
    for (const auto& p : picked) sel.positions.push_back(*p);
    return sel;
  }

  const std::size_t k = picker.pick(b[kKickRole], plain_others, Role::Kick, none, nullptr, 0);
  sel.positions.push_back(k);
  sel.positions.push_back(picker.pick(b[kSnareRole], plain_others, Role::Snare, none, nullptr, n > 1 ? 1 : 0));
  auto lr = [&](std::size_t off) { return (k + off) % n; };
  sel.positions.push_back(picker.pick(b[kClapRole], b[kSnareRole], Role::Clap, none, nullptr, lr(1)));
  const std::size_t bass = picker.pick(b[kBassRole], b[kOtherRole], Role::Bass, none, &pool[k], lr(2));
  sel.positions.push_back(bass);

  std::optional<std::string> key;
  if (note_known(pool[bass].note))
    key = pool[bass].note;
  else if (note_known(pool[k].note))
    key = pool[k].note;
  else
    key = "C";

  sel.positions.push_back(picker.pick(b[kHatRole], b[kOtherRole], Role::HihatClosed, none, nullptr, lr(3)));
  sel.positions.push_back(picker.pick(b[kHatRole], b[kOtherRole], Role::HihatOpen, none, nullptr, lr(4)));
  for (std::size_t i = 0; i < 4; ++i)
    sel.positions.push_back(picker.pick(b[kPercRole], b[kOtherRole], Role::Perc, none, nullptr, lr(5 + i)));
  for (std::size_t i = 0; i < 2; ++i)
    sel.positions.push_back(picker.pick(b[kCymbalRole], b[kHatRole], Role::Cymbal, none, nullptr, lr(9 + i)));
  sel.positions.push_back(picker.pick(b[kVocalRole], b[kOtherRole], Role::TonalMelodic, key, nullptr, lr(11)));
  sel.positions.push_back(picker.pick(b[kSynthRole], b[kVocalRole], Role::TonalMelodic, key, nullptr, lr(12)));
  sel.positions.push_back(picker.pick(b[kSynthRole], b[kOtherRole], Role::TonalMelodic, key, nullptr, lr(13)));
  sel.positions.push_back(picker.pick(b[kOtherRole], b[kCymbalRole], Role::Fx, none, nullptr, lr(14)));
  return sel;
}

}  // namespace detail

KitSelection select_kit_without_llm(const std::vector<SampleInfo>& pool, std::string_view vibe,
                                    std::string_view kit_type, const UsageCounts& usage, const PathSet& recent) {
  return detail::select_kit_without_llm(pool, PoolText::of(pool), vibe, kit_type, usage, recent);
}

}  // namespace kitgen

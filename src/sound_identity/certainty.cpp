// Pad certainty and the assignment of sounds to pads that maximises it: the
// Hungarian method on a slots-by-sounds table (a kit has 16 pads and a few
// dozen sounds at most to place, so the table is tiny).
#include "sound_identity/certainty.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace sound_identity {

namespace {

// Looked up by the record's path as it stands, without a copy of it.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Book {
  std::shared_mutex mu;
  std::unordered_map<std::string, Probabilities, PathHash, std::equal_to<>> by_path;
};

Book& book() {
  static Book b;
  return b;
}

// The most likely family of probabilities; none when they hold nothing.
std::optional<Family> top_of(const std::optional<Probabilities>& p) {
  if (!p) return std::nullopt;
  const auto best = std::max_element(p->begin(), p->end());
  if (!(*best > 0.0f)) return std::nullopt;
  return static_cast<Family>(best - p->begin());
}

}  // namespace

void keep_probabilities(std::string_view filepath, const Probabilities& p) {
  Book& b = book();
  std::unique_lock lock(b.mu);
  b.by_path.insert_or_assign(std::string(filepath), p);
}

void forget_probabilities(std::string_view filepath) {
  Book& b = book();
  {
    std::shared_lock lock(b.mu);
    if (b.by_path.empty()) return;
  }
  std::unique_lock lock(b.mu);
  if (const auto it = b.by_path.find(filepath); it != b.by_path.end()) b.by_path.erase(it);
}

std::optional<Probabilities> kept_probabilities(std::string_view filepath) {
  Book& b = book();
  std::shared_lock lock(b.mu);
  if (b.by_path.empty()) return std::nullopt;
  const auto it = b.by_path.find(filepath);
  if (it == b.by_path.end()) return std::nullopt;
  return it->second;
}

std::optional<float> listed_confidence(const records::SampleInfo& s) {
  const auto p = kept_probabilities(s.filepath);
  if (!p) return std::nullopt;
  return *std::ranges::max_element(*p);
}

std::optional<Probabilities> stored_probability(const Identity& id) {
  if (std::ranges::none_of(id.probability, [](float p) { return p > 0.0f; })) return std::nullopt;
  return id.probability;
}

Probabilities probabilities_given(const records::SampleInfo& s, Family family) {
  // row_identity keeps the kept probabilities exactly when their most likely
  // family is the row's; otherwise the row's family is sure.
  if (const auto kept = kept_probabilities(s.filepath); kept && top_of(kept) == family) return *kept;
  return sure_of(family, 1.0f);
}

RowIdentity row_identity(const records::SampleInfo& s) {
  RowIdentity r;
  const auto kept = kept_probabilities(s.filepath);
  const auto top = top_of(kept);
  // A lone "808" (a kick or a bass) or a loop's name on a hit too short for
  // a loop: the stored answer, which the scan settled by what the sound
  // measures, says what it is.
  if (auto named = identity_from_name(s.filename);
      named && !kick_or_bass(*named) && !(named->family == Family::Loop && one_shot_by_length(s.duration))) {
    r.family = named->family;
    // A name that agrees with what was measured keeps the measured shares
    // (they say how the rest of the answer spread); one that contradicts
    // them decides.
    r.probability = top == named->family ? *kept : named->probability;
    return r;
  }
  const Family stored = stored_family(s.category_heuristic, s.perc_type);
  if (top) {
    r.family = stored == *top ? stored : *top;
    r.probability = *kept;
    return r;
  }
  r.family = stored;
  r.probability = sure_of(stored, 1.0f);
  return r;
}

float pad_certainty(Family pad, const Probabilities& p, bool related) {
  float sure = p[static_cast<std::size_t>(pad)];
  if (related)
    for (std::size_t g = 0; g < kFamilyCount; ++g)
      if (static_cast<Family>(g) != pad && fits(pad, static_cast<Family>(g), true)) sure += kRelatedShare * p[g];
  return std::min(sure, 1.0f);
}

bool sure_for(Family pad, const Probabilities& p, bool related) { return pad_certainty(pad, p, related) >= kSureFloor; }

std::vector<std::optional<std::size_t>> assign_by_certainty(const std::vector<std::optional<Family>>& slots,
                                                            const std::vector<Probabilities>& sounds, bool related) {
  const std::size_t n = slots.size();
  std::vector<std::optional<std::size_t>> out(n);
  if (n == 0 || sounds.empty()) return out;
  // Rows are slots, columns the sounds and, when there are fewer sounds than
  // slots, empty columns worth nothing. A pair not sure enough is worth
  // nothing too: the best assignment then makes it only where nothing else
  // would, and it is dropped below.
  const std::size_t m = std::max(sounds.size(), n);
  const auto worth = [&](std::size_t i, std::size_t j) -> double {
    if (!slots[i] || j >= sounds.size()) return 0.0;
    const float c = pad_certainty(*slots[i], sounds[j], related);
    return c >= kSureFloor ? c : 0.0;
  };
  // Minimum cost on cost = -worth, with potentials (1-based, column 0 the
  // row being placed).
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> u(n + 1, 0.0), v(m + 1, 0.0);
  std::vector<std::size_t> row_of(m + 1, 0), way(m + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    row_of[0] = i;
    std::size_t j0 = 0;
    std::vector<double> least(m + 1, kInf);
    std::vector<char> done(m + 1, 0);
    do {
      done[j0] = 1;
      const std::size_t i0 = row_of[j0];
      double delta = kInf;
      std::size_t j1 = 0;
      for (std::size_t j = 1; j <= m; ++j) {
        if (done[j]) continue;
        const double cur = -worth(i0 - 1, j - 1) - u[i0] - v[j];
        if (cur < least[j]) {
          least[j] = cur;
          way[j] = j0;
        }
        if (least[j] < delta) {
          delta = least[j];
          j1 = j;
        }
      }
      for (std::size_t j = 0; j <= m; ++j) {
        if (done[j]) {
          u[row_of[j]] += delta;
          v[j] -= delta;
        } else {
          least[j] -= delta;
        }
      }
      j0 = j1;
    } while (row_of[j0] != 0);
    do {
      const std::size_t j1 = way[j0];
      row_of[j0] = row_of[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  for (std::size_t j = 1; j <= m; ++j)
    if (row_of[j] != 0 && j - 1 < sounds.size() && worth(row_of[j] - 1, j - 1) > 0.0) out[row_of[j] - 1] = j - 1;
  return out;
}

std::string unsure_reason(Family wanted, const std::vector<records::SampleInfo>& candidates, std::string_view where) {
  const std::string name(family_name(wanted));
  if (candidates.empty()) return "the " + std::string(where) + " has no " + name + " sound";
  std::string named;
  for (std::size_t i = 0; i < candidates.size() && i < 3; ++i) {
    if (i) named += ", ";
    named += candidates[i].filename + " (" +
             std::to_string(static_cast<int>(std::lround(100.0f * probability_of(candidates[i], wanted)))) + " %)";
  }
  return "the " + std::string(where) + "'s " + name + " sounds are too unsure to be a " + name + " (" + named + ")";
}

std::string pad_fault_line(std::size_t pad_number, std::string_view role, const records::SampleInfo& held,
                           Family wanted, const RowIdentity& held_id, std::string_view reason) {
  const auto percent = [](float x) { return std::to_string(static_cast<int>(std::lround(100.0f * x))); };
  const Probabilities& p = held_id.probability;
  std::string line = "Pad " + std::to_string(pad_number) + " (" + std::string(role) + ") holds " + held.filename;
  if (held_id.family == wanted || fits(wanted, held_id.family, true)) {
    const auto best = std::max_element(p.begin(), p.end());
    const Family likeliest = static_cast<Family>(best - p.begin());
    line += ", only " + percent(p[static_cast<std::size_t>(wanted)]) + " % " + std::string(family_name(wanted));
    if (likeliest != wanted && *best > 0.0f)
      line += " (likeliest: " + std::string(family_name(likeliest)) + ", " + percent(*best) + " %)";
    line += ", too unsure for this pad";
  } else {
    line += ", a " + std::string(family_name(held_id.family));
  }
  if (!reason.empty()) line += ": " + std::string(reason);
  return line;
}

}  // namespace sound_identity

// The candidate list offered to the language model: a balanced cut of the pool
// by drum role, so that a library of tens of thousands of sounds becomes at
// most 130 prompt lines in which every role is represented.
#include <algorithm>
#include <array>

#include "kitgen/internal.h"
#include "text/text.h"

namespace kitgen {

using detail::contains;
using detail::contains_any;
using detail::PoolText;
using detail::RoleBucket;
using enum detail::RoleBucket;

namespace {

// `pos` is the sound's index in the pool, kept so that sorting a bucket does not lose track of
// which sound a score belongs to.
struct Scored {
  std::size_t pos;
  float score;
};

constexpr std::size_t kListLimit = 130;

struct Quota {
  RoleBucket bucket;
  std::size_t count;
};

// The counts add up to 130, the same as kListLimit, so the quotas alone fill the list when every
// role has enough sounds. kOtherRole has no share here and gets in only through the fill
// afterwards. The percussion counts also add up to 130.
constexpr std::array<Quota, 9> kStandardQuotas = {{{kKickRole, 15},
                                                   {kSnareRole, 15},
                                                   {kClapRole, 10},
                                                   {kBassRole, 15},
                                                   {kHatRole, 15},
                                                   {kCymbalRole, 10},
                                                   {kPercRole, 25},
                                                   {kVocalRole, 10},
                                                   {kSynthRole, 15}}};
constexpr std::array<Quota, 4> kPercussionQuotas = {
    {{kPercRole, 45}, {kClapRole, 25}, {kCymbalRole, 20}, {kOtherRole, 40}}};
constexpr std::array<RoleBucket, 10> kFillOrder = {kKickRole,   kSnareRole, kClapRole,  kBassRole,  kHatRole,
                                                   kCymbalRole, kPercRole,  kVocalRole, kSynthRole, kOtherRole};

}  // namespace

// Pieces of one or two bytes are dropped, since they would match inside too many names. Repeated
// words are kept, and each repetition scores again.
std::vector<std::string> style_words(std::string_view style) {
  const std::string lower = text::to_lower(style);
  std::vector<std::string> out;
  for (auto piece : text::split_alphanumeric(lower))
    if (piece.size() > 2) out.emplace_back(piece);
  return out;
}

namespace detail {

// Returns pool indices, grouped by role rather than sorted by score overall. `text` must have been
// built from this same pool, because its entries and the role buckets are read by pool index.
std::vector<std::size_t> score_llm_candidates(const std::vector<SampleInfo>& pool, const PoolText& text,
                                              std::string_view style, std::string_view kit_type,
                                              const PathSet* recent) {
  const auto words = style_words(style);
  const bool use_recent = recent && !recent->empty();
  std::array<std::vector<Scored>, kRoleCount> buckets;
  const auto& role = role_buckets(text);
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const SampleInfo& s = pool[i];
    // A negative rating keeps a sound out of every bucket, so neither the quotas nor the fill can
    // pick it.
    if (s.rating < 0) continue;
    float score = s.rating != 0 ? 35.0f : 0.0f;
    // Recent use is a penalty, not a ban: a rated, recent sound with one style word in both its
    // file name and folder still gets 35 - 80 + 20 + 30 = 5, and is listed if its role has room.
    if (use_recent && recent->contains(s.filepath)) score -= 80.0f;
    for (const auto& w : words) {
      if (contains(text.filename[i], w)) score += 20.0f;
      if (contains(text.folder[i], w)) score += 30.0f;
    }
    // The random part varies the choice between runs. It can reverse small gaps, such as a rating
    // (35) against one folder match (30), but not the 20 points of a file name match alone.
    score += uniform(0.0f, 10.0f);
    buckets[role[i]].push_back({i, score});
  }

  // No bucket contributes more than the whole list, so only its best 130
  // entries need ordering: highest score first, pool order among equals (what
  // a stable sort by score gives).
  auto better = [](const Scored& a, const Scored& b) {
    return a.score > b.score || (a.score == b.score && a.pos < b.pos);
  };
  for (auto& b : buckets) {
    const std::size_t k = std::min(b.size(), kListLimit);
    std::partial_sort(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(k), b.end(), better);
    b.resize(k);
  }

  std::vector<std::size_t> list;
  list.reserve(kListLimit);
  std::vector<char> used(pool.size(), 0);
  // Takes the best entries of each role up to its count. A role with too few sounds simply leaves
  // places open, and the marks in `used` stop the fill below from listing a sound twice.
  auto quota_pass = [&](const auto& table) {
    for (const auto& q : table) {
      std::size_t taken = 0;
      for (const auto& e : buckets[q.bucket]) {
        if (list.size() >= kListLimit) return;
        if (taken >= q.count) break;
        if (used[e.pos]) continue;
        list.push_back(e.pos);
        used[e.pos] = 1;
        ++taken;
      }
    }
  };
  if (kit_type == "percussion")
    quota_pass(kPercussionQuotas);
  else
    quota_pass(kStandardQuotas);

  // Hands out the places still open, role by role and best score first. If a standard kit finds
  // only 5 claps for its 10 places and the other quotas are met, the 5 spare places go to the next
  // best kicks, as that role comes first.
  for (auto b : kFillOrder) {
    for (const auto& e : buckets[b]) {
      if (list.size() >= kListLimit) break;
      if (used[e.pos]) continue;
      list.push_back(e.pos);
      used[e.pos] = 1;
    }
  }

  // Reached with a non-empty pool when every sound is rated below zero: the first 130 are then
  // offered in pool order, so the model still has something to choose from.
  if (list.empty())
    for (std::size_t i = 0; i < std::min(pool.size(), kListLimit); ++i) list.push_back(i);
  return list;
}

}  // namespace detail

// Builds the pool's text afresh on each call; code that already holds a PoolText for the pool can
// call the detail overload and skip that work.
std::vector<std::size_t> score_llm_candidates(const std::vector<SampleInfo>& pool, std::string_view style,
                                              std::string_view kit_type, const PathSet* recent) {
  return detail::score_llm_candidates(pool, PoolText::of(pool), style, kit_type, recent);
}

}  // namespace kitgen

// Finding duplicates. Pairs are compared across categories, but only with the
// partners that could match at all: the same path, or a duration
// within the widest window of the tests (0.03 s). Each file's signature and
// lower-cased name are worked out at most once, so a library of tens of
// thousands of sounds costs about one size query per file plus the few reads
// that equal sizes call for; a sound's start is decoded only for the partners
// of a matching length that no cheaper test has settled.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <numeric>
#include <system_error>
#include <unordered_map>

#include "audio/audio_engine.h"
#include "duplicate_detector/duplicate_detector.h"
#include "platform/paths.h"
#include "text/text.h"

namespace duplicate_detector {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSignatureBlock = 4096;
constexpr float kNameWindow = 0.03f;
// A little wider than the widest test, so that the window never misses a pair
// the exact comparison below would accept.
constexpr double kSearchWindow = 0.031;

using Signature = std::array<unsigned char, 16>;

// The first block of the file, folded into 16 bytes. None when the file cannot
// be opened as a regular file or reads empty.
std::optional<Signature> read_signature(const std::string& path) {
  auto p = platform::path_from_text(path);
  if (!p) return std::nullopt;
  auto f = platform::open_regular_file(*p);
  if (!f) return std::nullopt;
  unsigned char block[kSignatureBlock];
  ssize_t got;
  do got = ::read(f->fd(), block, sizeof block);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  Signature s{};
  for (ssize_t i = 0; i < got; ++i) s[static_cast<std::size_t>(i) % 16] ^= block[i];
  return s;
}

// Reads until the buffer is full or the file ends; -1 on a read error.
ssize_t read_full(int fd, unsigned char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, buf + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Whether two files hold the same bytes. Files that share only their first
// block (a header, a silent start) fold alike, so the fold alone would call
// them copies.
bool same_contents(const std::string& a, const std::string& b) {
  auto pa = platform::path_from_text(a), pb = platform::path_from_text(b);
  if (!pa || !pb) return false;
  auto fa = platform::open_regular_file(*pa), fb = platform::open_regular_file(*pb);
  if (!fa || !fb) return false;
  std::vector<unsigned char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    const ssize_t na = read_full(fa->fd(), ba.data(), ba.size());
    const ssize_t nb = read_full(fb->fd(), bb.data(), bb.size());
    if (na < 0 || nb < 0 || na != nb) return false;
    if (na == 0) return true;
    if (!std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
  }
}

// The start of a sound as a short trace that any copy of it shares whatever
// its gain or leading silence: from the first sample at a tenth of
// the peak, 0.75 s of the mono signal averaged down to 8 kHz. Two sounds whose
// records merely agree (same category, length and default figures, as every
// white-noise burst of one length does) have traces that do not correlate.
constexpr float kTraceRate = 8000.0f;
constexpr float kTraceSeconds = 0.75f;
constexpr float kTwinCorrelation = 0.95f;

// A trace is kept as 8-bit steps of its own peak: the likeness is gain-free,
// and a float a step would hold 24 KB a sound for a whole scan of a library of
// one-shots (a gigabyte at 50,000).
using Trace = std::vector<std::int8_t>;

Trace sound_trace(const std::string& path) {
  auto p = platform::path_from_text(path);
  if (!p) return {};
  // Room for a leading silence before the 0.75 s that are compared.
  auto head = audio_engine::read_mono_head(*p, kTraceSeconds + 0.25f);
  if (!head || head->samples.empty() || head->sample_rate == 0) return {};
  const auto& x = head->samples;
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  if (!(peak > 1e-6f)) return {};
  std::size_t start = 0;
  while (start < x.size() && std::fabs(x[start]) < 0.1f * peak) ++start;
  const double step = static_cast<double>(head->sample_rate) / kTraceRate;
  std::vector<float> trace;
  const std::size_t n = static_cast<std::size_t>(kTraceSeconds * kTraceRate);
  trace.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto b = start + static_cast<std::size_t>(static_cast<double>(k) * step);
    const auto e = std::max(b + 1, start + static_cast<std::size_t>(static_cast<double>(k + 1) * step));
    if (e > x.size()) break;
    double sum = 0;
    for (std::size_t i = b; i < e; ++i) sum += x[i];
    trace.push_back(static_cast<float>(sum / static_cast<double>(e - b)));
  }
  float top = 0.0f;
  for (float v : trace) top = std::max(top, std::fabs(v));
  if (!(top > 0.0f)) return {};
  Trace steps(trace.size());
  for (std::size_t i = 0; i < trace.size(); ++i) steps[i] = static_cast<std::int8_t>(std::lround(trace[i] / top * 127.0f));
  return steps;
}

// Gain-free likeness of two traces over their common length: 1 for a copy at
// any level, near 0 for unrelated sounds.
float trace_correlation(const Trace& a, const Trace& b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0.0f;
  std::int64_t ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += static_cast<std::int32_t>(a[i]) * b[i];
    aa += static_cast<std::int32_t>(a[i]) * a[i];
    bb += static_cast<std::int32_t>(b[i]) * b[i];
  }
  if (aa <= 0 || bb <= 0) return 0.0f;
  return static_cast<float>(static_cast<double>(ab) / std::sqrt(static_cast<double>(aa) * static_cast<double>(bb)));
}

// The bytes of traces a scan keeps at most (about 22,000 full traces). A trace
// let go for room is worked out again when it is needed: the same samples give
// the same trace, so the report does not depend on the room.

// What each item needs worked out at most once (a trace, at most once while it
// is kept).
struct Lazy {
  bool signature_read = false;
  std::optional<Signature> signature;
  bool name_lowered = false;
  std::string lower_name;
  bool trace_kept = false;  // `trace` holds the item's trace
  bool silent = false;      // the item has no trace (undecodable, silent)
  std::list<std::size_t>::iterator in_room;
  Trace trace;
};

struct Scan {
  const std::vector<DuplicateSoundItem>& items;
  std::vector<Lazy> lazy;
  std::size_t room_limit;

  const std::optional<Signature>& signature(std::size_t i) {
    Lazy& l = lazy[i];
    if (!l.signature_read) {
      l.signature = read_signature(items[i].filepath);
      l.signature_read = true;
    }
    return l.signature;
  }
  const std::string& lower_name(std::size_t i) {
    Lazy& l = lazy[i];
    if (!l.name_lowered) {
      l.lower_name = text::to_lower(items[i].filename);
      l.name_lowered = true;
    }
    return l.lower_name;
  }

  // Kept traces, the most recently used first, and their bytes.
  std::list<std::size_t> room;
  std::size_t room_bytes = 0;

  // The trace of item i. The two traces of one comparison are always both
  // kept: the one asked for last is never the one let go.
  const Trace& trace(std::size_t i) {
    Lazy& l = lazy[i];
    if (l.trace_kept) {
      room.splice(room.begin(), room, l.in_room);
      return l.trace;
    }
    if (l.silent) return l.trace;
    l.trace = sound_trace(items[i].filepath);
    if (l.trace.empty()) {
      l.silent = true;
      return l.trace;
    }
    room.push_front(i);
    l.in_room = room.begin();
    l.trace_kept = true;
    room_bytes += l.trace.size();
    while (room_bytes > room_limit && room.size() > 2) release(room.back());
    return l.trace;
  }
  // An item past its last comparison (its own turn as an original, or placed
  // in a group) gives its trace back, and so does the least recently used
  // when the room is full.
  void release(std::size_t i) {
    Lazy& l = lazy[i];
    if (!l.trace_kept) return;
    room_bytes -= l.trace.size();
    room.erase(l.in_room);
    Trace().swap(l.trace);
    l.trace_kept = false;
  }

  struct Match {
    std::string_view kind;
    float score;
  };

  // The byte test of the pair (original n, later u): the same file on another
  // pad (or on a pad and off it), or the same bytes. The same entry listed
  // twice is no copy.
  bool byte_copy(std::size_t n, std::size_t u) {
    const DuplicateSoundItem& a = items[n];
    const DuplicateSoundItem& b = items[u];
    if (a.filepath == b.filepath) return a.pad_index != b.pad_index;
    if (a.file_size_bytes == 0 || a.file_size_bytes != b.file_size_bytes) return false;
    const auto& sb = signature(u);
    if (!sb || std::fabs(a.duration - b.duration) >= 0.01f) return false;
    const auto& sa = signature(n);
    return sa && *sa == *sb && same_contents(a.filepath, b.filepath);
  }

  // The first of the other tests that the pair passes: the same name and
  // length, or the same sound.
  std::optional<Match> resemble(std::size_t n, std::size_t u) {
    const DuplicateSoundItem& a = items[n];
    const DuplicateSoundItem& b = items[u];
    if (a.filepath == b.filepath) return std::nullopt;
    const float dd = std::fabs(a.duration - b.duration);
    if (dd < kNameWindow && lower_name(n) == lower_name(u)) return Match{kSameNameMatch, 0.99f};
    // The same sound: the records' length and note first (cheap), then the
    // sounds themselves. Brightness and level figures are not compared: the
    // quick analysis gives every sound of a category the same ones, and a copy
    // at another gain is still the same sound.
    const bool notes_agree = a.note == b.note || a.note.empty() || b.note.empty();
    if (dd < 0.025f && notes_agree) {
      const auto& ta = trace(n);
      if (!ta.empty() && trace_correlation(ta, trace(u)) >= kTwinCorrelation)
        return Match{kAcousticTwin, 0.96f - std::min(2.0f * dd, 0.04f)};
    }
    return std::nullopt;
  }
};

}  // namespace

bool same_sound(const std::string& a, const std::string& b) {
  const auto ta = sound_trace(a);
  return !ta.empty() && trace_correlation(ta, sound_trace(b)) >= kTwinCorrelation;
}

std::vector<DuplicateSoundItem> duplicate_feature_map(std::span<const records::SampleInfo> samples) {
  std::vector<DuplicateSoundItem> items;
  items.reserve(samples.size());
  for (const auto& s : samples) {
    DuplicateSoundItem it;
    it.filepath = s.filepath;
    it.filename = s.filename;
    it.category = s.category_heuristic;
    it.duration = s.duration;
    it.note = s.note;
    it.pitch_hz = s.pitch_hz;
    it.brightness = s.brightness;
    it.peak_db = s.peak_db;
    it.rms_db = s.rms_db;
    it.pad_index = s.pad_index;
    if (auto p = platform::path_from_text(s.filepath)) {
      std::error_code ec;
      const auto size = fs::file_size(*p, ec);
      if (!ec) it.file_size_bytes = size;
    }
    items.push_back(std::move(it));
  }
  return items;
}

DuplicateScanReport find_duplicates(std::span<const records::SampleInfo> samples) {
  return find_duplicates(samples, kTraceRoom);
}

std::unordered_map<std::string, std::string> first_sound_of(const DuplicateScanReport& report) {
  std::unordered_map<std::string, std::string> of;
  for (const auto& g : report.groups)
    for (const auto& d : g.duplicates)
      if (d.filepath != g.original.filepath) of.emplace(d.filepath, g.original.filepath);
  // A group's original is another group's duplicate only when it is that
  // group's earlier sound, so each step goes back in the list: no cycles.
  for (auto& [path, to] : of)
    for (auto it = of.find(to); it != of.end() && it->second != path; it = of.find(to)) to = it->second;
  return of;
}

namespace {

// Where each item's partners are looked for: by duration (a NaN duration
// matches nothing by duration) and by path.
struct PartnerIndex {
  std::vector<std::pair<float, std::size_t>> by_duration;
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_path;

  explicit PartnerIndex(const std::vector<DuplicateSoundItem>& items) {
    by_duration.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!std::isnan(items[i].duration)) by_duration.emplace_back(items[i].duration, i);
      by_path[items[i].filepath].push_back(i);
    }
    std::sort(by_duration.begin(), by_duration.end());
  }

  // The later items than n within `window` seconds of its duration or on its
  // path, ascending, that `open` admits.
  template <class Open>
  void later(const std::vector<DuplicateSoundItem>& items, std::size_t n, double window, Open open,
             std::vector<std::size_t>& out) {
    out.clear();
    const double d = items[n].duration;
    if (!std::isnan(d)) {
      auto lo = std::lower_bound(by_duration.begin(), by_duration.end(), d - window,
                                 [](const auto& e, double v) { return e.first < v; });
      for (auto it = lo; it != by_duration.end() && it->first <= d + window; ++it)
        if (it->second > n && open(it->second)) out.push_back(it->second);
    }
    for (std::size_t u : by_path[items[n].filepath])
      if (u > n && open(u)) out.push_back(u);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The byte copies first: copy_of[u] is the first item that u is a byte copy
// of, kNone for an item that copies no earlier one. Bytes are alike or not
// whatever else matches, so every copy of a sound is reported as that sound's
// copy, never as a twin of another sound that merely resembles it.
std::vector<std::size_t> byte_copies(Scan& scan, PartnerIndex& index) {
  const auto& items = scan.items;
  std::vector<std::size_t> copy_of(items.size(), kNone);
  std::vector<std::size_t> partners;
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (copy_of[n] != kNone) continue;
    index.later(items, n, 0.01, [&](std::size_t u) { return copy_of[u] == kNone; }, partners);
    for (std::size_t u : partners)
      if (scan.byte_copy(n, u)) copy_of[u] = n;
  }
  return copy_of;
}

}  // namespace

DuplicateScanReport find_duplicates(std::span<const records::SampleInfo> samples, std::size_t trace_room) {
  DuplicateScanReport report;
  report.total_scanned = samples.size();
  if (samples.size() < 2) return report;

  // Every sound is compared whatever its category: a copy filed under another
  // name (and so another category) is a copy all the same.
  const std::vector<DuplicateSoundItem> items = duplicate_feature_map(samples);
  Scan scan{items, std::vector<Lazy>(items.size()), trace_room};
  PartnerIndex index(items);
  const std::vector<std::size_t> copy_of = byte_copies(scan, index);
  std::vector<char> has_copies(items.size(), 0);
  for (std::size_t c : copy_of)
    if (c != kNone) has_copies[c] = 1;

  // A sound's byte copies are its group's, listed with what else matches it.
  // A sound that has copies can still be another's twin: it is then a
  // duplicate there and the original of its copies' own group, which
  // resembles nothing more.
  std::vector<char> placed(items.size(), 0);  // a duplicate in some group
  std::vector<std::size_t> partners;
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (copy_of[n] != kNone || (placed[n] && !has_copies[n])) {
      scan.release(n);
      continue;
    }
    const bool only_copies = placed[n];
    index.later(items, n, kSearchWindow, [&](std::size_t u) { return !placed[u]; }, partners);
    DuplicateGroup group;
    for (std::size_t u : partners) {
      std::optional<Scan::Match> m;
      if (copy_of[u] == n)
        m = Scan::Match{kExactBinaryMatch, 1.0f};
      else if (copy_of[u] == kNone && !only_copies)
        m = scan.resemble(n, u);
      if (!m) continue;
      placed[u] = 1;
      scan.release(u);
      DuplicateSoundItem dup = items[u];
      dup.match_type = std::string(m->kind);
      dup.similarity_score = m->score;
      group.duplicates.push_back(std::move(dup));
      group.match_type = std::string(m->kind);
      group.similarity_score = std::max(group.similarity_score, m->score);
    }
    scan.release(n);
    if (group.duplicates.empty()) continue;
    group.group_id = fmt::format("dup_grp_{}", report.groups.size() + 1);
    group.original = items[n];
    report.total_duplicates_found += group.duplicates.size();
    report.groups.push_back(std::move(group));
  }
  report.duplicate_groups_count = report.groups.size();
  return report;
}

}  // namespace duplicate_detector

// The library's re-catalog: the stored sounds whose names state no role are
// measured and identified as the scan identifies them (sound_identity), and
// the answer is stored as their category and type where it names another
// family (a name's role word that the stored category contradicts is stored
// the same way), so that every reader of the category (swaps, zone picks, the
// statistics) sees what the sound is.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/library_db.h"

namespace kitgen {

// Where a re-catalog stands: `processed` of `total` sounds looked at,
// `reclassified` of them stored with another category, the files that could
// not be measured named (at most kRecatalogNamedFailures, `unreadable_count`
// counts them all).
struct RecatalogStatus {
  bool running = false;
  bool cancelled = false;
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  std::uint64_t reclassified = 0;
  std::uint64_t unreadable_count = 0;
  std::vector<std::string> unreadable;
  // Why the job stopped short (the library could not be written), if it did.
  std::optional<std::string> error;
};
inline constexpr std::size_t kRecatalogNamedFailures = 100;

struct RecatalogJob {
  std::atomic<bool> cancel{false};
  mutable std::mutex mu;  // guards `status` and `queue`
  RecatalogStatus status;
  std::vector<db::StoredRole> queue;

  RecatalogStatus snapshot() const {
    std::lock_guard lock(mu);
    return status;
  }
};

// Whether a stored sound is one the re-catalog looks at: no silence, and
// either a name that states no role on a hit (4 s at most, as the generator
// measures) stored by an older version (one that did not measure what it is),
// or a name whose role word the stored category contradicts (the name's role
// is stored, nothing measured).
bool recatalog_candidate(const db::StoredRole& s);
// Claims the job and reads what it will look at: false (with the reason) while
// one runs or when the library cannot be read. On success the status is
// running with `total` the number queued, before the caller answers.
std::expected<std::uint64_t, std::string> begin_recatalog(RecatalogJob& job, const db::LibraryDb& library);
// Works the queue begin_recatalog left, storing the changes as it goes (a
// cancel keeps what was stored), and ends the run. Catches everything.
void run_recatalog(RecatalogJob& job, const db::LibraryDb& library);
void request_recatalog_cancel(RecatalogJob& job);

}  // namespace kitgen

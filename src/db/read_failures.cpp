// Reporting reads of the library that failed. See sqlite_util.h.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/sqlite_util.h"

namespace db::detail {

namespace {
std::atomic<std::chrono::steady_clock::rep> last{0};
}  // namespace

void forget_read_failure_reports() { last = 0; }

void report_read_failure(const char* function, const LibraryDb& db, std::string_view reason, int code,
                         int saved_errno) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto minute = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::minutes(1)).count();
  auto before = last.load();
  if (before != 0 && now - before < minute) return;
  if (!last.compare_exchange_strong(before, now)) return;
  // SQLite says only that it could not open the file; the system's reason
  // (such as "Too many open files") is what tells the user what to do.
  std::string system;
  const int primary = code & 0xff;
  if (saved_errno != 0 && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR))
    system = std::string(" (") + std::strerror(saved_errno) + ")";
  std::fprintf(stderr, "[%s] Warning: cannot read the library %s: %.*s%s\n", function,
               db.path.string().c_str(), static_cast<int>(reason.size()), reason.data(), system.c_str());
}

}  // namespace db::detail

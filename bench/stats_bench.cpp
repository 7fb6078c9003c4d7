// Library statistics under concurrent clients as the kit history grows: a
// library of 50,000 sounds in 40 folders, kit_history filled to several sizes
// (16 sounds linked per kit), and at each size 50 client threads asking
// GET /api/library/stats (the route's handler) at once. Prints the median and
// the 99th percentile per size and the p99 of the largest history against the
// smallest: flat is the goal.
//
//   stats_bench [requests per client] [sounds] [kits]   (default: 10 50000 100000;
//                                                        the histories: kits/1000, kits/10, kits)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_library.h"
#include "bench_stats.h"
#include "db/library_db.h"
#include "records/sample_info.h"
#include "server/library_handlers.h"
#include "state/app_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Kits from `from` up to `to`, each linking 16 sounds, in one transaction.
void add_kits(const fs::path& file, std::size_t from, std::size_t to, std::size_t sounds) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* kit = nullptr;
  sqlite3_stmt* link = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO kit_history (kit_name, vibe) VALUES (?1, 'Boom Bap')", -1, &kit, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO kit_sounds (kit_id, sound_id) VALUES (?1, ?2)", -1, &link, nullptr);
  for (std::size_t k = from; k < to; ++k) {
    const std::string name = "Kit " + std::to_string(k);
    sqlite3_bind_text(kit, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(kit);
    sqlite3_reset(kit);
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    for (std::size_t s = 0; s < 16; ++s) {
      sqlite3_bind_int64(link, 1, id);
      sqlite3_bind_int64(link, 2, static_cast<sqlite3_int64>(1 + (k * 16 + s * 977) % sounds));
      sqlite3_step(link);
      sqlite3_reset(link);
    }
  }
  sqlite3_finalize(kit);
  sqlite3_finalize(link);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  const int per_client = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::size_t sounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50000;
  const std::size_t most_kits = argc > 3 ? std::max(1000, std::atoi(argv[3])) : 100000;
  constexpr int kClients = 50;
  const fs::path dir = fs::temp_directory_path() / ("stats-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  db::LibraryDb lib{dir / "sound_library.db"};
  db::create_schema(lib.path);
  bench::fill_library(lib, sounds);
  AppState app;
  app.db = std::make_shared<db::LibraryDb>(lib);

  std::printf("library statistics, %zu sounds, %d clients x %d requests at each history size; %s\n", sounds,
              kClients, per_client, bench::load_text().c_str());
  const std::size_t sizes[] = {most_kits / 1000, most_kits / 10, most_kits};
  std::size_t have = 0;
  std::vector<double> p99s;
  for (const std::size_t kits : sizes) {
    add_kits(lib.path, have, kits, sounds);
    have = kits;
    (void)server::handle_library_stats(app);  // warm the page cache
    // One client alone first: the figure a busy machine disturbs least.
    const auto alone = bench::time_runs(10, [&] { (void)server::handle_library_stats(app); });
    std::vector<std::vector<double>> per(kClients);
    const auto all_clients = [&](int requests) {
      std::vector<std::thread> clients;
      for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c, requests] {
          for (int r = 0; r < requests; ++r) {
            const auto t0 = Clock::now();
            (void)server::handle_library_stats(app);
            per[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          }
        });
      for (auto& t : clients) t.join();
    };
    if (p99s.empty()) {
      all_clients(1);  // threads and caches warmed once, not counted
      for (auto& v : per) v.clear();
    }
    all_clients(per_client);
    std::vector<double> all;
    for (auto& v : per) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    const double p50 = all[all.size() / 2];
    const double p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    p99s.push_back(p99);
    std::printf("  %7zu kits: one client %s; %d clients p50 %7.1f ms, p99 %7.1f ms\n", kits,
                bench::ms_text(alone).c_str(), kClients, p50, p99);
  }
  std::printf("  p99 at %zu kits / p99 at %zu kits: %.2f (goal: flat)\n", sizes[2], sizes[0], p99s.back() / p99s.front());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

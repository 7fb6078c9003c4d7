// The inbox poll: GET /api/handoff/pending (asked every 4 s) over a 2,000-entry
// manifest that another suite wrote (its own key order, keys we do not keep),
// through the route's handler: re-read of the file, strict decode, the filter
// and the reply text. Timed against Python's json.load of the same file in the
// same run. Prints figures only.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_stats.h"
#include "handoff/handoff_store.h"
#include "server/handoff_handlers.h"
#include "state/app_state.h"

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  return out;
}

// Another suite's manifest: indented by Python, keys in its own order, extra keys.
const char* const kWriter = R"PY(
import json, random, sys
random.seed(7)
targets = ["Tessaloop", "Lustrebox", "Cratewright", "any", "tessaloop-studio"]
entries = []
for i in range(2000):
    files = []
    for p in range(8):
        files.append({"name": "Pad %d" % p, "pad_index": p, "is_polished": True,
                      "filepath": "/home/u/Music/Enhanced/Kit %d/Pad %02d - Kick \u00e9.wav" % (i, p),
                      "filename": "Pad %02d - Kick \u00e9.wav" % p, "instrument": "Kick", "category": None})
    entries.append({"status": random.choice(["pending", "pending", "accepted", "dismissed"]),
                    "files": files, "title": "Enhanced kit %d" % i, "target_suite": random.choice(targets),
                    "source_suite": "Lustrebox", "payload_type": "sample_batch", "timestamp": 1765000000 + i,
                    "id": "handoff-%d" % (1765000000000 + i), "author": "Someone", "vibe": "Dusty",
                    "kit_name": None, "suite_version": "2.1"})
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(entries, f, indent=2, ensure_ascii=False)
)PY";

}  // namespace

int main() {
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("tess-handoff-bench-" + std::to_string(rd()));
  const fs::path dir = root / ".mpc_suite_handoff";
  fs::create_directories(dir);
  const fs::path manifest = dir / "handoff_manifest.json";
  const fs::path writer = root / "writer.py";
  std::ofstream(writer) << kWriter;
  run("python3 '" + writer.string() + "' '" + manifest.string() + "'");
  const auto bytes = fs::file_size(manifest);

  AppState st;
  st.handoff_store = handoff::HandoffStore::open(dir, [] {});
  server::PendingHandoffQuery query;  // no name: "Tessaloop"

  auto first = server::handle_handoff_pending(st, query);
  const int calls = 60;
  std::size_t reply_bytes = first.body.size();
  const auto ours =
      bench::time_runs(calls, [&] { reply_bytes = server::handle_handoff_pending(st, query).body.size(); });
  const double ms = ours.min;

  const std::string py =
      run("python3 -c 'import json,sys,time\n"
          "p=sys.argv[1]; n=60\n"
          "json.load(open(p, encoding=\"utf-8\"))\n"
          "ts=[]\n"
          "for _ in range(n):\n"
          "  t=time.perf_counter(); json.load(open(p, encoding=\"utf-8\")); ts.append(time.perf_counter()-t)\n"
          "print(min(ts)*1000, sorted(ts)[n//2]*1000)' '" +
          manifest.string() + "'");
  double py_ms = 0, py_median = 0;
  if (std::sscanf(py.c_str(), "%lf %lf", &py_ms, &py_median) != 2) py_ms = 0;

  std::printf("manifest: 2000 hand-offs, 16000 files, %.1f MB; min (median) of %d calls; %s\n", bytes / 1e6, calls,
              bench::load_text().c_str());
  std::printf("GET /api/handoff/pending (handler, reply %.1f MB): %.2f ms (%.2f) per call\n", reply_bytes / 1e6, ms,
              ours.median);
  std::printf("python3 json.load of the same file:              %.2f ms (%.2f) per call\n", py_ms, py_median);
  if (py_ms > 0) std::printf("ratio engine / python: %.2f (goal <= 1)\n", ms / py_ms);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

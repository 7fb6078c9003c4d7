// The agent tool mpc_list_library_sounds on a 50,000-sound library, through the
// endpoint's handler (library read, listing text, its escape into the reply):
// the whole library in pages against GET /api/library/samples streaming it
// through its handler, and the last page against the first. Prints the
// medians of runs and their ratios; figures only.
#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/library_db.h"
#include "server/integrations_handlers.h"
#include "server/library_handlers.h"
#include "state/app_state.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

records::SampleInfo synthetic(std::size_t i) {
  static const char* const cats[] = {"Kick", "Snare", "Hihat", "808", "Percussion", "Vocal", "Synth", "FX"};
  records::SampleInfo s;
  const std::string pack = "/lib/Pack " + std::to_string(i % 40);
  s.filename = "Sound \"" + std::to_string(i) + "\" \\ take.wav";  // quotes and backslashes to escape twice
  s.filepath = pack + "/" + s.filename;
  s.folder_path = pack;
  s.category_heuristic = cats[i % 8];
  s.duration = 0.25f + static_cast<float>(i % 13) * 0.1f;
  s.sample_rate = 44100;
  s.channels = 2;
  s.bit_depth = 16;
  s.bpm = 90 + static_cast<std::uint32_t>(i % 60);
  s.note = "C#";
  s.pitch_hz = 138.59f;
  s.brightness = 1800.0f + static_cast<float>(i % 900);
  s.peak_db = -0.5f;
  s.rms_db = -14.25f;
  s.rating = static_cast<std::int32_t>(i % 3);
  s.tags = std::vector<std::string>{"Key: C#", "Role: " + s.category_heuristic, "44kHz/16-bit"};
  s.sample_type = "one_shot";
  return s;
}

template <class F>
double median_ms(F&& run, std::size_t& bytes) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    bytes = run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[2];
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("tess-mcp-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  AppState st;
  st.db = std::make_shared<db::LibraryDb>(db::LibraryDb{dir / "library-50k.db"});
  db::create_schema(st.db->path);
  std::vector<records::SampleInfo> batch;
  for (std::size_t i = 0; i < 50000; ++i) {
    batch.push_back(synthetic(i));
    if (batch.size() == 5000) {
      (void)db::upsert_sounds(*st.db, batch);
      batch.clear();
    }
  }

  // The whole library through the agent, in pages of the most a call takes,
  // against the producer's listing route streaming it whole.
  auto whole_by_pages = [&] {
    std::size_t bytes = 0;
    for (std::int64_t offset = 0; offset < 50000; offset += 500) {
      const auto page = boost::json::parse(
          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mpc_list_library_sounds",)"
          R"("arguments":{"limit":500,"offset":)" +
          std::to_string(offset) + "}}}");
      bytes += server::mcp_handler(st, page)->text.size();
    }
    return bytes;
  };
  auto whole_streamed = [&] {
    std::size_t bytes = 0;
    const auto reply = server::handle_library_samples(st);
    if (reply.produce) (void)reply.produce([&](std::string_view piece) {
      bytes += piece.size();
      return true;
    });
    return bytes;
  };
  std::size_t mcp_bytes = 0, route_bytes = 0;
  const double route_ms = median_ms(whole_streamed, route_bytes);
  const double mcp_ms = median_ms(whole_by_pages, mcp_bytes);
  std::printf(
      "[mcp_bench] 50,000 sounds: mpc_list_library_sounds in 100 pages %.1f ms (%.1f MB) | GET /api/library/samples "
      "%.1f ms (%.1f MB) | ratio %.2fx\n",
      mcp_ms, static_cast<double>(mcp_bytes) / 1e6, route_ms, static_cast<double>(route_bytes) / 1e6,
      mcp_ms / route_ms);

  // The last page against the first: found by key, it should cost what the
  // first does; by offset, its start is found on the index of ids.
  auto page_at = [&](const std::string& arguments) {
    const auto page = boost::json::parse(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"mpc_list_library_sounds","arguments":)" +
        arguments + "}}");
    return [&st, page] { return server::mcp_handler(st, page)->text.size(); };
  };
  // The rows were stored one by one from id 1: below key 101 lie the last 100.
  std::size_t bytes = 0;
  std::vector<double> first_ms, last_ms, key_ms;
  // Interleaved, so that a busy moment weighs on all three alike.
  for (int i = 0; i < 9; ++i) {
    first_ms.push_back(median_ms(page_at(R"({"limit":100})"), bytes));
    last_ms.push_back(median_ms(page_at(R"({"limit":100,"offset":49900})"), bytes));
    key_ms.push_back(median_ms(page_at(R"({"limit":100,"after":101})"), bytes));
  }
  for (auto* v : {&first_ms, &last_ms, &key_ms}) std::sort(v->begin(), v->end());
  std::printf(
      "[mcp_bench] 50,000 sounds, pages of 100: first %.2f ms | last by offset %.2f ms (ratio %.2fx) | last by key "
      "%.2f ms (ratio %.2fx, goal <= 1.1)\n",
      first_ms[4], last_ms[4], last_ms[4] / first_ms[4], key_ms[4], key_ms[4] / first_ms[4]);
  fs::remove_all(dir);
  return 0;
}

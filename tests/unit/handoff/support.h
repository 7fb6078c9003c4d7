// A temporary folder per test, removed with everything in it, and a store on
// a hand-off folder inside one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "handoff/handoff_store.h"

namespace handoff_test {

struct Temp {
  std::filesystem::path path;
  Temp() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("tess-handoff-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~Temp() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// An offer from this application.
inline handoff::HandoffPayload offer(std::string target, std::string id = "") {
  handoff::HandoffPayload h;
  h.id = std::move(id);
  h.source_suite = "Tessaloop";
  h.target_suite = std::move(target);
  h.title = "Kit";
  return h;
}

inline std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// A store on a fresh hand-off folder that counts its notifications.
struct Store {
  Temp t;
  std::filesystem::path dir = t.path / ".mpc_suite_handoff";
  std::atomic<int> notified{0};
  std::shared_ptr<handoff::HandoffStore> s = handoff::HandoffStore::open(dir, [this] { ++notified; });
  std::filesystem::path manifest() const { return s->manifest_path(); }
};

}  // namespace handoff_test

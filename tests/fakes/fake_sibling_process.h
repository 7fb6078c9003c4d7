// Starts tests/fakes/fake_sibling.py on a loopback port and reads back what it
// logged. Header-only.
//
//   testfake::FakeSibling sibling;                  // answers every request
//   testfake::FakeSibling silent(/*silent=*/true);  // never answers
//   ... engine started with TESSALOOP_TEST_SIBLING_PORT=sibling.port() ...
//   auto events = sibling.events("request");        // one object per event
#pragma once

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/python_fake.h"

namespace testfake {

class FakeSibling {
 public:
  using Events = std::vector<boost::json::object>;

  explicit FakeSibling(bool silent = false)
      : proc_("fake_sibling.py", "FAKE_SIBLING", [&](const std::filesystem::path& dir) {
          log_ = dir / "events.jsonl";
          std::vector<std::string> args{"--log", log_.string()};
          if (silent) args.emplace_back("--silent");
          return args;
        }) {}

  int port() const { return proc_.port(); }

  // Every event logged so far, in order; with a kind, those of that kind.
  Events events(const std::string& kind = "") const {
    Events out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line.back() != '}') continue;  // a line still being written
      auto e = boost::json::parse(line).as_object();
      if (kind.empty() || e.at("event").as_string() == kind) out.push_back(std::move(e));
    }
    return out;
  }

  // Waits until `done` holds for the events, for a minute at most so that a
  // fault shows as a failure rather than a hang; returns whether it held.
  bool wait_until(const std::function<bool(const Events&)>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(events())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::filesystem::path log_;  // set while proc_ starts the fake
  PythonFake proc_;
};

}  // namespace testfake

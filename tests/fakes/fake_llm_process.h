// Starts tests/fakes/fake_llm.py on a loopback port with a script, and reads
// back the requests it logged. Header-only, for unit and API tests alike.
//
//   testfake::FakeLlm llm(R"({"routes":[...]})");
//   std::string base = llm.base_url();          // "http://127.0.0.1:PORT"
//   ... engine talks to it ...
//   auto reqs = llm.requests();                  // one object per request
#pragma once

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/python_fake.h"

namespace testfake {

class FakeLlm {
 public:
  explicit FakeLlm(const std::string& script_json)
      : proc_("fake_llm.py", "FAKE_LLM", [&](const std::filesystem::path& dir) {
          const auto script = dir / "script.json";
          std::ofstream(script) << script_json;
          log_ = dir / "requests.jsonl";
          return std::vector<std::string>{"--script", script.string(), "--log", log_.string()};
        }) {}

  int port() const { return proc_.port(); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // Every request logged so far: {"method","path","headers":[[k,v]...],"body"}.
  std::vector<boost::json::object> requests() const {
    std::vector<boost::json::object> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(boost::json::parse(line).as_object());
    return out;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.emplace_back(r.at("path").as_string());
    return out;
  }

 private:
  std::filesystem::path log_;  // set while proc_ starts the fake
  PythonFake proc_;
};

// A route of the script: method, path and its replies in order.
inline boost::json::object route(const std::string& method, const std::string& path, boost::json::array replies) {
  return {{"method", method}, {"path", path}, {"replies", std::move(replies)}};
}

inline std::string script(boost::json::array routes) {
  return boost::json::serialize(boost::json::object{{"routes", std::move(routes)}});
}

// A chat reply whose message content is `content`.
inline boost::json::object chat(const std::string& content, int status = 200) {
  return {{"status", status}, {"content", content}};
}

inline boost::json::object status_only(int status) { return {{"status", status}, {"body", ""}}; }

}  // namespace testfake

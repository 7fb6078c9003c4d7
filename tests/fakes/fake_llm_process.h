// Starts tests/fakes/fake_llm.py on a loopback port with a script, and reads
// back the requests it logged. Header-only, for unit and API tests alike.
//
//   testfake::FakeLlm llm(R"({"routes":[...]})");
//   std::string base = llm.base_url();          // "http://127.0.0.1:PORT"
//   ... engine talks to it ...
//   auto reqs = llm.requests();                  // one object per request
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef TESS_SOURCE_DIR
#error "TESS_SOURCE_DIR must name the source tree"
#endif

extern char** environ;

namespace testfake {

class FakeLlm {
 public:
  explicit FakeLlm(const std::string& script_json) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("fake-llm-" + std::to_string(rd()) + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const auto script = dir_ / "script.json";
    std::ofstream(script) << script_json;
    log_ = dir_ / "requests.jsonl";

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string py = std::string(TESS_SOURCE_DIR) + "/tests/fakes/fake_llm.py";
    // The system interpreter starts fastest; any python3 on PATH will do.
    const char* interpreter = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::string a0 = interpreter, a2 = "--script", a3 = script.string(), a4 = "--log", a5 = log_.string();
    char* argv[] = {a0.data(), const_cast<char*>(py.c_str()), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    if (posix_spawnp(&pid_, interpreter, &fa, nullptr, argv, environ) != 0) throw std::runtime_error("spawn fake_llm");
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string tag = "FAKE_LLM_PORT ";
    if (!line.starts_with(tag)) throw std::runtime_error("fake_llm did not start: " + line);
    port_ = std::stoi(line.substr(tag.size()));
  }

  ~FakeLlm() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FakeLlm(const FakeLlm&) = delete;
  FakeLlm& operator=(const FakeLlm&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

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
  std::filesystem::path dir_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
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

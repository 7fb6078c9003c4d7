// API test harness: starts the real engine and speaks HTTP/1.1 to it over a raw
// socket, so tests control every header (none, duplicates, odd values).
//
//   api::Engine engine;                       // temp HOME, own port
//   auto r = engine.get("/api/session/boot-id");
//   EXPECT_EQ(r.status, 200);
//   auto j = r.json();                        // boost::json::value
//   engine.post_json("/api/x", R"({"a":1})");
//   engine.request({.method="GET", .target="/", .headers={{"Origin","http://x"}}});
//   engine.script_dialogs(R"([{"paths":["/tmp/a.wav"]}])");
//
// One Engine per test suite is the usual pattern (a static in SetUpTestSuite).
#pragma once

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace api {

struct Request {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers{};  // sent as given, in order
  std::string body{};
  bool default_host = true;    // add "Host: 127.0.0.1:PORT" unless a Host is in headers
  bool content_length = true;  // add Content-Length when a body is present
};

struct Response {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  std::optional<std::string> header(const std::string& lower_name) const;
  std::vector<std::string> all(const std::string& lower_name) const;
  boost::json::value json() const;
};

class Engine {
 public:
  // extra_env: further variables for the engine process (e.g. {"APPDATA", ...});
  // a name written "-HOME" removes that variable instead.
  explicit Engine(std::vector<std::pair<std::string, std::string>> extra_env = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int port() const { return port_; }
  int pid() const { return pid_; }                             // the engine process (a test may kill it)
  const std::filesystem::path& root() const { return root_; }  // temp folder of this engine
  const std::filesystem::path& home() const { return home_; }  // its HOME
  std::string host_header() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& startup_line() const { return startup_line_; }

  Response request(const Request& req) const;
  Response get(const std::string& target) const;
  Response post_json(const std::string& target, const std::string& body) const;
  Response del(const std::string& target) const;

  // Answers for the next native dialogs, as a JSON array (see dialogs.h).
  void script_dialogs(const std::string& json_array) const;
  // The dialogs requested so far, one JSON object each.
  std::vector<boost::json::value> dialog_log() const;

 private:
  std::filesystem::path root_, home_;
  int port_ = 0;
  int pid_ = -1;
  std::string startup_line_;
};

// A loopback port that was free a moment ago: bound to port 0, read, let go.
int free_port();

// Percent-encodes a query value.
std::string url_encode(const std::string& s);

}  // namespace api

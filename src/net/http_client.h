// The engine's outgoing HTTP client (libcurl): language-model servers, image
// servers and sibling suites, all on this machine as a rule. One shared instance
// carries the overall time-out; each call may shorten it.
//
// The system's proxy variables apply, except to loopback hosts (localhost,
// 127.0.0.1, ::1): those always go direct, so a proxy set for the outside
// world cannot break the local servers the engine talks to.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace net {

struct HttpResult {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds overall_timeout = std::chrono::seconds(300));

  using Headers = std::vector<std::pair<std::string, std::string>>;

  // Transport failures (refused, timed out, bad URL) are errors; any HTTP status
  // is a result.
  std::expected<HttpResult, std::string> get(const std::string& url, const Headers& headers = {},
                                             std::chrono::milliseconds timeout = {}) const;
  std::expected<HttpResult, std::string> post(const std::string& url, const std::string& body,
                                              const std::string& content_type, const Headers& headers = {},
                                              std::chrono::milliseconds timeout = {}) const;

  std::chrono::milliseconds overall_timeout() const { return timeout_; }

  // Replies above this many bytes end the transfer with an error (0: no
  // limit), so a server cannot make the engine hold an endless body.
  void limit_body(std::size_t bytes) { max_body_ = bytes; }

 private:
  std::chrono::milliseconds timeout_;
  std::size_t max_body_ = 0;
};

// The status code with its standard reason phrase ("404 Not Found"); a code
// without one gets "<unknown status code>" ("599 <unknown status code>").
std::string status_text(long status);

}  // namespace net

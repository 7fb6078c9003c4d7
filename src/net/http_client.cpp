/*
 * Sends blocking GET and POST requests through libcurl. Both public calls settle the time-out and
 * go through perform(), which builds a fresh handle for each request, gathers the reply through
 * on_data() and frees everything before it answers. Calls share no handle, only the one-time
 * libcurl set-up and the proxy exception list. A transfer that fails gives an error text; one that
 * completes gives status and body, whatever the status.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace net {

namespace {

// libcurl's global set-up must come before the first handle, and requests may start on several
// threads at once.
std::once_flag g_curl_init;

// Loopback hosts never go through a proxy. Setting CURLOPT_NOPROXY replaces
// curl's reading of no_proxy/NO_PROXY, so the user's own list is kept in front.
const std::string& no_proxy_list() {
  // Built on first use and then kept, so later changes to the environment have no effect.
  static const std::string list = [] {
    std::string l;
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      const char* v = std::getenv(name);
      // An empty variable counts as unset, and the search goes on to the upper-case name.
      if (v && *v) {
        l = v;
        break;
      }
    }
    // curl takes "*" as "no proxy for any host" only when it is the whole list; adding names would
    // break that.
    if (l == "*") return l;
    if (!l.empty()) l += ',';
    l += "localhost,127.0.0.1,::1";
    return l;
  }();
  return list;
}

// Lives on perform()'s stack and borrows the result's body. `over` tells a reply cut off for its
// size from other write errors.
struct Sink {
  std::string* body;
  std::size_t max;  // 0: no limit
  bool over = false;
};

size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * nmemb;
  // Checked before appending, so the body never passes the limit. With max 10 and 8 bytes held, a
  // chunk of 2 is taken and one of 3 ends the transfer.
  if (sink->max && sink->body->size() + n > sink->max) {
    sink->over = true;
    return 0;  // curl ends the transfer with a write error
  }
  sink->body->append(ptr, n);
  return n;
}

// A null `body` makes a GET; any other, even an empty string, makes a POST with its content type.
std::expected<HttpResult, std::string> perform(const std::string& url, const std::string* body,
                                               const std::string& content_type, const HttpClient::Headers& headers,
                                               std::chrono::milliseconds timeout, std::size_t max_body) {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* h = curl_easy_init();
  if (!h) return std::unexpected("cannot create an HTTP request");
  HttpResult res;
  curl_slist* list = nullptr;
  // curl_slist_append copies the text, so the temporary string may go at once.
  for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  if (body) list = curl_slist_append(list, ("Content-Type: " + content_type).c_str());
  // A header without a value removes curl's own "Expect: 100-continue", which can hold back a
  // larger POST while curl waits for the server's go-ahead.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  Sink sink{&res.body, max_body};
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Keeps curl from using signals for time-outs, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer, connecting included. curl reads 0 as no time-out.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // A URL with another scheme, such as file, fails as a transport error.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy_list().c_str());
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  if (body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so the body must outlive the transfer; the explicit
    // size lets it contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.status);
  // The handle refers to this list during the transfer, so it is freed only afterwards. errbuf is
  // a local array and stays readable after the clean-up.
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  // Comes before the general case, which would report only a write error. A limit of 8388608 bytes
  // reads as "8 MiB".
  if (rc != CURLE_OK && sink.over)
    return std::unexpected("reply is larger than " + std::to_string(max_body >> 20) + " MiB");
  if (rc != CURLE_OK) {
    // The detailed text names the host and port ("Failed to connect to
    // 127.0.0.1 port 9 after 0 ms: Couldn't connect to server").
    std::string msg = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
    return std::unexpected(msg);
  }
  return res;
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds overall_timeout) : timeout_(overall_timeout) {}

std::expected<HttpResult, std::string> HttpClient::get(const std::string& url, const Headers& headers,
                                                       std::chrono::milliseconds timeout) const {
  // A call can shorten the overall time-out but not extend it: with 300 s overall, 10 s stays 10
  // s, 400 s becomes 300 s, and zero or less means 300 s.
  return perform(url, nullptr, {}, headers, timeout.count() > 0 ? std::min(timeout, timeout_) : timeout_, max_body_);
}

std::expected<HttpResult, std::string> HttpClient::post(const std::string& url, const std::string& body,
                                                        const std::string& content_type, const Headers& headers,
                                                        std::chrono::milliseconds timeout) const {
  return perform(url, &body, content_type, headers, timeout.count() > 0 ? std::min(timeout, timeout_) : timeout_,
                 max_body_);
}

std::string status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

}  // namespace net

#include "net/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace net {

namespace {

std::once_flag g_curl_init;

size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  static_cast<std::string*>(user)->append(ptr, size * nmemb);
  return size * nmemb;
}

std::expected<HttpResult, std::string> perform(const std::string& url, const std::string* body,
                                               const std::string& content_type, const HttpClient::Headers& headers,
                                               std::chrono::milliseconds timeout) {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* h = curl_easy_init();
  if (!h) return std::unexpected("cannot create an HTTP request");
  HttpResult res;
  curl_slist* list = nullptr;
  for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  if (body) list = curl_slist_append(list, ("Content-Type: " + content_type).c_str());
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &res.body);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(rc)));
  return res;
}

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds overall_timeout) : timeout_(overall_timeout) {}

std::expected<HttpResult, std::string> HttpClient::get(const std::string& url, const Headers& headers,
                                                       std::chrono::milliseconds timeout) const {
  return perform(url, nullptr, {}, headers, timeout.count() > 0 ? std::min(timeout, timeout_) : timeout_);
}

std::expected<HttpResult, std::string> HttpClient::post(const std::string& url, const std::string& body,
                                                        const std::string& content_type, const Headers& headers,
                                                        std::chrono::milliseconds timeout) const {
  return perform(url, &body, content_type, headers, timeout.count() > 0 ? std::min(timeout, timeout_) : timeout_);
}

}  // namespace net

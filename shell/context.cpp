// Configuration, permission grant and origin of the shell.
#include "shell/context.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>

#include "http/origins.h"
#include "shell/assets.h"
#include "shell/generated_config.h"

namespace shell {

std::string_view embedded_config_json() { return detail::kConfigJson; }

std::string_view page_api_script() { return detail::kPageApiScript; }

// Depends on the order of kAllowedOrigins: its first entry must remain the page's own origin.
std::string shell_origin() { return std::string(http::kAllowedOrigins[0]); }

namespace {

// Null stands for both a missing key and a value of another type. The pointer borrows from the
// parsed document and is valid only while that lives.
const boost::json::object* object_at(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_object() ? &v->as_object() : nullptr;
}

// A missing key, a value of another type and an empty string all come back as empty text.
std::string text_at(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// A fractional number is cut toward zero, so 850.9 gives 850. Text and integers too large for
// int64 yield the fallback.
int int_at(const boost::json::object& o, std::string_view key, int fallback) {
  const auto* v = o.if_contains(key);
  if (v && v->is_int64()) return static_cast<int>(v->as_int64());
  if (v && v->is_double()) return static_cast<int>(v->as_double());
  return fallback;
}

bool bool_at(const boost::json::object& o, std::string_view key, bool fallback) {
  const auto* v = o.if_contains(key);
  return v && v->is_bool() ? v->as_bool() : fallback;
}

// Chosen by the architecture the program is compiled for, not by asking the running system.
std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux";
#endif
}

}  // namespace

// The name, version, identifier, app section and a single window object are required; the first
// one lacking ends the parse with its message. The build, security and plugins sections are
// optional and leave their fields as they were when absent.
std::expected<ShellConfig, std::string> parse_shell_config(std::string_view json) {
  boost::system::error_code ec;
  // With the error code overload, malformed text is reported through ec instead of being thrown.
  const auto value = boost::json::parse(json, ec);
  if (ec || !value.is_object()) return std::unexpected("the shell configuration is not a JSON object");
  const auto& root = value.as_object();
  ShellConfig c;
  c.product_name = text_at(root, "productName");
  c.version = text_at(root, "version");
  c.identifier = text_at(root, "identifier");
  if (c.product_name.empty() || c.version.empty() || c.identifier.empty())
    return std::unexpected("the shell configuration lacks the product name, version or identifier");
  if (const auto* build = object_at(root, "build")) c.dev_url = text_at(*build, "devUrl");
  const auto* app = object_at(root, "app");
  if (!app) return std::unexpected("the shell configuration has no app section");
  if (const auto* security = object_at(*app, "security")) c.csp = text_at(*security, "csp");
  const auto* windows = app->if_contains("windows");
  // The order of these tests matters: the type is checked before as_array, and the size before
  // element 0 is read.
  if (!windows || !windows->is_array() || windows->as_array().size() != 1 || !windows->as_array()[0].is_object())
    return std::unexpected("the shell configuration must describe exactly one window");
  const auto& w = windows->as_array()[0].as_object();
  c.window.label = text_at(w, "label");
  c.window.url = text_at(w, "url");
  c.window.title = text_at(w, "title");
  c.window.width = int_at(w, "width", 1280);
  c.window.height = int_at(w, "height", 850);
  c.window.min_width = int_at(w, "minWidth", 1024);
  c.window.min_height = int_at(w, "minHeight", 700);
  c.window.resizable = bool_at(w, "resizable", true);
  c.window.fullscreen = bool_at(w, "fullscreen", false);
  c.updater.current_version = c.version;
  c.updater.platform_key = platform_key();
  if (const auto* plugins = object_at(root, "plugins")) {
    if (const auto* updater = object_at(*plugins, "updater")) {
      c.updater.pubkey = text_at(*updater, "pubkey");
      if (const auto* eps = updater->if_contains("endpoints"); eps && eps->is_array())
        for (const auto& e : eps->as_array())
          if (e.is_string()) c.updater.endpoints.emplace_back(e.as_string());
    }
  }
  // Build settings win over the file.
  if (!std::string_view(detail::kUpdaterEndpoint).empty()) c.updater.endpoints = {std::string(detail::kUpdaterEndpoint)};
  // Endpoint and key are overridden independently, so a build that gives only a key still uses the
  // endpoints from the file.
  if (!std::string_view(detail::kUpdaterPubkey).empty()) c.updater.pubkey = std::string(detail::kUpdaterPubkey);
  return c;
}

// A configuration error is passed on unchanged. Success means the configuration parsed and the
// start page could be unpacked; the other assets are only counted, not decoded.
std::expected<ShellContext, std::string> make_shell_context() {
  auto config = parse_shell_config(embedded_config_json());
  if (!config) return std::unexpected(config.error());
  ShellContext ctx;
  ctx.config = std::move(*config);
  const auto table = asset_table();
  ctx.asset_count = table.size();
  // Unpacks the page and drops the bytes, so a damaged stream stops the start here rather than
  // showing up at the first request.
  if (!load_asset("/index.html")) return std::unexpected("the embedded asset table has no readable /index.html");
  return ctx;
}

std::string page_policy(std::string_view csp, std::string_view engine_url) {
  if (engine_url == kDefaultEngineUrl) return std::string(csp);
  // The same address under its other loopback name, as the page may write it.
  std::string other(engine_url);
  if (const auto at = other.find("//127.0.0.1:"); at != std::string::npos) other.replace(at + 2, 9, "localhost");
  std::string out;
  std::string_view rest = csp;
  constexpr std::string_view kDefaults[] = {"http://127.0.0.1:8001", "http://localhost:8001"};
  while (!rest.empty()) {
    std::size_t hit = std::string_view::npos, which = 0;
    // npos is the largest value, so a failed find never passes the comparison and hit ends as the
    // earliest match of the two.
    for (std::size_t i = 0; i < 2; ++i)
      if (const auto at = rest.find(kDefaults[i]); at < hit) hit = at, which = i;
    if (hit == std::string_view::npos) break;
    out.append(rest.substr(0, hit)).append(which == 0 ? std::string(engine_url) : other);
    rest.remove_prefix(hit + kDefaults[which].size());
  }
  // The remainder holds no default address; a policy without one arrives here whole.
  return out.append(rest);
}

// Serializing as JSON adds the quotes and escapes, so a quote or backslash in the address cannot
// end the script's string literal. Page code cannot reassign or redefine the property afterwards.
std::string engine_address_script(std::string_view engine_url) {
  return "Object.defineProperty(window, '__TESSALOOP_ENGINE__', {value: " +
         boost::json::serialize(boost::json::string(engine_url)) + ", writable: false, configurable: false});";
}

// Whole names are compared, case included, with no prefixes or wildcards. Keep the array's bound
// equal to the list: spare elements would be empty views, and an empty command would match them.
bool command_granted(std::string_view command) {
  static constexpr std::array<std::string_view, 14> kGranted = {
      "plugin:app|name",        "plugin:app|version",          "plugin:app|identifier",
      "plugin:app|bundle_type", "plugin:event|listen",         "plugin:event|unlisten",
      "plugin:event|emit",      "plugin:updater|check",        "plugin:updater|download",
      "plugin:updater|install", "plugin:updater|download_and_install", "plugin:resources|close",
      "plugin:process|restart", "plugin:window|title",
  };
  return std::find(kGranted.begin(), kGranted.end(), command) != kGranted.end();
}

}  // namespace shell

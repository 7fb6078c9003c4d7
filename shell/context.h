// What the shell is made of, fixed when the program is built: the
// application configuration, the permission grant and the asset table.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/updater.h"

namespace shell {

inline constexpr std::string_view kDefaultEngineUrl = "http://127.0.0.1:8001";

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Tessaloop";
  int width = 1280;
  int height = 850;
  int min_width = 1024;
  int min_height = 700;
  bool resizable = true;
  bool fullscreen = false;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;
  std::string csp;  // empty: no policy header
  // Where the page finds the engine; the policy's engine sources follow it.
  std::string engine_url = std::string(kDefaultEngineUrl);
  WindowConfig window;
  UpdaterSettings updater;
};

struct ShellContext {
  ShellConfig config;
  std::size_t asset_count = 0;
};

// The configuration compiled into the program (with the build's updater
// settings in place of the file's when they were given).
std::string_view embedded_config_json();

std::expected<ShellConfig, std::string> parse_shell_config(std::string_view json);

// The whole context: parses the configuration and checks the asset table.
std::expected<ShellContext, std::string> make_shell_context();

// The page-to-shell commands the page may send. Anything else (the process
// facility's exit, logging) is refused.
bool command_granted(std::string_view command);

// The script the shell injects into its page.
std::string_view page_api_script();

// The configured page policy with its engine sources (the default engine
// address under both loopback names) moved to engine_url.
std::string page_policy(std::string_view csp, std::string_view engine_url);

// The page script that hands the page the engine's address.
std::string engine_address_script(std::string_view engine_url);

// The page's origin for embedded content: "tessaloop://localhost".
std::string shell_origin();

}  // namespace shell

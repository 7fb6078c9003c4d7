// The embedded web UI, the configuration compiled into the program and the
// permission grant.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/origins.h"
#include "shell/assets.h"
#include "shell/context.h"

namespace {

// Binary mode keeps line endings untouched for the byte comparison. A file that cannot be opened
// yields an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Checks both directions: each regular file on disk must load with equal bytes, and the final
// count catches table entries that have no file on disk.
TEST(ShellAssets, EveryFileOfTheWebBuildIsServedByteForByte) {
  if (!shell::ui_built()) GTEST_SKIP() << "built without the web UI";
  const std::filesystem::path dist = TESS_UI_DIST;
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are the path below the build folder with forward slashes and a leading slash, so
    // assets/a.js under it is looked up as "/assets/a.js".
    const std::string key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    const auto served = shell::load_asset(key);
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(served.has_value()) << key;
    EXPECT_EQ(*served, read_file(entry.path())) << key;
  }
  EXPECT_EQ(files, shell::asset_table().size());
}

// The title must be present with or without the web build; the root element and the icon are
// checked only when the build is embedded.
TEST(ShellAssets, EntryPageFaviconAndUnknownPaths) {
  const auto index = shell::load_asset("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->find("<title>Tessaloop</title>"), std::string::npos);
  EXPECT_EQ(shell::load_asset("/"), index);
  // The query and fragment are ignored in the lookup, so this finds the same page as the bare
  // path.
  EXPECT_EQ(shell::load_asset("/index.html?x=1#top"), index);
  if (shell::ui_built()) {
    EXPECT_NE(index->find("<div id=\"root\"></div>"), std::string::npos);
    const auto ico = shell::load_asset("/favicon.ico");
    ASSERT_TRUE(ico.has_value());
    // An empty body still counts as found, unlike the unknown paths below, which give no value at
    // all.
    EXPECT_TRUE(ico->empty());
  }
  // Unknown paths do not fall back to the entry page, ".." is not resolved to a known key, and the
  // leading slash is required.
  EXPECT_FALSE(shell::load_asset("/no-such-file.js").has_value());
  EXPECT_FALSE(shell::load_asset("/../index.html").has_value());
  EXPECT_FALSE(shell::load_asset("index.html").has_value());
}

// The extension is matched without regard to case, and only in the last path component: the dot in
// "/dir.d/file" does not count. "/" takes the type of the page it serves, and a name with no
// extension gets the generic binary type.
TEST(ShellAssets, ContentTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-x.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x.CSS", "text/css; charset=utf-8"},
      {"/favicon.png", "image/png"},
      {"/assets/logo.webp", "image/webp"},
      {"/icons.svg", "image/svg+xml"},
      {"/favicon.ico", "image/x-icon"},
      {"/", "text/html; charset=utf-8"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

TEST(ShellContext, ConfigurationWindowAndUpdater) {
  const auto ctx = shell::make_shell_context();
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  const auto& c = ctx->config;
  EXPECT_EQ(c.product_name, "Tessaloop");
  // The version is expected here and again as the updater's current version below, so a version
  // change has to update both.
  EXPECT_EQ(c.version, "3.10.0");
  EXPECT_EQ(c.identifier, "com.tessaloop.design");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(c.window.title, "Tessaloop");
  EXPECT_EQ(c.window.width, 1280);
  EXPECT_EQ(c.window.height, 850);
  EXPECT_EQ(c.window.min_width, 1024);
  EXPECT_EQ(c.window.min_height, 700);
  EXPECT_TRUE(c.window.resizable);
  EXPECT_FALSE(c.window.fullscreen);
  EXPECT_NE(c.csp.find("default-src 'self'"), std::string::npos);
  // This is the default engine address that page_policy replaces when the engine listens
  // elsewhere.
  EXPECT_NE(c.csp.find("connect-src 'self' http://127.0.0.1:8001"), std::string::npos);
  // Must hold before the element is read below.
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/releases/latest/download/latest.json"));
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  EXPECT_EQ(c.updater.current_version, "3.10.0");
}

TEST(ShellContext, ThePagePolicyFollowsTheEngine) {
  const std::string csp =
      "img-src 'self' http://127.0.0.1:8001 http://localhost:8001 blob:; connect-src 'self' http://127.0.0.1:8001 "
      "http://localhost:8001 data:";
  // With the engine at its default address the policy comes back unchanged.
  EXPECT_EQ(shell::page_policy(csp, "http://127.0.0.1:8001"), csp);
  EXPECT_EQ(shell::page_policy(csp, "http://127.0.0.1:43117"),
            "img-src 'self' http://127.0.0.1:43117 http://localhost:43117 blob:; connect-src 'self' "
            "http://127.0.0.1:43117 http://localhost:43117 data:");
  // The host is replaced as well as the port, here by a bracketed IPv6 address.
  EXPECT_EQ(shell::page_policy("connect-src http://127.0.0.1:8001", "http://[::1]:9000"),
            "connect-src http://[::1]:9000");
  // the configured policy's engine sources are all moved
  const auto moved =
      shell::page_policy(shell::parse_shell_config(shell::embedded_config_json())->csp, "http://127.0.0.1:5");
  // The port must be gone from the whole policy, not just from connect-src; a source left behind
  // would still point at the old address.
  EXPECT_EQ(moved.find(":8001"), std::string::npos) << moved;
  EXPECT_NE(moved.find("connect-src 'self' http://127.0.0.1:5 http://localhost:5 "), std::string::npos) << moved;
  // Being neither writable nor configurable, the property cannot be reassigned or redefined by
  // scripts that run later in the page.
  EXPECT_EQ(shell::engine_address_script("http://127.0.0.1:5"),
            "Object.defineProperty(window, '__TESSALOOP_ENGINE__', {value: \"http://127.0.0.1:5\", writable: false, "
            "configurable: false});");
}

TEST(ShellContext, RefusesAConfigurationWithoutExactlyOneWindow) {
  // Valid JSON, but an array where an object is needed.
  EXPECT_FALSE(shell::parse_shell_config("[]").has_value());
  EXPECT_FALSE(shell::parse_shell_config(R"({"productName":"T","version":"1.0.0","identifier":"x","app":{}})")
                   .has_value());
  EXPECT_FALSE(shell::parse_shell_config(
                   R"({"productName":"T","version":"1.0.0","identifier":"x","app":{"windows":[{},{}]}})")
                   .has_value());
  // One window with only a title is enough; the policy, the window size and the updater settings
  // may all be absent.
  EXPECT_TRUE(shell::parse_shell_config(
                  R"({"productName":"T","version":"1.0.0","identifier":"x","app":{"windows":[{"title":"T"}]}})")
                  .has_value());
}

// Permission goes by the full command name, not by plugin: process|restart is granted while
// process|exit is refused. An empty name is refused too.
TEST(ShellContext, GrantAllowsRestartButNotExitNorLogging) {
  for (const char* granted : {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:updater|download",
                              "plugin:updater|install", "plugin:resources|close", "plugin:process|restart",
                              "plugin:event|listen", "plugin:event|unlisten", "plugin:app|version"})
    EXPECT_TRUE(shell::command_granted(granted)) << granted;
  for (const char* refused : {"plugin:process|exit", "plugin:log|log", "plugin:fs|read_file", "plugin:shell|open", ""})
    EXPECT_FALSE(shell::command_granted(refused)) << refused;
}

TEST(ShellContext, PageOriginIsTheEnginesFirstAllowedOrigin) {
  EXPECT_EQ(shell::shell_origin(), "tessaloop://localhost");
  // Position matters: putting another origin first in the engine's list breaks this even if the
  // page's origin is still in it.
  EXPECT_EQ(shell::shell_origin(), http::kAllowedOrigins[0]);
  EXPECT_NE(shell::page_api_script().find("__TESSALOOP_DESKTOP__"), std::string_view::npos);
}

}  // namespace

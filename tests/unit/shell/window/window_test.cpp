// The real window and web view under a private X server: the embedded page
// loads on the shell's own origin, the shell's global API is there, its
// commands answer or refuse as granted, dropped files reach the page's
// listeners twice, and local storage survives a second window on the same
// data folder. Screenshots land in the test's working folder.
#include "shell/window.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "../fixtures.h"
#include "shell/assets.h"
#include "shell/context.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// Starts Xvfb on a display it picks itself, when there is no display yet.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) {
      ok_ = true;
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv{"Xvfb", "-displayfd", fd, "-screen", "0", "1400x1000x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = 0;
      return;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    ok_ = true;
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = 0;
  bool ok_ = false;
};

// Runs the main loop until done() or the limit; true when done. The limit
// only stops a test that would hang: a loaded machine may take a minute for
// what takes a second when idle.
bool spin_until(const std::function<bool()>& done, int limit_ms = 180000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

// Runs an async function body in the page and returns its result as JSON
// text ("!" + message when it threw or never answered). The answer's place
// lives on the heap: when the page answers after the wait gave up, its
// callback frees it instead of writing into a finished call's stack.
std::string page_eval(WebKitWebView* view, const std::string& body) {
  struct Result {
    bool done = false;
    bool abandoned = false;
    std::string text;
  };
  auto* result = new Result;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), res, &error);
        if (!value) {
          r->text = std::string("!") + (error ? error->message : "failed");
          if (error) g_error_free(error);
        } else {
          gchar* json = jsc_value_to_json(value, 0);
          r->text = json ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        }
        r->done = true;
        if (r->abandoned) delete r;
      },
      result);
  if (!spin_until([&] { return result->done; })) {
    result->abandoned = true;
    return "!the page did not answer";
  }
  std::string text = std::move(result->text);
  delete result;
  return text;
}

// The value the web view's storage keeps on disk for `key`, looked up in
// every SQLite file below `dir` that holds a local storage table (WebKit
// stores the value as UTF-16); empty when no file holds it.
std::string stored_on_disk(const fs::path& dir, const std::string& key) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    sqlite3* db = nullptr;
    std::string found;
    if (sqlite3_open_v2(it->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT value FROM ItemTable WHERE key = ?", -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(q) == SQLITE_ROW) {
          const auto* units = static_cast<const char16_t*>(sqlite3_column_blob(q, 0));
          const int n = sqlite3_column_bytes(q, 0) / 2;
          for (int i = 0; i < n; ++i) found += static_cast<char>(units[i]);
        }
      }
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
    if (!found.empty()) return found;
  }
  return {};
}

// What the window shows now, as the web view draws it; null when no shot came.
cairo_surface_t* snapshot_surface(WebKitWebView* view) {
  // On the heap for the same reason as page_eval's answer.
  struct Shot {
    bool done = false;
    bool abandoned = false;
    cairo_surface_t* surface = nullptr;
  };
  auto* shot = new Shot;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* object, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), res, nullptr);
        s->done = true;
        if (s->abandoned) {
          if (s->surface) cairo_surface_destroy(s->surface);
          delete s;
        }
      },
      shot);
  if (!spin_until([&] { return shot->done; })) {
    shot->abandoned = true;
    return nullptr;
  }
  cairo_surface_t* surface = shot->surface;
  delete shot;
  return surface;
}

bool snapshot(WebKitWebView* view, const fs::path& png, int* width = nullptr, int* height = nullptr) {
  cairo_surface_t* surface = snapshot_surface(view);
  if (!surface) return false;
  if (width) *width = cairo_image_surface_get_width(surface);
  if (height) *height = cairo_image_surface_get_height(surface);
  const bool ok = cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// The pixels of the shot's top `rows` rows (the product header's strip),
// and the shot kept as a PNG beside the other window shots; empty when no
// shot came.
std::string top_strip(WebKitWebView* view, int rows, const fs::path& png) {
  cairo_surface_t* surface = snapshot_surface(view);
  if (!surface) return {};
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int height = std::min(rows, cairo_image_surface_get_height(surface));
  const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(surface));
  std::string strip = data ? std::string(data, static_cast<std::size_t>(stride) * height) : std::string();
  cairo_surface_write_to_png(surface, png.c_str());
  cairo_surface_destroy(surface);
  return strip;
}

class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // one X server for the whole run: GTK keeps its first display
    static PrivateDisplay display;
    if (!display.ok()) GTEST_SKIP() << "no X server (Xvfb) available";
    if (!shell::ui_built()) GTEST_SKIP() << "built without the web UI";
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot open the display";
    data_ = fs::temp_directory_path() / ("tess-shell-" + std::to_string(std::random_device{}()));
    fs::create_directories(data_);
  }
  void TearDown() override {
    window_.reset();
    spin_until([] { return false; }, 50);
    // The web view's own processes may still be closing their storage files
    // (a journal vanishes while the folder is read): try again until it is gone.
    if (!data_.empty()) spin_until([&] {
        std::error_code ec;
        fs::remove_all(data_, ec);
        return !fs::exists(data_, ec);
      }, 30000);
  }
  WebKitWebView* open(const std::function<void(shell::ShellContext&)>& adjust = {}) {
    auto ctx = shell::make_shell_context();
    EXPECT_TRUE(ctx.has_value());
    if (adjust) adjust(*ctx);
    window_ = shell::ShellWindow::open(std::move(*ctx), {data_ / "data", data_ / "cache", false});
    WebKitWebView* view = window_->view();
    EXPECT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
    // the page has rendered once its root holds the gate or the studio
    EXPECT_TRUE(spin_until([&] {
      return page_eval(view, "return document.getElementById('root')?.children.length ?? 0;") != "0";
    }));
    return view;
  }
  // Scrolls the agreement to its end, ticks the box and agrees, each step
  // once the gate allows it, and returns once the gate has closed.
  static void agree(WebKitWebView* view) {
    EXPECT_EQ(page_eval(view, R"(
      const until = async (what, ok) => {
        for (const end = Date.now() + 50000; !ok(); await new Promise(r => setTimeout(r, 10)))
          if (Date.now() > end) throw new Error('the gate never let ' + what);
      };
      const box = document.querySelector('[data-testid=agreement-text]');
      box.scrollTop = box.scrollHeight;
      box.dispatchEvent(new Event('scroll'));
      const tick = document.querySelector('input[type=checkbox]');
      await until('the box be ticked', () => !tick.disabled);
      tick.click();
      const agreeing = () => [...document.querySelectorAll('button')].find(b => b.textContent === 'Agree and continue');
      await until('the producer agree', () => agreeing() && !agreeing().disabled);
      agreeing().click();
      await until('the studio open', () => !document.querySelector('[data-testid=agreement-text]'));
      return true;)"),
              "true");
  }

  fs::path data_;
  std::unique_ptr<shell::ShellWindow> window_;
};

TEST_F(ShellWindowTest, OpensThePageOnItsOwnOriginBehindTheGateThenTheStudio) {
  WebKitWebView* view = open();
  EXPECT_STREQ(webkit_web_view_get_uri(view), "tessaloop://localhost/index.html");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_->window())), "Tessaloop");
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_->window()), &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 850);
  EXPECT_EQ(page_eval(view, "return [document.title, location.origin, window.__TESSALOOP_DESKTOP__];"),
            R"(["Tessaloop","tessaloop://localhost",true])");
  EXPECT_EQ(page_eval(view, "return !!document.querySelector('[role=dialog][aria-modal=true]');"), "true");
  int sw = 0, sh = 0;
  ASSERT_TRUE(snapshot(view, "shell-gate.png", &sw, &sh));
  EXPECT_EQ(sw, 1280);
  EXPECT_EQ(sh, 850);

  agree(view);
  EXPECT_EQ(page_eval(view, "return document.querySelector('[data-testid=topbar-title]')?.textContent;"),
            R"("Make a kit")");
  ASSERT_TRUE(snapshot(view, "shell-studio.png"));
}

TEST_F(ShellWindowTest, CommandsAnswerAsGrantedAndAssetsAreServedWithThePolicy) {
  WebKitWebView* view = open();
  EXPECT_EQ(page_eval(view, "return await window.__TESSALOOP_SHELL__.app.getVersion();"), R"("3.10.0")");
  EXPECT_EQ(page_eval(view, R"(
      try { await window.__TESSALOOP_SHELL__.process.exit(0); return 'allowed'; }
      catch (e) { return 'refused: ' + e.message; })"),
            R"("refused: Command plugin:process|exit is not allowed.")");
  EXPECT_EQ(page_eval(view, R"(
      try { await window.__TESSALOOP_SHELL__.log.info('x'); return 'allowed'; }
      catch (e) { return 'refused'; })"),
            R"("refused")");
  EXPECT_EQ(page_eval(view, R"(
      try { await window.__TESSALOOP_SHELL__.core.invoke('plugin:updater|install', {rid: 99}); return 'ok'; }
      catch (e) { return e.message; })"),
            R"("No such update.")");
  // The embedded assets are served with the page policy, and a path outside the table is a 404.
  EXPECT_EQ(page_eval(view, R"(
      const page = await fetch('/index.html');
      const ico = await fetch('/favicon.ico');
      const none = await fetch('/no/such/file.js');
      return [page.headers.get('content-security-policy')?.startsWith("default-src 'self'"),
              ico.status, (await ico.text()).length, none.status];)"),
            "[true,200,0,404]");
}

TEST_F(ShellWindowTest, DropsReachEveryListenerTwiceWithOnlyTheAudioFiles) {
  WebKitWebView* view = open();
  const fs::path dir = data_ / "drop";
  fs::create_directories(dir / "kit/sub");
  for (const char* f : {"kit/kick.wav", "kit/sub/snare.AIFF", "kit/notes.txt", "loose.mp3", "cover.png"})
    std::ofstream(dir / f) << "x";
  page_eval(view, R"(
      window.__seen = [];
      const api = window.__TESSALOOP_SHELL__.event;
      await api.listen('native-file-hover', e => __seen.push(['hover', e.payload]));
      await api.listen('native-file-drop', e => __seen.push(['drop', e.payload.length]));
      window.__shell = [];
      for (const name of ['shell://drag-enter', 'shell://drag-leave', 'shell://drag-drop'])
        await api.listen(name, e => __shell.push([name, e.payload && e.payload.paths.length]));
      return true;)");
  window_->drag_entered();
  window_->drag_entered();  // motion events after the first change nothing
  window_->drop_started();
  window_->drag_left();     // the leave GTK sends right before a drop
  const std::string base = "file://" + dir.string();
  window_->dropped({base + "/kit", base + "/cover.png", base + "/loose.mp3", "https://example.invalid/x.wav"});
  window_->drag_entered();
  window_->drag_left();
  EXPECT_TRUE(spin_until([&] { return page_eval(view, "return __seen.length;") == "10"; }));
  EXPECT_EQ(page_eval(view, "return __seen;"),
            R"([["hover",true],["hover",true],["drop",3],["drop",3],["hover",false],["hover",false],)"
            R"(["hover",true],["hover",true],["hover",false],["hover",false]])");
  // the shell's own events come once each and name every dropped local path
  EXPECT_EQ(page_eval(view, "return __shell;"),
            R"([["shell://drag-enter",null],["shell://drag-drop",3],["shell://drag-enter",null],)"
            R"(["shell://drag-leave",null]])");
}

TEST_F(ShellWindowTest, LocalStorageSurvivesTheNextStart) {
  WebKitWebView* view = open();
  agree(view);
  EXPECT_EQ(page_eval(view, "return JSON.parse(localStorage.getItem('tessaloop_eula_acceptance')).version;"),
            R"("2026-10-29")");
  // What the page stored last, the moment before its window closed, is on
  // disk once the window has closed: a restart never finds the gate again,
  // nor loses the producer's last change.
  EXPECT_EQ(page_eval(view, "localStorage.setItem('tess-last-word', 'kept'); return true;"), "true");
  window_.reset();
  EXPECT_NE(stored_on_disk(data_ / "data", "tessaloop_eula_acceptance").find(R"("version":"2026-10-29")"),
            std::string::npos);
  EXPECT_EQ(stored_on_disk(data_ / "data", "tess-last-word"), "kept");
  view = open();
  EXPECT_EQ(page_eval(view, "return JSON.parse(localStorage.getItem('tessaloop_eula_acceptance'))?.version ?? null;"),
            R"("2026-10-29")");
  EXPECT_EQ(page_eval(view, "return document.querySelector('[data-testid=topbar-title]')?.textContent ?? null;"),
            R"("Make a kit")");
  EXPECT_EQ(page_eval(view, "return localStorage.getItem('tess-last-word');"), R"("kept")");
}

TEST_F(ShellWindowTest, ARestartClosesTheWindowOnlyOnceTheStorageIsOnDisk) {
  WebKitWebView* view = open();
  bool destroyed = false;
  g_signal_connect(window_->window(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer done) { *static_cast<bool*>(done) = true; }), &destroyed);
  EXPECT_EQ(page_eval(view, R"(
      localStorage.setItem('tess-last-word', 'before the restart');
      await window.__TESSALOOP_SHELL__.process.relaunch();
      return true;)"),
            "true");
  EXPECT_TRUE(spin_until([&] { return destroyed; }));
  g_signal_handlers_disconnect_by_data(window_->window(), &destroyed);
  EXPECT_TRUE(window_->restart_requested());
  EXPECT_EQ(stored_on_disk(data_ / "data", "tess-last-word"), "before the restart");
}

// A text as a JavaScript string literal.
std::string js_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') { out += "\\n"; continue; }
    out += c;
  }
  return out + "\"";
}

// The engine the application starts, on a port of its own, as TESSALOOP_ENGINE_ADDR moves it.
class EngineProcess {
 public:
  explicit EngineProcess(const fs::path& home) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    ::close(s);
    fs::create_directories(home);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("HOME=")) env.emplace_back(*e);
    env.push_back("HOME=" + home.string());
    env.push_back("TESSALOOP_ENGINE_ADDR=127.0.0.1:" + std::to_string(port_));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fixtures::start_quiet({TESS_ENGINE_BIN}, envp.data());
  }
  ~EngineProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // True once the engine accepts connections.
  bool ready() const {
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port_);
      const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(s);
      if (ok) return true;
      g_usleep(50000);
    }
    return false;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST_F(ShellWindowTest, ThePageTalksToTheEngineTheApplicationStartedAndNothingElse) {
  EngineProcess engine(data_ / "home");
  ASSERT_TRUE(engine.ready()) << "the engine did not start on port " << engine.port();
  const std::string base = "http://127.0.0.1:" + std::to_string(engine.port());
  WebKitWebView* view = open([&](shell::ShellContext& ctx) { ctx.config.engine_url = base; });
  // every address the page asks for from here on
  std::vector<std::string> requested;
  g_signal_connect(view, "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data) {
                     static_cast<std::vector<std::string>*>(data)->emplace_back(webkit_uri_request_get_uri(request));
                   }),
                   &requested);
  EXPECT_EQ(page_eval(view, "return window.__TESSALOOP_ENGINE__;"), "\"" + base + "\"");
  const std::string policy =
      page_eval(view, "return (await fetch('/index.html')).headers.get('content-security-policy');");
  EXPECT_NE(policy.find("connect-src 'self' " + base + " http://localhost:" + std::to_string(engine.port())),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.find(":8001"), std::string::npos) << policy;

  agree(view);
  // the start view's library card says what the engine answered (an empty library), not "offline"
  std::string card;
  EXPECT_TRUE(spin_until([&] {
    card = page_eval(view, "return document.querySelector('[data-testid=start-library-text]')?.textContent;");
    return card == R"("Add your sample folders once. Start your next kit faster.")";
  })) << "the card says " << card;
  std::size_t to_engine = 0;
  for (const auto& uri : requested) {
    EXPECT_EQ(uri.find(":8001"), std::string::npos) << uri;
    if (uri.rfind("http", 0) == 0) {
      EXPECT_EQ(uri.rfind(base + "/api/", 0), 0u) << uri;
      ++to_engine;
    }
  }
  EXPECT_GE(to_engine, 3u);  // boot id, library statistics, pad layouts at least
  // the list ends with this test; the page lives on until its window closes
  g_signal_handlers_disconnect_by_data(view, &requested);
}

// A window manager on the private display for as long as it lives: the
// producer's window is managed (placed, decorated, focused), not bare.
class WindowManager {
 public:
  WindowManager() : pid_(fixtures::start_quiet({"openbox", "--sm-disable"})) {}
  ~WindowManager() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // True once the display's root names a running manager (the property an
  // EWMH manager sets when it has taken over).
  bool running() const {
    return pid_ > 0 && spin_until([&] {
             return fixtures::run_quiet({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) == 0;
           });
  }

 private:
  pid_t pid_ = 0;
};

// The same check the browser's layout test runs, read from its one source,
// as a function body the page runs: the problems inside `scope` (a
// selector: a dialog, which covers the page behind it on purpose), or, with
// no scope, every problem from the top of the page to its end, one screen at
// a time.
std::string layout_check_body(const std::string& scope = {}) {
  std::string source = fixtures::read_file(TESS_LAYOUT_CHECK);
  const std::string keyword = "export function layoutProblems";
  const auto at = source.find(keyword);
  if (at == std::string::npos) return {};
  source.replace(at, keyword.size(), "function layoutProblems");
  if (!scope.empty()) return source + "\nreturn layoutProblems(" + js_string(scope) + ");";
  return source + R"(
      const frame = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
      const found = new Set();
      const height = document.documentElement.scrollHeight;
      const step = window.innerHeight - 120;
      for (let y = 0; ; y += step) {
        window.scrollTo(0, y);
        await frame();
        for (const p of layoutProblems('')) found.add(p);
        if (y + step >= height) break;
      }
      window.scrollTo(0, 0);
      return [...found];)";
}

// What the page steps below share: waiting for a state, and pressing a
// control by its accessible name once it can be pressed.
constexpr const char* kPageSteps = R"(
      const until = async (what, ok, ms = 60000) => {
        for (const end = Date.now() + ms; !ok(); await new Promise(r => setTimeout(r, 20)))
          if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      };
      const nameOf = (b) => (b.getAttribute('aria-label') || b.textContent || '').trim();
      const control = (name, exact, root = document) =>
        [...root.querySelectorAll('button,[role=switch]')].find(b => exact ? nameOf(b) === name : nameOf(b).startsWith(name));
      const press = async (name, exact = false, root = document) => {
        await until(name, () => { const b = control(name, exact, root); return b && !b.disabled; });
        control(name, exact, root).click();
      };
)";

std::string page_steps(const std::string& body) { return std::string(kPageSteps) + body; }

// The views in the window at its own size, as a producer sees them with a
// kit made: no text is drawn over text, under another element or cut off,
// with the product header shown and hidden. The window is managed by a real
// window manager, as on a producer's desktop.
TEST_F(ShellWindowTest, EveryViewInTheManagedWindowKeepsItsTextClearOfOtherText) {
  WindowManager manager;
  ASSERT_TRUE(manager.running()) << "openbox did not take over the display (scripts/bootstrap installs it)";
  const std::string check = layout_check_body();
  ASSERT_FALSE(check.empty()) << "no layoutProblems in " << TESS_LAYOUT_CHECK;
  EngineProcess engine(data_ / "home");
  ASSERT_TRUE(engine.ready()) << "the engine did not start on port " << engine.port();
  const std::string base = "http://127.0.0.1:" + std::to_string(engine.port());
  const fs::path library = data_ / "Library";
  ASSERT_EQ(fixtures::run_quiet({"node", "-e",
                                 "import(process.argv[1]).then(m => m.writeSoundCollection(process.argv[2]))",
                                 TESS_SOUND_FIXTURE, library.string()}),
            0);

  WebKitWebView* view = open([&](shell::ShellContext& ctx) { ctx.config.engine_url = base; });
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_->window()), &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 850);
  EXPECT_EQ(page_eval(view, "const r = await fetch(window.__TESSALOOP_ENGINE__ + '/api/library/add-path', {"
                            "method: 'POST', headers: {'Content-Type': 'application/json'},"
                            "body: JSON.stringify({path: " + js_string(library.string()) + "})});"
                            "return (await r.json()).status;"),
            R"("ok")");
  agree(view);

  std::vector<std::string> problems;
  const auto look = [&](const std::string& what, const std::string& scope = {}) {
    const std::string shot = "window-layout-" + what + ".png";
    std::string name;
    for (char c : shot) name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '-';
    snapshot(view, name);
    const std::string found = page_eval(view, scope.empty() ? check : layout_check_body(scope));
    if (found != "[]") problems.push_back(what + ": " + found);
  };

  // The header covers what scrolls under it: at stops down the view, its
  // strip is shot as it is and with every text outside it made transparent,
  // and the two shots must be the same.
  int scrolled_views = 0;
  const auto header_covers = [&](const std::string& entry) {
    const std::string stops = page_eval(view, R"(
        const height = document.documentElement.scrollHeight, inner = window.innerHeight;
        const stops = [];
        for (let y = 0; y <= height - inner; y += 90) stops.push(y);
        if (height > inner) stops.push(height - inner);
        return stops.join(',');)");
    if (stops.find(',') != std::string::npos) ++scrolled_views;
    std::string list = stops.size() >= 2 && stops.front() == '"' ? stops.substr(1, stops.size() - 2) : stops;
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = std::min(list.find(',', at), list.size());
      const std::string y = list.substr(at, end - at);
      at = end + 1;
      const std::string rows = page_eval(view, R"(
          window.scrollTo(0, )" + y + R"();
          await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
          const h = document.querySelector('header.studio-masthead')?.getBoundingClientRect();
          return h && h.top <= 0.5 ? Math.round(h.bottom * window.devicePixelRatio) : 0;)");
      ASSERT_NE(rows, "0") << entry << ": the header is not at the top when scrolled to " << y;
      std::string name = "window-header-" + entry + "-" + y;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
      const std::string plain = top_strip(view, std::stoi(rows), name + "-plain.png");
      EXPECT_EQ(page_eval(view, R"(
          const keep = document.querySelector('header.studio-masthead');
          const style = document.createElement('style');
          style.id = 'page-text-hidden';
          style.textContent = '[data-text-hidden]{color:transparent!important;-webkit-text-fill-color:transparent!important;text-shadow:none!important;caret-color:transparent!important}';
          document.head.append(style);
          // not the header's ancestors: the text fill colour is inherited
          for (const el of document.querySelectorAll('body *'))
            if (!keep.contains(el) && !el.contains(keep)) el.setAttribute('data-text-hidden', '');
          await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
          return true;)"),
                "true");
      const std::string bare = top_strip(view, std::stoi(rows), name + "-bare.png");
      page_eval(view, R"(
          for (const el of document.querySelectorAll('[data-text-hidden]')) el.removeAttribute('data-text-hidden');
          document.getElementById('page-text-hidden')?.remove();
          return true;)");
      ASSERT_FALSE(plain.empty()) << entry << ": no shot of the window";
      if (plain != bare) problems.push_back(entry + ": page text shows through the header scrolled to " + y);
    }
    page_eval(view, "window.scrollTo(0, 0); return true;");
  };

  // The first-start pad question, then a kit made by rule from the library.
  EXPECT_EQ(page_eval(view, page_steps("await until('the pad question', () => control('Next: Continue to Pellucine', true));"
                                       "return true;")),
            "true");
  look("pad-setup", "[role=dialog]");
  EXPECT_EQ(page_eval(view, page_steps(R"(
      await press('Next: Continue to Pellucine', true);
      await press('Help me choose');
      await press('Trap', true);
      const field = document.querySelector('[placeholder*="A warm bassline"]');
      const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, 'late night drive');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await press('Find my drums (Match My Pads)', true);
      await press('Continue with Library', true);
      await press('Construct Kit');
      await until('the kit view', () => document.querySelector('[data-testid=kit-view]'), 120000);
      return true;)")),
            "true");

  // The check sees what it is for in this window: a line drawn over the title.
  EXPECT_EQ(page_eval(view, R"(
      const d = document.createElement('div');
      d.id = 'layout-probe';
      d.textContent = 'A line drawn over the title';
      d.style.cssText = 'position:fixed;top:36px;left:250px;z-index:99;color:#fff;font-size:22px';
      document.body.append(d);
      return true;)"),
            "true");
  const std::string probed = page_eval(view, check);
  EXPECT_NE(probed.find("A line drawn over the title"), std::string::npos) << probed;
  page_eval(view, "document.getElementById('layout-probe').remove(); return true;");

  const std::vector<std::string> entries{"Make a kit",      "Sound library", "Quick build",         "Polish samples",
                                         "Inspect a sound", "Kit formats",   "Package a collection", "Build your kit"};
  for (const std::string header : {"hidden", "shown"}) {
    const std::string reveal = header == "hidden" ? R"(
        // the header slides away by itself; the pill that brings it back stays
        await until('the header to slide away', () => pill(), 40000);)"
                                                  : R"(
        if (pill()) pill().click();
        await until('the product header', () => document.querySelector('header[aria-label*="product header"]'));)";
    EXPECT_EQ(page_eval(view, page_steps(R"(
        const pill = () => document.querySelector('button[aria-label*="Header & Updates"], button[title*="Header & Updates"]');)" +
                                         reveal + "return true;")),
              "true")
        << header;
    for (const auto& entry : entries) {
      const std::string opened = page_eval(view, page_steps(R"(
          const entry = )" + js_string(entry) + R"(;
          if (entry === 'Build your kit') {
            await press('Kit: ');
          } else {
            await press(entry, false, document.querySelector('nav[aria-label=Studio]'));
          }
          await until(entry, () => document.querySelector('[data-testid=topbar-title]')?.textContent.includes(entry));
          await until('the view', () => document.querySelector('[data-view]:not([hidden])'));
          return true;)"));
      EXPECT_EQ(opened, "true") << entry;
      if (opened == "true") look(header + "-" + entry);
      if (opened == "true" && header == "shown") header_covers(entry);
    }
  }
  EXPECT_GE(scrolled_views, 4) << "too few views were long enough to pass under the header";
  for (const auto& p : problems) ADD_FAILURE() << p;
}

TEST_F(ShellWindowTest, ThePageChecksInstallsAndRefusesUpdatesThroughTheShell) {
  if (!fixtures::make_keys(data_, "release")) GTEST_SKIP() << "minisign is not installed";
  const fs::path feed_root = data_ / "feed";
  fs::create_directories(feed_root);
  const fs::path package = feed_root / "tessaloop-3.11.0.run";
  fixtures::write_file(package, "#!/bin/sh\necho installed > \"$(dirname \"$0\")/ran\"\n");
  ASSERT_TRUE(fixtures::sign(data_, "release", package, "tessaloop 3.11.0"));
  const std::string good_sig = fixtures::b64(fixtures::read_file(package.string() + ".minisig"));
  fixtures::FeedServer server(feed_root);
  ASSERT_TRUE(server.ok());
  const std::string feed = fixtures::publish(feed_root, server.base(), "3.11.0", server.base() + "/tessaloop-3.11.0.run", good_sig);
  setenv("XDG_CACHE_HOME", (data_ / "cache-home").c_str(), 1);
  const fs::path installed = data_ / "cache-home/com.tessaloop.design/updates";

  WebKitWebView* view = open([&](shell::ShellContext& ctx) {
    ctx.config.updater.endpoints = {feed};
    ctx.config.updater.pubkey = fixtures::b64(fixtures::read_file(data_ / "release.pub"));
  });
  EXPECT_EQ(page_eval(view, R"(
      window.__update = await window.__TESSALOOP_SHELL__.updater.check({ timeout: 15000 });
      const u = window.__update;
      return [u.version, u.currentVersion, u.body, u.date, u.rawJson.version];)"),
            R"(["3.11.0","3.10.0","Faster scans","2026-11-20T10:00:00Z","3.11.0"])");
  EXPECT_EQ(page_eval(view, "try { await __update.install(); return 'installed'; } catch (e) { return e.message; }"),
            R"("Update.install called before Update.download")");
  EXPECT_EQ(page_eval(view, "await __update.downloadAndInstall(); return 'done';"), R"("done")");
  EXPECT_TRUE(spin_until([&] { return fs::exists(installed / "ran"); }));

  // One flipped byte in the package: the page's promise rejects and nothing new runs.
  fs::remove(installed / "ran");
  std::string bytes = fixtures::read_file(package);
  bytes[3] ^= 0x01;
  fixtures::write_file(package, bytes);
  EXPECT_EQ(page_eval(view, R"(
      await __update.close();
      const u = await window.__TESSALOOP_SHELL__.updater.check({ timeout: 15000 });
      try { await u.downloadAndInstall(); return 'installed'; } catch (e) { return e.message; })"),
            R"("The update's signature does not match its contents.")");
  spin_until([] { return false; }, 300);
  EXPECT_FALSE(fs::exists(installed / "ran"));

  fixtures::publish(feed_root, server.base(), "3.10.0", server.base() + "/tessaloop-3.11.0.run", good_sig);
  EXPECT_EQ(page_eval(view, "return await window.__TESSALOOP_SHELL__.updater.check({ timeout: 15000 });"), "null");
  unsetenv("XDG_CACHE_HOME");
}

}  // namespace

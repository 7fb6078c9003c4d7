// The window, the web view, the embedded-asset scheme, the page's commands
// and drag and drop.
#include "shell/window.h"

#include <boost/json.hpp>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

#include "http/origins.h"
#include "shell/assets.h"
#include "shell/drop.h"
#include "shell/updater.h"

namespace shell {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Runs fn on the main loop (the only thread that may touch GTK and WebKit).
void on_main(std::function<void()> fn) {
  // The function moves to the heap because it must outlive this call, which may come from a worker
  // thread. The destroy callback frees it after its one run. G_PRIORITY_DEFAULT ranks it with
  // ordinary events instead of behind them, as an idle source normally would be.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string json_text(const json::value& v) { return json::serialize(v); }

// A page command's answer, kept alive until it is given.
struct Reply {
  // WebKit lends both for the length of the message handler; the references taken here let a later
  // result still be answered. Share it through ReplyPtr: a plain copy would release both
  // references twice.
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  Reply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~Reply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void value(const json::value& v) {
    // The answer is a JavaScript string holding JSON text, not an object, so null arrives as the
    // text "null" and has to be parsed by the receiver.
    JSCValue* s = jsc_value_new_string(context, json_text(v).c_str());
    webkit_script_message_reply_return_value(reply, s);
    g_object_unref(s);
  }
  // Rejects the promise the page is waiting on, with this message.
  void error(const std::string& message) { webkit_script_message_reply_return_error_message(reply, message.c_str()); }
};

using ReplyPtr = std::shared_ptr<Reply>;

// ------------------------------------------------------------- web storage

// Text as the web view stores it, UTF-16 code units in hexadecimal, so that
// the page's strings and the stored ones compare unit for unit.
using StoredItems = std::map<std::string, std::string>;

// Four digits for each 16-bit unit, highest first: the letter A, 0x0041, becomes "0041". Zero
// bytes give an empty text without touching data, which matters because SQLite returns a null
// pointer for an empty blob.
std::string units_hex(const void* data, int bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* units = static_cast<const char16_t*>(data);
  std::string out;
  for (int i = 0; i < bytes / 2; ++i)
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(units[i] >> shift) & 0xf];
  return out;
}

// Every local storage database below `dir` with its items, as committed on
// disk (the web view keeps them in SQLite, one file per origin).
std::vector<StoredItems> stored_items(const fs::path& dir) {
  std::vector<StoredItems> files;
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop, so the result is then simply
  // empty or shorter.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The -wal and -shm files belong to a database beside them; SQLite reads them itself when that
    // database is opened.
    if (!it->is_regular_file(ec) || name.ends_with("-wal") || name.ends_with("-shm")) continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(it->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      // Opening succeeds even for a file that is no database, as SQLite reads it only later.
      // Preparing the query is what sorts out such files and databases without this table.
      if (sqlite3_prepare_v2(db, "SELECT key, value FROM ItemTable", -1, &q, nullptr) == SQLITE_OK) {
        StoredItems items;
        while (sqlite3_step(q) == SQLITE_ROW) {
          // The text must be fetched before its length: column_text16 converts the key to UTF-16,
          // and column_bytes16 then gives the size of that form.
          const void* key = sqlite3_column_text16(q, 0);
          const int key_bytes = sqlite3_column_bytes16(q, 0);
          const void* value = sqlite3_column_blob(q, 1);
          items[units_hex(key, key_bytes)] = units_hex(value, sqlite3_column_bytes(q, 1));
        }
        files.push_back(std::move(items));
      }
      sqlite3_finalize(q);
    }
    // SQLite may hand out a handle even when opening fails, so it is closed in either case;
    // closing or finalizing a null pointer does nothing.
    sqlite3_close(db);
  }
  return files;
}

// Spins the main loop until `done` or the limit; true when done.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the time, so it is tried at least once. Callers wait for things
  // the main loop itself delivers, so sleeping without running the loop would never end the wait
  // early. Other events, page commands included, are therefore handled during the wait.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
  return true;
}

// The page's local storage as the page sees it; nothing when the page is
// gone or does not answer.
std::optional<StoredItems> page_items(WebKitWebView* view) {
  struct Answer {
    bool done = false;
    std::optional<StoredItems> items;
  };
  // The answer has two owners, this function and the callback. If the wait runs out first, a late
  // callback still writes into live memory, and its result is dropped.
  auto answer = std::make_shared<Answer>();
  // Produces the same form as units_hex, so the maps can be compared directly: charCodeAt gives
  // one UTF-16 unit, and padStart fills it to four digits, "41" to "0041".
  static constexpr const char* kScript = R"(
    const hex = s => Array.from({ length: s.length }, (_, i) => s.charCodeAt(i).toString(16).padStart(4, '0')).join('');
    const items = {};
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      items[hex(key)] = hex(localStorage.getItem(key));
    }
    return JSON.stringify(items);)";
  webkit_web_view_call_async_javascript_function(
      view, kScript, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* res, gpointer data) {
        auto* a = static_cast<std::shared_ptr<Answer>*>(data);
        // Finish returns null when the script failed or the page went away. Items then stay unset
        // while done is still set below, so the caller learns this without waiting for the limit.
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), res, nullptr)) {
          if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            boost::system::error_code ec;
            json::value parsed = json::parse(text, ec);
            g_free(text);
            if (!ec && parsed.is_object()) {
              StoredItems items;
              for (const auto& [k, v] : parsed.as_object())
                if (v.is_string()) items[std::string(k)] = std::string(v.as_string());
              (*a)->items = std::move(items);
            }
          }
          g_object_unref(value);
        }
        (*a)->done = true;
        // Deletes only the callback's own shared pointer; the Answer lives on while page_items
        // holds the other.
        delete a;
      },
      new std::shared_ptr<Answer>(answer));
  spin_until([&] { return answer->done; }, std::chrono::seconds(30));
  return answer->items;
}

// The page's local storage (the licence acceptance, the producer's layouts)
// reaches the disk only when the web view's storage process commits it, on
// a timer of its own; a window that closes before that, or whose storage
// process is stopped with it, would start the next time without what the
// producer just did. So a window closes only once its storage on disk holds
// what the page holds, however long a busy machine takes, within reason.
void flush_web_storage(WebKitWebView* view, const fs::path& data_dir) {
  if (!view) return;
  // Taken once, before the wait: the disk is compared with what the page held at this moment.
  const auto expected = page_items(view);
  if (!expected) return;  // the page is gone: there is nothing left to compare with
  spin_until(
      [&] {
        const auto files = stored_items(data_dir);
        // A page that stored nothing may have no database at all, and waiting for one would use up
        // the whole limit. If databases exist, an empty page needs one without items.
        if (expected->empty() && files.empty()) return true;
        // The files are not matched to an origin; it is enough that one of them holds exactly the
        // expected items, no more and no fewer.
        for (const auto& items : files)
          if (items == *expected) return true;
        return false;
      },
      std::chrono::minutes(2));
}

// An update the page refers to by number. The package stays empty until a download has passed
// verify_update, and the install command refuses to run without it.
struct HeldUpdate {
  UpdateInfo info;
  std::optional<std::string> package;  // downloaded and verified
};

}  // namespace

// Everything the window's callbacks share. It is allocated on its own so that its address, given
// to WebKit and GTK as callback data, stays the same when ownership moves into ShellWindow. Its
// members are used on the main loop's thread; workers get copies and come back through on_main.
struct ShellWindow::State {
  ShellContext ctx;
  WindowOptions options;
  fs::path data_dir;  // where the web view keeps its storage
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string page_prefix;  // "tessaloop://localhost/"
  std::string csp;          // the page policy, its engine sources at the engine's address
  // Keyed by the number sent to the page as "rid". Entries stay until the page closes them or the
  // window object goes.
  std::map<int64_t, HeldUpdate> updates;
  int64_t next_rid = 1;
  // Set from the first drag motion until the leave or the end of the drop, so that repeated motion
  // signals announce the hover once.
  bool hovering = false;
  // Covers the time between the drop and the arrival of its file list, in which a leave must not
  // end the hover.
  bool drop_pending = false;
  bool restart = false;
  bool closed = false;  // the window is destroyed, and its page with it
  // A lifetime token. Work queued for later holds a weak pointer to it and checks that before it
  // uses the State; the destructor gives up the one strong reference. The check is reliable
  // because it and the destructor run on the same thread.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void command(const std::string& cmd, const json::object& args, const ReplyPtr& reply);
};

namespace {

// ------------------------------------------------------------- embedded assets

void answer(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
            std::string_view content_type, const std::string& csp) {
  // g_bytes_new copies the body, so the response does not depend on the local string.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // the headers given here replace the response's own, the content type included
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The policy matters for documents only. The match is on the start, so a type followed by ";
  // charset=utf-8" counts too.
  if (!csp.empty() && content_type.rfind("text/html", 0) == 0)
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  // The response takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<ShellWindow::State*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  // host points into the parsed address, so it is compared before that is released; path is a copy
  // already.
  const bool ours = host && std::string_view(host) == "localhost";
  if (parsed) g_uri_unref(parsed);
  std::optional<std::string> body = ours ? load_asset(path) : std::nullopt;
  if (!body) {
    answer(request, 404, "Not Found", "Not found", "text/plain; charset=utf-8", {});
    return;
  }
  answer(request, 200, "OK", std::move(*body), content_type_for(path), state->csp);
}

// ------------------------------------------------------------- page commands

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply,
                           gpointer data) {
  // The checks run from the outside in: the page's address, the message's form, the command's
  // name, then whether the command is granted. A message that fails one is answered with an error
  // and goes no further. Each path returns TRUE to tell WebKit that the reply is taken care of,
  // even when the answer comes later from a worker.
  auto* state = static_cast<ShellWindow::State*>(data);
  auto reply = std::make_shared<Reply>(raw_reply, jsc_value_get_context(value));
  // Only the app's own page may command the shell.
  const char* page = webkit_web_view_get_uri(state->view);
  if (!page || std::string_view(page).rfind(state->page_prefix, 0) != 0) {
    reply->error("Shell commands are available to the app's own page only.");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    reply->error("A shell command must be a JSON text.");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  boost::system::error_code ec;
  json::value message = json::parse(text, ec);
  g_free(text);
  if (ec || !message.is_object() || !message.as_object().if_contains("cmd") ||
      !message.as_object().at("cmd").is_string()) {
    reply->error("A shell command must name its command.");
    return TRUE;
  }
  const std::string cmd(message.as_object().at("cmd").as_string());
  json::object args;
  // Arguments that are missing or not an object become an empty object, so commands need to look
  // only for the fields they use.
  if (const auto* a = message.as_object().if_contains("args"); a && a->is_object()) args = a->as_object();
  if (!command_granted(cmd)) {
    reply->error("Command " + cmd + " is not allowed.");
    return TRUE;
  }
  state->command(cmd, args, reply);
  return TRUE;
}

json::object update_meta(int64_t rid, const UpdateInfo& info, const std::string& current) {
  json::object meta;
  meta["rid"] = rid;
  meta["currentVersion"] = current;
  meta["version"] = info.version;
  meta["date"] = info.date;
  meta["body"] = info.body;
  boost::system::error_code ec;
  json::value raw = json::parse(info.raw_json, ec);
  // The page gets the manifest as a nested value, not as text, and an empty object if it cannot be
  // parsed.
  meta["rawJson"] = ec ? json::value(json::object()) : raw;
  return meta;
}

// Header values that are not strings are dropped without an error.
Headers headers_of(const json::object& args) {
  Headers h;
  if (const auto* v = args.if_contains("headers"); v && v->is_object())
    for (const auto& [k, val] : v->as_object())
      if (val.is_string()) h[std::string(k)] = std::string(val.as_string());
  return h;
}

// JSON does not separate whole numbers from others, so 1 is read as an integer but 1.0 as a
// double; both mean the same update. Any other type gives nothing, which callers treat as an
// unknown update.
std::optional<int64_t> rid_of(const json::object& args) {
  if (const auto* v = args.if_contains("rid"); v && v->is_int64()) return v->as_int64();
  if (const auto* v = args.if_contains("rid"); v && v->is_double()) return static_cast<int64_t>(v->as_double());
  return std::nullopt;
}

Launcher installer_launcher() {
  // The package itself is the program started, with its path as the only argument.
  return [](const fs::path& package) { return spawn_detached({package.string()}); };
}

}  // namespace

// Runs on the main loop. Simple commands answer at once; the updater's commands block on network
// or disk, so they run on a detached thread that gets copies of what it needs and answers through
// on_main. Whatever is not handled earlier falls through to the update commands, which need a
// valid rid.
void ShellWindow::State::command(const std::string& cmd, const json::object& args, const ReplyPtr& reply) {
  const auto& cfg = ctx.config;
  if (cmd == "plugin:app|name") return reply->value(json::string(cfg.product_name));
  if (cmd == "plugin:app|version") return reply->value(json::string(cfg.version));
  if (cmd == "plugin:app|identifier") return reply->value(json::string(cfg.identifier));
  if (cmd == "plugin:app|bundle_type") return reply->value(nullptr);
  if (cmd == "plugin:window|title") return reply->value(json::string(cfg.window.title));
  if (cmd == "plugin:event|listen") {
    const auto* handler = args.if_contains("handler");
    // Hands the page's handler number back as the listener's id, or 0 without one. The shell keeps
    // no list of listeners; events go to the page's own emitter.
    return reply->value(handler ? *handler : json::value(0));
  }
  if (cmd == "plugin:event|unlisten") return reply->value(nullptr);
  if (cmd == "plugin:event|emit") {
    const auto* event = args.if_contains("event");
    if (!event || !event->is_string()) return reply->error("An event needs a name.");
    const auto* payload = args.if_contains("payload");
    // Both parts are written as JSON, so quotes and line breaks arrive escaped and cannot end the
    // script's string. Event "saved" with payload {"n":1} calls __emit("saved",{"n":1}). The &&
    // makes it do nothing in a page without the shell's API.
    const std::string js = "window.__TESSALOOP_SHELL__&&window.__TESSALOOP_SHELL__.__emit(" + json_text(*event) +
                           "," + (payload ? json_text(*payload) : std::string("null")) + ");";
    webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return reply->value(nullptr);
  }
  if (cmd == "plugin:process|restart") {
    restart = true;
    reply->value(nullptr);
    // Closing waits for a later turn of the loop, because destroying the window here would take
    // away the web view whose message is still being handled. gtk_widget_destroy sends no
    // delete-event, so the storage has to be flushed explicitly first.
    on_main([this, weak = std::weak_ptr<bool>(alive)] {
      if (weak.expired()) return;
      flush_web_storage(view, data_dir);
      gtk_widget_destroy(window);
    });
    return;
  }
  if (cmd == "plugin:resources|close") {
    // Also frees a downloaded package held with the entry. An unknown number is no error.
    if (auto rid = rid_of(args)) updates.erase(*rid);
    return reply->value(nullptr);
  }

  // Copied because the worker thread may outlive the window and the configuration in it.
  const UpdaterSettings settings = cfg.updater;
  std::weak_ptr<bool> weak = alive;
  if (cmd == "plugin:updater|check") {
    // In milliseconds. Zero or a negative number is replaced by the default in check_for_update.
    long timeout = 30000;
    if (const auto* t = args.if_contains("timeout"); t && t->is_number()) timeout = static_cast<long>(t->to_number<double>());
    std::thread([this, weak, settings, timeout, headers = headers_of(args), reply] {
      auto result = check_for_update(settings, timeout, headers);
      on_main([this, weak, result = std::move(result), reply, settings] {
        // Must come before any use of this, which may be gone by now. The page is gone with the
        // window, so no answer is given.
        if (weak.expired()) return;
        if (!result) return reply->error(result.error());
        // No newer version is not an error: the page gets null instead of an update's data.
        if (!*result) return reply->value(nullptr);
        const int64_t rid = next_rid++;
        updates[rid] = HeldUpdate{**result, std::nullopt};
        reply->value(update_meta(rid, **result, settings.current_version));
      });
    }).detach();
    return;
  }

  const auto rid = rid_of(args);
  auto held = rid ? updates.find(*rid) : updates.end();
  // A missing rid leads here as well, since held is then end(). Past this line rid is known to
  // hold a value.
  if (held == updates.end()) return reply->error("No such update.");
  // A copy, because the page may close the update while the worker still uses it.
  const UpdateInfo info = held->second.info;
  const int64_t id = *rid;

  if (cmd == "plugin:updater|install") {
    if (!held->second.package) return reply->error("Update.install called before Update.download");
    // The package is copied too, so the held one stays for another try if the installation fails.
    // install_package verifies it again although the download already did; its check does not
    // depend on its callers.
    std::thread([weak, settings, info, package = *held->second.package, reply] {
      auto done = install_package(package, info, settings, update_folder(), installer_launcher());
      on_main([weak, done = std::move(done), reply] {
        if (weak.expired()) return;
        if (!done) return reply->error(done.error());
        reply->value(nullptr);
      });
    }).detach();
    return;
  }
  const bool also_install = cmd == "plugin:updater|download_and_install";
  std::thread([this, weak, settings, info, id, also_install, headers = headers_of(args), reply] {
    auto package = download_package(info, headers);
    // Starts as success, and each failing step puts its own message in. Verification comes before
    // both uses, keeping the package and installing it.
    std::expected<void, std::string> outcome;
    if (!package) {
      outcome = std::unexpected(package.error());
    } else if (auto ok = verify_update(*package, info, settings); !ok) {
      outcome = std::unexpected(ok.error());
    } else if (also_install) {
      auto done = install_package(*package, info, settings, update_folder(), installer_launcher());
      if (!done) outcome = std::unexpected(done.error());
    }
    on_main([this, weak, id, package = std::move(package), outcome, also_install, reply]() mutable {
      if (weak.expired()) return;
      if (!outcome) return reply->error(outcome.error());
      // The entry is looked up again because it may have been closed during the download; the
      // package is then dropped and the command still succeeds. With download_and_install nothing
      // is kept, as the package is on disk by now.
      if (!also_install)
        if (auto it = updates.find(id); it != updates.end()) it->second.package = std::move(*package);
      reply->value(nullptr);
    });
  }).detach();
}

namespace {

// ------------------------------------------------------------- navigation

bool is_web_address(std::string_view uri) { return uri.rfind("https://", 0) == 0 || uri.rfind("http://", 0) == 0; }

// The app's own page and about:blank load in the web view. Any other navigation and every request
// for a new window is cancelled; if its address is a web address and the user caused it, the
// user's browser opens it instead. A script that redirects by itself therefore opens nothing.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* state = static_cast<ShellWindow::State*>(data);
  // Other decisions, such as those about a response, are left to WebKit's default by returning
  // FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (uri.rfind(state->page_prefix, 0) == 0 || uri == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links out of the app (the maker's website) open in the user's browser;
  // the web view itself never leaves the app's own page.
  if (is_web_address(uri) && webkit_navigation_action_is_user_gesture(action))
    g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Clipboard requests are granted without asking and everything else is refused, for example camera
// or location. TRUE says that the request has been decided.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// ------------------------------------------------------------- drag and drop

bool carries_files(GdkDragContext* context) {
  // Atoms are interned, one per name, so comparing them by value compares the names.
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// A drag from outside the application that carries files; drags within the
// page stay the page's own.
bool external_file_drag(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr && carries_files(context);
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  // FALSE passes the drag on to the web view's own handling, which is how drags inside the page
  // keep working.
  if (!external_file_drag(context)) return FALSE;
  // Motion signals come again and again while the pointer moves; drag_entered acts on the first
  // only.
  static_cast<ShellWindow*>(data)->drag_entered();
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  if (!external_file_drag(context)) return;
  // GTK also sends a leave right before a drop: decide once the drop had its turn.
  auto* self = static_cast<ShellWindow*>(data);
  // The idle call runs once control is back in the main loop. If a drop followed the leave,
  // drop_started has set its flag by then and drag_left does nothing.
  g_idle_add(
      [](gpointer d) -> gboolean {
        static_cast<ShellWindow*>(d)->drag_left();
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!external_file_drag(context)) return FALSE;
  static_cast<ShellWindow*>(data)->drop_started();
  // Marks the next data as requested here. The web view can ask for drag data on its own account,
  // and on_drag_data_received must leave that alone. The mark is set before the request, so it is
  // in place when the data arrives.
  g_object_set_data(G_OBJECT(widget), "tess-drop-pending", GINT_TO_POINTER(1));
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
  if (!g_object_get_data(G_OBJECT(widget), "tess-drop-pending")) return;
  g_object_set_data(G_OBJECT(widget), "tess-drop-pending", nullptr);
  std::vector<std::string> uris;
  // Without a readable list uris stays empty, and dropped is still called, because it is what ends
  // the hover and the pending drop.
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  static_cast<ShellWindow*>(data)->dropped(uris);
  // The third argument is FALSE because the files are only read: TRUE would ask the source to
  // delete them, as after a move.
  gtk_drag_finish(context, TRUE, FALSE, time);
  // Keeps the web view's own handler from treating the same data as a second drop.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

void set_icon(GtkWidget* window) {
  const auto png = load_asset("/app-icon.png");
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The loader must be closed before the picture is taken, as only then is the image complete. If
  // decoding fails the window simply has no icon.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
  }
  // The pixbuf belongs to the loader; the window holds its own reference, so the loader can go.
  g_object_unref(loader);
}

}  // namespace

fs::path default_data_dir(const std::string& identifier) { return fs::path(g_get_user_data_dir()) / identifier; }

fs::path default_cache_dir(const std::string& identifier) { return fs::path(g_get_user_cache_dir()) / identifier; }

ShellWindow::ShellWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

ShellWindow::~ShellWindow() {
  // Has to come first, while the page can still answer and the handlers are connected. After the
  // window was destroyed there is no page left to ask.
  if (!state_->closed) flush_web_storage(state_->view, state_->data_dir);
  *state_->alive = false;
  // From here on work still queued by worker threads finds its weak pointer expired and returns.
  state_->alive.reset();
  if (state_->view) {
    // The view has two kinds of handler data, this for the drag signals and the State for the
    // others, and both must be disconnected before either is freed.
    g_signal_handlers_disconnect_by_data(state_->view, this);
    g_signal_handlers_disconnect_by_data(state_->view, state_.get());
  }
  if (state_->content) g_signal_handlers_disconnect_by_data(state_->content, state_.get());
  if (state_->window) {
    g_signal_handlers_disconnect_by_data(state_->window, state_.get());
    // Destroying releases GTK's hold on the window, and the unref below gives back the reference
    // taken in open. If the user has closed the window already, a second destroy does no harm.
    gtk_widget_destroy(state_->window);
    g_object_unref(state_->window);
  }
  if (state_->view) g_object_unref(state_->view);
  if (state_->content) g_object_unref(state_->content);
  if (state_->web_context) g_object_unref(state_->web_context);
}

// The order matters: context and scheme first, then the content manager with its scripts and
// message handler, then the view built from both, then the signals, and the page is loaded last.
// Loading earlier could run the page before the shell can serve or answer it.
std::unique_ptr<ShellWindow> ShellWindow::open(ShellContext ctx, WindowOptions options) {
  auto state = std::make_unique<State>();
  state->ctx = std::move(ctx);
  state->options = std::move(options);
  // The closing slash is part of the test made with this prefix: without it a host that merely
  // begins with the same letters would count as the app's own page.
  state->page_prefix = std::string(http::kAllowedOrigins[0]) + "/";
  const auto& cfg = state->ctx.config;
  state->csp = page_policy(cfg.csp, cfg.engine_url);

  const fs::path data_dir = state->options.data_dir.empty() ? default_data_dir(cfg.identifier) : state->options.data_dir;
  state->data_dir = data_dir;
  const fs::path cache_dir =
      state->options.cache_dir.empty() ? default_cache_dir(cfg.identifier) : state->options.cache_dir;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  state->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  const std::string scheme(http::kShellScheme);
  webkit_web_context_register_uri_scheme(state->web_context, scheme.c_str(), on_scheme_request, state.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->web_context);
  // Treats the page like one served over HTTPS, so that features reserved for secure contexts work
  // in it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Lets the scheme take part in cross-origin requests, as the page needs for calling the engine,
  // which has another origin.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  state->content = webkit_user_content_manager_new();
  // Limits the injected scripts to the app's own pages; the injection flag below limits them to
  // the top frame as well, so an embedded frame does not get the shell's API.
  const std::string allow = state->page_prefix + "*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  // The engine's address first, then the shell's API, both before the page's own scripts.
  for (const std::string& source : {engine_address_script(cfg.engine_url), std::string(page_api_script())}) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(state->content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(state->content, "tessaloop", nullptr);
  g_signal_connect(state->content, "script-message-with-reply-received::tessaloop", G_CALLBACK(on_script_message),
                   state.get());

  state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->web_context,
                                             "user-content-manager", state->content, nullptr));
  // Takes a reference of the shell's own. When the window is destroyed its container drops the
  // view, but the pointer in State stays valid until the destructor.
  g_object_ref_sink(state->view);
  WebKitSettings* settings = webkit_web_view_get_settings(state->view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, state->options.console_to_stdout);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  state->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(state->window);
  gtk_window_set_title(GTK_WINDOW(state->window), cfg.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(state->window), cfg.window.width, cfg.window.height);
  GdkGeometry hints{};
  hints.min_width = cfg.window.min_width;
  hints.min_height = cfg.window.min_height;
  // The mask says which fields count: only the minimum size is used, the zeros in the others are
  // ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(state->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(state->window), cfg.window.resizable);
  gtk_window_set_role(GTK_WINDOW(state->window), cfg.window.label.c_str());
  set_icon(state->window);
  gtk_container_add(GTK_CONTAINER(state->window), GTK_WIDGET(state->view));

  // Only the owner changes here, not the State's address, so the pointers registered above stay
  // good. The drag handlers need the ShellWindow itself and can be connected only now.
  auto self = std::unique_ptr<ShellWindow>(new ShellWindow(std::move(state)));
  State* s = self->state_.get();
  // The window closes once the page's storage is on disk (it goes with the page).
  g_signal_connect(s->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* st = static_cast<State*>(data);
                     flush_web_storage(st->view, st->data_dir);
                     // FALSE lets GTK go on to destroy the window; TRUE would keep it open.
                     return FALSE;
                   }),
                   s);
  g_signal_connect(s->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<State*>(data)->closed = true;
                   }),
                   s);
  g_signal_connect(s->view, "decide-policy", G_CALLBACK(on_decide_policy), s);
  g_signal_connect(s->view, "permission-request", G_CALLBACK(on_permission_request), s);
  g_signal_connect(s->view, "drag-motion", G_CALLBACK(on_drag_motion), self.get());
  g_signal_connect(s->view, "drag-leave", G_CALLBACK(on_drag_leave), self.get());
  g_signal_connect(s->view, "drag-drop", G_CALLBACK(on_drag_drop), self.get());
  g_signal_connect(s->view, "drag-data-received", G_CALLBACK(on_drag_data_received), self.get());

  if (cfg.window.fullscreen) gtk_window_fullscreen(GTK_WINDOW(s->window));
  gtk_widget_show_all(s->window);
  webkit_web_view_load_uri(s->view, (s->page_prefix + cfg.window.url).c_str());
  return self;
}

GtkWidget* ShellWindow::window() const { return state_->window; }
WebKitWebView* ShellWindow::view() const { return state_->view; }
bool ShellWindow::restart_requested() const { return state_->restart; }

// payload_json goes into the script as it is, so it must already be valid JSON, such as "true" or
// the output of json_text; the event's name is quoted here.
void ShellWindow::emit(const std::string& event, const std::string& payload_json) {
  const std::string js = "window.__TESSALOOP_SHELL__&&window.__TESSALOOP_SHELL__.__emit(" +
                         json_text(json::string(event)) + "," + payload_json + ");";
  // Once through the window's emitter, once through the application's: every
  // listener hears each event twice, and the page's handlers are built for it.
  for (int i = 0; i < 2; ++i)
    webkit_web_view_evaluate_javascript(state_->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// The shell's own drag events, sent once each beside the application's.
void emit_shell_event(WebKitWebView* view, const std::string& event, const std::string& payload_json) {
  const std::string js = "window.__TESSALOOP_SHELL__&&window.__TESSALOOP_SHELL__.__emit(" +
                         json_text(json::string(event)) + "," + payload_json + ");";
  webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// Announces the hover under two names: once as the shell's own event and through emit as the
// application's.
void ShellWindow::drag_entered() {
  if (state_->hovering) return;
  state_->hovering = true;
  emit_shell_event(state_->view, "shell://drag-enter", "null");
  emit("native-file-hover", "true");
}

void ShellWindow::drop_started() { state_->drop_pending = true; }

void ShellWindow::drag_left() {
  // the leave that precedes a drop: the drop itself ends the hover
  if (!state_->hovering || state_->drop_pending) return;
  state_->hovering = false;
  emit_shell_event(state_->view, "shell://drag-leave", "null");
  emit("native-file-hover", "false");
}

// Reports every local path in the shell's event, but only what collect_dropped_audio keeps in the
// application's event. The hover ends last, so the page hears of the files before it hears that
// the drag is over.
void ShellWindow::dropped(const std::vector<std::string>& uris) {
  std::vector<fs::path> paths;
  json::array every;
  for (const auto& uri : uris) {
    gchar* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!file) continue;  // not a local file
    paths.emplace_back(file);
    every.emplace_back(path_text(paths.back()));
    g_free(file);
  }
  emit_shell_event(state_->view, "shell://drag-drop", json_text(json::object{{"paths", every}}));
  std::vector<std::string> kept;
  for (const auto& p : collect_dropped_audio(paths)) kept.push_back(path_text(p));
  std::printf("%s\n", drop_log_line(kept).c_str());
  // Output to a pipe or a file is buffered in blocks, so without the flush a reader would see the
  // line much later.
  std::fflush(stdout);
  json::array list;
  for (const auto& k : kept) list.emplace_back(k);
  emit("native-file-drop", json_text(list));
  // Both flags are reset before the last event, so a leave still waiting in the idle queue finds
  // no hover and does not announce its end again.
  state_->drop_pending = false;
  state_->hovering = false;
  emit("native-file-hover", "false");
}

}  // namespace shell

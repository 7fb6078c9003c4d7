/*
 * Keeps one process-wide dialog backend, made on first use under a mutex, and supplies two kinds:
 * GTK choosers (a stub that returns nothing when built without GTK) and one that answers from a
 * script file. A GTK request crosses threads: show() packs it with a promise, hands it to the
 * default main context and waits on the future until the response handler fulfils it.
 * use_external_gtk_loop() has to come before the first GTK dialog, or a loop thread may be started
 * here too.
 */
#include "dialogs/dialogs.h"

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#if TESS_HAVE_GTK
#include <gtk/gtk.h>
#endif

namespace dialogs {

namespace {

std::mutex g_mu;
std::shared_ptr<Backend> g_backend;
std::atomic<bool> g_external_loop{false};

}  // namespace

// Hands out a shared reference, so a backend replaced through set_backend() lives on until a
// show() already running on it returns.
std::shared_ptr<Backend> backend() {
  std::lock_guard lock(g_mu);
  if (!g_backend) g_backend = make_gtk_backend();
  return g_backend;
}

void set_backend(std::shared_ptr<Backend> b) {
  std::lock_guard lock(g_mu);
  g_backend = std::move(b);
}

void use_external_gtk_loop() { g_external_loop = true; }

// ---------------------------------------------------------------------------
#if TESS_HAVE_GTK
namespace {

// Allocated by show() and freed by on_response() after the promise is set; the waiting thread
// keeps only the future.
struct Pending {
  Request req;
  std::promise<std::optional<std::vector<std::filesystem::path>>> done;
};

void on_response(GtkDialog* dlg, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  std::optional<std::vector<std::filesystem::path>> out;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::filesystem::path> paths;
    // The list and its strings belong to the caller: each string is freed once copied into a path,
    // the nodes after the loop.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
    for (GSList* it = files; it; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    if (!paths.empty()) out = std::move(paths);
  }
  // Closing the window arrives as a response too, so the promise is set on that way out as well
  // and the waiting thread wakes.
  gtk_widget_destroy(GTK_WIDGET(dlg));
  p->done.set_value(std::move(out));
  delete p;
}

gboolean open_dialog(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  const auto& r = p->req;
  const bool folder = r.kind == Request::Folder;
  GtkWidget* dlg = gtk_file_chooser_dialog_new(r.title ? r.title->c_str() : (folder ? "Select Folder" : "Open File"),
                                               nullptr,
                                               folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                               "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dlg), r.kind == Request::Files);
  if (r.filter) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, r.filter->name.c_str());
    for (const auto& ext : r.filter->extensions) {
      // case-insensitive pattern: *.[wW][aA][vV]
      std::string pat = "*.";
      // Letters become a two-case class and other characters stay as they are: "mp3" gives
      // *.[mM][pP]3.
      for (char c : ext) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
          pat += '[';
          pat += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          pat += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          pat += ']';
        } else {
          pat += c;
        }
      }
      gtk_file_filter_add_pattern(f, pat.c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dlg), f);
  }
  g_signal_connect(dlg, "response", G_CALLBACK(on_response), p);
  gtk_widget_show_all(dlg);
  gtk_window_present(GTK_WINDOW(dlg));
  // Removing the source makes this run once per request; kept, it would open a second dialog on
  // the same Pending.
  return G_SOURCE_REMOVE;
}

class GtkBackend final : public Backend {
 public:
  std::optional<std::vector<std::filesystem::path>> show(const Request& req) override {
    if (!ensure_loop()) return std::nullopt;
    auto* p = new Pending{req, {}};
    auto fut = p->done.get_future();
    // Must be called off the loop's thread: the wait below would otherwise block the loop that has
    // to deliver the response.
    g_main_context_invoke(nullptr, open_dialog, p);
    return fut.get();
  }

 private:
  bool ensure_loop() {
    if (g_external_loop) return true;
    try {
      // Returning normally uses up the flag, so a missing display or a failed GTK start leaves ok_
      // false for this backend's lifetime.
      std::call_once(once_, [this] {
        const char* d = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        if ((!d || !*d) && (!w || !*w)) return;
        std::promise<bool> ready;
        auto fut = ready.get_future();
        std::thread([&ready] {
          GMainContext* ctx = g_main_context_default();
          // Keeps the process in the C locale while request threads run.
          gtk_disable_setlocale();
          // The context is acquired before ready is reported, so a request thread's invoke queues
          // work for this loop instead of running GTK calls itself.
          if (!g_main_context_acquire(ctx) || !gtk_init_check(nullptr, nullptr)) {
            ready.set_value(false);
            return;
          }
          ready.set_value(true);
          gtk_main();
        }).detach();
        ok_ = fut.get();
      });
    } catch (const std::exception&) {
      // No thread (or no memory) for the loop: this dialog cannot be shown.
      // The flag stays unset, so the next dialog tries again.
      return false;
    }
    return ok_;
  }
  std::once_flag once_;
  bool ok_ = false;
};

}  // namespace

std::shared_ptr<Backend> make_gtk_backend() { return std::make_shared<GtkBackend>(); }

#else

namespace {
class NoDialogs final : public Backend {
 public:
  std::optional<std::vector<std::filesystem::path>> show(const Request&) override { return std::nullopt; }
};
}  // namespace

std::shared_ptr<Backend> make_gtk_backend() { return std::make_shared<NoDialogs>(); }

#endif

// ---------------------------------------------------------------------------
namespace {

class ScriptedBackend final : public Backend {
 public:
  explicit ScriptedBackend(std::filesystem::path script) : script_(std::move(script)) {}

  std::optional<std::vector<std::filesystem::path>> show(const Request& req) override {
    boost::json::value answer;
    {
      // Held across the log, the read and the rewrite, so concurrent dialogs take different
      // answers; released before the delay, so a slow answer holds up no other.
      std::lock_guard lock(mu_);
      boost::json::object line;
      line["kind"] = req.kind == Request::Folder ? "folder" : req.kind == Request::Files ? "files" : "file";
      line["title"] = req.title ? boost::json::value(*req.title) : boost::json::value(nullptr);
      if (req.filter) {
        boost::json::array exts;
        for (const auto& e : req.filter->extensions) exts.emplace_back(e);
        line["filter"] = boost::json::object{{"name", req.filter->name}, {"extensions", exts}};
      } else {
        line["filter"] = nullptr;
      }
      std::ofstream log(script_.string() + ".log", std::ios::app);
      log << boost::json::serialize(line) << "\n";
      std::ifstream in(script_);
      std::stringstream ss;
      ss << in.rdbuf();
      boost::system::error_code ec;
      auto all = boost::json::parse(ss.str(), ec);
      // A missing, malformed or empty script leaves the answer null, which returns nothing below.
      if (!ec && all.is_array() && !all.as_array().empty()) {
        auto& arr = all.as_array();
        answer = arr.front();
        arr.erase(arr.begin());
        // Writes back the rest: a script of [A, B] answers A and leaves [B].
        std::ofstream(script_, std::ios::trunc) << boost::json::serialize(arr);
      }
    }
    if (!answer.is_object()) return std::nullopt;
    const auto& o = answer.as_object();
    if (auto* d = o.if_contains("delay_ms"); d && d->is_number())
      std::this_thread::sleep_for(std::chrono::milliseconds(d->to_number<std::int64_t>()));
    // The key's presence decides, whatever its value: {"cancel": false} also returns nothing,
    // after any delay.
    if (o.contains("cancel")) return std::nullopt;
    std::vector<std::filesystem::path> paths;
    if (auto* p = o.if_contains("paths"); p && p->is_array())
      for (const auto& e : p->as_array())
        if (e.is_string()) paths.emplace_back(std::string(e.as_string()));
    if (paths.empty()) return std::nullopt;
    return paths;
  }

 private:
  std::filesystem::path script_;
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<Backend> make_scripted_backend(std::filesystem::path script) {
  return std::make_shared<ScriptedBackend>(std::move(script));
}

}  // namespace dialogs

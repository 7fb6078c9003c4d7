// The shell's window and web view. Internal to the shell; the tests drive it
// directly (open the window, deliver a drop, take a snapshot).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/context.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

struct WindowOptions {
  // Where the web view keeps its storage (local storage, caches). Empty: the
  // user's data and cache folders under the application identifier.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  // Copy the page's console to standard output (diagnostics).
  bool console_to_stdout = false;
};

class ShellWindow {
 public:
  // Creates the window `main` and its web view and starts loading the page.
  static std::unique_ptr<ShellWindow> open(ShellContext ctx, WindowOptions options);
  ~ShellWindow();

  GtkWidget* window() const;
  WebKitWebView* view() const;

  // The drag-and-drop handler's three events, as the window's drag signals
  // call them. drop takes the dropped URIs as the drag delivered them.
  void drag_entered();
  void drag_left();
  void drop_started();
  void dropped(const std::vector<std::string>& uris);

  // Sends an event to the page, twice (window and application emitters).
  void emit(const std::string& event, const std::string& payload_json);

  bool restart_requested() const;

  struct State;

 private:
  explicit ShellWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Where the shell keeps the web view's data by default.
std::filesystem::path default_data_dir(const std::string& identifier);
std::filesystem::path default_cache_dir(const std::string& identifier);

}  // namespace shell

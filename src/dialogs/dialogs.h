// Native open dialogs for the pickers.
//
// The real backend shows GTK file choosers on the GTK main loop (the shell's,
// or a loop of our own when the engine runs without a window but a display is
// there). Tests install the scripted backend, which answers from a file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dialogs {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct Request {
  enum Kind { Folder, File, Files } kind = File;
  std::optional<std::string> title;  // platform default when absent
  std::optional<Filter> filter;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Blocks until the dialog closes. Nothing when the user closed it without a
  // choice or the dialog could not be shown.
  virtual std::optional<std::vector<std::filesystem::path>> show(const Request& req) = 0;
};

// The process-wide backend; GTK unless another was installed.
std::shared_ptr<Backend> backend();
void set_backend(std::shared_ptr<Backend> b);

// The shell calls this when it runs the GTK main loop on its own thread, so
// dialogs are sent there instead of to a loop of ours.
void use_external_gtk_loop();

std::shared_ptr<Backend> make_gtk_backend();

// Answers from a JSON file: an array of answers, each {"paths": [...]} or
// {"cancel": true} with an optional "delay_ms". Each dialog takes the first
// answer off the file (none left: cancelled). Every request is appended as one
// JSON line to "<script>.log".
std::shared_ptr<Backend> make_scripted_backend(std::filesystem::path script);

}  // namespace dialogs

// Building and running the shell on the main thread.
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/context.h"
#include "shell/updater.h"
#include "shell/window.h"

namespace shell {

namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

struct ContextJob {
  std::expected<ShellContext, std::string> result = std::unexpected(std::string("not built"));
};

// The context is built on a thread of its own with a generous stack and the
// main thread waits for it, so that a large configuration can never overflow
// the main thread's stack.
std::expected<ShellContext, std::string> build_context_on_big_stack(bool& thread_failed) {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<ContextJob*>(data);
        try {
          j->result = make_shell_context();
        } catch (const std::exception& e) {
          j->result = std::unexpected(std::string(e.what()));
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    thread_failed = true;
    return std::unexpected(std::string("cannot create a thread"));
  }
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void relaunch(int argc, char** argv) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> args{ec ? std::string(argv[0]) : self.string()};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (auto started = spawn_detached(args); !started)
    std::fprintf(stderr, "[Tessaloop] Cannot restart the application: %s\n", started.error().c_str());
}

}  // namespace

int run_shell(int argc, char** argv, const std::string& engine_url) {
  if (!has_display()) {
    std::fprintf(stderr,
                 "[Tessaloop] No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set): "
                 "the desktop window cannot open.\n");
    return 2;
  }
  // GTK would otherwise adopt the user's locale for the whole process, and with
  // it a comma as the decimal mark of every C library number conversion.
  gtk_disable_setlocale();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "[Tessaloop] The window system cannot be opened: the desktop window cannot open.\n");
    return 2;
  }

  bool thread_failed = false;
  auto ctx = build_context_on_big_stack(thread_failed);
  if (thread_failed) {
    std::fprintf(stderr, "[Tessaloop] Fatal: cannot create a thread with an 8 MiB stack for the shell context.\n");
    return 101;
  }
  if (!ctx) {
    std::fprintf(stderr, "[Tessaloop] Fatal: creating the generated shell context failed: %s\n",
                 ctx.error().c_str());
    return 101;
  }

  ctx->config.engine_url = engine_url;
  WindowOptions options;
  const char* console = std::getenv("TESSALOOP_SHELL_CONSOLE");
  options.console_to_stdout = console && std::string_view(console) == "1";
  auto window = ShellWindow::open(std::move(*ctx), options);
  if (!window) {
    std::fprintf(stderr, "[Tessaloop] Fatal: an error occurred while running the application: no window.\n");
    return 101;
  }
  g_signal_connect(window->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  const bool restart = window->restart_requested();
  window.reset();
  if (restart) relaunch(argc, argv);
  return 0;
}

}  // namespace shell

// Runs one of the Python fakes of this folder as a child process: starts it
// with its arguments, reads the "<TAG>_PORT <port>" line it prints once it
// listens, and stops it when the object goes. Each fake gets a temporary folder
// of its own for its script and log. Header-only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef TESS_SOURCE_DIR
#error "TESS_SOURCE_DIR must name the source tree"
#endif

extern char** environ;

namespace testfake {

class PythonFake {
 public:
  // `script`: the file name in tests/fakes; `tag`: the word before "_PORT".
  // `args` is built once the folder exists, so it can name files in it.
  template <class Args>
  PythonFake(const std::string& script, const std::string& tag, Args make_args) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / (script + "-" + std::to_string(rd()) + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::vector<std::string> args = make_args(dir_);

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // The system interpreter starts fastest; any python3 on PATH will do.
    const std::string interpreter = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> words{interpreter, std::string(TESS_SOURCE_DIR) + "/tests/fakes/" + script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, interpreter.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("spawn " + script);
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string prefix = tag + "_PORT ";
    if (!line.starts_with(prefix)) throw std::runtime_error(script + " did not start: " + line);
    port_ = std::stoi(line.substr(prefix.size()));
  }

  ~PythonFake() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PythonFake(const PythonFake&) = delete;
  PythonFake& operator=(const PythonFake&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testfake

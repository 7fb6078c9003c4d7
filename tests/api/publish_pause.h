// A producer's save made at the worst moment: the test engine (started with
// TESSALOOP_TEST_PAUSE_PUBLISH=folder()) stops just before a finished file
// moves in under its name, the save lands there then, through a temporary
// file and a rename as an editor or a browser saves, and the engine goes on.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace api {

class SaveAtPublish {
 public:
  SaveAtPublish() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("tess-pause-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  ~SaveAtPublish() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SaveAtPublish(const SaveAtPublish&) = delete;
  SaveAtPublish& operator=(const SaveAtPublish&) = delete;

  // The variable to start the engine with.
  std::pair<std::string, std::string> env() const { return {"TESSALOOP_TEST_PAUSE_PUBLISH", dir_.string()}; }

  // Runs `request` (a call to the engine) and saves `bytes` under the first
  // name the engine publishes meanwhile. Answers that name, empty when the
  // request published nothing.
  std::filesystem::path run(const std::function<void()>& request, const std::string& bytes) {
    const auto at = dir_ / "at", go = dir_ / "go";
    ::mkfifo(at.c_str(), 0600);
    ::mkfifo(go.c_str(), 0600);
    std::thread call([&] {
      request();
      // A request that never paused leaves the wait below with nothing read.
      const int fd = ::open(at.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    std::string target;
    {
      std::ifstream in(at);
      std::getline(in, target);
    }
    std::filesystem::remove(at);
    if (!target.empty()) {
      const std::filesystem::path t(target);
      const auto tmp = t.parent_path() / ".saving-by-hand";
      std::ofstream(tmp, std::ios::binary) << bytes;
      std::filesystem::rename(tmp, t);
      std::ofstream(go) << "\n";
    }
    call.join();
    std::filesystem::remove(go);
    return target;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace api

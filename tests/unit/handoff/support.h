// A temporary folder per test, removed with everything in it.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace handoff_test {

struct Temp {
  std::filesystem::path path;
  Temp() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("tess-handoff-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~Temp() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace handoff_test

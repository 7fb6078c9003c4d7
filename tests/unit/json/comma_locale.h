// A comma-decimal locale for tests: German, generated with localedef into a
// private folder (no system locale needs to be installed) and named in the
// environment (LOCPATH, LC_ALL) while the object lives. It is switched on for
// the whole process too unless `switch_now` is false (to see whether something
// else adopts it); the C locale again afterwards.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace testing_locale {

class CommaDecimalLocale {
 public:
  explicit CommaDecimalLocale(bool switch_now = true) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("tessaloop-locale-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("localedef could not generate de_DE.UTF-8");
    // glibc looks locales up under LOCPATH when it is set.
    ::setenv("LOCPATH", dir_.c_str(), 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) throw std::runtime_error("the generated de_DE.UTF-8 does not load");
    if (!switch_now) std::setlocale(LC_ALL, "C");
  }
  ~CommaDecimalLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LC_ALL");
    ::unsetenv("LOCPATH");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  // The C library's own reading of "1.5" in this locale: 1 (it stops at the
  // point), which shows the locale is in force.
  static double c_library_reads(const char* text) { return std::strtod(text, nullptr); }

 private:
  std::filesystem::path dir_;
};

}  // namespace testing_locale

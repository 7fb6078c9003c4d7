// Starting GTK must not hand the process the user's locale: with a comma as the
// decimal mark, every C library number conversion of the engine would change.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "shell/shell.h"
#include "unit/json/comma_locale.h"

namespace {

TEST(ShellLocale, StartingGtkKeepsTheCLocaleWhateverTheUserChose) {
  testing_locale::CommaDecimalLocale german(/*switch_now=*/false);
  // A display that does not exist: GTK starts, reads its settings and then
  // fails to open the window system, so run_shell returns without a window.
  ::setenv("DISPLAY", ":2147483", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  char name[] = "tessaloop";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(shell::run_shell(1, argv, "http://127.0.0.1:8001"), 2);
  EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), "C");
  EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "platform/drives.h"
#include "platform/drives_fake.h"
#include "platform/home.h"
#include "platform/home_fake.h"
#include "platform/launch.h"
#include "platform/launch_fake.h"

namespace fs = std::filesystem;

namespace {

// A new folder per test, deleted when the test ends. Copying one would leave two destructors
// removing the same folder, so keep it a plain local.
struct Temp {
  fs::path path;
  Temp() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("tess-platform-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~Temp() {
    // With an error_code, a failed removal is reported in ec instead of thrown; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

// The steps share one environment and build on each other: HOME keeps /home/u until the last step,
// so each unusable USERPROFILE value has it to fall back on.
TEST(Home, ProfileThenHomeAndUsableValuesOnly) {
  platform::ScopedEnv env;
  env.set("USERPROFILE", "/profile").set("HOME", "/home/u");
  EXPECT_EQ(platform::home_dir(), fs::path("/profile"));
  EXPECT_EQ(platform::music_dir(), fs::path("/profile/Music"));
  EXPECT_EQ(platform::downloads_dir(), fs::path("/profile/Downloads"));
  EXPECT_EQ(platform::desktop_dir(), fs::path("/profile/Desktop"));
  env.set("USERPROFILE", "");  // empty counts as unset
  EXPECT_EQ(platform::home_dir(), fs::path("/home/u"));
  env.set("USERPROFILE", "/bad\xff");  // not UTF-8
  EXPECT_EQ(platform::home_dir(), fs::path("/home/u"));
  env.unset("USERPROFILE").unset("HOME");
  EXPECT_FALSE(platform::home_dir());
  EXPECT_FALSE(platform::music_dir());
}

TEST(Home, DataFolderTable) {
  struct Case {
    const char *xdg, *profile, *home;  // nullptr: unset
    // nullopt expects no data folder at all, as when XDG_DATA_HOME is relative and both home
    // variables are unset.
    std::optional<fs::path> want;
  } cases[] = {
      {"/xdg/data", nullptr, "/home/u", fs::path("/xdg/data")},
      {nullptr, nullptr, "/home/u", fs::path("/home/u/.local/share")},
      {"", nullptr, "/home/u", fs::path("/home/u/.local/share")},
      {"relative/data", nullptr, "/home/u", fs::path("/home/u/.local/share")},  // ignored, never the working folder
      {"/bad\xff", nullptr, "/home/u", fs::path("/home/u/.local/share")},
      {nullptr, "/profile", "/home/u", fs::path("/profile/.local/share")},
      {"/xdg/data", nullptr, nullptr, fs::path("/xdg/data")},
      {nullptr, nullptr, nullptr, std::nullopt},
      {"relative", nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    platform::ScopedEnv env;
    // Each row sets or unsets all three names, so nothing from the caller's environment decides a
    // result. A nullptr unsets the name, while "" leaves it set but empty.
    const auto put = [&](const char* name, const char* v) { v ? env.set(name, v) : env.unset(name); };
    put("XDG_DATA_HOME", c.xdg);
    put("USERPROFILE", c.profile);
    put("HOME", c.home);
    EXPECT_EQ(platform::data_dir(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(Drives, OverrideTurnsSubFoldersIntoDrives) {
  Temp t;
  // Made in the order b, a, while the expected list is a, b, so the listing has to be sorted;
  // file.txt must not show up in it.
  fs::create_directories(t.path / "b");
  fs::create_directories(t.path / "a");
  std::ofstream(t.path / "file.txt") << "x";
  {
    platform::ScopedDriveParents drives(t.path);
    EXPECT_EQ(platform::removable_drive_roots(), (std::vector<fs::path>{t.path / "a", t.path / "b"}));
  }
  {
    // The environment variable serves engines started as a separate process.
    platform::ScopedEnv env;
    // A colon separates the parents. The first one does not exist and must add nothing, without
    // stopping the second from being listed.
    env.set("TESSALOOP_TEST_DRIVE_PARENTS", (t.path / "none").string() + ":" + t.path.string());
    EXPECT_EQ(platform::removable_drive_roots(), (std::vector<fs::path>{t.path / "a", t.path / "b"}));
  }
  const auto space = platform::volume_space(t.path);
  ASSERT_TRUE(space);
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->free_bytes, space->total_bytes);
  EXPECT_FALSE(platform::volume_space(t.path / "missing"));
  EXPECT_FALSE(platform::file_system_type(t.path).empty());
  EXPECT_FALSE(platform::file_system_type("/").empty());
  EXPECT_EQ(platform::file_system_type("/proc/self"), "proc");

  EXPECT_TRUE(platform::folder_writable(t.path / "a"));
  ::chmod((t.path / "a").c_str(), 0555);
  // Mode 0555 leaves reading and entering but no writing. Temp can still delete the empty folder,
  // since that needs write permission on its parent.
  EXPECT_FALSE(platform::folder_writable(t.path / "a"));
  EXPECT_FALSE(platform::folder_writable(t.path / "missing"));
}

TEST(Launch, SpawnsWithAnArgumentVector) {
  Temp t;
  const fs::path out = t.path / "it ran; touch pwned";  // shell syntax stays a plain argument
  ASSERT_TRUE(platform::spawn_detached("touch", {out.string()}));
  // The child runs on its own, so the test polls: at most 6000 waits of 20 ms, about two minutes,
  // ending as soon as the file appears.
  for (int i = 0; i < 6000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(out));
  EXPECT_FALSE(fs::exists(t.path / "pwned"));

  auto missing = platform::spawn_detached("no-such-program-here", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot start no-such-program-here: program not found");
  EXPECT_FALSE(platform::open_application(t.path));  // a folder is not an application
}

TEST(Launch, RevealOpensTheFolderNeverTheFile) {
  Temp t;
  std::ofstream(t.path / "kit.xtd") << "x";
  // Must exist before the first reveal call, as the checks below read the calls it has recorded,
  // in order.
  platform::RecordingLauncher launcher;
  EXPECT_TRUE(platform::reveal_folder(t.path / "kit.xtd"));
  EXPECT_TRUE(platform::reveal_folder(t.path));
  fs::create_directories(t.path / "Kit.Vol" / "Plain");
  EXPECT_TRUE(platform::reveal_folder(t.path / "Kit.Vol"));
  // Appending "" adds a trailing separator; the recorded argument must come without it. The dotted
  // folder Kit.Vol, by contrast, is expected to open its parent.
  EXPECT_TRUE(platform::reveal_folder(t.path / "Kit.Vol" / "Plain" / ""));
  const auto calls = launcher.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].program, "xdg-open");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{t.path.string()}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{t.path.string()}));
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{t.path.string()}));
  EXPECT_EQ(calls[3].args, (std::vector<std::string>{(t.path / "Kit.Vol" / "Plain").string()}));
  EXPECT_EQ(platform::mpc_desktop_application(), fs::path("/Applications/MPC 3.app"));
}

// The suite catalogue and launching, with the platform launcher recording
// instead of starting programs, and the captured process run that the MPC
// query uses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "handoff/handoff_store.h"
#include "platform/home_fake.h"
#include "platform/launch.h"
#include "platform/launch_fake.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using handoff_test::Temp;

// A loopback listener on a port of its own; the probes only connect.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    // The address keeps port 0, so the kernel picks a free port at bind and tests cannot collide
    // on a fixed number.
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    // Reading the bound address back is the one way to learn which port the kernel chose; it comes
    // in network byte order.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
};

// Dead or a zombie waiting for whoever reaps orphans here.
bool process_gone(pid_t pid) {
  // Signal 0 delivers nothing and just asks whether the pid can be signalled, so a failure here
  // counts as gone.
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name in the stat line stands in parentheses and may itself hold spaces or ')', so
  // the search runs from the right. In "42 (sleep) Z 1" the last ')' is at 9 and the state letter
  // at 11. An unreadable file gives an empty line and the answer false, which a polling caller
  // simply asks again.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A port with nothing on it: bound, then closed.
std::uint16_t dead_port() {
  // The port number is copied into the return value before the destructor closes the socket, so by
  // the time the caller has it, nothing listens there.
  Listener l;
  return l.port;
}

// Redirects the sibling probe for one scope. The destructor puts 8000 back even when an ASSERT
// leaves the test early, so later tests do not inherit the port.
struct SiblingPort {
  explicit SiblingPort(std::uint16_t p) { handoff::set_sibling_port_for_tests(p); }
  ~SiblingPort() { handoff::set_sibling_port_for_tests(8000); }
};

TEST(Suites, CatalogueWithoutBundlesOrListener) {
  Temp t;
  platform::ScopedEnv env;
  env.set("HOME", t.path.string());
  SiblingPort port(dead_port());
  // This path does not exist inside the fresh folder, so an MPC application installed on the
  // machine cannot change the result.
  platform::set_mpc_desktop_application_for_tests(t.path / "no MPC 3.app");
  const auto suites = handoff::list_suites();
  // Reset before the first ASSERT, which would return from the test and leave the override in
  // place. The list has already been computed by then.
  platform::set_mpc_desktop_application_for_tests({});
  ASSERT_EQ(suites.size(), 5u);

  // Comparing the serialized text pins the field order and the nulls as well as the values.
  auto json = [&](std::size_t i) { return boost::json::serialize(suites[i].serialize()); };
  EXPECT_EQ(
      json(0),
      R"({"id":"mpc_pellucine","name":"Tessaloop","description":"Generative Beat Kit Studio, 64-Zone MPCe )"
      R"(Engine & Clip Matrix","is_available":true,"is_running":true,"port":8001,"app_path":"/Applications/Tessaloop.app"})");
  EXPECT_EQ(json(1),
            R"({"id":"lustrebox","name":"Lustrebox","description":"Resonance Notching, Mud Removal, )"
            R"(Transient Shaping & Vibe Mastering","is_available":false,"is_running":false,"port":8000,"app_path":")" +
                (t.path / "Applications" / "Lustrebox.app").string() + "\"}");
  // Reported as available although no Cratewright.app was created under this HOME; the path is
  // still filled in.
  EXPECT_EQ(json(2),
            R"({"id":"expansion_builder","name":"Cratewright","description":"Standard MPC Browser Naming, )"
            R"(Themed Meanings & Artwork Prompts","is_available":true,"is_running":true,"port":null,"app_path":")" +
                (t.path / "Desktop" / "Cratewright.app").string() + "\"}");
  EXPECT_EQ(suites[3].id, "mpc3");
  EXPECT_EQ(suites[3].name, "MPC 3 Desktop Software (v3.10)");
  EXPECT_FALSE(suites[3].is_available);
  EXPECT_EQ(json(4), R"({"id":"external_editor","name":"iZotope RX / External Audio Editor","description":)"
                     R"("Spectral Repair, De-noise & Surgical Sample Editing","is_available":true,"is_running":false,)"
                     R"("port":null,"app_path":null})");
}

// Either sign is enough for availability: first a listener with no bundle, then a bundle with no
// listener. Just the listener makes the suite count as running.
TEST(Suites, LustreboxFromItsBundleOrItsPort) {
  Temp t;
  platform::ScopedEnv env;
  env.set("HOME", t.path.string());
  {
    Listener l;
    SiblingPort port(l.port);
    const auto s = handoff::list_suites()[1];
    EXPECT_TRUE(s.is_available);
    EXPECT_TRUE(s.is_running);
    EXPECT_EQ(s.port, 8000);  // the catalogue's port, wherever tests listen
  }
  fs::create_directories(t.path / "Applications" / "Lustrebox.app");
  // The block above has ended, so its SiblingPort has already restored 8000 and cannot undo this
  // setting later.
  SiblingPort port(dead_port());
  const auto s = handoff::list_suites()[1];
  EXPECT_TRUE(s.is_available);
  EXPECT_FALSE(s.is_running);
}

// With HOME unset the bundle paths start from "." instead of failing or becoming absolute.
TEST(Suites, BundlePathsWithoutHome) {
  platform::ScopedEnv env;
  env.unset("HOME");
  SiblingPort port(dead_port());
  const auto suites = handoff::list_suites();
  EXPECT_EQ(suites[1].app_path, "./Applications/Lustrebox.app");
  EXPECT_EQ(suites[2].app_path, "./Desktop/Cratewright.app");
}

TEST(Launch, TextsWithoutBundles) {
  Temp t;
  platform::ScopedEnv env;
  env.set("HOME", t.path.string());
  platform::RecordingLauncher launcher;
  platform::set_mpc_desktop_application_for_tests(t.path / "MPC 3.app");
  struct Case {
    std::string id;
    bool ok;
    std::string text;
  };
  // The ids are matched exactly, case included. mpc_pellucine is listed in the catalogue yet is
  // unknown to launching, and the two embedded suites succeed without a bundle.
  const std::vector<Case> cases = {
      {"mpc_pellucine", false, "Unknown suite id 'mpc_pellucine'"},
      {"", false, "Unknown suite id ''"},
      {"MPC3", false, "Unknown suite id 'MPC3'"},
      {"mpc3", false, "MPC 3.app not found in /Applications"},
      {"lustrebox", true, "Lustrebox is embedded directly in this application"},
      {"expansion_builder", true, "Cratewright is embedded directly in this application"},
      {"external_editor", false, "No dedicated external editor found; can open files directly with system default"},
  };
  for (const auto& c : cases) {
    auto r = handoff::launch_suite(c.id);
    EXPECT_EQ(r.has_value(), c.ok) << c.id;
    // A success text and an error text are compared through the same column; the ok flag above
    // tells which of the two it was.
    EXPECT_EQ(r ? *r : r.error(), c.text) << c.id;
  }
  platform::set_mpc_desktop_application_for_tests({});
  // Even the successful cases start nothing: being embedded is answered with a text alone.
  EXPECT_TRUE(launcher.calls().empty());
}

TEST(Launch, BundlesGoToTheConfiguredProgramElseXdgOpen) {
  Temp t;
  platform::ScopedEnv env;
  // Both variables are cleared first, so that settings from the developer's shell do not decide
  // which program is recorded.
  env.set("HOME", t.path.string()).unset("TESSALOOP_LAUNCHER_LUSTREBOX").unset("TESSALOOP_LAUNCHER_MPC3");
  const fs::path lustrebox = t.path / "Applications" / "Lustrebox.app";
  const fs::path mpc = t.path / "MPC 3.app";
  fs::create_directories(lustrebox);
  fs::create_directories(mpc);
  platform::set_mpc_desktop_application_for_tests(mpc);
  {
    platform::RecordingLauncher launcher;
    EXPECT_EQ(handoff::launch_suite("lustrebox").value(), "Launched Lustrebox");
    // Set between the two launches: the lustrebox call has no variable of its own and falls back
    // to xdg-open, while mpc3 picks this program up at launch time.
    env.set("TESSALOOP_LAUNCHER_MPC3", "/opt/mpc/run");
    EXPECT_EQ(handoff::launch_suite("mpc3").value(), "Launched MPC 3 Desktop");
    const auto calls = launcher.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, "xdg-open");
    EXPECT_EQ(calls[0].args, std::vector<std::string>{lustrebox.string()});
    EXPECT_EQ(calls[1].program, "/opt/mpc/run");
    // The path contains a space and must still arrive as one argument.
    EXPECT_EQ(calls[1].args, std::vector<std::string>{mpc.string()});
  }
  {
    // A configured name that would be looked up in PATH is refused.
    platform::RecordingLauncher launcher;
    env.set("TESSALOOP_LAUNCHER_MPC3", "open");
    auto r = handoff::launch_suite("mpc3");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to launch MPC 3: TESSALOOP_LAUNCHER_MPC3 must name a program"))
        << r.error();
    EXPECT_TRUE(launcher.calls().empty());
  }
  {
    // The launcher is told to fail, which shows that its error text is passed on behind the
    // suite's own prefix.
    platform::RecordingLauncher launcher(std::unexpected(std::string("Cannot start xdg-open: program not found")));
    EXPECT_EQ(handoff::launch_suite("lustrebox").error(),
              "Failed to launch Lustrebox: Cannot start xdg-open: program not found");
  }
  platform::set_mpc_desktop_application_for_tests({});
}

TEST(RunCaptured, CapturesOutputByArgumentVector) {
  // After the script, sh takes the next argument as $0 and the rest as "$@", and printf repeats
  // its format for each. "$(x)" coming back unchanged shows that no shell expanded the arguments
  // on the way.
  auto r = platform::run_captured("sh", {"-c", "printf '%s|' \"$@\"; echo oops >&2", "sh", "MPC 3", "$(x)"},
                                  std::chrono::seconds(10));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->finished);
  EXPECT_EQ(r->out, "MPC 3|$(x)|");
  EXPECT_EQ(r->err, "oops\n");
  // A program that cannot be found is an error of the call itself, not a finished run with output
  // on stderr.
  auto missing = platform::run_captured("no-such-program-here", {}, std::chrono::seconds(1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot start no-such-program-here: program not found");
}

TEST(RunCaptured, AProgramPastItsTimeIsKilledWithWhatItStartedAndReaped) {
  Temp t;
  // The child keeps the output open through a grandchild: the run must not wait for it.
  const fs::path marker = t.path / "grandchild-pid";
  auto r =
      platform::run_captured("sh", {"-c", "sleep 60 & echo $! > \"$1\"; echo started; wait", "sh", marker.string()},
                             std::chrono::milliseconds(300));
  ASSERT_TRUE(r) << r.error();
  // Running out of time is still a result, with finished false and the output gathered so far, not
  // an error.
  EXPECT_FALSE(r->finished);
  EXPECT_EQ(r->out, "started\n");
  // Reaped: this process has no child left.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // ECHILD means there are no children at all; a child still running would have made waitpid
  // return 0, and an unreaped one its pid.
  EXPECT_EQ(errno, ECHILD);
  // The grandchild went with its group.
  std::ifstream in(marker);
  pid_t grandchild = 0;
  in >> grandchild;
  // A missing or empty marker leaves 0 here, and kill with pid 0 would address this process's own
  // group, so the polling below must not see it.
  ASSERT_GT(grandchild, 0);
  bool gone = false;
  // The kill takes effect asynchronously, hence up to 500 checks 10 ms apart, about five seconds.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = process_gone(grandchild);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

}  // namespace

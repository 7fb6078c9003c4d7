// Where the engine listens and where the stdio runner looks for it, both from
// TESSALOOP_ENGINE_ADDR, by one rule: the forms they accept serve and relay
// where they say; every other value ends both with the same reason on
// standard error and a failing status, the engine binding nothing (8001
// above all, the producer's own engine's port). And the runner hands a host
// every reply whole, however soon its input ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

const std::string kRunner = (fs::path(TESS_SOURCE_DIR) / "scripts/mpc_mcp_server.mjs").string();

struct Temp {
  fs::path path = fs::temp_directory_path() / ("tess-address-" + std::to_string(std::random_device{}()));
  Temp() { fs::create_directories(path / "home"); }
  ~Temp() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The engine started with TESSALOOP_ENGINE_ADDR set to `value`, until it
// either ends or says where it serves. Its output (standard output and error
// together), its start-up line if it printed one, and how it ended.
struct Started {
  std::string output;
  std::optional<std::string> active;  // the "back end active" line
  std::optional<int> exit_code;       // set when it ended by itself
  pid_t pid = -1;
  ~Started() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

void start_engine(const std::string& value, const fs::path& home, Started& st) {
  std::vector<std::string> env = {"HOME=" + home.string(), "PATH=" + std::string(std::getenv("PATH")),
                                  "TESSALOOP_ENGINE_ADDR=" + value};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::string bin = TESS_TEST_ENGINE;
  char* argv[] = {bin.data(), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(home.c_str()) != 0) ::_exit(1);
    ::execve(bin.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  st.pid = pid;
  const std::string marker = "Native engine back end active on ";
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;  // the engine ended
    st.output.append(buf, static_cast<std::size_t>(n));
    if (const auto at = st.output.find(marker); at != std::string::npos) {
      const auto nl = st.output.find('\n', at);
      if (nl == std::string::npos) continue;
      st.active = st.output.substr(at + marker.size(), nl - at - marker.size());
      break;
    }
  }
  ::close(out[0]);
  if (!st.active) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    st.pid = -1;
    st.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}

// Whether this process can bind the port on 127.0.0.1 now (and lets it go).
bool can_bind_8001() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(8001);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// One GET / to the address an accepted form names; its status line.
std::string status_line(bool v6, int port) {
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  int rc = -1;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    ::close(fd);
    return "no connection";
  }
  const std::string host = v6 ? "[::1]:" + std::to_string(port) : "127.0.0.1:" + std::to_string(port);
  const std::string req = "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  (void)!::write(fd, req.data(), req.size());
  std::string got;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return got.substr(0, got.find("\r\n"));
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The runner with TESSALOOP_ENGINE_ADDR as given (MPC_API_URL unset), fed
// `input` on standard input, which then closes.
testtool::Run runner(const std::optional<std::string>& addr, const std::string& input, bool with_stderr = true) {
  ScopedEnv url("MPC_API_URL", std::nullopt);
  ScopedEnv at("TESSALOOP_ENGINE_ADDR", addr);
  return testtool::run({"node", kRunner}, {.input = input, .with_stderr = with_stderr});
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                          "\n";
const std::string kPong = R"({"jsonrpc":"2.0","id":1,"result":{}})"
                          "\n";

// The reason both give, without the tag before it and what follows the
// engine's.
std::string reason_of(const std::string& output, const std::string& tag) {
  const auto at = output.find(tag);
  if (at == std::string::npos) return "";
  auto line = output.substr(at + tag.size(), output.find('\n', at) - at - tag.size());
  if (const auto end = line.find("; the engine serves nothing."); end != std::string::npos) line.resize(end);
  return line;
}

TEST(EngineAddress, AcceptedFormsServeWhereTheySayEveryOtherFormEndsBothAndBindsNothing) {
  ASSERT_TRUE(can_bind_8001()) << "port 8001 is taken on this machine before the test; the check below needs it free";
  Temp t;

  struct Accepted {
    std::string host;  // as the value writes it
    bool v6;
    std::string url_host;  // as the start-up line writes it
  };
  for (const Accepted& a : std::vector<Accepted>{
           {"127.0.0.1", false, "127.0.0.1"}, {"localhost", false, "127.0.0.1"}, {"[::1]", true, "[::1]"}}) {
    SCOPED_TRACE(a.host);
    // A port chosen free may be taken before the engine binds it: a few tries.
    std::unique_ptr<Started> st;
    int port = 0;
    for (int attempt = 0; attempt < 3 && !(st && st->active); ++attempt) {
      st = std::make_unique<Started>();
      port = api::free_port();
      start_engine(a.host + ":" + std::to_string(port), t.path / "home", *st);
    }
    ASSERT_TRUE(st->active) << st->output;
    EXPECT_EQ(*st->active, "http://" + a.url_host + ":" + std::to_string(port));
    EXPECT_EQ(status_line(a.v6, port), "HTTP/1.1 200 OK");
    // The runner, given the same value, relays to that engine.
    const auto r = runner(a.host + ":" + std::to_string(port), kPing);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, kPong);
  }

  const std::string p = std::to_string(api::free_port());
  const std::vector<std::string> refused = {
      "127.0.0.1:0",
      "[::1]:0",
      "127.0.0.1:65536",
      "127.0.0.1:70000",
      "127.0.0.1:99999999999",
      "0.0.0.0:" + p,
      p,
      ":" + p,
      " 127.0.0.1:" + p,
      "127.0.0.1:" + p + " ",
      "127.0.0.1:" + p + "x",
      "127.0.0.1:+" + p,
      "127.0.0.1:0" + p,
      "127.0.0.1:-1",
      "::1:" + p,
      "[::1]",
      "127.0.0.1",
      "127.0.0.1:",
      "localhost",
      "LOCALHOST:" + p,
      "127.0.0.2:" + p,
      "[::2]:" + p,
      "http://127.0.0.1:" + p,
      "127.0.0.1:" + p + "/",
      "127.0.0.1:" + p + "\n",
      "[::ffff:127.0.0.1]:" + p,
      "127.1:" + p,
      "localhost.:" + p,
      "127.0.0.1:8001:8001",
      "127.0.0.1:\xD9\xA1",
  };
  for (const std::string& value : refused) {
    SCOPED_TRACE("value \"" + value + "\"");
    Started st;
    start_engine(value, t.path / "home", st);
    EXPECT_FALSE(st.active) << "served at " << st.active.value_or("");
    EXPECT_NE(st.exit_code.value_or(0), 0) << st.output;
    const std::string engine_reason = reason_of(st.output, "[Tessaloop] ");
    EXPECT_EQ(engine_reason.rfind("TESSALOOP_ENGINE_ADDR must be host:port with the host 127.0.0.1, localhost or "
                                  "[::1] and a port from 1 to 65535, such as 127.0.0.1:8001 (it is ",
                                  0),
              0u)
        << st.output;
    EXPECT_NE(st.output.find("; the engine serves nothing.\n"), std::string::npos) << st.output;
    EXPECT_TRUE(can_bind_8001()) << "the engine took 8001";

    const auto r = runner(value, kPing, false);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "") << "the runner answered instead of stopping";
    const auto said = runner(value, kPing);
    EXPECT_EQ(reason_of(said.out, "[mpc_mcp_server] "), engine_reason) << said.out;
  }

  // Unset or empty: the usual address, for the runner as for the engine
  // (whose start there this test does not make: 8001 is the producer's).
  for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    const auto r = runner(value, kPing, false);
    EXPECT_EQ(r.code, 0);
    const auto reply = bj::parse(r.out).as_object();
    EXPECT_NE(std::string(reply.at("error").at("message").as_string()).find("http://127.0.0.1:8001/api/mcp"),
              std::string::npos)
        << r.out;
  }
}

// Three tool listings and a ping whose id is 1 MiB, piped in at once and the
// input closed straight after: a host that reads only once the runner is
// done still gets every reply, each whole.
TEST(StdioRunner, EveryReplyArrivesWholeWhenTheInputEndsAtOnce) {
  api::Engine e;
  const std::string listing = R"({"jsonrpc":"2.0","id":"list-N","method":"tools/list"})";
  const auto direct = e.post_json("/api/mcp", R"({"jsonrpc":"2.0","id":"list-N","method":"tools/list"})");
  ASSERT_EQ(direct.status, 200);
  const bj::value tools = bj::parse(direct.body).at("result");
  std::string big_id(1 << 20, 'i');
  std::string input;
  for (int i = 0; i < 3; ++i) {
    std::string line = listing;
    line.replace(line.find("list-N"), 6, "list-" + std::to_string(i));
    input += line + "\n";
  }
  input += R"({"jsonrpc":"2.0","id":")" + big_id + R"(","method":"ping"})" + "\n";

  ScopedEnv url("MPC_API_URL", "http://127.0.0.1:" + std::to_string(e.port()));
  const auto r = testtool::run({"node", kRunner}, {.input = input, .with_stderr = false});
  EXPECT_EQ(r.code, 0);
  std::vector<bj::value> replies;
  std::size_t start = 0;
  while (start < r.out.size()) {
    const auto nl = r.out.find('\n', start);
    ASSERT_NE(nl, std::string::npos) << "a reply without its line end, cut at byte " << r.out.size();
    boost::system::error_code ec;
    replies.push_back(bj::parse(std::string_view(r.out).substr(start, nl - start), ec));
    ASSERT_FALSE(ec) << "a reply that is not whole JSON, at byte " << start;
    start = nl + 1;
  }
  ASSERT_EQ(replies.size(), 4u) << r.out.size() << " bytes";
  std::vector<std::string> ids;
  for (const auto& reply : replies) {
    const auto& id = reply.at("id").as_string();
    ids.emplace_back(id.size() > 16 ? "big" : std::string(id));
    if (id.size() > 16) {
      EXPECT_EQ(id, big_id);
      EXPECT_EQ(reply.at("result"), bj::object{});
    } else {
      EXPECT_EQ(reply.at("result"), tools) << id;
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"big", "list-0", "list-1", "list-2"}));
  EXPECT_GT(r.out.size(), std::size_t{1} << 20);
}

}  // namespace

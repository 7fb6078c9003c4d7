// Runs an outside program (sqlite3, sox, python3, gzip ...) with an argument
// vector, never through a shell, and collects what it prints; for the API
// tests that check the engine's files with tools of their own.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace testtool {

struct Run {
  int code = -1;    // exit status; -1 when the program could not start or was killed
  std::string out;  // standard output and standard error, interleaved
};

struct RunOptions {
  std::string input;        // written to the program's standard input, which then closes
  bool with_stderr = true;  // false: standard error is left to the test's own
};

inline Run run(std::vector<std::string> args, const RunOptions& opt = {}) {
  int out_pipe[2], in_pipe[2];
  if (::pipe(out_pipe) != 0) return {};
  if (::pipe(in_pipe) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return {};
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  if (opt.with_stderr) posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 2);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(in_pipe[0]);
  if (rc == 0) (void)!::write(in_pipe[1], opt.input.data(), opt.input.size());
  ::close(in_pipe[1]);
  Run r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  if (rc != 0) return r;
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// One query through the sqlite3 shell; its output without trailing line feeds.
inline std::string sql(const std::filesystem::path& db, const std::string& query) {
  auto r = run({"sqlite3", db.string(), query});
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// Every file below `root` (links not followed) by its path below it: the
// sha256 of a file's bytes, "link:" and the target of a link, "dir" for a
// folder. Two listings are equal only when nothing was added, removed,
// replaced or rewritten.
inline std::map<std::string, std::string> sha256_tree(const std::filesystem::path& root) {
  const auto r = run({"python3", "-c",
                      "import hashlib,os,sys\n"
                      "root=sys.argv[1]\n"
                      "for d,dirs,files in os.walk(root):\n"
                      "  for n in sorted(dirs+files):\n"
                      "    p=os.path.join(d,n); rel=os.path.relpath(p,root)\n"
                      "    if os.path.islink(p): print(rel+'\\t'+'link:'+os.readlink(p))\n"
                      "    elif os.path.isdir(p): print(rel+'\\tdir')\n"
                      "    else: print(rel+'\\t'+hashlib.sha256(open(p,'rb').read()).hexdigest())\n",
                      root.string()},
                     {.input = "", .with_stderr = false});
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const auto end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    const auto tab = line.rfind('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

// sox with these arguments (a sound made for a test).
inline Run sox(std::vector<std::string> args) {
  args.insert(args.begin(), "sox");
  return run(std::move(args));
}

}  // namespace testtool

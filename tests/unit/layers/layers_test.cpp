// The engine's folders form layers: libraries with one job each below, the
// HTTP server and its handlers above them, the application on top. A folder
// that includes one above it, or two folders that include each other, make
// every change to one a change to the other; this reads the includes of the
// source tree and fails on either.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

// For each folder of src/, the other folders its files include from, with one
// file that does so for each (to name it in a failure).
struct Includes {
  Graph edges;
  std::map<std::pair<std::string, std::string>, std::string> example;
};

Includes read_includes(const fs::path& src) {
  Includes out;
  std::set<std::string> folders;
  for (const auto& e : fs::directory_iterator(src))
    if (e.is_directory()) folders.insert(e.path().filename().string());
  const std::regex include(R"(^\s*#\s*include\s+"([^/"]+)/)");
  for (const auto& folder : folders)
    for (const auto& e : fs::recursive_directory_iterator(src / folder)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
      std::ifstream in(e.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line))
        if (std::regex_search(line, m, include) && folders.contains(m[1]) && m[1] != folder) {
          out.edges[folder].insert(m[1]);
          out.example.try_emplace({folder, m[1]}, fs::relative(e.path(), src).string());
        }
    }
  return out;
}

// A path of folders from `from` back to `to`, empty when there is none.
std::vector<std::string> path_between(const Graph& g, const std::string& from, const std::string& to) {
  std::map<std::string, std::string> came_from{{from, ""}};
  std::vector<std::string> todo{from};
  while (!todo.empty()) {
    const std::string at = todo.back();
    todo.pop_back();
    if (at == to) {
      std::vector<std::string> path;
      for (std::string x = to; !x.empty(); x = came_from[x]) path.insert(path.begin(), x);
      return path;
    }
    if (const auto it = g.find(at); it != g.end())
      for (const auto& next : it->second)
        if (came_from.try_emplace(next, at).second) todo.push_back(next);
  }
  return {};
}

TEST(Layers, NoTwoFoldersIncludeEachOther) {
  const auto inc = read_includes(fs::path(TESS_SOURCE_DIR) / "src");
  ASSERT_FALSE(inc.edges.empty());
  for (const auto& [folder, targets] : inc.edges)
    for (const auto& target : targets) {
      const auto back = path_between(inc.edges, target, folder);
      std::string shown;
      for (const auto& f : back) shown += f + " → ";
      EXPECT_TRUE(back.empty()) << folder << " includes " << target << " (" << inc.example.at({folder, target})
                                << "), and " << shown << "includes it back";
    }
}

TEST(Layers, OnlyTheServerAndTheApplicationIncludeTheLayersAboveTheLibraries) {
  const auto inc = read_includes(fs::path(TESS_SOURCE_DIR) / "src");
  // Which folders may include each upper layer.
  const std::map<std::string, std::set<std::string>> allowed = {
      {"http", {"server", "app"}},
      {"server", {"app"}},
      {"ops", {"server", "app"}},
      {"app", {}},
  };
  for (const auto& [folder, targets] : inc.edges)
    for (const auto& [upper, may] : allowed)
      if (targets.contains(upper)) {
        EXPECT_TRUE(may.contains(folder)) << folder << " includes " << upper << " ("
                                          << inc.example.at({folder, upper}) << ")";
      }
}

}  // namespace

// The engine's folders form layers: libraries with one job each below, the
// HTTP server and its handlers above them, the application on top. A folder
// that includes one above it, or two folders that include each other, make
// every change to one a change to the other; this reads the includes of the
// source tree and fails on either.
//
// Each module also says in its CMakeLists.txt which modules it builds on. An
// include of a module it does not name (directly or through the modules
// those name) links only by luck of what the program links anyway, and an
// include of another module's internal header reaches past its interface;
// the same reading fails on both.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

// The modules of a source tree (the folders of src/ that hold a
// CMakeLists.txt) and the modules each declares it builds on: the tess_
// targets named in its tess_module(...) call, in target_link_libraries calls
// on its tess_ target there or in the top-level CMakeLists.txt, where
// ${_all_modules} stands for every module but those taken out of that list.
std::string without_comments(const fs::path& file) {
  std::ifstream in(file);
  std::string out, line;
  while (std::getline(in, line)) out += line.substr(0, line.find('#')) + "\n";
  return out;
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Graph declared_modules(const fs::path& root) {
  Graph deps;
  for (const auto& e : fs::directory_iterator(root / "src"))
    if (e.is_directory() && fs::exists(e.path() / "CMakeLists.txt")) deps[e.path().filename().string()];
  std::set<std::string> all_but;
  const std::regex call(R"(\b(tess_module|target_link_libraries|list)\s*\(([^)]*)\))");
  const auto read = [&](const fs::path& file, const std::string& own) {
    const std::string text = without_comments(file);
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      const auto args = words((*it)[2]);
      if (args.empty()) continue;
      std::string target;
      if ((*it)[1] == "list") {
        if (args.size() > 2 && args[0] == "REMOVE_ITEM" && args[1] == "_all_modules")
          for (std::size_t i = 2; i < args.size(); ++i) all_but.insert(args[i].substr(5));
        continue;
      }
      if ((*it)[1] == "tess_module") target = args[0];
      else if (args[0].starts_with("tess_")) target = args[0].substr(5);
      if (target.empty() || !deps.contains(target) || (!own.empty() && target != own)) continue;
      for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].starts_with("tess_") && deps.contains(args[i].substr(5))) deps[target].insert(args[i].substr(5));
        else if (args[i] == "${_all_modules}") deps[target].insert("*");
    }
  };
  for (const auto& [module, _] : deps) read(root / "src" / module / "CMakeLists.txt", module);
  read(root / "CMakeLists.txt", "");
  for (auto& [module, named] : deps)
    if (named.erase("*"))
      for (const auto& [other, _] : deps)
        if (!all_but.contains(other) && other != module) named.insert(other);
  return deps;
}

// Every module that `module` may include from: itself, what it declares, and
// what those declare in turn (a module's dependencies are public).
std::set<std::string> reachable(const Graph& deps, const std::string& module) {
  std::set<std::string> seen{module};
  std::vector<std::string> todo{module};
  while (!todo.empty()) {
    const std::string at = todo.back();
    todo.pop_back();
    if (const auto it = deps.find(at); it != deps.end())
      for (const auto& next : it->second)
        if (seen.insert(next).second) todo.push_back(next);
  }
  return seen;
}

// A header no other module may include: internal.h or detail.h, or anything
// in a detail/ folder.
bool internal_header(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name == "internal.h" || name == "detail.h" || path.find("/detail/") != std::string::npos ||
         path.starts_with("detail/");
}

// One line for each include in a module's files that its declarations do not
// cover: "file: includes header (why)".
std::vector<std::string> undeclared_includes(const fs::path& root) {
  const Graph deps = declared_modules(root);
  const std::regex include(R"re(^\s*#\s*include\s+"(([^/"]+)/[^"]+)")re");
  std::vector<std::string> out;
  for (const auto& [module, _] : deps) {
    const auto may = reachable(deps, module);
    for (const auto& e : fs::recursive_directory_iterator(root / "src" / module)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
      std::ifstream in(e.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, m, include)) continue;
        const std::string header = m[1], target = m[2];
        if (target == module || !deps.contains(target)) continue;
        const std::string file = fs::relative(e.path(), root / "src").string();
        const std::string inner = fs::path(header).lexically_relative(target).string();
        if (internal_header(inner))
          out.push_back(file + ": includes " + header + " (another module's internal header)");
        else if (!may.contains(target))
          out.push_back(file + ": includes " + header + " (" + module + " does not declare tess_" + target + ")");
      }
    }
  }
  return out;
}

TEST(Layers, EachModuleIncludesOnlyWhatItDeclaresAndNoOtherModulesInternals) {
  const auto found = undeclared_includes(fs::path(TESS_SOURCE_DIR));
  std::string shown;
  for (const auto& f : found) shown += "\n  " + f;
  EXPECT_TRUE(found.empty()) << "includes that src/<module>/CMakeLists.txt does not declare:" << shown;
}

// The check itself, on a small tree: app declares lib, lib declares base, so
// app may include base; util is declared by nobody.
TEST(Layers, TheDeclarationCheckFindsWhatItShould) {
  const fs::path root = fs::path(::testing::TempDir()) / ("layers_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const auto write = [&](const fs::path& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  write("CMakeLists.txt", "list(REMOVE_ITEM _all_modules tess_top)\ntarget_link_libraries(tess_top PUBLIC ${_all_modules})\n");
  write("src/base/CMakeLists.txt", "tess_module(base)\n");
  write("src/util/CMakeLists.txt", "tess_module(util DEPS fmt::fmt) # tess_base only in a comment\n");
  write("src/lib/CMakeLists.txt", "tess_module(lib DEPS\n  tess_base Threads::Threads)\n");
  write("src/app/CMakeLists.txt", "tess_module(app DEPS tess_lib)\n");
  write("src/top/CMakeLists.txt", "tess_module(top)\n");
  write("src/app/a.cpp",
        "#include \"lib/lib.h\"\n#include \"base/base.h\"\n#include \"app/internal.h\"\n#include <util/x.h>\n");
  write("src/app/b.cpp", "#include \"util/util.h\"\n#include \"lib/internal.h\"\n#include \"lib/detail/x.h\"\n");
  write("src/util/u.h", "  #  include \"base/base.h\"\n");
  write("src/top/t.cpp", "#include \"app/app.h\"\n#include \"util/util.h\"\n#include \"base/detail.h\"\n");
  auto found = undeclared_includes(root);
  std::sort(found.begin(), found.end());
  const std::vector<std::string> want = {
      "app/b.cpp: includes lib/detail/x.h (another module's internal header)",
      "app/b.cpp: includes lib/internal.h (another module's internal header)",
      "app/b.cpp: includes util/util.h (app does not declare tess_util)",
      "top/t.cpp: includes base/detail.h (another module's internal header)",
      "util/u.h: includes base/base.h (util does not declare tess_base)",
  };
  EXPECT_EQ(found, want);
  fs::remove_all(root);
}

// Header text with comments and string literals blanked (newlines kept, so
// positions still give line numbers).
std::string code_of(const fs::path& file) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out = text;
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out.size(); ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      const auto e = std::min(text.find('\n', i), text.size());
      blank(i, e);
      i = e;
    } else if (text.compare(i, 2, "/*") == 0) {
      const auto e = text.find("*/", i + 2);
      const auto stop = e == std::string::npos ? text.size() : e + 2;
      blank(i, stop);
      i = stop;
    } else if (text[i] == '"' || text[i] == '\'') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != text[i] && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      blank(i + 1, j);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// The functions a header declares whose return type holds a boost::json value,
// object or array (bare, or inside expected, optional, vector ...): "name
// (line n)".
std::vector<std::pair<std::string, std::string>> json_returning(const fs::path& header) {
  const std::string code = code_of(header);
  std::vector<std::pair<std::string, std::string>> found;
  const std::regex json_type(R"(boost::json::(value|object|array)\b)");
  const std::regex trailing_name(R"(([A-Za-z_]\w*)\s*$)");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), json_type); it != std::sregex_iterator(); ++it) {
    const auto at = static_cast<std::size_t>(it->position());
    // The statement so far: from the last ; { } before the type.
    const auto start = code.find_last_of(";{}", at);
    std::string before = code.substr(start == std::string::npos ? 0 : start + 1, at - (start + 1));
    // A parameter, a default, an alias or a statement of an inline body.
    if (before.find_first_of("(=#") != std::string::npos || before.find("return") != std::string::npos) continue;
    const auto end = code.find_first_of("(;{}=)", at);
    if (end == std::string::npos || code[end] != '(') continue;
    const std::string between = code.substr(at + it->length(), end - at - it->length());
    std::smatch name;
    // Right after the type comes "(" for a constructed value: no declaration.
    if (!std::regex_search(between, name, trailing_name) || name.position(0) == 0) continue;
    const auto line = 1 + std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    found.emplace_back(name[1], "line " + std::to_string(line));
  }
  return found;
}

// Replies are encoded in one place, the records of src/records, which the
// server's handlers build: the engine's modules below return typed records
// and never JSON values, so no reply's keys are written in two places.
TEST(Layers, OnlyRecordsAndTheServerBuildJsonReplies) {
  const fs::path src = fs::path(TESS_SOURCE_DIR) / "src";
  // The codec, the reply records, and the layers that answer requests.
  const std::set<std::string> encoders = {"json", "records", "server", "http", "app"};
  // Functions that build the JSON of a file format, not of a reply.
  const std::map<std::string, std::set<std::string>> file_formats = {
      // The program and track-data files the MPC export writes.
      {"mpc_exporter/mpc_exporter.h",
       {"track_sample_json", "mixable_json", "macro_scene_json", "layer_json", "envelope_json", "filter_json",
        "lfo_json", "mod_link_json"}},
      // The track-data files the expansion builder reads back.
      {"expansion_builder/detail.h", {"parse_json_exact"}},
      // The model's answer, read as JSON: parsed, never written as a reply.
      {"kitgen/kitgen.h", {"extract_json"}},
  };
  std::vector<std::string> offenders;
  for (const auto& folder : fs::directory_iterator(src)) {
    const std::string name = folder.path().filename().string();
    if (!folder.is_directory() || encoders.contains(name)) continue;
    for (const auto& e : fs::recursive_directory_iterator(folder.path())) {
      if (!e.is_regular_file() || e.path().extension() != ".h") continue;
      const std::string rel = fs::relative(e.path(), src).generic_string();
      for (const auto& [fn, where] : json_returning(e.path())) {
        const auto allowed = [&](const std::map<std::string, std::set<std::string>>& list) {
          const auto it = list.find(rel);
          return it != list.end() && it->second.contains(fn);
        };
        if (!allowed(file_formats)) offenders.push_back(rel + " " + where + ": " + fn);
      }
    }
  }
  std::ostringstream shown;
  for (const auto& o : offenders) shown << "\n  " << o;
  EXPECT_TRUE(offenders.empty()) << "functions of engine modules returning boost::json (return a typed record of "
                                    "src/records and let the server encode it):"
                                 << shown.str();
}

}  // namespace

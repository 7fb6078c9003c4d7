// One file published beside whatever is under its name: the name is decided
// at the move, so a file saved there while the engine writes is kept, and
// the path answered is the file really written. The same tests run again
// with the newer rename calls and hard links refused (see CMakeLists.txt).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ownership/ownership.h"
#include "unit/ownership/files.h"

namespace {

namespace fs = std::filesystem;
using ownership_test::Dir;
using ownership_test::put;
using ownership_test::read;

// The folder's entries other than the tools' outputs list, by name.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != ownership::kOutputsName) out.insert(e.path().filename().string());
  return out;
}

ownership::FileWriter bytes(std::string text) {
  return [text](const fs::path& hidden) -> ownership::Status {
    put(hidden, text);
    return {};
  };
}

// A tool output written earlier, as a tool writes it.
void earlier_output(const fs::path& at, const std::string& text) {
  auto r = ownership::publish_file(at,
                                   [&](const fs::path& h) -> ownership::Status {
                                     put(h, text);
                                     return {};
                                   },
                                   {});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(ownership::note_output(at));
}

TEST(Publish, TakesTheWantedNameOnlyWhereNothingOrItsOwnFileIs) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& wanted)> plant;
    const char* lands;  // the file name the work takes
    const char* kept;   // what stays under the wanted name when it is not the work ("" for nothing)
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const fs::path&) {}, "take.wav", ""},
      {"the producer's file", [](const fs::path& w) { put(w, "theirs"); }, "take 2.wav", "theirs"},
      {"a link of the producer's",
       [](const fs::path& w) {
         put(w.parent_path() / "real.wav", "linked");
         fs::create_symlink("real.wav", w);
       },
       "take 2.wav", "linked"},
      {"a folder", [](const fs::path& w) { fs::create_directory(w); }, "take 2.wav", ""},
      {"the tool's own unchanged output", [](const fs::path& w) { earlier_output(w, "old take"); }, "take.wav", ""},
      {"the tool's output, edited since",
       [](const fs::path& w) {
         earlier_output(w, "old take");
         put(w, "re-recorded by hand");
       },
       "take 2.wav", "re-recorded by hand"},
  };
  for (const auto& c : cases) {
    Dir d;
    const fs::path wanted = d / "take.wav";
    c.plant(wanted);
    put(d / ".fin", "new take");
    auto r = ownership::publish_output(d / ".fin", wanted);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->filename(), c.lands) << c.what;
    EXPECT_EQ(read(*r), "new take") << c.what;
    if (*c.kept) {
      EXPECT_EQ(read(wanted), c.kept) << c.what;
    }
    EXPECT_TRUE(ownership::wrote_output(*r)) << c.what;
    // Nothing hidden is left behind.
    for (const auto& n : names(d.path())) EXPECT_NE(n.front(), '.') << c.what << ": " << n;
  }
}

TEST(Publish, AFileSavedUnderTheNameDuringTheWriteIsKept) {
  // The save lands after the name was looked at and before the move: at the
  // last moment a writer that chose its name earlier could not see it.
  struct Case {
    const char* what;
    bool earlier_is_ours;
  };
  for (const Case c : {Case{"a free name", false}, Case{"over the tool's own output", true}}) {
    Dir d;
    const fs::path wanted = d / "render.wav";
    if (c.earlier_is_ours) earlier_output(wanted, "earlier render");
    ownership::PublishRules rules;
    rules.replaceable = [](const fs::path& at) { return ownership::wrote_output(at); };
    int saves = 0;
    rules.before = [&](const fs::path&, const fs::path& target) {
      if (target == wanted && saves++ == 0) {
        // An editor saves through its own temporary file and a rename.
        put(d / "editor.tmp", "the producer's save");
        fs::rename(d / "editor.tmp", wanted);
      }
    };
    auto r = ownership::publish_file(wanted, bytes("engine render"), rules);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(read(wanted), "the producer's save") << c.what;
    EXPECT_EQ(*r, d / "render 2.wav") << c.what;
    EXPECT_EQ(read(*r), "engine render") << c.what;
    EXPECT_EQ(names(d.path()), (std::set<std::string>{"render.wav", "render 2.wav"})) << c.what;
  }
}

TEST(Publish, AFailedWriteLeavesNothingAndARefusalNamesTheFile) {
  Dir d;
  auto failed = ownership::publish_file(d / "a.wav", [](const fs::path& h) -> ownership::Status {
    put(h, "half");
    return std::unexpected(std::string("disk full"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");
  EXPECT_TRUE(names(d.path()).empty());

  put(d / "b.wav", "theirs");
  ownership::PublishRules only_there;
  only_there.next_free_name = false;
  auto refused = ownership::publish_file(d / "b.wav", bytes("ours"), only_there);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find((d / "b.wav").string()), std::string::npos) << refused.error();
  EXPECT_EQ(read(d / "b.wav"), "theirs");
  EXPECT_EQ(names(d.path()), std::set<std::string>{"b.wav"});
}

TEST(Publish, ManyWritersOfOneNameEachGetTheirOwnFile) {
  Dir d;
  constexpr int kWriters = 8;
  std::vector<std::string> got(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&, i] {
      auto r = ownership::publish_file(d / "hit.wav", bytes("writer " + std::to_string(i)));
      if (r) got[i] = r->filename().string();
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(read(d / got[i]), "writer " + std::to_string(i));
}

}  // namespace

// A pack and a quick build (16 pads and 64 zones) made from a library whose files changed since the
// scan: sounds cut short by an interrupted download, or overwritten with
// something that is no sound, go on no pad, and each reply names them with
// why.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "api/auto_producer/quick_library.h"
#include "api/harness.h"
#include "api/post_ok.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

TEST(PackPassedOver, EachReplyNamesEachSoundItLeftOutAndWhy) {
  api::Engine engine;
  const fs::path lib = engine.root() / "Library";
  quicklib::add_library(engine, lib);
  // After the scan: one kick keeps only its first 60 bytes, another is text.
  const fs::path cut = lib / "kick_8bit.wav", text = lib / "kick_24bit.wav";
  fs::resize_file(cut, 60);
  std::ofstream(text, std::ios::trunc) << "this download failed";

  // A pack of one kit, and a quick build of that kit alone.
  const bj::object pack{{"pack_name", "Left Pack"},
                        {"genre_id", "trap"},
                        {"kick_style_id", "tight_puncher"},
                        {"kit_count", 1},
                        {"output_dir", (engine.root() / "Packs").string()},
                        {"artwork_choice", "none"}};
  const bj::object quick{{"genre_id", "trap"},
                         {"kick_style_id", "tight_puncher"},
                         {"output_dir", (engine.root() / "Quick").string()},
                         {"artwork_choice", "none"}};
  // The 64-zone build lays the pads' other zones from the same pool: the
  // damaged kicks are the kick pad's likeliest zones.
  bj::object quick64 = quick;
  quick64["kit_mode"] = "mpce_64";
  quick64["output_dir"] = (engine.root() / "Quick64").string();
  for (const auto& [route, body] :
       {std::pair{"/api/auto/batch-produce-pack", pack}, std::pair{"/api/auto/generate-kit", quick},
        std::pair{"/api/auto/generate-kit", quick64}}) {
    SCOPED_TRACE(std::string(route) + " " + bj::serialize(body));
    const auto r = api::post_ok(engine, route, body);
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    ASSERT_TRUE(r.contains("left_out")) << bj::serialize(r);
    std::map<std::string, std::string> named;
    for (const auto& l : r.at("left_out").as_array())
      named[std::string(l.at("filepath").as_string())] = std::string(l.at("reason").as_string());
    const std::pair<fs::path, const char*> expected[] = {{cut, "cut short"}, {text, "cannot be read as a sound"}};
    for (const auto& [file, why] : expected) {
      ASSERT_TRUE(named.contains(file.string())) << file << ": " << bj::serialize(r.at("left_out"));
      EXPECT_NE(named[file.string()].find(why), std::string::npos) << named[file.string()];
    }
    // Neither is on a pad of the kit, and every pad file is there.
    const bj::array kits = r.contains("kits") ? r.at("kits").as_array() : bj::array{r.at("kit")};
    for (const auto& kit : kits)
      for (const auto& s : kit.at("samples").as_array()) {
        const fs::path f(std::string(s.at("filepath").as_string()));
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
        const std::string name = f.filename().string();
        EXPECT_EQ(name.find("kick_24bit"), std::string::npos) << name;
        EXPECT_EQ(name.find("kick_8bit"), std::string::npos) << name;
      }
  }
}

}  // namespace

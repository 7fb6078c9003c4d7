// The batch build, kit conversion and builder covers on generated kit trees.
#include "expansion_builder/builder_job.h"
#include "expansion_builder/tidy.h"

#include "unit/artwork/pictures.h"
#include "unit/expansion_builder/fixtures.h"

namespace {

using namespace eb_test;
namespace eb = expansion_builder;

TEST(ThemedNames, WrapAroundWithPassNumbers) {
  records::ThemeInfo theme{"t", "T", {}, {"A", "B", "C"}};
  EXPECT_EQ(eb::themed_names(theme, 7), (std::vector<std::string>{"A", "B", "C", "A 2", "B 2", "C 2", "A 3"}));
  EXPECT_TRUE(eb::themed_names(theme, 0).empty());
}

TEST(Texture, PixelsFollowTheNameHash) {
  struct Probe {
    int x, y;
    std::array<int, 3> rgb;
  };
  struct Case {
    std::string name;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"abc", {{500, 500, {37, 27, 108}}, {100, 65, {255, 255, 255}}}},
      {"", {{0, 0, {118, 24, 24}}, {750, 750, {87, 59, 37}}}},
  };
  for (const auto& c : cases) {
    const auto px = eb::texture_pixels(c.name);
    ASSERT_EQ(px.size(), 3'000'000u);
    for (const auto& p : c.probes) {
      const std::size_t at = (static_cast<std::size_t>(p.y) * 1000 + p.x) * 3;
      EXPECT_EQ((std::array<int, 3>{px[at], px[at + 1], px[at + 2]}), p.rgb) << '"' << c.name << "\" " << p.x << "," << p.y;
    }
  }
}

const std::string kId = "com.custom.mpc.expansion.kit";

TEST(BuildArtwork, SourcesInOrderAndTheSweep) {
  TempDir t;
  const fs::path kit = t / "Kit";
  // The user's picture wins and is enlarged to 1000.
  pictures::write_picture(t / "mine.jpg", 400, 300);
  pictures::write_picture(kit / "cover.jpg", 800, 1200);
  pictures::write_picture(kit / "Samples/front.png", 50, 50, ".png");
  const std::vector<std::string> files{"Samples/front.png", "cover.jpg"};
  auto r = eb::build_artwork(kit, files, "Kit", kId, std::nullopt, "  \"" + (t / "mine.jpg").string() + "\" ", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "custom");
  EXPECT_EQ(r->file_name, kId + ".jpg");
  EXPECT_EQ(pictures::info(kit / (kId + ".jpg")).width, 1000);
  EXPECT_EQ(names_in(kit), (std::set<std::string>{"Samples", kId + ".jpg"}));  // the sweep keeps only the cover
  EXPECT_TRUE(fs::exists(kit / "Samples/front.png"));                          // pictures below stay

  // A kit picture keeps its smaller square; the top-level one beats the deeper one.
  pictures::write_picture(kit / "cover.jpg", 800, 1200);
  r = eb::build_artwork(kit, files, "Kit", kId, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "converted");
  EXPECT_EQ(pictures::info(kit / (kId + ".jpg")).width, 800);

  // WebP is ranked but never decoded; PNG bytes named .jpg fail to decode; the
  // source picture follows.
  fs::remove_all(kit);
  pictures::write_picture(kit / "art.webp", 60, 60, ".webp");
  pictures::save(pictures::gradient(90, 90, 3), kit / "x.jpg", ".png");
  pictures::write_picture(t / "Source/bundle.jpg", 3000, 2000);
  r = eb::build_artwork(kit, {"art.webp", "x.jpg"}, "Kit", kId, t / "Source/bundle.jpg", std::nullopt, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "inherited");
  EXPECT_EQ(pictures::info(kit / (kId + ".jpg")).width, 1000);

  // Nothing usable and no generated cover: every top-level picture goes.
  pictures::write_picture(kit / "back.jpg", 10, 10, ".png");
  fs::rename(kit / "back.jpg", kit / "back.gif");
  r = eb::build_artwork(kit, {}, "Kit", kId, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "none");
  EXPECT_EQ(r->file_name, kId + ".jpg");
  EXPECT_TRUE(names_in(kit).empty());

  r = eb::build_artwork(kit, {}, "abc", kId, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "generated");
  EXPECT_EQ(pictures::info(kit / (kId + ".jpg")).width, 1000);
}

TEST(BuildArtwork, AFailedWriteSweepsNothingAndFallsThrough) {
  TempDir t;
  const fs::path kit = t / "Kit";
  pictures::write_picture(kit / "cover.jpg", 100, 100);
  fs::create_directories(kit / (kId + ".jpg") / "blocker");  // no file can replace a full folder
  auto r = eb::build_artwork(kit, {"cover.jpg"}, "Kit", kId, std::nullopt, std::nullopt, true);
  ASSERT_FALSE(r);  // every source fell through to the texture, which failed too
  EXPECT_NE(r.error().find(kId + ".jpg"), std::string::npos);
  EXPECT_TRUE(fs::exists(kit / "cover.jpg"));
}

TEST(FirstImageInFolder, JunkSkippedNameClassDecides) {
  TempDir t;
  pictures::write_picture(t / "a/._cover.jpg", 4, 4);
  pictures::write_picture(t / "a/zz.png", 4, 4, ".png");
  pictures::write_picture(t / "a/Artwork.jpeg", 4, 4);
  EXPECT_EQ(eb::first_image_in_folder(t / "a"), t / "a/Artwork.jpeg");
  pictures::write_picture(t / "b/cover.gif", 4, 4, ".png");
  EXPECT_EQ(eb::first_image_in_folder(t / "b"), std::nullopt);
  EXPECT_EQ(eb::first_image_in_folder(t / "missing"), std::nullopt);
}

TEST(ConvertKit, ExistingSampleFoldersAreTakenNames) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_exporter_program(kit / "Boom Kick.xtd", {"k.wav"});
  // A sample folder of the browser name is there already (from another kit):
  // it must survive, so the program becomes "... 2".
  const std::string browser = eb::browser_name("Boom Kick", "xtd");
  write_wav(kit / (browser + "_[TrackData]") / "theirs.wav");
  const auto count = eb::convert_kit(kit, eb::destination_files(kit));
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(fs::exists(kit / (browser + "_[TrackData]") / "theirs.wav"));
  EXPECT_TRUE(fs::exists(kit / (browser + " 2.xtd")));
  EXPECT_TRUE(fs::exists(kit / (browser + " 2_[TrackData]") / "k.wav"));
  EXPECT_EQ(read_track(kit / (browser + " 2.xtd")).doc.at("data").at("name"), boost::json::value(browser + " 2"));
}

records::BuildOptions options(const fs::path& source, const fs::path& target) {
  records::BuildOptions o;
  o.source = source.string();
  o.target = target.string();
  return o;
}

TEST(RunBuild, InPlaceConvertsButDeletesNothing) {
  TempDir t;
  const fs::path kit = t / "Drums";
  write_exporter_program(kit / "Boom.xtd", {"k.wav"});
  write_bytes(kit / "Boom.xpm", "legacy");
  write_wav(kit / "[Previews]/Boom.xtd.wav");
  write_bytes(kit / "notes.txt", "mine");
  pictures::write_picture(kit / "photo.jpg", 20, 20);
  write_bytes(t / "Instructions.md", "read me");
  eb::BuilderJob job;
  // The source is the kit itself and the target its parent: the expansion
  // folder is the kit.
  auto r = eb::run_build(job, options(kit, t.path()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->built_count, 1u);
  for (const char* keep : {"[Previews]", "notes.txt", "photo.jpg"}) EXPECT_TRUE(fs::exists(kit / keep)) << keep;
  std::size_t legacy = 0;
  for (const auto& name : names_in(kit)) legacy += name.ends_with(".xpm");
  EXPECT_EQ(legacy, 1u);  // renamed with the others, never removed
  EXPECT_TRUE(fs::exists(t / "Instructions.md"));
  EXPECT_TRUE(fs::exists(kit / "Expansion.xml"));
  EXPECT_EQ(r->kit_summaries.at(0).renamed, 2u);
}

TEST(RunBuild, OverlappingDestinationsAndLinksAreSkipped) {
  TempDir t;
  write_exporter_program(t / "Src/Alpha/Alpha.xtd", {"a.wav"});
  // The target inside the kit: its expansion folder would lie inside the kit.
  eb::BuilderJob job;
  auto r = eb::run_build(job, options(t / "Src", t / "Src/Alpha/out"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->built_count, 0u);
  EXPECT_FALSE(fs::exists(t / "Src/Alpha/out"));
  ASSERT_GE(r->logs.size(), 3u);
  EXPECT_NE(r->logs[2].find("overlaps"), std::string::npos) << r->logs[2];

  // An expansion folder that is a link is never written through.
  fs::create_directories(t / "Elsewhere");
  fs::create_directories(t / "Out");
  fs::create_directory_symlink(t / "Elsewhere", t / "Out/Alpha");
  r = eb::run_build(job, options(t / "Src", t / "Out"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->built_count, 0u);
  EXPECT_TRUE(names_in(t / "Elsewhere").empty());
  EXPECT_TRUE(fs::is_symlink(t / "Out/Alpha"));
}

TEST(RunBuild, StartUpFailuresEndTheRunWithTheirText) {
  TempDir t;
  eb::BuilderJob job;
  ASSERT_TRUE(eb::begin_build(job));
  EXPECT_FALSE(eb::begin_build(job));  // one build at a time
  auto r = eb::run_build(job, options(t / "nope", t / "out"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Source kits folder does not exist.");
  const auto st = eb::build_status(job);
  EXPECT_FALSE(st.is_running);
  EXPECT_EQ(st.error, "Source kits folder does not exist.");
  fs::create_directories(t / "empty");
  r = eb::run_build(job, options(t / "empty", t / "out"));
  EXPECT_EQ(r.error(), "No kits found in the specified source folder.");
}

}  // namespace

// The batch build, kit conversion and builder covers on generated kit trees.
#include "artwork/artwork.h"
#include "expansion_builder/builder_job.h"
#include "expansion_builder/tidy.h"

#include "support/file_permissions.h"
#include "support/file_size_limit.h"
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

// The texture cover is encoded from rows drawn as the encoder asks for them:
// the very bytes of encoding the whole picture drawn first, whatever the
// number of threads drawing it.
TEST(Texture, CoverDrawnAsEncodedIsTheWholePicturesJpeg) {
  TempDir t;
  for (const std::string name : {"abc", "", "Kit 12"}) {
    const auto whole = artwork::encode_jpeg({1000, 1000, eb::texture_pixels(name)});
    ASSERT_TRUE(whole);
    for (const std::size_t threads : {1u, 3u}) {
      artwork::PictureThreads shared;
      shared.share(threads);
      ASSERT_TRUE(eb::render_texture_artwork(name, t / "cover.jpg"));
      EXPECT_TRUE(read_bytes(t / "cover.jpg") == *whole) << '"' << name << "\" on " << threads;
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
  // Each of them is named with why it is not the cover, and that it is gone.
  ASSERT_TRUE(r->note);
  EXPECT_EQ(*r->note,
            "The kit's picture art.webp was not made its cover: a .webp picture is not one a cover is made from (only "
            "JPEG and PNG are); it is not in the expansion. The kit's picture x.jpg was not made its cover: it is "
            "damaged or is not the kind of picture its name says; it is not in the expansion.");

  // Nothing usable and no generated cover: every top-level picture goes.
  pictures::write_picture(kit / "back.jpg", 10, 10, ".png");
  fs::rename(kit / "back.jpg", kit / "back.gif");
  r = eb::build_artwork(kit, {}, "Kit", kId, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "none");
  // No cover written, so none is named.
  EXPECT_EQ(r->file_name, "");
  EXPECT_TRUE(names_in(kit).empty());

  r = eb::build_artwork(kit, {}, "abc", kId, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "generated");
  EXPECT_EQ(pictures::info(kit / (kId + ".jpg")).width, 1000);
}

// A custom picture that cannot be used says why, and the kit's own picture
// (or nothing) is the cover, named only when it was written.
TEST(BuildArtwork, AnUnusableCustomPictureIsSaidAndTheNextSourceIsTaken) {
  TempDir t;
  write_bytes(t / "broken.jpg", "not a picture");
  write_bytes(t / "huge.png", pictures::huge_png_header(12000, 9000));
  fs::create_directories(t / "folder.jpg");
  struct Case {
    std::string picture, why;
  };
  const Case cases[] = {{(t / "gone.jpg").string(), "the file does not exist"},
                        {(t / "folder.jpg").string(), "it is not a file"},
                        {(t / "broken.jpg").string(), ""},
                        {(t / "huge.png").string(), "above the limit of 100 megapixels"}};
  for (const auto& c : cases) {
    const fs::path kit = t / "Kit";
    fs::remove_all(kit);
    pictures::write_picture(kit / "cover.jpg", 800, 900);
    auto r = eb::build_artwork(kit, {"cover.jpg"}, "Kit", kId, std::nullopt, c.picture, false);
    ASSERT_TRUE(r) << c.picture;
    EXPECT_EQ(r->status, "converted") << c.picture;
    EXPECT_EQ(r->file_name, kId + ".jpg");
    EXPECT_EQ(r->side, 800u);
    ASSERT_TRUE(r->note) << c.picture;
    EXPECT_TRUE(r->note->starts_with("The custom picture " + c.picture + " was not used: ")) << *r->note;
    EXPECT_NE(r->note->find(c.why), std::string::npos) << *r->note;
    // Nothing else to take: no cover, and none named.
    fs::remove_all(kit);
    fs::create_directories(kit);
    r = eb::build_artwork(kit, {}, "Kit", kId, std::nullopt, c.picture, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "none");
    EXPECT_EQ(r->file_name, "");
    EXPECT_TRUE(r->note);
  }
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

// A cover made ahead from the kit's folder is the cover only when the copy's
// picture holds the bytes it was made from; a picture changed since, or
// another picture ranking first, gets its own cover.
TEST(BuildArtwork, ACoverMadeAheadIsTakenOnlyForTheSameBytes) {
  TempDir t;
  const fs::path source = t / "Source", kit = t / "Kit";
  pictures::write_picture(source / "cover.jpg", 1300, 1200);
  pictures::write_picture(source / "sub/art.jpg", 1100, 1100);
  const auto ahead = eb::cover_ahead(source);
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead->picture, "cover.jpg");
  const std::string picture = read_bytes(source / "cover.jpg");
  EXPECT_EQ(ahead->bytes, std::vector<std::uint8_t>(picture.begin(), picture.end()));
  auto own_cover = [&](const fs::path& picture) { return artwork::square_jpeg_by_extension(picture, 1000)->bytes; };
  EXPECT_EQ(std::string(ahead->cover.bytes), own_cover(source / "cover.jpg"));

  struct Case {
    const char* what;
    int w, h;  // of the copy's cover.jpg; 0 keeps the source's
  };
  for (const Case c : {Case{"same bytes", 0, 0}, Case{"changed since", 1250, 1400}}) {
    fs::remove_all(kit);
    fs::create_directories(kit);
    if (c.w == 0)
      fs::copy_file(source / "cover.jpg", kit / "cover.jpg");
    else
      pictures::write_picture(kit / "cover.jpg", c.w, c.h);
    // A cover that tells itself apart: taken only if the bytes match.
    eb::CoverAhead marked = *ahead;
    if (c.w != 0) marked.cover.bytes = "not the cover of these bytes";
    const std::string expected = own_cover(kit / "cover.jpg");
    auto r = eb::build_artwork(kit, {"cover.jpg"}, "Kit", kId, std::nullopt, std::nullopt, true, false, 1, &marked);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, "converted") << c.what;
    EXPECT_EQ(read_bytes(kit / (kId + ".jpg")), expected) << c.what;
  }
  // Made ahead from another picture than the one the kit's files rank first.
  fs::remove_all(kit);
  pictures::write_picture(kit / "front.png", 1200, 1200, ".png");
  eb::CoverAhead other = *ahead;
  other.picture = "sub/art.jpg";
  auto r = eb::build_artwork(kit, {"front.png"}, "Kit", kId, std::nullopt, std::nullopt, true, false, 1, &other);
  ASSERT_TRUE(r);
  EXPECT_EQ(read_bytes(kit / (kId + ".jpg")), own_cover(kit / "front.png"));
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

// The names directly in the target, hidden ones included.
std::set<std::string> target_names(const fs::path& target) { return names_in(target); }

TEST(RunBuild, ExpansionsThatWouldMeetTheKitsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string what;
    std::string source, target;  // relative to the test folder
    std::string refusal_start;
  };
  const Case cases[] = {
      {"the kit's own folder as its expansion", "Drums", ".", "The expansion folder "},
      {"the target is the source", "Src", "Src", "The destination folder "},
      {"the target inside the source", "Src", "Src/Alpha/out", "The destination folder "},
      {"the source inside an expansion folder", "Out/Drums", "Out", "The expansion folder "},
      {"a kit linked from its own expansion folder", "Linked", "Out", "The expansion folder "},
  };
  for (const auto& c : cases) {
    TempDir t;
    write_exporter_program(t / "Drums/Boom.xtd", {"k.wav"});
    write_bytes(t / "Drums/Boom.xpm", "legacy");
    write_bytes(t / "Drums/notes.txt", "mine");
    write_exporter_program(t / "Src/Alpha/Alpha.xtd", {"a.wav"});
    write_wav(t / "Src/Beta/loose.wav");
    write_exporter_program(t / "Out/Drums/Drums/Kick.xtd", {"k.wav"});
    write_exporter_program(t / "Out/Gamma/Gamma.xtd", {"g.wav"});
    fs::create_directories(t / "Linked");
    fs::create_directory_symlink(t / "Out/Gamma", t / "Linked/Gamma");
    const auto before = tree_digests(t.path());
    eb::BuilderJob job;
    auto r = eb::run_build(job, options(t / c.source, t / c.target));
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.refusal_start)) << c.what << ": " << r.error();
    EXPECT_NE(r.error().find("nothing was written"), std::string::npos) << r.error();
    EXPECT_EQ(eb::build_status(job).error, r.error());
    EXPECT_FALSE(eb::build_status(job).is_running);
    EXPECT_EQ(tree_digests(t.path()), before) << c.what;
  }
}

TEST(RunBuild, SkippedKitsAreCountedAndLeftAlone) {
  TempDir t;
  write_exporter_program(t / "Src/Alpha/Alpha.xtd", {"a.wav"});
  write_exporter_program(t / "Src/Beta/Beta.xtd", {"b.wav"});
  write_wav(t / "Src/Kit\xff/k.wav");
  // Alpha's expansion folder is a link; Beta's holds the producer's own files.
  fs::create_directories(t / "Elsewhere");
  fs::create_directories(t / "Out");
  fs::create_directory_symlink(t / "Elsewhere", t / "Out/Alpha");
  write_bytes(t / "Out/Beta/Expansion.xml", "<expansion><title>mine</title></expansion>");
  write_bytes(t / "Out/Beta/notes.txt", "mine");
  const auto out_before = tree_digests(t / "Out");

  eb::BuilderJob job;
  auto r = eb::run_build(job, options(t / "Src", t / "Out"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->built_count, 0u);
  EXPECT_EQ(r->skipped_count, 3u);
  EXPECT_EQ(r->failed_count, 0u);
  const std::vector<std::string> wanted = {
      "Skipping Alpha (its expansion folder " + (t / "Out/Alpha").string() + " is a symbolic link)",
      "Skipping Beta (" + (t / "Out/Beta").string() +
          " is not an expansion this builder made; its files are left as they are)",
      "Skipping Kit\\xFF (its folder name is not valid text; rename the folder to build it)",
  };
  std::vector<std::string> skips;
  for (const auto& line : r->logs)
    if (line.starts_with("Skipping ")) skips.push_back(line);
  EXPECT_EQ(skips, wanted);
  EXPECT_EQ(tree_digests(t / "Out"), out_before);
  EXPECT_TRUE(names_in(t / "Elsewhere").empty());
}

TEST(RunBuild, AnExpansionOfThisBuilderIsRebuiltKeepingOnlyWhatTheProducerAdded) {
  TempDir t;
  write_exporter_program(t / "Src/Alpha/Alpha.xtd", {"a.wav", "b.wav"});
  eb::BuilderJob job;
  ASSERT_TRUE(eb::run_build(job, options(t / "Src", t / "Out")));
  const fs::path samples = t / "Out/Alpha/Kit-Drums-Alpha_[TrackData]";
  ASSERT_TRUE(fs::exists(samples / "b.wav"));
  write_bytes(t / "Out/Alpha/mine.wav", "added by the producer");
  // The kit no longer has b.wav: the builder's own copy of it goes.
  fs::remove(t / "Src/Alpha/Alpha_[TrackData]/b.wav");
  write_exporter_program(t / "Src/Alpha/Alpha.xtd", {"a.wav"});
  auto o = options(t / "Src", t / "Out");
  o.manufacturer = "R&D <Lab>";  // an escaped manufacturer is still recognised on the next rebuild
  auto r = eb::run_build(job, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->built_count, 1u);
  EXPECT_FALSE(fs::exists(samples / "b.wav"));
  EXPECT_EQ(read_bytes(t / "Out/Alpha/mine.wav"), "added by the producer");
  r = eb::run_build(job, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->built_count, 1u) << r->logs.back();
  EXPECT_EQ(names_in(t / "Out"), (std::set<std::string>{"Alpha"}));
}

TEST(RunBuild, FailedKitsAreNamedCountedAndLeaveNothing) {
  TempDir t;
  write_exporter_program(t / "Src/Alpha/Alpha.xtd", {"a.wav"});
  write_exporter_program(t / "Src/Big/Big.xtd", {"b.wav", "long.wav"});
  write_wav(t / "Src/Big/Big_[TrackData]/long.wav", 128 * 1024);
  write_exporter_program(t / "Src/Locked/Locked.xtd", {"l.wav", "secret.wav"});
  fs::permissions(t / "Src/Locked/Locked_[TrackData]/secret.wav", fs::perms::none);

  eb::BuilderJob job;
  // File permissions hold for root on this thread only, so the kits are built
  // here, one by one.
  job.threads = 1;
  std::expected<records::BuildProgress, std::string> r;
  {
    const testsupport::PermissionsApply permissions;
    const testsupport::FileSizeLimit limit(128 * 1024);
    r = eb::run_build(job, options(t / "Src", t / "Out"));
  }
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->built_count, 1u);
  EXPECT_EQ(r->failed_count, 2u);
  ASSERT_EQ(r->failed_kits.size(), 2u);
  EXPECT_EQ(r->failed_kits[0].name, "Big");
  EXPECT_NE(r->failed_kits[0].reason.find("long.wav: File too large"), std::string::npos) << r->failed_kits[0].reason;
  EXPECT_EQ(r->failed_kits[1].name, "Locked");
  EXPECT_NE(r->failed_kits[1].reason.find("secret.wav: Permission denied"), std::string::npos)
      << r->failed_kits[1].reason;
  EXPECT_EQ(r->message, "Converted 1 of 3 kits into official MPC Expansions in " + (t / "Out").string() +
                            ". 2 of 3 kits failed: Big, Locked.");
  EXPECT_EQ(r->logs.back(), "Finished with errors: 2 of 3 kits failed: Big, Locked.");
  // Only the finished expansion is there: no half-copied folder, visible or
  // hidden.
  EXPECT_EQ(target_names(t / "Out"), (std::set<std::string>{"Alpha"}));

  fs::permissions(t / "Src/Locked/Locked_[TrackData]/secret.wav", fs::perms::owner_read | fs::perms::owner_write);
  r = eb::run_build(job, options(t / "Src", t / "Out"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->built_count, 3u);
  EXPECT_EQ(r->failed_count, 0u);
  EXPECT_EQ(r->logs.back(), "All expansion conversions completed successfully!");
}

TEST(RunBuild, LooseSoundsStayInTheExpansion) {
  TempDir t;
  // A folder of sounds and nothing else; a kit whose program names the sounds
  // beside it, with one more that no program names.
  for (const char* s : {"Kick.wav", "Snare.wav", "Hat.wav", "Clap.wav"}) write_wav(t / "Src/Flat" / s);
  write_wav(t / "Src/Beside/kick.wav");
  write_wav(t / "Src/Beside/extra.wav");
  const std::vector<mpc_exporter::TrackDataPad> pads{{"kick", "kick.wav", "Kick"}};
  ASSERT_TRUE(mpc_exporter::write_track_data("Beside", pads, t / "Src/Beside/Beside.xtd", false, "3.10"));
  auto o = options(t / "Src", t / "Out");
  o.browser_naming = false;
  eb::BuilderJob job;
  auto r = eb::run_build(job, o);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->kit_summaries.size(), 2u);
  EXPECT_EQ(r->kit_summaries[0].name, "Beside");
  EXPECT_EQ(r->kit_summaries[0].samples, 2u);
  EXPECT_EQ(names_in(t / "Out/Beside/Beside_[TrackData]"), (std::set<std::string>{"kick.wav"}));
  EXPECT_TRUE(fs::exists(t / "Out/Beside/extra.wav"));
  EXPECT_EQ(r->kit_summaries[1].name, "Flat");
  EXPECT_EQ(r->kit_summaries[1].programs, 1u);
  EXPECT_EQ(r->kit_summaries[1].samples, 4u);
  const TrackFile program = read_track(t / "Out/Flat/Flat.xtd");
  std::set<std::string> played;
  for (const auto& inst : program.doc.at("data").at("program").at("drum").at("instruments").as_array())
    for (const auto& layer : inst.at("layersv").as_array()) {
      const auto& file = layer.at("sampleFile").as_string();
      if (file.empty()) continue;
      played.insert(std::string(file));
      EXPECT_GT(layer.at("sliceInfo").at("End").to_number<std::int64_t>(), 0);
    }
  EXPECT_EQ(played, (std::set<std::string>{"Clap.wav", "Hat.wav", "Kick.wav", "Snare.wav"}));
  EXPECT_EQ(names_in(t / "Out/Flat/Flat_[TrackData]"), played);
  // The producer's kits were only read.
  EXPECT_EQ(names_in(t / "Src/Flat"), (std::set<std::string>{"Clap.wav", "Hat.wav", "Kick.wav", "Snare.wav"}));
}

TEST(RunBuild, KitsBuiltSideBySideComeOutAsOneByOne) {
  TempDir t;
  for (const char* name : {"Echo", "alpha", "Delta", "beta", "Charlie", "alpha 2"}) {
    write_exporter_program(t / "Src" / name / (std::string(name) + ".xtd"), {"k.wav", "s.wav"});
    write_wav(t / "Src" / name / "loose.wav");
  }
  write_wav(t / "Src/Flat Only/one.wav");
  auto build = [&](std::size_t threads, const std::string& out) {
    eb::BuilderJob job;
    job.threads = threads;
    auto o = options(t / "Src", t / out);
    o.artwork_choice = "none";
    auto r = eb::run_build(job, o);
    EXPECT_TRUE(r);
    return r.value_or(records::BuildProgress{});
  };
  const auto one = build(1, "One");
  const auto side = build(4, "Side");
  EXPECT_EQ(one.built_count, 7u);
  EXPECT_EQ(side.kit_summaries, one.kit_summaries);
  EXPECT_EQ(tree_digests(t / "Side"), tree_digests(t / "One"));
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

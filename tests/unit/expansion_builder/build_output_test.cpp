// What a whole build leaves on disk for a fixed set of kits, against the
// listing committed beside this test: every file of every expansion, sample
// bytes and covers by their digest, and programs by the digest of their header
// and their parsed JSON written out again (so a program keeps its values
// whatever bytes its gzip stream has). A change that only makes the build
// faster must leave this listing as it is.
#include "expansion_builder/builder_job.h"

#include "unit/expansion_builder/fixtures.h"

namespace {

using namespace eb_test;
namespace eb = expansion_builder;
namespace bj = boost::json;

// One line per entry below the folder, in path order: "path<TAB>digest", a
// folder as "folder".
std::string listing(const fs::path& folder) {
  std::map<std::string, std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = e.path().lexically_relative(folder).string();
    if (e.is_directory()) {
      lines[rel] = "folder";
    } else if (e.path().extension() == ".xtd") {
      const TrackFile t = read_track(e.path());
      lines[rel] = "program " + sha256_hex(t.header + mpc_exporter::track_json_text(t.doc));
    } else {
      lines[rel] = content_digest(e.path());
    }
  }
  std::string out;
  for (const auto& [rel, digest] : lines) out += rel + "\t" + digest + "\n";
  return out;
}

// A program in the writer's own layout, written by hand: one instrument whose
// layers name their samples in the ways other tools do.
bj::value light_program() {
  bj::object silent = layer("", "", false);
  bj::array layers{layer("Sounds/kick.wav", "Sounds/kick"), layer(R"(C:\Users\me\Samples\hat.wav)", "hat"),
                   layer("snare \"x\".wav", "Sn\"are\\ \xC3\xA9"), std::move(silent)};
  bj::array samples{bj::object{{"name", "Sounds/kick"}, {"path", "Sounds/kick.wav"}},
                    bj::object{{"name", "hat"}, {"path", R"(C:\Users\me\Samples\hat.wav)"}}};
  bj::value doc = program_doc("Old Name", {instrument(std::move(layers))}, 2, std::move(samples));
  doc.at("data").as_object().erase("name");  // the rewrite adds it at the end
  return doc;
}

TEST(BuildOutput, ExpansionsHoldTheListedFiles) {
  TempDir t;
  const fs::path src = t / "Src";
  std::vector<std::string> sounds;
  for (int i = 1; i <= 8; ++i) sounds.push_back(fmt::format("Hit {}.wav", i));
  // The exporter's own program, renamed to a browser name by the build.
  write_exporter_program(src / "Boom Kit/Boom Kit.xtd", sounds, true);
  // A program already named the browser's way, which stays as it is.
  write_exporter_program(src / "Named/Kit-Drums-Named.xtd", {"a.wav", "b.wav"});
  // The writer's layout by hand: references relinked, names added.
  write_wav(src / "Light/Sounds/kick.wav", 300);
  write_wav(src / "Light/snare \"x\".wav", 200);
  write_track_doc(src / "Light/Light.xtd", kHeader64, light_program());
  // Another tool's layout: regenerated from its samples, its pad playing its
  // layers as it did (all at once).
  bj::array foreign_layers{layer("one.wav", "one"), layer("two.wav", "two")};
  bj::value foreign = program_doc("Foreign", {instrument(std::move(foreign_layers))});
  foreign.at("data").at("program").at("drum").at("instruments").at(0).as_object().erase("synthSection");
  write_track_doc(src / "Foreign/Foreign.xtd", kHeader16, foreign);
  write_wav(src / "Foreign/Foreign_[TrackData]/one.wav", 120);
  write_wav(src / "Foreign/Foreign_[TrackData]/two.wav", 140);
  // Sounds and no program.
  write_wav(src / "Loose/Kick.wav", 90);
  write_wav(src / "Loose/Snare.wav", 110);

  eb::BuilderJob job;
  records::BuildOptions o;
  o.source = src.string();
  o.target = (t / "Out").string();
  auto r = eb::run_build(job, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->built_count, 5u);
  EXPECT_EQ(read_bytes(t / "Out/Named/Kit-Drums-Named.xtd"), read_bytes(src / "Named/Kit-Drums-Named.xtd"));

  const std::string expected = read_bytes(fs::path(TESS_SOURCE_DIR) / "tests/unit/expansion_builder/expected_build.txt");
  EXPECT_EQ(listing(t / "Out"), expected);
}

}  // namespace

// The many-file jobs: pad names of a polished kit, and the per-instrument
// numbering of a batch on real files.
#include <boost/json.hpp>

#include "fixtures.h"
#include "ops/enhance_batch.h"
#include "ops/polish_kit.h"
#include "support/drum_synth.h"

using namespace enhancer_test;

TEST(PolishedSampleName, Table) {
  struct Case {
    const char* source;
    std::size_t position;
    const char* name;
  };
  const Case cases[] = {
      {"/kits/kick_polished.wav", 4, "005_kick"},
      {"/kits/012_Snare_polished.wav", 0, "012_Snare"},
      {"/kits/012_Snare_polished.wav", 30, "012_Snare"},
      {"/kits/kick_polished_polished.wav", 0, "001_kick"},
      {"003_Snare.wav", 9, "003_Snare"},
      {"/a/003_.wav", 1, "002_003_"},  // "003_" alone is too short to count as numbered
      {"/a/Kick 1!.wav", 0, "001_Kick 1"},
      {"/a/!!!.wav", 0, "001_Untitled Kit"},
      {"/a/_polished.wav", 2, "003_Untitled Kit"},
      {"/a/12_hat.wav", 99, "100_12_hat"},
      {"/a/0a1_x.wav", 0, "001_0a1_x"},
      {"/a/clap.aif", 6, "007_clap"},
      {"/a/.wav", 0, "001_wav"},  // a dot file's stem is its whole name
      {"", 0, "001_sample"},
      {"/a/b/", 0, "001_b"},  // a trailing separator is not a component
      {"/a/..", 0, "001_sample"},
      {"/a/\xff\xfe.wav", 0, "001_sample"},
  };
  for (const Case& c : cases) {
    const auto n = ops::polished_sample_name(c.source, c.position);
    EXPECT_EQ(n.name, c.name) << c.source << " @" << c.position;
    EXPECT_EQ(n.file_name, std::string(c.name) + ".wav") << c.source;
  }
}

namespace {

// The batch route's reply: the operation's outcome, encoded.
boost::json::object batch_reply(const records::EnhancerBatchPayload& p) { return ops::enhance_batch(p).serialize(); }

records::EnhancerBatchPayload batch(std::vector<std::string> files, const fs::path& out) {
  records::EnhancerBatchPayload p;
  p.filepaths = std::move(files);
  p.output_dir = out.string();
  return p;
}

std::vector<std::string> names_of(const boost::json::object& reply) {
  std::vector<std::string> v;
  for (const auto& r : reply.at("results").as_array()) v.emplace_back(r.at("new_filename").as_string());
  return v;
}

}  // namespace

TEST(EnhancerBatch, NumbersPerInstrumentInRequestOrder) {
  TempDir dir;
  const fs::path kick_a = dir / "a.wav", kick_b = dir / "b.wav", hat = dir / "h.wav";
  // Unnamed kicks are named by what the engine hears: drum kicks (a steady
  // sine that rings to its end is a bass note).
  write_wav(kick_a, drum_synth::make(drum_synth::Role::Kick, 2000), 44100, 1, SF_FORMAT_PCM_16);
  write_wav(kick_b, drum_synth::make(drum_synth::Role::Kick, 2001), 44100, 1, SF_FORMAT_PCM_16);
  write_wav(hat, noise(8000, 0.5f), 44100, 1, SF_FORMAT_PCM_16);
  write_bytes(dir / "not_audio.wav", "this is text");
  const fs::path out = dir / "out";

  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::optional<std::string> tmpl;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"defaults", {kick_a, hat, kick_b}, std::nullopt, {"Kit_Kick_01.wav", "Kit_Hihat_01.wav", "Kit_Kick_02.wav"}},
      {"missing and unreadable files take no number",
       {(dir / "gone.wav").string(), kick_a, (dir / "not_audio.wav").string(), kick_b},
       std::nullopt,
       {"Kit_Kick_01.wav", "Kit_Kick_02.wav"}},
      {"the source name and the vibe",
       {hat, kick_a},
       "{name}-{vibe}-{n}",
       {"h-Modern Trap-01.wav", "a-Modern Trap-01.wav"}},
      // The later file replaces the earlier one's, so only it is a result.
      {"without a number the same name repeats", {kick_a, kick_b}, "{instrument}", {"Kick.wav"}},
  };
  for (const Case& c : cases) {
    auto p = batch(c.files, out);
    p.naming_template = c.tmpl;
    const auto reply = batch_reply(p);
    EXPECT_EQ(names_of(reply), c.names) << c.what;
    EXPECT_EQ(reply.at("processed_count").as_uint64(), c.names.size()) << c.what;
    for (const auto& n : c.names) EXPECT_TRUE(fs::is_regular_file(out / n)) << c.what << ": " << n;
  }
}

TEST(EnhancerBatch, AnOutputNamingASourceNeverReplacesIt) {
  TempDir dir;
  // A source of the producer's that already carries the name its output
  // would get, in the output folder itself: the output goes beside it.
  const fs::path src = dir / "Kit_Kick_01.wav";
  write_wav(src, drum_synth::make(drum_synth::Role::Kick, 2000), 44100, 1, SF_FORMAT_PCM_16);
  const fs::path other = dir / "b.wav";
  write_wav(other, drum_synth::make(drum_synth::Role::Kick, 2001), 44100, 1, SF_FORMAT_PCM_16);
  const std::string before = read_bytes(src);
  // The folder spelled another way still names the same file.
  const auto reply = batch_reply(batch({src.string(), other.string()}, dir.path() / "."));
  EXPECT_EQ(read_bytes(src), before);
  EXPECT_EQ(names_of(reply), (std::vector<std::string>{"Kit_Kick_01 2.wav", "Kit_Kick_02.wav"}));

  // A source that is the batch's own earlier output, under the name its
  // output would take: that input is dropped and the source kept.
  const fs::path own = dir / "Kit_Kick_02.wav";
  const std::string own_before = read_bytes(own);
  const auto again = batch_reply(batch({other.string(), own.string()}, dir.path()));
  EXPECT_EQ(read_bytes(own), own_before);
  EXPECT_EQ(names_of(again), std::vector<std::string>{"Kit_Kick_01 2.wav"});
  EXPECT_NE(boost::json::serialize(again.at("failed")).find("would replace one of the batch's sources"), std::string::npos)
      << boost::json::serialize(again);
}

TEST(EnhancerBatch, EmptyListStillMakesTheFolder) {
  TempDir dir;
  const auto reply = batch_reply(batch({}, dir / "new" / "folder"));
  EXPECT_EQ(boost::json::serialize(reply),
            "{\"status\":\"success\",\"processed_count\":0,\"results\":[],\"output_dir\":\"" +
                (dir / "new" / "folder").string() + "\",\"requested_count\":0,\"failed_count\":0,\"failed\":[]}");
  EXPECT_TRUE(fs::is_directory(dir / "new" / "folder"));
}

TEST(EnhancerBatch, ASecondBatchReplacesItsOwnOutputsAndNotTheProducers) {
  TempDir dir;
  const fs::path a = dir / "src" / "kick_a.wav", b = dir / "src" / "kick_b.wav";
  fs::create_directories(dir / "src");
  write_wav(a, sine(22050, 50, 44100, 0.8f), 44100, 1, SF_FORMAT_PCM_16);
  write_wav(b, sine(22050, 52, 44100, 0.8f), 44100, 1, SF_FORMAT_PCM_16);
  const fs::path out = dir / "out";
  const auto first = batch_reply(batch({a.string(), b.string()}, out));
  EXPECT_EQ(names_of(first), (std::vector<std::string>{"Kit_Kick_01.wav", "Kit_Kick_02.wav"}));
  const auto second = batch_reply(batch({a.string(), b.string()}, out));
  EXPECT_EQ(names_of(second), names_of(first));
  // Once the producer changes one of them, it is theirs.
  write_bytes(out / "Kit_Kick_02.wav", "edited by hand");
  const auto third = batch_reply(batch({a.string(), b.string()}, out));
  EXPECT_EQ(names_of(third), (std::vector<std::string>{"Kit_Kick_01.wav", "Kit_Kick_02 2.wav"}));
  EXPECT_EQ(read_bytes(out / "Kit_Kick_02.wav"), "edited by hand");
}

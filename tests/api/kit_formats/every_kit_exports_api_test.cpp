// Every kit the app makes can be taken to every destination: libraries of
// FLAC, of 48 kHz / 24-bit WAV and of AIFF (24-bit and 22.05 kHz), made by
// sox; a generated kit, the kit after a pad swap and a quick build (16 pads
// and 64 zones) from each; then each kit's sounds exported, as the panel
// sends them, to all sixteen destinations. soxi, not the engine, reads every
// sound written: 44.1 kHz and 16 bits, mono where the destination says so.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/tool_run.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

std::string str(const bj::value& v) { return v.is_string() ? std::string(v.as_string()) : bj::serialize(v); }

// A member of a reply, or null with a failure that shows the whole reply.
const bj::value& field(const bj::object& o, std::string_view key) {
  static const bj::value none;
  if (const auto* v = o.if_contains(key)) return *v;
  ADD_FAILURE() << "no " << key << " in " << bj::serialize(o);
  return none;
}

struct Library {
  std::string name;
  std::string ext;                  // of every sound
  std::vector<std::string> format;  // sox output options
  friend void PrintTo(const Library& l, std::ostream* os) { *os << l.name; }
};

// Names the classifier sorts into every role a kit asks for.
const char* const kSounds[][3] = {
    {"Kick Boom", "0.4", "sine 55"},      {"Kick Punch", "0.3", "sine 70"},   {"Snare Crack", "0.25", "whitenoise"},
    {"Snare Ring", "0.3", "pinknoise"},   {"Clap Wide", "0.2", "whitenoise"}, {"Hihat Closed", "0.1", "whitenoise"},
    {"Hihat Tick", "0.08", "whitenoise"}, {"Open Hat", "0.5", "whitenoise"},  {"Bass 808 Long", "0.9", "sine 41"},
    {"Bass Sub", "0.8", "sine 49"},       {"Conga Perc", "0.3", "sine 240"},  {"Shaker Perc", "0.2", "pinknoise"},
    {"Tom Low", "0.4", "sine 110"},       {"Rim Shot", "0.1", "square 400"},  {"Crash Cymbal", "1.0", "whitenoise"},
    {"Ride Cymbal", "0.9", "whitenoise"}, {"Vox Hey", "0.5", "sine 330"},     {"Synth Stab", "0.5", "square 262"},
};

// Two takes of each, so that a swap finds a sound of the pad's kind unused.
constexpr std::size_t kTakes = 2;

void make_library(const fs::path& dir, const Library& lib) {
  fs::create_directories(dir);
  for (const auto& s : kSounds)
    for (std::size_t take = 1; take <= kTakes; ++take) {
      std::vector<std::string> args{"sox", "-n"};
      args.insert(args.end(), lib.format.begin(), lib.format.end());
      args.push_back((dir / (std::string(s[0]) + " " + std::to_string(take) + "." + lib.ext)).string());
      // The second take a little shorter and lower: another sound, not a copy.
      const std::string secs = take == 1 ? std::string(s[1]) : std::to_string(std::stod(s[1]) * 0.9);
      args.insert(args.end(), {"synth", secs});
      std::istringstream words(s[2]);
      for (std::string w; words >> w;) args.push_back(w);
      if (take == 2) args.insert(args.end(), {"pitch", "-200"});
      args.insert(args.end(), {"fade", "0", secs, "0.02"});
      const auto r = testtool::run(args);
      ASSERT_EQ(r.code, 0) << r.out;
    }
}

// One line of soxi per file, for a flag, over all the files at once.
std::vector<std::string> soxi(const char* flag, const std::vector<fs::path>& files) {
  std::vector<std::string> args{"soxi", flag};
  for (const auto& f : files) args.push_back(f.string());
  const auto r = testtool::run(args, {.with_stderr = false});
  EXPECT_EQ(r.code, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<fs::path> sounds_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && (it->path().extension() == ".wav" || it->path().extension() == ".aif"))
      out.push_back(it->path());
  return out;
}

class EveryKitExports : public ::testing::TestWithParam<Library> {
 protected:
  void SetUp() override { engine_ = std::make_unique<api::Engine>(); }
  void TearDown() override { engine_.reset(); }

  // The kit's sounds exported to every destination; each written sound read
  // back by soxi.
  void export_everywhere(const std::string& what, const std::vector<std::string>& paths) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(paths.empty());
    const auto catalogue = engine_->get("/api/kit-formats").json().as_object();
    ASSERT_EQ(field(catalogue, "formats").as_array().size(), 16u);
    bj::array list;
    for (const auto& p : paths) list.push_back(bj::value(p));
    // How many of the kit's sounds the export has to convert: not 44.1 kHz /
    // 16-bit WAV already (the test proves nothing of a kit that needs none).
    std::vector<fs::path> sent_files(paths.begin(), paths.end());
    const auto rates = soxi("-r", sent_files), depths = soxi("-b", sent_files);
    for (std::size_t i = 0; i < sent_files.size(); ++i)
      if (sent_files[i].extension() != ".wav" || i >= rates.size() || rates[i] != "44100" || i >= depths.size() ||
          depths[i] != "16")
        ++to_convert_;
    for (const auto& f : field(catalogue, "formats").as_array()) {
      const std::string id = str(f.at("id")), kind = str(f.at("kind"));
      SCOPED_TRACE(id);
      // The native program takes sixteen pads; the panel sends those.
      bj::array sent = list;
      if (kind == "native" && sent.size() > 16) sent.resize(16);
      const auto r = api::post_ok(*engine_, "/api/kit-formats/export",
                                  bj::object{{"format_id", id},
                                             {"kit_name", what},
                                             {"sample_paths", sent},
                                             {"output_dir", (engine_->root() / "Exports").string()}});
      ASSERT_EQ(field(r, "status"), "success") << bj::serialize(r);
      EXPECT_EQ(field(r, "sample_count").to_number<std::size_t>(), sent.size());
      const fs::path kit = str(field(r, "output_folder"));
      const fs::path sound_dir = kind == "native" ? kit / (what + "_[TrackData]") : kit / "Samples";
      const auto files = sounds_in(sound_dir);
      ASSERT_EQ(files.size(), sent.size()) << sound_dir;
      for (const auto& rate : soxi("-r", files)) EXPECT_EQ(rate, "44100");
      for (const auto& bits : soxi("-b", files)) EXPECT_EQ(bits, "16");
      if (kind == "aiff")
        for (const auto& ch : soxi("-c", files)) EXPECT_EQ(ch, "1");
    }
  }

  std::unique_ptr<api::Engine> engine_;
  std::size_t to_convert_ = 0;
};

TEST_P(EveryKitExports, GeneratedSwappedAndQuickBuiltKitsGoToAllSixteenDestinations) {
  const Library& lib = GetParam();
  const fs::path sounds = engine_->root() / "Library";
  make_library(sounds, lib);
  const auto scanned = api::post_ok(*engine_, "/api/library/add-path", bj::object{{"folder_path", sounds.string()}});
  ASSERT_EQ(field(scanned, "files_found").to_number<std::size_t>(), std::size(kSounds) * kTakes)
      << bj::serialize(scanned);

  const auto kit = api::post_ok(*engine_, "/api/generate",
                                bj::object{{"model_name", "none"},
                                           {"base_url", "http://127.0.0.1:9"},
                                           {"vibe", "Night Drive"},
                                           {"kit_mode", "standard_16"},
                                           {"output_dir", (engine_->root() / "Kits").string()},
                                           {"folder_paths", bj::array{sounds.string()}}});
  ASSERT_EQ(field(kit, "status"), "complete") << bj::serialize(kit);
  const auto paths_of = [](const bj::value& samples, bool pads_only) {
    std::vector<std::string> out;
    for (const auto& s : samples.as_array()) {
      const auto& o = s.as_object();
      if (pads_only && o.contains("quadrant_index") && !o.at("quadrant_index").is_null() &&
          o.at("quadrant_index").to_number<int>() != 0)
        continue;
      out.push_back(str(o.at("filepath")));
    }
    return out;
  };
  export_everywhere("Generated", paths_of(field(kit, "selected_samples"), false));

  const fs::path kit_dir = str(field(kit, "output_dir"));
  const auto swapped = api::post_ok(*engine_, "/api/swap-pad",
                                    bj::object{{"current_samples", field(kit, "selected_samples")},
                                               {"pad_index", 2},
                                               {"folder_paths", bj::array{sounds.string()}},
                                               {"use_library", false},
                                               {"kit_name", str(field(kit, "kit_name"))},
                                               {"output_dir", kit_dir.parent_path().string()},
                                               {"kit_mode", "standard_16"},
                                               {"quadrant_samples", field(kit, "quadrant_samples")}});
  ASSERT_EQ(field(swapped, "status"), "success") << bj::serialize(swapped);
  export_everywhere("Swapped", paths_of(field(swapped, "selected_samples"), false));

  for (const char* mode : {"standard", "mpce_64"}) {
    const auto quick = api::post_ok(*engine_, "/api/auto/generate-kit",
                                    bj::object{{"genre_id", "trap"},
                                               {"kick_style_id", "tight_puncher"},
                                               {"kit_mode", mode},
                                               {"output_dir", (engine_->root() / "Quick").string()},
                                               {"artwork_choice", "none"}});
    ASSERT_EQ(field(quick, "status"), "success") << bj::serialize(quick);
    // The quick-build view sends the pads, and all zones where asked.
    const auto& samples = field(quick, "kit").at("samples");
    export_everywhere(std::string("Quick ") + mode, paths_of(samples, true));
    if (std::string(mode) == "mpce_64") export_everywhere("Quick zones", paths_of(samples, false));
  }
  EXPECT_GT(to_convert_, 0u);
}

INSTANTIATE_TEST_SUITE_P(Libraries, EveryKitExports,
                         ::testing::Values(Library{"Flac", "flac", {"-b", "24", "-r", "48000", "-c", "2"}},
                                           Library{"Wav48k24", "wav", {"-b", "24", "-r", "48000", "-c", "1"}},
                                           Library{"Aiff24", "aif", {"-b", "24", "-r", "44100", "-c", "2"}},
                                           Library{"Aiff22k", "aiff", {"-b", "16", "-r", "22050", "-c", "1"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

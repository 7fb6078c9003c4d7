// Pad swap on a real library file: which sounds may replace a pad, the choice
// among the four best, the zones rebuilt around the new sound, the recent
// ring, the kit written again and the failure replies.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "kitgen/kit_editing.h"
#include "ops/swap.h"
#include "support.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using edit_test::S;
using records::SampleInfo;
using records::SwapPadRequest;

std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

std::vector<SampleInfo> four_pads() {
  return {S("/kit/kick.wav", "Kick"), S("/kit/snare.wav", "Snare"), S("/kit/hat.wav", "Hihat"),
          S("/kit/clap.wav", "Clap")};
}

struct SwapPad : testing::Test {
  edit_test::Library lib;
  kitgen::RecentSampleRing ring;
  kitgen::KitEditServices svc{lib.db, ring};

  bj::object swap(SwapPadRequest req) { return records::serialize(ops::swap_pad(svc, std::move(req))); }
  SwapPadRequest request(std::vector<SampleInfo> pads, std::uint64_t pad, std::vector<SampleInfo> pool) {
    SwapPadRequest r;
    r.current_samples = std::move(pads);
    r.pad_index = pad;
    r.pre_scanned_samples = std::move(pool);
    r.curation_mode = "extended";
    return r;
  }
};

TEST_F(SwapPad, PadIndexAtTheEndIsRefusedBeforeAnythingIsRead) {
  ASSERT_TRUE(db::upsert_sounds(lib.db, std::vector<SampleInfo>{S("/lib/kick2.wav", "Kick")}));
  auto r = swap(request(four_pads(), 4, {S("/pool/snare2.wav", "Snare")}));
  EXPECT_EQ(bj::value(r), bj::parse(R"({"status":"error","message":"Invalid pad index"})"));
  EXPECT_TRUE(ring.snapshot().empty());
  // An empty kit has no pad at all.
  EXPECT_EQ(swap(request({}, 0, {}))["message"], "Invalid pad index");
}

TEST_F(SwapPad, OnlyUnusedSoundsOfExactlyTheCategory) {
  auto pads = four_pads();
  // The pool holds the kit's own sounds, a lower-case "snare" and one fit sound.
  std::vector<SampleInfo> pool = {pads[1], pads[0], S("/pool/low.wav", "snare"), S("/pool/hat2.wav", "Hihat"),
                                  S("/pool/snare2.wav", "Snare")};
  for (int i = 0; i < 20; ++i) {
    auto r = swap(request(pads, 1, pool));
    ASSERT_EQ(r["status"], "success") << bj::serialize(r);
    EXPECT_EQ(r["replacement_sample"].at("filepath"), "/pool/snare2.wav");
  }
  // Nothing left once the fit sound is on another pad.
  pads[3] = S("/pool/snare2.wav", "Snare");
  auto none = swap(request(pads, 1, pool));
  EXPECT_EQ(bj::value(none), bj::parse(R"({"error":")" + std::string(kitgen::kNoPadCandidateError) + R"("})"));
}

TEST_F(SwapPad, ReplyShapeAndTheRing) {
  auto r = swap(request(four_pads(), 2, {S("/pool/hat2.wav", "Hihat")}));
  EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "selected_samples", "quadrant_samples", "replacement_sample",
                                               "quality_report", "layout_not_held"}));
  EXPECT_TRUE(r["quadrant_samples"].is_null());
  EXPECT_TRUE(r["layout_not_held"].is_null());  // nothing was exported
  const auto& pads = r["selected_samples"].as_array();
  ASSERT_EQ(pads.size(), 4u);
  EXPECT_EQ(pads[2].at("filepath"), "/pool/hat2.wav");
  EXPECT_EQ(pads[0].at("filepath"), "/kit/kick.wav");
  EXPECT_EQ(r["replacement_sample"], pads[2]);
  EXPECT_TRUE(r["quality_report"].as_object().contains("passes_strict_mode"));
  EXPECT_EQ(ring.snapshot(), (kitgen::PathSet{"/pool/hat2.wav"}));
}

TEST_F(SwapPad, ASoundOnlyInAZoneMayBecomeThePad) {
  auto req = request(four_pads(), 0, {S("/pool/kick2.wav", "Kick")});
  req.quadrant_samples = std::vector<SampleInfo>(16, S("/pool/kick2.wav", "Kick"));
  auto r = swap(std::move(req));
  EXPECT_EQ(r["replacement_sample"].at("filepath"), "/pool/kick2.wav");
}

TEST_F(SwapPad, ShortenedCopiesOnPadsKeepTheirSourcesOut) {
  // Pads that hold the exporter's cut copies: in the kit's sample folder, and
  // (a 2.x kit) beside the program, which the kit's name finds.
  std::vector<SampleInfo> pool;
  for (int i = 0; i < 6; ++i) pool.push_back(S("/lib/hat_" + std::to_string(i) + ".wav", "Hihat"));
  const std::vector<SampleInfo> pads = {S("/out/Dusk/Dusk_[TrackData]/001_hat_0.wav", "Hihat"),
                                        S("/out/Dusk/Dusk_[TrackData]/002_hat_1.wav", "Hihat"),
                                        S("/out/Dusk/003_hat_2.wav", "Hihat"), S("/lib/hat_3.wav", "Hihat")};
  auto req = request(pads, 0, pool);
  req.kit_name = "Dusk";  // no output folder: nothing is written
  std::set<std::string> seen;
  for (int i = 0; i < 60; ++i) {
    auto r = swap(req);
    ASSERT_EQ(r["status"], "success") << bj::serialize(r);
    seen.insert(edit_test::str(r["replacement_sample"].at("filepath")));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"/lib/hat_4.wav", "/lib/hat_5.wav"}));
}

TEST_F(SwapPad, EmptyPoolFallsBackToTheLibrary) {
  ASSERT_TRUE(db::upsert_sounds(lib.db, std::vector<SampleInfo>{S("/lib/clap2.wav", "Clap")}));
  // Nothing named at all, an empty pre-scanned list, and folders that hold nothing.
  SwapPadRequest none = request(four_pads(), 3, {});
  none.pre_scanned_samples.reset();
  SwapPadRequest empty = request(four_pads(), 3, {});
  SwapPadRequest folders = request(four_pads(), 3, {});
  folders.pre_scanned_samples.reset();
  folders.folder_paths = std::vector<std::string>{(lib.dir.path / "nothing").string()};
  for (auto* req : {&none, &empty, &folders})
    EXPECT_EQ(swap(*req)["replacement_sample"].at("filepath"), "/lib/clap2.wav");

  // use_library takes the library even when samples are given.
  SwapPadRequest lib_first = request(four_pads(), 3, {S("/pool/clap3.wav", "Clap")});
  lib_first.use_library = true;
  EXPECT_EQ(swap(lib_first)["replacement_sample"].at("filepath"), "/lib/clap2.wav");

  // An empty pool and an empty library: no candidate, the ring unchanged.
  ASSERT_TRUE(db::wipe_library(lib.db));
  const auto ring_before = ring.snapshot();
  auto r = swap(request(four_pads(), 3, {}));
  EXPECT_EQ(keys(r), std::vector<std::string>{"error"});
  EXPECT_EQ(ring.snapshot(), ring_before);
}

TEST_F(SwapPad, FoldersAreAnalysedWhenNoSamplesAreGiven) {
  edit_test::write_tone(lib.dir.path / "Folder A" / "Snare Tight.wav");
  edit_test::write_tone(lib.dir.path / "Folder B" / "Snare Fat.wav");
  SwapPadRequest req = request(four_pads(), 1, {});
  req.pre_scanned_samples.reset();
  req.folder_paths =
      std::vector<std::string>{(lib.dir.path / "Folder A").string(), (lib.dir.path / "Folder B").string()};
  std::set<std::string> seen;
  for (int i = 0; i < 40; ++i) seen.insert(std::string(swap(req)["replacement_sample"].at("filename").as_string()));
  EXPECT_EQ(seen, (std::set<std::string>{"Snare Tight.wav", "Snare Fat.wav"}));
}

TEST_F(SwapPad, ChoiceIsAmongTheFourBest) {
  // Ratings and usage spread the scores far beyond the jitter: b0..b3 above
  // 85, b4 and b5 well below.
  std::vector<SampleInfo> pool;
  for (int i = 0; i < 6; ++i) pool.push_back(S("/pool/b" + std::to_string(i) + ".wav", "Snare").rating(i < 4 ? 1 : 0));
  ASSERT_TRUE(db::upsert_sounds(lib.db, pool));
  ASSERT_TRUE(db::record_kit(lib.db, "old", "v", {"/pool/b4.wav", "/pool/b5.wav"}));
  std::map<std::string, int> seen;
  for (int i = 0; i < 400; ++i)
    ++seen[std::string(swap(request(four_pads(), 1, pool))["replacement_sample"].at("filepath").as_string())];
  EXPECT_EQ(seen.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_GT(seen["/pool/b" + std::to_string(i) + ".wav"], 0) << i;

  // With fewer than four, each can be chosen.
  std::set<std::string> three;
  for (int i = 0; i < 200; ++i)
    three.insert(std::string(
        swap(request(four_pads(), 1, {pool[4], pool[5], pool[0]}))["replacement_sample"].at("filepath").as_string()));
  EXPECT_EQ(three.size(), 3u);
}

TEST_F(SwapPad, RecentlyUsedSoundsLoseAgainstFreshOnes) {
  std::vector<SampleInfo> pool;
  for (int i = 0; i < 8; ++i) pool.push_back(S("/pool/h" + std::to_string(i) + ".wav", "Hihat"));
  // h0..h3 are in the ring, h4 in the last recorded kit: five lose 100.
  ring.remember({"/pool/h0.wav", "/pool/h1.wav", "/pool/h2.wav", "/pool/h3.wav"});
  ASSERT_TRUE(db::upsert_sounds(lib.db, pool));
  ASSERT_TRUE(db::record_kit(lib.db, "k", "v", {"/pool/h4.wav"}));
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i)
    seen.insert(std::string(swap(request(four_pads(), 2, pool))["replacement_sample"].at("filepath").as_string()));
  // Only three fresh sounds exist, so the fourth place goes to a recent one;
  // the fresh ones are always among the four.
  for (auto p : {"/pool/h5.wav", "/pool/h6.wav", "/pool/h7.wav"}) EXPECT_TRUE(seen.contains(p)) << p;
}

TEST_F(SwapPad, ZonesOfThePadAreRebuiltWhenTheListReachesThem) {
  std::vector<SampleInfo> pool = {S("/pool/snare2.wav", "Snare"), S("/pool/snare3.wav", "Snare"),
                                  S("/pool/snare4.wav", "Snare"), S("/pool/snare5.wav", "Snare")};
  auto zones_of = [](std::size_t n) {
    std::vector<SampleInfo> z;
    for (std::size_t i = 0; i < n; ++i) z.push_back(S("/zone/" + std::to_string(i) + ".wav", "Perc"));
    return z;
  };
  // Eight zones reach pad 1: zones 4..7 are rebuilt, numbered for pad 1.
  auto req = request(four_pads(), 1, pool);
  req.quadrant_samples = zones_of(8);
  req.kit_mode = "mpce_64";  // no export without a kit name
  auto r = swap(req);
  const auto& z = r["quadrant_samples"].as_array();
  ASSERT_EQ(z.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(z[i].at("filepath"), bj::value("/zone/" + std::to_string(i) + ".wav"));
  EXPECT_EQ(z[4].at("filepath"), r["replacement_sample"].at("filepath")) << "zone 0 is the pad's sound";
  std::set<std::string> paths;
  for (std::size_t q = 0; q < 4; ++q) {
    EXPECT_EQ(z[4 + q].at("pad_index"), 1);
    EXPECT_EQ(z[4 + q].at("quadrant_index"), q);
    EXPECT_EQ(z[4 + q].at("quadrant_code"), bj::value(std::string(kitgen::kQuadrantCodes[q])));
    paths.insert(std::string(z[4 + q].at("filepath").as_string()));
  }
  EXPECT_EQ(paths.size(), 4u) << "each zone its own sound";

  // Seven zones do not reach pad 1: they come back as sent.
  req.quadrant_samples = zones_of(7);
  auto short_list = swap(req);
  EXPECT_EQ(short_list["quadrant_samples"], bj::value(records::serialize_samples(zones_of(7))));
}

// The kit written again: the 16-pad form, the 64-zone form with the pad
// following its zone 0, and a failed export.
struct SwapPadExport : SwapPad {
  fs::path snd, out;
  void SetUp() override {
    snd = lib.dir.path / "snd";
    out = lib.dir.path / "out";
  }
  std::vector<SampleInfo> sixteen_real_pads() {
    std::vector<SampleInfo> pads;
    for (int p = 0; p < 16; ++p) {
      const fs::path f = snd / ("pad" + std::to_string(p) + ".wav");
      edit_test::write_tone(f, 100.0 + 20 * p);
      pads.push_back(S(f.string(), p == 5 ? "Snare" : "Perc" + std::to_string(p)));
    }
    return pads;
  }
};

TEST_F(SwapPadExport, SixteenPadKitIsWrittenAgain) {
  const fs::path fresh = snd / "fresh snare.wav";
  edit_test::write_tone(fresh, 330.0, 44100 * 3);  // 3 s, cut to the 2 s limit
  auto req = request(sixteen_real_pads(), 5, {S(fresh.string(), "Snare", 3.0f)});
  req.curation_mode = "short";
  req.kit_name = "Edit Kit";
  req.output_dir = out.string();
  auto r = swap(req);
  ASSERT_EQ(r["status"], "success") << bj::serialize(r);
  const fs::path kit = out / "Edit Kit";
  EXPECT_TRUE(fs::exists(kit / "Expansion.xml"));
  EXPECT_TRUE(fs::exists(kit / "Edit Kit.xtd"));
  EXPECT_TRUE(fs::exists(kit / "Edit Kit_[TrackData]" / "006_fresh snare.wav"));
  // The exporter shortened the new sound: the reply carries the cut file.
  const auto& rep = r["replacement_sample"].as_object();
  EXPECT_EQ(rep.at("filepath"), bj::value((kit / "Edit Kit_[TrackData]" / "006_fresh snare.wav").string()));
  EXPECT_LE(rep.at("duration").as_double(), 2.0 + 1e-6);
  EXPECT_EQ(r["selected_samples"].as_array()[5], r["replacement_sample"]);
}

TEST_F(SwapPadExport, SixtyFourZoneKitPadFollowsItsZoneZero) {
  auto pads = sixteen_real_pads();
  std::vector<SampleInfo> zones;
  for (std::size_t p = 0; p < 16; ++p)
    for (std::size_t q = 0; q < 4; ++q) {
      SampleInfo z = pads[p];
      z.pad_index = p;
      z.quadrant_index = q;
      zones.push_back(z);
    }
  const fs::path fresh = snd / "long snare.wav";
  edit_test::write_tone(fresh, 330.0, 44100 * 3);
  auto req = request(pads, 5, {S(fresh.string(), "Snare", 3.0f)});
  req.curation_mode = "short";
  req.kit_name = "Zone Kit";
  req.output_dir = out.string();
  req.kit_mode = "mpce_64";
  req.quadrant_samples = zones;
  auto r = swap(req);
  ASSERT_EQ(r["status"], "success") << bj::serialize(r);
  const auto& z = r["quadrant_samples"].as_array();
  ASSERT_EQ(z.size(), 64u);
  const std::string cut = (out / "Zone Kit" / "Zone Kit_[TrackData]" / "021_long snare.wav").string();
  EXPECT_EQ(z[20].at("filepath"), bj::value(cut)) << "the exporter rewrote zone 0 of pad 5";
  EXPECT_EQ(r["replacement_sample"].at("filepath"), bj::value(cut));
  EXPECT_EQ(r["replacement_sample"].at("duration"), z[20].at("duration"));
  EXPECT_TRUE(fs::exists(cut));
}

TEST_F(SwapPadExport, SixtyThreeZonesTakeTheSixteenPadExport) {
  auto pads = sixteen_real_pads();
  std::vector<SampleInfo> zones(63, pads[0]);
  const fs::path fresh = snd / "snare b.wav";
  edit_test::write_tone(fresh);
  auto req = request(pads, 5, {S(fresh.string(), "Snare")});
  req.kit_name = "Short Zones";
  req.output_dir = out.string();
  req.kit_mode = "mpce_64";
  req.quadrant_samples = zones;
  auto r = swap(req);
  ASSERT_EQ(r["status"], "success") << bj::serialize(r);
  EXPECT_EQ(r["quadrant_samples"].as_array()[20].at("filepath"), bj::value(fresh.string())) << "zones 20..23 rebuilt";
  // One file per pad: the 16-pad form.
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(out / "Short Zones" / "Short Zones_[TrackData]")) files += e.is_regular_file();
  EXPECT_EQ(files, 16u);
}

TEST_F(SwapPadExport, FailedExportAnswersOnlyTheErrorAndKeepsTheRing) {
  auto pads = sixteen_real_pads();
  pads[9].filepath = (snd / "gone.wav").string();
  const fs::path fresh = snd / "snare c.wav";
  edit_test::write_tone(fresh);
  auto req = request(pads, 5, {S(fresh.string(), "Snare")});
  req.kit_name = "Broken";
  req.output_dir = out.string();
  auto r = swap(req);
  ASSERT_EQ(keys(r), std::vector<std::string>{"error"});
  // The message names the file that stopped the export.
  EXPECT_EQ(r["error"], bj::value("Failed to export kit: Failed to read pad sample " + (snd / "gone.wav").string() +
                                  ": No such file or directory"));
  EXPECT_TRUE(ring.snapshot().contains(fresh.string()));

  // A folder of someone else's where a pad file belongs: the kit goes beside
  // it, and their folder stays.
  pads = sixteen_real_pads();
  fs::create_directories(out / "Blocked" / "Blocked_[TrackData]" / "004_pad3.wav" / "inside");
  req = request(pads, 5, {S(fresh.string(), "Snare")});
  req.kit_name = "Blocked";
  req.output_dir = out.string();
  r = swap(req);
  EXPECT_FALSE(r.contains("error")) << bj::serialize(r);
  EXPECT_TRUE(fs::is_directory(out / "Blocked" / "Blocked_[TrackData]" / "004_pad3.wav" / "inside"));
  EXPECT_TRUE(fs::is_regular_file(out / "Blocked 2" / "Blocked 2.xtd"));
}

}  // namespace

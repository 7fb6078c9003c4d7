// Zone swap: the zone position and its refusals, the labels of the new zone,
// the mirror into the pad list, the sounds a zone may take, and the 64-zone
// kit written again.
#include <gtest/gtest.h>

#include <set>

#include "kitgen/kit_editing.h"
#include "ops/swap.h"
#include "support.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using edit_test::S;
using records::SampleInfo;
using records::SwapQuadrantRequest;

// Boost.JSON objects iterate in insertion order, so comparing this list with an expected one
// checks the order of the reply's members as well as their names.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// The paths start with /pad/, apart from the /zone/ paths of zones_of, so a test can tell from a
// path which list a sound came from.
std::vector<SampleInfo> pads_of(std::size_t n) {
  std::vector<SampleInfo> v;
  for (std::size_t p = 0; p < n; ++p) v.push_back(S("/pad/" + std::to_string(p) + ".wav", "Snare"));
  return v;
}

// The flat list holds four zones per pad, so the zone at index i belongs to pad i / 4 at position
// i % 4. Index 18, for example, is pad 4, position 2.
std::vector<SampleInfo> zones_of(std::size_t n) {
  std::vector<SampleInfo> v;
  for (std::size_t i = 0; i < n; ++i) {
    SampleInfo z = S("/zone/" + std::to_string(i) + ".wav", "Snare");
    z.pad_index = i / 4;
    z.quadrant_index = i % 4;
    v.push_back(z);
  }
  return v;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own Library.
// The request helper varies only the number of zones, the pad list stays at 16, and no kit name or
// output folder is set.
struct SwapZone : testing::Test {
  edit_test::Library lib;
  SwapQuadrantRequest request(std::uint64_t p, std::uint64_t q, std::size_t zones, std::vector<SampleInfo> pool) {
    SwapQuadrantRequest r;
    r.pad_index = p;
    r.quadrant_index = q;
    r.current_samples = pads_of(16);
    r.quadrant_samples = zones_of(zones);
    r.pre_scanned_samples = std::move(pool);
    return r;
  }
  // The request is taken by value, so a test can send the same one repeatedly or alter it between
  // calls. Unlike the pad swap, this operation receives the database without a ring of recent
  // sounds.
  bj::object swap(SwapQuadrantRequest r) { return records::serialize(ops::swap_zones(lib.db, std::move(r))); }
};

TEST_F(SwapZone, ShortenedCopiesInZonesKeepTheirSourcesOut) {
  std::vector<SampleInfo> pool;
  for (int i = 0; i < 5; ++i) pool.push_back(S("/lib/snare_" + std::to_string(i) + ".wav", "Snare"));
  // The target is zone 1. The copies in zones 0, 2, 3 and 5 stand for snare_0 to snare_3, which
  // leaves snare_4 as the one free source. The request names no kit, so the sources must be
  // recognised without its name.
  auto req = request(0, 1, 16, pool);
  // Zones 0, 2 and 3 of pad 0 and a zone of pad 1 hold cut copies.
  req.quadrant_samples[0].filepath = "/out/Dusk/Dusk_[TrackData]/001_snare_0.wav";
  req.quadrant_samples[2].filepath = "/out/Dusk/Dusk_[TrackData]/003_snare_1.wav";
  req.quadrant_samples[3].filepath = "/out/Dusk/Dusk_[TrackData]/004_snare_2.wav";
  req.quadrant_samples[5].filepath = "/out/Dusk/Dusk_[TrackData]/006_snare_3.wav";
  // The swap picks among several candidates, so a single run could return snare_4 by luck even if
  // the other sources were let in.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(swap(req)["replacement_sample"].at("filepath"), "/lib/snare_4.wav");
}

TEST_F(SwapZone, ZonePositionAndRefusals) {
  const std::vector<SampleInfo> pool = {S("/pool/new.wav", "Snare")};
  struct Case {
    std::uint64_t p, q;
    std::size_t zones;
    std::optional<std::size_t> changed;  // none: refused
  };
  // The changed index is 4 * P + Q, so P=15, Q=3 gives 63, the last of 64. P=4, Q=0 gives 16, one
  // past the end of a 16-zone list. For P = 2^62 the product wraps to 0 in 64 bits, so a check on
  // the computed index alone would accept it as zone 0.
  const Case cases[] = {
      {0, 3, 64, 3},  {15, 3, 64, 63}, {16, 0, 64, {}}, {0, 4, 64, {}},  // Q = 4 stays refused inside the list
      {3, 3, 16, 15}, {4, 0, 16, {}},  {0, 0, 0, {}},   {std::uint64_t(1) << 62, 0, 64, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "P=" << c.p << " Q=" << c.q << " zones=" << c.zones);
    auto r = swap(request(c.p, c.q, c.zones, pool));
    // A refused position answers with status and message, whereas a failed export answers with a
    // lone error member.
    if (!c.changed) {
      EXPECT_EQ(bj::value(r), bj::parse(R"({"status":"error","message":"Invalid quadrant index"})"));
      continue;
    }
    ASSERT_EQ(keys(r), (std::vector<std::string>{"status", "quadrant_samples", "selected_samples", "replacement_sample",
                                                 "kit_mode", "layout_not_held"}));
    const auto& z = r["quadrant_samples"].as_array();
    ASSERT_EQ(z.size(), c.zones);
    // The expected list is built afresh from the same helper, so whole zone objects are compared,
    // labels included, and not just their paths.
    const auto before = records::serialize_samples(zones_of(c.zones));
    for (std::size_t i = 0; i < c.zones; ++i)
      if (i == *c.changed)
        EXPECT_EQ(z[i].at("filepath"), "/pool/new.wav");
      else
        EXPECT_EQ(z[i], before[i]) << "zone " << i << " untouched";
    EXPECT_EQ(r["replacement_sample"], z[*c.changed]);
  }
}

TEST_F(SwapZone, LabelsOfTheNewZone) {
  for (std::uint64_t q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    auto r = swap(request(2, q, 64, {S("/pool/new.wav", "Snare")}));
    const auto& z = r["replacement_sample"].as_object();
    EXPECT_EQ(z.at("pad_index"), 2);
    EXPECT_EQ(z.at("quadrant_index"), q);
    EXPECT_EQ(z.at("quadrant_code"), bj::value(std::string(kitgen::quadrant_code(q))));
    EXPECT_EQ(z.at("quadrant_role"), bj::value(std::string(kitgen::default_quadrant_role(q))));
  }
  // The loop compares the reply with these same helpers, so the literals are what pin the actual
  // texts.
  EXPECT_EQ(kitgen::quadrant_code(2), "UL");
  EXPECT_EQ(kitgen::default_quadrant_role(3), "Accent / Rim");

  auto req = request(2, 1, 64, {S("/pool/new.wav", "Snare")});
  req.target_role = "Flam";
  auto r = swap(req);
  EXPECT_EQ(r["replacement_sample"].at("quadrant_role"), "Flam");
  EXPECT_EQ(r["replacement_sample"].at("filepath"), "/pool/new.wav") << "the role changes the label only";
}

TEST_F(SwapZone, ZoneZeroAlsoReplacesThePad) {
  // Pad 7, position 0 is zone 28. The pad entry must equal the new zone as a whole object, so it
  // carries the zone labels too.
  auto r0 = swap(request(7, 0, 64, {S("/pool/new.wav", "Snare")}));
  const auto& pads0 = r0["selected_samples"].as_array();
  EXPECT_EQ(pads0[7], r0["replacement_sample"]);
  for (std::uint64_t q = 1; q < 4; ++q) {
    auto r = swap(request(7, q, 64, {S("/pool/new.wav", "Snare")}));
    EXPECT_EQ(r["selected_samples"], bj::value(records::serialize_samples(pads_of(16)))) << q;
  }
  // A zone whose pad has no record leaves the pad list as it is.
  auto req = request(7, 0, 64, {S("/pool/new.wav", "Snare")});
  // Zone 28 still exists in the 64-zone list, so the request is accepted although pad index 7 lies
  // past the three pads. The list must not grow to reach it.
  req.current_samples = pads_of(3);
  EXPECT_EQ(swap(req)["selected_samples"].as_array().size(), 3u);
}

TEST_F(SwapZone, NothingQualifiesGivesTheZonesOwnSoundRelabelled) {
  // Every pool sound is already in a zone, or a loop.
  auto req = request(4, 2, 64, {S("/zone/3.wav", "Snare"), S("/pool/Snare Loop.wav", "Snare", 4.0f)});
  req.target_role = "Ghost";
  auto r = swap(req);
  const auto& z = r["replacement_sample"].as_object();
  // Pad 4, position 2 is index 4 * 4 + 2 = 18, so this is the sound the zone already held.
  EXPECT_EQ(z.at("filepath"), "/zone/18.wav");
  EXPECT_EQ(z.at("quadrant_code"), "UL");
  EXPECT_EQ(z.at("quadrant_role"), "Ghost");
}

TEST_F(SwapZone, AvoidsZoneSoundsButNotPadSounds) {
  // /pad/9.wav is on a pad only, /zone/40.wav in a zone.
  std::set<std::string> seen;
  // Zone 40 belongs to pad 10 while the target is zone 5 on pad 1, so the exclusion reaches beyond
  // the target pad's own zones. Repeating the swap guards against a lucky pick.
  for (int i = 0; i < 60; ++i)
    seen.insert(std::string(
        swap(request(1, 1, 64, {S("/zone/40.wav", "Snare"), S("/pad/9.wav", "Snare")}))["replacement_sample"]
            .at("filepath")
            .as_string()));
  EXPECT_EQ(seen, std::set<std::string>{"/pad/9.wav"});
}

TEST_F(SwapZone, TargetCategoryChangesTheSearch) {
  const std::vector<SampleInfo> pool = {S("/pool/snare.wav", "Snare"), S("/pool/kick.wav", "Kick")};
  // Without a target category the search stays with Snare. Zone and pad are both Snare here, so
  // this does not show which of them supplies it.
  auto own = swap(request(0, 1, 64, pool));
  EXPECT_EQ(own["replacement_sample"].at("filepath"), "/pool/snare.wav");
  auto req = request(0, 1, 64, pool);
  // The lower-case name still finds the sound filed under Kick, whereas the pad swap accepts only
  // the exact category spelling.
  req.target_category = "kick";
  EXPECT_EQ(swap(req)["replacement_sample"].at("filepath"), "/pool/kick.wav");
}

TEST_F(SwapZone, PoolFallsBackToTheLibrary) {
  ASSERT_TRUE(db::upsert_sounds(lib.db, std::vector<SampleInfo>{S("/lib/snare.wav", "Snare")}));
  auto req = request(0, 2, 64, {});
  // The helper stores an empty list, and reset turns that into no list at all.
  req.pre_scanned_samples.reset();
  EXPECT_EQ(swap(req)["replacement_sample"].at("filepath"), "/lib/snare.wav");
}

TEST_F(SwapZone, KitIsWrittenAgainInSixtyFourZones) {
  const fs::path snd = lib.dir.path / "snd";
  std::vector<SampleInfo> zones;
  for (std::size_t i = 0; i < 64; ++i) {
    const fs::path f = snd / ("z" + std::to_string(i) + ".wav");
    edit_test::write_tone(f, 100.0 + i);
    SampleInfo z = S(f.string(), "Snare", 0.1f);
    z.pad_index = i / 4;
    z.quadrant_index = i % 4;
    zones.push_back(z);
  }
  const fs::path fresh = snd / "fresh.wav";
  edit_test::write_tone(fresh, 440.0, 44100 * 5);
  // No zones are generated because the real ones replace them on the next line. The pad list still
  // names /pad/ files this test never writes, so a successful export shows that the audio comes
  // from the zones.
  auto req = request(15, 3, 0, {S(fresh.string(), "Snare", 5.0f)});
  req.quadrant_samples = zones;
  req.kit_name = "Zones Again";
  req.output_dir = (lib.dir.path / "out").string();
  auto r = swap(req);
  ASSERT_EQ(r["status"], "success") << bj::serialize(r);
  const fs::path samples = lib.dir.path / "out" / "Zones Again" / "Zones Again_[TrackData]";
  // File numbers start at 1, so zone 15 * 4 + 3 = 63 is written with the prefix 064.
  EXPECT_TRUE(fs::exists(samples / "064_fresh.wav"));
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(samples)) files += e.is_regular_file();
  EXPECT_EQ(files, 64u);
  // No trimming, and the reply keeps the source path.
  EXPECT_EQ(r["replacement_sample"].at("filepath"), bj::value(fresh.string()));
  EXPECT_EQ(fs::file_size(samples / "064_fresh.wav"), fs::file_size(fresh));

  // A missing sound fails the export with the error alone.
  req.quadrant_samples.at(10).filepath = (snd / "gone.wav").string();
  auto bad = swap(req);
  // The request still targets zone 63, and the missing file sits in zone 10, so a zone the swap
  // does not touch is enough to fail the whole reply.
  ASSERT_EQ(keys(bad), std::vector<std::string>{"error"});
  EXPECT_TRUE(std::string(bad["error"].as_string()).starts_with("Failed to export kit: "));
}

}  // namespace

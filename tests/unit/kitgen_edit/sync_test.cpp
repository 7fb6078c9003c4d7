// Kit sync: the zone list a four-zone sync writes, when a sync writes four
// zones per pad, and the reply of a written and of a failed kit.
#include <gtest/gtest.h>

#include <cstdio>

#include "kitgen/kit_editing.h"
#include "ops/kit_sync.h"
#include "support.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using edit_test::S;
using records::SampleInfo;

std::vector<SampleInfo> pads_of(std::size_t n) {
  std::vector<SampleInfo> v;
  for (std::size_t p = 0; p < n; ++p) {
    SampleInfo s = S("/pad/" + std::to_string(p) + ".wav", "Kick");
    s.quadrant_code = "keep";
    v.push_back(s);
  }
  return v;
}

TEST(SyncZoneList, ZonesComeFromTheListOrFromTheirPad) {
  const auto pads = pads_of(16);
  std::vector<SampleInfo> zones;
  for (std::size_t i = 0; i < 10; ++i) {
    SampleInfo z = S("/zone/" + std::to_string(i) + ".wav", "Snare");
    z.pad_index = 99;  // kept as sent
    zones.push_back(z);
  }
  zones[5].filepath.clear();  // an entry without a file is filled from its pad
  const auto out = kitgen::sync_zone_list(pads, zones);
  ASSERT_EQ(out.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    if (i < 10 && i != 5) {
      EXPECT_EQ(out[i], zones[i]) << "a zone with a file is taken unchanged";
      continue;
    }
    SampleInfo expect = pads[i / 4];
    expect.pad_index = i / 4;
    expect.quadrant_index = i % 4;
    EXPECT_EQ(out[i], expect);
  }
  EXPECT_EQ(out[5].quadrant_code, "keep") << "the pad's own labels stay";
}

TEST(SyncZoneList, MissingPadsGiveEmptyRecordsAndExtraEntriesAreIgnored) {
  auto zones = std::vector<SampleInfo>(70, S("/zone/x.wav", "Snare"));
  zones[12].filepath.clear();  // pad 3, beyond the two pads
  zones[69].filepath = "/zone/extra.wav";
  const auto out = kitgen::sync_zone_list(pads_of(2), zones);
  ASSERT_EQ(out.size(), 64u);
  SampleInfo empty;
  empty.pad_index = 3;
  empty.quadrant_index = 0;
  EXPECT_EQ(out[12], empty);
  for (const auto& z : out) EXPECT_NE(z.filepath, "/zone/extra.wav");

  // No zones at all: every pad's sound in all four zones.
  const auto from_pads = kitgen::sync_zone_list(pads_of(17), std::nullopt);
  ASSERT_EQ(from_pads.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(from_pads[i].filepath, "/pad/" + std::to_string(i / 4) + ".wav");
    EXPECT_EQ(from_pads[i].quadrant_index, i % 4);
  }
}

struct SyncKit : testing::Test {
  fixture::TempDir dir;
  std::vector<SampleInfo> real_pads(std::size_t n) {
    std::vector<SampleInfo> v;
    for (std::size_t p = 0; p < n; ++p) {
      const fs::path f = dir.path / "snd" / ("p" + std::to_string(p) + ".wav");
      edit_test::write_tone(f, 100.0 + 10 * p);
      v.push_back(S(f.string(), "Perc"));
    }
    return v;
  }
  std::size_t sample_files(const std::string& kit) {
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(dir.path / "out" / kit / (kit + "_[TrackData]"))) n += e.is_regular_file();
    return n;
  }
  records::SyncKitRequest request(const std::string& name, bool mpce) {
    records::SyncKitRequest r;
    r.kit_name = name;
    r.output_dir = (dir.path / "out").string();
    r.is_mpce = mpce;
    r.selected_samples = real_pads(16);
    return r;
  }
};

TEST_F(SyncKit, WhenFourZonesAreWritten) {
  // One sound per pad.
  auto plain = records::serialize(ops::sync_kit(request("Plain", false)));
  EXPECT_EQ(plain["status"], "success");
  EXPECT_EQ(plain["output_folder"], bj::value((dir.path / "out" / "Plain").string()));
  EXPECT_FALSE(plain.contains("quadrant_samples")) << "one sound per pad answers no zones";
  EXPECT_EQ(sample_files("Plain"), 16u);

  // is_mpce without zones: 64 zones from the pads.
  (void)ops::sync_kit(request("Mpce", true));
  EXPECT_EQ(sample_files("Mpce"), 64u);

  // Zones given while is_mpce is false still write four zones per pad.
  auto req = request("Zoned", false);
  req.quadrant_samples = std::vector<SampleInfo>{req.selected_samples[3]};
  ASSERT_EQ(records::serialize(ops::sync_kit(req))["status"], "success");
  EXPECT_EQ(sample_files("Zoned"), 64u);
  EXPECT_TRUE(fs::exists(dir.path / "out" / "Zoned" / "Zoned_[TrackData]" / "001_p3.wav"));

  // An empty zone list is no zone list.
  auto empty = request("Empty Zones", false);
  empty.quadrant_samples = std::vector<SampleInfo>{};
  (void)ops::sync_kit(empty);
  EXPECT_EQ(sample_files("Empty Zones"), 16u);
}

TEST_F(SyncKit, TargetVersionReachesTheExporter) {
  (void)ops::sync_kit(request("Current", false));
  EXPECT_TRUE(fs::exists(dir.path / "out" / "Current" / "Current.xtd")) << "absent means 3.10";
  auto old = request("Legacy", false);
  old.target_os = "2.6";
  (void)ops::sync_kit(old);
  EXPECT_TRUE(fs::exists(dir.path / "out" / "Legacy" / "Legacy.xpm"));
  EXPECT_FALSE(fs::exists(dir.path / "out" / "Legacy" / "Legacy.xtd"));
}

// The reply's records name the copies written: under the sample folder, or at
// the top of the kit for a 2.x program. A pad of a four-zone kit names the
// copy of the first zone playing its sound, else of its first zone.
TEST_F(SyncKit, ReplyNamesTheCopiesWritten) {
  struct Case {
    const char* kit;
    const char* target_os;
    bool zones;
    const char* folder;  // where the copies are, below the kit folder
  };
  for (const Case& c : {Case{"Pads", "3.10", false, "Pads_[TrackData]"}, Case{"Old Pads", "2.6", false, ""},
                        Case{"Zones", "3.10", true, "Zones_[TrackData]"}, Case{"Old Zones", "2.6", true, ""}}) {
    SCOPED_TRACE(c.kit);
    auto req = request(c.kit, c.zones);
    req.target_os = c.target_os;
    if (c.zones) {
      // Pad 2 plays its own sound only in its third zone, pad 5 nowhere.
      std::vector<SampleInfo> zones(64);
      const auto other = real_pads(20);
      zones[8] = other[16];
      zones[9] = other[17];
      for (std::size_t q = 0; q < 4; ++q) zones[20 + q] = other[18];
      req.quadrant_samples = zones;
    }
    auto r = records::serialize(ops::sync_kit(req));
    ASSERT_EQ(r["status"], "success") << r;
    const fs::path kit = dir.path / "out" / c.kit;
    const fs::path copies = *c.folder ? kit / c.folder : kit;
    const auto& pads = r["selected_samples"].as_array();
    ASSERT_EQ(pads.size(), 16u);
    auto path_of = [](const bj::value& rec) { return fs::path(std::string(rec.at("filepath").as_string())); };
    if (!c.zones) {
      EXPECT_FALSE(r.contains("quadrant_samples"));
      for (std::size_t p = 0; p < 16; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "%03zu_p%zu.wav", p + 1, p);
        EXPECT_EQ(path_of(pads[p]), copies / name);
        EXPECT_TRUE(fs::is_regular_file(path_of(pads[p]))) << pads[p];
      }
      continue;
    }
    const auto& zones = r["quadrant_samples"].as_array();
    ASSERT_EQ(zones.size(), 64u);
    for (const auto& z : zones) {
      EXPECT_EQ(path_of(z).parent_path(), copies);
      EXPECT_TRUE(fs::is_regular_file(path_of(z))) << z;
    }
    EXPECT_EQ(path_of(zones[10]).filename(), "011_p2.wav") << "the gap filled from pad 2";
    EXPECT_EQ(pads[2].at("filepath"), zones[10].at("filepath")) << "pad 2 plays its sound in its third zone";
    EXPECT_EQ(pads[5].at("filepath"), zones[20].at("filepath")) << "pad 5 is heard only through its zones";
    EXPECT_EQ(pads[0].at("filepath"), zones[0].at("filepath"));
    EXPECT_EQ(pads[2].at("category_heuristic"), "Perc");
  }
}

TEST_F(SyncKit, FailureIsAnErrorWithTheExportersText) {
  auto req = request("Broken", true);
  req.selected_samples[4].filepath = (dir.path / "missing.wav").string();
  auto r = records::serialize(ops::sync_kit(req));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r["status"], "error");
  EXPECT_TRUE(std::string(r["message"].as_string()).starts_with("Failed to sync kit: ")) << r["message"];
}

}  // namespace

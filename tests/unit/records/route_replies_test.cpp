// The replies the routes build from records: the keys in the order the UI
// and the peers have always read them, and the keys a reply carries only
// sometimes present or left out (never written as null), each shown both ways.
#include "records/auto_route_replies.h"
#include "records/builder_route_replies.h"
#include "records/frame_replies.h"
#include "records/library_route_replies.h"

#include <gtest/gtest.h>

#include "json/writer.h"

#include <string>
#include <vector>

namespace {

using namespace records;

// Copies out the top-level keys from front to back; objects nested in the values are not entered.
// Boost.JSON iterates members in insertion order, so comparing two such lists checks order,
// missing keys and extra keys at once.
std::vector<std::string> keys_of(const boost::json::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// One reply, already encoded, next to the keys it must have. The label in `reply` takes no part in
// the comparison; it tells which row failed, so rows for the same record also name the state they
// show.
struct KeyCase {
  const char* reply;
  boost::json::object encoded;
  std::vector<std::string> keys;
};

TEST(RouteReplies, KeysInOrderAndOptionalKeysLeftOut) {
  // Being non-empty, this list makes `layout_not_held` appear in the AutoKitReply and
  // AutoPackReply rows that pass it. Its text does not matter, since the rows compare keys and not
  // values.
  const std::vector<std::string> sometimes = {"layout"};
  const KeyCase cases[] = {
      {"AutoKitReply, no layout", AutoKitReply{}.serialize(), {"status", "kit"}},
      {"AutoKitReply, layout and sounds left out",
       AutoKitReply{{}, std::vector<std::string>{}, sometimes, {{"/a.wav", "gone"}}}.serialize(),
       {"status", "kit", "layout_not_held", "left_out"}},
      {"AutoPackReply, plain",
       AutoPackReply{}.serialize(),
       {"status", "pack_name", "pack_folder", "kit_count", "kits", "artwork_path", "artwork_note"}},
      {"AutoPackReply, sounds left out and a layout",
       AutoPackReply{"P", "/p", {}, "", "", {{"/a.wav", "gone"}}, sometimes}.serialize(),
       {"status", "pack_name", "pack_folder", "kit_count", "kits", "artwork_path", "artwork_note", "left_out",
        "layout_not_held"}},
      {"AutoImageReply, made", AutoImageReply{"/c.jpg", "sd_webui", {}}.serialize(),
       {"status", "image_path", "engine"}},
      {"AutoImageReply, drawn instead", AutoImageReply{"/c.jpg", "procedural_fallback", "why"}.serialize(),
       {"status", "image_path", "engine", "message"}},
      {"AutoChopKitReply",
       AutoChopKitReply{}.serialize(),
       {"status", "kit_name", "vibe", "output_dir", "xtd_path", "artwork_path", "chops", "program_files"}},
      {"AutoKeygroupReply",
       AutoKeygroupReply{}.serialize(),
       {"status", "package_path", "instrument_name", "root_note", "glide_sec", "root_note_source", "detected_note",
        "detected_hz", "message", "went_beside", "program_files"}},
      {"CoverPreviewReply, dropped", CoverPreviewReply{}.serialize(),
       {"status", "artwork_path", "width", "height", "original_width", "original_height", "message"}},
      {"CoverPreviewReply, applied", CoverPreviewReply{"/c.jpg", "/o.png", 10, 20, "m"}.serialize(),
       {"status", "artwork_path", "original_path", "width", "height", "original_width", "original_height",
        "message"}},
      {"ArtworkFailedReply", ArtworkFailedReply{"why"}.serialize(), {"status", "message", "can_fallback_procedural"}},
      {"BuilderScanReply", BuilderScanReply{}.serialize(), {"status", "kits", "total", "bundle_artwork"}},
      {"RecatalogStatusReply, running", RecatalogStatusReply{}.serialize(),
       {"running", "processed", "total", "reclassified", "by", "cancelled", "unreadable_count", "unreadable"}},
      {"RecatalogStatusReply, stopped short", RecatalogStatusReply{false, 0, 0, 0, false, 0, {}, "disk full"}.serialize(),
       {"running", "processed", "total", "reclassified", "by", "cancelled", "unreadable_count", "unreadable",
        "error"}},
      {"AddPathReply", AddPathReply{}.serialize(),
       {"status", "path", "files_found", "total_files", "checkpoint_index", "message", "unreadable"}},
      {"ResumeScanReply", ResumeScanReply{}.serialize(),
       {"status", "path", "newly_processed", "checkpoint_index", "total_files", "scan_status", "message",
        "unreadable"}},
      {"PickedFolderReply, cancelled", PickedFolderReply{}.serialize(), {"status"}},
      {"PickedFileReply, a picture", PickedFileReply{"/c.png", std::nullopt}.serialize(), {"status", "file_path"}},
      {"PickedFileReply, a sound", PickedFileReply{"/k.wav", SampleInfo{}}.serialize(),
       {"status", "file_path", "sample"}},
      {"PickedFilesReply, cancelled", PickedFilesReply{true, {}, {}}.serialize(),
       {"status", "file_paths", "samples"}},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each row that differs.
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.encoded), c.keys) << c.reply;
}

// What is absent where a key stays is null, and the fixed values are written
// as the routes always wrote them.
TEST(RouteReplies, AbsentValuesAndFixedWords) {
  // The whole text is compared, so key order, number format (0.05, not an exponent) and the lack
  // of spaces count too. The two empty optionals become `null` and the two empty lists `[]`; their
  // keys stay in place.
  EXPECT_EQ(json::serialize(AutoKeygroupReply{"/k", "808", 36, 0.05, "default", std::nullopt, std::nullopt, "", {}, {}}.serialize()),
            R"({"status":"success","package_path":"/k","instrument_name":"808","root_note":36,"glide_sec":0.05,)"
            R"("root_note_source":"default","detected_note":null,"detected_hz":null,"message":"","went_beside":[],)"
            R"("program_files":[]})");
  EXPECT_EQ(json::serialize(DefaultOutputDirReply{"/out", "linux", std::nullopt}.serialize()),
            R"({"path":"/out","platform":"linux","home":null})");
  // The `true` turns the status into `cancelled`, while both lists stay in the reply as empty
  // arrays.
  EXPECT_EQ(json::serialize(PickedFilesReply{true, {}, {}}.serialize()),
            R"({"status":"cancelled","file_paths":[],"samples":[]})");
  // The caller gives just the count, 3; the status and `by` come from the record.
  EXPECT_EQ(json::serialize(RecatalogStartedReply{3}.serialize()), R"({"status":"started","queued":3,"by":"rule"})");
  // 2 goes to `total_found` and the list to `unreadable`; `pruned` is not passed and comes out as
  // 0.
  EXPECT_EQ(json::serialize(RescanReply{2, {"/x.wav"}}.serialize()),
            R"({"status":"success","total_found":2,"pruned":0,"unreadable":["/x.wav"]})");
}

// Each folder of the figures gets the sounds it holds (its categories added
// up) and its unreadable files; a recent kit its stars only when the ratings
// could be read, 0 for one never rated.
TEST(RouteReplies, LibraryStatsAddsWhatEachFolderAndKitHolds) {
  LibraryStatsReply r;
  // The second folder keeps its defaults, to show what a folder that holds nothing gets.
  r.stats.scan_paths.resize(2);
  // The reply must add these up to 2 + 3 = 5.
  r.stats.scan_paths[0].category_counts = {{"Kick", 2}, {"Snare", 3}};
  r.stats.recent_kits = {RecentKitItem{7, "A", "", ""}, RecentKitItem{8, "B", "", ""}};
  // Matched to `scan_paths` by position: the bad file belongs to folder 0, and folder 1 has an
  // empty list.
  r.unreadable_by_folder = {{"/a/bad.wav"}, {}};
  // `kit_ratings` is not set yet, which is the case where the ratings could not be read.
  const auto unrated = r.serialize();
  const auto& folders = unrated.at("scan_paths").as_array();
  EXPECT_EQ(folders[0].at("sound_count"), 5);
  EXPECT_EQ(json::serialize(folders[0].at("unreadable_files")), R"(["/a/bad.wav"])");
  EXPECT_EQ(folders[1].at("sound_count"), 0);
  // The key is written even for an empty list, as the folder's last one.
  EXPECT_EQ(keys_of(folders[1].as_object()).back(), "unreadable_files");
  EXPECT_FALSE(unrated.at("recent_kits").as_array()[0].as_object().contains("prompt_rating"));

  // Keyed by kit id. Setting the map brings `prompt_rating` into the reply: kit 7 has no entry and
  // must show 0, kit 8 must show 4.
  r.kit_ratings = std::map<std::int64_t, std::int32_t>{{8, 4}};
  const auto rated = r.serialize();
  EXPECT_EQ(rated.at("recent_kits").as_array()[0].at("prompt_rating"), 0);
  EXPECT_EQ(rated.at("recent_kits").as_array()[1].at("prompt_rating"), 4);
}

}  // namespace

// Reply records: every key in declaration order, null for absent values
// except where a record leaves keys out, 32-bit floats through their widening,
// count maps as objects; a few records checked as exact text.
#include "json/writer.h"
#include "records/auto_replies.h"
#include "records/auto_route_replies.h"
#include "records/builder_replies.h"
#include "records/builder_route_replies.h"
#include "records/drive_replies.h"
#include "records/drive_outcomes.h"
#include "records/duplicate_replies.h"
#include "records/enhancer_job_replies.h"
#include "records/frame_replies.h"
#include "records/kit_reports.h"
#include "records/library_replies.h"
#include "records/library_route_replies.h"
#include "records/midi_replies.h"
#include "records/vault_replies.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace records;

// Holds the reply records to the JSON their readers depend on. Two large tables compare the key
// lists of records built with chosen values, and smaller tests compare exact text or single values
// where number format, null or wording matters. The path is the same throughout: fill a record,
// call serialize() to get an object, then read its keys with keys_of or turn it into text with
// json::serialize. The tests share no state, so a new record needs only a new row, plus a text
// test if its values have rules of their own.
std::vector<std::string> keys_of(const boost::json::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

// One row of a key table. The record text is only the label shown on failure. The object is held
// by value, so a row can be built from a temporary reply, and the keys are a vector because their
// order counts as much as their presence.
struct KeyCase {
  const char* record;
  boost::json::object encoded;
  std::vector<std::string> keys;
};

// Default-built records are enough here: an absent value must still write its key, so an optional
// member that dropped its key when empty would shorten the list and fail. Adding, removing or
// moving a member means editing its row in the same change.
TEST(ReplyRecords, EveryKeyInDeclarationOrder) {
  const KeyCase cases[] = {
      {"LibraryStats",
       LibraryStats{}.serialize(),
       {"total_sounds", "categories", "scan_paths", "kits_generated", "recently_used_count", "fresh_count",
        "offline_sound_count", "offline_paths", "recent_kits", "unreadable_count"}},
      {"RecentKitItem", RecentKitItem{}.serialize(), {"id", "kit_name", "vibe", "created_at"}},
      {"ScanPathItem",
       ScanPathItem{}.serialize(),
       {"path", "files_found", "last_scanned_at", "online", "total_files", "checkpoint_index", "checkpoint_last_file",
        "status", "key_distribution", "category_counts"}},
      {"KitQualityReport",
       KitQualityReport{}.serialize(),
       {"tonal_root_note", "tonal_total", "tonal_compatibility_ratio", "tonal_clashes", "category_counts",
        "missing_core_categories", "spectral_masking_score", "kick_808_decoupled", "collision_guard_notes",
        "passes_strict_mode", "repeated_sounds", "roles_without_candidates"}},
      {"AudioDetail",
       AudioDetail{}.serialize(),
       {"filepath",
        "filename",
        "file_size_bytes",
        "sample_rate",
        "channels",
        "bit_depth",
        "duration",
        "analyzed_seconds",
        "peak_db",
        "rms_db",
        "crest_db",
        "attack_ms",
        "decay_ms",
        "punch",
        "brightness_hz",
        "rolloff_hz",
        "bandwidth_hz",
        "flatness",
        "zero_crossing_rate",
        "band_energy",
        "pitch_hz",
        "note",
        "bpm",
        "stereo_width",
        "category_heuristic",
        "perc_type",
        "waveform"}},
      {"BandEnergy", BandEnergy{}.serialize(), {"band", "range", "pct"}},
      {"DuplicateScanReport",
       DuplicateScanReport{}.serialize(),
       {"total_scanned", "duplicate_groups_count", "total_duplicates_found", "groups"}},
      {"DuplicateGroup",
       DuplicateGroup{}.serialize(),
       {"group_id", "match_type", "similarity_score", "original", "duplicates"}},
      {"DuplicateSoundItem",
       DuplicateSoundItem{}.serialize(),
       {"id", "filepath", "filename", "category", "duration", "note", "pitch_hz", "brightness", "peak_db", "rms_db",
        "file_size_bytes", "pad_index", "match_type", "similarity_score"}},
      {"TweakDuplicateResult",
       TweakDuplicateResult{}.serialize(),
       {"status", "original_path", "output_path", "filename", "tweak_vibe", "applied_notes", "peak_db", "rms_db",
        "note", "pitch_hz", "duration_sec", "target_pad"}},
      {"TweakVibeInfo", TweakVibeInfo{}.serialize(), {"id", "name", "description", "badge", "icon", "color"}},
      {"HardwareAuditResult",
       HardwareAuditResult{}.serialize(),
       {"status", "mpc_hardware_detected", "volumes_scanned", "desktop_310_installed", "pairing_alert",
        "emergency_recovery_shortcut"}},
      {"VolumeAudit",
       VolumeAudit{}.serialize(),
       {"name", "path", "is_mpc", "format_ok", "fs_type", "free_space_gb", "has_img_firmware", "firmware_files"}},
      {"RemovableDriveInfo",
       RemovableDriveInfo{}.serialize(),
       {"name", "mount_path", "total_bytes", "free_bytes", "free_formatted", "fs_type", "is_writable",
        "has_mpc_structure", "has_expansions_folder", "has_programs_folder"}},
      {"NativeMidiDevice", NativeMidiDevice{}.serialize(), {"id", "name", "manufacturer", "is_connected"}},
      {"NativeMidiEvent",
       NativeMidiEvent{}.serialize(),
       {"event_type", "note", "velocity", "channel", "device_name", "timestamp_ms", "seq"}},
      {"ThemeInfo", ThemeInfo{}.serialize(), {"id", "label", "keywords", "names"}},
      {"KitSource", KitSource{}.serialize(), {"name", "path", "sample_count", "patch_count", "midi_count"}},
      {"KitBuildSummary",
       KitBuildSummary{}.serialize(),
       {"name", "display_name", "programs", "samples", "midi", "renamed", "artwork_status", "unresolved_references",
        "missing_samples", "relinked_references", "left_out", "artwork_note", "artwork_size", "card_renames"}},
      {"BuildProgress",
       BuildProgress{}.serialize(),
       {"is_running", "cancel_requested", "current_kit", "current_index", "total_kits", "built_count", "skipped_count",
        "renamed_count", "logs", "kit_summaries", "error", "message", "target_folder", "failed_count", "failed_kits",
        "skipped_kits"}},
      {"CurationReport",
       CurationReport{}.serialize(),
       {"curation_mode", "max_duration_sec", "auto_truncated_count", "role_clashes_resolved",
        "harmonic_clashes_resolved", "sub_collisions_resolved", "intra_pad_clashes_resolved", "duplicate_pads_resolved",
        "actions", "curated_by_agent"}},
      {"GenreInfo",
       GenreInfo{}.serialize(),
       {"id", "name", "badge", "description", "bpm_range", "default_bpm", "kick_styles", "visual_prompt",
        "color_theme"}},
      {"KickStyleInfo",
       KickStyleInfo{}.serialize(),
       {"id", "name", "description", "sub_freq_hz", "attack_boost_db", "mud_cut_hz", "mud_cut_db", "saturation_mode"}},
      {"LocalImageEngines",
       LocalImageEngines{}.serialize(),
       {"sd_webui_available", "sd_webui_url", "sd_models", "current_sd_model", "comfyui_available", "comfyui_url",
        "comfyui_models", "local_api_available", "local_api_url", "disk_checkpoints", "recommended_engine"}},
      {"MpcExportResult",
       MpcExportResult{}.serialize(),
       {"success", "target_type", "destination_path", "kit_name", "message"}},
      {"AutoSampleItem",
       AutoSampleItem{}.serialize(),
       {"pad_index", "quadrant_index", "quadrant_code", "name", "instrument_category", "filepath", "dsp_notes", "root_note"}},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows every record
  // that differs, each with its label.
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.encoded), c.keys) << c.record;
}

// The state before any build shows the two kinds of emptiness side by side: lists are written as
// [] and texts without a value as null, while current_kit is a plain text and is written as "".
TEST(ReplyRecords, BuildProgressBeforeAnyBuild) {
  EXPECT_EQ(json::serialize(BuildProgress{}.serialize()),
            R"({"is_running":false,"cancel_requested":false,"current_kit":"","current_index":0,"total_kits":0,)"
            R"("built_count":0,"skipped_count":0,"renamed_count":0,"logs":[],"kit_summaries":[],"error":null,)"
            R"("message":null,"target_folder":null,"failed_count":0,"failed_kits":[],"skipped_kits":[]})");
}

// Only four members are set, so the rest of the text also pins the defaults, among them
// curated_by_agent, which is true unless something clears it.
TEST(ReplyRecords, CurationReportText) {
  CurationReport r;
  r.curation_mode = "short_one_shots";
  // The float nearest to 0.57 is widened to a double before it is written, which gives
  // 0.5699999928474426. Rounding it back to 0.57 would change the text that is sent.
  r.max_duration_sec = 0.57f;
  r.auto_truncated_count = 3;
  // The quotes inside the action make the writer escape them; the expected raw string therefore
  // holds backslashes that are part of the JSON text.
  r.actions = {"Pad 2: swapped \"Snare A\" for a tighter snare"};
  EXPECT_EQ(json::serialize(r.serialize()),
            R"({"curation_mode":"short_one_shots","max_duration_sec":0.5699999928474426,"auto_truncated_count":3,)"
            R"("role_clashes_resolved":0,"harmonic_clashes_resolved":0,"sub_collisions_resolved":0,)"
            R"("intra_pad_clashes_resolved":0,"duplicate_pads_resolved":0,)"
            R"("actions":["Pad 2: swapped \"Snare A\" for a tighter snare"],"curated_by_agent":true})");
}

// Serializing computes nothing: passes_strict_mode stays false and tonal_total stays 0 although
// the other figures look like those of a good kit, because the test never set them.
TEST(ReplyRecords, KitQualityReportWithCountMap) {
  KitQualityReport q;
  q.tonal_root_note = "C";
  // A whole float must keep its fraction and come out as 1.0, so that it is not taken for an
  // integer like the counts beside it.
  q.tonal_compatibility_ratio = 1.0f;
  q.category_counts = {{"Kick", 2}, {"Snare", 1}};
  q.missing_core_categories = {"Hihat"};
  q.spectral_masking_score = 0.9f;
  // This text ends in a closing bracket followed by the JSON quote, the very pair that ends a
  // plain raw string. The expected line holding it uses the delimiter j for that reason.
  q.collision_guard_notes = "Single low-end anchor present (clean mix headroom)";
  EXPECT_EQ(
      json::serialize(q.serialize()),
      R"({"tonal_root_note":"C","tonal_total":0,"tonal_compatibility_ratio":1.0,"tonal_clashes":[],)"
      R"("category_counts":{"Kick":2,"Snare":1},"missing_core_categories":["Hihat"],)"
      R"("spectral_masking_score":0.8999999761581421,"kick_808_decoupled":false,)"
      R"j("collision_guard_notes":"Single low-end anchor present (clean mix headroom)","passes_strict_mode":false,)j"
      R"("repeated_sounds":[],"roles_without_candidates":[]})");
}

// An empty count map is written as {} and not as null or [], so a reader can go through its keys
// without a check first.
TEST(ReplyRecords, LibraryStatsOfAnEmptyLibrary) {
  EXPECT_EQ(json::serialize(LibraryStats{}.serialize()),
            R"({"total_sounds":0,"categories":{},"scan_paths":[],"kits_generated":0,"recently_used_count":0,)"
            R"("fresh_count":0,"offline_sound_count":0,"offline_paths":[],"recent_kits":[],"unreadable_count":0})");
  ScanPathItem p;
  p.path = "/s";
  // Unlike the stats above, this map has an entry, which shows that the counts sit under their
  // names in an object and not in a list of pairs.
  p.key_distribution = {{"C", 3}};
  const auto o = p.serialize();
  EXPECT_TRUE(o.at("key_distribution").is_object());
  // as_uint64 throws if the value is held as another kind of number, so this line checks the
  // unsigned kind as well as the count of 3.
  EXPECT_EQ(o.at("key_distribution").at("C").as_uint64(), 3u);
}

// The record is large, so fragments are searched for instead of comparing the whole text. Each
// fragment carries its key, which keeps a null found under one key from passing for another.
TEST(ReplyRecords, AudioDetailAbsentValuesAndNonFiniteFloats) {
  AudioDetail d;
  d.band_energy = {{"Sub", "20-60 Hz", 12.5f}};
  // JSON has no notation for NaN or infinity. Inside a list the bad number becomes null in its own
  // place, so the list keeps its length and later points do not move; 0.1f beside it shows the
  // usual widening.
  d.waveform = {0.1f, std::numeric_limits<float>::quiet_NaN()};
  // The same rule for a single float: the key stays and only its value turns to null, which makes
  // it read like an absent value.
  d.punch = std::numeric_limits<float>::infinity();
  const std::string text = json::serialize(d.serialize());
  EXPECT_NE(text.find(R"("stereo_width":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("perc_type":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("punch":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("band_energy":[{"band":"Sub","range":"20-60 Hz","pct":12.5}])"), std::string::npos);
  EXPECT_NE(text.find(R"("waveform":[0.10000000149011612,null])"), std::string::npos);
  // Zero is a measured value. The null seen earlier came from the optional being empty, so once it
  // holds 0.0f the text must say 0.0; a test of the number's truth instead of its presence would
  // fail here.
  d.stereo_width = 0.0f;
  EXPECT_NE(json::serialize(d.serialize()).find(R"("stereo_width":0.0)"), std::string::npos);
}

// Looks at single values in the object tree, so a failure points at one member instead of a long
// text.
TEST(ReplyRecords, DuplicateAndDriveFloats) {
  DuplicateGroup g;
  g.group_id = "dup_grp_1";
  // Widened like other floats: 0.99f is written as 0.9900000095367432.
  g.similarity_score = 0.99f;
  // Only the path of the nested item is set, which leaves its id, pitch and pad index without
  // values; the checks below expect null for them one level down as well.
  g.original.filepath = "/a.wav";
  const auto o = g.serialize();
  EXPECT_EQ(json::serialize(o.at("similarity_score")), "0.9900000095367432");
  EXPECT_EQ(json::serialize(o.at("original").at("id")), "null");
  EXPECT_EQ(json::serialize(o.at("original").at("pitch_hz")), "null");
  EXPECT_EQ(json::serialize(o.at("original").at("pad_index")), "null");

  VolumeAudit v;
  // This value prints as 32.0, with its fraction kept, although it is a whole number.
  v.free_space_gb = 32.0;
  EXPECT_EQ(json::serialize(v.serialize().at("free_space_gb")), "32.0");
}

// The event has two ways to become text, to_json_text() and the object tree. They must agree byte
// for byte, so a member added to one has to be added to the other in the same place.
TEST(ReplyRecords, MidiEventTextMatchesItsTree) {
  // The values are picked to strain a writer of text: the device name needs quotes and a newline
  // escaped, and the timestamp does not fit in 32 bits.
  NativeMidiEvent e{"cc", 74, 127, 10, "Arturia \"MiniLab\"\n", 1712345678901, 7};
  EXPECT_EQ(e.to_json_text(), json::serialize(e.serialize()));
  // Comparing the two forms with each other would still pass if both changed alike, so the text is
  // also pinned against a literal.
  EXPECT_EQ(e.to_json_text(),
            R"({"event_type":"cc","note":74,"velocity":127,"channel":10,"device_name":"Arturia \"MiniLab\"\n",)"
            R"("timestamp_ms":1712345678901,"seq":7})");
}

TEST(ReplyRecords, GenreAndKickStyle) {
  GenreInfo g;
  g.id = "boombap";
  // The pair becomes a two-element array, low value first, and not an object with named ends.
  g.bpm_range = {98, 115};
  KickStyleInfo k;
  k.sub_freq_hz = 45.5f;
  k.mud_cut_db = -2.2f;
  // The assignment copies k, so its fields have to be set before this line; a later change to k
  // would not reach the genre.
  g.kick_styles = {k};
  const auto o = g.serialize();
  EXPECT_EQ(json::serialize(o.at("bpm_range")), "[98,115]");
  const auto& ks = o.at("kick_styles").as_array().at(0);
  EXPECT_EQ(json::serialize(ks.at("sub_freq_hz")), "45.5");
  // The sign survives the widening: -2.2f becomes -2.200000047683716, whereas 45.5f above is exact
  // in binary and prints unchanged.
  EXPECT_EQ(json::serialize(ks.at("mud_cut_db")), "-2.200000047683716");
}

// With nothing found the reply keeps its full shape: flags are false, lists are [], and only the
// current model is null. The URLs are given by the test and come back as they were set, whether or
// not their engine is available.
TEST(ReplyRecords, LocalImageEnginesWithNothingReachable) {
  LocalImageEngines e;
  e.sd_webui_url = "http://127.0.0.1:7860";
  e.comfyui_url = "http://127.0.0.1:8188";
  e.local_api_url = "http://127.0.0.1:1234";
  e.recommended_engine = "procedural";
  EXPECT_EQ(json::serialize(e.serialize()),
            R"({"sd_webui_available":false,"sd_webui_url":"http://127.0.0.1:7860","sd_models":[],)"
            R"("current_sd_model":null,"comfyui_available":false,"comfyui_url":"http://127.0.0.1:8188",)"
            R"("comfyui_models":[],"local_api_available":false,"local_api_url":"http://127.0.0.1:1234",)"
            R"("disk_checkpoints":[],"recommended_engine":"procedural"})");
}

// Here absence removes the key, unlike the records that write null. The two reports are switched
// on one after the other so that three shapes of the same reply are compared.
TEST(ReplyRecords, AutoProduceKitResultLeavesAbsentReportsOut) {
  AutoProduceKitResult r;
  r.samples = {AutoSampleItem{}};
  // The thirteen keys written in each of the three shapes, in order. The reports go after these
  // and before artwork_note, which therefore cannot be part of this list.
  const std::vector<std::string> base = {"success",  "kit_name",      "genre_id",     "genre_name", "kick_style_name",
                                         "kit_mode", "output_folder", "xtd_path",     "xpm_path",   "artwork_path",
                                         "samples",  "local_engines", "visual_prompt"};
  // The list is taken by value, so base stays unchanged and can be extended afresh for each shape.
  auto plus = [](std::vector<std::string> v, std::initializer_list<const char*> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  EXPECT_EQ(keys_of(r.serialize()), plus(base, {"artwork_note"}));

  // Assigning even a default report is enough to bring the key in: what counts is that the
  // optional holds something, not what the report says.
  r.curation_report = CurationReport{};
  EXPECT_EQ(keys_of(r.serialize()), plus(base, {"curation_report", "artwork_note"}));

  r.quality_report = KitQualityReport{};
  // curation_report was set first, yet quality_report is expected first, so the order comes from
  // the record and not from the order of assignment.
  const auto with_both = plus(base, {"quality_report", "curation_report", "artwork_note"});
  const auto o = r.serialize();
  EXPECT_EQ(keys_of(o), with_both);
  EXPECT_TRUE(o.at("quality_report").is_object());
  const auto& sample = o.at("samples").as_array().at(0);
  // Within a reply that leaves out absent reports, the nested sample still follows its own rule
  // and writes null for a missing quadrant. The two rules belong to the records, not to the reply
  // as a whole.
  EXPECT_TRUE(sample.at("quadrant_index").is_null());
  EXPECT_TRUE(sample.at("quadrant_code").is_null());
}

// The replies the routes build from records: the keys in the order the UI
// and the peers have always read them, and the keys a reply carries only
// sometimes present or left out (never written as null), each shown both ways.
TEST(RouteReplies, KeysInOrderAndOptionalKeysLeftOut) {
  // A non-empty list for the layout key, shared by the rows that want it present.
  const std::vector<std::string> sometimes = {"layout"};
  // The place of an optional key differs between records. AutoKitReply puts layout_not_held and
  // left_out before kit_warnings, while AutoPackReply appends them after artwork_note in the
  // opposite order. Cancelled picks differ as well: the folder reply shrinks to its status, but
  // the reply for several files keeps both of its lists. Many rows use positional initializers, so
  // reordering the members of a record changes what these rows mean.
  const KeyCase cases[] = {
      {"AutoKitReply, no layout", AutoKitReply{}.serialize(), {"status", "kit", "kit_warnings"}},
      {"AutoKitReply, layout and sounds left out",
       AutoKitReply{{}, std::vector<std::string>{}, sometimes, {{"/a.wav", "gone"}}}.serialize(),
       {"status", "kit", "layout_not_held", "left_out", "kit_warnings"}},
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
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.encoded), c.keys) << c.record;
}

// What is absent where a key stays is null, and the fixed values are written
// as the routes always wrote them.
TEST(RouteReplies, AbsentValuesAndFixedWords) {
  // The glide prints as 0.05 and not as a widened float, so it is carried as a double. The
  // undetected note and pitch stay as null keys, and the status is written although the test never
  // passes it.
  EXPECT_EQ(json::serialize(AutoKeygroupReply{"/k", "808", 36, 0.05, "default", std::nullopt, std::nullopt, "", {}, {}}.serialize()),
            R"({"status":"success","package_path":"/k","instrument_name":"808","root_note":36,"glide_sec":0.05,)"
            R"("root_note_source":"default","detected_note":null,"detected_hz":null,"message":"","went_beside":[],)"
            R"("program_files":[]})");
  EXPECT_EQ(json::serialize(DefaultOutputDirReply{"/out", "linux", std::nullopt}.serialize()),
            R"({"path":"/out","platform":"linux","home":null})");
  // The leading true alone selects the word cancelled; the lists are empty but still written.
  EXPECT_EQ(json::serialize(PickedFilesReply{true, {}, {}}.serialize()),
            R"({"status":"cancelled","file_paths":[],"samples":[]})");
  // Only the count is passed in. The words started and rule come from the record itself.
  EXPECT_EQ(json::serialize(RecatalogStartedReply{3}.serialize()), R"({"status":"started","queued":3,"by":"rule"})");
  // The test gives a count and one file, so pruned shows its default of 0 between them.
  EXPECT_EQ(json::serialize(RescanReply{2, {"/x.wav"}}.serialize()),
            R"({"status":"success","total_found":2,"pruned":0,"unreadable":["/x.wav"]})");
}

// Each folder of the figures gets the sounds it holds (its categories added
// up) and its unreadable files; a recent kit its stars only when the ratings
// could be read, 0 for one never rated.
TEST(RouteReplies, LibraryStatsAddsWhatEachFolderAndKitHolds) {
  // The reply joins three sources: the stats, a list of unreadable files per folder, and ratings
  // by kit. The first is matched to the second by position and to the third by kit id, so the
  // inputs must be filled with that in mind.
  LibraryStatsReply r;
  r.stats.scan_paths.resize(2);
  // The folder's sound_count is derived from this map, 2 + 3 = 5. The second folder has no
  // categories and must come out as 0, not without the key.
  r.stats.scan_paths[0].category_counts = {{"Kick", 2}, {"Snare", 3}};
  r.stats.recent_kits = {RecentKitItem{7, "A", "", ""}, RecentKitItem{8, "B", "", ""}};
  // Entry 0 belongs to folder 0 and entry 1 to folder 1. The second is empty, and its folder still
  // gets an unreadable_files key, written last.
  r.unreadable_by_folder = {{"/a/bad.wav"}, {}};
  const auto unrated = r.serialize();
  const auto& folders = unrated.at("scan_paths").as_array();
  EXPECT_EQ(folders[0].at("sound_count"), 5);
  EXPECT_EQ(json::serialize(folders[0].at("unreadable_files")), R"(["/a/bad.wav"])");
  EXPECT_EQ(folders[1].at("sound_count"), 0);
  EXPECT_EQ(keys_of(folders[1].as_object()).back(), "unreadable_files");
  // Without a rating map the key is missing altogether, which lets a reader tell unknown ratings
  // from a kit that was never rated.
  EXPECT_FALSE(unrated.at("recent_kits").as_array()[0].as_object().contains("prompt_rating"));

  // Only kit 8 has an entry. Kit 7 therefore gets 0, and kit 8 gets 4, which also shows that the
  // lookup goes by id and not by position in the list.
  r.kit_ratings = std::map<std::int64_t, std::int32_t>{{8, 4}};
  const auto rated = r.serialize();
  EXPECT_EQ(rated.at("recent_kits").as_array()[0].at("prompt_rating"), 0);
  EXPECT_EQ(rated.at("recent_kits").as_array()[1].at("prompt_rating"), 4);
}

// The replies of operations that report a failure beside what they did: each
// branch keeps the keys, and the words, the routes have always sent.
TEST(ReplyRecords, OperationOutcomesKeepTheirKeysInEveryBranch) {
  PolishedKit refused;
  // A text in error picks the short branch: the reply then holds only status and message, with
  // none of the counts.
  refused.error = "Kit directory not found: /k";
  PolishedKit partial;
  // Two polished of three requested is what makes the status partial, and the message speaks of
  // one sample that could not be polished.
  partial.polished_count = 2;
  partial.requested_count = 3;
  partial.vibe = "Gritty Hip-Hop";
  partial.failed = {{"/s/c.wav", "not a sound"}};
  // Set but empty, unlike an unset optional. The key must still appear, since its presence depends
  // on the optional and not on the length of the list.
  partial.layout_not_held = std::vector<std::string>{};
  EnhancedBatch none;
  // One sample requested and none processed: a batch in which nothing succeeded reports error, not
  // partial, yet keeps its complete set of keys.
  none.requested_count = 1;
  none.failed = {{"/s/a.wav", "unreadable"}};
  VaultSyncReply written;
  written.ledger_file = "/v/ledger.md";
  VaultSyncReply no_ledger;
  // This text switches the reply to its other branch, where detail takes the place of message, and
  // ledger_file and sounds_cataloged are left out.
  no_ledger.ledger_error = "Permission denied";
  // These two files supply the count in the phrase "2 kit sheets were"; the sheets are reported
  // even though the ledger failed.
  no_ledger.sheet_files = {"/v/Kits/a.md", "/v/Kits/b.md"};
  DownloadKitReply saved;
  saved.left_out = {{"big.wav", "too long for a pad"}};
  DownloadKitReply gone;
  gone.error = "Kit directory not found: /k";
  AutoMpcExportReply exported;
  exported.left_out = {{"big.wav", "too long for a pad"}};
  // Replies with several branches have a row for each, since a key moved in one branch would not
  // show in another. The export reply has two rows because left_out belongs to the nested result
  // and must not appear beside status on the outer object.
  const KeyCase cases[] = {
      {"PolishedKit refused", refused.serialize(), {"status", "message"}},
      {"PolishedKit partial",
       partial.serialize(),
       {"status", "kit_dir", "kit_name", "vibe", "polished_count", "selected_samples", "quadrant_samples", "message",
        "requested_count", "failed_count", "failed", "layout_not_held"}},
      {"EnhancedBatch",
       none.serialize(),
       {"status", "processed_count", "results", "output_dir", "requested_count", "failed_count", "failed"}},
      {"VaultSyncReply written",
       written.serialize(),
       {"status", "vault_path", "ledger_file", "kits_synced", "sounds_cataloged", "message", "sheet_files",
        "sheet_errors", "kept_notes"}},
      {"VaultSyncReply without ledger",
       no_ledger.serialize(),
       {"status", "detail", "vault_path", "kits_synced", "sheet_files", "sheet_errors", "kept_notes"}},
      {"VaultInfoReply", VaultInfoReply{}.serialize(),
       {"status", "vault_path", "is_default", "kits_tracked", "votes_recorded"}},
      {"DownloadKitReply saved",
       saved.serialize(),
       {"status", "kit_name", "downloads_dir", "kit_folder", "zip_path", "message", "left_out"}},
      {"DownloadKitReply refused", gone.serialize(), {"status", "message"}},
      {"AutoMpcExportReply", exported.serialize(), {"status", "result"}},
      {"AutoMpcExportReply result",
       exported.serialize().at("result").as_object(),
       {"success", "target_type", "destination_path", "kit_name", "message", "left_out"}},
      {"RemovableDrivesReply", RemovableDrivesReply{}.serialize(), {"status", "drives"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.encoded), c.keys) << c.record;

  const auto partial_reply = partial.serialize();
  EXPECT_EQ(partial_reply.at("status"), "partial");
  // The whole sentence is compared, so the counts, the vibe name and the fixed wording are all
  // pinned. A change of wording in the record must be made here as well.
  EXPECT_EQ(partial_reply.at("message"),
            "Polished 2 of 3 samples with Gritty Hip-Hop DSP mastering; 1 could not be polished and kept their pad "
            "files (or left their pads empty). Program files updated.");
  EXPECT_EQ(json::serialize(partial_reply.at("failed")), R"([{"filepath":"/s/c.wav","reason":"not a sound"}])");
  EXPECT_EQ(none.serialize().at("status"), "error");
  EXPECT_EQ(no_ledger.serialize().at("detail"),
            "Permission denied; the sound ledger was not written, 2 kit sheets were");
  // No kits were set, so the sentence says 0 kits; a sync with nothing to write still counts as a
  // success.
  EXPECT_EQ(written.serialize().at("message"), "Successfully synchronized 0 kits and sound ledger to Obsidian vault");
}

}  // namespace


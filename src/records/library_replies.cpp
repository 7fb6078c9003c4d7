#include "records/library_replies.h"

namespace records {

boost::json::object RecentKitItem::serialize() const {
  boost::json::object o;
  o.reserve(4);
  o.emplace("id", id);
  o.emplace("kit_name", kit_name);
  o.emplace("vibe", vibe);
  o.emplace("created_at", created_at);
  return o;
}

boost::json::object ScanPathItem::serialize() const {
  boost::json::object o;
  o.reserve(10);
  o.emplace("path", path);
  o.emplace("files_found", files_found);
  o.emplace("last_scanned_at", last_scanned_at);
  o.emplace("online", online);
  o.emplace("total_files", total_files);
  o.emplace("checkpoint_index", checkpoint_index);
  o.emplace("checkpoint_last_file", checkpoint_last_file);
  o.emplace("status", status);
  o.emplace("key_distribution", count_map(key_distribution));
  o.emplace("category_counts", count_map(category_counts));
  return o;
}

boost::json::object LibraryStats::serialize() const {
  boost::json::object o;
  o.reserve(10);
  o.emplace("total_sounds", total_sounds);
  o.emplace("categories", count_map(categories));
  o.emplace("scan_paths", serialize_list(scan_paths));
  o.emplace("kits_generated", kits_generated);
  o.emplace("recently_used_count", recently_used_count);
  o.emplace("fresh_count", fresh_count);
  o.emplace("offline_sound_count", offline_sound_count);
  o.emplace("offline_paths", string_list(offline_paths));
  o.emplace("recent_kits", serialize_list(recent_kits));
  o.emplace("unreadable_count", unreadable_count);
  return o;
}

boost::json::object BandEnergy::serialize() const {
  boost::json::object o;
  o.reserve(3);
  o.emplace("band", band);
  o.emplace("range", range);
  o.emplace("pct", json::f32(pct));
  return o;
}

boost::json::object AudioDetail::serialize() const {
  boost::json::object o;
  o.reserve(27);
  o.emplace("filepath", filepath);
  o.emplace("filename", filename);
  o.emplace("file_size_bytes", file_size_bytes);
  o.emplace("sample_rate", sample_rate);
  o.emplace("channels", channels);
  o.emplace("bit_depth", bit_depth);
  o.emplace("duration", json::f32(duration));
  o.emplace("analyzed_seconds", json::f32(analyzed_seconds));
  o.emplace("peak_db", json::f32(peak_db));
  o.emplace("rms_db", json::f32(rms_db));
  o.emplace("crest_db", json::f32(crest_db));
  o.emplace("attack_ms", json::f32(attack_ms));
  o.emplace("decay_ms", json::f32(decay_ms));
  o.emplace("punch", json::f32(punch));
  o.emplace("brightness_hz", json::f32(brightness_hz));
  o.emplace("rolloff_hz", json::f32(rolloff_hz));
  o.emplace("bandwidth_hz", json::f32(bandwidth_hz));
  o.emplace("flatness", json::f32(flatness));
  o.emplace("zero_crossing_rate", json::f32(zero_crossing_rate));
  o.emplace("band_energy", serialize_list(band_energy));
  if (pitch_hz)
    o.emplace("pitch_hz", json::f32(*pitch_hz));
  else
    o.emplace("pitch_hz", nullptr);
  o.emplace("note", note);
  o.emplace("bpm", bpm);
  o.emplace("stereo_width", opt_f32(stereo_width));
  o.emplace("category_heuristic", category_heuristic);
  o.emplace("perc_type", opt_string(perc_type));
  o.emplace("waveform", f32_list(waveform));
  return o;
}

}  // namespace records

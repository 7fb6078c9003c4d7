#include "records/auto_replies.h"

namespace records {

boost::json::object KickStyleInfo::serialize() const {
  boost::json::object o;
  o.reserve(8);
  o.emplace("id", id);
  o.emplace("name", name);
  o.emplace("description", description);
  o.emplace("sub_freq_hz", json::f32(sub_freq_hz));
  o.emplace("attack_boost_db", json::f32(attack_boost_db));
  o.emplace("mud_cut_hz", json::f32(mud_cut_hz));
  o.emplace("mud_cut_db", json::f32(mud_cut_db));
  o.emplace("saturation_mode", saturation_mode);
  return o;
}

boost::json::object GenreInfo::serialize() const {
  boost::json::object o;
  o.reserve(9);
  o.emplace("id", id);
  o.emplace("name", name);
  o.emplace("badge", badge);
  o.emplace("description", description);
  o.emplace("bpm_range", boost::json::array{bpm_range.first, bpm_range.second});
  o.emplace("default_bpm", default_bpm);
  o.emplace("kick_styles", serialize_list(kick_styles));
  o.emplace("visual_prompt", visual_prompt);
  o.emplace("color_theme", string_list(color_theme));
  return o;
}

boost::json::object LocalImageEngines::serialize() const {
  boost::json::object o;
  o.reserve(11);
  o.emplace("sd_webui_available", sd_webui_available);
  o.emplace("sd_webui_url", sd_webui_url);
  o.emplace("sd_models", string_list(sd_models));
  o.emplace("current_sd_model", opt_string(current_sd_model));
  o.emplace("comfyui_available", comfyui_available);
  o.emplace("comfyui_url", comfyui_url);
  o.emplace("comfyui_models", string_list(comfyui_models));
  o.emplace("local_api_available", local_api_available);
  o.emplace("local_api_url", local_api_url);
  o.emplace("disk_checkpoints", string_list(disk_checkpoints));
  o.emplace("recommended_engine", recommended_engine);
  return o;
}

boost::json::object MpcExportResult::serialize() const {
  boost::json::object o;
  o.reserve(5);
  o.emplace("success", success);
  o.emplace("target_type", target_type);
  o.emplace("destination_path", destination_path);
  o.emplace("kit_name", kit_name);
  o.emplace("message", message);
  return o;
}

boost::json::object AutoSampleItem::serialize() const {
  boost::json::object o;
  o.reserve(8);
  o.emplace("pad_index", pad_index);
  o.emplace("quadrant_index", opt_int(quadrant_index));
  o.emplace("quadrant_code", opt_string(quadrant_code));
  o.emplace("name", name);
  o.emplace("instrument_category", instrument_category);
  o.emplace("filepath", filepath);
  o.emplace("dsp_notes", dsp_notes);
  o.emplace("root_note", opt_string(root_note));
  return o;
}

boost::json::object AutoProduceKitResult::serialize() const {
  boost::json::object o;
  o.reserve(16);
  o.emplace("success", success);
  o.emplace("kit_name", kit_name);
  o.emplace("genre_id", genre_id);
  o.emplace("genre_name", genre_name);
  o.emplace("kick_style_name", kick_style_name);
  o.emplace("kit_mode", kit_mode);
  o.emplace("output_folder", output_folder);
  o.emplace("xtd_path", xtd_path);
  o.emplace("xpm_path", xpm_path);
  o.emplace("artwork_path", artwork_path);
  o.emplace("samples", serialize_list(samples));
  o.emplace("local_engines", local_engines.serialize());
  o.emplace("visual_prompt", visual_prompt);
  if (quality_report) o.emplace("quality_report", quality_report->serialize());
  if (curation_report) o.emplace("curation_report", curation_report->serialize());
  o.emplace("artwork_note", artwork_note);
  return o;
}

}  // namespace records

/*
 * Lists the keys of each auto producer record for encoding. AutoProduceKitResult is the exception:
 * it describes only part of its members and writes its own serialize(), because two of its keys
 * are conditional.
 */
#include "records/auto_replies.h"

namespace records {

RECORD_KEYS(KickStyleInfo, id, name, description, sub_freq_hz, attack_boost_db, mud_cut_hz, mud_cut_db, saturation_mode)

RECORD_KEYS(GenreInfo, id, name, badge, description, bpm_range, default_bpm, kick_styles, visual_prompt, color_theme)

RECORD_KEYS(LocalImageEngines, sd_webui_available, sd_webui_url, sd_models, current_sd_model, comfyui_available,
            comfyui_url, comfyui_models, local_api_available, local_api_url, disk_checkpoints, recommended_engine)

RECORD_KEYS(MpcExportResult, success, target_type, destination_path, kit_name, message)

RECORD_KEYS(AutoSampleItem, pad_index, quadrant_index, quadrant_code, name, instrument_category, filepath, dsp_notes,
            root_note)

BOOST_DESCRIBE_STRUCT(AutoProduceKitResult, (),
                      (success, kit_name, genre_id, genre_name, kick_style_name, kit_mode, output_folder, xtd_path,
                       xpm_path, artwork_path, samples, local_engines, visual_prompt))

boost::json::object AutoProduceKitResult::serialize() const {
  // Covers the described members only. The two reports and artwork_note are missing from that
  // list, so they are added by hand below; a member put in both places would already have its key
  // here, and emplace does not overwrite.
  boost::json::object o = encode_fields(*this);
  // The reports are named only when the kit was audited.
  if (quality_report) o.emplace("quality_report", quality_report->serialize());
  if (curation_report) o.emplace("curation_report", curation_report->serialize());
  // Written even when empty, unlike the reports.
  o.emplace("artwork_note", artwork_note);
  return o;
}

}  // namespace records

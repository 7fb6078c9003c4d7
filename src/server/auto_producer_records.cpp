/*
 * Ties the auto producer's request records to the JSON fields they are read from: each list names
 * a struct and its members, supplying the schema() its header declares.
 */
#include "server/auto_producer_records.h"

#include "json/described.h"

namespace server {

RECORD_FIELDS(AutoGenerateImagePayload, engine, prompt, negative_prompt, server_url, model_name, kit_dir, genre_id,
              kick_style_name, kit_name)

RECORD_FIELDS(AutoApplyCustomImagePayload, image_path, kit_dir, kit_name, crop)

RECORD_FIELDS(AutoExportToMpcPayload, kit_path, target_type, custom_dest)

RECORD_FIELDS(AutoChopLoopPayload, audio_path, kit_name, vibe, output_dir)

RECORD_FIELDS(AutoExportKeygroupPayload, sample_path, instrument_name, root_note, glide_ms, output_dir)

}  // namespace server

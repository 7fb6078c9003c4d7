/*
 * Names the members that make up each request's decoding schema. In the pack request kit_count
 * also has a descriptor of its own, which marks it required and sets the integer type word.
 */
#include "records/auto_requests.h"

#include "json/described.h"

namespace records {

RECORD_FIELDS(AutoGenerateKitPayload, genre_id, kick_style_id, kit_name, kit_mode, polish_samples, output_dir,
              pad_preset_id, curation_mode, max_duration_sec, artwork_choice, custom_image_path)

RECORD_FIELDS_WITH(BatchProducePackPayload,
                   (pack_name, genre_id, kick_style_id, kit_count, pad_preset_id, output_dir, strict_mono_sub,
                    custom_image_path, artwork_choice),
                   json::required("kit_count", &BatchProducePackPayload::kit_count, {.int_word = "usize"}))

}  // namespace records

/*
 * Names the JSON fields of the builder's four request records, giving each struct the schema() its
 * header declares.
 */
#include "server/builder_records.h"

#include "json/described.h"

namespace server {

RECORD_FIELDS(BuilderScanRequest, source_path)

RECORD_FIELDS(RevealRequest, target_path)

RECORD_FIELDS(BuilderGenerateArtworkPayload, engine, prompt, negative_prompt, server_url, model_name, package_name,
              genre_id)

RECORD_FIELDS(BuilderApplyArtworkPayload, image_path, package_name, crop)

}  // namespace server

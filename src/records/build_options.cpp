/*
 * Names the members that form the decoding schema of the build job's options.
 */
#include "records/build_options.h"

#include "json/described.h"

namespace records {

RECORD_FIELDS(BuildOptions, source, target, manufacturer, overwrite, browser_naming, themed_naming, theme,
              artwork_prompts, pack_type, custom_image_path, artwork_choice)

}  // namespace records

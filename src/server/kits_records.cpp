/*
 * Describes ModelsRequest alone, as the other kit requests are aliases from records.
 */
#include "server/kits_records.h"

#include "json/described.h"

namespace server {

RECORD_FIELDS(ModelsRequest, base_url)

}  // namespace server

/*
 * Ties the hand-off records to JSON. An offer and its items are both read and written, with
 * defaults for the keys a sender may leave out.
 */
#include "records/handoff.h"

#include "json/described.h"
#include "records/encode.h"

namespace records {

// A missing filename reads as empty text, which is what tells the store to fill it from filepath,
// so the default must stay empty.
RECORD_FIELDS_WITH(HandoffItem, (filepath, filename, instrument, category, pad_index),
                   json::defaulted("filename", &HandoffItem::filename, std::string()),
                   json::optional("pad_index", &HandoffItem::pad_index, {.int_word = "usize"}))

RECORD_FIELDS_WITH(HandoffPayload,
                   (id, timestamp, source_suite, target_suite, payload_type, title, author, kit_name, vibe, files,
                    status),
                   json::defaulted("id", &HandoffPayload::id, std::string()),
                   json::defaulted("timestamp", &HandoffPayload::timestamp, 0),
                   json::defaulted("payload_type", &HandoffPayload::payload_type, std::string(kDefaultPayloadType)),
                   json::defaulted("files", &HandoffPayload::files, std::vector<HandoffItem>()),
                   json::defaulted("status", &HandoffPayload::status, std::string(kDefaultStatus)))

boost::json::object HandoffItem::serialize() const { return encode_fields(*this); }

boost::json::object HandoffPayload::serialize() const { return encode_fields(*this); }

// Written only: the record declares no schema(), so this lists keys and no rules for reading.
RECORD_KEYS(SuiteInfo, id, name, description, is_available, is_running, port, app_path)

}  // namespace records

/*
 * Builds the vault replies as JSON: the sync by hand, because its keys depend on whether a ledger
 * was written, the others from key lists.
 */
#include "records/vault_replies.h"

#include <string>

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

RECORD_KEYS(KeptNote, kept, written)

boost::json::object VaultSyncReply::serialize() const {
  // The ledger failed, yet sheets may have been written: the reply says so.
  boost::json::object o = status_object(ledger_file ? "ok" : "error", 9);
  const std::uint64_t kits = sheet_files.size();
  // ledger_file alone decides the outcome: entries in sheet_errors leave the status "ok", and
  // ledger_error is not reported once a ledger file is set.
  if (ledger_file) {
    o.emplace("vault_path", vault_path);
    o.emplace("ledger_file", *ledger_file);
    o.emplace("kits_synced", kits);
    o.emplace("sounds_cataloged", sounds_cataloged);
    o.emplace("message", "Successfully synchronized " + std::to_string(kits) + " kits and sound ledger to Obsidian vault");
  } else {
    // With no sheets the detail is ledger_error alone; with 3 it goes on "; the sound ledger was
    // not written, 3 kit sheets were".
    o.emplace("detail", kits == 0 ? ledger_error
                                  : ledger_error + "; the sound ledger was not written, " + std::to_string(kits) +
                                        " kit sheets were");
    o.emplace("vault_path", vault_path);
    o.emplace("kits_synced", kits);
  }
  o.emplace("sheet_files", string_list(sheet_files));
  o.emplace("sheet_errors", string_list(sheet_errors));
  o.emplace("kept_notes", serialize_list(kept_notes));
  return o;
}

RECORD_KEYS_AFTER_STATUS(VaultInfoReply, "ok", vault_path, is_default, kits_tracked, votes_recorded)

}  // namespace records

#include "records/vault_replies.h"

#include <string>

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object KeptNote::serialize() const {
  boost::json::object o;
  o.reserve(2);
  o.emplace("kept", kept);
  o.emplace("written", written);
  return o;
}

boost::json::object VaultSyncReply::serialize() const {
  // The ledger failed, yet sheets may have been written: the reply says so.
  boost::json::object o = status_object(ledger_file ? "ok" : "error", 9);
  const std::uint64_t kits = sheet_files.size();
  if (ledger_file) {
    o.emplace("vault_path", vault_path);
    o.emplace("ledger_file", *ledger_file);
    o.emplace("kits_synced", kits);
    o.emplace("sounds_cataloged", sounds_cataloged);
    o.emplace("message", "Successfully synchronized " + std::to_string(kits) + " kits and sound ledger to Obsidian vault");
  } else {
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

boost::json::object VaultInfoReply::serialize() const {
  boost::json::object o = status_object("ok", 5);
  o.emplace("vault_path", vault_path);
  o.emplace("is_default", is_default);
  o.emplace("kits_tracked", kits_tracked);
  o.emplace("votes_recorded", votes_recorded);
  return o;
}

}  // namespace records

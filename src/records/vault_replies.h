// The replies of the notes vault's routes: a sync (what was written, what was
// not, and the producer's notes left as they are) and where the vault is.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

// A note of the producer's at a name the sync wanted, left as it is, and the
// note written beside it instead.
struct KeptNote {
  std::string kept, written;

  boost::json::object serialize() const;
};

// POST /api/vault/sync. Without a ledger the reply is an error that still
// names the sheets written: nothing written is hidden behind the failure.
struct VaultSyncReply {
  std::string vault_path;
  std::optional<std::string> ledger_file;  // none: the ledger was not written
  std::string ledger_error;                // why, when it was not
  std::uint64_t sounds_cataloged = 0;
  std::vector<std::string> sheet_files, sheet_errors;
  std::vector<KeptNote> kept_notes;

  boost::json::object serialize() const;
};

// GET /api/vault/info.
struct VaultInfoReply {
  std::string vault_path;
  bool is_default = true;
  std::int64_t kits_tracked = 0, votes_recorded = 0;

  boost::json::object serialize() const;
};

}  // namespace records

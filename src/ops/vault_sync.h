// The notes vault written from the library: the sound ledger and the recent
// kits' sheets (and the sheet of the kit the producer has open), into the
// folder typed or the default vault. The vault route and the agent's vault
// tool both run this operation; each says what happened in its own words.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/vault_replies.h"
#include "vault/vault.h"

namespace ops {

struct VaultSyncRefusal {
  // Where it stopped: the typed folder could not be a vault, or a read the
  // sync needs failed. Nothing was written either way.
  enum class Stage { folder, sync } stage;
  std::string text;
};

// The report names the folder and every note written and not written.
std::expected<vault::SyncReport, VaultSyncRefusal> vault_sync(const db::LibraryDb& library,
                                                              std::optional<std::string_view> vault_path,
                                                              const std::optional<vault::OpenKit>& open_kit = {});

// The vault route's reply of a sync's report, every path as the vault names it.
records::VaultSyncReply vault_sync_reply(const vault::SyncReport& report);

}  // namespace ops

/*
 * Runs a vault sync in two steps, each failure tagged with its stage, and separately flattens the
 * finished report into the route's reply with paths as text.
 */
#include "ops/vault_sync.h"

namespace ops {

std::expected<vault::SyncReport, VaultSyncRefusal> vault_sync(const db::LibraryDb& library,
                                                              std::optional<std::string_view> vault_path,
                                                              const std::optional<vault::OpenKit>& open_kit) {
  // Settled first, so a refused folder ends the call before the sync starts.
  const auto folder = vault::vault_folder(vault_path);
  if (!folder) return std::unexpected(VaultSyncRefusal{VaultSyncRefusal::Stage::folder, folder.error()});
  auto report = vault::sync(library, *folder, open_kit);
  if (!report) return std::unexpected(VaultSyncRefusal{VaultSyncRefusal::Stage::sync, std::move(report.error())});
  // *report is an lvalue: without the move the whole report would be copied.
  return std::move(*report);
}

records::VaultSyncReply vault_sync_reply(const vault::SyncReport& report) {
  records::VaultSyncReply r;
  r.vault_path = vault::vault_path_text(report.folder);
  if (report.ledger) r.ledger_file = vault::vault_path_text(*report.ledger);
  // Empty text stands for no error.
  r.ledger_error = report.ledger_error.value_or("");
  r.sounds_cataloged = report.sounds_cataloged;
  for (const auto& p : report.sheets) r.sheet_files.push_back(vault::vault_path_text(p));
  r.sheet_errors = report.sheet_errors;
  // Order matters: kept path first, then written; both are the same type, so a mix-up would still
  // compile.
  for (const auto& k : report.kept)
    r.kept_notes.push_back({vault::vault_path_text(k.kept), vault::vault_path_text(k.written)});
  return r;
}

}  // namespace ops

#include "ops/vault_sync.h"

namespace ops {

std::expected<vault::SyncReport, VaultSyncRefusal> vault_sync(const db::LibraryDb& library,
                                                              std::optional<std::string_view> vault_path,
                                                              const std::optional<vault::OpenKit>& open_kit) {
  const auto folder = vault::vault_folder(vault_path);
  if (!folder) return std::unexpected(VaultSyncRefusal{VaultSyncRefusal::Stage::folder, folder.error()});
  auto report = vault::sync(library, *folder, open_kit);
  if (!report) return std::unexpected(VaultSyncRefusal{VaultSyncRefusal::Stage::sync, std::move(report.error())});
  return std::move(*report);
}

}  // namespace ops

// A whole sync of the vault: every read first, then the writes, so that a
// library that cannot be read leaves every note as it was.
#include <algorithm>

#include "db/kit_rating.h"
#include "vault/vault.h"

namespace vault {

namespace {

// Caps the kits taken from the history; an open kit missing from them is added on top, so a sync
// can write six sheets.
constexpr std::size_t kRecentKits = 5;

std::string unreadable(const db::Error& why) {
  return "Could not read the sound library: " + why.message + "; nothing was written";
}

}  // namespace

// Fails as a whole only when a library read fails. A note that cannot be written is recorded in
// the report instead, so a failed ledger does not keep the sheets from being tried.
std::expected<SyncReport, std::string> sync(const db::LibraryDb& library, const fs::path& folder,
                                            const std::optional<OpenKit>& open_kit, Clock now) {
  auto rated = db::rated_sounds(library);
  if (!rated) return std::unexpected(unreadable(rated.error()));
  // The callback ignores the sounds: the walk is made for its result, which becomes
  // sounds_cataloged.
  auto listed = db::for_each_library_sound(library, [](const SampleInfo&) {});
  if (!listed) return std::unexpected(unreadable(listed.error()));
  auto stats = db::library_stats(library);
  if (!stats) return std::unexpected(unreadable(stats.error()));

  auto stars = db::kit_ratings(library);
  if (!stars) return std::unexpected(unreadable(stars.error()));
  // A kit without an entry gives no rating, which the sheet shows differently from a rating of 0.
  const auto stars_of = [&](std::int64_t id) -> std::optional<std::int32_t> {
    const auto it = stars->find(id);
    if (it == stars->end()) return std::nullopt;
    return it->second;
  };

  std::vector<KitSheet> kits;
  bool open_written = false;
  for (std::size_t i = 0; i < stats->recent_kits.size() && i < kRecentKits; ++i) {
    const auto& kit = stats->recent_kits[i];
    // An open kit with an id is matched by id alone, one without by name. open_written limits this
    // to the first match, so another recent kit of the same name still gets its own rows.
    if (open_kit && !open_written &&
        (open_kit->kit_id ? *open_kit->kit_id == kit.id : open_kit->sheet.kit_name == kit.kit_name)) {
      kits.push_back(open_kit->sheet);
      // The open sheet's own rating wins; the stored one only fills a gap.
      if (!kits.back().user_rating) kits.back().user_rating = stars_of(kit.id);
      open_written = true;
      continue;
    }
    auto sounds = db::kit_sounds(library, kit.id);
    if (!sounds) return std::unexpected(unreadable(sounds.error()));
    // rows_of_sounds assigns pads only when the number of sounds equals kPads or kZones; otherwise
    // the rows carry no pad.
    kits.push_back(KitSheet{.kit_name = kit.kit_name,
                            .vibe = kit.vibe,
                            .target = "3.10",
                            .user_rating = stars_of(kit.id),
                            .rows = rows_of_sounds(*sounds)});
  }
  // An open kit the recent history does not hold yet comes first: it is the newest.
  if (open_kit && !open_written) {
    kits.insert(kits.begin(), open_kit->sheet);
    // Without an id there is nothing to look up, so the rating stays empty.
    if (!kits.front().user_rating && open_kit->kit_id) kits.front().user_rating = stars_of(*open_kit->kit_id);
  }

  SyncReport report;
  report.folder = folder;
  report.sounds_cataloged = *listed;
  const auto note_kept = [&](const NoteWritten& note) {
    for (const auto& k : note.kept) report.kept.push_back({.kept = k, .written = note.path});
  };
  if (auto ledger = write_preferences_ledger(folder, *rated, now)) {
    // Must run before the move below, because it copies the note's path for each kept file.
    note_kept(*ledger);
    report.ledger = std::move(ledger->path);
  } else {
    report.ledger_error = ledger.error();
  }
  // Collects the names write_kit_sheet has used in this sync. Without it, a second kit named "A"
  // could take the first one's "A.md" for an old note of ours and replace it; with it, that kit
  // moves on to "A 2.md".
  std::set<std::string> taken;
  for (const auto& kit : kits) {
    if (auto sheet = write_kit_sheet(folder, kit, &taken, now)) {
      note_kept(*sheet);
      report.sheets.push_back(std::move(sheet->path));
    } else if (std::find(report.sheet_errors.begin(), report.sheet_errors.end(), sheet.error()) ==
               report.sheet_errors.end()) {
      report.sheet_errors.push_back(sheet.error());  // one failing folder fails every sheet alike
    }
  }
  return report;
}

}  // namespace vault

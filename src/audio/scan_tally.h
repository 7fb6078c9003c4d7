// A scan of a folder into the library that keeps no records: only what a
// reply says of it. A library of a million files is scanned in memory that
// does not grow with it, where ScanProgress holds every record it stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/library_db.h"

namespace audio_engine {

struct ScanTally {
  // Files stored as sounds by this call, and files found unchanged (a sound
  // each, as ScanProgress counts them).
  std::uint64_t sounds = 0;
  // The paths of the files no reader decoded, in list order.
  std::vector<std::string> unreadable;
  std::uint64_t unchanged = 0;
  std::uint64_t stored = 0;  // records written: sounds and unreadable files
  std::uint64_t covered() const { return stored + unchanged; }
  std::uint64_t checkpoint_index = 0;
  std::uint64_t total_files = 0;
  std::string last_file;
  std::optional<std::string> write_error;
};

// scan_folder_from_checkpoint, stores and checkpoints alike, with the tally
// in place of the records.
ScanTally scan_folder_tally(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                            const db::LibraryDb& library, unsigned threads = 0);

}  // namespace audio_engine

// How the operations that copy a kit (download, drive sync, desktop install,
// export targets) tidy the fresh copy before it moves in. The writers below
// take the tidying as a function, so that they need not reach up to the
// expansion builder; only the engine's own fresh copy is ever passed here.
#pragma once

#include <filesystem>

namespace ops {

// The copy's programs normalised (track data as the only program format).
void normalize_copy(const std::filesystem::path& copy);

// The same, then what an installed expansion does not need pruned.
void tidy_installed_copy(const std::filesystem::path& copy);

}  // namespace ops

// The plain-text lists this module keeps beside a folder's files (the record
// of what the engine wrote, the sample tools' outputs): how a name is written
// on one line, and how a whole list replaces the earlier one. Internal to the
// module.
#pragma once

#include <string>
#include <string_view>

#include "ownership/ownership.h"

namespace ownership::detail {

// "%", line feed and carriage return as %25, %0A and %0D, and a tab as %09
// when `tab` (a list whose lines split at tabs).
std::string escape_name(std::string_view s, bool tab);

// The name written by escape_name, either way.
std::string unescape_name(std::string_view s);

// Writes `text` as the file `target` through a hidden sibling and a rename:
// a list cut short leaves the earlier one. The error names the file.
Status replace_list(const fs::path& target, const std::string& text);

// Whether two regular files (not links) hold the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b);

// Takes the folder `old` out of the way after `dest` took its place: every
// entry of it its record does not name as the engine's (or names but finds
// changed) moves back into `dest` where `dest` has nothing of that name, a
// second name of an entry already carried into `dest` is dropped, and then
// only what the record names goes. Entries that could not go back are left
// in `old` (which then stays) and returned. `record` is what the engine wrote
// in `old` when the caller knows it (a folder adopted from before records);
// otherwise the record found in `old`.
// `carried` names the entries (top-most of each tree) that the commit gave a
// second name in `dest` from a listing made before the swap: where one of
// them was saved again since, the later file is the one the producer has in
// mind, so it takes the name in `dest` and the carried earlier version steps
// aside under the next free name ("notes 2.txt"), which is returned in
// `stepped_aside` (relative paths in `dest`).
std::vector<std::string> retire_folder(const fs::path& old, const fs::path& dest, const Record* record = nullptr,
                                       const std::set<std::string>* carried = nullptr,
                                       std::vector<std::string>* stepped_aside = nullptr);

}  // namespace ownership::detail

namespace ownership {
// Gives up the reservation of `dir` that the hidden marker `marker` (a file
// name in its parent) stands for: the record goes, and the folder too when
// the reservation made it and it holds nothing else. Anything else is left.
void release_reservation(const fs::path& dir, const std::string& marker);
}  // namespace ownership

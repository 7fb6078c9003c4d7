// vault: what the engine knows of the user's taste and recent kits, written
// into a Markdown notes vault as plain files that such a vault indexes.
//
// Two kinds of file, both UTF-8 without a byte-order mark and with line feeds
// only:
// - "Voting_Preferences_Ledger.md": front matter, a heading, a short text and
//   one table row per sound rated other than 0, in the order given;
// - "Kits/<kit name>.md": front matter with the kit's facts and tags, a
//   heading and the 16-pad table of the first 16 sounds given.
//
// Values are written as given, except where they would break the file for a
// reader: inside the quoted front-matter values "\" and '"' are escaped and
// control characters written as YAML escapes, and tag lines turn line breaks
// into "-"; inside table cells "|" is escaped as "\|" (the sheet's wiki link
// "[[Samples/<name>\|<file>]]" too), and in cells, the heading and the quote
// line a line break becomes a space, so each row keeps its header's cells.
// Sheet file names turn the characters that no file name may hold (and
// control characters) into "_".
//
// Each file is written piece by piece into a hidden temporary file beside it
// ".<name>.<pid>-<n>.tmp" and then renamed over the old one: a failed write
// leaves the earlier file whole, and the next write into the same folder
// removes what a write that was killed left behind. A ledger or sheet that is
// not a plain file the user lets us write (a read-only file, a symbolic link,
// a folder) is refused with a text naming it and left as it is, and so is a
// "Kits" folder that is a symbolic link: nothing is written outside the vault
// folder. Nothing is ever deleted; sheets of kits no longer passed stay.
// Other failures are the operating system's description of the failed step.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/sample_info.h"

namespace vault {

namespace fs = std::filesystem;
using records::SampleInfo;

inline constexpr std::string_view kLedgerFileName = "Voting_Preferences_Ledger.md";
inline constexpr std::string_view kKitsFolder = "Kits";

// The default vault folder. With HOME set (non-empty, valid UTF-8): HOME/
// Documents/Obsidian Vault/Tessaloop when the "Obsidian Vault" folder exists
// (the Tessaloop folder itself need not). Otherwise mpc-pellucine/vault in the
// user's data folder (platform::data_dir), and without one the relative folder
// ./vault. Creates nothing.
fs::path vault_dir();

// A folder the caller typed: "~" and "~/..." stand for HOME when it is set;
// every other text is taken as it is (relative to the working folder).
fs::path resolve_vault_path(std::string_view typed);

// The path as display text: bytes that are not UTF-8 become U+FFFD.
std::string vault_path_text(const fs::path& path);

// The "Key / Pitch" cell text: pitch_hz with one decimal and "Hz", else note.
std::string key_or_pitch(const SampleInfo& s);
// The ledger's label of a rating: "" for 0 (no row).
std::string_view rating_label(std::int32_t rating);
// The sheet's file name of a kit: the forbidden characters become "_", then
// ".md" follows.
std::string sheet_file_name(std::string_view kit_name);

// Seconds since 1970 as the files carry them (0 before 1970); tests pass a
// fixed value, callers leave it out.
using Clock = std::optional<std::int64_t>;

// Creates the folder with its parents and writes the ledger in it; the
// ledger's path, or the failed step's description.
std::expected<fs::path, std::string> write_preferences_ledger(const fs::path& vault_folder,
                                                              const std::vector<SampleInfo>& sounds,
                                                              Clock now = std::nullopt);

// Creates vault_folder/Kits with its parents and writes the sheet of one kit;
// the sheet's path, or the failed step's description.
std::expected<fs::path, std::string> write_kit_sheets(const fs::path& vault_folder, std::string_view kit_name,
                                                      std::string_view vibe, const std::vector<SampleInfo>& sounds,
                                                      std::string_view target, std::int32_t user_rating,
                                                      Clock now = std::nullopt);

}  // namespace vault

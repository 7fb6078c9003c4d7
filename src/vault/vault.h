// vault: what the engine knows of the user's taste and recent kits, written
// into a Markdown notes vault as plain files that such a vault indexes.
//
// Two kinds of file, both UTF-8 without a byte-order mark and with line feeds
// only:
// - "Voting_Preferences_Ledger.md": front matter, a heading, a short text and
//   one table row per sound rated other than 0 (banished ones too), in the
//   order given;
// - "Kits/<kit name>.md": front matter with the kit's facts and tags, a
//   heading and the pad table: one row per pad (or per zone of a pad), in pad
//   order.
//
// Every name, path, category and tag reads in a Markdown reader exactly as
// the library holds it: markup characters are escaped (an "<img …>" stays
// text, "&amp;" stays "&amp;"), a line break in a cell is "<br>", and in a
// heading or the quote line a space. Inside the quoted front-matter values
// "\" and '"' are escaped and control characters written as YAML escapes.
// Sheet file names turn the characters that no file name may hold (and
// control characters) into "_".
//
// The notes are the producer's to keep: a note is the engine's only while it
// is byte for byte what this writer last wrote there. A hidden list in the
// vault folder, ".tessaloop-notes", keeps the size, modification time and
// SHA-256 of each note written; a note that no longer matches it (an edited
// line, a property, a table cell) is the producer's. A note written before
// the list existed counts as ours only while it is exactly the note this
// writer would write now (its time aside). The producer's note stays as it
// is, and so do a link, a read-only file or a folder at that name: the new
// note goes beside it as "<name> 2.md" (3, 4…), and the writers answer the
// path they really wrote and the notes they kept. A "Kits" folder or a
// folder on the vault's path that is a symbolic link is refused: nothing is
// written outside the folder that vault_folder resolved.
//
// Each file is written into a hidden temporary file beside it
// ".<name>.<pid>-<n>.tmp" and then renamed into place: a failed write leaves
// the earlier file whole, and the next write into the same folder removes
// what a write that was killed left behind. Nothing is ever deleted; sheets of
// kits no longer passed stay. Other failures are the operating system's
// description of the failed step.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/library_db.h"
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

// The folder a sync writes into, resolved: links followed and ".." taken as
// the system takes them, as far as the folder exists, so that what is checked
// and written and what the reply names are one folder. Nothing typed: the
// default folder (vault_dir). A typed text, byte for byte: "~" and "~/..."
// stand for the user's home folder (platform::home_dir), and any other
// relative text is taken below it, never below the engine's working folder.
// Refused, with the reason: a text holding a NUL byte (it names no file), the
// empty text, and a relative text when no absolute home folder is known.
std::expected<fs::path, std::string> vault_folder(const std::optional<std::string_view>& typed);

// The path as display text: bytes that are not UTF-8 become U+FFFD.
std::string vault_path_text(const fs::path& path);

// The "Key / Pitch" cell text: a measured pitch_hz with one decimal and "Hz",
// else the note, else "no pitch".
std::string key_or_pitch(const SampleInfo& s);
// The ledger's label of a rating: "" for 0 (no row).
std::string_view rating_label(std::int32_t rating);
// The sheet's file name of a kit: the forbidden characters and leading dots
// become "_", the name is cut to 200 bytes at a whole character ("Untitled
// Kit" when none is left), then ".md" follows. Never hidden, never a path.
std::string sheet_file_name(std::string_view kit_name);

// Seconds since 1970 as the files carry them (0 before 1970); tests pass a
// fixed value, callers leave it out.
using Clock = std::optional<std::int64_t>;

// A note written: the path it was written at, and the producer's notes (or
// links, folders, read-only files) that stood at the names before it and were
// left as they are.
struct NoteWritten {
  fs::path path;
  std::vector<fs::path> kept;
};

// Creates the folder with its parents and writes the ledger in it; where it
// went, or the failed step's description. `vault_folder` is taken as it is
// (vault_folder resolves what a caller typed): a link on its way is refused.
std::expected<NoteWritten, std::string> write_preferences_ledger(const fs::path& vault_folder,
                                                                 const std::vector<SampleInfo>& sounds,
                                                                 Clock now = std::nullopt);

// One row of a kit sheet: a sound on a pad (and a zone of it), or, for a kit
// whose pads were not kept, a sound it used (no pad).
struct SheetRow {
  std::optional<int> pad;   // 0-15
  std::optional<int> zone;  // 0-3, for a kit whose pads hold four zones
  SampleInfo sound;
};

// What a kit sheet shows.
struct KitSheet {
  std::string kit_name;
  std::string vibe;
  std::string target = "3.10";
  std::optional<std::int32_t> user_rating;  // none: never rated
  std::vector<SheetRow> rows;
};

// The rows of a kit known only by its sounds in pad order: 16 sounds are its
// 16 pads, 64 its zones pad by pad; any other number says nothing about
// pads, and the rows carry none.
std::vector<SheetRow> rows_of_sounds(const std::vector<SampleInfo>& sounds);
// The rows of a kit as it is laid out: the zones by their pad and zone when
// there are any, else the pads by their pad index; in pad order.
std::vector<SheetRow> rows_of_layout(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& zones);

// Creates vault_folder/Kits with its parents and writes the sheet of one kit;
// where it went, or the failed step's description. Names in `taken`
// ("Kits/<file>") are not used, and the name written is added: kits of one
// sync whose names give the same file each keep a sheet of their own.
std::expected<NoteWritten, std::string> write_kit_sheet(const fs::path& vault_folder, const KitSheet& kit,
                                                        std::set<std::string>* taken = nullptr,
                                                        Clock now = std::nullopt);

// ---- a whole sync -------------------------------------------------------------

// What a sync wrote, and what it could not.
struct SyncReport {
  fs::path folder;
  std::uint64_t sounds_cataloged = 0;  // the sounds the library lists
  std::optional<fs::path> ledger;      // none when the ledger was not written
  std::optional<std::string> ledger_error;
  std::vector<fs::path> sheets;  // the sheets written, newest kit first
  std::vector<std::string> sheet_errors;
  // Each of the producer's notes left as it is, and the note written beside
  // it instead, in the order written.
  struct Kept {
    fs::path kept, written;
  };
  std::vector<Kept> kept;
};

// The kit the producer has open, as they hold it now (after swaps): its sheet
// is written from it instead of from the library's record of the kit with
// that id (or, without one, the newest recorded kit of that name).
struct OpenKit {
  std::optional<std::int64_t> kit_id;
  KitSheet sheet;
};

// Reads the rated sounds, the library's count and the five most recent kits
// with their sounds, and only then writes the ledger and one sheet per kit
// into `folder` (as vault_folder answered it). Any read that fails refuses the whole sync with a text
// naming it, before anything is written; a note that cannot be written is
// named in the report and the others are still written.
std::expected<SyncReport, std::string> sync(const db::LibraryDb& library, const fs::path& folder,
                                            const std::optional<OpenKit>& open_kit = std::nullopt,
                                            Clock now = std::nullopt);

}  // namespace vault

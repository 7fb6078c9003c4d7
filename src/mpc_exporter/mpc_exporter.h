// MPC export: everything the engine writes for an MPC, byte for byte.
//
// A finished kit (an ordered list of SampleInfo records) becomes a drum
// expansion folder: one MPC-ready WAV per pad in the kit's "_[TrackData]"
// folder, the MPC 3 track data (.xtd, a gzip member holding a five-line header
// and one compact JSON document), for 2.x targets a legacy drum program (.xpm)
// instead, a placeholder cover and Expansion.xml. Tuned basses become keygroup
// expansions. A finished folder is installed into a folder of the user's
// choice, an MPC drive or the desktop software's expansion folder. The drive
// probes that the install and the drive panel read live here too.
//
// Conventions:
// - Failures are values: the text of the operating system's error (or of our
//   own message where one is fixed). A drum kit is built in a hidden stage
//   beside its folder and swapped in whole, so a failure or a crash leaves
//   the earlier kit; the keygroup expansion is written in place. Deletions
//   made to tidy a folder ignore their own failures, and nothing is written
//   or deleted through a link that stands where a kit folder belongs.
// - Every file replaced under a user's folder (pads, covers, programs, track
//   data, Expansion.xml) is written to a temporary name beside it and renamed,
//   so a failed write never leaves a torn file under the real name.
// - Track-data JSON: keys in insertion order, compact, a float always carries
//   a fraction or an exponent (1.0, 0.04724400117993355), an integer never.
#pragma once

#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ownership/ownership.h"
#include "records/auto_replies.h"
#include "records/drive_replies.h"
#include "records/pad_preset.h"
#include "records/sample_info.h"
#include "sound_identity/sound_identity.h"

namespace mpc_exporter {

namespace fs = std::filesystem;

using Status = std::expected<void, std::string>;
template <class T>
using Result = std::expected<T, std::string>;

// ---------------------------------------------------------------------------
// Names and roots

// A kit's folder and file-name base: letters and digits of any script, space,
// "-" and "_" kept (everything else dropped), runs of spaces collapsed,
// trimmed, cut to 80 bytes of UTF-8 on a character boundary, trimmed again;
// "Untitled Kit" when nothing is left. Idempotent.
std::string sanitize_kit_name(std::string_view name);

// File name of a pad copy in the kit's sample folder: position + 1 with at
// least three digits, "_", the source's stem without "NNN_" numbering prefixes
// and sanitised, ".", the source's extension (first 10 ASCII letters/digits,
// lower-cased; "wav" when none). Only the final path component is read.
std::string pad_sample_file_name(const fs::path& source, std::size_t position);

// Folder under which kits go when the caller names none: <profile>/Music/MPC/
// Expansions (created), else <profile>/Desktop when it exists, else
// MPC_Expansions in the working folder (creation attempted). The profile is
// platform::home_dir() (USERPROFILE, else HOME).
fs::path default_expansions_root();

// The identifier word of a kit name: full Unicode lower case without spaces,
// "-" and "_" ('Lo-Fi_Dreams 2' gives "lofidreams2").
std::string identifier_word(std::string_view kit_name);
// "com.tessaloop.ai." + identifier_word.
std::string expansion_identifier(std::string_view kit_name);
// The cover file name: expansion_identifier + ".jpg".
std::string cover_file_name(std::string_view kit_name);

// ---------------------------------------------------------------------------
// Drum expansion

// One pad of a built kit, as the program writers read it.
struct TrackDataPad {
  std::string sample_name;  // pad file name without its extension
  std::string file_name;    // pad file name in the kit's sample folder
  std::string category;     // source record's category_heuristic
  // What the sound is, when the list's maker knows its record; otherwise the
  // writers ask sound_identity of the category and the file name.
  std::optional<sound_identity::Family> family{};
  // The MIDI note of the sound's measured pitch, for a sound that has a note
  // (not a hat, a cymbal, a snare, a clap or an effect); none when unmeasured.
  std::optional<std::uint8_t> root_note{};
  bool operator==(const TrackDataPad&) const = default;
};

// The pad entry of a kit's record under its pad file's names: family and root
// note from the record (its measured pitch, never its name).
TrackDataPad track_pad_of(const records::SampleInfo& rec, std::string sample_name, std::string file_name);

// The family of a pad entry: its own, else sound_identity's answer for its
// category and file name. None for an entry without a sound.
std::optional<sound_identity::Family> pad_family(const TrackDataPad& pad);

// How the first 16 pads of a program play, as the producer's pad layout sets
// it. What a field leaves empty keeps the writer's own default: the note
// 36 + pad, the mute group of the pad's sound, and the kit's own zone play.
enum class ZonePlay { simultaneous, velocity, cycle, random };
struct ZoneRange {
  std::uint8_t vel_start = 0;
  std::uint8_t vel_end = 127;
  bool active = true;
  bool operator==(const ZoneRange&) const = default;
};
struct PadPlay {
  std::optional<std::uint8_t> note;
  std::optional<std::uint8_t> mute_group;
  // The four zones' play and ranges; only in 64-zone form, where a pad holds
  // four sounds.
  std::optional<ZonePlay> play;
  std::optional<std::array<ZoneRange, 4>> zones;
  bool operator==(const PadPlay&) const = default;
};
struct ProgramLayout {
  std::array<PadPlay, 16> pads;
  // What of the layout the program cannot hold, one sentence each, naming the
  // pad (1 to 16) and what it plays instead.
  std::vector<std::string> not_held;
};

// The program form of a pad layout: slots by pad_index (0 to 15, the first
// slot of an index), layers by layer_index (0 to 3). A note above 127, a mute
// group above 32, a velocity above 127 or a range that ends before it starts,
// an unknown play mode, a fifth layer, and layers on a 16-pad kit (one sound a
// pad) are named in not_held.
ProgramLayout program_layout(const records::PadTopographyPreset& layout, bool is_64_zone);
// The folder a drum export of `kit_name` into `output_dir` writes when it
// rebuilds the kit in place (the output root as build_drum_expansion reads it,
// and the kit's cleaned name); none for an output folder no path names.
std::optional<fs::path> kit_folder_for(std::string_view output_dir, std::string_view kit_name);


struct ExportedKitPackage {
  fs::path kit_dir;
  std::size_t trimmed_count = 0;  // pad samples cut by the curation settings
  // Where each record's copy now is, by position in the list built (empty for
  // a record not written: past the pad limit, or without a usable path).
  std::vector<fs::path> written;
  // What of the pad layout the program could not hold (ProgramLayout).
  std::vector<std::string> layout_not_held;
  // The records as written (build_drum_expansion, rewrite_drum_pads).
  std::vector<records::SampleInfo> samples;
};

// How a drum expansion is written.
struct DrumExpansionOptions {
  std::string_view kit_name;
  // The root the kit folder goes under (the default root when empty, "/", "\\" or ".").
  std::string_view output_dir;
  // Four zones a pad: the records are 64 zones, zone q of pad p at p * 4 + q.
  bool is_64_zone = false;
  std::string_view target_os = "3.10";
  // The curation settings' longest pad sound and whether longer ones are cut.
  std::optional<float> max_sample_sec;
  bool strict_trim = false;
  // The pad layout the program plays; none keeps the writer's defaults.
  const records::PadTopographyPreset* layout = nullptr;
  // A kit made anew (a generated or quick-built kit) never lands on the
  // folder of an earlier kit, whatever its name: it takes the first free
  // sibling name, and its folder's name is the kit's name from then on.
  bool new_kit = false;
};

// Builds the drum expansion folder of a kit: whole in a hidden stage, then
// swapped in, keeping what of the earlier folder a rebuild would not replace
// (the user's own files). The records passed in stay as they are; the
// package's `samples` are the records as written: `filepath` of a cut sample
// (once the kit is in place) names its copy, `duration` of a cut sample and
// of one that had none is the measured one.
Result<ExportedKitPackage> build_drum_expansion(const std::vector<records::SampleInfo>& samples,
                                                const DrumExpansionOptions& options);

// The kit of an earlier build_drum_expansion into the same folder written
// again after the records at the positions `changed` were replaced (a pad or
// zone swap): the same folder, files and records as build_drum_expansion
// gives, but the pad file of every other position is taken over from the
// earlier kit as it is (linked, not copied or decoded again) where it is
// still a copy of its source and the engine's own (the ownership rules and the
// folder's lock are those of build_drum_expansion). The caller vouches that
// the other records and the trim settings are those of the earlier build; a
// pad file that is not there, or older than its source, is written anew. As
// with build_drum_expansion, the records passed in stay as they are and the
// package's `samples` are the records as written.
Result<ExportedKitPackage> rewrite_drum_pads(const std::vector<records::SampleInfo>& samples,
                                             std::span<const std::size_t> changed,
                                             const DrumExpansionOptions& options);

// The same without trimming, on copies; with the 64-zone flag a kit of 16 to
// 63 records is first spread over 64 zones (record p in all four zones of pad
// p).
Result<ExportedKitPackage> export_drum_kit(std::string_view kit_name, const std::vector<records::SampleInfo>& samples,
                                           std::string_view output_dir, bool is_64_zone, std::string_view target_os,
                                           const records::PadTopographyPreset* layout = nullptr);

// ---------------------------------------------------------------------------
// Pad sample writer

struct PadWriteOutcome {
  float duration = 0.0f;  // seconds of what was written (0 for a sound without samples)
  bool trimmed = false;   // the sample was cut and the cut version written
};

// Copies (or converts, or cuts) one pad sample. 16/24-bit integer PCM at 44.1
// or 48 kHz stays a byte copy (under a header that states the samples really
// there when the source's claims more); anything else is re-encoded; a maximum
// length above 0.05 s enables the curation cut. Errors: a failed copy; "Cannot
// put <file name> on a pad: <why>" for a sound no reader decodes or one too
// long to open whole, before anything is written; or "Sample file not found:
// <path>" when source and destination are one missing file.
Result<PadWriteOutcome> write_pad_sample(const fs::path& source, const fs::path& dest,
                                         std::optional<float> max_sample_sec, bool strict_trim);

// Places a sample as it is, in its own format (a keygroup's, which plays at
// every key and keeps its resolution): a byte copy, or the samples really
// there under a true header when the source's claims more. "Cannot use <file
// name> as a sample: <why>" for a file no reader opens or one too long to open
// whole, before anything is written.
Status place_sample_unconverted(const fs::path& source, const fs::path& dest);

// Linear interpolation between neighbouring frames, never extrapolating.
std::vector<float> resample_linear(std::span<const float> samples, std::uint16_t channels, std::uint32_t from_rate,
                                   std::uint32_t to_rate);

// ---------------------------------------------------------------------------
// Expansion.xml and artwork

// "&", "<", ">", '"' and "'" as entities ("&" first, so entities in the input
// are escaped again); control characters that XML 1.0 forbids are dropped.
std::string xml_escape(std::string_view text);

// Expansion.xml for `name` (sanitised kit name: identifier and cover name),
// `title` (escaped) and `type` ("drum", "keygroup"). The target OS text that
// some callers pass does not change the file.
Status write_expansion_xml(std::string_view name, std::string_view title, const fs::path& path, std::string_view type,
                           std::string_view target_os = {});
// The same without the <img> line, for an expansion that has no cover: it
// names no picture that is not there.
Status write_expansion_xml_without_cover(std::string_view name, std::string_view title, const fs::path& path,
                                         std::string_view type);

// The cover of a kit folder: the file named by the <img> of its Expansion.xml,
// else the cover name formed from the folder's own name. Need not exist.
fs::path expansion_artwork_path(const fs::path& kit_dir);

// Whether the Expansion.xml of a kit folder carries `title` (unescaped) as
// its title.
bool expansion_titled(const fs::path& kit_dir, std::string_view title);

// Whether the engine may write the cover at `target` in `kit_dir`: nothing is
// there yet, or the engine wrote the file there (by the folder's record, or
// for a folder without one, the engine's list of single files it wrote, as
// long as the cover is as the engine left it). Otherwise an error naming it:
// the producer's picture is never replaced. Every writer of a kit's cover
// asks this.
Status cover_replaceable(const fs::path& kit_dir, const fs::path& target);

// Writes a cover's bytes at `target` in `kit_dir` when cover_replaceable
// allows it (through a hidden file and a rename) and notes it as the
// engine's: in the folder's record, else in its list of single files the
// engine wrote, before the cover moves in. A failure names the file.
Status write_kit_cover(const fs::path& kit_dir, const fs::path& target, std::string_view bytes);

// The 800 x 800 placeholder cover as a JPEG (quality 75).
Status write_placeholder_artwork(const fs::path& path, std::string_view label = {});

// Deletes the folder's picture files (jpg, jpeg, png, webp, tif, tiff, bmp,
// gif) other than `keep` and `keep2` that the engine wrote there (by the
// folder's record, or for a kit from before records its own cover): a picture
// of the producer's is never removed. Reports nothing.
void remove_stale_artwork(const fs::path& folder, const fs::path& keep,
                          const std::optional<fs::path>& keep2 = std::nullopt);

// ---------------------------------------------------------------------------
// Track data (.xtd)

// Writes the MPC 3 track data of a kit: 64-zone form when asked or when the
// list holds 64 or more entries. The kit name is the output path's stem when
// usable, else sanitize_kit_name(kit_name). The folder must exist. A layout
// sets the first 16 pads' notes, mute groups and zone play; without one a
// 64-zone pad cycles through its four zones at every velocity.
Status write_track_data(std::string_view kit_name, std::span<const TrackDataPad> pads, const fs::path& path,
                        bool is_64_zone, std::string_view target_os = {}, const ProgramLayout* layout = nullptr,
                        const ownership::BeforePublish& before_publish = {});

// The same in the 16-pad form with one sound on each pad, however many there
// are (up to 128): a folder of sounds wants each of them playable on its own,
// where write_track_data turns 64 or more into four zones on 16 pads.
Status write_track_data_one_per_pad(std::string_view kit_name, std::span<const TrackDataPad> pads,
                                    const fs::path& path);

// The writer's own copy of the pads: file names trimmed and cut to their last
// path component.
std::vector<TrackDataPad> track_pad_entries(std::span<const TrackDataPad> pads);

// The 128 pad entries (indices into `samples`, zero to four each). P is the
// pad limit: 16 in 64-zone form, the number of entries otherwise.
using PadEntry = std::vector<std::size_t>;
std::vector<PadEntry> pad_layer_refs(std::span<const TrackDataPad> samples, bool is_64_zone, std::size_t pad_limit);

// The elements of the track's "samples" array.
std::vector<boost::json::object> track_sample_json(std::span<const TrackDataPad> samples);

// The blocks of the track data, as JSON objects (the writer renders the same
// text directly).
boost::json::object mixable_json(std::uint32_t destination);
boost::json::object macro_scene_json();
boost::json::object layer_json(std::string_view sample_name, std::string_view sample_file, std::uint64_t frame_count,
                               double pan, std::int32_t fine_tune, double level, std::uint64_t seed, bool has_sample,
                               bool is_64_zone);
boost::json::object envelope_json(double decay, bool decay_from_end);
boost::json::object filter_json(std::uint32_t filter_type, std::uint32_t version);
boost::json::object lfo_json(std::uint32_t version, bool reset);
boost::json::object mod_link_json(std::uint32_t source, std::uint32_t target);

// Zero-based index of the last sample frame of an audio file (WAV, FLAC,
// AIFF); 88199 when the length cannot be found or is below two frames.
std::uint64_t sample_frame_count(const fs::path& path);

// The compact JSON text of a value in the track-data number style (floats
// always with a fraction). Used by the writer and by tests.
std::string track_json_text(const boost::json::value& v);

// ---------------------------------------------------------------------------
// Programs

// Pad colour 0xRRGGBB of a family, and of a category text as sound_identity
// reads it (0 when blank, percussion's colour when it names no family).
std::uint32_t pad_colour(sound_identity::Family family);
std::uint32_t pad_colour(std::string_view category);
// The colour of a pad entry: its family's, and the keys' own colour for a
// tonal sound that names keys (piano, rhodes, organ ...).
std::uint32_t pad_colour(const TrackDataPad& pad);

// Legacy (2.x) drum program, root MPCVObject, File_Version 2.1. A layout sets
// what it does in the track data; without one the four zones of a 64-zone pad
// split the velocities between them (ghost 0-44, body 45-74, open 75-104,
// accent 105-127), or cycle when the first zone's file is a round robin.
Status write_legacy_drum_program(std::string_view program_name, std::span<const TrackDataPad> pads,
                                 const fs::path& path, std::string_view target_os = {},
                                 const ProgramLayout* layout = nullptr,
                                 const ownership::BeforePublish& before_publish = {});
// The same text, without writing it.
std::string legacy_drum_program_text(std::string_view program_name, std::span<const TrackDataPad> pads,
                                     const ProgramLayout* layout = nullptr);

// Keygroup program of one sample played chromatically.
Status keygroup_program_xml(std::string_view program_name, std::string_view sample_file, std::string_view sample_name,
                            std::uint8_t root_note, float glide_sec, const fs::path& path);
std::string keygroup_program_text(std::string_view program_name, std::string_view sample_file,
                                  std::string_view sample_name, std::uint8_t root_note, float glide_sec);

// A folder under one of the keygroup's names that the export left alone and
// went beside, and why.
struct FolderLeftAlone {
  fs::path folder;
  std::string why;
};

struct KeygroupExpansion {
  fs::path folder;                        // the folder written
  std::vector<FolderLeftAlone> left_alone;  // earlier names passed by, in order
};

// Keygroup expansion folder "<kit>_Keygroup" with the sample copy, program,
// cover and Expansion.xml, or the next free sibling name when a folder of that
// name is not this keygroup's to rebuild (the producer's, another kit's, or
// one an older version left without its Expansion.xml and record); each such
// folder is named in the result and left as it was.
Result<KeygroupExpansion> build_keygroup_expansion(std::string_view instrument_name, const fs::path& sample_path,
                                          std::uint8_t root_note, float glide_sec, std::string_view output_dir);

// ---------------------------------------------------------------------------
// Drives and the hardware audit

// Every removable volume (platform::removable_drive_roots), in path order;
// is_mpc when an entry "Expansions" exists in its root. Free space and file
// system are measured. Never fails.
records::HardwareAuditResult audit_mpc_hardware();

// The drive-sync panel's candidates: the same volumes with their measured
// sizes, writability and MPC folders. Never fails.
std::vector<records::RemovableDriveInfo> list_removable_drives();

// ---------------------------------------------------------------------------
// Install targets

// Installs a finished kit folder: target "custom" (into custom_dest),
// "hardware" (the first MPC drive's Expansions folder) or "mpc3_desktop"
// ($HOME/Music/MPC Expansions, then starts the desktop software when present).
// A destination equal to, inside or containing the source is refused, and so
// is one that the engine did not write; the new copy is staged beside the
// destination, tidied by `tidy` and swapped in (ownership::install_copy).
Result<records::MpcExportResult> export_kit_to_target(std::string_view kit_dir, std::string_view target_type,
                                                      const std::optional<std::string>& custom_dest,
                                                      const std::function<void(const fs::path&)>& tidy = {});

// ---------------------------------------------------------------------------
// Writing beside and swapping in

// The hidden names of unfinished writes, their sweep and the replacing copy
// belong to the ownership rule that every writer shares.
using ownership::hidden_sibling;
using ownership::is_write_leftover;
using ownership::replace_file_with_copy;
using ownership::sweep_write_leftovers;

// Whether a folder is a kit the engine wrote: it carries the engine's record,
// or (written before the record existed) it holds nothing but what an export
// of its own name writes: Expansion.xml naming the engine's identifier, the
// track data or legacy program, the cover, the pad files and the sample
// folder of pad files.
bool is_engine_kit_folder(const fs::path& dir);

// Whether a folder is an MPC kit, whoever wrote it: its own entries hold an
// Expansion.xml, a .xtd or a .xpm (any letter case). False for a file or a
// folder that cannot be listed. Every route that takes a kit folder asks this
// one test.
bool is_mpc_kit_folder(const fs::path& folder);
// What a route answers for a folder that test refuses.
inline constexpr std::string_view kNotAnMpcKit = "Folder is not an MPC kit (no Expansion.xml, .xtd or .xpm).";

// What of a kit folder from before records existed an export of that kit
// wrote, file by file: Expansion.xml, its programs, its cover, its sample
// folder and the samples its programs play. Anything else there (a recording
// the producer put in the sample folder, whatever its name) is theirs. Empty
// for any other folder.
ownership::Record legacy_kit_record(const fs::path& dir);

// The engine's files of a kit folder: its record, else legacy_kit_record.
ownership::Record engine_files_of(const fs::path& dir);

// Copies the source tree into dest (created), depth first, replacing files of
// the same name. Symbolic links to folders are skipped (following them could
// loop or leave the kit). The first failure ends the copy.
Status copy_dir_recursive(const fs::path& source, const fs::path& dest);

}  // namespace mpc_exporter

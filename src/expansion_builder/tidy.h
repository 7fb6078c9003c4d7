// The expansion builder's folder vocabulary and tidying operations.
//
// Kits arrive from many sources: programs from other tools that point at
// samples by absolute paths, legacy programs next to track data, preview
// folders, resource-fork files and desktop-search debris. Before the MPC
// browser can load such a kit reliably its programs must be re-linked to their
// samples, named the way the browser expects, and everything the expansion
// does not need must go. These operations do that; the build job, the MPC
// export targets, kit download, drive sync and the hand-off to the desktop
// software all call them.
//
// The tidying operations never report failure: a step or file that cannot be
// read, renamed or deleted is skipped, and a damaged or foreign program file is
// left exactly as it was. All of them run on the caller's thread, keep no state
// and take no lock.
#pragma once

#include <atomic>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "artwork/artwork.h"
#include "records/builder_replies.h"
#include "sound_identity/sound_identity.h"

namespace expansion_builder {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Kit discovery, file kinds and the cancellable copy

// One kit folder found below a source folder (name, full path as text, and
// its sample, program and MIDI/pattern counts).
using records::KitSource;

struct KitFileCounts {
  std::uint64_t samples = 0;
  std::uint64_t programs = 0;
  std::uint64_t midi = 0;  // MIDI and pattern files
};

// The kits of a source folder. A source with a kit file directly in it is one
// kit named after the folder ("Expansion" when it has no usable name);
// otherwise every direct sub-folder (not junk) that holds a kit file at any
// depth is a kit. Sorted by lower-cased name, byte by byte. A source that is
// not a folder gives an empty list.
std::vector<KitSource> discover_kits(const fs::path& source);

// Whether any regular file below the folder (links not followed) has a kit
// file extension. Junk names are not excluded here.
bool folder_has_kit_files(const fs::path& folder);

// Sample, program and MIDI/pattern files below the folder, junk names excluded.
KitFileCounts count_kit_files(const fs::path& folder);

// Resource-fork files ("._x"), desktop-search folders, thumbnail caches.
bool is_junk_name(std::string_view name);

// Copies the source folder's contents into the destination (created with its
// parents), skipping junk names and symbolic links and replacing files of the
// same name (never writing through a link there). An entry that is neither a
// folder nor a regular file (a pipe, a device) ends the copy with a failure
// that names it, as does any file that cannot be read or written. The cancel flag is read before every entry of every
// folder; once set the copy ends with the failure "Build cancelled". What was copied before a failure stays. A
// destination that is the source or lies inside it is refused before anything is created.
std::expected<void, std::string> copy_dir_cancellable(const fs::path& source, const fs::path& destination,
                                                      const std::atomic<bool>& cancel);

// png, jpg, jpeg, bmp, gif, tif, tiff or webp, by the file name's extension.
bool has_image_extension(std::string_view path_text);
// An existing file (links followed) with a jpg, jpeg or png extension whose
// name is not junk.
bool is_cover_candidate(const fs::path& path);
// An existing file with the xtd extension.
bool is_track_data_file(const fs::path& path);
// An existing file with the extension wav, aif, aiff, mp3, ogg, snd or flac.
bool is_audio_file(const fs::path& path);

// The sample a program layer refers to: "sampleFile" trimmed (absent when it is
// missing, not a string or blank), with "sampleName" unchanged (empty when it
// is missing or not a string).
struct LayerSampleRef {
  std::string name;
  std::string file;
};
std::optional<LayerSampleRef> layer_sample_ref(const boost::json::object& layer);

// Cover-candidate order: depth ("/" count) × 10 + class, where class is 0 for
// an "expansion." picture, 1 for cover/art/front, 2 for others and 4 for the
// excluded name (compared lower-cased). Lower is better.
std::uint64_t picture_rank(std::string_view path_text, std::string_view excluded_name);
bool picture_rank_before(const fs::path& a, const fs::path& b);

// ---------------------------------------------------------------------------
// Naming themes

// One naming theme: id, label, lower-case keywords, the names it hands out.
using records::ThemeInfo;

// The eight themes, in their fixed order; "general" is last.
std::vector<ThemeInfo> theme_catalog();

// The theme whose label and keywords best match the free text; "general" when
// nothing matches or the text is blank. Ties go to the earlier theme.
ThemeInfo resolve_theme(std::string_view theme_text);

// ---------------------------------------------------------------------------
// Browser-style names and keyword categories

struct CategoryRow {
  std::string_view label;
  std::span<const std::string_view> keywords;
};
using CategoryTable = std::span<const CategoryRow>;

// Drives the category word of browser-style program names.
CategoryTable program_category_table();
// What a sound of a kit the builder writes a program for is, as
// sound_identity answers it (a role word of the name, else what the file at
// `sound` measures, read as the library's scan reads it): the family that
// colours its pad and chooses its mute group, and the category word of its
// entry ("Kick", "Snare", "Clap", "Hat", "Cymbal", "Tom", "Perc", "Bass",
// "Melodic", "Vocal", "FX", "Loop"; "Percussion" and no family when neither
// says anything).
struct SoundCategory {
  std::string label;
  std::optional<sound_identity::Family> family;
};
SoundCategory sound_category(std::string_view name, const std::optional<std::filesystem::path>& sound);

// The label of the first row with a keyword contained in the lower-cased name,
// else the default.
std::string classify_by_keywords(std::string_view name, CategoryTable table, std::string_view default_label);

// Type-Category-Name for a program stem; the extension is lower-case and
// without its dot ("xtd" gives Kit-..., "xty" Inst-..., anything else Prog-...).
std::string browser_name(std::string_view stem, std::string_view extension);

// ---------------------------------------------------------------------------
// Kit content count

struct KitContentCounts {
  std::uint64_t programs = 0;
  std::uint64_t audio = 0;
  std::uint64_t patterns = 0;
};

// Counts the files of a converted kit (paths relative to its folder) by their
// lower-cased extension.
KitContentCounts count_kit_contents(const std::vector<std::string>& files);

// ---------------------------------------------------------------------------
// Program rewrite

// Brings one track-data file in line with the program name (its stem): names
// and header are corrected and every sample reference is reduced to a bare
// file name, with referenced audio files from inside the kit copied into the
// program's sample folder. A file in another tool's layout is regenerated by
// the track-data writer from its samples. The file is replaced through a
// temporary file and a rename, and only when something changed. A missing,
// damaged or non-track-data file succeeds untouched; only an I/O failure on an
// existing file is returned.
std::expected<void, std::string> rewrite_program_file(const fs::path& program_file, std::string_view program_name);

// While one is alive on a thread, a track-data file that this thread found or
// left consistent with a program name, and that has not changed since (the
// same device, inode, size and modification time), is not read again for that
// name; and a file read once is not inflated again while it stays the same
// file, even under a new name (a renamed program). The build job holds one
// per kit, where the same programs are tidied several times in a row.
class ConsistentFiles {
 public:
  ConsistentFiles();
  ~ConsistentFiles();
  ConsistentFiles(const ConsistentFiles&) = delete;
  ConsistentFiles& operator=(const ConsistentFiles&) = delete;
};

// parent / (program name + "_[TrackData]"); none when there is no parent.
std::optional<fs::path> track_data_folder(std::string_view program_name, const fs::path& parent);

// Whether the document's first instrument is not in the layout the track-data
// writer produces (so the whole file must be regenerated).
bool track_needs_rebuild(const boost::json::value& document, const boost::json::object& first_instrument);

// Whether one of the first 16 instruments plays several zones (zonePlayTime 3)
// or has more than one layer with a sample file.
bool uses_64_zones(const boost::json::array& instruments);

// Flattens every layer's sampleFile/sampleName and every data.samples entry's
// path/name to bare file names (copying referenced files into the sample
// folder), and activates layers without a sample. True when anything changed.
bool relink_sample_references(boost::json::value& document, const std::optional<fs::path>& sample_folder);

// Reduces one reference to the part after its last "/" or "\" (trimmed). With
// copy_file, a referenced audio file that lies inside the kit (the sample
// folder's parent, after canonicalisation) and is missing from the sample
// folder is copied there. True when the value changed.
bool flatten_sample_reference(const std::optional<fs::path>& sample_folder, boost::json::value& value, bool copy_file);

// One sample of a regenerated program, as the track-data writer takes it.
struct ProgramEntry {
  std::string sample_name;
  std::string sample_file;
  std::string category;
  std::optional<sound_identity::Family> family{};
  // The note the program's layer gave its sound, which the new program keeps.
  std::optional<std::uint8_t> root_note{};
};
struct RegeneratedProgram {
  std::vector<ProgramEntry> entries;  // in pad (and zone) order
  bool zones64 = false;
};
// The pad list a regeneration hands to the writer, from a document whose
// references are already relinked. The sample folder is the fall-back source
// of samples when the document names none.
RegeneratedProgram regenerated_program(const boost::json::value& document,
                                       const std::optional<fs::path>& sample_folder);

// ---------------------------------------------------------------------------
// Program normalisation and expansion pruning

// Whether a legacy program is the older copy of one of the track-data files:
// they share a stem.
bool has_track_twin(const fs::path& legacy_program, const std::vector<fs::path>& track_files);

// Makes the track-data files the kit's programs: a legacy .xpm of the same
// stem as a track-data file, an .xpm that holds no drum or keygroup program,
// and the legacy previews go (an .xpm drum or keygroup program of its own
// stays), a single program's sample folder takes the program's name
// when that name is free, and every track-data file is rewritten for its stem.
// A kit without track data is left as it is.
// In place (the kit is its own expansion) nothing is deleted: legacy programs
// and previews stay, and only renames and rewrites happen.
enum class Deletes { allowed, none };
void normalize_kit_programs(const fs::path& kit_folder, Deletes deletes = Deletes::allowed);

// Deletes what an installed expansion does not need: stray files at the top
// (Expansion.xml, its cover and kit files stay), non-kit files, previews and
// empty folders below, and samples that their program does not reference.
void prune_expansion_folder(const fs::path& kit_folder);

// The part of pruning below the top level: previews folders, non-kit files and
// empty folders inside the kit's sub-folders, then previews and empty folders
// at the top. Files at the top are not touched.
void tidy_loose_files(const fs::path& kit_folder);

// The bare sample file names a track-data file refers to (layers and
// data.samples); none when it cannot be read or has no instrument list.
std::optional<std::set<std::string>> referenced_sample_files(const fs::path& program_file);

// ---------------------------------------------------------------------------
// Kit conversion

// Gives the kit's programs (files relative to the kit folder) browser-style
// names, with their sample folders, previews and track-data names following;
// returns how many were renamed. Normalises the kit before and after. A name
// whose sample folder already exists counts as taken, so no sample folder is
// ever replaced.
// `title_of`, when given, turns a program's stem into the Name part of its
// browser-style name.
std::uint64_t convert_kit(const fs::path& kit_folder, const std::vector<std::string>& files,
                          Deletes deletes = Deletes::allowed,
                          const std::function<std::string(std::string_view)>& title_of = {});

// ---------------------------------------------------------------------------
// Builder covers

struct ArtworkOutcome {
  std::string status;     // custom, converted, inherited, generated or none
  std::string file_name;  // identifier + ".jpg"; empty when no cover was written
  // Why a custom picture that was asked for is not the cover, and each
  // picture of the kit ranked before the cover that could not be made into
  // one, with why; none when there is nothing to say.
  std::optional<std::string> note;
  std::uint32_t side = 0;  // of the square written; 0 without a cover
};

// A kit's cover made ahead, while the kit is still being copied, from the
// picture in the kit's own folder that would be its cover: that picture's
// path in the kit, the bytes it was made from, and the cover. The build uses
// it only when the copy's picture of that path holds the very same bytes, so
// the cover is the one made from the copy.
struct CoverAhead {
  std::string picture;
  std::vector<std::uint8_t> bytes;
  artwork::SquareJpeg cover;
};

// Makes it from the kit's folder; none when the kit has no such picture or it
// cannot be made into a cover (the build then tries its pictures itself).
std::optional<CoverAhead> cover_ahead(const fs::path& kit_folder);

// Chooses and writes the kit's cover (identifier + ".jpg" at its top): the
// custom picture, else the best jpg/png in the kit's files, else the source
// picture, else (when allowed) the texture. Pictures from the kit or the source
// keep a square of 1000 pixels or less at its size. With `sweep` every other
// picture at the kit's top goes afterwards. Fails only when the texture cannot
// be written. The texture is drawn on `texture_threads` threads (0: one per
// core); a build that converts several kits side by side draws each on one.
// `ahead`, when given, is taken for the kit picture it was made from.
std::expected<ArtworkOutcome, std::string> build_artwork(const fs::path& kit_folder,
                                                         const std::vector<std::string>& files,
                                                         std::string_view expansion_name, std::string_view identifier,
                                                         const std::optional<fs::path>& source_picture,
                                                         const std::optional<std::string>& custom_image,
                                                         bool allow_generated, bool sweep = true,
                                                         std::size_t texture_threads = 0,
                                                         const CoverAhead* ahead = nullptr);

// A picture a cover can be made from: a jpg, jpeg or png name.
bool decodable_extension(const fs::path& p);

// The best jpg/jpeg/png cover candidate directly in the folder, or none.
std::optional<fs::path> first_image_in_folder(const fs::path& folder);

// The name-seeded texture cover as 1000 x 1000 RGB bytes, and written as JPEG.
std::vector<std::uint8_t> texture_pixels(std::string_view name, std::size_t threads = 0);
std::expected<void, std::string> render_texture_artwork(std::string_view name, const fs::path& out,
                                                        std::size_t threads = 0);

// Deletes the pictures directly in the kit folder except `keep`.
void remove_other_images(const fs::path& kit_folder, const std::optional<fs::path>& keep);

// ---------------------------------------------------------------------------
// Builder Expansion.xml

// "com.<manufacturer>.mpc.expansion.<name>" from ASCII letters and digits,
// numbered from 2 when the build already used it; added to `used`.
std::string expansion_identifier(std::string_view name, std::string_view manufacturer, std::set<std::string>& used);

std::string xml_escape(std::string_view s);

// The folder's Expansion.xml whatever the letter case of its name (a regular
// file, not a link); none when there is none.
std::optional<fs::path> find_expansion_xml(const fs::path& folder);

// The cover an expansion names: the trimmed text of the first <img> element of
// its Expansion.xml (found in any case), joined to the folder; none when it
// names none.
std::optional<fs::path> named_cover(const fs::path& folder);

// The text of the builder's Expansion.xml. `artwork_file` is empty when no
// cover was written; `type` is "drum", or "keygroup" for an expansion of
// keygroup programs only.
std::string expansion_xml(std::string_view title, std::string_view manufacturer, std::string_view identifier,
                          std::string_view artwork_file, std::string_view type = "drum");

}  // namespace expansion_builder

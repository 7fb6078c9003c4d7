// Helpers shared by the builder's own source files (not part of its interface):
// text forms of file-system names, extension and stem tests, and the reading
// and writing of gzip-compressed track-data files.
#pragma once

#include "records/builder_replies.h"
#include "platform/path_text.h"
#include "text/utf8.h"

#include <boost/json/value.hpp>

#include <array>
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace expansion_builder::detail {

namespace fs = std::filesystem;

using platform::path_text;
using text::lossy_utf8;
using text::valid_utf8;

// The final name of a path as its bytes: trailing separators are ignored and
// "", "." and ".." count as no name.
std::optional<std::string> final_name(const fs::path& p);

// The part of a file name after its last dot; a name whose only dot is its
// first character, and "..", have none.
std::optional<std::string_view> raw_extension(std::string_view file_name);
// The file name without that extension (the whole name when there is none).
std::string_view raw_stem(std::string_view file_name);

// The lower-cased extension of the path's file name, when it has one that is
// valid UTF-8.
std::optional<std::string> lower_extension(const fs::path& p);
// The file stem when it is valid UTF-8.
std::optional<std::string> utf8_stem(const fs::path& p);

// Pieces of the text between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view s);

// Kit file extensions, lower-case.
bool is_sample_extension(std::string_view ext);
bool is_program_extension(std::string_view ext);
bool is_midi_extension(std::string_view ext);
bool is_kit_extension(std::string_view ext);

// Parses one JSON value (white space may surround it) with every double
// converted exactly from its decimal text; none on a syntax error.
std::optional<boost::json::value> parse_json_exact(std::string_view text);

// A track-data file as read: the header before the first "{" and the JSON
// document from there on.
struct TrackText {
  std::string header;
  boost::json::value document;
};

enum class ReadFailure { Io, NotTrackData };
struct TrackReadError {
  ReadFailure kind;
  std::string message;
};

// Reads and parses a track-data file. An unopenable file is Io; a stream that
// is not gzip, not UTF-8, holds no "{" or no valid JSON is NotTrackData.
std::expected<TrackText, TrackReadError> read_track_file(const fs::path& file);
// How a track-data file was compressed, as far as a rewrite can reuse it: the
// file's bytes, where its one deflate stream ends, and the places where a
// block ends on a byte boundary (the compressed offset, and the offset in
// the text where the next block starts).
struct TrackPacking {
  struct Point {
    std::size_t packed = 0, text = 0;
    // The check sum of the text before the point.
    std::uint32_t check = 0;
  };
  std::string bytes;
  std::size_t deflate_end = 0;
  bool single_member = false;
  std::vector<Point> points;
};

// The same reading without the parse: the whole inflated text, header
// included, which is valid UTF-8 and holds a "{". With `packing`, a file of
// one gzip member also tells how it was compressed.
std::expected<std::string, TrackReadError> read_track_text(const fs::path& file, TrackPacking* packing = nullptr);
// Keeps the buffer of a text read above that is no longer needed, for the
// next text read (by any thread), so that its pages stay mapped.
void recycle_text_buffer(std::string&& text);
// Header and document of such a text; none when the JSON is not valid.
std::optional<TrackText> parse_track_text(std::string_view plain);

// Writes header + compact JSON as one gzip member (level 6) into a temporary
// file beside `file`, then renames it over `file`.
std::expected<void, std::string> write_track_file(const fs::path& file, std::string_view header,
                                                  const boost::json::value& document);
// The same for a text that is already header + JSON, whole or in pieces
// that follow one another.
std::expected<void, std::string> write_track_text(const fs::path& file, std::string_view plain);
std::expected<void, std::string> write_track_text(const fs::path& file, std::span<const std::string_view> pieces);
// A gzip stream of the text `head` + `tail`, where `tail` is the text the
// packed file holds from `point` on: only the head is compressed, and the
// blocks from the point on are taken as they are. The head's last 32 KiB
// must be the text before the point, unchanged. None when the packing cannot
// be reused or the new stream does not inflate to the text with its check sum.
std::optional<std::string> spliced_gzip(std::span<const std::string_view> head, const TrackPacking& packing,
                                        const TrackPacking::Point& point, std::string_view tail);
// Writes compressed bytes through a temporary file beside `file`.
std::expected<void, std::string> write_track_bytes(const fs::path& file, std::string_view packed);

// Where a program's names and sample references sit in its JSON text, found
// in one pass over the text without building the document, so that a rewrite
// can change just those values and leave every other byte as it was.
struct TextSpan {
  std::size_t begin = 0, end = 0;  // byte offsets into the JSON text
};
struct TrackLayout {
  // An object whose "name" the rewrite sets: the span of that member's value,
  // the offset of the object's closing brace (where a missing name goes) and
  // whether it has members at all.
  struct Named {
    std::optional<TextSpan> name;
    std::size_t close = 0;
    bool empty = true;
  };
  Named data, program;                      // data and data.program
  std::optional<TextSpan> program_version;  // data.program.version
  bool has_instruments = false;             // data.program.drum.instruments is an array
  std::optional<TextSpan> first_instrument;
  // The values of three members of every layer object (sampleFile,
  // sampleName, active) and two of every data.samples object (path, name).
  using Members = std::array<std::optional<TextSpan>, 3>;
  std::vector<Members> layers, entries;
};
// The layout of one JSON document (the text from its first "{"), or none when
// the text is not plain JSON of the shape the layout describes: a syntax
// error, nesting deeper than 200, data or data.program not an object, or a
// member on the way to the values above given twice. A caller then parses
// the whole document, which decides those cases as before.
std::optional<TrackLayout> scan_track_layout(std::string_view json);

// A folder entry's own status (a link is a link, never followed), taken from
// what the folder listing told where it told the type, so that walking a kit
// does not stat every file in it. Only the type is filled in.
fs::file_status own_status(const fs::directory_entry& entry, std::error_code& ec);

// A fresh name for a temporary file in `folder` whose stem is `stem`, so that a
// writer deriving names from the stem sees the final one.
fs::path temporary_sibling(const fs::path& folder, std::string_view stem);

// The text with Unicode white space trimmed from both ends, cut to the part
// after its last "/" or "\".
std::string_view bare_file_name(std::string_view reference);

// Calls `f` with every sample reference of a parsed track-data document (each
// layer's sampleFile, then each data.samples path; a missing or non-text value
// as empty text). False, and no call, when the document has no instrument
// list.
bool for_each_sample_reference(const boost::json::value& doc, const std::function<void(std::string_view)>& f);

// The same for a track-data file, read through the rewrite's reader (so a
// file it has just read is not read again) and without building the document
// where the layout scan describes the text. False, and no call, when the file
// is not track data or has no instrument list.
bool for_each_sample_reference_in(const fs::path& program_file, const std::function<void(std::string_view)>& f);

// Gives each program at the top of a built kit whose stem is longer than
// kMaxProgramStem (its sample folder's name, or its temporary file while it
// is rewritten, would not fit in 255 bytes) the longest start of that stem
// that fits, unique in the folder, with its sample folder following.
void fit_program_names(const fs::path& kit_folder);

// Gives the loose sounds at the top of a built kit a place the MPC plays them
// from. A sound that a program at the top names by its bare file name moves
// into that program's sample folder; a kit with no program anywhere gets one,
// named `program_name`, whose pads play its loose sounds from its sample
// folder. Other loose sounds stay where they are. A kit without programs has
// its sounds gathered from every folder of it, one per pad up to 128; the
// rest are named in `left_out`. Fails only when the new program cannot be
// written or a sound cannot be moved.
std::expected<void, std::string> place_loose_sounds(const fs::path& kit_folder, std::string_view program_name,
                                                    std::vector<records::LeftOutItem>& left_out);

// While one is alive on a thread, every program rewrite there notes the sample
// references it had to leave as they were (paths to files outside the kit,
// which an expansion must not pull in), by program file; a later rewrite of
// the same file replaces its note.
class UnresolvedNotes {
 public:
  UnresolvedNotes();
  ~UnresolvedNotes();
  UnresolvedNotes(const UnresolvedNotes&) = delete;
  UnresolvedNotes& operator=(const UnresolvedNotes&) = delete;
  // The notes of the programs that still exist, in path order.
  std::vector<std::pair<fs::path, std::vector<std::string>>> notes() const;
};

// Something the relinking of a program did that the producer is told: the
// reference as the program held it, the sample it plays now (its file name
// in the program's sample folder, or its path from the program) and why.
struct RelinkNote {
  fs::path program;
  std::string reference, sample, reason;
};

// While one is alive on a thread, the relinking there knows the kit being
// built: `stage`, the copy being built, and `source`, the producer's kit it
// was copied from, so that an absolute reference into the kit's old place
// finds the copy. It keeps the notes of the programs relinked and the
// files of the stage that were copied into a sample folder.
class RelinkScope {
 public:
  RelinkScope(const fs::path& source, const fs::path& stage);
  ~RelinkScope();
  RelinkScope(const RelinkScope&) = delete;
  RelinkScope& operator=(const RelinkScope&) = delete;
  // The notes of the programs that still exist.
  std::vector<RelinkNote> notes() const;
  std::set<fs::path> copied_from() const;
  // Lines for the build's log: sounds given another name to find a place.
  std::vector<std::string> lines() const;
};
// Whether a RelinkScope is alive on this thread: the build of a kit.
bool building_a_kit();
void note_build_line(std::string line);
// `name`, or when the folder has an entry of that name, "stem 2.ext",
// "stem 3.ext", ... with the stem cut so that the name holds at most 255
// bytes.
std::string free_name(const fs::path& folder, std::string_view name);
// A program file renamed: its notes go with it.
void program_renamed(const fs::path& from, const fs::path& to);
void note_relinked(const fs::path& program, std::string reference, std::string sample, std::string reason);
// Whether a reference names, by an absolute path, a file that is there (a
// file outside the kit, when the relinking left it as it was).
bool names_file_outside(std::string_view reference);
// The kit a program in `program_folder` belongs to: the stage of the scope
// when it lies there, else the program's own folder.
fs::path relink_root(const fs::path& program_folder);

// A file of the kit being built that a card could not hold under the name
// the kit gave it: that name and the one it has now, relative to the kit.
struct CardAlias {
  fs::path from, to;
};
// Gives every file and folder of a built kit whose name a memory card cannot
// hold (text/card_names.h) the card's name for it, telling apart names that
// differ only in letter case; a program's sample folder follows its program.
// While a RelinkScope is alive, its references then find each sound by the
// name the kit gave it too. Returns each rename.
std::vector<records::CardRename> fit_names_to_card(const fs::path& kit);
void note_card_aliases(std::vector<CardAlias> aliases);

// Where a sample reference finds its sound. `bases` are the folders,
// relative to `kit`, a bare or relative name is looked for in, first one
// first. In order: the path itself (an absolute one into the kit's old place
// or the kit too), a sound outside the kit at that absolute path, the kit's
// file at the reference's last parts (a path from another machine), the
// kit's first sound of that file name (for a bare name only with
// `bare_names_anywhere`), and the same again without regard to letter case.
struct SampleMatch {
  enum class Kind { none, in_kit, outside } kind = Kind::none;
  fs::path file;         // in_kit: relative to the kit; outside: absolute
  bool by_case = false;  // found only when letter case is ignored
  // Found by its file name alone where the kit holds several sounds of that
  // name: all of them, relative to the kit, the one found first.
  std::vector<fs::path> same_name;
};
SampleMatch find_sample(const fs::path& kit, const std::vector<fs::path>& bases, std::string_view reference,
                        bool bare_names_anywhere);
// Why a reference found by its file name plays the sound it does, when the
// kit holds several of that name: each is named.
std::string same_name_reason(const SampleMatch& match);
// While one is alive on a thread, find_sample walks each kit once for its
// sounds: one program's references are looked up against one listing.
class ReferenceLookups {
 public:
  ReferenceLookups();
  ~ReferenceLookups();
  ReferenceLookups(const ReferenceLookups&) = delete;
  ReferenceLookups& operator=(const ReferenceLookups&) = delete;

 private:
  bool owner_;
};

// Copies a sound into a sample folder under `name`, or under "name 2",
// "name 3", ... when another sound holds that name; a file of the same
// content there is used as it is. The name it is found under; none when the
// source is no readable sound or the copy failed. A linked sample folder is
// never written through.
std::optional<std::string> place_in_sample_folder(const fs::path& source, const fs::path& sample_folder,
                                                  std::string_view name);

// One kit of a source folder as the build job needs it: the record the scan
// shows (its texts with ill-formed UTF-8 replaced), the folder itself as the
// file system names it, and whether that folder's own name is valid text (a
// kit whose name is not cannot be given an expansion folder of its name).
struct FoundKit {
  records::KitSource record;
  fs::path folder;
  bool name_is_text = true;
};
std::vector<FoundKit> find_kits(const fs::path& source);

// Whether a file begins as audio does (a WAV, AIFF, FLAC, Ogg, NeXT or MPEG
// header). A file with an audio name that does not is no sound: it is left out
// of the expansion and named, never put on a pad. A file that cannot be opened
// counts as audio, so that the copy of it fails with the reason.
bool has_audio_header(const fs::path& file);
bool has_audio_header(int fd);
// Why a file with a sound's name is no sound a pad can play: its content is
// not the kind its extension names (the MPC and every tool that opens it by
// its name read it as that kind), or it does not decode, or holds no frame.
// None when it plays.
std::optional<std::string> sound_refusal(const fs::path& file);

// Every sound of a kit (junk names left out, links not followed), relative
// to it, in path order.
std::vector<fs::path> kit_sounds(const fs::path& kit);

// The whole of a file, or none when it cannot be read.
std::optional<std::string> read_small_file(const fs::path& p);

// The five entities xml_escape writes, back to their characters.
std::string xml_unescape(std::string_view s);

// Whether a legacy program (.xpm) is a keygroup program, or a drum program.
bool legacy_program_is_keygroup(const fs::path& program);
bool legacy_program_is_drum(const fs::path& program);

// Points every sample reference of the legacy programs of a built kit (at
// any depth) at the sound find_sample finds for it: the kit's own file by its
// path from the program, a sound elsewhere in the kit or outside it copied
// into the program's sample folder, and a reference that finds none reduced
// to its file name. Returns the references to files outside the kit that
// could not be copied in, left as they were.
std::vector<records::UnresolvedReference> relink_legacy_programs(const fs::path& kit);
// Rewrites the track-data programs of a built kit that lie below its top,
// each for its stem, as the kit's own programs are.
void relink_nested_track_programs(const fs::path& kit);

// What the programs of a built kit (at any depth) play and miss.
struct KitAudit {
  std::vector<records::UnresolvedReference> missing;  // named, and not in the kit
  std::vector<std::string> on_no_pad;                 // sounds no program plays, relative to the kit
  bool keygroups_only = false;                        // every program a keygroup .xpm
};
// `unresolved` are the references already named as pointing outside the kit;
// they are not named again as missing.
KitAudit audit_kit(const fs::path& kit, const std::vector<records::UnresolvedReference>& unresolved);

// Empties every layer of the programs of a built kit (at any depth) that
// names a file the kit does not hold, so that no program names a sound that
// is not there; the audit names each one first.
void clear_absent_references(const fs::path& kit);

// The longest program stem the builder gives: a file name holds 255 bytes, and
// the program's temporary file while it is rewritten adds 21 to the stem (its
// sample folder's suffix adds 12).
inline constexpr std::size_t kMaxProgramStem = 255 - 21;

// The longest start of `name` of at most `max_bytes` bytes that ends on a
// whole UTF-8 character, without white space at its end.
std::string fit_name(std::string_view name, std::size_t max_bytes);

// copy_dir_cancellable for the build: a file with a sound's extension that
// does not begin as audio is not copied, and its source path is added to
// `not_audio`; a file no pad can hold (mpc_exporter::no_pad_holds) is not
// copied either, and goes to `unholdable` with why; a link (never followed)
// is added to `links`. The copy stops when `cancelled` answers true.
std::expected<void, std::string> copy_kit_sounds(const fs::path& source, const fs::path& destination,
                                                 const std::function<bool()>& cancelled,
                                                 std::vector<fs::path>& not_audio, std::vector<fs::path>& links,
                                                 std::vector<std::pair<fs::path, std::string>>& unholdable);

// A name as the file system spells it: valid UTF-8 stays, every byte of an
// ill-formed sequence is written \xNN.
std::string escaped_name(std::string_view bytes);

}  // namespace expansion_builder::detail

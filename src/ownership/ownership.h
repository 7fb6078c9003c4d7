// Which files in a folder the engine wrote, and the writes that respect that.
//
// A producer's folders hold files the engine never made: their own programs,
// covers, previews and notes, often under the very names a kit would use.
// Every writer that replaces, tidies or removes files in a folder it did not
// make asks here first. The rule is one: a file or folder the engine did not
// write is never deleted, replaced, renamed or rewritten. A destination that
// holds someone else's files gets the new work beside it, under a new name.
//
// The record: a folder the engine writes (a kit, an installed copy) carries a
// small hidden file, ".tessaloop-files", that lists every file and folder
// below it that the engine put there, and the files it wrote beside the folder
// (the archive of a download). Only a real folder (not a link) with a readable
// record is the engine's; only what its record lists is the engine's to
// replace or remove. Whatever appears there later (a file the producer added)
// is theirs and is carried along whenever the engine rebuilds the folder.
//
// Unfinished writes go to hidden names that carry the writing process's id:
//   .<name>.<pid>-<n>.tess-tmp   a file being written
//   .<name>.<pid>-<n>.part       an archive being written
//   .kit-stage-<pid>-<n>         a kit folder being built or copied
//   .<name>.<pid>-<n>.kit-old    the earlier kit folder while the new one moves in
//   .<name>.<pid>-<n>.kit-ready  a finished kit whose archive moves in before it
//   .<name>.<pid>-<n>.kit-reserve  the folder <name> is reserved by a transaction
//   .<name>.<pid>-<n>.kit-claim  the reservation of <name> being made, before it moves in
//   .tess-<pid>-<n>.tmp          a sound being written (the short form)
//   .tess-copy-<pid>-<n>.tmp     a pad file being copied (the short form)
// The next write into the same folder sweeps those whose process has ended.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ownership {

namespace fs = std::filesystem;

using Status = std::expected<void, std::string>;
template <class T>
using Result = std::expected<T, std::string>;

// ---------------------------------------------------------------------------
// The record of what the engine wrote

inline constexpr std::string_view kRecordName = ".tessaloop-files";

// Size and modification time of a file, and a hash of its first and last
// 4 KiB, to tell the engine's file from one the producer put under the same
// name later, or edited keeping its size and date (a batch tool's "keep
// date", `cp -p`). A stamp read from a record written before the hash was
// kept has none (0) and is compared by size and time alone.
struct Stamp {
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t content = 0;
  bool operator==(const Stamp& o) const {
    return size == o.size && mtime_ns == o.mtime_ns && (content == 0 || o.content == 0 || content == o.content);
  }
};

struct Record {
  std::set<std::string> files;  // relative paths ("a/b.wav") of files and links
  // The size and modification time each regular file of `files` had when the
  // engine wrote it. A file that no longer has them was changed by someone
  // else (re-recorded, re-saved, replaced by a link) and is theirs from then
  // on. A file without a stamp (records written before stamps were kept)
  // counts as the engine's only while it is not newer than the record itself:
  // read_record gives such a file the stamp it has then, or leaves it out.
  std::map<std::string, Stamp> stamps;
  // The stamp a file of `files` takes once a write under way is published
  // (a finished hidden file renamed onto it keeps its stamp): noted before
  // the rename, so that a write cut short on either side of it leaves a file
  // the record still knows as the engine's.
  std::map<std::string, Stamp> coming;
  std::set<std::string> folders;        // relative paths of folders
  std::map<std::string, Stamp> beside;  // files next to the folder, by name
  // The kit this folder holds (its name as the kit knows itself), when the
  // writer said so: a folder of another kit is never taken for this one's,
  // even under a sibling name. Empty in records written before kits were
  // named there.
  std::string kit;
  // The folder is the producer's, and the engine wrote only the entries above
  // in it (a kit polished in place): it never counts as a folder of the
  // engine's, so no writer takes it for a kit to rebuild or replace.
  bool producers_folder = false;
  // A folder a transaction reserved and has not yet filled: the hidden
  // marker beside it that names its writer ("r"), and whether the
  // transaction made the folder (rather than claiming an empty one that was
  // there).
  std::string reservation;
  bool reserved_new = false;

  // Whether the relative path names a file or folder the engine wrote.
  bool owns(const std::string& relative) const { return files.contains(relative) || folders.contains(relative); }

  // Notes `relative` (below `folder`) as a file the engine wrote, with the
  // stamp it has on disk now.
  void note_file(const fs::path& folder, const std::string& relative);
};

// Whether `folder`/`relative` is still the file the engine wrote there: the
// record names it and, when it kept a stamp, the file still has that stamp
// (a link or a folder in its place never does).
bool unchanged_since_written(const fs::path& folder, const Record& record, const std::string& relative);

// The record of a folder; none when the folder is a link, is not a folder, or
// has no readable record (a folder a transaction has only reserved reads as
// one that records nothing but its kit).
std::optional<Record> read_record(const fs::path& folder);

// Writes the record beside the folder's files (a hidden file and a rename).
Status write_record(const fs::path& folder, const Record& record);

// Everything below the folder as it is now, links not followed, each regular
// file with its stamp; the record itself and unfinished writes are left out.
Record record_tree(const fs::path& folder);

// A real folder that carries a record, other than one marking a producer's
// folder the engine only wrote some files in.
bool is_engine_folder(const fs::path& folder);

// Whether `dir` may take a kit named `kit` as that kit's own folder: nothing is
// there, it holds only unfinished writes, or its record names that kit (a
// record that names no kit counts only when `unnamed_ok`, the writer's own
// rule for records older than kit names).
bool folder_of_kit(const fs::path& dir, std::string_view kit, bool unnamed_ok);

// Nothing is there, or a real folder holding nothing but unfinished writes:
// a new kit may take it without replacing anyone's work.
bool vacant_folder(const fs::path& dir);

// Updates the record of `folder` after files were written or removed in it
// in place: `added` are now the engine's, `removed` are gone. A folder without
// a record is left without one (it is not the engine's to claim).
Status note_entries(const fs::path& folder, const std::vector<std::string>& added,
                    const std::vector<std::string>& removed);

// Notes, before the rename that publishes it, that `folder`/`relative` is
// about to become the finished hidden file `content`: the record then knows
// both the file there now (when it was the engine's) and the one coming.
// A folder without a record is left without one, unless `producers_folder`,
// which gives the producer's folder a record marking it as theirs and
// naming only what the engine writes in it. Notes (this and note_entries)
// from several threads into one folder at once are all kept.
Status note_coming(const fs::path& folder, const std::string& relative, const fs::path& content,
                   bool producers_folder = false);

// Called by a writer with its finished hidden file just before the rename
// that puts it in the place of its target, so that a writer in a folder that
// is not its own can note it first (note_coming), where a crash cannot come
// between.
using BeforePublish = std::function<void(const fs::path& finished)>;

// The relative text under which `entry` stands in a record of `folder`.
std::string relative_text(const fs::path& folder, const fs::path& entry);

std::optional<Stamp> stamp_of(const fs::path& file);

// Whether the file `name` beside `folder` is the one the engine wrote there:
// the folder's record lists it with the stamp it has now.
bool owns_beside(const fs::path& folder, std::string_view name);

// Notes in the folder's record that the file `name` beside it, as it is now,
// is the engine's.
Status note_beside(const fs::path& folder, std::string_view name);

// ---------------------------------------------------------------------------
// Names beside someone else's files

// The n-th name for a folder: `name` itself for 1, then "name 2", "name 3"…
std::string sibling_name(std::string_view name, unsigned n);

// How many numbered names candidate_name gives before stamped ones.
inline constexpr unsigned kNumberedNames = 1000;

// The n-th name tried for a new folder or file: sibling_name up to
// kNumberedNames, then the name with the time of the try ("name 2026-12-17
// 081502", "name 2026-12-17 081502-2"…), so a folder holding a thousand
// kits of one name still takes one more.
std::string candidate_name(std::string_view name, unsigned n);

// The last n candidate_name is tried for: past the numbered names, as many
// stamped ones, which only a name refused whatever its suffix uses up.
inline constexpr unsigned kLastCandidate = 2 * kNumberedNames;

// Whether a folder may take the engine's work: nothing is there yet, or it is
// a real folder the engine wrote (or one that `adopt` recognises as written by
// an earlier version of the engine, before the record existed), or a real
// folder that holds nothing but the engine's unfinished writes.
bool usable_folder(const fs::path& dir, const std::function<bool(const fs::path&)>& adopt = {});

// The first name (candidate_name 1, 2, 3…) under `parent` for which `usable`
// holds. Gives up, with an error naming the folder, only when `usable` refuses
// every candidate.
Result<std::string> free_name(const fs::path& parent, std::string_view name,
                              const std::function<bool(const std::string&)>& usable);

// ---------------------------------------------------------------------------
// Removing only what is the engine's

// Removes `folder`/`relative` when the record owns it and it is unchanged since
// (a folder only once it is empty of everything the record does not own).
// Reports nothing.
void remove_owned(const fs::path& folder, const Record& record, const std::string& relative);

// The producer's entries in a folder the engine wrote: every entry the record
// does not own, or owns as a file that changed since the engine wrote it
// (relative paths, the top-most of each foreign tree), found by walking the
// folders the record owns.
std::vector<std::string> foreign_entries(const fs::path& folder, const Record& record);

// Whether a rebuilt folder `stage` has an entry where the producer has one of
// `foreign`: the rebuild would then replace it, so it must go elsewhere.
bool foreign_clash(const std::vector<std::string>& foreign, const fs::path& stage);

// Gives each of the producer's entries of `folder` a second name at the same
// place under `stage` (hard links, or copies where the file system has none),
// so they live on when the stage replaces the folder. Nothing under `folder`
// changes.
Status carry_foreign(const fs::path& folder, const std::vector<std::string>& foreign, const fs::path& stage);

// ---------------------------------------------------------------------------
// Serialising writes of one folder

// Held while a writer rebuilds or fills a folder; writers of the same folder
// (by its absolute, normalised path) in this process wait for each other. A
// folder's mutex lives only while a writer holds or waits for it, so a
// long-lived engine that writes many folders keeps none for them.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // How many folders have a mutex at this moment (held or waited for).
  static std::size_t live_folders();

 private:
  std::string key_;
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> lock_;
};

// ---------------------------------------------------------------------------
// Writing beside and swapping in

// The hidden name beside `target` under which an unfinished write waits
// (kind "tess-tmp" for files, "part" for archives).
fs::path hidden_sibling(const fs::path& target, std::string_view kind);

// Whether a file name is one of the hidden names of an unfinished write.
bool is_write_leftover(std::string_view name);

// Removes from `folder` (its own entries only) the unfinished writes of
// processes that no longer run; an earlier kit folder that such a writer had
// moved aside goes back to its place when that is empty, and a finished
// archive that a folder's record already names beside it (the writer died
// between moving the folder in and the archive) moves into its place.
// Nothing else goes.
void sweep_write_leftovers(const fs::path& folder);

// Copies `from` to `to` through a hidden file beside `to` and a rename, so an
// earlier `to` is replaced whole even when it is read-only. The copy takes the
// source's mode bits and modification time. A failure names the file that could not be read or
// written.
Status replace_file_with_copy(const fs::path& from, const fs::path& to);

// Writes `bytes` at `to` through a hidden file beside it and a rename: a crash
// leaves the earlier file or the new one, never a torn one, and a link at
// `to` is replaced, never written through. A failure names the file.
Status replace_file_with_bytes(const fs::path& to, std::string_view bytes);

// A new empty hidden folder ".kit-stage-<pid>-<n>" in `parent`.
Result<fs::path> make_stage_folder(const fs::path& parent);

// A fresh name ".kit-stage-<pid>-<n>" in `parent` for a writer that makes the
// folder itself (and reports the system's own words when it cannot).
fs::path stage_folder_name(const fs::path& parent);

// The short hidden name ".tess-<pid>-<n>.tmp" (".tess-copy-<pid>-<n>.tmp"
// when `copy`) in `folder`, for a file being written where the long form
// beside a long target name would pass the file system's limit.
fs::path short_hidden_file(const fs::path& folder, bool copy = false);

// Puts the finished `stage` in the place of `dest` (a folder, a link or
// nothing) in one exchange where the file system allows it, and removes what
// was there (a link itself, never its target). On failure `dest` is as it was.
Status swap_in_folder(const fs::path& stage, const fs::path& dest);

// Puts the finished `stage` in the place of `dest` together with the files
// that go beside it (each a hidden file and the name it takes), in an order
// that never shows the new folder beside an earlier file or the earlier
// folder beside a new one. A failure to move a file beside still moves the
// folder in and is reported.
Status swap_in_with_beside(const fs::path& stage, const fs::path& dest,
                           const std::vector<std::pair<fs::path, std::string>>& beside);

// Gives everything below `from` a second name below `to` (created): folders
// are made, files and links hard-linked, or copied where the file system has
// no hard links. Nothing under `from` changes.
Status link_tree(const fs::path& from, const fs::path& to);

// ---------------------------------------------------------------------------
// Copies

// Copies the folder tree `from` into `to` (created with its parents). Replaces
// files of the same name (written beside them and renamed over), deletes
// nothing but the half-written files of an interrupted copy, skips names
// beginning with "._", the source's own record and its unfinished writes,
// never descends into links, and copies a link as the file it names only when
// that file lies inside `from`; other links are skipped with a
// "[copy_dir_all]" line on standard error. In every folder the programs
// (track data, legacy programs, Expansion.xml) come after every other file, so
// a copy cut short never holds a program naming samples it lacks. The same
// folder copies nothing and succeeds; a destination inside the source is
// refused.
Status copy_folder(const fs::path& from, const fs::path& to);

// Installing a copy of a kit folder under `parent`.
struct InstallPlan {
  fs::path source;
  fs::path parent;
  std::string name;  // the folder name wanted; a sibling name when it is taken
  // Run on the fresh copy before it moves in (everything in it is the engine's).
  std::function<void(const fs::path&)> tidy;
  // A folder without a record that an earlier version of the engine wrote.
  std::function<bool(const fs::path&)> adopt;
  // A further condition on a candidate name (the archive that goes beside it).
  std::function<bool(const std::string&)> name_usable;
  // What of such a folder the engine wrote, file by file; without it an
  // adopted folder counts as the engine's whole.
  std::function<Record(const fs::path&)> adopted_record;
  // Files that go beside the copy (the archive of a download), written from
  // the finished stage under the chosen name before it moves in. Each is
  // returned as the hidden file it was written to and the name beside the
  // copy it takes; it is recorded as the engine's and moved into place just
  // after the stage, so that an interrupted install never leaves a new copy
  // beside an archive of an earlier one.
  std::function<Result<std::vector<std::pair<fs::path, std::string>>>(const fs::path& stage, const std::string& name)>
      beside;
  // Asked of each file of the kit before it is copied: a reason keeps the
  // file out of the copy (it is never written, so it costs no time or room on
  // the card), and the file is named in Installed::left_out.
  std::function<std::optional<std::string>(const fs::path& file)> leave_out;
};

struct Installed {
  fs::path folder;      // the folder really written (or the source itself)
  bool copied = false;  // false when the source already is that folder
  // The files leave_out kept out, relative to the kit, each with its reason.
  std::vector<std::pair<std::string, std::string>> left_out;
  // The names the files of `beside` really took beside the copy.
  std::vector<std::string> beside;
};

// Copies the kit into a hidden stage beside the destination, tidies the stage,
// carries over what the producer added to an earlier copy, records what the
// engine wrote and swaps the stage in. A destination holding someone else's
// files, or a copy of another kit (its record names that kit), is left alone
// and the copy takes the next free sibling name; the copy's record names this
// kit (`name`), so its next install finds the same folder again. A failed
// copy (a full card) removes the stage: nothing of this kit is left half
// written, and an earlier copy stays whole. Writers of one parent folder are
// serialised.
Result<Installed> install_copy(const InstallPlan& plan);

// ---------------------------------------------------------------------------
// Single files the sample tools write into any folder

// Sample tools (enhanced sounds, round robins, cut hits, re-voiced copies)
// write single files into folders that are not kits: beside the producer's
// own sounds, into folders they chose. Such a folder carries no record of
// its own (that would make it look like a kit); a hidden list,
// ".tessaloop-outputs", names each file a tool wrote there with the size and
// time it had, so a later run may replace its own earlier output and never a
// file of the same name that someone else put or changed there.
inline constexpr std::string_view kOutputsName = ".tessaloop-outputs";

// Whether `file` is a regular file (not a link) that a tool wrote and that
// nobody changed since.
bool wrote_output(const fs::path& file);

// Where a tool writes the file `wanted`: `wanted` itself when nothing is
// there or the tool's own earlier output is, else the first free name
// "stem 2.ext", "stem 3.ext"… in the same folder. `taken` holds paths this
// run already gave to other outputs; they count as occupied. A link is never
// written through: it counts as someone else's file. Also sweeps the
// folder's leftovers of writers that ended.
Result<fs::path> claim_output(const fs::path& wanted, const std::set<fs::path>& taken = {});

// Notes that the tool writes `file` with the finished content `content` (a
// temporary file about to be renamed onto it, which keeps its stamp); call
// before that rename, so that a write cut short never leaves the tool's file
// unlisted. An empty `content` notes `file` as it is.
Status note_output(const fs::path& file, const fs::path& content = {});

// ---------------------------------------------------------------------------
// One file: the one way a writer puts a single new file in a folder

// A writer that picks a free name first and renames onto it at the end
// replaces whatever was saved under that name in between. publish_file
// decides the name at the move itself: the finished file waits under a
// hidden name beside the target and moves in with no-replace semantics (a
// rename that refuses, else a second name, else an exclusively created
// reservation on drives that have neither), so a file that arrived under the
// name is kept and the work takes the next free name ("stem 2.ext"…).
struct PublishRules {
  // Whether the regular file now at a candidate name may be replaced (the
  // engine's own earlier file, unchanged since). It is replaced only while it
  // is still the file that was asked about; without this nothing is.
  std::function<bool(const fs::path& at)> replaceable;
  // Told of the finished hidden file and the name it is about to take, just
  // before each move (a writer notes it in a list first, so that a crash
  // never leaves its file unlisted).
  std::function<void(const fs::path& finished, const fs::path& target)> before;
  // Names this run gave to other files: they count as taken.
  std::set<fs::path> taken;
  // On a clash, the next free name; without it the write is refused.
  bool next_free_name = true;
};

// Moves the finished hidden file `finished` (in the folder of `wanted`) in at
// `wanted` or the next free name, and answers the path really written. On
// failure `finished` is removed and the error names the target.
Result<fs::path> publish_file(const fs::path& finished, const fs::path& wanted, const PublishRules& rules = {});

// Fills a new hidden file beside `wanted` (made empty, named so that the
// next writer sweeps it should this process end first) with `write`, then
// publishes it as above.
using FileWriter = std::function<Status(const fs::path& hidden)>;
Result<fs::path> publish_file(const fs::path& wanted, const FileWriter& write, const PublishRules& rules = {});

// publish_file for a sample tool's output: the tool's own earlier output at a
// name may be replaced (wrote_output), and the file is noted as the tool's
// (note_output) before it moves in.
Result<fs::path> publish_output(const fs::path& finished, const fs::path& wanted, const std::set<fs::path>& taken = {});

// ---------------------------------------------------------------------------
// The folder transaction: the one way a writer puts a folder of its work in
// place

// A writer that checks a name first and acts on it later, or lists the
// producer's files at its start and trusts that list at its end, loses the
// files that arrive in between: a folder moved in under the kit's name, a take
// dropped into the kit while it is rebuilt, a second engine writing the same
// home. The transaction closes those gaps in one place:
//  - begin() reserves the destination once: a new folder is made with
//    no-replace semantics (or an empty one is claimed by creating its record
//    exclusively), or the kit's own folder is taken and its identity (device
//    and inode) kept; the name is never decided again;
//  - the writer fills stage() (a hidden folder beside the destination);
//  - commit() lists the destination as it is then, carries every entry the
//    record does not name as the engine's (or names but finds changed) into
//    the stage, swaps the stage in, and removes from the folder that came out
//    only what the record names; anything else found there moves back into
//    the new folder, or the swap is undone and the commit refused by name.
// Writers of one parent folder are serialised from begin() (or reserve())
// until the new folder stands in place, in this process (FolderLock) and
// between processes (an advisory lock on the parent folder itself, so two
// engines on one home never build under one name); the folder that came out
// is retired after, under a hidden name of the writer's own. Abandoning (an
// error, a cancel, an exception: the destructor) leaves nothing behind: the
// stage goes, and a reserved folder goes while it holds nothing but the
// reservation. A dead writer's stage and reservation are
// swept by the next writer of the same parent.

struct FolderPlan {
  fs::path parent;   // created with its parents when missing
  std::string name;  // the folder name wanted (a file-system name)
  // The kit the folder holds, as the kit knows itself (not the cleaned folder
  // name): two kits whose names clean to one folder name never share it.
  std::string kit;
  // The name records written before the kit's own name was kept gave it (its
  // cleaned folder name): such a record is this kit's under the wanted name
  // itself.
  std::string older_kit_name;
  // Whether a folder whose record names older_kit_name holds this kit: that
  // name is also the own name of another kit (one named "Dusty" beside this
  // "Dusty."), whose folder is never taken for this one's. Without it, such
  // a record is never this kit's unless older_kit_name is the kit's name.
  std::function<bool(const fs::path&)> older_kit_is_this;
  // A new folder: only a vacant place is taken, else the next sibling name.
  // Otherwise the kit's own folder is taken again where there is one.
  bool fresh = true;
  // A folder written by an earlier version of the engine, before records
  // (taken under the wanted name itself only), and what of it the engine
  // wrote; without the second, the whole folder.
  std::function<bool(const fs::path&)> adopt;
  std::function<Record(const fs::path&)> adopted_record;
  // A further condition on a candidate name (the archive that goes beside it).
  std::function<bool(const std::string&)> name_usable;
  // A file of the producer's that the stage holds byte for byte (an earlier
  // copy of a file they added, copied again) is not in the way: the stage's
  // copy stands in its place.
  bool identical_is_no_clash = false;
  unsigned first_attempt = 1;  // the sibling number to start from
};

// Why a commit did not put the stage in place.
struct CommitRefusal {
  // The producer has entries where the stage writes its own (`entries`), or
  // the destination was replaced meanwhile: the work belongs beside, under
  // the next sibling name (begin again from attempt() + 1).
  bool clash = false;
  std::vector<std::string> entries;
  std::string text;
};

class FolderTransaction {
 public:
  static Result<FolderTransaction> begin(const FolderPlan& plan);

  // Fills first, reserves last, for a writer that builds many folders of one
  // parent side by side (the expansion builder): prepare() makes the stage
  // without holding the parent, and reserve(), once the stage is filled,
  // decides the destination as begin() does and holds the parent from then
  // to the end of the transaction. What the writer learns of the destination
  // (folder_name(), earlier(), foreign_now()) it learns after reserve().
  static Result<FolderTransaction> prepare(const FolderPlan& plan);
  Status reserve();

  FolderTransaction(FolderTransaction&&) noexcept;
  FolderTransaction& operator=(FolderTransaction&&) = delete;
  FolderTransaction(const FolderTransaction&) = delete;
  ~FolderTransaction();

  const fs::path& stage() const;
  const fs::path& destination() const;
  const std::string& folder_name() const;
  unsigned attempt() const;
  // The engine's record of the folder that was there at begin (empty for a
  // new folder).
  const Record& earlier() const;
  bool existed() const;
  // The producer's entries in the destination as it is now.
  std::vector<std::string> foreign_now() const;

  // Gives the producer's entries in the destination as it is now a name in the
  // stage already, for a writer that makes something of the whole folder
  // before it commits (the archive of a download). The commit still carries
  // whatever arrives later. Answers the entries carried.
  Result<std::vector<std::string>> carry_now();

  // Files to put beside the folder with it (an archive): hidden files already
  // written in the parent and the names they take there; recorded as the
  // engine's and moved in with the folder.
  void put_beside(std::vector<std::pair<fs::path, std::string>> files);
  // After a commit: the names the files beside really took (a file saved
  // under a wanted name meanwhile sends ours to the next free one).
  const std::vector<std::string>& beside_written() const;

  // Puts the stage in place. `mine` is what of the stage the engine wrote
  // (stamps are taken here); without it, everything in the stage. The
  // entries the commit carries in are never counted as the engine's. The
  // record names the plan's kit unless `mine` names one.
  std::expected<void, CommitRefusal> commit(std::optional<Record> mine = std::nullopt);

  // Removes the stage and a reservation that holds nothing else. Idempotent.
  void abandon();

 private:
  struct State;
  explicit FolderTransaction(std::unique_ptr<State> s);
  static Status reserve_place(State* s);
  std::unique_ptr<State> s_;
};

}  // namespace ownership

// The hand-off bus between Tessaloop and its sibling suites.
//
// The suites offer each other kits and samples through one JSON file in the
// user's home folder, ~/.mpc_suite_handoff/handoff_manifest.json. Every suite
// reads and rewrites the whole file, so its layout is a contract: an array of
// hand-off objects, newest first, written with two-space indentation, every key
// in record order, absent values as null, and keys this engine does not know
// kept as they were. Between processes, this engine's rewrites hold an
// advisory lock (flock) on the hand-off folder from the read to the rename;
// a suite that rewrites the file without that lock is caught by the rename
// itself (see HandoffStore::save) and its offers are merged, never erased.
// This header gives the four pieces around it:
//
//   - the manifest text: a strict reader (one array of objects and nothing
//     else; a repeated key, a wrong type or a number that is not a plain
//     unsigned integer fails the whole read) and the writer of the shared layout;
//   - HandoffStore: the in-memory copy of the manifest, shared by every request,
//     with send, accept (update), dismiss, all and pending_for;
//   - the suite catalogue: the five suites with availability probes, launching
//     through the platform launcher;
//   - the notification to the sample-enhancer sibling after a hand-off to it.
//
// Offered file paths and suite names are data only: nothing here opens, copies
// or runs them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/handoff.h"

namespace handoff {

using records::HandoffItem;
using records::HandoffPayload;

// ---------------------------------------------------------------------------
// Manifest text.

// The whole text as a list of hand-offs, or why it is not a manifest. Hand-offs
// and their files must be objects; keys may come in any order, keys the records
// lack are dropped, missing keys take the records' defaults. Only JSON white
// space may surround the array (a byte-order mark fails).
std::expected<std::vector<HandoffPayload>, std::string> read_manifest(std::string_view text);

// Members of a hand-off and of its files that the records do not declare
// (another suite's own keys, or keys of a later layout), as compact JSON text
// of each value in the order the file had them. A manifest rewritten by this
// engine keeps them as they were.
struct KeptMembers {
  std::vector<std::pair<std::string, std::string>> members;
  std::vector<std::vector<std::pair<std::string, std::string>>> files;  // by the file's position
  bool empty() const;
};
// The undeclared members of each hand-off of a manifest, by position; empty
// when the text is not a manifest.
std::vector<KeptMembers> undeclared_members(std::string_view text);

// The shared layout: two spaces per level, one member or element a line, ": "
// after keys, "[]" for an empty list, no line break after the final "]".
// `kept` gives the undeclared members to write after a hand-off's own (and
// after its files' own), or nothing.
std::string write_manifest(const std::vector<HandoffPayload>& handoffs,
                           const std::function<const KeptMembers*(const HandoffPayload&)>& kept = {});

// The name shown for an offered file: the last normal component of the path,
// "\" and "/" both separating, trailing separators and "." ignored;
// "sample.wav" when there is none (empty, a bare drive or root, ending in "..").
std::string file_name_of(std::string_view filepath);

// ---------------------------------------------------------------------------
// Matching hand-offs to suites.

// This application's display name, and the earlier one it still answers to.
inline constexpr std::string_view kOwnSuiteName = "Tessaloop";
inline constexpr std::string_view kEarlierOwnSuiteName = "Pellucine";

// Whether a hand-off's source_suite names this application: either display
// name or its suite id "mpc_pellucine", compared after normalise_suite.
// These are the entries the 50-entry cap counts and may drop.
bool is_own_suite(std::string_view suite);

// Lower case (full Unicode), then every space and hyphen-minus as "_".
std::string normalise_suite(std::string_view suite);

// Whether `handoff` is pending for the suite named `suite` (display name or
// id); `normalised` is normalise_suite(suite). An empty suite sees every
// pending hand-off, as does "any" on either side; otherwise the normalised
// names must be equal or one contain the other.
bool is_pending_for_suite(const HandoffPayload& handoff, std::string_view suite, std::string_view normalised);

// ---------------------------------------------------------------------------
// The store.

class HandoffStore {
 public:
  using Notifier = std::function<void()>;

  // The hand-off folder is ".mpc_suite_handoff" in HOME, else USERPROFILE
  // (each when set and valid UTF-8, even empty), else the working folder. It
  // is created with its parents (a failure shows at the first save) and the
  // manifest is loaded.
  static std::shared_ptr<HandoffStore> create();
  // The same for a given hand-off folder; `notify` replaces the notification of
  // the enhancer sibling (tests count calls with it).
  static std::shared_ptr<HandoffStore> open(std::filesystem::path handoff_dir, Notifier notify = {});

  const std::filesystem::path& handoff_dir() const { return dir_; }
  const std::filesystem::path& manifest_path() const { return manifest_; }

  // How long a writer waits for a manifest that does not read (another suite
  // may be part-way through rewriting it in place) before it refuses.
  static constexpr int kUnreadableRetries = 20;
  static constexpr std::chrono::milliseconds kUnreadableRetryWait{50};
  // How often one write starts again on a file that another program replaced
  // meanwhile before it gives up and says so. A program that rewrites the
  // file faster than one round takes, without the lock, wins every round:
  // the write then fails, naming that.
  static constexpr int kWriteRounds = 16;

  // Replaces the list by the file's content when the file reads as a manifest;
  // keeps the list when the file is absent or cannot be read (a half-written
  // file of another suite reads again a moment later), noting the latter for
  // unreadable().
  void load();
  // Writes the list in memory to the manifest, together with the entries the
  // file gained since it was read (they are not the engine's to erase).
  // Failure: the platform's text, or a manifest there that cannot be read (the
  // list in memory is not what it held).
  //
  // Every write (save, send, update, dismiss) starts from what the file holds,
  // never from an older list in memory, and goes through a temporary file
  // beside the manifest that is exchanged with it in one step. The file that
  // comes out is compared with the one read: when another program replaced the
  // manifest in between, its file is read, the change is made again on it, and
  // the result exchanged in once more (at most kWriteRounds times). A write
  // is done only when the manifest read back after it holds its text; what a
  // file read under the folder lock lacks, offers of this process included,
  // was removed by its writer and is never put back. A manifest that does
  // not read, even after kUnreadableRetries further reads, is refused by every
  // write with "The hand-off manifest cannot be read (<why>); nothing was
  // changed" and left exactly as it is. Each write first sweeps the temporary
  // files of writers that ended.
  std::expected<void, std::string> save();

  // Stores `handoff` at the front (id, time, status and file names filled in
  // where missing; an entry with the same id is replaced) and saves; then
  // notifies the enhancer sibling when the target is "lustrebox" or
  // "Lustrebox". This application keeps at most 50 entries of its own there
  // (is_own_suite): older ones of its own beyond those go, oldest first,
  // never the new offer. Other suites' entries are theirs to drop and are
  // never dropped here, so the file may hold more than 50. A generated id
  // "handoff-<ms>" that is taken moves on to the next free millisecond number.
  std::expected<HandoffPayload, std::string> send(HandoffPayload handoff);
  // An accepted hand-off: a copy of the entry holding only the offered files
  // that still exist, and the ones that do not.
  struct Acceptance {
    HandoffPayload accepted;
    std::vector<HandoffItem> missing;
  };
  // Accept: the first entry with this id gets status "accepted". Failures, with
  // nothing saved: "Handoff with id '{id}' not found" when there is none; a
  // manifest that cannot be read; an offer none of whose files exists any more
  // (it stays pending, and the text names them).
  std::expected<Acceptance, std::string> update(const std::string& id);
  // The first entry with this id gets status "dismissed"; saved in every case
  // but a manifest that cannot be read, which is left as it is.
  std::expected<void, std::string> dismiss(const std::string& id);

  // What the last read found when the manifest could not be read: why. Such a
  // file is usually another suite's, written in a form this version does not
  // read: its offers are not in the list, and the user is told so.
  struct Unreadable {
    std::string reason;
  };
  std::optional<Unreadable> unreadable() const;
  // Copies, newest first, after a reload.
  std::vector<HandoffPayload> all();
  std::vector<HandoffPayload> pending_for(std::string_view suite);

  struct FileState;
  using KeptById = std::vector<std::pair<std::string, KeptMembers>>;
  // A list with the undeclared members of its entries.
  struct Listing {
    std::vector<HandoffPayload> list;
    KeptById kept;
  };
  // A writer's change of the list (handoffs_ and kept_, under list_mu_ held
  // exclusively). It may run more than once, each time on a newer file.
  using Change = std::function<std::expected<void, std::string>()>;

 private:
  HandoffStore(std::filesystem::path dir, Notifier notify);
  // Notes what a read found about the file's readability; the caller holds list_mu_.
  void note_read_locked(const FileState& read);
  void apply_read(FileState&& read, std::uint64_t changes_seen);
  // Installs the undeclared members a read found; the caller holds list_mu_
  // and has just installed that read's list.
  void take_kept_locked(std::vector<KeptMembers>&& kept);
  // Makes a file a writer found the list to change: its entries (without a
  // file, the list in memory), those of `also` it lacks, then the offers this
  // process sent that it lacks. The caller holds list_mu_.
  void install_locked(FileState&& found, const Listing* also = nullptr);
  // The list as manifest text; the caller holds list_mu_.
  std::string text_locked() const;
  // One write under write_mu_ and the folder lock: `change` on the file as
  // `read`, placed by exchange, made again on whatever another program put
  // there meanwhile, and done only once the file read back holds it.
  std::expected<void, std::string> write_locked(FileState read, const Change& change);

  std::filesystem::path dir_;
  std::filesystem::path manifest_;
  Notifier notify_;
  std::mutex write_mu_;  // held by every write from its read of the file to its rename
  mutable std::shared_mutex list_mu_;
  std::vector<HandoffPayload> handoffs_;  // guarded by list_mu_
  std::uint64_t changes_ = 0;             // guarded by list_mu_: bumped by every change of the list
  std::optional<Unreadable> unreadable_;  // guarded by list_mu_
  // Undeclared members of the hand-offs the last read found, by id; guarded by list_mu_.
  KeptById kept_;
};

// ---------------------------------------------------------------------------
// Suite catalogue, launching and notification.

using records::SuiteInfo;

// The five suites in catalogue order, checked now: bundle paths on disk, the
// enhancer sibling's port on 127.0.0.1 (150 ms probes) and a process query for
// the MPC desktop software (pgrep, 1 s at most). Never fails.
std::vector<SuiteInfo> list_suites();

// Starts a suite by id, or says why not: the success text, or the failure text.
std::expected<std::string, std::string> launch_suite(std::string_view suite_id);

// One bodiless POST /api/handoff/notify to the enhancer sibling on 127.0.0.1
// (500 ms to connect, 2 s in all); the outcome is dropped.
void notify_sibling();
// notify_sibling on a thread of its own; returns at once.
void start_notify_sibling();

// Where the enhancer sibling's API is looked for: 127.0.0.1 port 8000. The
// test engine moves it so that tests can listen without taking port 8000.
std::uint16_t sibling_port();
void set_sibling_port_for_tests(std::uint16_t port);

}  // namespace handoff

// The batch build: every kit of a source folder becomes one expansion folder in
// the target. The job runs on a blocking worker; the progress record is locked
// only for short updates, never across file-system work.
//
// The producer's kits are only ever read. A build whose expansion folders
// would be the kits themselves, lie inside them or hold them is refused before
// anything is written. Each expansion is a folder transaction: it is built in
// a hidden stage beside its final place, and only once the stage is whole is
// its place reserved and the stage put there, carrying whatever the producer
// keeps in the earlier expansion at that moment; so a failed or killed build
// never leaves a folder that looks built, and the next build sweeps such
// leftovers. The kits are built side by side, and the target is held only
// while each finished expansion moves in. An existing folder of the kit's name
// is replaced only when it is an expansion this builder made.
#include "expansion_builder/builder_job.h"

#include "artwork/artwork.h"

#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"
#include "ownership/ownership.h"

#include "platform/parallel.h"
#include "platform/paths.h"
#include "text/card_names.h"
#include "text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace expansion_builder {

using namespace detail;
using records::BuildProgress;
using records::KitBuildSummary;

namespace {

void reset_locked(BuilderJob& job) {
  job.cancel.store(false, std::memory_order_relaxed);
  job.progress = BuildProgress{};
  job.progress.is_running = true;
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

void remove_all_quiet(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

void remove_file_quiet(const fs::path& p) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(p, ec)) || fs::is_symlink(fs::symlink_status(p, ec))) fs::remove(p, ec);
}

// Replaces the file whole through a temporary file beside it.
std::expected<void, std::string> write_text_file(const fs::path& path, const std::string& text_) {
  const fs::path tmp = temporary_sibling(path.parent_path(), ".Expansion");
  auto failed = [&](std::string why) -> std::expected<void, std::string> {
    remove_all_quiet(tmp);
    return std::unexpected(fmt::format("cannot write {}: {}", path_text(path.filename()), why));
  };
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return failed(std::strerror(errno));
    out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    out.flush();
    if (!out) return failed(std::strerror(errno));
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return failed(ec.message());
  return {};
}

// Only Expansion.xml, the cover and the kit's files (programs, sounds,
// patterns) stay at the top; folders are left to the loose-file tidy.
void clean_top_level(const fs::path& folder, const fs::path& xml_file, const std::string& artwork_file) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<fs::path> doomed;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto st = own_status(*it, sec);
    if (sec || fs::is_directory(st)) continue;
    const std::string name = it->path().filename().native();
    if (it->path() == xml_file || name == artwork_file) continue;
    // A second Expansion.xml in another letter case would leave the browser
    // two descriptions of one expansion, so only the one written stays.
    const auto ext = lower_extension(it->path());
    if (ext && is_kit_extension(*ext)) continue;
    doomed.push_back(it->path());
  }
  for (const auto& p : doomed) fs::remove(p, ec);
}

// The text between the first <tag> and </tag> of the document, as it stands.
std::optional<std::string_view> element_text(std::string_view xml, std::string_view tag) {
  const std::string open = fmt::format("<{}>", tag), close = fmt::format("</{}>", tag);
  const std::size_t a = xml.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t from = a + open.size();
  const std::size_t b = xml.find(close, from);
  if (b == std::string_view::npos) return std::nullopt;
  return xml.substr(from, b - from);
}

// An expansion built before the record existed: no record, and its
// Expansion.xml is byte for byte the one the builder writes for the values it
// holds.
bool earlier_expansion(const fs::path& folder) {
  if (ownership::read_record(folder)) return false;
  const auto xml_path = find_expansion_xml(folder);
  if (!xml_path) return false;
  const auto xml = read_small_file(*xml_path);
  if (!xml) return false;
  const auto id = element_text(*xml, "identifier"), title = element_text(*xml, "title"),
             maker = element_text(*xml, "manufacturer"), img = element_text(*xml, "img"),
             type = element_text(*xml, "type");
  if (!id || !title || !maker || !img || !type) return false;
  const std::string again = expansion_xml(xml_unescape(*title), xml_unescape(*maker), xml_unescape(*id),
                                          xml_unescape(*img), xml_unescape(*type));
  return again == *xml;
}

// Whether the folder may take the expansion of `kit`: it is that kit's
// expansion by its record (or one of a record older than kit names), an
// expansion built before the record existed, or nothing of anyone's is
// there. Nothing else is ever replaced by a build.
bool expansion_of_kit(const fs::path& folder, const std::string& kit) {
  return ownership::folder_of_kit(folder, kit, true) || earlier_expansion(folder);
}

// What of an expansion built before the record existed is the builder's:
// its Expansion.xml and whatever the new build (in `stage`) writes again.
// The rest is kept, since nothing tells the producer's files from the
// builder's there.
ownership::Record earlier_expansion_record(const fs::path& folder, const fs::path& stage) {
  const ownership::Record there = ownership::record_tree(folder);
  ownership::Record mine;
  for (const auto& d : there.folders)
    if (fs::is_directory(fs::symlink_status(stage / d))) mine.folders.insert(d);
  for (const auto& f : there.files)
    if (exists_no_follow(stage / f)) mine.note_file(folder, f);
  if (const auto xml = find_expansion_xml(folder)) mine.note_file(folder, ownership::relative_text(folder, *xml));
  return mine;
}

// The producer's own Expansion.xml in the expansion the build replaces: one
// the record does not name, or names but finds changed since (they retitled
// it). A record written before stamps were kept tells only by time: a
// description newer than the record is theirs, and the record is told so,
// so the commit carries it rather than removing it. None when the
// description there is the builder's, or there is none; an error when the
// record could not be told.
std::expected<std::optional<std::string>, std::string> producers_description(
    const ownership::FolderTransaction& txn) {
  if (!txn.existed()) return std::nullopt;
  const fs::path& folder = txn.destination();
  const auto xml = find_expansion_xml(folder);
  if (!xml) return std::nullopt;
  const std::string rel = ownership::relative_text(folder, *xml);
  const ownership::Record& record = txn.earlier();
  if (record.files.contains(rel) && !record.stamps.contains(rel)) {
    const auto a = ownership::stamp_of(*xml), b = ownership::stamp_of(folder / std::string(ownership::kRecordName));
    if (!a || !b || a->mtime_ns <= b->mtime_ns) return std::nullopt;
    if (auto st = ownership::note_entries(folder, {}, {rel}); !st) return std::unexpected(st.error());
    return rel;
  }
  if (ownership::unchanged_since_written(folder, record, rel)) return std::nullopt;
  return rel;
}

// The title an Expansion.xml gives; none when it gives none.
std::optional<std::string> description_title(const fs::path& xml) {
  const auto text = read_small_file(xml);
  if (!text) return std::nullopt;
  const auto title = element_text(*text, "title");
  if (!title) return std::nullopt;
  return xml_unescape(*title);
}

// Builds of earlier versions of the engine waited in hidden folders named
// after the first 100 bytes of the kit's name; nothing builds there now, so
// such a folder is what a stopped build of that version left.
void sweep_old_leftovers(const fs::path& destination) {
  const std::string name = destination.filename().native();
  const std::string building = fmt::format(".{}.tess-build-", std::string_view(name).substr(0, 100));
  std::error_code ec;
  fs::directory_iterator it(destination.parent_path(), ec);
  std::vector<fs::path> doomed;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().native();
    std::error_code sec;
    if (!fs::is_directory(own_status(*it, sec)) || sec) continue;
    if (entry.starts_with(building) && entry.size() == building.size() + 16) doomed.push_back(it->path());
  }
  for (const auto& p : doomed) remove_all_quiet(p);
}

// Why a build from `source` into `target` must not start, when its expansion
// folders would be the producer's kits, lie inside them or hold them.
std::optional<std::string> overlap_refusal(const fs::path& source, const fs::path& target,
                                           const std::vector<FoundKit>& kits) {
  const fs::path source_canon = platform::canonical_or_lexical(source);
  const fs::path target_canon = platform::canonical_or_lexical(target);
  if (platform::path_within(target_canon, source_canon))
    return fmt::format(
        "The destination folder {} is the source kits folder or lies inside it. Choose a destination outside {}; "
        "nothing was written.",
        path_text(target), path_text(source));
  for (const auto& kit : kits) {
    const fs::path expansion = platform::canonical_or_lexical(target / kit.folder.filename());
    const fs::path kit_canon = platform::canonical_or_lexical(kit.folder);
    if (platform::path_within(source_canon, expansion) || platform::path_within(kit_canon, expansion) ||
        platform::path_within(expansion, kit_canon))
      return fmt::format(
          "The expansion folder {} would be the kit {} itself or hold it. Choose a destination outside the source "
          "kits; nothing was written.",
          path_text(target / kit.folder.filename()), kit.record.name);
  }
  return std::nullopt;
}

std::size_t default_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

// At most `count` holders at a time; the others wait. A holder never waits
// for a later kit, so every wait ends.
class Permits {
 public:
  explicit Permits(std::size_t count) : free_(count) {}
  void take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void give() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t free_;
};

class ConversionTurn {
 public:
  explicit ConversionTurn(Permits& p) : p_(p) { p_.take(); }
  ~ConversionTurn() { p_.give(); }
  ConversionTurn(const ConversionTurn&) = delete;
  ConversionTurn& operator=(const ConversionTurn&) = delete;

 private:
  Permits& p_;
};

// Covers made ahead on threads of their own: a kit's cover is begun as soon
// as the kit is decided, so decoding and resampling its picture run while the
// kits are copied, not after its copy, and the covers do not all end at the
// close of the build. A cover not yet begun when its kit wants it is left to
// the kit; one being made is waited for.
class CoversAhead {
 public:
  CoversAhead(std::size_t workers, std::size_t kits) : slots_(kits) {
    // With fewer threads than asked (none, when the system has no room for
    // one), the covers not begun are made by their kits as before.
    try {
      threads_.reserve(workers);  // so a thread once started is always kept
      for (std::size_t w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
    } catch (...) {
    }
    if (threads_.empty()) closing_ = true;
  }
  ~CoversAhead() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
      queue_.clear();
    }
    begun_.notify_all();
    for (auto& t : threads_) t.join();
  }
  CoversAhead(const CoversAhead&) = delete;
  CoversAhead& operator=(const CoversAhead&) = delete;

  void begin(std::size_t kit, const fs::path& folder) {
    {
      std::lock_guard lock(mu_);
      if (closing_) return;
      slots_[kit].state = State::waiting;
      queue_.push_back({kit, folder});
    }
    begun_.notify_one();
  }

  // The kit's cover made ahead, if there is one; the kit's slot is emptied,
  // so a kit that ends without its cover frees it the same way.
  std::optional<CoverAhead> take(std::size_t kit) {
    std::unique_lock lock(mu_);
    Slot& slot = slots_[kit];
    if (slot.state == State::waiting) {
      std::erase_if(queue_, [&](const Job& j) { return j.kit == kit; });
      slot.state = State::none;
      return std::nullopt;
    }
    made_.wait(lock, [&] { return slot.state != State::making; });
    slot.state = State::none;
    return std::exchange(slot.cover, std::nullopt);
  }

 private:
  enum class State { none, waiting, making, made };
  struct Slot {
    State state = State::none;
    std::optional<CoverAhead> cover;
  };
  struct Job {
    std::size_t kit;
    fs::path folder;
  };

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      begun_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const Job job = queue_.front();
      queue_.pop_front();
      slots_[job.kit].state = State::making;
      lock.unlock();
      std::optional<CoverAhead> cover;
      try {
        cover = cover_ahead(job.folder);
      } catch (...) {
        // The kit makes its cover itself and says what went wrong.
      }
      lock.lock();
      slots_[job.kit].cover = std::move(cover);
      slots_[job.kit].state = State::made;
      made_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable begun_, made_;
  std::deque<Job> queue_;
  std::vector<Slot> slots_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

std::string failure_names(const std::vector<records::KitFailure>& failed) {
  std::string out;
  for (const auto& f : failed) out += (out.empty() ? "" : ", ") + f.name;
  return out;
}

}  // namespace

bool begin_build(BuilderJob& job) {
  std::lock_guard lock(job.mu);
  if (job.progress.is_running) return false;
  reset_locked(job);
  return true;
}

BuildProgress build_status(const BuilderJob& job) { return job.snapshot(); }

void request_cancel(BuilderJob& job) {
  job.cancel.store(true, std::memory_order_relaxed);
  std::lock_guard lock(job.mu);
  job.progress.cancel_requested = true;
}

std::vector<std::string> themed_names(const records::ThemeInfo& theme, std::size_t count) {
  std::vector<std::string> out;
  if (theme.names.empty()) return out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t pass = i / theme.names.size() + 1;
    const std::string& name = theme.names[i % theme.names.size()];
    out.push_back(pass == 1 ? name : fmt::format("{} {}", name, pass));
  }
  return out;
}

std::vector<std::string> destination_files(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  const fs::recursive_directory_iterator end;
  while (!ec && it != end) {
    std::error_code sec;
    if (fs::is_regular_file(own_status(*it, sec)) && !sec)
      out.push_back(path_text(it->path().lexically_relative(folder)));
    it.increment(ec);
  }
  return out;
}

namespace {

// A kit decided: `txn` holds its stage (`building`), to become `destination`.
struct Staged {
  std::unique_ptr<ownership::FolderTransaction> txn;
  fs::path building, destination;
};

// A kit copied and ready for its conversion; `txn` holds its stage
// (`building`) and reserves `destination` once the stage is whole.
struct Copied {
  std::unique_ptr<ownership::FolderTransaction> txn;
  fs::path building, destination;
  std::string expansion_name, identifier;
  std::vector<records::LeftOutItem> left_out;
};

// What the conversion of one kit found, for its summary and its log lines.
struct KitOutcome {
  // Sounds past the pads of the program made for them; the audit finds them
  // where the renaming put them.
  std::vector<records::LeftOutItem> pad_limit_notes;
  std::vector<records::UnresolvedReference> left;
  KitAudit audit;
  std::optional<std::string> artwork_note;
  std::optional<std::uint64_t> artwork_size;
  std::vector<std::string> carried;
  std::optional<std::string> kept_title;
  // The producer's own Expansion.xml that the expansion keeps, by its name.
  std::optional<std::string> kept_description;
  std::optional<std::string> skipped_because;
  std::string artwork_file;
  std::vector<records::RelinkedReference> relinked;
  std::vector<std::string> relink_lines;
  // What the kit's own Expansion.xml named, when it had one.
  std::optional<std::string> foreign_description;
  std::uint64_t renamed = 0;
  std::string status;
  std::vector<records::CardRename> card_renames;
};

// The older copy of a track-data program goes with the tidying; one that
// holds neither kind of program is left out too.
void note_older_programs(const fs::path& building, std::vector<records::LeftOutItem>& left_out) {
  std::vector<fs::path> tracks, legacy;
  std::error_code ec;
  for (fs::directory_iterator it(building, ec), end; !ec && it != end; it.increment(ec)) {
    const auto ext = lower_extension(it->path());
    if (ext == "xtd") tracks.push_back(it->path());
    if (ext == "xpm") legacy.push_back(it->path());
  }
  for (const auto& p : legacy) {
    if (tracks.empty()) continue;
    if (has_track_twin(p, tracks))
      left_out.push_back({path_text(p.filename()),
                          fmt::format("an older copy of the program {}.xtd, which the expansion carries",
                                      path_text(fs::path(p).replace_extension().filename()))});
    else if (!(legacy_program_is_drum(p) || legacy_program_is_keygroup(p)))
      left_out.push_back({path_text(p.filename()), "an older copy that holds no drum or keygroup program"});
  }
}

// A sound of the stage that a sample folder now holds a copy of, and that
// nothing plays where it was, is the build's own duplicate: it goes.
void drop_build_duplicates(const fs::path& building, const RelinkScope& relinking, KitAudit& audit) {
  const std::set<fs::path> copied_from = relinking.copied_from();
  bool dropped = false;
  std::erase_if(audit.on_no_pad, [&](const std::string& rel) {
    const fs::path p = (building / rel).lexically_normal();
    if (!copied_from.contains(p)) return false;
    std::error_code ec;
    fs::remove(p, ec);
    dropped |= !ec;
    return !ec;
  });
  if (dropped) tidy_loose_files(building);
}

std::vector<records::RelinkedReference> relinked_references(const fs::path& building, const RelinkScope& relinking) {
  std::vector<records::RelinkedReference> out;
  for (const auto& n : relinking.notes()) {
    std::string sample = n.sample;
    if (lower_extension(n.program) == "xtd")
      if (const auto stem = utf8_stem(n.program)) sample = *stem + "_[TrackData]/" + sample;
    const fs::path dir = n.program.parent_path().lexically_relative(building);
    out.push_back({path_text(n.program.lexically_relative(building)), n.reference,
                   path_text((dir / sample).lexically_normal()), n.reason});
  }
  return out;
}

// A kit that was an expansion of its own says what its description named
// where that differs from what the expansion carries.
std::optional<std::string> description_said(const fs::path& building, const Copied& c,
                                            const std::string& manufacturer) {
  const auto own = find_expansion_xml(building);
  if (!own) return std::nullopt;
  const auto xml = read_small_file(*own);
  if (!xml) return std::nullopt;
  std::vector<std::string> said;
  const std::pair<const char*, const std::string*> ours[] = {
      {"title", &c.expansion_name}, {"identifier", &c.identifier}, {"manufacturer", &manufacturer}};
  for (const auto& [tag, mine] : ours)
    if (const auto v = element_text(*xml, tag); v && !text::trim(xml_unescape(*v)).empty() && xml_unescape(*v) != *mine)
      said.push_back(fmt::format("{} \"{}\"", tag, xml_unescape(*v)));
  if (said.empty()) return std::nullopt;
  std::string listed;
  for (const auto& x : said) listed += (listed.empty() ? "" : ", ") + x;
  return listed;
}

// One run of the batch build over the kits found in its source.
class BuildRun {
 public:
  BuildRun(BuilderJob& job, const records::BuildOptions& options, const fs::path& source, const fs::path& target,
           std::vector<FoundKit> kits)
      : job_(job),
        options_(options),
        target_(target),
        kits_(std::move(kits)),
        threads_(job.threads != 0 ? job.threads : default_threads()),
        side_by_side_(threads_ > 1 && kits_.size() > 1),
        unfinished_(kits_.size()),
        conversions_(threads_) {
    given_ids_.resize(kits_.size());
    manufacturer_ = std::string(text::trim(std::string_view(options.manufacturer.value_or(""))));
    if (manufacturer_.empty()) manufacturer_ = "Custom";
    source_picture_ = first_image_in_folder(source);
    const std::string theme_text = options.theme.value_or("");
    const records::ThemeInfo theme = resolve_theme(theme_text);
    if (options.themed_naming.value_or(false) && !theme_text.empty()) themed_ = themed_names(theme, kits_.size());
    overwrite_ = options.overwrite.value_or(true);
    browser_ = options.browser_naming.value_or(true);
    allow_generated_ =
        !options.artwork_choice || (*options.artwork_choice != "none" && *options.artwork_choice != "custom");
  }

  void run();
  BuildProgress finish();

 private:
  void skip(std::size_t i, std::string reason);
  void failed(std::size_t i, std::string reason, std::string line);
  void look_at_kit_tops();
  std::size_t threads_per_cover();
  std::optional<Staged> stage_kit(std::size_t i, bool& stop);
  std::optional<Copied> copy_kit(std::size_t i, Staged& staged, bool& stop);
  std::expected<void, std::string> prepare_programs(std::size_t i, Copied& c, KitOutcome& o);
  void make_cover(std::size_t i, Copied& c, KitOutcome& o);
  std::expected<void, std::string> describe_and_commit(Copied& c, KitOutcome& o);
  std::expected<void, std::string> build_expansion(std::size_t i, Copied& c, KitOutcome& o);
  void report_kit(std::size_t i, Copied& c, KitOutcome& o);
  void convert_copied(std::size_t i, Copied& c);
  void build_one(std::size_t i);

  BuilderJob& job_;
  const records::BuildOptions& options_;
  const fs::path target_;
  const std::vector<FoundKit> kits_;
  std::string manufacturer_;
  std::optional<fs::path> source_picture_;
  std::optional<std::vector<std::string>> themed_;
  std::set<std::string> used_ids_;
  // The identifier each kit was given (empty: none yet), so that a kit built
  // again after the others keeps the one its place in the list gave it.
  std::vector<std::string> given_ids_;
  bool overwrite_ = true;
  bool browser_ = true;
  bool allow_generated_ = true;
  const std::size_t threads_;
  const bool side_by_side_;

  // Which kit each summary, failure and skip belongs to, so that the finished
  // record lists them in kit order however the kits' builds overlapped.
  std::vector<std::size_t> summary_kit_, failure_kit_, skipped_kit_;
  std::atomic<std::size_t> latest_{0};  // the kit decided last
  // Program names the MPC browser would show for several expansions of this
  // build (every kit's "Drums.xtd"), and which kits have a picture at their top.
  std::set<std::string> shared_stems_;
  std::vector<char> picture_at_top_;
  // The kits built with something missing or left out, for the closing message.
  std::vector<std::size_t> incomplete_;
  std::optional<artwork::PictureThreads> picture_threads_;
  std::atomic<std::size_t> unfinished_;
  std::optional<CoversAhead> covers_ahead_;
  // Kits built side by side share the target's free space: a kit that found
  // none while others were being written may fit once they are done (a kit
  // too large for the card fails and its stage goes). Such kits are built
  // again one at a time after the others, and only then counted as failed.
  // Guarded by job_.mu.
  struct NoRoom {
    std::size_t kit;
    std::string reason, line;
  };
  std::vector<NoRoom> room_retry_;
  bool retrying_ = false;

  Permits conversions_;
  std::mutex turn_mu_;
  std::condition_variable turn_cv_;
  std::size_t turn_ = 0;     // the kit that may be decided next
  std::size_t id_turn_ = 0;  // the kit whose identifier may be chosen next
  bool stop_ = false;        // a cancellation ended the copies; guarded by turn_mu_
};

// Each skipped kit is counted, logged and named with why.
void BuildRun::skip(std::size_t i, std::string reason) {
  std::lock_guard lock(job_.mu);
  ++job_.progress.skipped_count;
  job_.progress.skipped_kits.push_back({kits_[i].record.name, reason});
  skipped_kit_.push_back(i);
  job_.progress.logs.push_back(fmt::format("Skipping {} ({})", kits_[i].record.name, std::move(reason)));
}

void BuildRun::failed(std::size_t i, std::string reason, std::string line) {
  std::lock_guard lock(job_.mu);
  static const std::string no_room = std::generic_category().message(ENOSPC);
  if (side_by_side_ && !retrying_ && reason.find(no_room) != std::string::npos) {
    room_retry_.push_back({i, reason, line});
    job_.progress.logs.push_back(fmt::format(
        "No room for {} while other kits were being written: it is built again once they are done", kits_[i].record.name));
    return;
  }
  ++job_.progress.failed_count;
  job_.progress.failed_kits.push_back({kits_[i].record.name, std::move(reason)});
  failure_kit_.push_back(i);
  job_.progress.logs.push_back(std::move(line));
}

// Program names shared by several kits are each named with their
// expansion's name too, so the browser tells them apart. The same look at
// each kit's top notes whether a picture lies there to make its cover from
// ahead.
void BuildRun::look_at_kit_tops() {
  picture_at_top_.assign(kits_.size(), 0);
  std::map<std::string, std::size_t> kits_with;
  for (std::size_t i = 0; i < kits_.size(); ++i) {
    std::set<std::string> stems;
    std::error_code ec;
    for (fs::directory_iterator it(kits_[i].folder, ec), end; !ec && it != end; it.increment(ec)) {
      const auto ext = lower_extension(it->path());
      if (ext && is_program_extension(*ext))
        if (const auto stem = utf8_stem(it->path())) stems.insert(text::to_lower(*stem));
      if (decodable_extension(it->path())) picture_at_top_[i] = 1;
    }
    for (const auto& stem : stems) ++kits_with[stem];
  }
  for (const auto& [stem, n] : kits_with)
    if (n > 1) shared_stems_.insert(stem);
}

// Kits converted side by side keep the cores busy already, so each cover
// is drawn on one thread; the last few kits share the cores between their
// covers. A kit alone draws its cover on all of them.
std::size_t BuildRun::threads_per_cover() {
  if (!side_by_side_) return 0;
  const std::size_t left = std::clamp<std::size_t>(unfinished_.load(std::memory_order_relaxed), 1, threads_);
  const std::size_t each = std::max<std::size_t>(1, threads_ / left);
  if (picture_threads_) picture_threads_->share(each);
  return each;
}

std::optional<Staged> BuildRun::stage_kit(std::size_t i, bool& stop) {
  const auto& kit = kits_[i].record;
  const fs::path& kit_folder = kits_[i].folder;
  if (job_.cancel.load(std::memory_order_relaxed)) {
    stop = true;
    return std::nullopt;
  }
  latest_.store(i);
  {
    std::lock_guard lock(job_.mu);
    job_.progress.current_index = i + 1;
    job_.progress.current_kit = kit.name;
    job_.progress.logs.push_back(fmt::format("[{}/{}] Processing kit: {}", i + 1, kits_.size(), kit.name));
  }
  // An expansion folder named with the replacement character would be a
  // different name from the kit's, and the MPC could not show it either.
  if (!kits_[i].name_is_text) {
    std::lock_guard lock(job_.mu);
    ++job_.progress.skipped_count;
    job_.progress.skipped_kits.push_back({kit.name, "its folder name is not valid text; rename the folder to build it"});
    skipped_kit_.push_back(i);
    job_.progress.logs.push_back(
        fmt::format("Skipping {} (its folder name is not valid text; rename the folder to build it)",
                    escaped_name(kit_folder.filename().native())));
    return std::nullopt;
  }
  const fs::path destination = target_ / kit.name;

  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(destination, ec))) {
    skip(i, fmt::format("its expansion folder {} is a symbolic link", path_text(destination)));
    return std::nullopt;
  }
  sweep_old_leftovers(destination);
  if (exists_no_follow(destination) && !overwrite_) {
    skip(i, "already exists");
    return std::nullopt;
  }
  // A first look, so that no kit is copied for nothing; what decides is
  // the reservation of the place once the expansion is built.
  if (exists_no_follow(destination) && !expansion_of_kit(destination, kit.name)) {
    skip(i, fmt::format("{} is not an expansion this builder made; its files are left as they are",
                        path_text(destination)));
    return std::nullopt;
  }
  fs::create_directories(target_, ec);
  if (ec) {
    const std::string why = fmt::format("cannot create {}: {}", path_text(target_), ec.message());
    failed(i, why, fmt::format("Error building {}: {}", kit.name, why));
    return std::nullopt;
  }

  ownership::FolderPlan plan;
  plan.parent = target_;
  plan.name = kit.name;
  plan.kit = kit.name;
  plan.fresh = false;  // the kit's own expansion is rebuilt in its place
  // Never beside, under a sibling name: that expansion would carry the
  // identifier of the one it stands next to.
  plan.name_usable = [own = kit.name](const std::string& name) { return name == own; };
  plan.adopt = earlier_expansion;
  auto stage_path = std::make_shared<fs::path>();
  plan.adopted_record = [stage_path](const fs::path& dir) { return earlier_expansion_record(dir, *stage_path); };
  auto txn = ownership::FolderTransaction::prepare(plan);
  if (!txn) {
    failed(i, txn.error(), fmt::format("Error building {}: {}", kit.name, txn.error()));
    return std::nullopt;
  }
  *stage_path = txn->stage();
  Staged out{std::make_unique<ownership::FolderTransaction>(std::move(*txn)), {}, destination};
  out.building = out.txn->stage();
  return out;
}

// The copy of a staged kit; none when it failed (named as failed) or the
// build was cancelled meanwhile (`stop`). The identifier comes later.
std::optional<Copied> BuildRun::copy_kit(std::size_t i, Staged& staged, bool& stop) {
  const auto& kit = kits_[i].record;
  const fs::path& kit_folder = kits_[i].folder;
  std::vector<fs::path> not_audio, links;
  std::vector<std::pair<fs::path, std::string>> unholdable;
  // A cancellation stops the copy of the kit that is being decided last
  // only: the kits before it go on to be built, as in a one-by-one build,
  // where their copies would have ended before this kit began.
  auto cancelled = [&] { return job_.cancel.load(std::memory_order_relaxed) && latest_.load() == i; };
  auto copied = copy_kit_sounds(kit_folder, staged.building, cancelled, not_audio, links, unholdable);
  if (!copied) {
    staged.txn->abandon();
    if (cancelled()) {
      stop = true;
      return std::nullopt;
    }
    failed(i, copied.error(), fmt::format("Error copying {}: {}", kit.name, copied.error()));
    return std::nullopt;
  }
  Copied out{std::move(staged.txn), staged.building, staged.destination, themed_ ? (*themed_)[i] : kit.name, {}, {}};
  for (const auto& p : not_audio)
    out.left_out.push_back({path_text(p.lexically_relative(kit_folder)),
                            "not audio (it has no sound file header); left out of the expansion"});
  for (const auto& [p, why] : unholdable)
    out.left_out.push_back({path_text(p.lexically_relative(kit_folder)), why + "; left out of the expansion"});
  for (const auto& p : links)
    out.left_out.push_back({path_text(p.lexically_relative(kit_folder)),
                            "a link to a file or folder elsewhere; links are not followed, so what it points "
                            "to is not in the expansion"});
  return out;
}

// The kit's programs put in the shape the expansion carries: names that fit,
// loose sounds on pads, browser names, every reference relinked.
std::expected<void, std::string> BuildRun::prepare_programs(std::size_t i, Copied& c, KitOutcome& o) {
  const auto& kit = kits_[i].record;
  const fs::path& building = c.building;
  // Names first, so that every program made or relinked below names the
  // sounds as the card will hold them.
  o.card_renames = fit_names_to_card(building);
  note_older_programs(building, c.left_out);
  fit_program_names(building);
  // A program named after a long kit name is cut to a name that fits.
  if (auto placed = place_loose_sounds(building, text::card_name(fit_name(kit.name, kMaxProgramStem - 1)),
                                       o.pad_limit_notes);
      !placed)
    return std::unexpected(placed.error());
  normalize_kit_programs(building);
  if (browser_)
    o.renamed = convert_kit(building, destination_files(building), Deletes::allowed, [&](std::string_view stem) {
      return shared_stems_.contains(text::to_lower(stem)) ? text::card_name(fmt::format("{} {}", c.expansion_name, stem))
                                                          : std::string(stem);
    });
  else
    normalize_kit_programs(building);
  relink_nested_track_programs(building);
  return {};
}

void BuildRun::make_cover(std::size_t i, Copied& c, KitOutcome& o) {
  const fs::path& building = c.building;
  const std::vector<std::string> files = destination_files(building);
  const std::optional<CoverAhead> ahead = covers_ahead_ ? covers_ahead_->take(i) : std::nullopt;
  const auto outcome = build_artwork(building, files, c.expansion_name, c.identifier, source_picture_,
                                     options_.custom_image_path, allow_generated_, true, threads_per_cover(),
                                     ahead ? &*ahead : nullptr);
  o.status = outcome ? outcome->status : std::string("none");
  // Expansion.xml names a cover only when one is there.
  std::string artwork_file = outcome ? outcome->file_name : std::string();
  if (!artwork_file.empty() && !exists_no_follow(building / artwork_file)) artwork_file.clear();
  o.artwork_file = artwork_file;
  if (outcome) o.artwork_note = outcome->note;
  if (!artwork_file.empty()) o.artwork_size = outcome->side;
  if (!outcome) o.artwork_note = fmt::format("No cover was written: {}", outcome.error());

  if (artwork_file != "Artwork.jpg") remove_file_quiet(building / "Artwork.jpg");
  const fs::path previews = building / "[Previews]";
  if (exists_no_follow(previews)) remove_all_quiet(previews);
  tidy_loose_files(building);
}

// The stage is whole but for its description: the expansion's place is
// taken, the description written (or the producer's kept) and the stage put
// in its place. A place that turns out not to be the builder's sets
// `skipped_because` and commits nothing.
std::expected<void, std::string> BuildRun::describe_and_commit(Copied& c, KitOutcome& o) {
  const fs::path& building = c.building;
  // The kit's own Expansion.xml is replaced whatever the case of its name,
  // so the expansion never carries two.
  const fs::path xml_file = find_expansion_xml(building).value_or(building / "Expansion.xml");
  clean_top_level(building, xml_file, o.artwork_file);

  if (auto st = c.txn->reserve(); !st) {
    std::error_code ec;
    const auto there = fs::symlink_status(c.destination, ec);
    if (fs::is_symlink(there))
      o.skipped_because = fmt::format("its expansion folder {} is a symbolic link", path_text(c.destination));
    else if (fs::exists(there))
      o.skipped_because = fmt::format("{} is not an expansion this builder made; its files are left as they are",
                                      path_text(c.destination));
    else
      return std::unexpected(st.error());
    return {};
  }
  if (!overwrite_ && c.txn->existed()) {
    o.skipped_because = "already exists";
    return {};
  }
  // A description the producer wrote or retitled stays as they wrote it,
  // and the rebuilt expansion goes in around it; else the builder's own.
  auto theirs = producers_description(*c.txn);
  if (!theirs) return std::unexpected(theirs.error());
  o.kept_description = *theirs;
  if (o.kept_description) {
    o.kept_title = description_title(c.destination / *o.kept_description);
    remove_file_quiet(xml_file);
  } else if (auto w = write_text_file(xml_file, expansion_xml(c.expansion_name, manufacturer_, c.identifier,
                                                              o.artwork_file,
                                                              o.audit.keygroups_only ? "keygroup" : "drum"));
             !w) {
    return std::unexpected(w.error());
  }

  // What this build wrote is the engine's; whatever the producer keeps in
  // the earlier expansion when it moves out goes into the new one at its
  // place, and a file of theirs where the build writes its own keeps the
  // earlier expansion as it is.
  o.carried = c.txn->foreign_now();
  if (o.kept_title) std::erase(o.carried, *o.kept_description);
  auto done = c.txn->commit(ownership::record_tree(building));
  if (!done) {
    if (!done.error().entries.empty())
      return std::unexpected(
          fmt::format("{} holds files of yours where this build writes its own; move them out and build again",
                      path_text(c.destination)));
    return std::unexpected(done.error().text);
  }
  return {};
}

std::expected<void, std::string> BuildRun::build_expansion(std::size_t i, Copied& c, KitOutcome& o) {
  const fs::path& building = c.building;
  const UnresolvedNotes unresolved;
  const ConsistentFiles consistent;
  const RelinkScope relinking(kits_[i].folder, building);
  if (auto prepared = prepare_programs(i, c, o); !prepared) return prepared;
  const std::vector<records::UnresolvedReference> legacy_left = relink_legacy_programs(building);
  make_cover(i, c, o);

  for (const auto& [program, refs] : unresolved.notes())
    for (const auto& ref : refs) o.left.push_back({path_text(program.lexically_relative(building)), ref});
  o.left.insert(o.left.end(), legacy_left.begin(), legacy_left.end());
  // What was left as it was names a file outside the kit that is no
  // readable sound, or nothing at all: the audit names the latter missing.
  std::erase_if(o.left, [](const records::UnresolvedReference& u) { return !names_file_outside(u.reference); });
  o.audit = audit_kit(building, o.left);
  // A pad never names a sound the expansion does not carry: the summary
  // says which pads are empty and why.
  clear_absent_references(building);
  drop_build_duplicates(building, relinking, o.audit);
  o.relink_lines = relinking.lines();
  o.relinked = relinked_references(building, relinking);
  o.foreign_description = description_said(building, c, manufacturer_);
  return describe_and_commit(c, o);
}

// The built kit's log lines and summary, under the progress lock.
void BuildRun::report_kit(std::size_t i, Copied& c, KitOutcome& o) {
  const auto& kit = kits_[i].record;
  std::vector<records::LeftOutItem>& left_out = c.left_out;
  for (const auto& rel : o.audit.on_no_pad) {
    const std::string name = fs::path(rel).filename().native();
    std::string reason = "on no pad: no program of the kit plays it";
    for (const auto& n : o.pad_limit_notes)
      if (fs::path(n.file).filename().native() == name) reason = n.reason;
    left_out.push_back({rel, std::move(reason)});
  }

  const KitContentCounts counts = count_kit_contents(destination_files(c.destination));
  std::lock_guard lock(job_.mu);
  auto& logs = job_.progress.logs;
  for (const auto& u : o.left)
    logs.push_back(fmt::format(
        "{}: {} refers to {}, which is outside the kit and no readable sound; its pad is left empty", kit.name,
        u.program, u.reference));
  for (const auto& r : o.relinked)
    logs.push_back(fmt::format("{}: {} names {}; it plays {}, {}", kit.name, r.program, r.reference, r.sample, r.reason));
  if (o.foreign_description && !o.kept_description)
    logs.push_back(fmt::format(
        "{}: its own Expansion.xml ({}) was replaced by the builder's: title \"{}\", identifier \"{}\", "
        "manufacturer \"{}\"",
        kit.name, *o.foreign_description, c.expansion_name, c.identifier, manufacturer_));
  for (const auto& m : o.audit.missing)
    logs.push_back(
        fmt::format("{}: {} names the sample {}, which the kit does not have; its pad is left empty", kit.name,
                    m.program, m.reference));
  for (const auto& l : left_out) logs.push_back(fmt::format("{}: {} is {}", kit.name, l.file, l.reason));
  for (const auto& line : o.relink_lines) logs.push_back(fmt::format("{}: {}", kit.name, line));
  for (const auto& r : o.card_renames)
    logs.push_back(fmt::format("{}: {} is named {} in the expansion: a memory card cannot hold its name",
                               kit.name, r.from, r.to));
  if (o.artwork_note) logs.push_back(fmt::format("{}: {}", kit.name, *o.artwork_note));
  if (o.kept_title) logs.push_back(fmt::format("{}: kept the title you gave it, {}", kit.name, *o.kept_title));
  if (!o.carried.empty()) {
    std::string names;
    for (const auto& f : o.carried) names += (names.empty() ? "" : ", ") + f;
    logs.push_back(fmt::format("{}: kept {} {} you added: {}", kit.name, o.carried.size(),
                               o.carried.size() == 1 ? "file" : "files", names));
  }
  const bool whole = o.left.empty() && o.audit.missing.empty() && !o.artwork_note &&
                     std::all_of(left_out.begin(), left_out.end(),
                                 [](const auto& l) { return l.reason.starts_with("an older copy"); });
  if (!whole) incomplete_.push_back(i);
  ++job_.progress.built_count;
  job_.progress.renamed_count += o.renamed;
  job_.progress.kit_summaries.push_back(KitBuildSummary{
      kit.name, c.expansion_name != kit.name ? std::optional<std::string>(c.expansion_name) : std::nullopt,
      counts.programs, counts.audio, counts.patterns, o.renamed, o.status, std::move(o.left),
      std::move(o.audit.missing), std::move(o.relinked), std::move(left_out), std::move(o.artwork_note),
      o.artwork_size, std::move(o.card_renames)});
  summary_kit_.push_back(i);
}

void BuildRun::convert_copied(std::size_t i, Copied& c) {
  const auto& kit = kits_[i].record;
  KitOutcome o;
  const auto built = build_expansion(i, c, o);
  if (built && o.skipped_because) {
    c.txn->abandon();
    skip(i, std::move(*o.skipped_because));
    return;
  }
  if (!built) {
    c.txn->abandon();
    failed(i, built.error(), fmt::format("Error building {}: {}", kit.name, built.error()));
    return;
  }
  // The producer's description names its cover; one that the expansion
  // does not have is said, not passed over.
  if (o.kept_description) {
    const auto cover = named_cover(c.destination);
    std::error_code ec;
    if (cover && !fs::is_regular_file(fs::symlink_status(*cover, ec))) {
      std::string note = fmt::format(
          "Your Expansion.xml was kept as you wrote it, and the cover it names, {}, is not in the expansion.",
          path_text(cover->filename()));
      if (!o.artwork_file.empty()) note += fmt::format(" This build's cover is {}.", o.artwork_file);
      o.artwork_note = o.artwork_note ? *o.artwork_note + " " + note : note;
    }
  }
  report_kit(i, c, o);
}

// Kits are decided one after the other in list order, so the log and a
// cancellation go as in a one-by-one build; the copy of a decided kit runs
// beside the copies and conversions of the others, and the identifiers are
// handed out in list order again once each copy has ended.
void BuildRun::build_one(std::size_t i) {
  struct Finished {
    std::atomic<std::size_t>& left;
    ~Finished() { left.fetch_sub(1, std::memory_order_relaxed); }
  } finished{unfinished_};
  std::optional<Staged> staged;
  std::optional<Copied> copied;
  bool stopping = false;
  // A kit that ends unbuilt leaves nothing: its stage goes.
  auto abandon = [&] {
    if (staged && staged->txn) staged->txn->abandon();
    if (copied && copied->txn) copied->txn->abandon();
  };
  auto guarded = [&](auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      abandon();
      failed(i, e.what(), fmt::format("Error copying {}: {}", kits_[i].record.name, e.what()));
    } catch (...) {
      abandon();
      failed(i, "unknown failure", fmt::format("Error copying {}", kits_[i].record.name));
    }
  };
  {
    std::unique_lock lock(turn_mu_);
    // Kits are handed out in order, so the kit before this one is always
    // under way and its turn ends.
    turn_cv_.wait(lock, [&] { return turn_ == i; });
    stopping = stop_;
    lock.unlock();
    if (!stopping) guarded([&] { staged = stage_kit(i, stopping); });
    lock.lock();
    stop_ = stop_ || stopping;
    ++turn_;
    turn_cv_.notify_all();
  }
  if (staged && !stopping && covers_ahead_ && picture_at_top_[i]) covers_ahead_->begin(i, kits_[i].folder);
  if (staged && !stopping) guarded([&] { copied = copy_kit(i, *staged, stopping); });
  {
    // Every kit before this one has been decided and is copying or done,
    // so this wait ends too.
    std::unique_lock lock(turn_mu_);
    stop_ = stop_ || stopping;
    turn_cv_.wait(lock, [&] { return id_turn_ == i; });
    if (copied) {
      bool named = false;
      guarded([&] {
        if (given_ids_[i].empty()) given_ids_[i] = expansion_identifier(kits_[i].record.name, manufacturer_, used_ids_);
        copied->identifier = given_ids_[i];
        named = true;
      });
      if (!named) copied.reset();
    }
    ++id_turn_;
    turn_cv_.notify_all();
  }
  if (!copied) {
    if (covers_ahead_) (void)covers_ahead_->take(i);
    return;
  }
  // A copied kit waits here for its turn to convert, not holding up the
  // copies of the kits after it.
  const ConversionTurn turn_to_convert(conversions_);
  try {
    convert_copied(i, *copied);
  } catch (const std::exception& e) {
    abandon();
    failed(i, e.what(), fmt::format("Error building {}: {}", kits_[i].record.name, e.what()));
  } catch (...) {
    abandon();
    failed(i, "unknown failure", fmt::format("Error building {}", kits_[i].record.name));
  }
}

void BuildRun::run() {
  // Unfinished builds of engines that have ended go first; those of a build
  // running beside this one stay.
  {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(target_, ec))) ownership::sweep_write_leftovers(target_);
  }
  look_at_kit_tops();
  // A kit's own picture as the cover is worked out ahead only where kits
  // are built side by side, no custom picture comes first and some kit has
  // a picture.
  const bool any_picture = std::find(picture_at_top_.begin(), picture_at_top_.end(), 1) != picture_at_top_.end();
  if (side_by_side_ && !options_.custom_image_path && any_picture) covers_ahead_.emplace(threads_, kits_.size());
  // Twice as many workers as conversions at a time: while the conversions
  // keep the cores busy, the other workers go on copying the next kits, side
  // by side, so a conversion never waits for the copies of the kits before
  // it. One thread stays one kit at a time, copy and conversion.
  if (side_by_side_) picture_threads_.emplace();
  platform::parallel_for(kits_.size(), threads_ == 1 ? 1 : 2 * threads_, [this](std::size_t i) { build_one(i); });
  picture_threads_.reset();
  // The kits that found no room beside the others, alone now and in kit
  // order; a cancellation leaves them unbuilt, as it does the kits after it.
  std::vector<NoRoom> again;
  {
    std::lock_guard lock(job_.mu);
    retrying_ = true;
    again = std::move(room_retry_);
  }
  std::sort(again.begin(), again.end(), [](const NoRoom& a, const NoRoom& b) { return a.kit < b.kit; });
  covers_ahead_.reset();
  bool stopped = false;
  for (NoRoom& k : again) {
    {
      std::lock_guard lock(turn_mu_);
      stopped = stopped || stop_ || job_.cancel.load(std::memory_order_relaxed);
      turn_ = id_turn_ = k.kit;
    }
    if (stopped) {
      failed(k.kit, std::move(k.reason), std::move(k.line));  // not tried again: it failed as it was
      continue;
    }
    unfinished_.store(1, std::memory_order_relaxed);
    build_one(k.kit);
  }
}

template <class Items>
void in_kit_order(Items& items, const std::vector<std::size_t>& kit_of) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return kit_of[a] < kit_of[b]; });
  Items sorted;
  for (std::size_t k : order) sorted.push_back(std::move(items[k]));
  items = std::move(sorted);
}

// The finished record: everything in kit order and the closing message.
BuildProgress BuildRun::finish() {
  std::lock_guard lock(job_.mu);
  BuildProgress& p = job_.progress;
  in_kit_order(p.kit_summaries, summary_kit_);
  in_kit_order(p.failed_kits, failure_kit_);
  p.is_running = false;
  in_kit_order(p.skipped_kits, skipped_kit_);
  std::sort(incomplete_.begin(), incomplete_.end());
  const std::string failures =
      p.failed_count == 0 ? std::string()
                          : fmt::format("{} of {} kits failed: {}", p.failed_count, p.total_kits, failure_names(p.failed_kits));
  std::string skipped;
  for (const auto& k : p.skipped_kits) skipped += fmt::format("{}{} ({})", skipped.empty() ? "" : "; ", k.name, k.reason);
  if (!skipped.empty()) skipped = fmt::format("{} of {} kits skipped: {}", p.skipped_count, p.total_kits, skipped);
  std::string partial;
  for (std::size_t i : incomplete_) partial += (partial.empty() ? "" : ", ") + kits_[i].record.name;
  if (!partial.empty())
    partial = fmt::format("{} of the built kits have items missing or left out (see their summaries): {}",
                          incomplete_.size(), partial);
  std::string notes;
  for (const std::string* part : std::initializer_list<const std::string*>{&skipped, &failures, &partial})
    if (!part->empty()) notes += " " + *part + ".";
  if (job_.cancel.load(std::memory_order_relaxed)) {
    p.message = fmt::format("Build cancelled after converting {} kits.{}", p.built_count, notes);
  } else if (p.built_count == p.total_kits && notes.empty()) {
    p.message = fmt::format("Successfully converted {} kits into official MPC Expansions in {}", p.built_count,
                            path_text(target_));
    p.logs.push_back("All expansion conversions completed successfully!");
  } else {
    p.message = fmt::format("Converted {} of {} kits into official MPC Expansions in {}.{}", p.built_count,
                            p.total_kits, path_text(target_), notes);
    p.logs.push_back(fmt::format("Finished with {}:{}", failures.empty() ? "notes" : "errors", notes));
  }
  return p;
}

}  // namespace

std::expected<BuildProgress, std::string> run_build(BuilderJob& job, const records::BuildOptions& options) {
  {
    std::lock_guard lock(job.mu);
    if (!job.progress.is_running) reset_locked(job);
  }
  auto fail = [&](std::string text_) -> std::expected<BuildProgress, std::string> {
    std::lock_guard lock(job.mu);
    job.progress.is_running = false;
    job.progress.error = text_;
    return std::unexpected(std::move(text_));
  };

  const auto source = platform::path_from_text(options.source);
  if (!source || platform::file_kind(*source) == platform::FileKind::none)
    return fail("Source kits folder does not exist.");
  auto kits = find_kits(*source);
  if (kits.empty()) return fail("No kits found in the specified source folder.");
  // A target that names no file (a NUL byte) has nowhere to put a kit.
  const auto target_path = platform::path_from_text(options.target);
  if (!target_path) return fail("Target folder is not a valid path.");
  const fs::path& target = *target_path;
  if (auto refused = overlap_refusal(*source, target, kits)) return fail(std::move(*refused));

  {
    std::lock_guard lock(job.mu);
    job.progress.total_kits = kits.size();
    job.progress.target_folder = path_text(target);
    job.progress.logs.push_back(fmt::format("Resolved {} kits in source folder.", kits.size()));
  }
  BuildRun build(job, options, *source, target, std::move(kits));
  build.run();
  return build.finish();
}

}  // namespace expansion_builder

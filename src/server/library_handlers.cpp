// The library routes: decode, call db / audio_engine, encode. Scans run inside
// the request; a failed library write is reported as "error" with its detail,
// never answered as success.
#include "server/library_handlers.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <limits>  // before the headers: http/query.h uses numeric_limits
#include <optional>
#include <thread>
#include <unordered_set>

#include "audio/audio_engine.h"
#include "audio/scan_tally.h"
#include "db/kit_rating.h"
#include "db/library_db.h"
#include "db/rating.h"
#include "db/unreadable_files.h"
#include "json/writer.h"
#include "kitgen/recatalog.h"
#include "platform/paths.h"
#include "records/library_route_replies.h"
#include "records/listed_sample.h"
#include "records/sample_info.h"
#include "sound_identity/certainty.h"
#include "text/text.h"

namespace server {

namespace {

constexpr std::uint64_t kBatchSize = 50;

// A folder or file counts as existing when the file system returns its
// metadata; a text that names no file (platform::path_from_text) never does.
bool exists(const std::string& p) {
  const auto path = platform::path_from_text(p);
  return path && platform::file_kind(*path) != platform::FileKind::none;
}

// The full analysis opens what it is given: a FIFO, socket or device would hold
// the request forever, so only files and folders pass.
bool analysable(const std::string& p) {
  const auto path = platform::path_from_text(p);
  if (!path) return false;
  const auto kind = platform::file_kind(*path);
  return kind == platform::FileKind::regular || kind == platform::FileKind::folder;
}

// Why a scan cannot read what `p` names, or nothing for a folder or a sound
// file the scan lists (a file, a FIFO or a device named otherwise holds no
// sounds, and a scan of it would answer an empty success).
std::optional<std::string> not_scannable(const std::string& p) {
  const auto path = platform::path_from_text(p);
  const auto kind = path ? platform::file_kind(*path) : platform::FileKind::none;
  if (kind == platform::FileKind::folder) return std::nullopt;
  if (kind == platform::FileKind::regular && !audio_engine::list_audio_files(p).empty()) return std::nullopt;
  return "Not a folder or a sound file: " + p;
}

http::Response scan_error(std::string_view detail) {
  return http::json_reply(records::StatusDetailReply{"error", std::string(detail)}.serialize());
}

http::Response write_failed(std::string_view db_message) {
  return scan_error(fmt::format("Could not write to the library: {}", db_message));
}

http::Response status_only(std::string_view status) {
  return http::json_reply(records::StatusReply{std::string(status)}.serialize());
}

http::Response samples_reply(std::string_view status, const std::vector<records::SampleInfo>& samples) {
  json::Writer w(256 + samples.size() * 512);
  w.begin_object();
  w.member("status", status);
  w.key("samples");
  records::write_samples(w, samples);
  w.end_object();
  return http::json_text_reply(w.take());
}

// The files of a scan that no reader decoded, named one by one: they are
// stored as unreadable and offered nowhere as sounds.
struct ScanCounts {
  std::uint64_t sounds = 0;
  std::vector<std::string> unreadable;
};

// A file found unchanged is a sound: one stored as unreadable is read again
// each time and never found unchanged.
ScanCounts scan_counts(audio_engine::ScanTally& res) {
  ScanCounts c;
  c.sounds = res.sounds;
  for (auto& path : res.unreadable) c.unreadable.emplace_back(std::move(path));
  return c;
}

std::string unreadable_note(const ScanCounts& c) {
  if (c.unreadable.empty()) return {};
  return fmt::format("; {} {} could not be read", c.unreadable.size(), c.unreadable.size() == 1 ? "file" : "files");
}

}  // namespace

http::Response handle_scan(AppState st, ScanRequest req) {
  if (!exists(req.folder_path)) return scan_error("Path does not exist");
  if (auto why = not_scannable(req.folder_path)) return scan_error(*why);
  auto samples = audio_engine::analyze_folder(req.folder_path);
  if (auto up = db::upsert_sounds(*st.db, samples); !up) return write_failed(up.error().message);
  // The files no reader decoded are no sounds, but they are named: a file
  // that silently goes missing from the list looks like one never found.
  std::unordered_set<std::string> heard;
  for (const auto& s : samples) heard.insert(s.filepath);
  std::vector<std::string> unreadable;
  for (const auto& f : audio_engine::list_audio_files(req.folder_path))
    if (std::string t = audio_engine::path_text(std::filesystem::path(f)); !heard.contains(t))
      unreadable.push_back(std::move(t));
  if (unreadable.empty()) return samples_reply("success", samples);
  json::Writer w;
  w.begin_object();
  w.member("status", "success");
  w.key("samples");
  records::write_samples(w, samples);
  w.key("unreadable");
  w.begin_array();
  for (const auto& f : unreadable) w.string(f);
  w.end_array();
  w.end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_library_stats(AppState st) {
  auto stats = db::library_stats(*st.db);
  if (stats) {
    // Each folder says how many sounds it holds that can be played (the one
    // count its views show: files no reader decoded are none) and names the
    // files that could not be read.
    records::LibraryStatsReply reply;
    const auto unreadable = db::unreadable_files(*st.db);
    for (const auto& folder : stats->scan_paths) {
      auto& names = reply.unreadable_by_folder.emplace_back();
      if (unreadable)
        for (const auto& f : *unreadable)
          if (db::in_folder(f, folder.path)) names.push_back(f);
    }
    // Each recent kit carries the stars it was given (0: not rated).
    if (auto ratings = db::kit_ratings(*st.db); ratings)
      reply.kit_ratings.emplace(ratings->begin(), ratings->end());
    reply.stats = std::move(*stats);
    return http::json_reply(reply.serialize());
  }
  // Never zeros: a library that cannot be read is not an empty one. A status
  // that is no success, so that every view keeps what it showed and says why.
  return http::error_reply("cannot read the library: " + stats.error().message, 503);
}

http::Response handle_library_add_path(AppState st, ScanRequest req) {
  std::string folder(text::trim(req.folder_path));
  if (!exists(folder)) return scan_error("Folder does not exist: " + folder);
  if (auto why = not_scannable(folder)) return scan_error(*why);
  auto res = audio_engine::scan_folder_tally(folder, 0, kBatchSize, *st.db);
  if (res.write_error) return write_failed(*res.write_error);
  auto cp = db::upsert_scan_checkpoint(*st.db, folder, static_cast<std::int64_t>(res.checkpoint_index),
                                       static_cast<std::int64_t>(res.total_files), res.last_file, "complete");
  if (!cp) return write_failed(cp.error().message);
  ScanCounts counts = scan_counts(res);
  std::string message =
      fmt::format("Indexed {} sounds with acoustic tags and checkpoints{}", counts.sounds, unreadable_note(counts));
  return http::json_reply(records::AddPathReply{folder, counts.sounds, res.total_files, res.checkpoint_index,
                                                std::move(message), std::move(counts.unreadable)}
                              .serialize());
}

http::Response handle_library_resume_scan(AppState st, ResumeScanRequest req) {
  std::string folder(text::trim(req.folder_path));
  if (!exists(folder)) return scan_error("Folder does not exist or is offline: " + folder);
  if (auto why = not_scannable(folder)) return scan_error(*why);
  std::uint64_t start = 0;
  if (auto cp = db::get_scan_checkpoint(*st.db, folder); cp && cp->checkpoint_index > 0)
    start = static_cast<std::uint64_t>(cp->checkpoint_index);
  auto res = audio_engine::scan_folder_tally(folder, start, req.batch_size.value_or(kBatchSize), *st.db);
  if (res.write_error) return write_failed(*res.write_error);
  std::string scan_status = res.checkpoint_index < res.total_files ? "in_progress" : "complete";
  auto cp = db::upsert_scan_checkpoint(*st.db, folder, static_cast<std::int64_t>(res.checkpoint_index),
                                       static_cast<std::int64_t>(res.total_files), res.last_file, scan_status);
  if (!cp) return write_failed(cp.error().message);
  ScanCounts counts = scan_counts(res);
  std::string message = fmt::format("Resumed scan: {} sounds processed, progress {}/{}{}", counts.sounds,
                                    res.checkpoint_index, res.total_files, unreadable_note(counts));
  return http::json_reply(records::ResumeScanReply{folder, res.covered(), res.checkpoint_index, res.total_files,
                                                   std::move(scan_status), std::move(message),
                                                   std::move(counts.unreadable)}
                              .serialize());
}

http::Response handle_library_folder_details(AppState st, FolderDetailsQuery query) {
  std::string folder(text::trim(query.path));
  std::uint64_t limit = query.limit.value_or(1000);
  records::FolderDetailsReply reply;
  if (auto stats = db::library_stats(*st.db)) {
    for (auto& item : stats->scan_paths)
      if (item.path == folder) {
        reply.folder_info = std::move(item);
        break;
      }
  }
  const auto clamp = [](std::uint64_t v) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
  };
  // A folder larger than one page is read page by page (offset); the rows
  // are in file-name order, ties by row id, so pages neither overlap nor skip.
  auto sounds = db::folder_sounds(*st.db, folder, clamp(limit), clamp(query.offset.value_or(0)));
  if (sounds) reply.samples = std::move(*sounds);
  reply.path = std::move(folder);
  return http::json_text_reply(reply.to_json_text());
}

http::Response handle_library_clear_history(AppState st) {
  if (auto r = db::clear_kit_history(*st.db); !r) return write_failed(r.error().message);
  return status_only("success");
}

http::Response handle_library_wipe(AppState st) {
  if (auto r = db::wipe_library(*st.db); !r) return write_failed(r.error().message);
  return status_only("success");
}

http::Response handle_library_samples(AppState st) {
  // Rows go from the statement straight into the reply, a piece at a time, so
  // the cost of a row is the same in a library of any size; a listing that
  // fails, part way or at the start, is an error and never an empty or short
  // list.
  return http::json_stream_reply(
      [db = st.db](const http::Response::BodyWriter& send) -> std::expected<void, std::string> {
        constexpr std::size_t kPiece = 64 * 1024;
        json::Writer w(kPiece + 4096);
        bool sending = true;
        w.begin_object();
        w.member("status", "success");
        w.key("samples");
        w.begin_array();
        auto listed = db::for_each_library_sound(*db, [&](const records::SampleInfo& s) {
          records::write_listed(w, s, sound_identity::listed_confidence(s));
          if (sending && w.text().size() >= kPiece) {
            sending = send(w.text());
            w.discard_text();
          }
        });
        if (!listed) return std::unexpected("cannot read the library: " + listed.error().message);
        if (!sending) return std::unexpected("the client went away");
        w.end_array();
        // A listing that shows only the newest sounds says so: kits still choose
        // from every one of them.
        auto total = db::listable_sound_count(*db);
        if (!total) return std::unexpected("cannot read the library: " + total.error().message);
        const auto shown = static_cast<std::int64_t>(*listed);
        w.member("listed", shown);
        w.member("total", std::max(*total, shown));
        w.member("truncated", *total > shown);
        w.end_object();
        send(w.text());
        return {};
      });
}

http::Response handle_library_rate(AppState st, RateRequest req) {
  if (req.rating < db::kBanishedRating || req.rating > db::kFavouriteRating)
    return scan_error(fmt::format("A rating is -1 (banished), 0 (none), 1 (liked) or 2 (favourite), not {}", req.rating));
  auto r = db::rate_listed_sound(*st.db, req.filepath, req.rating, req.vibe.value_or(""));
  if (!r) return write_failed(r.error().message);
  if (!*r) return scan_error("This sound is not in the library, so its rating was not stored: " + req.filepath);
  return status_only("success");
}

http::Response handle_library_rate_kit_prompt(AppState st, KitRatingRequest req) {
  const auto refused = [](int code, std::string detail) {
    return http::json_reply(records::StatusDetailReply{"error", std::move(detail)}.serialize(),
                            static_cast<unsigned>(code));
  };
  if (req.rating < 1 || req.rating > 5) return refused(400, "A kit is rated with 1 to 5 stars.");
  auto stored = db::rate_kit(*st.db, req.kit_id, req.rating);
  if (!stored) return refused(500, fmt::format("Could not write to the library: {}", stored.error().message));
  if (!*stored) return refused(404, fmt::format("No recorded kit has the id {}.", req.kit_id));
  // The reply carries what the library now holds, read back, so that a view
  // says "saved" only for what was.
  auto ratings = db::kit_ratings(*st.db);
  if (!ratings) return refused(500, fmt::format("Could not read the library: {}", ratings.error().message));
  const auto it = ratings->find(req.kit_id);
  return http::json_reply(records::KitRatingReply{req.kit_id, it == ratings->end() ? 0 : it->second}.serialize());
}

http::Response handle_library_remove_path(AppState st, PathRequest req) {
  // An empty folder text would name every sound of the library.
  if (text::trim(req.path).empty()) return scan_error("Choose a folder to remove.");
  if (auto r = db::remove_scan_path(*st.db, req.path); !r) return write_failed(r.error().message);
  return status_only("success");
}

http::Response handle_library_rescan(AppState st) {
  auto paths = db::list_scan_paths(*st.db);
  std::uint64_t total_found = 0;
  std::vector<std::string> unreadable;
  if (paths) {
    for (const auto& p : *paths) {
      auto res = audio_engine::scan_folder_tally(p, 0, kBatchSize, *st.db);
      if (res.write_error) return write_failed(*res.write_error);
      // The same finished checkpoint as the last rescan left is not written
      // again: nothing in the library file changes when nothing on disk did.
      const auto index = static_cast<std::int64_t>(res.checkpoint_index);
      const auto total = static_cast<std::int64_t>(res.total_files);
      const auto was = db::get_scan_checkpoint(*st.db, p);
      if (!was || was->checkpoint_index != index || was->total_files != total ||
          was->checkpoint_last_file != res.last_file || was->status != "complete") {
        auto cp = db::upsert_scan_checkpoint(*st.db, p, index, total, res.last_file, "complete");
        if (!cp) return write_failed(cp.error().message);
      }
      // Sounds, as add-path counts them: the files no reader decoded are named apart.
      ScanCounts counts = scan_counts(res);
      total_found += counts.sounds;
      for (auto& u : counts.unreadable) unreadable.push_back(std::move(u));
    }
  }
  return http::json_reply(records::RescanReply{total_found, std::move(unreadable)}.serialize());
}

// The re-catalog runs on a thread of its own; the reply says how many sounds
// it will look at, and that a rule, not a model, decides.
http::Response handle_library_recatalog(AppState st) {
  auto queued = kitgen::begin_recatalog(*st.recatalog_job, *st.db);
  if (!queued) return http::error_reply(queued.error());
  try {
    std::thread([job = st.recatalog_job, db = st.db] { kitgen::run_recatalog(*job, *db); }).detach();
  } catch (const std::exception& e) {
    kitgen::request_recatalog_cancel(*st.recatalog_job);
    kitgen::run_recatalog(*st.recatalog_job, *st.db);  // ends the claimed run at once
    return http::error_reply(std::string("Could not start the re-catalog: ") + e.what());
  }
  return http::json_reply(records::RecatalogStartedReply{*queued}.serialize());
}

http::Response handle_library_recatalog_status(AppState st) {
  const kitgen::RecatalogStatus s = st.recatalog_job->snapshot();
  return http::json_reply(records::RecatalogStatusReply{s.running, s.processed, s.total, s.reclassified, s.cancelled,
                                                        s.unreadable_count, s.unreadable, s.error}
                              .serialize());
}

http::Response handle_library_recatalog_cancel(AppState st) {
  kitgen::request_recatalog_cancel(*st.recatalog_job);
  return status_only("cancelled");
}

// A file that no decoder reads is refused instead of answered with a made-up
// record: the view shows the reason, never invented levels.
http::Response handle_analyze_detail(DetailScanRequest req) {
  if (!analysable(req.filepath)) return http::json_reply(records::ErrorReply{"File not found"}.serialize(), 404);
  const auto detail = audio_engine::measure_detail(*platform::path_from_text(req.filepath));
  if (!detail) return http::json_reply(records::StatusDetailReply{"error", detail.error()}.serialize(), 422);
  return http::json_reply(records::AudioDetailReply{*detail}.serialize());
}

}  // namespace server

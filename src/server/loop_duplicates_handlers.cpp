// Route handlers of the loop tool (hits of a loop, one hit cut out) and the
// duplicates tool (scans, tweak vibes, re-voicing, resolution). Files they
// make become library sounds so that pads and later searches can find them.
#include <filesystem>
#include <optional>

#include "audio/audio_engine.h"
#include "db/library_db.h"
#include "duplicate_detector/duplicate_detector.h"
#include "json/writer.h"
#include "kitgen/kitgen.h"
#include "platform/paths.h"
#include "records/loop_route_replies.h"
#include "records/status_replies.h"
#include "sample_enhancer/sample_enhancer.h"
#include "sample_enhancer/transients.h"
#include "sound_identity/sound_identity.h"
#include "server/enhancer_handlers.h"
#include "text/utf8.h"

namespace server {

namespace {

namespace fs = std::filesystem;

// The error reply of these routes: `status` "error" and the text as `detail`.
http::Response detail_error(std::string_view detail) {
  return http::json_reply(records::StatusDetailReply{"error", std::string(detail)}.serialize());
}

// Whether the file system has anything at the text's path (a folder counts:
// the decoder then says why it cannot read it). A FIFO, socket or device counts
// as missing, since opening it would wait or read without end.
std::optional<fs::path> existing(const std::string& text) {
  auto p = platform::path_from_text(text);
  if (!p) return std::nullopt;
  const auto kind = platform::file_kind(*p);
  if (kind == platform::FileKind::none || kind == platform::FileKind::special) return std::nullopt;
  return std::move(*p);
}

// The caller's folder (a full path), else the tool's own folder.
std::expected<fs::path, std::string> output_folder(const std::optional<std::string>& given, std::string_view tool) {
  if (!given) return sample_enhancer::tool_output_folder(tool);
  return sample_enhancer::requested_output(*given);
}

// The library row of a file one of the tools made: a one-shot, unrated (a
// rating is the producer's, never the engine's), with the description lines
// of its sound. Written as a batch of one; a failure is
// not the caller's concern (the file is there and the reply says so).
void register_one_shot(const AppState& st, const std::string& path, const std::string& filename,
                       const std::string& category, const std::string& note, std::optional<float> pitch_hz,
                       float duration,
                       float peak_db, float rms_db, std::optional<std::uint64_t> pad) {
  // The new file's own format, measured from its header; a file the reader
  // cannot decode keeps 0 (not measured), as the scan stores it. A one-shot
  // has no tempo: 0, which every view shows as none.
  const auto measured = audio_engine::measure_detail(path);
  const auto detail = measured ? *measured : audio_engine::analyze_detail(path);
  records::SampleInfo s;
  s.filepath = path;
  s.filename = filename;
  s.category_heuristic = category.empty() ? detail.category_heuristic : category;
  s.duration = duration;
  s.sample_rate = measured ? measured->sample_rate : 0;
  s.channels = measured ? measured->channels : 0;
  s.bit_depth = measured ? measured->bit_depth : 0;
  s.bpm = 0;
  s.note = note;
  s.pitch_hz = pitch_hz;
  // A file that cannot be measured has no brightness (0), not its
  // category's typical one.
  s.brightness = measured ? measured->brightness_hz : 0.0f;
  s.peak_db = peak_db;
  s.rms_db = rms_db;
  s.rating = 0;
  s.pad_index = pad;
  s.tags = audio_engine::describe_sample(filename, s.category_heuristic, note, pitch_hz.value_or(0.0f), duration,
                                         s.brightness, s.bpm, s.sample_rate, s.bit_depth);
  s.sample_type = "one_shot";
  const std::vector<records::SampleInfo> batch{std::move(s)};
  (void)db::upsert_sounds(*st.db, batch);
}

}  // namespace

http::Response handle_loop_analyze_transients(LoopAnalyzeTransientsRequest req) {
  const auto loop = existing(req.loop_path);
  if (!loop) return detail_error("Loop file does not exist");
  auto hits = sample_enhancer::detect_transients(*loop);
  if (!hits) return detail_error(hits.error());
  return http::json_reply(records::TransientsReply{req.loop_path, std::move(*hits)}.serialize());
}

http::Response handle_loop_extract_transient(AppState st, LoopExtractTransientRequest req) {
  const auto loop = existing(req.loop_path);
  if (!loop) return detail_error("Loop file does not exist");
  const auto folder = output_folder(req.output_dir, "mpc_extracted_transients");
  if (!folder) return detail_error(folder.error());
  auto r =
      sample_enhancer::extract_transient(*loop, req.transient_type.value_or("kick"), req.slice_index, req.target_key,
                                         req.auto_tune.value_or(true), req.target_pad.value_or(0), *folder);
  if (!r) return detail_error(r.error());
  // The hit's detected type is its category, whatever its name would suggest.
  register_one_shot(st, r->output_path, r->filename, r->transient_type, r->tuned_note, r->tuned_pitch_hz,
                    r->duration_sec, r->peak_db, r->rms_db, r->target_pad);
  return http::json_reply(r->serialize());
}

http::Response handle_duplicates_scan_library(AppState st) {
  auto sounds = db::load_library_sounds(*st.db);
  const std::vector<records::SampleInfo> none;
  return http::json_reply(duplicate_detector::find_duplicates(sounds ? *sounds : none).serialize());
}

http::Response handle_duplicates_scan_kit(ScanKitDuplicatesRequest req) {
  return http::json_reply(duplicate_detector::find_duplicates(req.samples).serialize());
}

http::Response handle_duplicates_tweak_vibes() {
  return http::json_reply(records::TweakVibesReply{duplicate_detector::tweak_vibes()}.serialize());
}

http::Response handle_duplicates_tweak_morph(AppState st, TweakDuplicateRequest req) {
  const auto folder = output_folder(req.output_dir, "mpc_morphed_samples");
  if (!folder) return detail_error(folder.error());
  auto r = duplicate_detector::tweak_morph(req.filepath, req.tweak_vibe, req.custom_semitones, req.target_pad, *folder);
  if (!r) return detail_error(r.error());
  // The category comes from the new file's own analysis (its name and folder).
  // 0 Hz is the tweak's "no clear pitch": stored as unknown.
  const auto pitch = r->pitch_hz > 0.0f ? std::optional<float>(r->pitch_hz) : std::nullopt;
  register_one_shot(st, r->output_path, r->filename, "", r->note, pitch, r->duration_sec, r->peak_db, r->rms_db,
                    r->target_pad);
  return http::json_reply(r->serialize());
}

http::Response handle_duplicates_resolve(AppState st, ResolveDuplicateRequest req) {
  if (req.action == "swap") {
    std::string name;
    if (auto p = platform::path_from_text(req.original_path)) {
      const std::string last = p->filename().string();
      if (text::valid_utf8(last)) name = last;
    }
    const std::string category = sound_identity::stored_as(sound_identity::identify(name, "", nullptr)).category;
    auto pick = db::pick_replacement_sound(*st.db, category, {req.original_path, req.duplicate_path},
                                           kitgen::kSilenceFloorDb);
    if (!pick) return detail_error("No fresh alternative sound found for category " + category);
    records::SampleInfo r;
    r.filepath = std::move(pick->filepath);
    r.filename = std::move(pick->filename);
    r.category_heuristic = std::move(pick->category_heuristic);
    r.perc_type = std::move(pick->perc_type);
    r.duration = pick->duration;
    // The replacement's format and levels as measured in its file; a file that
    // cannot be measured shows 0 (not measured), never a typical figure.
    const auto measured = audio_engine::measure_detail(r.filepath);
    r.sample_rate = measured ? measured->sample_rate : 0;
    r.channels = measured ? measured->channels : 0;
    r.bit_depth = measured ? measured->bit_depth : 0;
    r.bpm = pick->bpm;
    r.note = std::move(pick->note);
    r.brightness = pick->brightness;
    r.peak_db = measured ? measured->peak_db : 0.0f;
    r.rms_db = measured ? measured->rms_db : 0.0f;
    r.rating = pick->rating;
    return http::json_reply(records::DuplicateSwapReply{std::move(r), req.target_pad}.serialize());
  }
  if (req.action == "delete") {
    // A path that is not in the library is no error; a library that cannot be
    // written is, or the UI would show the duplicate as gone while it stays.
    if (auto done = db::delete_sound(*st.db, req.duplicate_path); !done)
      return detail_error("Could not update the library: " + done.error().message);
    return http::json_reply(
        records::DuplicateActionReply{"delete", "Removed duplicate " + req.duplicate_path + " from library database"}
            .serialize());
  }
  return http::json_reply(records::DuplicateActionReply{"keep", "Duplicate kept as-is"}.serialize());
}

}  // namespace server

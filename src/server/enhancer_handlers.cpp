#include "server/enhancer_handlers.h"

#include <fmt/format.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "artwork/previews.h"
#include "ops/enhance_batch.h"
#include "ops/polish_kit.h"
#include "pad_presets/pad_presets.h"
#include "platform/paths.h"
#include "records/enhancer_route_replies.h"
#include "sample_enhancer/sample_enhancer.h"

namespace server {

namespace {

// The source of a route: the path the text names when that is a file or a
// folder (the loader then says why it cannot read a folder). A text that names
// no file and a FIFO, socket or device, whose open would wait for a writer or
// read without end, count as missing.
std::optional<std::filesystem::path> source_on_disk(const std::string& text) {
  auto p = platform::path_from_text(text);
  if (!p) return std::nullopt;
  const auto kind = platform::file_kind(*p);
  if (kind != platform::FileKind::regular && kind != platform::FileKind::folder) return std::nullopt;
  return std::move(*p);
}

}  // namespace

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_enhancer_vibes() {
  records::VibeNames reply;
  for (std::string_view v : sample_enhancer::vibe_names()) reply.names.emplace_back(v);
  return http::json_reply(reply.serialize());
}
http::Response handle_enhancer_preset(EnhancerPresetQuery query) {
  return http::json_reply(sample_enhancer::preset_for_vibe(query.vibe.value_or("Modern Trap")).serialize());
}
http::Response handle_enhancer_analyze(EnhancerAnalyzePayload req) {
  const auto path = source_on_disk(req.filepath);
  if (!path) return http::error_reply("Audio file does not exist");
  auto audio = sample_enhancer::load_audio(*path);
  if (!audio) return http::error_reply(audio.error());
  const auto metrics =
      sample_enhancer::compute_metrics(audio->samples, audio->sample_rate, audio->bit_depth, audio->channels);
  return http::json_reply(records::MetricsReply{metrics}.serialize());
}
http::Response handle_enhancer_process(EnhancerProcessQuery query, EnhancerProcessPayload req) {
  const auto input = source_on_disk(req.filepath);
  if (!input) return http::error_reply("Source audio file does not exist");
  const records::EnhancerParams params = req.params ? *req.params : sample_enhancer::preset_for_vibe("Modern Trap");
  if (query.preview.value_or(0) != 0) {
    // An audition writes nothing of the producer's, output_path included: one
    // file per source and setting in the engine's cache, rewritten when heard
    // again.
    const std::string key = sample_enhancer::path_text(*input) + "\n" + boost::json::serialize(params.serialize());
    const std::filesystem::path cached =
        artwork::preview_cache_dir() / "sounds" / fmt::format("{:016x}.wav", std::hash<std::string>{}(key));
    auto result = sample_enhancer::enhance_file(*input, cached, params);
    if (!result) return http::error_reply(result.error());
    return http::json_reply(records::ProcessedReply{std::move(*result)}.serialize());
  }
  std::expected<std::filesystem::path, std::string> output = req.output_path
                                                                 ? sample_enhancer::requested_output(*req.output_path)
                                                                 : sample_enhancer::default_enhanced_path(*input);
  if (!output) return http::error_reply(output.error());
  // A folder given as the output takes the sound under the name it would get
  // beside its source: a file beside the folder, named like it, is nowhere
  // the producer looks.
  if (req.output_path && platform::file_kind(*output) == platform::FileKind::folder)
    output = *output / sample_enhancer::default_enhanced_path(*input).filename();
  // A file of someone else's under the output's name (a link to a library
  // sound included) stays: the sound goes beside it, and the reply names it.
  // The claim resolves the folder first, so "new/../mine.wav" is checked
  // where it lands.
  const auto target = sample_enhancer::tool_output_path(*output);
  if (!target) return http::error_reply(target.error());
  // The name is decided again as the sound moves in: a file saved under it
  // meanwhile stays, and the reply names the file really written.
  auto result = sample_enhancer::enhance_file_to_output(*input, *target, params);
  if (!result) return http::error_reply(result.error());
  return http::json_reply(records::ProcessedReply{std::move(*result)}.serialize());
}
http::Response handle_enhancer_batch(EnhancerBatchPayload req) {
  return http::json_reply(ops::enhance_batch(req).serialize());
}
http::Response handle_enhancer_polish_kit(AppState st, PolishKitRequest req) {
  // The polished kit plays the layout it was built with.
  return http::json_reply(ops::polish_kit(req, *st.db, pad_presets::active_preset(*st.preset_store)).serialize());
}
http::Response handle_enhancer_format_name(EnhancerFormatNamePayload req) {
  return http::json_reply(records::FormattedNameReply{
      sample_enhancer::format_output_name(req.template_, req.author, req.kit, req.instrument, req.original_name,
                                          req.vibe, req.index)}
                              .serialize());
}
http::Response handle_enhancer_upload_sample(UploadSampleQuery query, http::RawBody body) {
  auto saved = sample_enhancer::save_dropped_sample(query.filename, body.bytes, sample_enhancer::drop_folder());
  if (!saved) return http::error_reply(saved.error());
  return http::json_reply(
      records::UploadedSampleReply{saved->filepath, saved->filename, saved->bytes_received}.serialize());
}
http::Response handle_audio_waveform_data(WaveformQuery req) {
  const auto path = source_on_disk(req.filepath);
  if (!path) return http::error_reply("Audio file not found");
  auto data = sample_enhancer::waveform_data(*path, req.num_points.value_or(200));
  if (!data) return http::error_reply(data.error());
  return http::json_reply(records::WaveformReply{std::move(*data)}.serialize());
}
http::Response handle_enhancer_round_robin(RoundRobinRequest req) {
  const auto input = source_on_disk(req.filepath);
  if (!input) return http::error_reply("Source file not found");
  const std::expected<std::filesystem::path, std::string> folder =
      req.output_dir ? sample_enhancer::requested_output(*req.output_dir)
                     : sample_enhancer::default_round_robin_dir(*input);
  if (!folder) return http::error_reply(folder.error());
  auto result = sample_enhancer::generate_round_robin(*input, *folder);
  if (!result) return http::error_reply(result.error());
  return http::json_reply(result->serialize());
}

}  // namespace server

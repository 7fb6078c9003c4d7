/*
 * Describes how the JSON bodies of the enhancer, waveform, loop and duplicate routes map onto
 * their structs. Plain records just list their members; those with unsigned 64-bit members also
 * describe these fields separately, to attach a shared option. One schema is written out by hand
 * because its key and member names differ.
 */
#include "server/enhancer_records.h"

#include "json/described.h"

namespace server {

namespace {
// Passed for every std::uint64_t field below, so index, num_points, slice_index and target_pad are
// all described alike; a new field of that type should pass it too.
const json::FieldOpts kUsize{.int_word = "usize"};
}

RECORD_FIELDS(EnhancerAnalyzePayload, filepath)

const json::RecordDesc& EnhancerFormatNamePayload::schema() {
  using E = EnhancerFormatNamePayload;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The key "template" is a C++ keyword, hence the member template_.
  static const auto d =
      json::record<E>("EnhancerFormatNamePayload", {
                                                       json::required("template", &E::template_),
                                                       json::required("author", &E::author),
                                                       json::required("kit", &E::kit),
                                                       json::required("instrument", &E::instrument),
                                                       json::required("original_name", &E::original_name),
                                                       json::required("vibe", &E::vibe),
                                                       json::required("index", &E::index, kUsize),
                                                   });
  return d;
}

RECORD_FIELDS(RoundRobinRequest, filepath, output_dir)

RECORD_FIELDS_WITH(WaveformQuery, (filepath, num_points),
                   json::optional("num_points", &WaveformQuery::num_points, kUsize))

RECORD_FIELDS(LoopAnalyzeTransientsRequest, loop_path)

RECORD_FIELDS_WITH(LoopExtractTransientRequest,
                   (loop_path, transient_type, slice_index, target_key, auto_tune, target_pad, output_dir),
                   json::optional("slice_index", &LoopExtractTransientRequest::slice_index, kUsize),
                   json::optional("target_pad", &LoopExtractTransientRequest::target_pad, kUsize))

RECORD_FIELDS(ScanKitDuplicatesRequest, samples)

RECORD_FIELDS_WITH(TweakDuplicateRequest, (filepath, tweak_vibe, custom_semitones, target_pad, output_dir),
                   json::optional("target_pad", &TweakDuplicateRequest::target_pad, kUsize))

RECORD_FIELDS_WITH(ResolveDuplicateRequest, (action, original_path, duplicate_path, tweak_vibe, target_pad),
                   json::optional("target_pad", &ResolveDuplicateRequest::target_pad, kUsize))

}  // namespace server

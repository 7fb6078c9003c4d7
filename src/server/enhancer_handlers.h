// Route handlers of the sample enhancer, waveform data, loop transients and
// duplicate detection.
// Each takes what the router fills for its route (state, then query or path
// parameter, then body) and answers one complete response.
#pragma once

#include "http/response.h"
#include "http/router.h"
#include "server/enhancer_records.h"
#include "server/query_records.h"
#include "state/app_state.h"

namespace server {

// GET /api/enhancer/vibes
http::Response handle_enhancer_vibes();
// GET /api/enhancer/preset
http::Response handle_enhancer_preset(EnhancerPresetQuery query);
// POST /api/enhancer/analyze
http::Response handle_enhancer_analyze(EnhancerAnalyzePayload req);
// POST /api/enhancer/process
// With ?preview=1 the render is for listening only: into the engine's cache,
// never beside the source nor to output_path.
http::Response handle_enhancer_process(EnhancerProcessQuery query, EnhancerProcessPayload req);
// POST /api/enhancer/batch
http::Response handle_enhancer_batch(EnhancerBatchPayload req);
// POST /api/enhancer/polish-kit
http::Response handle_enhancer_polish_kit(AppState st, PolishKitRequest req);
// POST /api/enhancer/format-name
http::Response handle_enhancer_format_name(EnhancerFormatNamePayload req);
// POST /api/enhancer/upload-sample
http::Response handle_enhancer_upload_sample(UploadSampleQuery query, http::RawBody body);
// POST /api/audio/waveform-data
http::Response handle_audio_waveform_data(WaveformQuery req);
// POST /api/loop/analyze-transients
http::Response handle_loop_analyze_transients(LoopAnalyzeTransientsRequest req);
// POST /api/loop/extract-transient
http::Response handle_loop_extract_transient(AppState st, LoopExtractTransientRequest req);
// GET /api/duplicates/scan-library
http::Response handle_duplicates_scan_library(AppState st);
// POST /api/duplicates/scan-kit
http::Response handle_duplicates_scan_kit(ScanKitDuplicatesRequest req);
// GET /api/duplicates/tweak-vibes
http::Response handle_duplicates_tweak_vibes();
// POST /api/duplicates/tweak-morph
http::Response handle_duplicates_tweak_morph(AppState st, TweakDuplicateRequest req);
// POST /api/duplicates/resolve
http::Response handle_duplicates_resolve(AppState st, ResolveDuplicateRequest req);
// POST /api/enhancer/generate-round-robin
http::Response handle_enhancer_round_robin(RoundRobinRequest req);

}  // namespace server

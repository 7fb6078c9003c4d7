#include "server/enhancer_handlers.h"

namespace server {

// Not built yet: each subsystem replaces its handlers' bodies.

http::Response handle_enhancer_vibes() { return http::not_implemented(); }
http::Response handle_enhancer_preset(EnhancerPresetQuery) { return http::not_implemented(); }
http::Response handle_enhancer_analyze(EnhancerAnalyzePayload) { return http::not_implemented(); }
http::Response handle_enhancer_process(EnhancerProcessPayload) { return http::not_implemented(); }
http::Response handle_enhancer_batch(EnhancerBatchPayload) { return http::not_implemented(); }
http::Response handle_enhancer_polish_kit(PolishKitRequest) { return http::not_implemented(); }
http::Response handle_enhancer_format_name(EnhancerFormatNamePayload) { return http::not_implemented(); }
http::Response handle_enhancer_upload_sample(UploadSampleQuery, http::RawBody) { return http::not_implemented(); }
http::Response handle_audio_waveform_data(WaveformQuery) { return http::not_implemented(); }
http::Response handle_loop_analyze_transients(LoopAnalyzeTransientsRequest) { return http::not_implemented(); }
http::Response handle_loop_extract_transient(AppState, LoopExtractTransientRequest) { return http::not_implemented(); }
http::Response handle_duplicates_scan_library(AppState) { return http::not_implemented(); }
http::Response handle_duplicates_scan_kit(ScanKitDuplicatesRequest) { return http::not_implemented(); }
http::Response handle_duplicates_tweak_vibes() { return http::not_implemented(); }
http::Response handle_duplicates_tweak_morph(AppState, TweakDuplicateRequest) { return http::not_implemented(); }
http::Response handle_duplicates_resolve(AppState, ResolveDuplicateRequest) { return http::not_implemented(); }
http::Response handle_enhancer_round_robin(RoundRobinRequest) { return http::not_implemented(); }

}  // namespace server

#include "server/enhancer_records.h"

namespace server {

namespace {
const json::FieldOpts kUsize{.int_word = "usize"};
}

const json::RecordDesc& EnhancerAnalyzePayload::schema() {
  static const auto d = json::record<EnhancerAnalyzePayload>(
      "EnhancerAnalyzePayload", {json::required("filepath", &EnhancerAnalyzePayload::filepath)});
  return d;
}

const json::RecordDesc& EnhancerFormatNamePayload::schema() {
  using E = EnhancerFormatNamePayload;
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

const json::RecordDesc& RoundRobinRequest::schema() {
  using R = RoundRobinRequest;
  static const auto d = json::record<R>("RoundRobinRequest", {
                                                                 json::required("filepath", &R::filepath),
                                                                 json::optional("output_dir", &R::output_dir),
                                                             });
  return d;
}

const json::RecordDesc& WaveformQuery::schema() {
  using W = WaveformQuery;
  static const auto d = json::record<W>("WaveformQuery", {
                                                             json::required("filepath", &W::filepath),
                                                             json::optional("num_points", &W::num_points, kUsize),
                                                         });
  return d;
}

const json::RecordDesc& LoopAnalyzeTransientsRequest::schema() {
  static const auto d = json::record<LoopAnalyzeTransientsRequest>(
      "LoopAnalyzeTransientsRequest", {json::required("loop_path", &LoopAnalyzeTransientsRequest::loop_path)});
  return d;
}

const json::RecordDesc& LoopExtractTransientRequest::schema() {
  using L = LoopExtractTransientRequest;
  static const auto d =
      json::record<L>("LoopExtractTransientRequest", {
                                                         json::required("loop_path", &L::loop_path),
                                                         json::optional("transient_type", &L::transient_type),
                                                         json::optional("slice_index", &L::slice_index, kUsize),
                                                         json::optional("target_key", &L::target_key),
                                                         json::optional("auto_tune", &L::auto_tune),
                                                         json::optional("target_pad", &L::target_pad, kUsize),
                                                         json::optional("output_dir", &L::output_dir),
                                                     });
  return d;
}

const json::RecordDesc& ScanKitDuplicatesRequest::schema() {
  static const auto d = json::record<ScanKitDuplicatesRequest>(
      "ScanKitDuplicatesRequest", {json::required("samples", &ScanKitDuplicatesRequest::samples)});
  return d;
}

const json::RecordDesc& TweakDuplicateRequest::schema() {
  using T = TweakDuplicateRequest;
  static const auto d =
      json::record<T>("TweakDuplicateRequest", {
                                                   json::required("filepath", &T::filepath),
                                                   json::required("tweak_vibe", &T::tweak_vibe),
                                                   json::optional("custom_semitones", &T::custom_semitones),
                                                   json::optional("target_pad", &T::target_pad, kUsize),
                                                   json::optional("output_dir", &T::output_dir),
                                               });
  return d;
}

const json::RecordDesc& ResolveDuplicateRequest::schema() {
  using R = ResolveDuplicateRequest;
  static const auto d =
      json::record<R>("ResolveDuplicateRequest", {
                                                     json::required("action", &R::action),
                                                     json::required("original_path", &R::original_path),
                                                     json::required("duplicate_path", &R::duplicate_path),
                                                     json::optional("tweak_vibe", &R::tweak_vibe),
                                                     json::optional("target_pad", &R::target_pad, kUsize),
                                                 });
  return d;
}

}  // namespace server

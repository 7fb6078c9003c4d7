#include "records/enhancer_replies.h"

#include "json/writer.h"
#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

boost::json::object SampleMetrics::serialize() const {
  boost::json::object o;
  o.reserve(12);
  o.emplace("peak_db", json::f32(peak_db));
  o.emplace("true_peak_db", json::f32(true_peak_db));
  o.emplace("rms_db", json::f32(rms_db));
  o.emplace("centroid_hz", json::f32(centroid_hz));
  o.emplace("dc_offset", json::f32(dc_offset));
  o.emplace("sample_rate", sample_rate);
  o.emplace("bit_depth", bit_depth);
  o.emplace("channels", channels);
  o.emplace("duration_sec", json::f32(duration_sec));
  o.emplace("spectrum_8bands", f32_list(std::vector<float>(spectrum_8bands.begin(), spectrum_8bands.end())));
  o.emplace("detected_mud_hz", json::f32(detected_mud_hz));
  o.emplace("instrument", instrument);
  return o;
}

boost::json::object WaveformData::serialize() const {
  boost::json::object o;
  o.reserve(8);
  o.emplace("points", f32_list(points));
  o.emplace("transients", f32_list(transients));
  o.emplace("duration_sec", json::f32(duration_sec));
  o.emplace("peak_db", json::f32(peak_db));
  o.emplace("rms_db", json::f32(rms_db));
  o.emplace("detected_mud_hz", json::f32(detected_mud_hz));
  o.emplace("sample_rate", sample_rate);
  o.emplace("channels", channels);
  return o;
}

boost::json::object ProcessedSampleResult::serialize() const {
  boost::json::object o;
  o.reserve(8);
  o.emplace("original_path", original_path);
  o.emplace("output_path", output_path);
  o.emplace("original_filename", original_filename);
  o.emplace("new_filename", new_filename);
  o.emplace("pre_metrics", pre_metrics.serialize());
  o.emplace("post_metrics", post_metrics.serialize());
  o.emplace("applied_params", applied_params.serialize());
  o.emplace("status", status);
  return o;
}

boost::json::object RoundRobinResult::serialize() const {
  const auto list = [](const std::vector<std::string>& v) {
    boost::json::array a;
    for (const auto& s : v) a.emplace_back(s);
    return a;
  };
  boost::json::object o = status_object(status, 5);
  o.emplace("original_file", original_file);
  o.emplace("variation_files", list(variation_files));
  o.emplace("variation_names", list(variation_names));
  o.emplace("variation_descriptions", list(variation_descriptions));
  return o;
}

boost::json::object TransientCandidate::serialize() const {
  boost::json::object o;
  o.reserve(12);
  o.emplace("slice_index", slice_index);
  o.emplace("start_sample", start_sample);
  o.emplace("end_sample", end_sample);
  o.emplace("start_sec", json::f32(start_sec));
  o.emplace("duration_sec", json::f32(duration_sec));
  o.emplace("detected_type", detected_type);
  o.emplace("detected_note", detected_note);
  o.emplace("detected_pitch_hz", detected_pitch_hz ? json::f32(*detected_pitch_hz) : boost::json::value(nullptr));
  o.emplace("peak_db", json::f32(peak_db));
  o.emplace("rms_db", json::f32(rms_db));
  o.emplace("punch", json::f32(punch));
  o.emplace("centroid_hz", json::f32(centroid_hz));
  return o;
}

boost::json::array serialize_transients(const std::vector<TransientCandidate>& hits) {
  boost::json::array a;
  a.reserve(hits.size());
  for (const auto& h : hits) a.emplace_back(h.serialize());
  return a;
}

boost::json::object ExtractTransientResult::serialize() const {
  boost::json::object o = status_object(status, 16);
  o.emplace("output_path", output_path);
  o.emplace("filename", filename);
  o.emplace("transient_type", transient_type);
  o.emplace("detected_note", detected_note);
  o.emplace("detected_pitch_hz", detected_pitch_hz ? json::f32(*detected_pitch_hz) : boost::json::value(nullptr));
  o.emplace("target_key", target_key);
  o.emplace("tuned_note", tuned_note);
  o.emplace("tuned_pitch_hz", tuned_pitch_hz ? json::f32(*tuned_pitch_hz) : boost::json::value(nullptr));
  o.emplace("semitones_shifted", json::f32(semitones_shifted));
  o.emplace("auto_tuned", auto_tuned);
  o.emplace("target_pad", target_pad);
  o.emplace("duration_sec", json::f32(duration_sec));
  o.emplace("peak_db", json::f32(peak_db));
  o.emplace("rms_db", json::f32(rms_db));
  o.emplace("all_transients", serialize_transients(all_transients));
  o.emplace("tuning_note", tuning_note);
  return o;
}

}  // namespace records

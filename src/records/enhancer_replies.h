// Reply records of the sample enhancer and the loop tools: the measurements of
// a sound, its waveform outline, an enhanced or round-robin file, the hits of
// a loop and one hit cut out of it. The enhancer fills them (its header names
// them under its own namespace); the routes encode them with serialize().
#pragma once

#include "records/enhancer_params.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct SampleMetrics {
  float peak_db = -96;       // 20*log10 of the largest |sample|; -96 when <= 1e-6
  float true_peak_db = -96;  // 4x oversampled peak (true_peak.h)
  float rms_db = -96;        // 20*log10 of the RMS; -96 when <= 1e-6
  float centroid_hz = 0;     // weighted centre of the band profile
  float dc_offset = 0;       // mean of all samples
  std::uint32_t sample_rate = 0;
  std::uint16_t bit_depth = 0;
  std::uint16_t channels = 0;
  float duration_sec = 0;                  // samples / (rate * channels)
  std::array<float, 8> spectrum_8bands{};  // 20-60, 60-200, ... 15k-20k Hz; strongest = 1
  float detected_mud_hz = 300;             // one of 220..480 Hz
  std::string instrument = "Unknown";      // "Kick", "808", "Hihat", "Clap", "Snare", "Cymbal", "Percussion"

  boost::json::object serialize() const;
};

struct WaveformData {
  std::vector<float> points;      // peak outline, 50..1000 values in 0..1
  std::vector<float> transients;  // onset positions as fractions 0..1, ascending
  float duration_sec = 0;         // frames / sample rate
  float peak_db = -96;
  float rms_db = -96;
  float detected_mud_hz = 300;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;

  boost::json::object serialize() const;
};

struct ProcessedSampleResult {
  std::string original_path;
  std::string output_path;
  std::string original_filename;  // empty when the path has no file name
  std::string new_filename;
  SampleMetrics pre_metrics;
  SampleMetrics post_metrics;
  EnhancerParams applied_params;
  std::string status = "success";

  boost::json::object serialize() const;
};

struct RoundRobinResult {
  std::string status = "ok";
  std::string original_file;
  std::vector<std::string> variation_files;  // RR1..RR4, as written
  std::vector<std::string> variation_names;  // without extension
  std::vector<std::string> variation_descriptions;

  boost::json::object serialize() const;
};

struct TransientCandidate {
  std::uint64_t slice_index = 0;   // position in the returned list
  std::uint64_t start_sample = 0;  // interleaved index of the first frame
  std::uint64_t end_sample = 0;    // interleaved index past the last frame
  float start_sec = 0;
  float duration_sec = 0;
  std::string detected_type;  // the stored category sound_identity gives the hit ("Kick", "Snare", ...; hit_type)
  std::string detected_note;  // empty, and the pitch none, without a clear pitch
  std::optional<float> detected_pitch_hz;
  float peak_db = -80;     // -80..0
  float rms_db = -80;      // -80..0
  float punch = 0.1f;      // crest factor as 0.1..1 (20 dB = 1)
  float centroid_hz = 60;  // from the zero-crossing rate, 60..16000

  boost::json::object serialize() const;
  bool operator==(const TransientCandidate&) const = default;
};

struct ExtractTransientResult {
  std::string status = "ok";
  std::string output_path;
  std::string filename;
  std::string transient_type;  // the chosen hit's detected type
  std::string detected_note;
  std::optional<float> detected_pitch_hz;  // none: the hit has no clear pitch
  std::string target_key;  // trimmed, upper case, "C" by default
  std::string tuned_note;
  std::optional<float> tuned_pitch_hz;
  float semitones_shifted = 0;
  // Whether the hit was tuned (asked for, and its pitch measured); when asked
  // for but not done, `tuning_note` says why.
  bool auto_tuned = true;
  std::string tuning_note;
  std::uint64_t target_pad = 0;
  float duration_sec = 0;
  float peak_db = -96;
  float rms_db = -96;
  std::vector<TransientCandidate> all_transients;

  boost::json::object serialize() const;
};

}  // namespace records

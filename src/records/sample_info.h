// SampleInfo: the one record that describes a sound everywhere in the engine,
// from the library and the analysis through kit generation, export and the UI.
//
// Decoded from request lists (object or positional array form) and encoded
// into replies. On output `perc_type` is always written (null when absent),
// while the nine fields after it that may be absent are left out altogether.
#pragma once

#include "json/decode.h"
#include "json/writer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct SampleInfo {
  std::string filepath;
  std::string filename;
  std::string category_heuristic;
  std::optional<std::string> perc_type;
  float duration = 0.0f;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;
  std::uint32_t bpm = 0;
  std::string note;
  std::optional<float> pitch_hz;
  float brightness = 0.0f;
  float peak_db = 0.0f;
  float rms_db = 0.0f;
  std::int32_t rating = 0;
  std::optional<std::uint64_t> pad_index;
  std::optional<std::uint64_t> quadrant_index;
  std::optional<std::string> quadrant_code;
  std::optional<std::string> quadrant_role;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> sample_type;
  std::optional<std::string> folder_path;
  // How loud the sound gets with any constant offset taken out: the RMS of its
  // loudest 50 ms in dBFS, as the scan measures it; none in rows stored
  // before it was measured. Kept by the engine and its library only: neither
  // written in replies nor read from requests, so a record makes the same
  // round trip through a client as before; a sound sent back is judged by
  // its peak and RMS alone.
  std::optional<float> ac_rms_db;

  static const json::RecordDesc& schema();

  // The reply object: at least 14 keys (the 13 required ones and perc_type),
  // at most 23, always in declaration order.
  boost::json::object serialize() const;
  // The same text, streamed (for large lists).
  void write(json::Writer& w) const;

  bool operator==(const SampleInfo&) const = default;
};

boost::json::array serialize_samples(const std::vector<SampleInfo>& samples);
void write_samples(json::Writer& w, const std::vector<SampleInfo>& samples);

}  // namespace records

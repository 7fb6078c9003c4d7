// The replies of the enhancer's routes: the vibe names, a sound's
// measurements, an enhanced sound, a formatted name, a dropped sample kept and
// a waveform outline.
#pragma once

#include "records/enhancer_replies.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace records {

// The names alone, as a bare array.
struct VibeNames {
  std::vector<std::string> names;

  boost::json::array serialize() const;
};

struct MetricsReply {
  SampleMetrics metrics;

  boost::json::object serialize() const;  // status, metrics
};

struct ProcessedReply {
  ProcessedSampleResult result;

  boost::json::object serialize() const;  // status, result
};

struct FormattedNameReply {
  std::string formatted_name;

  boost::json::object serialize() const;
};

struct UploadedSampleReply {
  std::string filepath;
  std::string filename;
  std::uint64_t bytes_received = 0;

  boost::json::object serialize() const;  // status first
};

struct WaveformReply {
  WaveformData data;

  boost::json::object serialize() const;  // status, data
};

}  // namespace records

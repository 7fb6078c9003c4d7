// Request decoding and reply encoding of sample records, against Boost.JSON's
// tree in the same run. Prints MB/s, ms and the ratios; asserts nothing.
#include "json/decode.h"
#include "json/writer.h"
#include "records/sample_info.h"

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct SampleList {
  std::vector<records::SampleInfo> samples;
  static const json::RecordDesc& schema() {
    static const auto d = json::record<SampleList>("SampleList", {json::required("samples", &SampleList::samples)});
    return d;
  }
};

records::SampleInfo sample(int i) {
  records::SampleInfo s;
  s.filepath = "/home/producer/Samples/Drums/Kit " + std::to_string(i % 97) + "/kick_" + std::to_string(i) + ".wav";
  s.filename = "kick_" + std::to_string(i) + ".wav";
  s.category_heuristic = i % 3 ? "Kick" : "Snare";
  if (i % 5 == 0) s.perc_type = "clap";
  s.duration = 0.25f + static_cast<float>(i % 100) / 37.0f;
  s.sample_rate = 44100;
  s.channels = 2;
  s.bit_depth = 24;
  s.bpm = 90 + static_cast<std::uint32_t>(i % 60);
  s.note = "C#2";
  s.pitch_hz = 69.3f;
  s.brightness = 1234.5f + static_cast<float>(i);
  s.peak_db = -0.3f;
  s.rms_db = -14.7f;
  s.rating = i % 6;
  s.pad_index = static_cast<std::uint64_t>(i % 16);
  s.quadrant_index = static_cast<std::uint64_t>(i % 4);
  s.quadrant_code = "LL";
  s.quadrant_role = "Body / Fundamental";
  s.tags = std::vector<std::string>{"punchy", "dark"};
  s.folder_path = "/home/producer/Samples/Drums";
  return s;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  // Encoding 50,000 records.
  std::vector<records::SampleInfo> list;
  for (int i = 0; i < 50'000; ++i) list.push_back(sample(i));
  auto t0 = std::chrono::steady_clock::now();
  json::Writer w(64 << 20);
  w.begin_object().key("samples");
  records::write_samples(w, list);
  w.end_object();
  const std::string streamed = w.take();
  const double t_stream = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  boost::json::object dom;
  dom["samples"] = records::serialize_samples(list);
  const double t_build = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  const std::string boost_text = boost::json::serialize(dom);
  const double t_boost_ser = ms_since(t0);
  const std::string via_dom = json::serialize(dom);
  std::printf("encode 50000 SampleInfo: writer %.1f ms; Boost.JSON tree %.1f ms + serialize %.1f ms = %.1f ms (ratio %.2fx); same text as our tree path: %s\n",
              t_stream, t_build, t_boost_ser, t_build + t_boost_ser, (t_build + t_boost_ser) / t_stream,
              streamed == via_dom ? "yes" : "NO");

  // Decoding a 100 MiB body.
  std::string body = streamed;
  std::string big = "{\"samples\":[";
  const std::string one = streamed.substr(12, streamed.find("},{") - 12 + 1);
  while (big.size() < (100u << 20)) {
    big += one;
    big += ',';
  }
  big.back() = ']';
  big += '}';
  const double mb = static_cast<double>(big.size()) / (1 << 20);
  t0 = std::chrono::steady_clock::now();
  auto rec = json::decode_record<SampleList>(big);
  const double t_dec = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  boost::system::error_code ec;
  auto parsed = boost::json::parse(big, ec);
  const double t_parse = ms_since(t0);
  std::printf("decode %.0f MiB of SampleInfo (%zu records): %.0f MB/s; boost::json::parse %.0f MB/s; ratio %.2f (ok=%d)\n", mb,
              rec ? rec->samples.size() : 0, mb / (t_dec / 1000), mb / (t_parse / 1000), t_parse / t_dec, rec.has_value());
  return 0;
}

// Request decoding and reply encoding of sample records, against Boost.JSON's
// tree in the same run. Prints MB/s, ms and the ratios; asserts nothing.
#include "bench_stats.h"
#include "json/decode.h"
#include "json/writer.h"
#include "records/sample_info.h"

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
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

// The fields depend on i alone, so every run encodes the same list. Record 0, the one the decode
// body repeats, has category Snare and perc_type set, since 0 divides by both 3 and 5.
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

}  // namespace

int main(int argc, char** argv) {
  const bool decode_only = argc > 1 && std::string(argv[1]) == "--decode-only";  // for a profiler
  const int runs = 5;
  std::printf("json_bench: min (median) of %d runs; %s\n", runs, bench::load_text().c_str());

  // Encoding 50,000 records.
  std::vector<records::SampleInfo> list;
  for (int i = 0; i < 50'000; ++i) list.push_back(sample(i));
  std::string streamed;
  // Runs under --decode-only too, because the decode body is cut from streamed.
  const auto t_stream = bench::time_runs(runs, [&] {
    json::Writer w(64 << 20);
    w.begin_object().key("samples");
    records::write_samples(w, list);
    w.end_object();
    streamed = w.take();
  });
  if (!decode_only) {
    boost::json::object dom;
    const auto t_build = bench::time_runs(runs, [&] {
      dom = boost::json::object();
      dom["samples"] = records::serialize_samples(list);
    });
    std::string boost_text;
    const auto t_boost_ser = bench::time_runs(runs, [&] { boost_text = boost::json::serialize(dom); });
    const std::string via_dom = json::serialize(dom);
    std::printf(
        "encode 50000 SampleInfo: writer %.1f ms (%.1f); Boost.JSON tree %.1f ms + serialize %.1f ms = %.1f ms "
        "(ratio %.2fx); same text as our tree path: %s\n",
        t_stream.min, t_stream.median, t_build.min, t_boost_ser.min, t_build.min + t_boost_ser.min,
        (t_build.min + t_boost_ser.min) / t_stream.min, streamed == via_dom ? "yes" : "NO");
  }

  // Decoding a 100 MiB body.
  std::string big = "{\"samples\":[";
  // The prefix {"samples":[ is 12 characters, so the first record starts at index 12. The search
  // finds its closing brace, and the + 1 keeps that brace: found at 500, the length is 489. This
  // needs a record without "},{" inside it.
  const std::string one = streamed.substr(12, streamed.find("},{") - 12 + 1);
  while (big.size() < (100u << 20)) {
    big += one;
    big += ',';
  }
  // Overwrites the comma left after the last copy, so the array closes without a trailing comma.
  big.back() = ']';
  big += '}';
  const double mb = static_cast<double>(big.size()) / (1 << 20);
  std::size_t records = 0;
  bool ok = true;
  std::vector<double> dec_ms;
  for (int r = 0; r < runs; ++r) {
    // The previous result is freed outside the timing, as a handler's reply would be.
    std::optional<std::expected<SampleList, json::DecodeFailure>> rec;
    dec_ms.push_back(bench::ms([&] { rec.emplace(json::decode_record<SampleList>(big)); }));
    ok = ok && rec->has_value();
    // A failed decode counts as 0 records; the figure printed is the last run's.
    records = *rec ? (*rec)->samples.size() : 0;
  }
  const auto t_dec = bench::spread(dec_ms);
  if (decode_only) {
    // Times are in ms, hence the division by 1000: 100 MiB in 250 ms prints 400.
    std::printf("decode %.0f MiB of SampleInfo (%zu records): %.0f MB/s (%.0f)\n", mb, records, mb / (t_dec.min / 1000),
                mb / (t_dec.median / 1000));
    return ok ? 0 : 1;
  }
  const auto t_parse = bench::time_runs(runs, [&] {
    boost::system::error_code ec;
    auto parsed = boost::json::parse(big, ec);
    ok = ok && !ec;
  });
  // The ratio is parse time over decode time, so above 1 means decode_record was faster.
  std::printf(
      "decode %.0f MiB of SampleInfo (%zu records): %.0f MB/s (%.0f); boost::json::parse %.0f MB/s (%.0f); ratio "
      "%.2f (ok=%d)\n",
      mb, records, mb / (t_dec.min / 1000), mb / (t_dec.median / 1000), mb / (t_parse.min / 1000),
      mb / (t_parse.median / 1000), t_parse.min / t_dec.min, ok);
  return ok ? 0 : 1;
}

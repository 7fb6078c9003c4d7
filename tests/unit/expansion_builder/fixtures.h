// Real kit trees for the expansion-builder tests: a private temporary folder,
// small WAV files, gzip-compressed track-data files (written by the exporter's
// track-data writer, or hand-made to look like another tool's), and readers
// for what the operations leave behind.
#pragma once

#include "expansion_builder/detail.h"

#include "mpc_exporter/mpc_exporter.h"

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include "support/record_text.h"
#include <zlib.h>
#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace eb_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("tidy-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  fs::path path_;
};

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A 16-bit mono WAV of `frames` frames of silence.
inline void write_wav(const fs::path& p, std::uint32_t frames = 100) {
  auto put16 = [](std::string& b, std::uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
  };
  auto put32 = [](std::string& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  std::string b = "RIFF";
  put32(b, 36 + frames * 2);
  b += "WAVEfmt ";
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, 44100);
  put32(b, 88200);
  put16(b, 2);
  put16(b, 16);
  b += "data";
  put32(b, frames * 2);
  b.append(frames * 2, '\0');
  write_bytes(p, b);
}

inline std::string gzip_text(const std::string& plain) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, plain.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string gunzip_text(const std::string& packed) {
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  std::string out;
  char buf[16384];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  return out;
}

inline const std::string kHeader16 = "ACVS\n0.1.0.956\nSerialisableTrackData\njson\nWindows\n";
inline const std::string kHeader64 = "ACVS\n3.6.0.129\nSerialisableTrackData\njson\nWindows\n";

// A track-data file with any header and JSON text, as another tool might
// leave it.
inline void write_track_text(const fs::path& p, const std::string& header, const std::string& json_text) {
  write_bytes(p, gzip_text(header + json_text));
}
inline void write_track_doc(const fs::path& p, const std::string& header, const boost::json::value& doc) {
  write_track_text(p, header, mpc_exporter::track_json_text(doc));
}

struct TrackFile {
  std::string header;
  std::string json_text;
  boost::json::value doc;
};
inline TrackFile read_track(const fs::path& p) {
  const std::string plain = gunzip_text(read_bytes(p));
  const auto brace = plain.find('{');
  EXPECT_NE(brace, std::string::npos) << p;
  if (brace == std::string::npos) return {};
  TrackFile t{plain.substr(0, brace), plain.substr(brace), {}};
  auto doc = expansion_builder::detail::parse_json_exact(t.json_text);
  EXPECT_TRUE(doc.has_value()) << p;
  if (doc) t.doc = std::move(*doc);
  return t;
}

// A program as the exporter writes it, with its samples written into the
// sample folder beside it.
inline void write_exporter_program(const fs::path& xtd, const std::vector<std::string>& sample_files,
                                   bool zones64 = false) {
  const fs::path folder = xtd.parent_path() / (xtd.stem().string() + "_[TrackData]");
  std::vector<mpc_exporter::TrackDataPad> pads;
  for (const auto& f : sample_files) {
    write_wav(folder / f);
    pads.push_back({fs::path(f).stem().string(), f, "Kick"});
  }
  fs::create_directories(xtd.parent_path());
  auto r = mpc_exporter::write_track_data(xtd.stem().string(), pads, xtd, zones64, "3.10");
  ASSERT_TRUE(r.has_value()) << r.error();
}

// Marks a file as written long ago, so that a later write shows in its time.
inline fs::file_time_type age(const fs::path& p) {
  const auto t = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(p, t);
  return fs::last_write_time(p);
}

// One layer of a hand-made program.
inline boost::json::object layer(const std::string& file, const std::string& name = "", bool active = true,
                                 std::int64_t end = 1000) {
  boost::json::object l;
  l["version"] = 7;
  l["active"] = active;
  l["sampleName"] = name;
  l["sampleFile"] = file;
  l["sliceInfo"] = boost::json::object{{"Start", 0}, {"End", end}};
  return l;
}

// One instrument in the writer's layout (version 15 or 25).
inline boost::json::object instrument(boost::json::array layers, std::int64_t version = 15) {
  boost::json::object i;
  i["version"] = version;
  i["volume"] = 1.0;
  i["synthSection"] = boost::json::object{{"cutoff", 0.30000001192092896}};
  if (version == 15) i["articulationType"] = 0;
  if (version == 25) i["chopProperties"] = boost::json::object{};
  i["zonePlayTime"] = 0;
  i["layersv"] = std::move(layers);
  return i;
}

// A whole hand-made document: data { version, name, samples, program { name,
// version, drum { instruments } } }.
inline boost::json::value program_doc(const std::string& name, boost::json::array instruments,
                                      std::int64_t program_version = 2, boost::json::array samples = {}) {
  boost::json::object drum{{"instruments", std::move(instruments)}};
  boost::json::object program;
  program["name"] = name;
  program["version"] = program_version;
  program["drum"] = std::move(drum);
  boost::json::object data;
  data["version"] = 5;
  data["name"] = name;
  data["volume"] = 1.0;
  data["samples"] = std::move(samples);
  data["program"] = std::move(program);
  return boost::json::object{{"data", std::move(data)}};
}

inline std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
  return out;
}

// The sha256 of some bytes, as lower-case hex.
inline std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  for (unsigned char c : d) hex += fmt::format("{:02x}", c);
  return hex;
}

// The digest of a file, the engine's record without its stamps.
inline std::string content_digest(const fs::path& file) {
  const std::string bytes = read_bytes(file);
  return sha256_hex(testsupport::is_record_file(file.filename().string()) ? testsupport::record_without_stamps(bytes)
                                                                         : bytes);
}

// Every entry below the folder (links not followed), relative to it: a
// folder or link as its kind, a file as the sha256 of its bytes (see
// content_digest).
inline std::map<std::string, std::string> tree_digests(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      out[rel] = "link";
    } else if (it->is_directory()) {
      out[rel] = "folder";
    } else {
      out[rel] = content_digest(it->path());
    }
  }
  return out;
}

}  // namespace eb_test

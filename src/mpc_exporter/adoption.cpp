// What of a kit folder is the engine's: its record, or for a kit written
// before records existed, the files an export of that kit writes, found one by
// one. A sample folder of such a kit may hold the producer's own recordings
// beside the pads (named like pads, even); only a file that the kit's program
// plays is taken for the engine's, so a rebuild or a copy carries the rest.
#include <zlib.h>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <fstream>
#include <sstream>

#include "mpc_exporter/internal.h"

namespace mpc_exporter {

namespace {

fs::file_type own_type(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

// The text of a gzip file, at most `limit` bytes of it; empty when unreadable.
std::string gunzip_text(const fs::path& file, std::size_t limit) {
  std::string out;
  gzFile in = ::gzopen(file.c_str(), "rb");
  if (!in) return out;
  std::vector<char> buf(1 << 16);
  while (out.size() < limit) {
    const int n = ::gzread(in, buf.data(), static_cast<unsigned>(buf.size()));
    if (n <= 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::gzclose(in);
  return out;
}

std::string file_text(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::string out(limit, '\0');
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// The programs' text, in which each sample a pad plays is named.
struct ProgramText {
  std::string track;   // track data JSON
  std::string legacy;  // legacy program XML

  bool plays(const std::string& file) const {
    const std::string json = boost::json::serialize(boost::json::string(file));
    if (track.find(json) != std::string::npos) return true;
    return legacy.find("<SampleFile>" + xml_escape(file) + "</SampleFile>") != std::string::npos;
  }
};

constexpr std::size_t kProgramLimit = 64u << 20;

ownership::Record adopt_as(const fs::path& dir, const std::string& name) {
  ownership::Record r;
  ProgramText programs;
  if (own_type(dir / (name + ".xtd")) == fs::file_type::regular)
    programs.track = gunzip_text(dir / (name + ".xtd"), kProgramLimit);
  if (own_type(dir / (name + ".xpm")) == fs::file_type::regular)
    programs.legacy = file_text(dir / (name + ".xpm"), kProgramLimit);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    const auto type = own_type(it->path());
    if (is_write_leftover(file)) continue;
    if (type == fs::file_type::directory && file == name + "_[TrackData]") {
      r.folders.insert(file);
      std::error_code inner;
      for (fs::directory_iterator s(it->path(), inner), e; !inner && s != e; s.increment(inner)) {
        const std::string pad = s->path().filename().string();
        if (own_type(s->path()) == fs::file_type::regular && programs.plays(pad)) r.files.insert(file + "/" + pad);
      }
      continue;
    }
    if (type != fs::file_type::regular) continue;
    if (file == "Expansion.xml" || file == name + ".xtd" || file == name + ".xpm" ||
        (file.starts_with("com.tessaloop.ai.") && file.ends_with(".jpg")) || programs.plays(file))
      r.files.insert(file);
  }
  return r;
}

}  // namespace

ownership::Record legacy_kit_record(const fs::path& dir) {
  if (ownership::is_engine_folder(dir) || !is_engine_kit_folder(dir)) return {};
  std::string name = dir.filename().string();
  ownership::Record r = adopt_as(dir, name);
  constexpr std::string_view kKeygroup = "_Keygroup";
  if (name.ends_with(kKeygroup)) {
    name.resize(name.size() - kKeygroup.size());
    const ownership::Record k = adopt_as(dir, name);
    r.files.insert(k.files.begin(), k.files.end());
    r.folders.insert(k.folders.begin(), k.folders.end());
  }
  return r;
}

ownership::Record engine_files_of(const fs::path& dir) {
  if (auto r = ownership::read_record(dir)) return *r;
  return legacy_kit_record(dir);
}

}  // namespace mpc_exporter

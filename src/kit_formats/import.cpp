// The portable importer: a folder back to a kit name, a destination id and an
// ordered list of sound files. Three kinds of folder, tried in order: a
// portable package (kit.json), an MPC kit with one track-data program, loose
// WAV/AIFF files.
//
// Only reads. Every sample path is checked against the canonical kit folder
// after resolving it, so "..", absolute references and links that lead out of
// the folder are refused alike. Input sizes are capped before anything is
// held in memory: the manifest, the decompressed program text, the walk.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "json/decode.h"
#include "kit_formats/kit_formats.h"
#include "kit_formats/text_paths.h"
#include "platform/paths.h"
#include "text/utf8.h"

namespace kit_formats {

namespace fs = std::filesystem;

namespace {

using Fail = std::unexpected<std::string>;

// One cap for all three ways in: pads in a manifest, active layers in a program, and loose files
// found by the walk.
constexpr std::size_t kMaxSounds = 128;
constexpr std::size_t kMaxProgramText = 4'194'304;    // 4 MiB of decompressed track data
constexpr std::size_t kMaxManifestBytes = 4'194'304;  // kit.json
constexpr std::size_t kMaxWalkItems = 10'000;
// The chosen folder is depth 0 and folders down to depth 4 are listed, so a/b/c/d/kick.wav is
// found and a/b/c/d/e/kick.wav is not.
constexpr int kMaxWalkDepth = 5;

// A text with a NUL byte names no file (the system would read only the part
// before it, another file), so it fails as a missing one.
std::expected<std::string, std::string> canonical(const std::string& path) {
  const auto named = platform::path_from_text(path);
  if (!named) return Fail(util::os_text(named.error().value()));
  // realpath follows every link and needs the path to exist, so a missing file already fails here.
  // Given a null buffer it allocates the result, which must be released with free.
  char* r = ::realpath(named->c_str(), nullptr);
  if (!r) return Fail(util::os_text(errno));
  std::string out(r);
  std::free(r);
  return out;
}

// Component-wise prefix test on canonical paths.
bool inside(const std::string& path, const std::string& folder) {
  // "/" already ends in the separator, so the general test below would look for a second slash and
  // turn away "/a.wav".
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The character after the prefix must be a slash: for "/kits/a" the path "/kits/a/x.wav" passes,
  // while "/kits/ab/x.wav" has 'b' there and fails. The folder itself passes too; callers rule it
  // out by also asking for a regular file.
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

bool is_regular_file(const std::string& path) {
  // stat follows links, so a link to a regular file counts as one. Any failure reads as false,
  // which for kit.json sends the import on to the other kinds of folder.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Works on the text alone: ".." stays in the result, so a caller must pass it through canonical
// before testing it with inside.
std::string join(const std::string& folder, std::string_view rel) {
  if (!rel.empty() && rel.front() == '/') return std::string(rel);  // an absolute text replaces the folder
  std::string out;
  out.reserve(folder.size() + rel.size() + 1);
  out += folder;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out += rel;
  return out;
}

// Gives null both for a missing key and for a value that is not an object. The pointer leads into
// v and holds only as long as that document lives.
const boost::json::value* member(const boost::json::value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  return v.get_object().if_contains(key);
}

// ---------------------------------------------------------------------------
// kit.json

std::expected<std::string, std::string> read_manifest(const std::string& path) {
  auto file = platform::open_regular_file(path);
  if (!file) return Fail(util::os_text(file.error().value()));
  // From here the descriptor belongs to this function, and each way out of the loop has to close
  // it.
  const int fd = file->release();
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Fail(util::os_text(err));
    }
    if (n == 0) break;
    // Tested before appending, so the text never grows past the limit; a manifest of exactly
    // 4,194,304 bytes is still accepted.
    if (out.size() + static_cast<std::size_t>(n) > kMaxManifestBytes) {
      ::close(fd);
      return Fail(std::string("Kit manifest exceeds the 4 MB import limit."));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The two names are changed only where the manifest holds them as strings; otherwise the caller's
// defaults stand. Samples keep the order of the pad list, and a file named by two pads is listed
// twice. One bad pad fails the whole import.
std::expected<std::vector<std::string>, std::string> manifest_samples(const std::string& folder,
                                                                      const std::string& manifest_path,
                                                                      std::string& kit_name, std::string& format_id) {
  auto bytes = read_manifest(manifest_path);
  if (!bytes) return Fail(bytes.error());
  if (!::text::valid_utf8(*bytes)) return Fail(std::string("stream did not contain valid UTF-8"));
  auto doc = json::decode_value(*bytes, json::DecodeMode::CommandLine);
  if (!doc) return Fail(doc.error().text(false));

  if (const auto* n = member(*doc, "kit_name"); n && n->is_string()) kit_name = std::string(n->get_string());
  if (const auto* f = member(*doc, "format_id"); f && f->is_string()) format_id = std::string(f->get_string());
  const auto* pads = member(*doc, "pads");
  if (!pads || !pads->is_array()) return Fail(std::string("Kit manifest has no pad list."));
  const auto& list = pads->get_array();
  // The count is settled before any pad's path is resolved, so a huge list costs no file system
  // work.
  if (list.empty() || list.size() > kMaxSounds) return Fail(std::string("A kit must contain 1\u2013128 sounds."));

  std::vector<std::string> samples;
  samples.reserve(list.size());
  for (const auto& pad : list) {
    const auto* file = member(pad, "file");
    if (!file || !file->is_string()) return Fail(std::string("Kit manifest has a missing sample reference."));
    const std::string rel(file->get_string());
    auto resolved = canonical(join(folder, rel));
    if (!resolved) return Fail("Missing sample: " + rel);
    // Both sides must be canonical for this comparison: import_folder resolved the folder, the
    // line above the sample. A pad file of "../x.wav" has become a path in the parent folder by
    // now and is refused.
    if (!inside(*resolved, folder) || !is_regular_file(*resolved))
      return Fail(std::string("Sample reference must stay inside the kit folder."));
    samples.push_back(::text::lossy_utf8(*resolved));
  }
  return samples;
}

// ---------------------------------------------------------------------------
// Track-data program

// Inflates one gzip member, stopping one byte past the limit so that a hostile
// file never occupies more than that in memory.
enum class Inflated { Ok, TooLong, Broken, NotOpened };
Inflated gunzip_capped(const std::string& path, std::string& out, std::string& open_error) {
  auto file = platform::open_regular_file(path);
  if (!file) {
    open_error = util::os_text(file.error().value());
    return Inflated::NotOpened;
  }
  const int fd = file->release();
  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept a gzip wrapper only; a plain or zlib-wrapped
  // file fails in inflate and comes out as Broken.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
    ::close(fd);
    return Inflated::Broken;
  }
  std::vector<unsigned char> in(65536), chunk(65536);
  // Broken is the starting answer, so a break that sets nothing else (failed read, early end of
  // file, inflate error) reports it.
  Inflated result = Inflated::Broken;
  while (true) {
    // Input is read only once the last block is used up. When inflate stops because the output
    // chunk is full, unread input remains in the buffer and a new read would overwrite it.
    if (zs.avail_in == 0) {
      const ssize_t n = ::read(fd, in.data(), in.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a read error, or the file ended inside the member
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Z_BUF_ERROR only means that this call could make no progress; the next pass brings fresh
    // output space, and more input if needed.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
    // The chunk's size less the space left is what this call produced: with 65,000 of 65,536 bytes
    // left, 536 are appended.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - zs.avail_out);
    // Tested after each chunk, so the text runs over by at most one chunk before it is cut. A
    // program of exactly the limit passes.
    if (out.size() > kMaxProgramText) {
      out.resize(kMaxProgramText + 1);
      result = Inflated::TooLong;
      break;
    }
    // Reached once zlib has checked the member's checksum and length. Bytes after the first member
    // are not looked at.
    if (rc == Z_STREAM_END) {
      result = Inflated::Ok;
      break;
    }
  }
  inflateEnd(&zs);
  ::close(fd);
  return result;
}

// Sets kit_name from the program's own data. It has no say in the destination id, so the caller's
// "mpc" stands.
std::expected<std::vector<std::string>, std::string> program_samples(const std::string& folder,
                                                                     const std::string& program_path,
                                                                     std::string_view program_name,
                                                                     std::string& kit_name) {
  // An open failure is reported as the operating system says it; whatever goes
  // wrong while inflating is one message.
  std::string body;
  std::string open_error;
  const Inflated r = gunzip_capped(program_path, body, open_error);
  if (r == Inflated::NotOpened) return Fail(open_error);
  // An oversized program is named as such even when the cut falls inside a
  // multi-byte character.
  if (r == Inflated::TooLong) return Fail(std::string("XTD program exceeds the 4 MB import limit."));
  if (r != Inflated::Ok || !::text::valid_utf8(body))
    return Fail(std::string("Cannot read this XTD. Choose its sample folder for manual arrangement."));

  // Steps over five header lines without looking at what they say; pos ends just after the fifth
  // line feed, where the JSON must begin. With five one-letter lines that is offset 10.
  std::size_t pos = 0;
  for (int line = 0; line < 5; ++line) {
    const auto lf = body.find('\n', pos);
    if (lf == std::string::npos) return Fail(std::string("Unsupported XTD header; choose its sample folder instead."));
    pos = lf + 1;
  }
  auto doc = json::decode_value(std::string_view(body).substr(pos), json::DecodeMode::CommandLine);
  if (!doc) return Fail(std::string("Unsupported XTD data; choose its sample folder instead."));

  const auto* data = member(*doc, "data");
  const auto* name = data ? member(*data, "name") : nullptr;
  if (!name || !name->is_string()) return Fail(std::string("XTD has no kit name."));
  kit_name = std::string(name->get_string());

  // The folder goes by the program's file name, not by the kit name inside it: Kick.xtd has its
  // sounds in "Kick_[TrackData]", the same pairing the exporter relies on.
  const std::string stem(util::file_stem(program_name).value_or(""));
  const std::string track_folder = join(folder, stem + "_[TrackData]");

  // Steps down data, program, drum, instruments. A missing step turns the pointer null and it
  // stays null, so one check after the loop covers every level.
  const boost::json::value* instruments = data;
  for (const char* key : {"program", "drum", "instruments"})
    instruments = instruments ? member(*instruments, key) : nullptr;
  if (!instruments || !instruments->is_array())
    return Fail(std::string("This XTD is not a supported drum program. Choose its sample folder instead."));

  std::vector<std::string> samples;
  for (const auto& inst : instruments->get_array()) {
    const auto* layers = member(inst, "layersv");
    // An instrument without a layer list is passed over, not treated as an error.
    if (!layers || !layers->is_array()) continue;
    for (const auto& layer : layers->get_array()) {
      const auto* active = member(layer, "active");
      const auto* file = member(layer, "sampleFile");
      if (!active || !active->is_bool() || !active->get_bool()) continue;
      // An empty name would resolve to the track folder itself and fail the whole import as no
      // regular file, so such a layer is skipped.
      if (!file || !file->is_string() || file->get_string().empty()) continue;
      const std::string rel(file->get_string());
      auto resolved = canonical(join(track_folder, rel));
      if (!resolved) return Fail("Missing XTD sound: " + rel);
      // The bound is the kit folder, not the track folder, so "../kick.wav" beside the program is
      // accepted.
      if (!inside(*resolved, folder) || !is_regular_file(*resolved))
        return Fail(std::string("XTD samples must stay inside the selected kit folder."));
      samples.push_back(::text::lossy_utf8(*resolved));
      if (samples.size() > kMaxSounds)
        return Fail(std::string("XTD has more than 128 active samples; split it into kits."));
    }
  }
  if (samples.empty())
    return Fail(std::string("No supported active layers in this XTD. Choose its sample folder instead."));
  return samples;
}

// ---------------------------------------------------------------------------
// Loose files

struct Walk {
  // Counted over the whole walk, not per folder, since every level shares this one struct.
  std::size_t items = 0;
  std::vector<std::string> samples;
  // Once set, every level of the walk returns at once and the samples gathered so far are not
  // used.
  std::optional<std::string> failure;
};

bool wanted_extension(std::string_view name) {
  const auto ext = util::extension(name);
  if (!ext || !::text::valid_utf8(*ext)) return false;
  const std::string e = util::ascii_lower(*ext);
  return e == "wav" || e == "aif" || e == "aiff";
}

// Depth-first walk without following links; `dir` is at `depth`.
void walk(const std::string& dir, int depth, Walk& w) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    // The folder was counted as an item when it was found; its listing failure
    // is an item of its own.
    if (++w.items > kMaxWalkItems) {
      w.failure = "Folder is too large. Choose a kit subfolder.";
      return;
    }
    w.failure = fmt::format("IO error for operation on {}: {}", ::text::lossy_utf8(dir), util::os_text(errno));
    return;
  }
  // The listing is read in full and closed before any subfolder is entered, so the walk holds one
  // directory open at a time, whatever its depth.
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (true) {
    // readdir returns null both at the end and on an error, and only errno tells them apart; a
    // value left from an earlier call would look like a failure.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) {
        const int err = errno;
        ::closedir(d);
        if (++w.items > kMaxWalkItems) {
          w.failure = "Folder is too large. Choose a kit subfolder.";
          return;
        }
        w.failure = fmt::format("IO error for operation on {}: {}", ::text::lossy_utf8(dir), util::os_text(err));
        return;
      }
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(std::string(name), e->d_type);
  }
  ::closedir(d);

  for (auto& [name, type] : entries) {
    // Every entry counts, wanted or not. As the count starts at 1 for the folder itself, 9,999
    // entries pass and the next one fails.
    if (++w.items > kMaxWalkItems) {
      w.failure = "Folder is too large. Choose a kit subfolder.";
      return;
    }
    const std::string path = dir == "/" ? "/" + name : dir + "/" + name;
    // Some file systems do not give the type in the listing. lstat, unlike stat, reports a link as
    // a link, so it is still not followed.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        w.failure = fmt::format("IO error for operation on {}: {}", ::text::lossy_utf8(path), util::os_text(errno));
        return;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      // A folder below the depth limit is passed over without an error, though it has been counted
      // as an item.
      if (depth + 1 < kMaxWalkDepth) {
        walk(path, depth + 1, w);
        if (w.failure) return;
      }
    } else if (type == DT_REG && wanted_extension(name)) {
      w.samples.push_back(::text::lossy_utf8(path));
      if (w.samples.size() > kMaxSounds) {
        w.failure = "This folder has more than 128 sounds. Choose a kit subfolder or select individual sounds.";
        return;
      }
    }
  }
}

}  // namespace

std::expected<records::KitImport, std::string> import_folder(std::string_view source_dir) {
  auto resolved = canonical(std::string(source_dir));
  if (!resolved) return Fail(resolved.error());
  const std::string folder = std::move(*resolved);
  {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail(std::string("Choose a kit or sample folder."));
  }

  std::string kit_name = ::text::lossy_utf8(util::file_name(folder).value_or(""));
  // Stays for an XTD kit, for loose files and for a manifest without a format_id.
  std::string format_id = "mpc";
  std::vector<std::string> samples;

  const std::string manifest = join(folder, "kit.json");
  // A kit.json decides the matter: if it cannot be used the import fails, without falling back to
  // a program or to loose files.
  if (is_regular_file(manifest)) {
    auto list = manifest_samples(folder, manifest, kit_name, format_id);
    if (!list) return Fail(list.error());
    samples = std::move(*list);
  } else {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return Fail(util::os_text(errno));
    std::vector<std::string> programs;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // Compared exactly, without the lowering of case that wanted_extension does. Only the top of
      // the folder is searched.
      if (util::extension(name) == std::optional<std::string_view>("xtd")) programs.emplace_back(name);
    }
    ::closedir(d);
    if (programs.size() > 1)
      return Fail(std::string("Choose a single kit folder; this folder contains multiple XTD programs."));
    if (programs.size() == 1) {
      auto list = program_samples(folder, join(folder, programs[0]), programs[0], kit_name);
      if (!list) return Fail(list.error());
      samples = std::move(*list);
    } else {
      Walk w;
      w.items = 1;  // the folder itself
      walk(folder, 0, w);
      if (w.failure) return Fail(*w.failure);
      // Directory order is arbitrary, so sorting makes the same folder give the same pads. It
      // compares whole paths byte by byte: "/k/B/1.wav" comes before "/k/a.wav".
      std::stable_sort(w.samples.begin(), w.samples.end());
      samples = std::move(w.samples);
    }
  }
  // Only the loose-file walk can get here with nothing; the other two readers refuse an empty list
  // themselves.
  if (samples.empty()) return Fail(std::string("No WAV or PCM AIFF samples found in this folder."));

  return records::KitImport{std::move(kit_name), std::move(format_id), std::move(samples)};
}

}  // namespace kit_formats

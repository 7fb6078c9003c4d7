// What a built kit really holds, said in its summary: legacy programs brought
// in line with the kit's own copies of their samples, every sample a program
// names that is not there, every sound that no pad plays, and whether the
// expansion is one of keygroups. A producer reads the summary to know whether
// the expansion is whole, so each item is named with its reason.
#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"

#include "text/text.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace expansion_builder::detail {

namespace {

constexpr std::string_view kSampleFolderSuffix = "_[TrackData]";

bool is_regular_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// A relative path as the MPC reads it in a program: forward slashes.
std::string slashed(const fs::path& rel) {
  std::string out = path_text(rel);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

struct LegacyRef {
  std::size_t begin = 0, end = 0;  // the element's text in the file
  std::string value;               // unescaped
};

// Every <SampleFile> element's text of a legacy program.
std::vector<LegacyRef> legacy_references(std::string_view xml) {
  static constexpr std::string_view kOpen = "<SampleFile>", kClose = "</SampleFile>";
  std::vector<LegacyRef> out;
  for (std::size_t at = xml.find(kOpen); at != std::string_view::npos; at = xml.find(kOpen, at)) {
    const std::size_t from = at + kOpen.size();
    const std::size_t to = xml.find(kClose, from);
    if (to == std::string_view::npos) break;
    out.push_back({from, to, xml_unescape(xml.substr(from, to - from))});
    at = to + kClose.size();
  }
  return out;
}

// The top-level programs of a built kit, by kind.
struct TopPrograms {
  std::vector<fs::path> track, legacy;
};
TopPrograms top_programs(const fs::path& kit) {
  TopPrograms out;
  std::error_code ec;
  fs::directory_iterator it(kit, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!fs::is_regular_file(own_status(*it, sec)) || sec) continue;
    const auto ext = lower_extension(it->path());
    if (ext == "xtd")
      out.track.push_back(it->path());
    else if (ext == "xpm")
      out.legacy.push_back(it->path());
  }
  std::sort(out.track.begin(), out.track.end());
  std::sort(out.legacy.begin(), out.legacy.end());
  return out;
}

// The sounds of a kit by file name: the first in path order for each name.
std::map<std::string, fs::path> sounds_by_name(const fs::path& kit) {
  std::map<std::string, fs::path> out;
  for (const auto& rel : kit_sounds(kit)) out.emplace(rel.filename().native(), rel);
  return out;
}

}  // namespace

std::vector<fs::path> kit_sounds(const fs::path& kit) {
  std::vector<fs::path> all;
  std::error_code ec;
  fs::recursive_directory_iterator it(kit, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!fs::is_regular_file(own_status(*it, sec)) || sec) continue;
    const auto ext = lower_extension(it->path());
    if (ext && is_sample_extension(*ext) && !is_junk_name(lossy_utf8(it->path().filename().native())))
      all.push_back(it->path().lexically_relative(kit));
  }
  std::sort(all.begin(), all.end());
  return all;
}

std::optional<std::string> read_small_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (!in && !in.eof()) return std::nullopt;
  return ss.str();
}

bool has_audio_header(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A file that cannot be read is not judged here: its copy says why.
  if (fd < 0) return true;
  const bool audio = has_audio_header(fd);
  ::close(fd);
  return audio;
}

bool has_audio_header(int fd) {
  unsigned char b[12] = {};
  const ssize_t n = ::pread(fd, b, sizeof b, 0);
  if (n < 4) return false;
  const std::string_view head(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
  const std::string_view four = head.substr(0, 4);
  const std::string_view form = n >= 12 ? head.substr(8, 4) : std::string_view();
  if (four == "RIFF" || four == "RIFX" || four == "RF64" || four == "BW64") return form == "WAVE";
  if (four == "FORM") return form == "AIFF" || form == "AIFC";
  if (four == "riff") return true;  // Wave64
  if (four == "fLaC" || four == "OggS" || four == ".snd" || head.starts_with("ID3")) return true;
  // An MPEG audio frame begins with eleven set bits.
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

bool legacy_program_is_keygroup(const fs::path& program) {
  const auto text = read_small_file(program);
  return text && text->find("<Program type=\"Keygroup\"") != std::string::npos;
}

bool legacy_program_is_drum(const fs::path& program) {
  const auto text = read_small_file(program);
  return text && text->find("<Program type=\"Drum\"") != std::string::npos;
}

std::vector<records::UnresolvedReference> relink_legacy_programs(const fs::path& kit) {
  std::vector<records::UnresolvedReference> left;
  const auto programs = top_programs(kit).legacy;
  if (programs.empty()) return left;
  const auto sounds = sounds_by_name(kit);
  for (const auto& program : programs) {
    auto text = read_small_file(program);
    if (!text) continue;
    const auto refs = legacy_references(*text);
    std::string out;
    std::size_t from = 0;
    bool changed = false;
    std::vector<std::string> unresolved;
    for (const auto& ref : refs) {
      const std::string_view trimmed = text::trim(ref.value);
      if (trimmed.empty()) continue;
      const std::string_view bare = bare_file_name(trimmed);
      // A reference that already finds its file beside the program stays.
      if (trimmed.find('\\') == std::string_view::npos && !fs::path(std::string(trimmed)).is_absolute() &&
          is_regular_no_follow(program.parent_path() / std::string(trimmed)))
        continue;
      std::optional<std::string> replacement;
      if (!bare.empty() && is_regular_no_follow(program.parent_path() / std::string(bare)))
        replacement = std::string(bare);
      else if (const auto it = sounds.find(std::string(bare)); it != sounds.end())
        replacement = slashed(it->second);
      if (!replacement) {
        if (std::find(unresolved.begin(), unresolved.end(), ref.value) == unresolved.end())
          unresolved.push_back(ref.value);
        continue;
      }
      out.append(*text, from, ref.begin - from);
      out += xml_escape(*replacement);
      from = ref.end;
      changed = true;
    }
    for (auto& r : unresolved) left.push_back({path_text(program.lexically_relative(kit)), std::move(r)});
    if (!changed) continue;
    out.append(*text, from, std::string::npos);
    const fs::path tmp = temporary_sibling(program.parent_path(), raw_stem(program.filename().native()));
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f.write(out.data(), static_cast<std::streamsize>(out.size()));
      if (!f.flush()) {
        std::error_code ec;
        fs::remove(tmp, ec);
        continue;
      }
    }
    std::error_code ec;
    fs::rename(tmp, program, ec);
    if (ec) fs::remove(tmp, ec);
  }
  return left;
}

KitAudit audit_kit(const fs::path& kit, const std::vector<records::UnresolvedReference>& unresolved) {
  KitAudit audit;
  const TopPrograms programs = top_programs(kit);
  std::set<fs::path> played;  // relative to the kit
  // A reference the relinking could not bring into the kit is named with the
  // unresolved ones already.
  auto missing = [&](const fs::path& program, std::string reference) {
    const std::string rel = path_text(program.lexically_relative(kit));
    for (const auto& u : unresolved)
      if (u.program == rel && u.reference == reference) return;
    for (const auto& m : audit.missing)
      if (m.program == rel && m.reference == reference) return;
    audit.missing.push_back({rel, std::move(reference)});
  };
  for (const auto& program : programs.track) {
    const auto stem = utf8_stem(program);
    if (!stem) continue;
    const fs::path folder = fs::path(*stem + std::string(kSampleFolderSuffix));
    for_each_sample_reference_in(program, [&](std::string_view ref) {
      const std::string_view trimmed = text::trim(ref);
      if (trimmed.empty()) return;
      const fs::path rel = folder / std::string(bare_file_name(trimmed));
      if (is_regular_no_follow(kit / rel))
        played.insert(rel);
      else
        missing(program, std::string(ref));
    });
  }
  for (const auto& program : programs.legacy) {
    const auto text = read_small_file(program);
    if (!text) continue;
    for (const auto& ref : legacy_references(*text)) {
      const std::string_view trimmed = text::trim(ref.value);
      if (trimmed.empty()) continue;
      std::string local(trimmed);
      std::replace(local.begin(), local.end(), '\\', '/');
      const fs::path rel = fs::path(local).lexically_normal();
      if (!rel.is_absolute() && is_regular_no_follow(kit / rel))
        played.insert(rel);
      else
        missing(program, ref.value);
    }
  }
  audit.keygroups_only = programs.track.empty() && !programs.legacy.empty() &&
                         std::all_of(programs.legacy.begin(), programs.legacy.end(), legacy_program_is_keygroup);

  const std::vector<fs::path> sounds = kit_sounds(kit);
  // A sound that a program plays a copy of from its sample folder (the same
  // name and size) is the same sound, not one left out.
  std::vector<fs::path> unplayed;
  for (const auto& rel : sounds)
    if (!played.contains(rel)) unplayed.push_back(rel);
  if (unplayed.empty()) return audit;
  auto size_of = [&](const fs::path& rel) {
    std::error_code sec;
    const auto n = fs::file_size(kit / rel, sec);
    return sec ? std::uintmax_t{0} : n;
  };
  std::set<std::pair<std::string, std::uintmax_t>> played_copies;
  for (const auto& rel : played) played_copies.emplace(rel.filename().native(), size_of(rel));
  for (const auto& rel : unplayed)
    if (!played_copies.contains({rel.filename().native(), size_of(rel)})) audit.on_no_pad.push_back(path_text(rel));
  return audit;
}

}  // namespace expansion_builder::detail

// What a built kit really holds, said in its summary: legacy programs brought
// in line with the kit's own copies of their samples, every sample a program
// names that is not there, every sound that no pad plays, and whether the
// expansion is one of keygroups. A producer reads the summary to know whether
// the expansion is whole, so each item is named with its reason.
#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"

#include "audio/source.h"
#include "text/text.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>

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

// Every <SampleName> of a layer whose <SampleFile> is empty or absent: the
// MPC plays the sound of that name.
std::vector<std::string> legacy_name_only_layers(std::string_view xml) {
  std::vector<std::string> out;
  static constexpr std::string_view kOpen = "<Layer", kClose = "</Layer>";
  auto element = [](std::string_view block, std::string_view tag) -> std::optional<std::string> {
    const std::string open = fmt::format("<{}>", tag), close = fmt::format("</{}>", tag);
    const std::size_t a = block.find(open);
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t from = a + open.size(), to = block.find(close, from);
    if (to == std::string_view::npos) return std::nullopt;
    return xml_unescape(block.substr(from, to - from));
  };
  for (std::size_t at = xml.find(kOpen); at != std::string_view::npos; at = xml.find(kOpen, at + 1)) {
    const std::size_t after = at + kOpen.size();
    if (after >= xml.size() || (xml[after] != ' ' && xml[after] != '>')) continue;
    const std::size_t end = xml.find(kClose, after);
    if (end == std::string_view::npos) break;
    const std::string_view block = xml.substr(after, end - after);
    const auto file = element(block, "SampleFile");
    const auto name = element(block, "SampleName");
    if ((!file || text::trim(*file).empty()) && name && !text::trim(*name).empty())
      out.emplace_back(text::trim(*name));
  }
  return out;
}

// The programs of a built kit at any depth, by kind; a sample folder's and
// the previews' contents are no programs.
struct KitPrograms {
  std::vector<fs::path> track, legacy;
};
KitPrograms kit_programs(const fs::path& kit) {
  KitPrograms out;
  std::error_code ec;
  fs::recursive_directory_iterator it(kit, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto st = own_status(*it, sec);
    if (sec) continue;
    const std::string name = it->path().filename().native();
    if (fs::is_directory(st)) {
      if (name == "[Previews]" || name.ends_with(kSampleFolderSuffix)) it.disable_recursion_pending();
      continue;
    }
    if (!fs::is_regular_file(st)) continue;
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

// A legacy program of the built kit replaced whole by `text`, through a
// temporary file beside it; a failure leaves it as it was.
void replace_legacy_program(const fs::path& program, std::string_view text) {
  const fs::path tmp = temporary_sibling(program.parent_path(), raw_stem(program.filename().native()));
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f.flush()) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return;
    }
  }
  std::error_code ec;
  fs::rename(tmp, program, ec);
  if (ec) fs::remove(tmp, ec);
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
  // Straight into a string of the file's size: a legacy program runs to
  // hundreds of kilobytes and is read several times per kit, and a stream
  // copied into a growing buffer and out again would move it three times.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // One byte more than the file holds, so its end is seen without growing.
  const std::size_t want = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 8192;
  std::string out;
  std::size_t used = 0;
  for (;;) {
    if (used == out.size())
      out.resize_and_overwrite(std::max(want, out.size() * 2), [](char*, std::size_t n) { return n; });
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return out;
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

namespace {

// What a file's first bytes say it is, in the words of a file name's
// extension ("wav", "aif", ...); empty when they say no sound.
std::string_view container_of(std::string_view head) {
  const std::string_view four = head.substr(0, std::min<std::size_t>(4, head.size()));
  const std::string_view form = head.size() >= 12 ? head.substr(8, 4) : std::string_view();
  if ((four == "RIFF" || four == "RIFX" || four == "RF64" || four == "BW64") && form == "WAVE") return "wav";
  if (four == "riff") return "wav";  // Wave64
  if (four == "FORM" && (form == "AIFF" || form == "AIFC")) return "aif";
  if (four == "fLaC") return "flac";
  if (four == "OggS") return "ogg";
  if (four == ".snd") return "snd";
  if (head.starts_with("ID3")) return "mp3";
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
      (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0)
    return "mp3";
  return {};
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::optional<std::string> sound_refusal(const fs::path& file) {
  const auto ext = lower_extension(file);
  if (!ext || !is_sample_extension(*ext)) return std::nullopt;
  const std::string kind = *ext == "aiff" ? std::string("aif") : *ext;
  char b[12] = {};
  ssize_t n = -1;
  if (const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
    n = ::pread(fd, b, sizeof b, 0);
    ::close(fd);
  }
  if (n < 0) return std::string("cannot be read");
  const std::string_view found = container_of(std::string_view(b, static_cast<std::size_t>(n)));
  // The MPC, and every tool that opens a sound by its name, reads it as the
  // kind its extension names.
  if (found.empty()) return fmt::format("not a sound a pad can play: it is named .{} but holds no {} audio", *ext, upper(kind));
  if (found != kind)
    return fmt::format("not a sound a pad can play: it is named .{} but holds no {} audio (it begins as {} does)", *ext,
                       upper(kind), upper(found));
  auto source = audio_io::open_source(file);
  if (!source) return fmt::format("a {} file that does not decode ({})", upper(kind), source.error());
  const auto& format = (*source)->format();
  if (format.channels == 0 || format.sample_rate == 0 || format.frames() == 0)
    return fmt::format("a {} file that holds no sound", upper(kind));
  float block[2 * 64];
  if (format.channels > 2 || (*source)->read(block, 1) == 0) {
    // More channels than the block holds: read one frame of them.
    std::vector<float> frame(format.channels);
    if (format.channels <= 2 || (*source)->read(frame.data(), 1) == 0)
      return fmt::format("a {} file whose sound data is cut off", upper(kind));
  }
  return std::nullopt;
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
  for (const auto& program : kit_programs(kit).legacy) {
    auto text = read_small_file(program);
    if (!text) continue;
    const ReferenceLookups lookups;
    const fs::path dir = program.parent_path().lexically_relative(kit).lexically_normal();
    const std::string sample_folder_name = std::string(raw_stem(program.filename().native())) + std::string(kSampleFolderSuffix);
    const fs::path sample_folder = program.parent_path() / sample_folder_name;
    const auto refs = legacy_references(*text);
    std::string out;
    std::size_t from = 0;
    bool changed = false;
    std::vector<std::string> unresolved;
    for (const auto& ref : refs) {
      const std::string_view trimmed = text::trim(ref.value);
      if (trimmed.empty()) continue;
      const SampleMatch match = find_sample(kit, {dir}, trimmed, true);
      // The program reads its sounds from its own folder down: a sound of the
      // kit elsewhere, or one from outside it, is copied into the program's
      // sample folder.
      auto placed = [&](const fs::path& source) -> std::optional<std::string> {
        auto name = place_in_sample_folder(source, sample_folder, source.filename().native());
        if (!name) return std::nullopt;
        return sample_folder_name + "/" + *name;
      };
      std::optional<std::string> replacement;
      switch (match.kind) {
        case SampleMatch::Kind::in_kit: {
          const fs::path from_program = match.file.lexically_relative(dir);
          if (!from_program.empty() && *from_program.begin() != "..")
            replacement = slashed(from_program);
          else
            replacement = placed(kit / match.file);
          if (!replacement) replacement = std::string(bare_file_name(trimmed));
          if (match.by_case)
            note_relinked(program, ref.value, *replacement, "the kit's sound of that name in another letter case");
          if (!match.same_name.empty()) note_relinked(program, ref.value, *replacement, same_name_reason(match));
          break;
        }
        case SampleMatch::Kind::outside:
          replacement = placed(match.file);
          if (replacement) note_relinked(program, ref.value, *replacement, "copied in from outside the kit");
          break;
        case SampleMatch::Kind::none:
          // Left as it was, and named missing by the audit.
          break;
      }
      if (!replacement) {
        if (std::find(unresolved.begin(), unresolved.end(), ref.value) == unresolved.end())
          unresolved.push_back(ref.value);
        continue;
      }
      if (*replacement == ref.value) continue;
      out.append(*text, from, ref.begin - from);
      out += xml_escape(*replacement);
      from = ref.end;
      changed = true;
    }
    for (auto& r : unresolved) left.push_back({path_text(program.lexically_relative(kit)), std::move(r)});
    if (!changed) continue;
    out.append(*text, from, std::string::npos);
    replace_legacy_program(program, out);
  }
  return left;
}

void relink_nested_track_programs(const fs::path& kit) {
  for (const auto& program : kit_programs(kit).track) {
    if (program.parent_path() == kit) continue;  // the kit's own programs are tidied with it
    if (const auto stem = utf8_stem(program)) (void)rewrite_program_file(program, *stem);
  }
}

KitAudit audit_kit(const fs::path& kit, const std::vector<records::UnresolvedReference>& unresolved) {
  KitAudit audit;
  const KitPrograms programs = kit_programs(kit);
  std::set<fs::path> played;  // relative to the kit
  // A reference the relinking could not bring into the kit is named with the
  // unresolved ones already.
  // A missing sample is named by its file name.
  auto missing = [&](const fs::path& program, std::string_view held) {
    const std::string rel = path_text(program.lexically_relative(kit));
    for (const auto& u : unresolved)
      if (u.program == rel && u.reference == held) return;
    std::string reference(bare_file_name(held));
    for (const auto& m : audit.missing)
      if (m.program == rel && m.reference == reference) return;
    audit.missing.push_back({rel, std::move(reference)});
  };
  for (const auto& program : programs.track) {
    const auto stem = utf8_stem(program);
    if (!stem) continue;
    const fs::path dir = program.parent_path().lexically_relative(kit);
    const fs::path folder = dir / (*stem + std::string(kSampleFolderSuffix));
    for_each_sample_reference_in(program, [&](std::string_view ref) {
      const std::string_view trimmed = text::trim(ref);
      if (trimmed.empty()) return;
      const fs::path rel = (folder / std::string(bare_file_name(trimmed))).lexically_normal();
      if (is_regular_no_follow(kit / rel))
        played.insert(rel);
      else
        missing(program, std::string(ref));
    });
  }
  for (const auto& program : programs.legacy) {
    const auto text = read_small_file(program);
    if (!text) continue;
    const fs::path dir = program.parent_path().lexically_relative(kit);
    for (const auto& ref : legacy_references(*text)) {
      const std::string_view trimmed = text::trim(ref.value);
      if (trimmed.empty()) continue;
      std::string local(trimmed);
      std::replace(local.begin(), local.end(), '\\', '/');
      const fs::path rel = (dir / local).lexically_normal();
      if (!fs::path(local).is_absolute() && is_regular_no_follow(kit / rel))
        played.insert(rel);
      else
        missing(program, ref.value);
    }
    // A layer named without a file plays the sound of that name beside the
    // program.
    for (const auto& name : legacy_name_only_layers(*text)) {
      std::vector<std::string> candidates;
      if (const auto ext = lower_extension(fs::path(name)); ext && is_sample_extension(*ext)) candidates.push_back(name);
      for (const char* ext : {"wav", "WAV", "aif", "aiff", "flac", "mp3", "ogg", "snd"})
        candidates.push_back(fmt::format("{}.{}", name, ext));
      for (const auto& c : candidates)
        if (const fs::path rel = (dir / c).lexically_normal(); is_regular_no_follow(kit / rel)) {
          played.insert(rel);
          break;
        }
    }
  }
  audit.keygroups_only = programs.track.empty() && !programs.legacy.empty() &&
                         std::all_of(programs.legacy.begin(), programs.legacy.end(), legacy_program_is_keygroup);

  for (const auto& rel : kit_sounds(kit))
    if (!played.contains(rel)) audit.on_no_pad.push_back(path_text(rel));
  return audit;
}

namespace {

// The legacy program's text with every layer that names a file the kit does
// not hold emptied: its file and its name, since the MPC plays the sound a
// layer names when it has no file. None when every layer finds its file.
std::optional<std::string> without_absent_layers(std::string_view xml, const fs::path& kit, const fs::path& dir) {
  struct Cut {
    std::size_t begin, end;
  };
  std::vector<Cut> cuts;
  for (const auto& ref : legacy_references(xml)) {
    const std::string_view trimmed = text::trim(ref.value);
    if (trimmed.empty()) continue;
    std::string local(trimmed);
    std::replace(local.begin(), local.end(), '\\', '/');
    if (!fs::path(local).is_absolute() && is_regular_no_follow(kit / (dir / local).lexically_normal())) continue;
    cuts.push_back({ref.begin, ref.end});
    // The layer's own name, between the layer's start and its end.
    const std::size_t open = xml.rfind("<Layer", ref.begin);
    const std::size_t close = xml.find("</Layer>", ref.end);
    if (open == std::string_view::npos || close == std::string_view::npos) continue;
    static constexpr std::string_view kName = "<SampleName>", kNameEnd = "</SampleName>";
    const std::size_t a = xml.find(kName, open);
    if (a == std::string_view::npos || a > close) continue;
    const std::size_t b = xml.find(kNameEnd, a);
    if (b == std::string_view::npos || b > close) continue;
    cuts.push_back({a + kName.size(), b});
  }
  if (cuts.empty()) return std::nullopt;
  std::sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.begin < y.begin; });
  std::string out;
  std::size_t from = 0;
  for (const auto& c : cuts) {
    if (c.begin < from) continue;
    out.append(xml.substr(from, c.begin - from));
    from = c.end;
  }
  out.append(xml.substr(from));
  return out;
}

bool clear_track_layers(boost::json::value& doc, const fs::path& kit, const fs::path& folder) {
  auto absent = [&](const boost::json::value* v) {
    if (!v || !v->is_string()) return false;
    const std::string_view t = text::trim(std::string_view(v->get_string()));
    if (t.empty()) return false;
    return !is_regular_no_follow(kit / (folder / std::string(bare_file_name(t))).lexically_normal());
  };
  bool changed = false;
  auto* data = doc.is_object() ? doc.as_object().if_contains("data") : nullptr;
  if (!data || !data->is_object()) return false;
  auto* program = data->as_object().if_contains("program");
  auto* drum = program && program->is_object() ? program->as_object().if_contains("drum") : nullptr;
  auto* instruments = drum && drum->is_object() ? drum->as_object().if_contains("instruments") : nullptr;
  if (instruments && instruments->is_array())
    for (auto& inst : instruments->as_array()) {
      auto* layers = inst.is_object() ? inst.as_object().if_contains("layersv") : nullptr;
      if (!layers || !layers->is_array()) continue;
      for (auto& layer : layers->as_array()) {
        if (!layer.is_object()) continue;
        auto& lo = layer.as_object();
        if (!absent(lo.if_contains("sampleFile"))) continue;
        lo["sampleFile"] = "";
        if (lo.contains("sampleName")) lo["sampleName"] = "";
        if (auto* slice = lo.if_contains("sliceInfo"); slice && slice->is_object()) {
          auto& so = slice->as_object();
          for (const char* key : {"Start", "End", "LoopStart"})
            if (so.contains(key)) so[key] = 0;
        }
        changed = true;
      }
    }
  if (auto* samples = data->as_object().if_contains("samples"); samples && samples->is_array()) {
    auto& arr = samples->as_array();
    const std::size_t before = arr.size();
    for (std::size_t k = arr.size(); k-- > 0;)
      if (arr[k].is_object() && absent(arr[k].as_object().if_contains("path"))) arr.erase(arr.begin() + k);
    changed |= arr.size() != before;
  }
  return changed;
}

}  // namespace

void clear_absent_references(const fs::path& kit) {
  const KitPrograms programs = kit_programs(kit);
  for (const auto& program : programs.track) {
    const auto stem = utf8_stem(program);
    if (!stem) continue;
    auto track = read_track_file(program);
    if (!track) continue;
    const fs::path folder = program.parent_path().lexically_relative(kit) / (*stem + std::string(kSampleFolderSuffix));
    if (clear_track_layers(track->document, kit, folder))
      (void)write_track_file(program, track->header, track->document);
  }
  for (const auto& program : programs.legacy) {
    const auto text = read_small_file(program);
    if (!text) continue;
    const auto cleared = without_absent_layers(*text, kit, program.parent_path().lexically_relative(kit));
    if (cleared) replace_legacy_program(program, *cleared);
  }
}

}  // namespace expansion_builder::detail

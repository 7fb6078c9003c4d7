// Which folders are kits, what they hold, which files are junk, pictures, audio
// or track data, and the folder copy that a cancelled build can stop.
#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"
#include "mpc_exporter/pad_room.h"

#include "text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace expansion_builder {

using namespace detail;

bool is_junk_name(std::string_view name) {
  const std::string lower = text::to_lower(name);
  if (lower == "__macosx" || lower == ".trashes" || lower == ".spotlight-v100" || lower == ".ds_store" ||
      lower == "thumbs.db")
    return true;
  return name.size() >= 2 && name.starts_with("._");
}

namespace {

std::string entry_name_text(const fs::path& p) { return lossy_utf8(p.filename().native()); }

bool has_kit_extension(const fs::path& p) {
  const auto ext = lower_extension(p);
  return ext && is_kit_extension(*ext);
}

// Walks every entry below `folder` without following links, passing over what
// cannot be read, and calls `f` for each regular file.
template <class F>
void for_each_regular_file(const fs::path& folder, F&& f) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  const fs::recursive_directory_iterator end;
  while (it != end) {
    std::error_code sec;
    const auto st = own_status(*it, sec);
    if (!sec && fs::is_regular_file(st)) {
      if (f(it->path())) return;
    }
    it.increment(ec);
    if (ec) {
      // An unreadable folder ends only its own branch.
      ec.clear();
      if (it == end) break;
    }
  }
}

bool is_existing_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

}  // namespace

bool folder_has_kit_files(const fs::path& folder) {
  bool found = false;
  for_each_regular_file(folder, [&](const fs::path& p) {
    found = has_kit_extension(p);
    return found;
  });
  return found;
}

KitFileCounts count_kit_files(const fs::path& folder) {
  KitFileCounts counts;
  for_each_regular_file(folder, [&](const fs::path& p) {
    if (is_junk_name(entry_name_text(p))) return false;
    const auto ext = lower_extension(p);
    if (!ext) return false;
    if (is_sample_extension(*ext))
      ++counts.samples;
    else if (is_program_extension(*ext))
      ++counts.programs;
    else if (is_midi_extension(*ext))
      ++counts.midi;
    return false;
  });
  return counts;
}

namespace detail {

std::vector<FoundKit> find_kits(const fs::path& source) {
  std::error_code ec;
  if (!fs::is_directory(fs::status(source, ec))) return {};

  auto make_kit = [](std::string name, const fs::path& path, bool name_is_text) {
    const KitFileCounts c = count_kit_files(path);
    return FoundKit{KitSource{std::move(name), path_text(path), c.samples, c.programs, c.midi}, path, name_is_text};
  };

  // A kit file directly in the source makes the source itself the one kit.
  bool single = false;
  {
    fs::directory_iterator it(source, ec);
    if (!ec) {
      for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        std::error_code sec;
        if (!it->is_regular_file(sec)) continue;
        if (is_junk_name(entry_name_text(p))) continue;
        if (has_kit_extension(p)) {
          single = true;
          break;
        }
      }
    }
  }
  if (single) {
    std::string name = "Expansion";
    if (const auto n = final_name(source); n && valid_utf8(*n)) name = *n;
    std::vector<FoundKit> one;
    one.push_back(make_kit(std::move(name), source, true));
    return one;
  }

  std::vector<FoundKit> kits;
  ec.clear();
  fs::directory_iterator it(source, ec);
  if (ec) return kits;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    std::error_code sec;
    if (!it->is_directory(sec)) continue;
    std::string name = entry_name_text(p);
    if (is_junk_name(name)) continue;
    // The portable-format exports the engine writes beside the expansions
    // are packages for other instruments, not a kit of the collection.
    if (name == "Format Exports") continue;
    if (!folder_has_kit_files(p)) continue;
    kits.push_back(make_kit(std::move(name), p, valid_utf8(p.filename().native())));
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(kits.size());
  for (std::size_t i = 0; i < kits.size(); ++i) keys.emplace_back(text::to_lower(kits[i].record.name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FoundKit> sorted;
  sorted.reserve(kits.size());
  for (const auto& k : keys) sorted.push_back(std::move(kits[k.second]));
  return sorted;
}

}  // namespace detail

std::vector<KitSource> discover_kits(const fs::path& source) {
  std::vector<KitSource> out;
  for (auto& k : find_kits(source)) out.push_back(std::move(k.record));
  return out;
}

namespace {

// Whether `inner` is `outer` or lies below it, after resolving links and "..".
bool is_within(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// Copies one regular file, saying what really went wrong (a full disk as
// "No space left on device", not as a generic input/output error). The
// caller has seen a regular file there; one that is something else by the
// time it is opened is refused. `admit`, when given, looks at the open file
// first and may keep it out (false: nothing is written), so what is judged
// of a file is read from the very file that is copied, with one open.
std::expected<bool, std::string> copy_regular_file(const fs::path& from, const fs::path& to,
                                                   const std::function<bool(int fd)>& admit = {}) {
  auto error = [](int e) { return std::unexpected(std::error_code(e, std::generic_category()).message()); };
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return error(errno);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    return error(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return std::unexpected(std::string("not a regular file"));
  }
  if (admit && !admit(in)) {
    ::close(in);
    return false;
  }
  // A link in the destination is never written through.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return error(e);
  }
  int failure = 0;
  bool ranged = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = 0;
    if (ranged) {
      n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      // Some file systems cannot copy between each other in the kernel.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        ranged = false;
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
      n = ::read(in, buffer.data(), buffer.size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          n = -1;
          break;
        }
        done += w;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
  }
  if (::close(out) != 0 && failure == 0) failure = errno;
  ::close(in);
  if (failure != 0) return error(failure);
  return true;
}

// Each failure names the file or folder it happened on, so the build's log
// line says which entry of the kit could not be copied.
std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& destination,
                                           const std::function<bool()>& cancelled, std::vector<fs::path>* not_audio,
                                           std::vector<fs::path>* links,
                                           std::vector<std::pair<fs::path, std::string>>* unholdable = nullptr) {
  auto failed = [](const fs::path& p, const std::error_code& ec) {
    return std::unexpected(fmt::format("{}: {}", path_text(p), ec.message()));
  };
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return failed(destination, ec);
  fs::directory_iterator it(source, ec);
  if (ec) return failed(source, ec);
  for (const fs::directory_iterator end; it != end;) {
    if (cancelled()) return std::unexpected(std::string("Build cancelled"));
    const fs::path p = it->path();
    std::error_code sec;
    const auto st = own_status(*it, sec);
    if (sec) return failed(p, sec);
    if (links && fs::is_symlink(st) && !is_junk_name(entry_name_text(p))) links->push_back(p);
    if (!is_junk_name(entry_name_text(p)) && !fs::is_symlink(st)) {
      const fs::path target = destination / p.filename();
      if (fs::is_directory(st)) {
        if (auto r = copy_tree(p, target, cancelled, not_audio, links, unholdable); !r) return r;
      } else if (!fs::is_regular_file(st)) {
        // A pipe would hold the copy until someone writes to it.
        return std::unexpected(fmt::format("{}: not a regular file", path_text(p)));
      } else if (auto why = unholdable ? mpc_exporter::no_pad_holds(p) : std::nullopt) {
        // Gigabytes the MPC cannot load are not carried into the expansion.
        unholdable->emplace_back(p, std::move(*why));
      } else {
        const auto ext = lower_extension(p);
        // A file with a sound's name that holds no sound would be a silent
        // pad, or a huge dead weight in the expansion.
        const bool judged = not_audio && ext && is_sample_extension(*ext);
        auto copied = copy_regular_file(p, target, judged ? [](int fd) { return has_audio_header(fd); }
                                                          : std::function<bool(int)>());
        if (!copied) return std::unexpected(fmt::format("{}: {}", path_text(p), copied.error()));
        if (!*copied) not_audio->push_back(p);
        // What begins as a sound must decode as one too: the copy is what
        // a pad would play, so the copy is what is judged.
        if (*copied && judged && unholdable)
          if (auto why = sound_refusal(target)) {
            std::error_code rec;
            fs::remove(target, rec);
            unholdable->emplace_back(p, std::move(*why));
          }
      }
    }
    it.increment(ec);
    if (ec) return failed(source, ec);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> copy_dir_cancellable(const fs::path& source, const fs::path& destination,
                                                      const std::atomic<bool>& cancel) {
  // Copying into its own source would copy the copy again, without end.
  if (is_within(destination, source))
    return std::unexpected(fmt::format("Cannot copy {} into itself ({}).", path_text(source), path_text(destination)));
  return copy_tree(source, destination, [&] { return cancel.load(std::memory_order_relaxed); }, nullptr, nullptr);
}

std::expected<void, std::string> detail::copy_kit_sounds(const fs::path& source, const fs::path& destination,
                                                 const std::function<bool()>& cancelled,
                                                 std::vector<fs::path>& not_audio, std::vector<fs::path>& links,
                                                 std::vector<std::pair<fs::path, std::string>>& unholdable) {
  if (is_within(destination, source))
    return std::unexpected(fmt::format("Cannot copy {} into itself ({}).", path_text(source), path_text(destination)));
  return copy_tree(source, destination, cancelled, &not_audio, &links, &unholdable);
}

bool has_image_extension(std::string_view path_text_) {
  const auto name = final_name(fs::path(std::string(path_text_)));
  if (!name) return false;
  const auto ext = raw_extension(*name);
  if (!ext || !valid_utf8(*ext)) return false;
  const std::string e = text::to_lower(*ext);
  return e == "png" || e == "jpg" || e == "jpeg" || e == "bmp" || e == "gif" || e == "tif" || e == "tiff" ||
         e == "webp";
}

bool is_cover_candidate(const fs::path& path) {
  if (!is_existing_file(path)) return false;
  const auto ext = lower_extension(path);
  if (!ext || (*ext != "jpg" && *ext != "jpeg" && *ext != "png")) return false;
  return !is_junk_name(entry_name_text(path));
}

bool is_track_data_file(const fs::path& path) {
  if (!is_existing_file(path)) return false;
  const auto ext = lower_extension(path);
  return ext && *ext == "xtd";
}

bool is_audio_file(const fs::path& path) {
  if (!is_existing_file(path)) return false;
  const auto ext = lower_extension(path);
  return ext && is_sample_extension(*ext);
}

std::optional<LayerSampleRef> layer_sample_ref(const boost::json::object& layer) {
  const auto* file = layer.if_contains("sampleFile");
  if (!file || !file->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim(std::string_view(file->get_string()));
  if (trimmed.empty()) return std::nullopt;
  LayerSampleRef ref;
  ref.file = std::string(trimmed);
  if (const auto* name = layer.if_contains("sampleName"); name && name->is_string())
    ref.name = std::string(name->get_string());
  return ref;
}

std::uint64_t picture_rank(std::string_view path_text_, std::string_view excluded_name) {
  const auto depth = static_cast<std::uint64_t>(std::count(path_text_.begin(), path_text_.end(), '/'));
  std::string name;
  if (const auto n = final_name(fs::path(std::string(path_text_))); n && valid_utf8(*n)) name = text::to_lower(*n);
  const std::string excluded = text::to_lower(excluded_name);
  std::uint64_t cls = 2;
  if (name == excluded)
    cls = 4;
  else if (name.size() >= 10 && name.starts_with("expansion."))
    cls = 0;
  else if (name.starts_with("cover") || name.starts_with("art") || name.starts_with("front"))
    cls = 1;
  return depth * 10 + cls;
}

bool picture_rank_before(const fs::path& a, const fs::path& b) {
  return picture_rank(path_text(a), "") < picture_rank(path_text(b), "");
}

}  // namespace expansion_builder

// Kit download: a finished kit folder goes into the user's Downloads folder as
// a folder of its own name and as a zip archive of that folder beside it, so
// the user can carry it to another machine or device.
//
// The archive is written in process (no archiver program is started: a kit
// name beginning with "-" would read as options, and not every system's
// archiver writes zip) under a temporary name and renamed into place once it
// is complete; a failed archive is reported instead of a success that names a
// missing file. The user's kit folder is only read: the programs are tidied
// and the expansion pruned in the copy, which is staged beside its place and
// swapped in. A folder or an archive in Downloads that the engine did not
// write is never replaced or pruned: the download then takes the next free
// sibling name ("Deep House 2" and "Deep House 2.zip"), and the reply names it.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/audio_engine.h"
#include "json/writer.h"
#include "kitgen/kit_editing.h"
#include "kitgen/shared_services.h"
#include "mpc_exporter/mpc_exporter.h"
#include "mpc_exporter/pad_room.h"
#include "ownership/ownership.h"
#include "platform/home.h"
#include "platform/paths.h"
#include "text/text.h"
#include "text/utf8.h"

namespace kitgen {

namespace fs = std::filesystem;

namespace {

// Files kept out of a download, relative to the kit folder, each with why.
using LeftOut = std::vector<std::pair<std::string, std::string>>;

DownloadKitReply failure(unsigned status, std::string message) {
  DownloadKitReply r;
  r.status = status;
  r.error = std::move(message);
  return r;
}

// One archive being written; frees libarchive's handle on every path out.
class ZipWriter {
 public:
  // With `left_out`, a file no pad can hold is not packed and is named there
  // (a sparse 4 GB sound would otherwise be read and packed byte for byte).
  explicit ZipWriter(int fd, LeftOut* left_out = nullptr) : a_(archive_write_new()), left_out_(left_out) {
    if (a_ == nullptr) {
      error_ = "Out of memory";
      return;
    }
    // Names as UTF-8 (flagged, so every unzip reads them alike). Sampled
    // audio shrinks little under deflate: the fastest level keeps nearly all
    // of the gain at almost twice the speed of the default.
    if (archive_write_set_format_zip(a_) != ARCHIVE_OK ||
        archive_write_set_options(a_, "zip:hdrcharset=UTF-8,zip:compression-level=1") < ARCHIVE_WARN ||
        archive_write_open_fd(a_, fd) != ARCHIVE_OK)
      fail();
  }
  ~ZipWriter() {
    if (a_ != nullptr) archive_write_free(a_);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The folder `disk` as `name` + "/" and everything below it, in name order.
  void add_tree(const fs::path& disk, const std::string& name) {
    if (root_.empty()) root_ = disk;
    struct stat st {};
    if (::lstat(disk.c_str(), &st) != 0) {
      error_ = std::string(std::strerror(errno)) + ": " + disk.string();
      return;
    }
    add_entry(disk, name, st);
  }

  void close() {
    if (ok() && archive_write_close(a_) != ARCHIVE_OK) fail();
  }

 private:
  void fail() {
    const char* e = a_ != nullptr ? archive_error_string(a_) : nullptr;
    error_ = e != nullptr ? e : "Unknown archive error";
  }

  archive_entry* new_entry(const std::string& name, const struct stat& st) {
    archive_entry* e = archive_entry_new();
    // Every name is flagged as UTF-8, so one that is not (a stray file named
    // in another encoding) gets U+FFFD for its bad bytes: a flagged name that
    // does not decode makes common unzip tools refuse the whole archive.
    archive_entry_set_pathname_utf8(e, text::lossy_utf8(name).c_str());
    archive_entry_set_perm(e, st.st_mode & 07777);
    archive_entry_set_mtime(e, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return e;
  }

  bool write_header(archive_entry* e) {
    const int rc = archive_write_header(a_, e);
    archive_entry_free(e);
    if (rc < ARCHIVE_WARN) {
      fail();
      return false;
    }
    return true;
  }

  void add_entry(const fs::path& disk, const std::string& name, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
      archive_entry* e = new_entry(name + "/", st);
      archive_entry_set_filetype(e, AE_IFDIR);
      if (!write_header(e)) return;
      std::vector<fs::path> children;
      std::error_code ec;
      for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
      if (ec) {
        error_ = ec.message() + ": " + disk.string();
        return;
      }
      std::sort(children.begin(), children.end());
      for (const auto& child : children) {
        if (!ok()) return;
        // The engine's record of its own files stays with the folder it
        // describes; unpacked elsewhere it would claim the producer's files.
        if (disk == root_ && child.filename() == ownership::kRecordName) continue;
        add_tree(child, name + "/" + child.filename().string());
      }
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(disk, ec);
      if (ec) {
        error_ = ec.message() + ": " + disk.string();
        return;
      }
      archive_entry* e = new_entry(name, st);
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink_utf8(e, text::lossy_utf8(target.string()).c_str());
      write_header(e);
    } else if (S_ISREG(st.st_mode)) {
      if (left_out_ != nullptr)
        if (auto why = mpc_exporter::no_pad_holds(disk)) {
          left_out_->emplace_back(disk.lexically_relative(root_).generic_string(), std::move(*why));
          return;
        }
      add_file(disk, name, st);
    }
    // Sockets, pipes and devices have no place in a kit archive.
  }

  void add_file(const fs::path& disk, const std::string& name, const struct stat& st) {
    const int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error_ = std::string(std::strerror(errno)) + ": " + disk.string();
      return;
    }
    archive_entry* e = new_entry(name, st);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_size(e, st.st_size);
    if (write_header(e)) {
      std::vector<char> buf(1 << 18);
      la_int64_t left = st.st_size;
      while (left > 0) {
        const ssize_t n = ::read(fd, buf.data(), static_cast<std::size_t>(std::min<la_int64_t>(left, buf.size())));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          error_ = std::string(std::strerror(errno)) + ": " + disk.string();
          break;
        }
        if (n == 0) {
          error_ = "File changed while it was packed: " + disk.string();
          break;
        }
        if (archive_write_data(a_, buf.data(), static_cast<std::size_t>(n)) < 0) {
          fail();
          break;
        }
        left -= n;
      }
    }
    ::close(fd);
  }

  archive* a_;
  std::string error_;
  fs::path root_;  // the folder packed
  LeftOut* left_out_ = nullptr;
};

}  // namespace

std::string download_kit_name(std::string_view kit_dir) {
  const fs::path p{std::string(kit_dir)};
  std::optional<fs::path> last;
  for (const auto& c : p) {
    if (c.empty() || c == ".") continue;
    last = c;
  }
  if (!last || *last == ".." || *last == p.root_directory() || *last == p.root_name())
    return std::string(kFallbackDownloadName);
  const std::string name = last->string();
  if (!text::valid_utf8(name) || text::trim(name).empty()) return std::string(kFallbackDownloadName);
  return name;
}

fs::path download_folder() {
  if (auto d = platform::downloads_dir()) return *d;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

namespace {

// The archive of the folder `disk`, whose entries are named below `name`,
// written whole to the hidden file that will become `archive`. Returns that
// file; on failure nothing is left.
std::expected<fs::path, std::string> write_zip_part(const fs::path& disk, const std::string& name,
                                                    const fs::path& archive, LeftOut* left_out = nullptr) {
  const fs::path temp = mpc_exporter::hidden_sibling(archive, "part");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)) + ": " + temp.string());
  std::string error;
  {
    ZipWriter zip(fd, left_out);
    if (zip.ok()) zip.add_tree(disk, name);
    zip.close();
    if (!zip.ok()) error = zip.error();
  }
  if (error.empty() && ::fsync(fd) != 0) error = std::string(std::strerror(errno)) + ": " + temp.string();
  if (::close(fd) != 0 && error.empty()) error = std::string(std::strerror(errno)) + ": " + temp.string();
  if (!error.empty()) {
    std::error_code ec;
    fs::remove(temp, ec);
    return std::unexpected(error);
  }
  return temp;
}

// The finished archive `temp` renamed over `archive`.
std::expected<void, std::string> move_zip_in(const std::expected<fs::path, std::string>& temp,
                                             const fs::path& archive) {
  if (!temp) return std::unexpected(temp.error());
  std::error_code ec;
  fs::rename(*temp, archive, ec);
  if (ec) {
    const std::string error = ec.message() + ": " + archive.string();
    fs::remove(*temp, ec);
    return std::unexpected(error);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_folder_zip(const fs::path& root, const std::string& name,
                                                  const fs::path& archive) {
  // What an interrupted archive left beside this one goes first.
  mpc_exporter::sweep_write_leftovers(archive.parent_path());
  return move_zip_in(write_zip_part(root / name, name, archive), archive);
}

DownloadKitReply download_kit_handler(const std::optional<std::string>& kit_dir,
                                      const std::function<void(const fs::path&)>& tidy) {
  if (!kit_dir || text::trim(*kit_dir).empty()) return failure(400, "Missing kit_dir parameter");
  const fs::path kit{*kit_dir};
  {
    std::error_code ec;
    const auto st = fs::status(kit, ec);
    if (ec || !fs::exists(st)) return failure(404, "Kit directory not found: " + *kit_dir);
  }

  const fs::path downloads = download_folder();
  {
    std::error_code ec;
    fs::create_directories(downloads, ec);  // a failure shows up as the copy's
  }
  const std::string name = download_kit_name(*kit_dir);
  if (!mpc_exporter::is_mpc_kit_folder(kit)) return failure(400, std::string(mpc_exporter::kNotAnMpcKit));

  // The user's folder is only read. Everything that tidies works on a fresh
  // copy, and only a folder and an archive the engine wrote are replaced.
  auto zip_free = [&](const fs::path& folder, const std::string& candidate) {
    const fs::path zip = downloads / (candidate + ".zip");
    std::error_code ec;
    return !fs::exists(fs::symlink_status(zip, ec)) || ownership::owns_beside(folder, candidate + ".zip");
  };
  ownership::InstallPlan plan;
  plan.source = kit;
  plan.parent = downloads;
  plan.name = name;
  plan.tidy = tidy;
  plan.adopt = mpc_exporter::is_engine_kit_folder;
  plan.adopted_record = mpc_exporter::legacy_kit_record;
  plan.name_usable = [&](const std::string& candidate) { return zip_free(downloads / candidate, candidate); };
  // A file no pad can hold is neither copied nor packed: the kit goes
  // without it, and the reply names it.
  plan.leave_out = [](const fs::path& file) { return mpc_exporter::no_pad_holds(file); };
  // The archive is made from the finished copy before it moves in, and moves
  // in right after it: a download cut short leaves the earlier folder and its
  // own archive, never a new folder beside the archive of an old one.
  bool zip_failed = false;
  LeftOut not_packed;  // what the stage holds that the archive does not: a large file carried over
  plan.beside = [&](const fs::path& stage,
                    const std::string& chosen) -> ownership::Result<std::vector<std::pair<fs::path, std::string>>> {
    const std::string zip_name = chosen + ".zip";
    not_packed.clear();
    auto part = write_zip_part(stage, chosen, downloads / zip_name, &not_packed);
    if (!part) {
      zip_failed = true;
      return std::unexpected(part.error());
    }
    return std::vector<std::pair<fs::path, std::string>>{{std::move(*part), zip_name}};
  };
  auto installed = ownership::install_copy(plan);
  if (!installed)
    return failure(500,
                   (zip_failed ? "Failed to write the kit archive: " : "Failed to save kit folder to Downloads: ") +
                       installed.error());
  const fs::path copy = installed->folder;
  const std::string saved = copy.filename().string();
  LeftOut left_out = installed->left_out;
  left_out.insert(left_out.end(), not_packed.begin(), not_packed.end());
  // The archive's name is decided as it moves in: one saved under it
  // meanwhile (a browser finishing a download) stays, and ours goes beside.
  fs::path archive = downloads / (installed->beside.empty() ? saved + ".zip" : installed->beside.front());
  // A kit that already is its own copy in Downloads keeps its name; only its
  // archive may need another, and is written now.
  if (!installed->copied) {
    mpc_exporter::sweep_write_leftovers(downloads);
    auto part = write_zip_part(copy, saved, archive, &left_out);
    if (!part) return failure(500, "Failed to write the kit archive: " + part.error());
    ownership::PublishRules rules;
    rules.replaceable = [&](const fs::path& at) { return ownership::owns_beside(copy, at.filename().string()); };
    auto put = ownership::publish_file(*part, archive, rules);
    if (!put) return failure(500, "Failed to write the kit archive: " + put.error());
    archive = *put;
    (void)ownership::note_beside(copy, archive.filename().string());
  }

  const std::string downloads_text = audio_engine::path_text(downloads);
  DownloadKitReply r;
  r.kit_name = saved;
  r.downloads_dir = downloads_text;
  r.kit_folder = audio_engine::path_text(copy);
  r.zip_path = audio_engine::path_text(archive);
  std::string message = "Saved '" + saved + "' and '" + archive.filename().string() +
                        "' directly to your Downloads folder (" + downloads_text + ")";
  if (!left_out.empty())
    message += "; " + std::to_string(left_out.size()) + (left_out.size() == 1 ? " file was" : " files were") +
               " left out: " + mpc_exporter::named_left_out(left_out);
  r.message = std::move(message);
  r.left_out = records::left_out_files(left_out);
  return r;
}

}  // namespace kitgen

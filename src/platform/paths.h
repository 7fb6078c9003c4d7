// Paths that come from outside the engine, and looking at what they name.
//
// Request bodies, query strings, dialog answers and drops carry paths as text.
// Every one of them becomes a file-system path here and nowhere else: a NUL
// byte ends a name in every system call, so "tones\0junk" would quietly name
// the folder "tones" (and "/etc/passwd\0.wav" a file the caller never named).
// Such a text names no file at all, and the error it gives is the system's own
// "no such file", so each route answers it with the reply it has for a
// missing path.
//
// Looking at what a path names never opens it: opening a FIFO waits for a
// writer, and a device can be read without end. Files to be read are opened
// without blocking and checked on the open descriptor, so a FIFO swapped in
// between the look and the open is refused all the same.
//
// The folder walk lists each folder once by (device, inode), never enters a
// link below its root and stats every file it selects, so a loop of links or
// bind mounts ends and a broken link is left out.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// The path that `text` names, byte for byte; the "no such file" error when the
// text holds a NUL byte and so names no file.
std::expected<std::filesystem::path, std::error_code> path_from_text(std::string_view text);

// The "no such file" error of the first text that names no file, nothing when
// each of them names one.
std::optional<std::error_code> first_unnamed(std::span<const std::string> texts);
std::optional<std::error_code> first_unnamed(std::initializer_list<std::string_view> texts);

// What a path names, links followed. `none` when its metadata cannot be read
// (missing, a broken link or a loop of links, no access); `special` for FIFOs,
// sockets and devices, which a reader must never open.
enum class FileKind { none, regular, folder, special };
FileKind file_kind(const std::filesystem::path& path);

// A file opened for reading; closed when the handle goes.
class ReadFile {
 public:
  ReadFile() = default;
  ReadFile(int fd, std::uint64_t size, std::int64_t mtime_ns = 0) : fd_(fd), size_(size), mtime_ns_(mtime_ns) {}
  ReadFile(ReadFile&& o) noexcept : fd_(o.fd_), size_(o.size_), mtime_ns_(o.mtime_ns_) { o.fd_ = -1; }
  ReadFile& operator=(ReadFile&& o) noexcept;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  ~ReadFile();

  int fd() const { return fd_; }
  // Hands the descriptor to a caller that closes it itself.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  std::uint64_t size() const { return size_; }  // as fstat saw it at the open
  // Modification time in nanoseconds since the epoch, as fstat saw it at the open.
  std::int64_t mtime_ns() const { return mtime_ns_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::int64_t mtime_ns_ = 0;
};

// Opens a regular file for reading, links followed. A folder, FIFO, socket or
// device is refused at once (EISDIR for a folder, ENXIO otherwise) without
// waiting for anyone; the descriptor reads blocking as usual afterwards.
// `Blocking::as_opened` leaves the non-blocking flag the open used on the
// descriptor, which reads of a regular file do not heed: two system calls
// less per file, for a reader that opens many small files and only reads them.
enum class Blocking { restored, as_opened };
std::expected<ReadFile, std::error_code> open_regular_file(const std::filesystem::path& path,
                                                           Blocking blocking = Blocking::restored);

// Walks the tree below `root` (a folder; a root that is a link is followed)
// and reports each regular file whose name `want` accepts, as the root text
// joined with the names below it by "/". Links to folders below the root are
// not entered; a folder already listed (the same device and inode) is not
// listed again; a folder that cannot be opened is skipped. An accepted name
// that the folder lists as a regular file is reported as it is; a link, or a
// name whose kind the folder does not tell, is stat'ed with links followed and
// reported only when that names a regular file. One folder is open at a time.
// The order of the reports is the walk's.
void walk_files(const std::string& root, const std::function<bool(std::string_view name)>& want,
                const std::function<void(std::string&& path)>& found);

// The same walk by the same rules, shared by several threads: each call of
// `list_next` takes one folder that waits to be listed, lists it and hands
// that folder's accepted files to `found` on the calling thread (each file
// once in the whole walk; nothing when none was accepted). The folders found
// in it wait for the next calls. Each thread holds one folder open at a time.
// Taken in turn by one thread, the folders and files come in walk_files' order.
class SharedWalk {
 public:
  SharedWalk(std::string root, std::function<bool(std::string_view name)> want);
  SharedWalk(const SharedWalk&) = delete;
  SharedWalk& operator=(const SharedWalk&) = delete;
  ~SharedWalk();

  // False when no folder was waiting (other threads may still be listing).
  bool list_next(const std::function<void(std::vector<std::string>&& paths)>& found);
  // A folder waits to be listed.
  bool waiting() const;
  // Every folder is listed: none waits and none is being listed.
  bool finished() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// walk_files on `threads` threads (0: one per core): the same files, reported
// in no fixed order; calls of `found` never overlap.
void walk_files_parallel(const std::string& root, const std::function<bool(std::string_view name)>& want,
                         const std::function<void(std::string&& path)>& found, unsigned threads);

// Whether `inner` is `outer` or lies below it, compared name by name; give
// both in canonical form (canonical_or_lexical) so links and ".." cannot lie.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The canonical form of `p` as far as it exists, else its absolute lexical
// form; never with a trailing separator.
std::filesystem::path canonical_or_lexical(const std::filesystem::path& p);

}  // namespace platform

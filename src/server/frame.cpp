// The frame's own endpoints. They touch no shared state.
#include "server/frame.h"

#include "artwork/artwork.h"
#include "audio/audio_engine.h"
#include "dialogs/dialogs.h"
#include "json/writer.h"
#include "kitgen/shared_services.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/home.h"
#include "platform/paths.h"
#include "records/frame_replies.h"
#include "records/sample_info.h"
#include "records/status_replies.h"
#include "text/text.h"
#include "text/utf8.h"
#include "platform/path_text.h"

#include <boost/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

namespace server {

namespace fs = std::filesystem;

namespace {

const std::array<std::string_view, 7> kAudioExtensions = {"wav", "mp3", "aif", "aiff", "flac", "ogg", "snd"};
const std::array<std::string_view, 8> kImageExtensions = {"png", "jpg", "jpeg", "webp", "tif", "tiff", "bmp", "gif"};

using platform::path_text;

// The last component of a path text: a trailing separator does not hide the
// name of the folder it ends (so "kicks.wav/" is looked up, and found to be
// no file, like "kicks.wav"), and a path ending in ".." keeps that name.
std::string final_component(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const auto cut = text.rfind('/');
  return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

http::Response handle_root() {
  return http::json_reply(records::StatusMessageReply{"ok", "Tessaloop engine is running"}.serialize());
}

http::Response handle_play(PlayQuery q) {
  if (!q.filepath) return http::text_reply(400, "Missing filepath");
  const std::string cleaned = kitgen::clean_path_input(*q.filepath);
  const auto path = platform::path_from_text(cleaned);
  if (!path) return http::text_reply(404, "File not found");
  const std::string name = final_component(cleaned);
  std::string ext;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0 && name != "..") ext = name.substr(dot + 1);
  static const std::array<std::string_view, 14> allowed = {"wav",  "mp3", "aif", "aiff", "flac", "ogg",  "jpg",
                                                           "jpeg", "png", "gif", "bmp",  "tif",  "tiff", "webp"};
  const std::string lext = ascii_lower(ext);
  bool ok = !ext.empty() && text::valid_utf8(ext);
  if (ok) {
    ok = false;
    for (auto a : allowed)
      if (a == lext) ok = true;
  }
  if (!ok) return http::text_reply(403, "Only audio and image files can be played");
  if (platform::file_kind(*path) != platform::FileKind::regular) return http::text_reply(404, "File not found");
  // Opened without blocking: a FIFO put in the file's place since the look
  // above is refused instead of holding this connection forever.
  auto file = platform::open_regular_file(*path);
  if (!file) {
    if (file.error() == std::errc::no_such_device_or_address || file.error() == std::errc::is_a_directory)
      return http::text_reply(404, "File not found");
    return http::text_reply(500, "Cannot open file");
  }
  // The name alone makes no sound: a file (or a link to one) named like a
  // sound or a picture is served only when it opens as one, the test the
  // library's scan puts a sound to. The file looked at is the one opened
  // (through its descriptor), so nothing put in its place meanwhile is.
  {
    const fs::path opened = fs::path("/proc/self/fd") / std::to_string(file->fd());
    const bool audio = std::ranges::find(kAudioExtensions, lext) != kAudioExtensions.end();
    if (audio ? !audio_engine::probe_sound(opened) : !artwork::claimed_decode_bytes(opened))
      return http::text_reply(403, "Only audio and image files can be played");
  }
  // Streamed as it is read: a sound of any size costs one buffer, not its
  // length in memory, and the first bytes go out at once.
  auto source = std::make_shared<platform::ReadFile>(std::move(*file));
  const std::uint64_t length = source->size();

  const std::string lower = text::to_lower(cleaned);
  struct Type {
    std::string_view suffix, type;
  };
  static const Type types[] = {{".wav", "audio/wav"},   {".mp3", "audio/mpeg"},  {".aif", "audio/aiff"},
                               {".aiff", "audio/aiff"}, {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
                               {".png", "image/png"},   {".webp", "image/webp"}, {".gif", "image/gif"},
                               {".bmp", "image/bmp"},   {".tif", "image/tiff"},  {".tiff", "image/tiff"}};
  std::string ctype = "application/octet-stream";
  for (const auto& t : types)
    if (lower.ends_with(t.suffix)) ctype = std::string(t.type);
  http::Response r;
  r.status = 200;
  r.content_type = ctype;
  r.stream_length = length;
  r.read_chunk = [source](char* buf, std::size_t n) -> long {
    for (;;) {
      const ssize_t got = ::read(source->fd(), buf, n);
      if (got < 0 && errno == EINTR) continue;
      return static_cast<long>(got);
    }
  };
  return r;
}

namespace {

dialogs::Filter audio_filter() { return {"Audio Files", {kAudioExtensions.begin(), kAudioExtensions.end()}}; }

// A dialog's answer is outside text too: a path that names no file is no
// choice, and a dialog left with no choice was cancelled.
std::optional<std::vector<fs::path>> chosen_paths(std::optional<std::vector<fs::path>> answer) {
  if (!answer) return answer;
  std::vector<fs::path> kept;
  for (auto& p : *answer)
    if (auto named = platform::path_from_text(p.native())) kept.push_back(std::move(*named));
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace

http::Response handle_pick_folder() {
  dialogs::Request req;
  req.kind = dialogs::Request::Folder;
  auto chosen = chosen_paths(dialogs::backend()->show(req));
  records::PickedFolderReply reply;
  if (chosen && !chosen->empty()) reply.folder_path = path_text(chosen->front());
  return http::json_reply(reply.serialize());
}

http::Response handle_pick_file(PickFileQuery q) {
  const bool image = q.kind && *q.kind == "image";
  dialogs::Request req;
  req.kind = dialogs::Request::File;
  if (image) {
    req.title = "Choose cover artwork";
    req.filter = dialogs::Filter{"Images", {kImageExtensions.begin(), kImageExtensions.end()}};
  } else {
    req.filter = audio_filter();
  }
  auto chosen = chosen_paths(dialogs::backend()->show(req));
  records::PickedFileReply reply;
  if (chosen && !chosen->empty()) {
    reply.file_path = path_text(chosen->front());
    if (!image) reply.sample = audio_engine::quick_analyze(chosen->front());
  }
  return http::json_reply(reply.serialize());
}

http::Response handle_pick_multiple_files() {
  dialogs::Request req;
  req.kind = dialogs::Request::Files;
  req.filter = audio_filter();
  auto chosen = chosen_paths(dialogs::backend()->show(req));
  records::PickedFilesReply reply;
  reply.cancelled = !chosen || chosen->empty();
  if (!reply.cancelled) {
    for (const auto& p : *chosen) reply.file_paths.push_back(path_text(p));
    for (const auto& p : *chosen) reply.samples.push_back(audio_engine::quick_analyze(p));
  }
  return http::json_reply(reply.serialize());
}

namespace {

std::string hex(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.insert(s.begin(), "0123456789abcdef"[static_cast<unsigned>(v & 0xF)]);
    v >>= 4;
  }
  return s;
}

std::string make_boot_id() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const unsigned __int128 n = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
  std::random_device rd;
  const std::uint32_t r = rd();
  return "boot_" + hex(n) + "_" + hex(r);
}

constexpr std::string_view kBranding = R"({
  "manufacturer": "Quillfen",
  "product": "Tessaloop",
  "tagline": "YOUR SOUNDS. YOUR KITS.",
  "version": "3.10.0",
  "registration_url": null,
  "updates_url": null,
  "palette": {
    "yellow": "#f2cb58",
    "blue": "#69a8f5",
    "green": "#76c7a2",
    "red": "#ed7b79",
    "copper": "#e6a176"
  }
})";

}  // namespace

http::Response handle_session_boot_id() {
  static std::once_flag once;
  static std::string boot_id;
  std::call_once(once, [] { boot_id = make_boot_id(); });
  return http::json_reply(records::BootIdReply{boot_id}.serialize());
}

http::Response handle_studio_branding() {
  static const boost::json::value doc = boost::json::parse(kBranding);
  return http::json_reply(doc);
}

http::Response handle_default_output_dir() {
  records::DefaultOutputDirReply reply;
  reply.path = path_text(mpc_exporter::default_expansions_root());
  // The UI words a producer reads depend on the system the engine runs on:
  // the file manager's name, where home folders live.
#if defined(__APPLE__)
  reply.platform = "macos";
#elif defined(_WIN32)
  reply.platform = "windows";
#else
  reply.platform = "linux";
#endif
  if (const auto home = platform::home_dir()) reply.home = path_text(*home);
  return http::json_reply(reply.serialize());
}

}  // namespace server

// The ledger and the kit sheets. Both files stream through a small buffer into
// a temporary file beside their target; the rename at the end is what makes
// the new version visible.
#include "vault/vault.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "json/writer.h"
#include "text/text.h"

namespace vault {

namespace {

std::string os_error(int err) { return std::system_category().message(err); }

std::optional<std::string> home_text() {
  const char* v = std::getenv("HOME");
  if (!v || !*v || !json::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::int64_t seconds_now(Clock now) {
  if (now) return *now;
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

// One file being written: a hidden name beside the target, a buffer, and the
// first failure, after which every further write is a no-op.
class Replacement {
 public:
  explicit Replacement(fs::path target) : target_(std::move(target)) {
    static std::atomic<unsigned> counter{0};
    tmp_ = target_.parent_path() /
           fmt::format(".{}.{}-{}.tmp", target_.filename().string(), ::getpid(), counter.fetch_add(1));
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) error_ = os_error(errno);
    created_ = fd_ >= 0;
    buf_.reserve(kBuffer);
  }
  ~Replacement() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !done_) ::unlink(tmp_.c_str());
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  Replacement& operator<<(std::string_view s) {
    if (error_) return *this;
    buf_.append(s);
    if (buf_.size() >= kBuffer) flush();
    return *this;
  }

  // Writes what is left, closes and renames over the target.
  std::expected<fs::path, std::string> finish() {
    flush();
    if (fd_ >= 0) {
      if (::close(fd_) != 0 && !error_) error_ = os_error(errno);
      fd_ = -1;
    }
    if (!error_ && ::rename(tmp_.c_str(), target_.c_str()) != 0) error_ = os_error(errno);
    if (error_) return std::unexpected(*error_);
    done_ = true;
    return target_;
  }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;

  void flush() {
    std::size_t off = 0;
    while (!error_ && off < buf_.size()) {
      const ssize_t n = ::write(fd_, buf_.data() + off, buf_.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        error_ = os_error(n < 0 ? errno : ENOSPC);
      else
        off += static_cast<std::size_t>(n);
    }
    buf_.clear();
  }

  fs::path target_, tmp_;
  int fd_ = -1;
  bool created_ = false, done_ = false;
  std::string buf_;
  std::optional<std::string> error_;
};

std::optional<std::string> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

// A front-matter value between double quotes, as YAML reads it back.
std::string yaml_quoted(std::string_view v) {
  std::string out = "\"";
  for (unsigned char c : v) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02x}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// A tag of a tag line: lower case, spaces (and, to keep the line whole, line
// breaks) become "-".
std::string tag_text(std::string_view v) {
  std::string out = text::to_lower(v);
  for (auto& c : out)
    if (c == ' ' || c == '\n' || c == '\r') c = '-';
  return out;
}

std::string code_span(std::string_view v) { return fmt::format("`{}`", v); }

std::string tags_text(const SampleInfo& s) {
  std::string out;
  if (!s.tags) return out;
  for (std::size_t i = 0; i < s.tags->size(); ++i) {
    if (i) out += ", ";
    out += (*s.tags)[i];
  }
  return out;
}

constexpr std::array<std::string_view, 16> kRoleLabels = {
    "Pad 1 (A01) · Kick",
    "Pad 2 (A02) · Snare",
    "Pad 3 (A03) · Clap / Layer",
    "Pad 4 (A04) · 808 / Sub Bass",
    "Pad 5 (A05) · Closed Hat",
    "Pad 6 (A06) · Open Hat",
    "Pad 7 (A07) · Perc 1 (Shaker/Rim)",
    "Pad 8 (A08) · Perc 2 (Conga/Bongo)",
    "Pad 9 (A09) · Low Tom",
    "Pad 10 (A10) · Cowbell/Clave",
    "Pad 11 (A11) · Crash Cymbal",
    "Pad 12 (A12) · Ride Cymbal",
    "Pad 13 (A13) · Vocal Chop",
    "Pad 14 (A14) · Melodic / Guitar Stab",
    "Pad 15 (A15) · Chord / Atmosphere",
    "Pad 16 (A16) · Transition FX / Sweep",
};

}  // namespace

fs::path vault_dir() {
  const auto home = home_text();
  if (!home) return fs::path("./vault");
  const fs::path vault = fs::path(*home) / "Documents" / "Obsidian Vault";
  std::error_code ec;
  if (fs::is_directory(vault, ec)) return vault / "Tessaloop";
  return fs::path(*home) / "Library" / "Application Support" / "mpc-pellucine" / "vault";
}

fs::path resolve_vault_path(std::string_view typed) {
  if (typed == "~" || typed.starts_with("~/"))
    if (const auto home = home_text()) {
      fs::path p(*home);
      if (typed.size() > 2) p /= std::string(typed.substr(2));
      return p;
    }
  return fs::path(std::string(typed));
}

std::string vault_path_text(const fs::path& path) { return json::to_valid_utf8(path.native()); }

std::string key_or_pitch(const SampleInfo& s) {
  if (s.pitch_hz) return fmt::format("{:.1f}Hz", static_cast<double>(*s.pitch_hz));
  return s.note;
}

std::string_view rating_label(std::int32_t rating) {
  if (rating >= 2) return "⭐ Favorite (+2)";
  if (rating == 1) return "👍 Liked (+1)";
  if (rating < 0) return "🚫 Banished (-1)";
  return "";
}

std::string sheet_file_name(std::string_view kit_name) {
  std::string out(kit_name);
  for (auto& c : out) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        c = '_';
        break;
      default:
        if (u < 0x20 || u == 0x7f) c = '_';
    }
  }
  return out + ".md";
}

std::expected<fs::path, std::string> write_preferences_ledger(const fs::path& vault_folder,
                                                              const std::vector<SampleInfo>& sounds, Clock now) {
  if (auto err = make_folder(vault_folder)) return std::unexpected(*err);
  Replacement f(vault_folder / std::string(kLedgerFileName));
  f << "---\n"
    << "type: mpc-preferences-ledger\n"
    << "updated_at: \"" << std::to_string(seconds_now(now)) << "\"\n"
    << "tags: [mpc/preferences, ai/memory, voting-ledger]\n"
    << "---\n"
    << "\n"
    << "# 🗳️ Tessaloop — Sound Voting & Memory Ledger\n\n"
    << "> This ledger stores your thumbs-up / thumbs-down memory profile. Favorited sounds (+1, +2) get weighted "
       "matchmaker priority; banished sounds (-1) are permanently suppressed from future kits.\n\n"
    << "## Rated Sound Ledger\n\n"
    << "| Rating | Sound Name | Category | Key / Pitch | Tags | File Path |\n"
    << "|:---|:---|:---|:---|:---|:---|\n";
  for (const auto& s : sounds) {
    if (s.rating == 0) continue;
    f << "| **" << rating_label(s.rating) << "** | **" << s.filename << "** | " << code_span(s.category_heuristic)
      << " | " << code_span(key_or_pitch(s)) << " | " << tags_text(s) << " | " << code_span(s.filepath) << " |\n";
  }
  return f.finish();
}

std::expected<fs::path, std::string> write_kit_sheets(const fs::path& vault_folder, std::string_view kit_name,
                                                      std::string_view vibe, const std::vector<SampleInfo>& sounds,
                                                      std::string_view target, std::int32_t user_rating, Clock now) {
  const fs::path kits = vault_folder / std::string(kKitsFolder);
  if (auto err = make_folder(kits)) return std::unexpected(*err);
  const std::string root_key = sounds.empty() ? std::string("C") : sounds.front().note;
  const std::string rating = std::to_string(user_rating);
  Replacement f(kits / sheet_file_name(kit_name));
  f << "---\n"
    << "type: mpc-kit\n"
    << "kit_name: " << yaml_quoted(kit_name) << "\n"
    << "vibe: " << yaml_quoted(vibe) << "\n"
    << "root_key: " << yaml_quoted(root_key) << "\n"
    << "target_os: " << yaml_quoted(target) << "\n"
    << "user_rating: " << rating << "\n"
    << "created_at: \"" << std::to_string(seconds_now(now)) << "\"\n"
    << "tags:\n"
    << "  - mpc/kit\n"
    << "  - genre/" << tag_text(vibe) << "\n"
    << "  - key/" << tag_text(root_key) << "\n"
    << "---\n"
    << "\n"
    << "# 🥁 " << kit_name << " — Production Kit Sheet\n"
    << "> Vibe: **" << vibe << "** · Target: **MPC " << target << "** · Root Key: **" << root_key << "** · Rating: **"
    << rating << "★**\n\n"
    << "## Standard Hardware Pad Topography (16-Pad Map)\n\n"
    << "| Pad | Role | Sample Name | Note / Pitch | Category | Tags | File Link |\n"
    << "|:---|:---|:---|:---|:---|:---|:---|\n";
  for (std::size_t i = 0; i < sounds.size() && i < kRoleLabels.size(); ++i) {
    const auto& s = sounds[i];
    std::string link = s.filename;
    for (auto& c : link)
      if (c == '/' || c == '\\') c = '_';
    f << "| **" << std::to_string(i + 1) << "** | " << kRoleLabels[i] << " | [[Samples/" << link << "|" << s.filename
      << "]] | " << code_span(key_or_pitch(s)) << " | " << code_span(s.category_heuristic) << " | " << tags_text(s)
      << " | " << code_span(s.filepath) << " |\n";
  }
  f << "\n## Production Notes\n- Autogenerated by Tessaloop.\n- Compatible with MPC Standalone 3.10+, Ableton Live, "
       "Logic Pro X, and FL Studio.\n\n";
  return f.finish();
}

}  // namespace vault

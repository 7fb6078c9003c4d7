// The list of single files the sample tools wrote into a folder, and the names
// they take beside files of someone else's.
//
// Plain text, one file a line, so a producer who finds it can read it:
//   tessaloop-outputs 1
//   <name>\t<size>\t<modification time in ns>
// "%", tab, line feed and carriage return in a name are written as %25, %09,
// %0A, %0D.
#include <fmt/format.h>

#include <fstream>
#include <map>
#include <mutex>

#include "ownership/ownership.h"
#include "ownership/plain_list.h"

namespace ownership {

namespace {

constexpr std::string_view kOutputsHeader = "tessaloop-outputs 1";

// One list per folder is read, changed and written back whole; writers in
// this process take turns.
std::mutex g_outputs_mutex;

// Name -> the stamps the tool's files under that name had: the one there now
// and, while a write is being published, the one about to replace it.
using Outputs = std::map<std::string, std::set<std::pair<std::uintmax_t, std::int64_t>>>;

Outputs read_outputs(const fs::path& folder) {
  Outputs out;
  const fs::path file = folder / std::string(kOutputsName);
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return out;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kOutputsHeader) return out;
  while (std::getline(in, line)) {
    const auto t2 = line.rfind('\t');
    const auto t1 = t2 == std::string::npos || t2 == 0 ? std::string::npos : line.rfind('\t', t2 - 1);
    if (t1 == std::string::npos) continue;
    try {
      out[detail::unescape_name(std::string_view(line).substr(0, t1))].emplace(
          std::stoull(line.substr(t1 + 1, t2 - t1 - 1)), std::stoll(line.substr(t2 + 1)));
    } catch (...) {
      continue;  // a damaged line claims nothing
    }
  }
  return out;
}

Status write_outputs(const fs::path& folder, const Outputs& list) {
  std::string text(kOutputsHeader);
  text += '\n';
  for (const auto& [name, stamps] : list)
    for (const auto& [size, mtime] : stamps)
      text += fmt::format("{}\t{}\t{}\n", detail::escape_name(name, true), size, mtime);
  return detail::replace_list(folder / std::string(kOutputsName), text);
}

bool wrote_output_locked(const fs::path& file) {
  const auto now = stamp_of(file);  // none for a link or a folder
  if (!now) return false;
  const auto list = read_outputs(file.parent_path());
  const auto it = list.find(file.filename().string());
  return it != list.end() && it->second.contains({now->size, now->mtime_ns});
}

// "stem 2.ext" for n = 2, and so on (candidate_name); `wanted` itself for 1.
fs::path numbered(const fs::path& wanted, unsigned n) {
  if (n <= 1) return wanted;
  const std::string stem = wanted.stem().string();
  return wanted.parent_path() / (candidate_name(stem, n) + wanted.extension().string());
}

}  // namespace

bool wrote_output(const fs::path& file) {
  std::lock_guard guard(g_outputs_mutex);
  return wrote_output_locked(file);
}

Result<fs::path> claim_output(const fs::path& wanted, const std::set<fs::path>& taken) {
  const fs::path folder = wanted.parent_path();
  if (!folder.empty()) sweep_write_leftovers(folder);
  std::lock_guard guard(g_outputs_mutex);
  for (unsigned n = 1; n <= kLastCandidate; ++n) {
    fs::path candidate = numbered(wanted, n);
    if (taken.contains(candidate)) continue;
    std::error_code ec;
    const auto type = fs::symlink_status(candidate, ec).type();
    if (type == fs::file_type::not_found || wrote_output_locked(candidate)) return candidate;
  }
  return std::unexpected(fmt::format("No free name for {} in {}", wanted.filename().string(), folder.string()));
}

Status note_output(const fs::path& file, const fs::path& content) {
  std::lock_guard guard(g_outputs_mutex);
  const auto coming = stamp_of(content.empty() ? file : content);
  if (!coming) return std::unexpected(fmt::format("No file {}", (content.empty() ? file : content).string()));
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  auto list = read_outputs(folder);
  // Under this name: the stamp of what is there now, when it is the tool's,
  // stays until the new file has moved in (a write cut short between the two
  // leaves the earlier file the tool's); older ones go. A rename keeps size
  // and time, so the finished temporary file's stamp is the new file's.
  auto& stamps = list[file.filename().string()];
  std::set<std::pair<std::uintmax_t, std::int64_t>> kept;
  if (const auto now = stamp_of(file); now && stamps.contains({now->size, now->mtime_ns}))
    kept.emplace(now->size, now->mtime_ns);
  kept.emplace(coming->size, coming->mtime_ns);
  stamps = std::move(kept);
  return write_outputs(folder, list);
}

}  // namespace ownership

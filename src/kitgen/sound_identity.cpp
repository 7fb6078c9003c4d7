// Looking through the exporter's shortened pad copies to the sounds they were
// made from, by the kit folder's layout and the pad-number prefix the exporter
// gives every pad file.
#include "kitgen/sound_identity.h"

#include <filesystem>
#include <unordered_map>

#include "mpc_exporter/mpc_exporter.h"

namespace kitgen::detail {

namespace {

constexpr std::string_view kSampleFolderSuffix = "_[TrackData]";

// The last three components of a path (file, folder, the folder above),
// empty where the path has fewer. Both separators count.
struct Tail {
  std::string_view name, parent, grandparent;
};

Tail tail_of(std::string_view path) {
  Tail t;
  std::string_view rest = path;
  auto pop = [&rest]() -> std::string_view {
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
    const auto cut = rest.find_last_of("/\\");
    const std::string_view part = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    return part;
  };
  t.name = pop();
  t.parent = pop();
  t.grandparent = pop();
  return t;
}

bool has_pad_prefix(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits >= 3 && digits + 1 < name.size() && name[digits] == '_';
}

}  // namespace

std::string copy_name_key(std::string_view filepath) {
  // The exporter's own pad name for position 0 starts with "001_".
  return mpc_exporter::pad_sample_file_name(std::filesystem::path(std::string(filepath)), 0).substr(4);
}

bool is_pad_copy(std::string_view filepath, std::string_view kit_folder) {
  const Tail t = tail_of(filepath);
  if (!has_pad_prefix(t.name)) return false;
  if (!kit_folder.empty() && t.parent == kit_folder) return true;
  if (t.parent.size() <= kSampleFolderSuffix.size() || !t.parent.ends_with(kSampleFolderSuffix)) return false;
  return t.grandparent == t.parent.substr(0, t.parent.size() - kSampleFolderSuffix.size());
}

std::vector<std::string> sound_identities(const std::vector<records::SampleInfo>& records,
                                          const std::vector<records::SampleInfo>& pool, std::string_view kit_folder) {
  std::vector<std::string> ids;
  ids.reserve(records.size());
  std::unordered_map<std::string, std::vector<std::size_t>> copies;  // name key -> records
  for (std::size_t i = 0; i < records.size(); ++i) {
    ids.push_back(records[i].filepath);
    if (is_pad_copy(records[i].filepath, kit_folder)) copies[copy_name_key(records[i].filepath)].push_back(i);
  }
  if (copies.empty()) return ids;

  // 0: no source found yet, 1: a source of another category, 2: of the same.
  std::vector<int> rank(records.size(), 0);
  for (const auto& cand : pool) {
    // A copy in the pool is never the source of another copy.
    if (is_pad_copy(cand.filepath, kit_folder)) continue;
    const auto it = copies.find(copy_name_key(cand.filepath));
    if (it == copies.end()) continue;
    for (auto i : it->second) {
      const int r = cand.category_heuristic == records[i].category_heuristic ? 2 : 1;
      if (r > rank[i]) {
        rank[i] = r;
        ids[i] = cand.filepath;
      }
    }
  }
  return ids;
}

}  // namespace kitgen::detail

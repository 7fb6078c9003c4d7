// Browser-style program names for a converted kit. The sample folder and the
// preview follow each renamed program; a name whose sample folder is already
// there counts as taken, because replacing that folder would delete samples
// the producer may still need.
#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"

#include "text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>

namespace expansion_builder {

using namespace detail;

namespace {

constexpr std::string_view kSuffix = "_[TrackData]";
constexpr std::size_t kMaxStem = kMaxProgramStem;

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::uint64_t convert_kit(const fs::path& kit_folder, const std::vector<std::string>& files, Deletes deletes,
                          const std::function<std::string(std::string_view)>& title_of) {
  normalize_kit_programs(kit_folder, deletes);

  std::set<std::string> taken;
  for (const auto& f : files) taken.insert(text::to_lower(f));

  std::uint64_t count = 0;
  for (const auto& rel : files) {
    const fs::path rel_path(rel);
    const std::string file_name = rel_path.filename().native();
    const auto raw_ext = raw_extension(file_name);
    if (!raw_ext || !valid_utf8(*raw_ext)) continue;
    const std::string ext = text::to_lower(*raw_ext);
    if (!is_program_extension(ext)) continue;
    if (rel.find(kSuffix) != std::string::npos) continue;

    const fs::path current = kit_folder / rel_path;
    std::error_code ec;
    const auto st = fs::symlink_status(current, ec);
    if (ec || !fs::exists(st)) continue;
    const bool linked = fs::is_symlink(st);

    const std::string_view stem = raw_stem(file_name);
    if (stem.empty() || !valid_utf8(stem)) continue;

    const bool texture = ext == "xtd" && stem.starts_with("Kit-Texture-");
    const bool already = !texture && std::count(stem.begin(), stem.end(), '-') >= 2;
    if (already) {
      if (ext == "xtd" && !linked) (void)rewrite_program_file(current, stem);
      continue;
    }

    const std::string_view bare_title = texture ? stem.substr(std::string_view("Kit-Texture-").size()) : stem;
    const std::string title = title_of ? title_of(bare_title) : std::string(bare_title);
    // A drum program in the legacy format files with the drum kits.
    const bool drum = ext == "xpm" && legacy_program_is_drum(current);
    const std::string new_stem = browser_name(title, drum ? "xtd" : ext);
    const fs::path parent_rel = rel_path.parent_path();
    const fs::path folder = kit_folder / parent_rel;
    const std::string old_samples_name = std::string(stem) + std::string(kSuffix);

    auto key_of = [&](const std::string& candidate) { return text::to_lower((parent_rel / candidate).native()); };
    auto stem_of = [&](const std::string& candidate) { return std::string(raw_stem(candidate)); };
    // Taken: another file of that name, or a sample folder of that name that
    // is not this program's own.
    auto is_taken = [&](const std::string& candidate) {
      if (text::to_lower(candidate) == text::to_lower(file_name)) return false;
      if (taken.contains(key_of(candidate))) return true;
      const std::string samples = stem_of(candidate) + std::string(kSuffix);
      return samples != old_samples_name && exists_no_follow(folder / samples);
    };
    // A long name is cut so that the program and its sample folder both fit;
    // the numbering that keeps it unique stays whole.
    auto numbered = [&](unsigned n) {
      const std::string tail = n == 1 ? std::string() : fmt::format(" {}", n);
      return fmt::format("{}{}.{}", fit_name(new_stem, kMaxStem - tail.size()), tail, ext);
    };
    std::string candidate = numbered(1);
    for (unsigned n = 2; is_taken(candidate); ++n) candidate = numbered(n);

    const fs::path target = folder / candidate;
    if (target == current) continue;
    fs::rename(current, target, ec);
    if (ec) continue;
    program_renamed(current, target);
    taken.insert(key_of(candidate));

    const std::string cand_stem = stem_of(candidate);
    const fs::path old_samples = folder / old_samples_name;
    const fs::path new_samples = folder / ((valid_utf8(cand_stem) ? cand_stem : new_stem) + std::string(kSuffix));
    // A linked sample folder is renamed as the link itself.
    const auto sst = fs::symlink_status(old_samples, ec);
    if (!ec && (fs::is_directory(sst) || fs::is_symlink(sst)) && !exists_no_follow(new_samples)) {
      fs::rename(old_samples, new_samples, ec);
      // A program whose samples could not follow keeps its old name, so its
      // pads still find them.
      if (ec) {
        std::error_code back;
        fs::rename(target, current, back);
        if (!back) program_renamed(target, current);
        taken.erase(key_of(candidate));
        continue;
      }
    }

    if (ext == "xtd" && !linked) (void)rewrite_program_file(target, cand_stem);

    const fs::path previews = folder / "[Previews]";
    if (fs::is_directory(fs::symlink_status(previews, ec))) {
      const fs::path old_preview = previews / fmt::format("{}.{}.wav", stem, ext);
      const fs::path new_preview = previews / fmt::format("{}.wav", candidate);
      if (old_preview != new_preview && fs::exists(fs::symlink_status(old_preview, ec)))
        fs::rename(old_preview, new_preview, ec);
    }
    ++count;
  }

  normalize_kit_programs(kit_folder, deletes);
  return count;
}

}  // namespace expansion_builder

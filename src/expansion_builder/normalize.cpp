// Folder tidying for kits and installed expansions: track data becomes the
// kit's only program format, and everything the MPC browser does not need is
// removed. Every failure is skipped; these run after copies whose result the
// caller already reported.
#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"

#include "mpc_exporter/mpc_exporter.h"
#include "text/text.h"

#include <functional>

namespace expansion_builder {

using namespace detail;
using text::ascii_iequals;

namespace {

constexpr std::string_view kSampleFolderSuffix = "_[TrackData]";
constexpr std::string_view kPreviews = "[Previews]";

bool is_dir_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

struct TopEntry {
  fs::path path;
  fs::file_type type;
};

// The direct entries of a folder with their own type (links not followed);
// empty when the folder cannot be listed.
std::vector<TopEntry> list_entries(const fs::path& folder) {
  std::vector<TopEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto st = own_status(*it, sec);
    if (sec) continue;
    out.push_back({it->path(), st.type()});
  }
  return out;
}

void remove_all_quiet(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}
void remove_quiet(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

bool has_kit_file_extension(const fs::path& p) {
  const auto ext = lower_extension(p);
  return ext && is_kit_extension(*ext);
}

// Post-order listing of everything inside `folder` (links not followed).
void collect_contents_first(const fs::path& folder, std::vector<TopEntry>& out) {
  for (auto& e : list_entries(folder)) {
    if (e.type == fs::file_type::directory) collect_contents_first(e.path, out);
    out.push_back(std::move(e));
  }
}

bool folder_is_empty(const fs::path& p) {
  std::error_code ec;
  return fs::is_empty(p, ec) && !ec;
}

}  // namespace

bool has_track_twin(const fs::path& legacy_program, const std::vector<fs::path>& track_files) {
  const std::string stem(raw_stem(legacy_program.filename().native()));
  for (const auto& t : track_files)
    if (raw_stem(t.filename().native()) == stem) return true;
  return false;
}

void normalize_kit_programs(const fs::path& kit_folder, Deletes deletes) {
  std::error_code ec;
  std::vector<fs::path> track_files, legacy_programs, sample_folders;
  for (const auto& e : list_entries(kit_folder)) {
    if (e.type == fs::file_type::regular) {
      const auto ext = lower_extension(e.path);
      if (ext == "xtd")
        track_files.push_back(e.path);
      else if (ext == "xpm")
        legacy_programs.push_back(e.path);
    } else if (e.type == fs::file_type::directory) {
      if (e.path.filename().native().ends_with(kSampleFolderSuffix)) sample_folders.push_back(e.path);
    }
  }
  // A kit of legacy programs only is still a valid kit for older targets.
  if (track_files.empty()) return;

  const fs::path previews = kit_folder / std::string(kPreviews);
  // Only the older copy of a track-data program goes (an .xpm of the same
  // stem), and an .xpm that holds no program. Any other .xpm (a keygroup
  // beside the drum kit) is a program of its own and stays.
  if (deletes == Deletes::allowed) {
    for (const auto& p : legacy_programs)
      if (has_track_twin(p, track_files) || !(legacy_program_is_drum(p) || legacy_program_is_keygroup(p)))
        remove_quiet(p);
  }
  if (deletes == Deletes::allowed && is_dir_no_follow(previews)) {
    if (track_files.size() == 1) {
      remove_all_quiet(previews);
    } else {
      for (const auto& e : list_entries(previews)) {
        const std::string name = e.path.filename().native();
        if (valid_utf8(name) && name.ends_with(".xpm.wav")) remove_all_quiet(e.path);
      }
    }
  }

  if (track_files.size() == 1 && sample_folders.size() == 1) {
    if (const auto stem = utf8_stem(track_files[0])) {
      const fs::path wanted = kit_folder / (*stem + std::string(kSampleFolderSuffix));
      if (sample_folders[0] != wanted && !exists_no_follow(wanted)) fs::rename(sample_folders[0], wanted, ec);
    }
  }

  for (const auto& p : track_files)
    if (const auto stem = utf8_stem(p)) (void)rewrite_program_file(p, *stem);
}

void tidy_loose_files(const fs::path& kit_folder) {
  const auto top = list_entries(kit_folder);
  std::vector<TopEntry> inner;
  for (const auto& e : top)
    if (e.type == fs::file_type::directory) collect_contents_first(e.path, inner);

  for (const auto& e : inner) {
    if (e.type == fs::file_type::directory) {
      if (e.path.filename() == kPreviews)
        remove_all_quiet(e.path);
      else if (folder_is_empty(e.path))
        remove_quiet(e.path);
    } else if (!has_kit_file_extension(e.path)) {
      remove_quiet(e.path);
    }
  }

  for (const auto& e : top) {
    if (e.type != fs::file_type::directory) continue;
    if (e.path.filename() == kPreviews)
      remove_all_quiet(e.path);
    else if (folder_is_empty(e.path))
      remove_quiet(e.path);
  }
}

namespace detail {

bool for_each_sample_reference(const boost::json::value& doc, const std::function<void(std::string_view)>& f) {
  auto child = [](const boost::json::object* o, std::string_view key) -> const boost::json::object* {
    const auto* v = o ? o->if_contains(key) : nullptr;
    return v ? v->if_object() : nullptr;
  };
  const boost::json::object* data = child(doc.if_object(), "data");
  const boost::json::object* drum = child(child(data, "program"), "drum");
  const boost::json::value* instruments = drum ? drum->if_contains("instruments") : nullptr;
  if (!instruments || !instruments->is_array()) return false;

  auto visit = [&](const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    f(v && v->is_string() ? std::string_view(v->get_string()) : std::string_view());
  };
  for (const auto& inst : instruments->get_array()) {
    const auto* io = inst.if_object();
    if (!io) continue;
    const auto* layers = io->if_contains("layersv");
    if (!layers || !layers->is_array()) continue;
    for (const auto& layer : layers->get_array())
      if (const auto* lo = layer.if_object()) visit(*lo, "sampleFile");
  }
  if (const auto* samples = data->if_contains("samples"); samples && samples->is_array())
    for (const auto& entry : samples->get_array())
      if (const auto* eo = entry.if_object()) visit(*eo, "path");
  return true;
}

}  // namespace detail

std::optional<std::set<std::string>> referenced_sample_files(const fs::path& program_file) {
  std::set<std::string> names;
  const bool listed = for_each_sample_reference_in(program_file, [&](std::string_view ref) {
    const std::string_view bare = bare_file_name(ref);
    if (!bare.empty()) names.emplace(bare);
  });
  if (!listed) return std::nullopt;
  return names;
}

void prune_expansion_folder(const fs::path& kit_folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::status(kit_folder, ec))) return;
  // The cover that the expansion's own Expansion.xml names stays, whatever the
  // letter case of that file's name.
  const fs::path cover = named_cover(kit_folder).value_or(mpc_exporter::expansion_artwork_path(kit_folder));

  for (const auto& e : list_entries(kit_folder)) {
    if (e.type != fs::file_type::regular) continue;
    const std::string name = e.path.filename().native();
    if (ascii_iequals(name, "Expansion.xml")) continue;
    if (e.path == cover) continue;
    if (has_kit_file_extension(e.path)) continue;
    remove_quiet(e.path);
  }

  tidy_loose_files(kit_folder);

  // Track data down to two sub-folders below the kit.
  std::vector<fs::path> programs;
  fs::recursive_directory_iterator it(kit_folder, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it.depth() >= 2) it.disable_recursion_pending();
    if (is_track_data_file(it->path())) programs.push_back(it->path());
  }

  for (const auto& program : programs) {
    const auto stem = utf8_stem(program);
    if (!stem) continue;
    const fs::path sample_folder = program.parent_path() / (*stem + std::string(kSampleFolderSuffix));
    const auto refs = referenced_sample_files(program);
    // Deleting below a linked folder would reach outside the kit.
    if (!refs || refs->empty() || !is_dir_no_follow(sample_folder)) continue;
    for (const auto& e : list_entries(sample_folder)) {
      if (e.type != fs::file_type::regular) continue;
      if (!refs->contains(path_text(e.path.filename()))) remove_quiet(e.path);
    }
  }
}

}  // namespace expansion_builder

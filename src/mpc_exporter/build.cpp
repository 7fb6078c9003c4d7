// The drum expansion folder of a kit, and the keygroup expansion of one
// tuned sample. Written in place; a failing step ends the build with its
// error and leaves what was written.
#include <set>

#include "mpc_exporter/internal.h"
#include "text/text.h"

namespace mpc_exporter {

namespace {

// Deletions that tidy a folder never fail the build.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}
void remove_all_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}
bool exists_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// root / name created with its parents; on failure once more under the
// default export root.
Result<fs::path> create_kit_folder(const fs::path& root, const std::string& name) {
  fs::path dir = root / name;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) return dir;
  dir = default_expansions_root() / name;
  ec.clear();
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(detail::io_error_text(ec));
  return dir;
}

fs::path output_root(std::string_view output_dir) {
  if (detail::selects_default_root(output_dir)) return default_expansions_root();
  return fs::path(std::string(output_dir));
}

}  // namespace

Result<ExportedKitPackage> build_drum_expansion(std::string_view kit_name, std::vector<records::SampleInfo>& samples,
                                                std::string_view output_dir, bool is_64_zone,
                                                std::string_view target_os, std::optional<float> max_sample_sec,
                                                bool strict_trim) {
  const std::string name = sanitize_kit_name(kit_name);
  auto kit_dir_r = create_kit_folder(output_root(output_dir), name);
  if (!kit_dir_r) return std::unexpected(kit_dir_r.error());
  const fs::path kit_dir = *kit_dir_r;
  const fs::path sample_dir = kit_dir / (name + "_[TrackData]");
  {
    std::error_code ec;
    fs::create_directories(sample_dir, ec);
    if (ec) return std::unexpected(detail::io_error_text(ec));
  }

  std::vector<TrackDataPad> pads;
  std::set<std::string> kept;
  std::size_t trimmed = 0;
  const std::size_t limit = std::min<std::size_t>(samples.size(), is_64_zone ? 64 : 16);
  pads.reserve(limit);
  for (std::size_t i = 0; i < limit; ++i) {
    records::SampleInfo& rec = samples[i];
    const auto last = detail::final_component(rec.filepath);
    if (!last || !detail::valid_utf8(*last)) continue;  // position i is used up all the same
    const fs::path source(rec.filepath);
    const std::string pad_name = pad_sample_file_name(source, i);
    const fs::path dest = sample_dir / pad_name;
    auto outcome = write_pad_sample(source, dest, max_sample_sec, strict_trim);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->trimmed) {
      rec.duration = outcome->duration;
      rec.filepath = dest.string();
      ++trimmed;
    } else if (outcome->duration > 0.0f && rec.duration <= 0.0f) {
      rec.duration = outcome->duration;
    }
    kept.insert(text::to_lower(pad_name));
    std::string stem(detail::split_stem_ext(pad_name).stem);
    if (stem.empty()) stem = "sample";
    pads.push_back({std::move(stem), pad_name, rec.category_heuristic});
  }

  // Files of earlier builds that are not part of this kit.
  {
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(sample_dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      if (it->symlink_status(e2).type() != fs::file_type::regular) continue;
      if (!kept.contains(text::to_lower(it->path().filename().string()))) doomed.push_back(it->path());
    }
    for (const auto& p : doomed) remove_quietly(p);
  }

  if (auto st = write_placeholder_artwork(kit_dir / cover_file_name(name)); !st) return std::unexpected(st.error());
  if (exists_quietly(kit_dir / "Artwork.jpg")) remove_quietly(kit_dir / "Artwork.jpg");

  const fs::path xtd = kit_dir / (name + ".xtd");
  if (auto st = write_track_data(name, pads, xtd, is_64_zone); !st) return std::unexpected(st.error());

  const fs::path legacy = kit_dir / (name + ".xpm");
  if (!target_os.empty() && target_os.front() == '2') {
    if (auto st = write_legacy_drum_program(name, pads, legacy); !st) return std::unexpected(st.error());
    for (const auto& p : pads) {
      const fs::path from = sample_dir / p.file_name;
      if (!exists_quietly(from)) continue;
      const fs::path to = kit_dir / p.file_name;
      if (exists_quietly(to)) remove_quietly(to);
      std::error_code ec;
      fs::rename(from, to, ec);
      if (ec) return std::unexpected(detail::io_error_text(ec));
    }
    const std::string sample_dir_text = sample_dir.string();
    for (auto& rec : samples) {
      if (rec.filepath.starts_with(sample_dir_text)) {
        const auto last = detail::final_component(rec.filepath);
        rec.filepath = (kit_dir / std::string(last.value_or(""))).string();
      }
    }
    remove_quietly(xtd);
    remove_all_quietly(sample_dir);
  } else {
    for (const auto& p : pads) {
      std::error_code ec;
      if (fs::is_regular_file(fs::symlink_status(kit_dir / p.file_name, ec))) remove_quietly(kit_dir / p.file_name);
    }
    if (exists_quietly(legacy)) remove_quietly(legacy);
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(kit_dir, ec), end; !ec && it != end; it.increment(ec))
      if (detail::ascii_lower(it->path().extension().string()) == ".xpm") doomed.push_back(it->path());
    for (const auto& p : doomed) remove_quietly(p);
  }

  // Previews made for earlier contents would be stale.
  if (exists_quietly(kit_dir / "[Previews]")) remove_all_quietly(kit_dir / "[Previews]");

  if (auto st = write_expansion_xml(name, kit_name, kit_dir / "Expansion.xml", "drum"); !st)
    return std::unexpected(st.error());
  return ExportedKitPackage{kit_dir, trimmed};
}

Result<ExportedKitPackage> export_drum_kit(std::string_view kit_name, const std::vector<records::SampleInfo>& samples,
                                           std::string_view output_dir, bool is_64_zone, std::string_view target_os) {
  std::vector<records::SampleInfo> list;
  if (is_64_zone && samples.size() >= 16 && samples.size() <= 63) {
    list.reserve(64);
    for (std::uint64_t p = 0; p < 16; ++p)
      for (std::uint64_t q = 0; q < 4; ++q) {
        records::SampleInfo s = samples[p];
        s.pad_index = p;
        s.quadrant_index = q;
        list.push_back(std::move(s));
      }
  } else {
    list = samples;
  }
  return build_drum_expansion(kit_name, list, output_dir, is_64_zone, target_os, std::nullopt, false);
}

Result<fs::path> build_keygroup_expansion(std::string_view instrument_name, const fs::path& sample_path,
                                          std::uint8_t root_note, float glide_sec, std::string_view output_dir) {
  const std::string name = sanitize_kit_name(instrument_name);
  const fs::path base = output_root(output_dir);
  const std::string folder = name + "_Keygroup";
  fs::path dir = base / folder;
  {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      // Once more under the export root, even when the base already was it.
      dir = default_expansions_root() / folder;
      ec.clear();
      fs::create_directories(dir, ec);
      if (ec) return std::unexpected(detail::io_error_text(ec));
    }
  }

  const std::string sample_file = pad_sample_file_name(sample_path, 0);
  {
    // A byte copy, through a temporary name so a failure never leaves a torn
    // sample under the real one.
    const fs::path dest = dir / sample_file;
    const fs::path tmp = dir / ("." + sample_file + ".tess-tmp");
    std::error_code ec;
    fs::copy_file(sample_path, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, dest, ec);
    if (ec) {
      remove_quietly(tmp);
      return std::unexpected(detail::io_error_text(ec));
    }
  }
  const auto se = detail::split_stem_ext(sample_file);
  std::string sample_name = se.stem.empty() ? std::string("808") : std::string(se.stem);

  if (auto st = keygroup_program_xml(name, sample_file, sample_name, root_note, glide_sec, dir / (name + ".xpm")); !st)
    return std::unexpected(st.error());

  remove_quietly(dir / (name + ".xtd"));
  remove_all_quietly(dir / (name + "_[TrackData]"));
  remove_all_quietly(dir / "[Previews]");
  remove_quietly(dir / "Artwork.jpg");

  if (auto st = write_placeholder_artwork(dir / cover_file_name(name)); !st) return std::unexpected(st.error());
  if (auto st = write_expansion_xml(name, name + " Keygroup", dir / "Expansion.xml", "keygroup"); !st)
    return std::unexpected(st.error());
  return dir;
}

}  // namespace mpc_exporter

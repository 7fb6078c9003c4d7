// The drum expansion folder of a kit, and the keygroup expansion of one
// tuned sample.
//
// A drum kit is built whole in a hidden stage folder beside its place and
// swapped in by one rename, so a crash or a failed step leaves the earlier
// kit as it was, never a program that names samples already deleted. What of
// the earlier folder a rebuild does not replace or tidy away (the user's own
// files, case twins of pad files, sub-folders) is carried into the new one
// under a second name before the swap. A link standing where the kit or its
// sample folder belongs is replaced by a real folder: nothing is written or
// deleted through it.
//
// The keygroup expansion is written in place, its folder made a real one
// first.
#include <fmt/format.h>

#include <cstring>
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
fs::file_type own_type(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

// A folder written in place is a real one: a link standing in its place is
// removed (its target is left alone) and the folder made.
Status make_real_folder(const fs::path& dir) {
  std::error_code ec;
  if (own_type(dir) == fs::file_type::symlink) fs::remove(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(detail::io_error_text(ec));
  return {};
}

fs::path output_root(std::string_view output_dir) {
  if (detail::selects_default_root(output_dir)) return default_expansions_root();
  return fs::path(std::string(output_dir));
}

// Where a drum build goes: the kit folder's place under the root, and a new
// stage beside it. The root is created with its parents and swept of what
// interrupted builds left there. A file of the kit's name (not a folder, not
// a link) is the user's and cannot become the kit folder.
struct Placement {
  fs::path kit_dir;
  fs::path stage;
};
Result<Placement> place_under(const fs::path& root, const std::string& name) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(detail::io_error_text(ec));
  const fs::path kit_dir = root / name;
  const auto type = own_type(kit_dir);
  if (type != fs::file_type::not_found && type != fs::file_type::directory && type != fs::file_type::symlink)
    return std::unexpected(detail::io_error_text(std::make_error_code(std::errc::file_exists)));
  sweep_write_leftovers(root);
  auto stage = detail::make_stage_folder(root);
  if (!stage) return std::unexpected(stage.error());
  return Placement{kit_dir, *stage};
}
// Once more under the default export root when the first root fails.
Result<Placement> place_build(const fs::path& root, const std::string& name) {
  auto p = place_under(root, name);
  if (p) return p;
  return place_under(default_expansions_root(), name);
}

// The parts of a build that decide what of the earlier kit folder stays.
struct BuildNames {
  std::string name;                    // sanitised kit name
  std::string sample_folder;           // name + "_[TrackData]"
  std::set<std::string> pad_files;     // pad file names as written
  std::set<std::string> kept_lowered;  // the same, lower-cased
  std::set<std::string> sources;       // files of the earlier sample folder that records of this build read
  bool legacy = false;
};

// Whether an entry of the earlier sample folder would have survived an
// in-place rebuild: everything but regular files that are not pads of the new
// kit, and but the pads and links that the new kit writes anew.
bool keeps_sample_entry(const fs::path& entry, const BuildNames& b) {
  const std::string file = entry.filename().string();
  if (is_write_leftover(file) || b.pad_files.contains(file)) return false;
  // A sound that a pad of this build still plays from the sample folder (the
  // slices of a chopped loop are kept there) is a source, not a stale pad.
  if (b.sources.contains(file)) return true;
  if (own_type(entry) == fs::file_type::regular) return b.kept_lowered.contains(text::to_lower(file));
  return true;
}

// Whether an entry at the top of the earlier kit folder would have survived:
// not a file the build writes, not a picture, program, preview or track data
// that it replaces or removes.
bool keeps_top_entry(const fs::path& entry, const fs::path& stage, const BuildNames& b) {
  const std::string file = entry.filename().string();
  if (is_write_leftover(file) || exists_quietly(stage / file)) return false;
  if (file == "Artwork.jpg" || file == "[Previews]" || file == b.name + ".xtd" || file == b.sample_folder) return false;
  const auto type = own_type(entry);
  if (b.legacy) return true;
  if (type != fs::file_type::directory && detail::ascii_lower(entry.extension().string()) == ".xpm") return false;
  if (type == fs::file_type::regular && b.pad_files.contains(file)) return false;
  return true;
}

// Gives what an in-place rebuild of `kit_dir` would have kept a name in the
// stage. Only a real kit folder is read; a link in its place is not ours to
// follow, and a sample folder that is a link is dropped with the old folder
// (the link, not its target).
Status carry_over(const fs::path& kit_dir, const fs::path& stage, const BuildNames& b) {
  if (own_type(kit_dir) != fs::file_type::directory) return {};
  std::error_code ec;
  std::vector<fs::path> top;
  for (fs::directory_iterator it(kit_dir, ec), end; !ec && it != end; it.increment(ec)) top.push_back(it->path());
  if (ec) return std::unexpected(detail::io_error_text(ec) + ": " + kit_dir.string());
  // A folder where the new kit puts a pad file is not ours to remove, and an
  // in-place build could not have written that pad either.
  auto occupied = [&](const fs::path& entry) -> Status {
    if (own_type(entry) != fs::file_type::directory || !b.pad_files.contains(entry.filename().string())) return {};
    return std::unexpected(fmt::format("Failed to write pad sample {}: {}", entry.string(), std::strerror(EISDIR)));
  };
  for (const auto& entry : top) {
    if (entry.filename() == b.sample_folder && !b.legacy && own_type(entry) == fs::file_type::directory) {
      std::vector<fs::path> inner;
      for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) inner.push_back(it->path());
      if (ec) return std::unexpected(detail::io_error_text(ec) + ": " + entry.string());
      for (const auto& e : inner) {
        if (auto st = occupied(e); !st) return st;
        if (keeps_sample_entry(e, b))
          if (auto st = detail::link_tree(e, stage / b.sample_folder / e.filename()); !st) return st;
      }
      continue;
    }
    if (b.legacy)
      if (auto st = occupied(entry); !st) return st;
    if (keeps_top_entry(entry, stage, b))
      if (auto st = detail::link_tree(entry, stage / entry.filename()); !st) return st;
  }
  return {};
}

// A pad of the earlier kit taken into the stage as it is: the pad file the
// earlier build wrote for this position, linked (no byte is copied) when it
// is still a copy of its source, that is, a regular file no older than the
// source (or the source itself). With the earlier build's trim settings the
// cut gives what it gave then: a record it cut names its copy, which a second
// cut leaves as it is, and a source it left whole it leaves whole again. A
// record that names a source longer than the cut allows did not come from
// that build and is written again. None when the pad is not taken over; it is
// then written as any other.
std::optional<PadWriteOutcome> reuse_pad(const fs::path& earlier, const fs::path& source, const fs::path& dest,
                                         float duration, std::optional<float> max_sample_sec) {
  if (duration <= 0.0f || own_type(earlier) != fs::file_type::regular) return std::nullopt;
  std::error_code ec;
  if (!fs::equivalent(source, earlier, ec)) {
    const bool curate = max_sample_sec && *max_sample_sec > 0.05f;
    if (curate && duration - *max_sample_sec > 0.02f) return std::nullopt;
    ec.clear();
    const auto source_time = fs::last_write_time(source, ec);
    if (ec) return std::nullopt;
    const auto pad_time = fs::last_write_time(earlier, ec);
    if (ec || pad_time < source_time) return std::nullopt;
  }
  ec.clear();
  fs::create_hard_link(earlier, dest, ec);
  if (ec) return std::nullopt;
  return PadWriteOutcome{duration, false};
}

// build_drum_expansion's work; the positions `unchanged` marks take their pad
// file from the earlier kit where reuse_pad finds it.
Result<ExportedKitPackage> build_drum(std::string_view kit_name, std::vector<records::SampleInfo>& samples,
                                      std::string_view output_dir, bool is_64_zone, std::string_view target_os,
                                      std::optional<float> max_sample_sec, bool strict_trim,
                                      const std::vector<bool>& unchanged) {
  BuildNames names;
  names.name = sanitize_kit_name(kit_name);
  names.sample_folder = names.name + "_[TrackData]";
  names.legacy = !target_os.empty() && target_os.front() == '2';
  const std::string& name = names.name;
  auto placed = place_build(output_root(output_dir), name);
  if (!placed) return std::unexpected(placed.error());
  const fs::path kit_dir = placed->kit_dir;
  const fs::path stage = placed->stage;
  const fs::path sample_dir = kit_dir / names.sample_folder;  // where the pads end up
  const fs::path stage_samples = stage / names.sample_folder;
  // Any failure from here on leaves the earlier kit untouched.
  auto fail = [&](std::string why) -> Result<ExportedKitPackage> {
    remove_all_quietly(stage);
    return std::unexpected(std::move(why));
  };
  {
    std::error_code ec;
    fs::create_directory(stage_samples, ec);
    if (ec) return fail(detail::io_error_text(ec));
  }

  std::vector<TrackDataPad> pads;
  std::vector<fs::path> written(samples.size());
  std::vector<std::pair<std::size_t, std::string>> cut_paths;  // records shortened, and their pad files
  std::size_t trimmed = 0;
  const std::size_t limit = std::min<std::size_t>(samples.size(), is_64_zone ? 64 : 16);
  pads.reserve(limit);
  for (std::size_t i = 0; i < limit; ++i) {
    records::SampleInfo& rec = samples[i];
    const auto last = detail::final_component(rec.filepath);
    if (!last || !detail::valid_utf8(*last)) continue;  // position i is used up all the same
    const fs::path source(rec.filepath);
    const std::string pad_name = pad_sample_file_name(source, i);
    std::optional<PadWriteOutcome> reused;
    if (i < unchanged.size() && unchanged[i])
      reused = reuse_pad((names.legacy ? kit_dir : sample_dir) / pad_name, source, stage_samples / pad_name,
                         rec.duration, max_sample_sec);
    auto outcome = reused ? Result<PadWriteOutcome>(*reused)
                          : write_pad_sample(source, stage_samples / pad_name, max_sample_sec, strict_trim);
    if (!outcome) return fail(outcome.error());
    if (outcome->trimmed) {
      rec.duration = outcome->duration;
      cut_paths.emplace_back(i, (sample_dir / pad_name).string());
      ++trimmed;
    } else if (outcome->duration > 0.0f && rec.duration <= 0.0f) {
      rec.duration = outcome->duration;
    }
    written[i] = (names.legacy ? kit_dir : sample_dir) / pad_name;
    names.pad_files.insert(pad_name);
    names.kept_lowered.insert(text::to_lower(pad_name));
    if (source.parent_path().lexically_normal() == sample_dir.lexically_normal())
      names.sources.insert(source.filename().string());
    std::string stem(detail::split_stem_ext(pad_name).stem);
    if (stem.empty()) stem = "sample";
    pads.push_back({std::move(stem), pad_name, rec.category_heuristic});
  }

  // A kit written again (a pad swapped, a sync, a new layout) keeps the cover
  // it has, which carry_over brings along; only a kit without one gets the
  // placeholder.
  if (own_type(kit_dir / cover_file_name(name)) != fs::file_type::regular)
    if (auto st = write_placeholder_artwork(stage / cover_file_name(name)); !st) return fail(st.error());

  const fs::path xtd = stage / (name + ".xtd");
  if (auto st = write_track_data(name, pads, xtd, is_64_zone); !st) return fail(st.error());

  if (names.legacy) {
    if (auto st = write_legacy_drum_program(name, pads, stage / (name + ".xpm")); !st) return fail(st.error());
    for (const auto& p : pads) {
      const fs::path from = stage_samples / p.file_name;
      if (!exists_quietly(from)) continue;
      std::error_code ec;
      fs::rename(from, stage / p.file_name, ec);
      if (ec) return fail(detail::io_error_text(ec));
    }
    remove_quietly(xtd);
    remove_all_quietly(stage_samples);
  }

  if (auto st = write_expansion_xml(name, kit_name, stage / "Expansion.xml", "drum"); !st) return fail(st.error());

  if (auto st = carry_over(kit_dir, stage, names); !st) return fail(st.error());
  if (auto st = detail::swap_in_folder(stage, kit_dir); !st) return fail(st.error());

  // The records learn where their shortened copies are once those exist.
  for (const auto& [i, path] : cut_paths) samples[i].filepath = path;
  // A record that named a file in the kit's sample folder names its copy: the
  // file it named may now carry another number, or hold another pad's sound
  // (and for a legacy target the sample folder is gone).
  const std::string sample_dir_text = sample_dir.string();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto& rec = samples[i];
    if (!rec.filepath.starts_with(sample_dir_text)) continue;
    if (!written[i].empty()) {
      rec.filepath = written[i].string();
    } else if (names.legacy) {
      const auto last = detail::final_component(rec.filepath);
      rec.filepath = (kit_dir / std::string(last.value_or(""))).string();
    }
  }
  return ExportedKitPackage{kit_dir, trimmed, std::move(written)};
}

}  // namespace

Result<ExportedKitPackage> build_drum_expansion(std::string_view kit_name, std::vector<records::SampleInfo>& samples,
                                                std::string_view output_dir, bool is_64_zone,
                                                std::string_view target_os, std::optional<float> max_sample_sec,
                                                bool strict_trim) {
  return build_drum(kit_name, samples, output_dir, is_64_zone, target_os, max_sample_sec, strict_trim, {});
}

Result<ExportedKitPackage> rewrite_drum_pads(std::string_view kit_name, std::vector<records::SampleInfo>& samples,
                                             std::span<const std::size_t> changed, std::string_view output_dir,
                                             bool is_64_zone, std::string_view target_os,
                                             std::optional<float> max_sample_sec, bool strict_trim) {
  std::vector<bool> unchanged(samples.size(), true);
  for (const std::size_t i : changed)
    if (i < unchanged.size()) unchanged[i] = false;
  return build_drum(kit_name, samples, output_dir, is_64_zone, target_os, max_sample_sec, strict_trim, unchanged);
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
  if (auto made = make_real_folder(dir); !made) {
    // Once more under the export root, even when the base already was it.
    dir = default_expansions_root() / folder;
    if (auto again = make_real_folder(dir); !again) return std::unexpected(again.error());
  }
  sweep_write_leftovers(dir);

  const std::string sample_file = pad_sample_file_name(sample_path, 0);
  if (auto st = replace_file_with_copy(sample_path, dir / sample_file); !st) return std::unexpected(st.error());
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

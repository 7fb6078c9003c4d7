// A chopped loop as a kit: its slices (one a hit) moved into the kit's sample
// folder, then the track data, Expansion.xml and the placeholder cover, all in
// a hidden stage that moves in whole beside whatever else stands in the
// output folder.
#include <fmt/format.h>

#include <system_error>

#include "audio/audio_engine.h"
#include "auto_producer/auto_producer.h"
#include "json/writer.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ownership/ownership.h"
#include "sample_enhancer/chop_loop.h"
#include "text/utf8.h"

namespace auto_producer {

// A slice is labelled by the hit it was measured to begin with, never by its
// place in the loop; a slice whose sound was not measured is percussion.
std::string_view chop_category(std::span<const std::string> slice_types, std::size_t position) {
  if (position < slice_types.size() && !slice_types[position].empty()) return slice_types[position];
  return "Percussion";
}

std::expected<ChopKit, std::string> package_chop_kit(std::string_view kit_name, const fs::path& kit_dir,
                                                     std::vector<sample_enhancer::ProcessedSampleResult>& slices,
                                                     std::span<const std::string> slice_types) {
  std::error_code ec;
  const fs::path samples = kit_dir / fmt::format("{}_[TrackData]", kit_name);
  fs::create_directories(samples, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<mpc_exporter::TrackDataPad> pads;
  pads.reserve(slices.size());
  for (std::size_t i = 0; i < slices.size(); ++i) {
    auto& slice = slices[i];
    const fs::path source(slice.output_path);
    const fs::path dest = samples / slice.new_filename;
    if (source.lexically_normal() != dest.lexically_normal()) {
      if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found) {
        fs::remove_all(dest, ec);
        if (ec) return std::unexpected(ec.message());
      }
      fs::rename(source, dest, ec);
      if (ec) return std::unexpected(ec.message());
    }
    slice.output_path = audio_engine::path_text(dest);
    const fs::path file(slice.new_filename);
    std::string stem = file.stem().string();
    if (stem.empty() || !text::valid_utf8(stem)) stem = "chop";
    pads.push_back({stem, slice.new_filename, std::string(chop_category(slice_types, i))});
  }
  ChopKit kit;
  kit.xtd_path = kit_dir / fmt::format("{}.xtd", kit_name);
  if (auto w = mpc_exporter::write_track_data(kit_name, pads, kit.xtd_path, false); !w)
    return std::unexpected(w.error());
  if (auto w = mpc_exporter::write_expansion_xml(kit_name, kit_name, kit_dir / "Expansion.xml", "drum"); !w)
    return std::unexpected(w.error());
  kit.artwork_path = mpc_exporter::expansion_artwork_path(kit_dir);
  if (auto w = mpc_exporter::write_placeholder_artwork(kit.artwork_path); !w) return std::unexpected(w.error());
  mpc_exporter::remove_stale_artwork(kit_dir, kit.artwork_path);
  return kit;
}

std::string relocated_path_text(std::string_view path, const fs::path& from, const fs::path& to) {
  const std::string prefix = audio_engine::path_text(from);
  if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')
    return audio_engine::path_text(to) + std::string(path.substr(prefix.size()));
  if (path == prefix) return audio_engine::path_text(to);
  return std::string(path);
}

std::expected<ChopKitResult, std::string> produce_chop_kit(const fs::path& loop, const fs::path& root,
                                                           std::string_view kit_name, std::string_view vibe) {
  const std::string kNotPackaged = "The chops could not be made into a kit, so none were kept: ";
  ownership::FolderPlan plan;
  plan.parent = root;
  plan.name = std::string(kit_name);
  plan.kit = std::string(kit_name);
  plan.fresh = true;  // a new kit: only a vacant place, else beside what stands there
  for (;;) {
    auto txn = ownership::FolderTransaction::begin(plan);
    if (!txn) return std::unexpected(txn.error());
    // The slices carry the kit's name, so each attempt chops under the name
    // it holds.
    const fs::path stage = txn->stage();
    ChopKitResult out;
    out.kit_name = txn->folder_name();
    out.kit_dir = txn->destination();
    // Whatever fails from here leaves nothing: the stage goes with the
    // transaction, so no reply may speak of chops on disk.
    auto slices = sample_enhancer::chop_loop(loop, stage, out.kit_name, vibe, &out.slice_types);
    if (!slices) return std::unexpected(slices.error());
    auto kit = package_chop_kit(out.kit_name, stage, *slices, out.slice_types);
    if (!kit) return std::unexpected(kNotPackaged + kit.error());
    // The record names the kit by the folder it got, so a later write of
    // that kit finds this folder again.
    ownership::Record mine = ownership::record_tree(stage);
    mine.kit = out.kit_name;
    auto done = txn->commit(std::move(mine));
    if (!done) {
      if (!done.error().clash)
        return std::unexpected(kNotPackaged + done.error().text);
      // The producer put something where the kit writes its own: beside it.
      plan.first_attempt = txn->attempt() + 1;
      continue;
    }
    for (auto& slice : *slices) slice.output_path = relocated_path_text(slice.output_path, stage, out.kit_dir);
    out.files.xtd_path = out.kit_dir / kit->xtd_path.filename();
    out.files.artwork_path = out.kit_dir / kit->artwork_path.filename();
    out.slices = std::move(*slices);
    return out;
  }
}

}  // namespace auto_producer

// Packs: a series of kits in one pack folder, which then becomes a single
// expansion with one Expansion.xml and one cover on top (the kits lose their
// own).
#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "audio/audio_engine.h"
#include "auto_producer/auto_producer.h"
#include "kitgen/shared_services.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ownership/ownership.h"
#include "platform/paths.h"

namespace auto_producer {

namespace {

// A kit made in the pack's stage as it reads once the stage is the pack.
void relocate(records::AutoProduceKitResult& kit, const fs::path& from, const fs::path& to) {
  for (std::string* p : {&kit.output_folder, &kit.xtd_path, &kit.xpm_path, &kit.artwork_path})
    *p = relocated_path_text(*p, from, to);
  for (auto& item : kit.samples) item.filepath = relocated_path_text(item.filepath, from, to);
}

}  // namespace

const std::vector<std::string_view>& pack_styles() {
  static const std::vector<std::string_view> styles{
      "Main Foundation", "Late Night Deep",   "Raw Aggressive", "Melodic Vibez",     "Club Banger", "Lo-Fi Dusty",
      "808 Heavyweight", "Percussive Bounce", "Drill Slide",    "Atmospheric Space", "Hard Punch",  "Smooth Soul",
      "Trap Anthem",     "Minimal Pocket",    "Vintage Tape",   "Midnight Ride"};
  return styles;
}

std::expected<PackResult, std::string> produce_pack(const db::LibraryDb& db,
                                                    const records::BatchProducePackPayload& req) {
  const std::string root =
      req.output_dir ? *req.output_dir : audio_engine::path_text(mpc_exporter::default_expansions_root());
  const std::size_t count = std::clamp<std::uint64_t>(req.kit_count, 1, 16);
  const std::string clean_name = mpc_exporter::sanitize_kit_name(req.pack_name);
  auto root_path = platform::path_from_text(root);
  if (!root_path) return std::unexpected("Pack folder could not be created: " + root_path.error().message());
  std::error_code ec;
  fs::create_directories(*root_path, ec);
  if (ec || platform::file_kind(*root_path) != platform::FileKind::folder)
    return std::unexpected("Pack folder could not be created: " + (ec ? ec.message() : std::string("not a folder")));

  // The kits are made in a hidden stage: until the pack moves in whole there
  // is no pack folder, and a stage left by an interrupted run is swept.
  std::optional<fs::path> stage;
  {
    ownership::FolderLock lock(*root_path);
    ownership::sweep_write_leftovers(*root_path);
    auto made = ownership::make_stage_folder(*root_path);
    if (!made) return std::unexpected("Pack folder could not be created: " + made.error());
    stage = *made;
  }
  auto fail = [&](std::string why) -> std::expected<PackResult, std::string> {
    std::error_code ignore;
    fs::remove_all(*stage, ignore);
    return std::unexpected(std::move(why));
  };

  PackResult out;
  out.pack_name = req.pack_name;
  for (std::size_t i = 0; i < count; ++i) {
    records::AutoGenerateKitPayload kit_req;
    kit_req.genre_id = req.genre_id;
    kit_req.kick_style_id = req.kick_style_id;
    kit_req.kit_name = fmt::format("{} \u2014 {}", req.pack_name, pack_styles()[i]);
    kit_req.kit_mode = "standard";
    kit_req.polish_samples = true;
    kit_req.output_dir = audio_engine::path_text(*stage);
    kit_req.artwork_choice = req.artwork_choice;
    kit_req.custom_image_path = req.custom_image_path;
    auto kit = produce_kit(db, kit_req);
    if (!kit) return fail(fmt::format("Error generating kit {}: {}", i + 1, kit.error()));
    out.kits.push_back(std::move(*kit));
  }

  // Everything in the stage is the engine's: the kits lose their own
  // Expansion.xml and covers to the pack's.
  for (const auto& kit : out.kits) {
    const fs::path folder(kit.output_folder);
    const fs::path inner = platform::canonical_or_lexical(folder), outer = platform::canonical_or_lexical(*stage);
    if (!platform::path_within(inner, outer) || inner == outer) continue;
    if (fs::remove(folder / "Expansion.xml", ec)) (void)ownership::note_entries(folder, {}, {"Expansion.xml"});
    mpc_exporter::remove_stale_artwork(folder, fs::path());
  }

  ownership::FolderLock lock(*root_path);
  // A new pack goes beside anything that stands under its name, the
  // producer's folder or an earlier pack alike.
  auto chosen = ownership::free_name(*root_path, clean_name,
                                     [&](const std::string& c) { return ownership::vacant_folder(*root_path / c); });
  if (!chosen) return fail("Pack folder could not be created: " + chosen.error());
  const fs::path pack = *root_path / *chosen;
  const std::string title = *chosen == clean_name ? req.pack_name : *chosen;
  if (auto st = mpc_exporter::write_expansion_xml(*chosen, title, *stage / "Expansion.xml", "drum"); !st)
    return fail("Pack folder could not be written: " + st.error());
  const fs::path cover = *stage / mpc_exporter::cover_file_name(*chosen);

  bool suppressed = req.artwork_choice == "none" || req.artwork_choice == "custom";
  if (req.custom_image_path) {
    if (auto p = platform::path_from_text(kitgen::clean_path_input(*req.custom_image_path)))
      if (write_custom_cover(*p, cover)) suppressed = true;
  }
  if (!suppressed) (void)mpc_exporter::write_placeholder_artwork(cover);

  ownership::Record record = ownership::record_tree(*stage);
  record.kit = *chosen;
  if (auto st = ownership::write_record(*stage, record); !st)
    return fail("Pack folder could not be written: " + st.error());
  if (auto st = ownership::swap_in_folder(*stage, pack); !st)
    return fail("Pack folder could not be written: " + st.error());

  out.pack_folder = audio_engine::path_text(pack);
  for (auto& kit : out.kits) {
    relocate(kit, *stage, pack);
    kit.artwork_path = audio_engine::path_text(pack / cover.filename());
  }
  return out;
}

}  // namespace auto_producer

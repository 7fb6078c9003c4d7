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
#include "platform/paths.h"

namespace auto_producer {

namespace {

// An earlier pack or kit: what the pack road may rewrite and tidy. Any other
// folder with something in it is the user's and is left alone.
bool empty_or_expansion(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  bool empty = true;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    empty = false;
    const fs::path name = it->path().filename();
    const auto ext = name.extension();
    if (name == "Expansion.xml" || ext == ".xtd" || ext == ".xpm") return true;
  }
  return empty;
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
  const fs::path pack = *root_path / clean_name;
  std::error_code ec;
  fs::create_directories(pack, ec);
  if (ec || platform::file_kind(pack) != platform::FileKind::folder)
    return std::unexpected("Pack folder could not be created: " + (ec ? ec.message() : std::string("not a folder")));
  if (!empty_or_expansion(pack))
    return std::unexpected(
        fmt::format("Pack folder {} already holds other files; choose an empty folder or the folder of an earlier pack",
                    audio_engine::path_text(pack)));

  PackResult out;
  out.pack_name = req.pack_name;
  out.pack_folder = audio_engine::path_text(pack);
  for (std::size_t i = 0; i < count; ++i) {
    records::AutoGenerateKitPayload kit_req;
    kit_req.genre_id = req.genre_id;
    kit_req.kick_style_id = req.kick_style_id;
    kit_req.kit_name = fmt::format("{} \u2014 {}", req.pack_name, pack_styles()[i]);
    kit_req.kit_mode = "standard";
    kit_req.polish_samples = true;
    kit_req.output_dir = out.pack_folder;
    kit_req.artwork_choice = req.artwork_choice;
    kit_req.custom_image_path = req.custom_image_path;
    auto kit = produce_kit(db, kit_req);
    if (!kit) return std::unexpected(fmt::format("Error generating kit {}: {}", i + 1, kit.error()));
    out.kits.push_back(std::move(*kit));
  }

  for (const auto& kit : out.kits) {
    const fs::path folder(kit.output_folder);
    const fs::path inner = platform::canonical_or_lexical(folder), outer = platform::canonical_or_lexical(pack);
    if (!platform::path_within(inner, outer) || inner == outer) continue;
    fs::remove(folder / "Expansion.xml", ec);
    mpc_exporter::remove_stale_artwork(folder, fs::path());
  }
  (void)mpc_exporter::write_expansion_xml(clean_name, req.pack_name, pack / "Expansion.xml", "drum");
  const fs::path cover = pack / mpc_exporter::cover_file_name(clean_name);
  fs::remove(pack / "Artwork.jpg", ec);

  bool suppressed = req.artwork_choice == "none" || req.artwork_choice == "custom";
  std::optional<fs::path> custom;
  if (req.custom_image_path) {
    if (auto p = platform::path_from_text(kitgen::clean_path_input(*req.custom_image_path))) {
      custom = *p;
      if (write_custom_cover(*p, cover)) suppressed = true;
    }
  }
  if (!suppressed) (void)mpc_exporter::write_placeholder_artwork(cover);
  mpc_exporter::remove_stale_artwork(pack, cover, custom);
  for (auto& kit : out.kits) kit.artwork_path = audio_engine::path_text(cover);
  return out;
}

}  // namespace auto_producer

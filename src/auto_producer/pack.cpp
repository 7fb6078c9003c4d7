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

struct PackCover {
  bool written = false;
  std::string note;  // why the pack's cover is not the one asked for
};

// The pack's cover at `cover`: the user's picture when it can be used, else
// the placeholder unless "none" or "custom" forbids it, each read back before
// it counts as written.
PackCover make_pack_cover(const records::BatchProducePackPayload& req, const fs::path& cover) {
  PackCover out;
  std::string why;
  if (req.custom_image_path) {
    const std::string cleaned = kitgen::clean_path_input(*req.custom_image_path);
    auto p = platform::path_from_text(cleaned);
    if (cleaned.empty()) {
      why = "Your picture was not used as the pack's cover: no path was given.";
    } else if (!p) {
      why = fmt::format("Your picture {} was not used as the pack's cover: {}.", cleaned, p.error().message());
    } else if (auto w = write_custom_cover(*p, cover); !w) {
      why = fmt::format("Your picture {} was not used as the pack's cover: {}.", cleaned, w.error());
    } else if (auto size = decoded_size(cover); !size) {
      why = fmt::format("The pack's cover made from {} cannot be read back: {}.", cleaned, size.error());
    } else {
      out.written = true;
      return out;
    }
  } else if (req.artwork_choice == "none") {
    why = "No cover was asked for.";
  } else if (req.artwork_choice == "custom") {
    why = "No picture was chosen for the cover.";
  }
  const bool suppressed = req.artwork_choice == "none" || req.artwork_choice == "custom";
  if (!suppressed) {
    if (auto w = mpc_exporter::write_placeholder_artwork(cover); !w) {
      why += fmt::format("{}The placeholder cover could not be written: {}.", why.empty() ? "" : " ", w.error());
    } else if (auto size = decoded_size(cover); !size) {
      why += fmt::format("{}The placeholder cover cannot be read back: {}.", why.empty() ? "" : " ", size.error());
    } else {
      out.written = true;
      // The placeholder is what the pack was to have without a picture.
      if (!why.empty())
        why += fmt::format(" The pack has the plain {} \u00d7 {} placeholder cover.", size->first, size->second);
      out.note = why;
      return out;
    }
  }
  std::error_code ec;
  fs::remove(cover, ec);
  out.note = why + " The pack has no cover, and its Expansion.xml names none.";
  return out;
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
                                                    const records::BatchProducePackPayload& req,
                                                    const records::PadTopographyPreset* layout,
                                                    std::vector<std::string>* layout_not_held) {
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

  ownership::FolderPlan plan;
  plan.parent = *root_path;
  plan.name = clean_name;
  plan.kit = clean_name;
  // A new pack goes beside anything that stands under its name, the
  // producer's folder or an earlier pack alike.
  plan.fresh = true;
  for (;;) {
    // The kits are made in the transaction's hidden stage: until the pack
    // moves in whole there is no pack under its name, only the reserved
    // place, and a run cut short leaves nothing the next write does not sweep.
    auto txn = ownership::FolderTransaction::begin(plan);
    if (!txn) return std::unexpected("Pack folder could not be created: " + txn.error());
    const fs::path stage = txn->stage();
    const std::string chosen = txn->folder_name();

    PackResult out;
    out.pack_name = req.pack_name;
    for (std::size_t i = 0; i < count; ++i) {
      records::AutoGenerateKitPayload kit_req;
      kit_req.genre_id = req.genre_id;
      kit_req.kick_style_id = req.kick_style_id;
      kit_req.kit_name = fmt::format("{} \u2014 {}", req.pack_name, pack_styles()[i]);
      kit_req.kit_mode = "standard";
      kit_req.polish_samples = true;
      kit_req.output_dir = audio_engine::path_text(stage);
      kit_req.artwork_choice = req.artwork_choice;
      kit_req.custom_image_path = req.custom_image_path;
      // Every kit holds the layout alike: the first one's sentences say it.
      std::vector<PassedOver> passed;
      auto kit = produce_kit(db, kit_req, layout, i == 0 ? layout_not_held : nullptr, &passed);
      if (!kit) return std::unexpected(fmt::format("Error generating kit {}: {}", i + 1, kit.error()));
      out.kits.push_back(std::move(*kit));
      // Every kit looks at the library again: a sound is named once.
      for (auto& p : passed)
        if (std::ranges::find(out.left_out, p.filepath, &PassedOver::filepath) == out.left_out.end())
          out.left_out.push_back(std::move(p));
    }

    // Everything in the stage is the engine's: the kits lose their own
    // Expansion.xml and covers to the pack's.
    for (const auto& kit : out.kits) {
      const fs::path folder(kit.output_folder);
      const fs::path inner = platform::canonical_or_lexical(folder), outer = platform::canonical_or_lexical(stage);
      if (!platform::path_within(inner, outer) || inner == outer) continue;
      if (fs::remove(folder / "Expansion.xml", ec)) (void)ownership::note_entries(folder, {}, {"Expansion.xml"});
      mpc_exporter::remove_stale_artwork(folder, fs::path());
    }

    const std::string title = chosen == clean_name ? req.pack_name : chosen;
    const fs::path cover = stage / mpc_exporter::cover_file_name(chosen);
    const PackCover pack_cover = make_pack_cover(req, cover);
    // Expansion.xml names the cover only when there is one to name.
    if (auto st = pack_cover.written ? mpc_exporter::write_expansion_xml(chosen, title, stage / "Expansion.xml", "drum")
                                     : mpc_exporter::write_expansion_xml_without_cover(chosen, title,
                                                                                       stage / "Expansion.xml", "drum");
        !st)
      return std::unexpected("Pack folder could not be written: " + st.error());

    // The record names the pack by the folder it got.
    ownership::Record mine = ownership::record_tree(stage);
    mine.kit = chosen;
    const fs::path pack = txn->destination();
    auto done = txn->commit(std::move(mine));
    if (!done) {
      if (!done.error().clash) return std::unexpected("Pack folder could not be written: " + done.error().text);
      // The producer put something where the pack writes its own: the
      // stage goes with the refused transaction, so the pack is made again
      // beside theirs, under the next name.
      plan.first_attempt = txn->attempt() + 1;
      continue;
    }

    out.pack_folder = audio_engine::path_text(pack);
    // The kits gave up their covers for the pack's: each names the pack's,
    // or none, with the pack's reason.
    out.artwork_path = pack_cover.written ? audio_engine::path_text(pack / cover.filename()) : std::string();
    out.artwork_note = pack_cover.note;
    for (auto& kit : out.kits) {
      relocate(kit, stage, pack);
      kit.artwork_path = out.artwork_path;
      kit.artwork_note = out.artwork_note;
    }
    return out;
  }
}

}  // namespace auto_producer

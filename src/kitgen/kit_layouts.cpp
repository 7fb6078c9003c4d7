// The pad layout a kit was built along, kept by its folder in the library, so
// that every later rewrite of the kit (a sync, a swap) plays the kit's own
// notes, mute groups and velocity ranges rather than whichever layout is
// active at the time.
//
// The stored text is {"layout": <the layout as the studio stores it>} or
// {"layout": null} for a kit written with the exporter's own notes and groups.
#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "audio/audio_engine.h"
#include "json/decode.h"
#include "kitgen/kit_editing.h"
#include "mpc_exporter/mpc_exporter.h"

namespace kitgen {

namespace {

// One spelling per folder: "a/b/", "a/./b" and "a/b" are one kit.
std::string folder_key(const std::filesystem::path& kit_dir) {
  std::filesystem::path p = kit_dir.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return audio_engine::path_text(p);
}

}  // namespace

std::optional<std::string> remember_kit_layout(const db::LibraryDb& library, const std::filesystem::path& kit_dir,
                                               const records::PadTopographyPreset* layout) {
  boost::json::object o;
  o.emplace("layout", layout ? boost::json::value(layout->serialize()) : boost::json::value(nullptr));
  auto kept = db::remember_kit_layout(library, folder_key(kit_dir), boost::json::serialize(o));
  if (!kept)
    return fmt::format("The pad layout could not be kept with the kit ({}); a later rewrite plays the active layout.",
                       kept.error().message);
  return std::nullopt;
}

namespace {

KitLayoutChoice layout_kept_for(const db::LibraryDb& library, const std::optional<std::filesystem::path>& folder,
                                const records::PadTopographyPreset& active) {
  KitLayoutChoice out;
  std::optional<std::string> why;
  if (folder) {
    auto kept = db::kit_layout(library, folder_key(*folder));
    if (!kept) {
      why = "the library could not be read (" + kept.error().message + ")";
    } else if (*kept) {
      try {
        const boost::json::value v = boost::json::parse(**kept);
        const boost::json::value& layout = v.as_object().at("layout");
        if (layout.is_null()) return out;
        if (auto decoded = json::decode_record<records::PadTopographyPreset>(boost::json::serialize(layout))) {
          out.layout = std::move(*decoded);
          return out;
        }
      } catch (const std::exception&) {
      }
      why = "its record in the library cannot be read";
    }
  }
  out.layout = active;
  out.not_held.push_back(
      why ? fmt::format("The pad layout this kit was built with is not known: {}; the kit plays the active layout "
                        "\"{}\".",
                        *why, active.name)
          : fmt::format("The pad layout this kit was built with is not on record; the kit plays the active layout "
                        "\"{}\".",
                        active.name));
  return out;
}

}  // namespace

KitLayoutChoice kit_layout_for(const db::LibraryDb& library, std::string_view output_dir, std::string_view kit_name,
                               const records::PadTopographyPreset& active) {
  return layout_kept_for(library, mpc_exporter::kit_folder_for(output_dir, kit_name), active);
}

KitLayoutChoice kit_layout_of(const db::LibraryDb& library, const std::filesystem::path& kit_dir,
                              const records::PadTopographyPreset& active) {
  return layout_kept_for(library, kit_dir, active);
}

}  // namespace kitgen

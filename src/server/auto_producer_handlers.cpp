#include "server/auto_producer_handlers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "artwork/artwork.h"
#include "artwork/previews.h"
#include "audio/audio_engine.h"
#include "auto_producer/auto_producer.h"
#include "auto_producer/pad_doubts.h"
#include "kitgen/kit_editing.h"
#include "kitgen/shared_services.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ops/kit_delivery.h"
#include "pad_presets/pad_presets.h"
#include "platform/paths.h"
#include "records/auto_route_replies.h"
#include "records/encode.h"
#include "sample_enhancer/chop_loop.h"

namespace server {

namespace {

namespace fs = std::filesystem;

std::string default_root_text() { return audio_engine::path_text(mpc_exporter::default_expansions_root()); }

// A folder this system wrote as a kit: Expansion.xml, a track-data file or a
// program on its top level. Covers are written and competing pictures deleted
// only there, so a mistyped path never sweeps an ordinary folder's pictures.
std::optional<fs::path> kit_folder(const std::string& text) {
  auto p = platform::path_from_text(kitgen::clean_path_input(text));
  if (!p || platform::file_kind(*p) != platform::FileKind::folder) return std::nullopt;
  if (platform::file_kind(*p / "Expansion.xml") == platform::FileKind::regular) return *p;
  std::error_code ec;
  fs::directory_iterator it(*p, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((ext == ".xtd" || ext == ".xpm") && platform::file_kind(it->path()) == platform::FileKind::regular) return *p;
  }
  return std::nullopt;
}

// The program files (.xtd, .xpm, .xkg) a kit folder holds now, by name: what
// the UI says was written is what is there.
std::vector<std::string> program_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((ext == ".xtd" || ext == ".xpm" || ext == ".xkg") && platform::file_kind(it->path()) == platform::FileKind::regular)
      names.push_back(audio_engine::path_text(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The layout a quick-build request names; none when it names none or one the
// studio does not hold, and the producer's pad plan then plays the exporter's
// own notes and groups.
std::optional<records::PadTopographyPreset> named_layout(const AppState& st, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return pad_presets::find_preset(*st.preset_store, *id);
}

// The kit's folder keeps the layout its program plays, for every later
// rewrite; a failure to keep it is said once.
void keep_layout(const AppState& st, const std::expected<fs::path, std::error_code>& folder,
                 const std::optional<records::PadTopographyPreset>& layout, std::vector<std::string>& not_held) {
  if (!folder) return;
  if (auto failed = kitgen::remember_kit_layout(*st.db, *folder, layout ? &*layout : nullptr))
    if (std::find(not_held.begin(), not_held.end(), *failed) == not_held.end()) not_held.push_back(*failed);
}

// The layout's sentences when the request named one.
std::optional<std::vector<std::string>> not_held_if(const std::optional<records::PadTopographyPreset>& layout,
                                                    std::vector<std::string> not_held) {
  if (!layout) return std::nullopt;
  return not_held;
}

}  // namespace

http::Response handle_auto_genres() {
  return http::json_reply(records::AutoGenresReply{auto_producer::genre_catalog()}.serialize());
}

http::Response handle_auto_generate_kit(AppState st, AutoGenerateKitPayload req) {
  if (!req.kit_mode) req.kit_mode = "standard";
  if (!req.polish_samples) req.polish_samples = true;
  const auto layout = named_layout(st, req.pad_preset_id);
  std::vector<std::string> not_held;
  std::vector<auto_producer::PassedOver> passed;
  std::vector<std::string> warnings;
  auto kit = auto_producer::produce_kit(*st.db, req, layout ? &*layout : nullptr, &not_held, &passed, &warnings);
  if (!kit) return http::error_reply(kit.error());
  records::AutoKitReply reply;
  const auto folder = platform::path_from_text(kit->output_folder);
  if (folder) reply.program_files = program_files(*folder);
  keep_layout(st, folder, layout, not_held);
  reply.kit = std::move(*kit);
  reply.layout_not_held = not_held_if(layout, std::move(not_held));
  reply.left_out = std::move(passed);
  reply.kit_warnings = std::move(warnings);
  return http::json_reply(reply.serialize());
}

http::Response handle_auto_image_models() {
  return http::json_reply(records::AutoImageEnginesReply{auto_producer::discover_image_engines()}.serialize());
}

http::Response handle_auto_generate_image(AutoGenerateImagePayload req) {
  const auto kit = kit_folder(req.kit_dir);
  if (!kit) return http::error_reply("Kit directory not found");
  const fs::path target = mpc_exporter::expansion_artwork_path(*kit);
  // A cover of the producer's is never replaced: the request is refused
  // before any picture is made.
  if (auto ok = mpc_exporter::cover_replaceable(*kit, target); !ok) return http::error_reply(ok.error());
  const std::string kit_name = req.kit_name.value_or("MPC_Expansion");
  // The picture is made first and then written, once more only where the
  // cover may be replaced: a server may take minutes, and the producer may
  // have put a cover of their own there meanwhile, which ends the request as
  // the refusal above does. A failure to write says which picture it was, as
  // a failure to make it does.
  constexpr std::string_view kServerPicture = "Failed to save JPEG: ";
  constexpr std::string_view kDrawnPicture = "Failed to save prompt-reactive image: ";
  std::optional<std::string> refused;
  auto write = [&](const std::expected<std::string, std::string>& jpeg,
                   std::string_view failed) -> std::expected<void, std::string> {
    if (!jpeg) return std::unexpected(jpeg.error());
    if (auto ok = mpc_exporter::cover_replaceable(*kit, target); !ok) {
      refused = ok.error();
      return std::unexpected(ok.error());
    }
    if (auto w = mpc_exporter::write_kit_cover(*kit, target, *jpeg); !w)
      return std::unexpected(std::string(failed) + w.error());
    return {};
  };
  std::expected<void, std::string> made;
  if (req.engine == "sd_webui") {
    made =
        write(auto_producer::sd_webui_cover(req.server_url, req.model_name, req.prompt,
                                            req.negative_prompt.value_or("blurry, low quality, distorted, signature")),
              kServerPicture);
  } else if (req.engine == "local_api") {
    made = write(auto_producer::local_api_cover(req.server_url, req.prompt), kServerPicture);
  } else {
    made = write(auto_producer::prompt_reactive_cover(req.prompt, kit_name, req.genre_id.value_or("afrobeat")),
                 kDrawnPicture);
  }
  if (made) {
    mpc_exporter::remove_stale_artwork(*kit, target);
    return http::json_reply(records::AutoImageReply{audio_engine::path_text(target), req.engine, {}}.serialize());
  }
  if (refused) return http::error_reply(*refused);
  if (!write(auto_producer::prompt_reactive_cover(req.prompt, kit_name, req.genre_id.value_or("trap")), kDrawnPicture))
    return http::error_reply(refused ? *refused : fmt::format("Generation failed: {}", made.error()));
  mpc_exporter::remove_stale_artwork(*kit, target);
  return http::json_reply(
      records::AutoImageReply{
          audio_engine::path_text(target), "procedural_fallback",
          fmt::format("External AI model: {}. Generated with Studio Prompt-Reactive Graphic Engine.", made.error())}
          .serialize());
}

http::Response handle_auto_apply_custom_image(AutoApplyCustomImagePayload req) {
  const std::string source_text = kitgen::clean_path_input(req.image_path);
  const auto given = platform::path_from_text(source_text);
  const platform::FileKind kind = given ? platform::file_kind(*given) : platform::FileKind::none;
  if (kind == platform::FileKind::none)
    return http::error_reply(fmt::format("Source image not found: {}", source_text));
  fs::path source = *given;
  if (kind == platform::FileKind::folder) {
    auto chosen = artwork::folder_picture(*given, source_text);
    if (!chosen) return http::error_reply(fmt::format("No image found in directory '{}'", source_text));
    source = *chosen;
  }
  const auto kit = kit_folder(req.kit_dir);
  if (!kit) {
    // An existing folder that is no kit is told apart from a missing one, with
    // what it lacks.
    const auto p = platform::path_from_text(kitgen::clean_path_input(req.kit_dir));
    const auto found = p ? platform::file_kind(*p) : platform::FileKind::none;
    if (found == platform::FileKind::folder)
      return http::error_reply(fmt::format(
          "'{}' is not a kit folder: it holds no Expansion.xml and no .xtd or .xpm program at its top. Choose the "
          "kit's own folder.",
          req.kit_dir));
    return http::error_reply(fmt::format("Kit directory not found: '{}' {}", req.kit_dir,
                                         found == platform::FileKind::none ? "does not exist" : "is not a folder"));
  }
  const fs::path target = mpc_exporter::expansion_artwork_path(*kit);
  if (auto ok = mpc_exporter::cover_replaceable(*kit, target); !ok) return http::error_reply(ok.error());
  auto picture = artwork::load_image_file(source);
  if (!picture) return http::error_reply(fmt::format("Failed to decode image file: {}", picture.error()));
  auto jpeg = artwork::encode_jpeg(artwork::crop_square_1000(*picture, req.crop));
  if (!jpeg) return http::error_reply(fmt::format("Failed to save JPEG: {}", jpeg.error()));
  if (auto w = mpc_exporter::write_kit_cover(*kit, target, *jpeg); !w)
    return http::error_reply(fmt::format("Failed to save JPEG: {}", w.error()));
  mpc_exporter::remove_stale_artwork(*kit, target, source);
  return http::json_reply(records::StatusPathReply{"image_path", audio_engine::path_text(target)}.serialize());
}

http::Response handle_auto_export_to_mpc(AutoExportToMpcPayload req) {
  auto done = ops::export_to_target({req.kit_path, req.target_type, req.custom_dest});
  if (!done) return http::error_reply(done.error());
  return http::json_reply(done->serialize());
}

http::Response handle_auto_chop_loop(AutoChopLoopPayload req) {
  // A FIFO or a device would block the reader: it is no loop either.
  const auto loop = platform::path_from_text(req.audio_path);
  const auto kind = loop ? platform::file_kind(*loop) : platform::FileKind::none;
  if (kind == platform::FileKind::none || kind == platform::FileKind::special)
    return http::error_reply("Source loop audio not found");
  const std::string kit_name = mpc_exporter::sanitize_kit_name(req.kit_name.value_or("MPC_Break_Chops"));
  const std::string vibe = req.vibe.value_or("Gritty Hip-Hop");
  const auto root = platform::path_from_text(req.output_dir ? *req.output_dir : default_root_text());
  if (!root) return http::error_reply(root.error().message());
  auto kit = auto_producer::produce_chop_kit(*loop, *root, kit_name, vibe);
  if (!kit) return http::error_reply(kit.error());
  records::AutoChopKitReply reply{kit->kit_name,
                                  vibe,
                                  audio_engine::path_text(kit->kit_dir),
                                  audio_engine::path_text(kit->files.xtd_path),
                                  audio_engine::path_text(kit->files.artwork_path),
                                  {},
                                  program_files(kit->kit_dir)};
  // Each chop carries the kind of hit it was measured to begin with.
  for (std::size_t i = 0; i < kit->slices.size(); ++i)
    reply.chops.push_back({kit->slices[i], std::string(auto_producer::chop_category(kit->slice_types, i))});
  return http::json_reply(reply.serialize());
}

http::Response handle_auto_export_keygroup(AutoExportKeygroupPayload req) {
  const auto sample = platform::path_from_text(req.sample_path);
  if (!sample || platform::file_kind(*sample) == platform::FileKind::none)
    return http::error_reply("Sample file not found");
  // MIDI notes stop at 127, and a glide cannot run backwards: the program
  // would name a key or a time the MPC cannot play. A glide also has an end:
  // past ten seconds it is no glide but a held bend, and a huge value would be
  // written as "inf" or as a number of 27 digits.
  constexpr float kLongestGlideMs = 10000.0f;
  if (req.root_note && *req.root_note > 127) return http::error_reply("Root note must be a MIDI note from 0 to 127");
  if (req.glide_ms && !(*req.glide_ms >= 0.0f)) return http::error_reply("Glide time cannot be negative");
  if (req.glide_ms && !(*req.glide_ms <= kLongestGlideMs))
    return http::error_reply("Glide time must be at most 10000 ms (10 s)");
  const std::string name = req.instrument_name.value_or("808_Sub_Glide");
  // A sample plays at its own pitch on the root key: without a root in the
  // request that key is the note measured in the sound (else the one its name
  // states), so every key plays in tune. 36 only when neither is known.
  std::optional<audio_engine::Pitch> detected = audio_engine::measure_pitch(*sample);
  std::string_view root_from = "measured";
  if (!detected) {
    detected = audio_engine::note_from_filename(audio_engine::path_text(sample->filename()));
    root_from = "file name";
  }
  std::optional<std::uint8_t> detected_root;
  if (detected) detected_root = audio_engine::midi_note_of(detected->hz);
  if (!detected_root) root_from = "default";
  if (req.root_note) root_from = "request";
  const std::uint8_t root_note = req.root_note ? *req.root_note : detected_root.value_or(36);
  const float glide_sec = req.glide_ms ? *req.glide_ms / 1000.0f : 0.05f;
  const std::string out = req.output_dir ? *req.output_dir : default_root_text();
  auto made = mpc_exporter::build_keygroup_expansion(name, *sample, root_note, glide_sec, out);
  if (!made) return http::error_reply(made.error());
  const fs::path* folder = &made->folder;
  const std::string folder_text = audio_engine::path_text(*folder);
  // The folders the export went beside, each with why it was left alone.
  records::AutoKeygroupReply reply;
  std::string beside_text;
  for (const auto& f : made->left_alone) {
    const std::string shown = audio_engine::path_text(f.folder);
    reply.went_beside.push_back({shown, f.why});
    beside_text += fmt::format(" It went beside {}, left as it was: {}.", shown, f.why);
  }
  reply.package_path = folder_text;
  reply.instrument_name = name;
  reply.root_note = root_note;
  reply.glide_sec = static_cast<double>(glide_sec);
  reply.root_note_source = root_from;
  if (detected && detected_root) {
    reply.detected_note = detected->note;
    reply.detected_hz = static_cast<double>(detected->hz);
  }
  reply.message = fmt::format("Tuned 808 Keygroup program created successfully at {}{}", folder_text,
                              beside_text.empty() ? "" : "." + beside_text);
  reply.program_files = program_files(*folder);
  return http::json_reply(reply.serialize());
}

http::Response handle_auto_batch_produce_pack(AppState st, BatchProducePackPayload req) {
  const auto layout = named_layout(st, req.pad_preset_id);
  std::vector<std::string> not_held;
  auto pack = auto_producer::produce_pack(*st.db, req, layout ? &*layout : nullptr, &not_held);
  if (!pack) return http::error_reply(pack.error());
  // Each kit in the pack is a kit of its own to sync and swap later.
  for (const auto& k : pack->kits) keep_layout(st, platform::path_from_text(k.output_folder), layout, not_held);
  return http::json_reply(records::AutoPackReply{std::move(pack->pack_name), std::move(pack->pack_folder),
                                                 std::move(pack->kits), std::move(pack->artwork_path),
                                                 std::move(pack->artwork_note), std::move(pack->left_out),
                                                 not_held_if(layout, std::move(not_held))}
                              .serialize());
}

}  // namespace server

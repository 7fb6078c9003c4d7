// Builder routes: kit discovery, the batch build and its progress, themes and
// pack types, revealing a result, and the cover previews. The build runs on a
// thread of its own that holds the shared job; the start route answers at once.
#include "server/builder_handlers.h"

#include <fmt/format.h>

#include <array>
#include <boost/json/object.hpp>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "artwork/previews.h"
#include "auto_producer/auto_producer.h"
#include "expansion_builder/builder_job.h"
#include "expansion_builder/tidy.h"
#include "kitgen/shared_services.h"
#include "platform/launch.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "records/builder_route_replies.h"
#include "records/status_replies.h"
#include "text/text.h"
#include "platform/path_text.h"

namespace server {

namespace fs = std::filesystem;

namespace {

struct PackType {
  std::string_view id;
  std::string_view label;
  std::array<std::string_view, 4> styles;
};

constexpr std::array<PackType, 5> kPackTypes{{
    {"small",
     "Small Pack",
     {"minimalist single-icon composition, plenty of negative space",
      "clean boutique studio aesthetic, understated and precise",
      "tight, focused, uncluttered layout built around one idea", "quiet confidence, small-batch craft feel"}},
    {"big",
     "Big Pack",
     {"rich, layered composition with real depth", "bold and substantial, studio-grade production feel",
      "confident color blocking with room for a large title", "detailed scene that rewards a closer look"}},
    {"mega",
     "Mega Pack",
     {"epic, cinematic, larger-than-life scale", "maximalist, ornate, blockbuster energy",
      "dramatic lighting and sweeping composition", "dense with detail, feels like a flagship release"}},
    {"demo",
     "Demo",
     {"light, inviting, approachable teaser feel", "friendly and low-pressure, clearly reads as a free preview",
      "simple composition that reads instantly as a taste of something bigger",
      "open, airy layout with a welcoming tone"}},
    {"sale",
     "Sale",
     {"high-energy, bold contrasting colors, urgent promotional feel",
      "dynamic diagonal composition built to stop a scroll", "punchy, saturated, made to grab attention in a feed",
      "confident and loud, with clear space for a discount callout"}},
}};

// The job's thread: nothing may escape it, and a fault still ends the run so
// the UI stops polling.
// Ends a build that stopped before run_build could say so itself.
void end_build_with_error(expansion_builder::BuilderJob& job, std::string text) {
  std::lock_guard lock(job.mu);
  job.progress.is_running = false;
  job.progress.error = std::move(text);
}

void builder_start_task(std::shared_ptr<expansion_builder::BuilderJob> job, BuildOptions options) {
  // The build counts as the engine's work while it runs, so the free pages
  // its threads leave behind go back once the engine has been quiet for a
  // while after it: a trim the moment each build ends would flush the
  // address translations of every core, build after build.
  platform::work_started();
  struct End {
    ~End() { platform::work_ended(); }
  } end;
  try {
    (void)expansion_builder::run_build(*job, options);
  } catch (const std::exception& e) {
    end_build_with_error(*job, std::string("Build failed: ") + e.what());
  } catch (...) {
    end_build_with_error(*job, "Build failed");
  }
}

records::CoverPreviewReply preview_reply(const artwork::CoverPreview& p, bool with_original, std::string_view message) {
  return {p.artwork_path, with_original ? std::optional(p.original_path) : std::nullopt, p.original_width,
          p.original_height, std::string(message)};
}

}  // namespace

http::Response handle_builder_scan(BuilderScanRequest req) {
  const auto source = platform::path_from_text(req.source_path);
  if (!source || platform::file_kind(*source) != platform::FileKind::folder)
    return http::error_reply("Source path is not a valid folder");
  records::BuilderScanReply reply{expansion_builder::discover_kits(*source), std::nullopt};
  if (const auto picture = expansion_builder::first_image_in_folder(*source))
    reply.bundle_artwork = platform::path_text(picture->filename());
  return http::json_reply(reply.serialize());
}

http::Response handle_builder_start(AppState st, BuildOptions req) {
  // One progress record and one cancel flag serve every build, so a second
  // build would share them with the running one and its folders.
  if (!expansion_builder::begin_build(*st.builder_job)) return http::error_reply("A build is already running.");
  try {
    std::thread(builder_start_task, st.builder_job, std::move(req)).detach();
  } catch (const std::exception& e) {
    // Without a thread the build never runs; a poll must not show it running.
    end_build_with_error(*st.builder_job, std::string("Build failed: ") + e.what());
    return http::error_reply(std::string("Build failed: ") + e.what());
  }
  return http::json_reply(records::StatusReply{"started"}.serialize());
}

http::Response handle_builder_status(AppState st) {
  return http::json_reply(expansion_builder::build_status(*st.builder_job).serialize());
}

http::Response handle_builder_cancel(AppState st) {
  expansion_builder::request_cancel(*st.builder_job);
  return http::json_reply(records::StatusReply{"cancel_requested"}.serialize());
}

http::Response handle_builder_themes() {
  return http::json_reply(records::ThemeList{expansion_builder::theme_catalog()}.serialize());
}

http::Response handle_builder_pack_types() {
  records::PackTypeList list;
  for (const auto& row : kPackTypes)
    list.types.push_back({std::string(row.id), std::string(row.label), {row.styles.begin(), row.styles.end()}});
  return http::json_reply(list.serialize());
}

http::Response handle_builder_reveal(RevealRequest req) {
  const auto path = platform::path_from_text(req.target_path);
  if (!path || platform::file_kind(*path) == platform::FileKind::none)
    return http::error_reply("Folder does not exist");
  (void)platform::reveal_folder(*path);  // a file manager that cannot start changes nothing here
  return http::json_reply(records::StatusReply{"success"}.serialize());
}

http::Response handle_builder_apply_artwork(BuilderApplyArtworkPayload req) {
  const std::string cleaned = kitgen::clean_path_input(req.image_path);
  auto r = artwork::apply_cover_preview(cleaned, req.crop);
  if (!r) return http::error_reply(r.error());
  return http::json_reply(preview_reply(*r, true,
                                        req.crop ? "Image cropped to your square and resized to 1000×1000 JPEG"
                                                 : "Image center-cropped and resized to 1000×1000 JPEG")
                              .serialize());
}

http::Response handle_builder_upload_artwork(UploadArtworkQuery query, http::RawBody body) {
  std::optional<CropSquare> crop;
  if (query.x && query.y && query.size) crop = CropSquare{*query.x, *query.y, *query.size};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.bytes.data());
  auto r = artwork::upload_cover_preview({bytes, body.bytes.size()}, crop);
  if (!r) return http::error_reply(r.error());
  return http::json_reply(
      preview_reply(*r, false, "Dropped image cropped and auto-resized to 1000×1000 JPEG (MPC OS standard)")
          .serialize());
}

// Comes with the image-server clients it dispatches to.
http::Response handle_builder_generate_artwork(BuilderGenerateArtworkPayload req) {
  const fs::path output = artwork::reserve_preview_path("artwork_gen");
  std::string prompt = std::string(text::trim(req.prompt));
  if (prompt.empty()) prompt = req.package_name.value_or("MPC Expansion Sound Vault");
  const std::string kit_name = req.package_name.value_or("MPC_Expansion");
  const std::string genre = req.genre_id.value_or("trap");
  std::expected<std::string, std::string> made;
  if (req.engine == "sd_webui") {
    made = auto_producer::generate_sd_webui_image(
        req.server_url, req.model_name, prompt,
        req.negative_prompt.value_or("blurry, low quality, distorted, signature, watermark"), output);
  } else if (req.engine == "local_api") {
    made = auto_producer::generate_local_api_image(req.server_url, prompt, output);
  } else if (auto drawn = auto_producer::render_prompt_reactive_artwork(prompt, kit_name, genre, output)) {
    made = output.string();
  } else {
    made = std::unexpected(drawn.error());
  }
  if (made)
    return http::json_reply(records::GeneratedArtworkReply{artwork::preview_path_text(output), req.engine,
                                                           "Artwork successfully generated and resized to 1000×1000 JPEG"}
                                .serialize());
  if (!auto_producer::render_prompt_reactive_artwork(prompt, kit_name, genre, output)) {
    // The name was reserved empty; nothing was drawn into it.
    std::error_code ec;
    if (fs::file_size(output, ec) == 0 && !ec) fs::remove(output, ec);
    return http::json_reply(records::ArtworkFailedReply{made.error()}.serialize());
  }
  return http::json_reply(
      records::GeneratedArtworkReply{
          artwork::preview_path_text(output), "procedural_fallback",
          fmt::format("External local model: {}. Generated with Studio Prompt-Reactive Graphic Engine.", made.error())}
          .serialize());
}

}  // namespace server

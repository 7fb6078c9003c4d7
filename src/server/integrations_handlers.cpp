#include "server/integrations_handlers.h"

#include <fmt/format.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <algorithm>
#include <memory>

#include "audio/audio_engine.h"
#include "db/library_db.h"
#include "json/writer.h"
#include "kitgen/kitgen.h"
#include "mpc_exporter/mpc_exporter.h"
#include "native_midi/native_midi.h"
#include "pad_presets/pad_presets.h"
#include "platform/paths.h"
#include "vault/vault.h"

namespace server {

namespace detail {
extern const std::string_view kAgentManifestText;
}

namespace {

// ---- notes vault -------------------------------------------------------------

http::Response vault_error(std::string_view detail) {
  json::Writer w;
  w.begin_object().member("status", "error").member("detail", detail).end_object();
  return http::json_text_reply(w.take());
}

std::vector<records::SampleInfo> library_or_empty(const AppState& st) {
  auto sounds = db::load_library_sounds(*st.db);
  return sounds ? std::move(*sounds) : std::vector<records::SampleInfo>{};
}

// A text of a kit to be written that names no file: the export fails on it.
bool unnamed_sample_path(std::string_view output_dir, const std::vector<records::SampleInfo>& samples) {
  if (platform::first_unnamed({output_dir})) return true;
  for (const auto& s : samples)
    if (platform::first_unnamed({s.filepath})) return true;
  return false;
}

// ---- agent endpoint ----------------------------------------------------------

constexpr std::string_view kProtocolVersion = "2024-11-05";

struct McpTool {
  std::string_view name, description;
};
constexpr McpTool kMcpTools[] = {
    {"mpc_list_library_sounds", "Query indexed sounds from MPC sound library"},
    {"mpc_get_folder_checkpoints", "Get folder scan checkpoints and acoustic markers"},
    {"mpc_generate_kit", "Generate an MPC kit with standardized drum topography"},
    {"mpc_detect_duplicates", "Scan kit or library for duplicates and morph vibes"},
    {"mpc_sync_obsidian_vault", "Synchronize kit sheets and sound ledger to Obsidian"},
};

std::string_view string_member(const boost::json::object* o, std::string_view key) {
  if (!o) return {};
  const auto* v = o->if_contains(key);
  return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view{};
}

// The reply envelope up to the result or error key: {"jsonrpc":"2.0","id":..,
void open_envelope(json::Writer& w, const boost::json::value& body) {
  const auto* o = body.if_object();
  const auto* id = o ? o->if_contains("id") : nullptr;
  w.begin_object().member("jsonrpc", "2.0").key("id");
  if (id)
    w.value(*id);
  else
    w.null();
}

// The library as the one text item of a tool result. The rows stream from
// the database into one buffer; the listing is then escaped into the reply
// in one pass.
void library_listing_text(json::Writer& w, const AppState& st) {
  json::Writer rows(1 << 20);
  rows.begin_array();
  auto count = db::for_each_library_sound(*st.db, [&](const records::SampleInfo& s) { s.write(rows); });
  if (!count) {  // a failed read lists nothing, as an empty library would
    rows = json::Writer();
    rows.begin_array();
    count = 0;
  }
  rows.end_array();
  std::string listing = fmt::format("{{\"total\":{},\"samples\":", *count);
  listing += rows.text();
  listing += '}';
  w.member("text", listing);
}

std::string sync_ledger_text(const AppState& st) {
  const auto folder = vault::vault_dir();
  auto written = vault::write_preferences_ledger(folder, library_or_empty(st));
  if (!written) return "Could not write the sound ledger to " + vault::vault_path_text(folder) + ": " + written.error();
  return "Synchronized sound memory to Obsidian vault at " + vault::vault_path_text(folder);
}

}  // namespace

std::string mcp_handler(const AppState& st, const boost::json::value& body) {
  const auto* o = body.if_object();
  const std::string_view method = string_member(o, "method");
  json::Writer w(1024);
  open_envelope(w, body);
  if (method == "initialize") {
    w.key("result")
        .begin_object()
        .member("protocolVersion", kProtocolVersion)
        .key("capabilities")
        .begin_object()
        .key("tools")
        .begin_object()
        .end_object()
        .end_object()
        .key("serverInfo")
        .begin_object()
        .member("name", "mpc-pellucine")
        .member("version", "3.10.0")
        .end_object()
        .end_object();
  } else if (method == "tools/list") {
    w.key("result").begin_object().key("tools").begin_array();
    for (const auto& t : kMcpTools) {
      // The open schema: no tool reads arguments, and clients require one.
      w.begin_object().member("name", t.name).member("description", t.description).key("inputSchema");
      w.begin_object().member("type", "object").end_object().end_object();
    }
    w.end_array().end_object();
  } else if (method == "tools/call") {
    const auto* params = o ? o->if_contains("params") : nullptr;
    const std::string_view name = string_member(params ? params->if_object() : nullptr, "name");
    w.key("result").begin_object().key("content").begin_array().begin_object().member("type", "text");
    if (name == "mpc_list_library_sounds")
      library_listing_text(w, st);
    else if (name == "mpc_sync_obsidian_vault")
      w.member("text", sync_ledger_text(st));
    else
      w.member("text", "Executed " + std::string(name));
    w.end_object().end_array().end_object();
  } else {
    w.key("error")
        .begin_object()
        .member("code", std::int64_t{-32601})
        .member("message", "Method not found: " + std::string(method))
        .end_object();
  }
  w.end_object();
  return w.take();
}

http::Response handle_agent_capabilities() {
  // Parsed on every request: the reply is the document as a value, written
  // compactly, and the build has already refused a text that does not parse.
  boost::json::parse_options opt;
  opt.max_depth = 64;
  return http::json_reply(boost::json::parse(detail::kAgentManifestText, {}, opt));
}

// Whether a sample record names a sound file that is there.
static bool names_existing_file(const records::SampleInfo& s) {
  auto p = platform::path_from_text(s.filepath);
  return p && platform::file_kind(*p) == platform::FileKind::regular;
}

http::Response handle_agent_curate_kit(AppState st, CurateKitRequest req) {
  // A kit without one sound on disk has nothing to curate, and its export
  // would be an empty expansion that looks made: refused before anything is
  // read or written.
  const bool any_sound =
      std::any_of(req.selected_samples.begin(), req.selected_samples.end(), names_existing_file) ||
      (req.quadrant_samples &&
       std::any_of(req.quadrant_samples->begin(), req.quadrant_samples->end(), names_existing_file));
  if (!any_sound)
    return http::error_reply(
        req.selected_samples.empty()
            ? "No sounds to curate: the kit has no pads; nothing was written"
            : "No sounds to curate: none of the kit's pads names a sound file that exists; nothing was written");

  // 1. The pool, from the first source that yields one. Texts that name no
  // file give no sounds, as missing ones would.
  std::vector<records::SampleInfo> pool;
  if (req.use_library.value_or(true)) pool = library_or_empty(st);
  if (pool.empty()) {
    if (req.pre_scanned_samples) {
      pool = std::move(*req.pre_scanned_samples);
      std::erase_if(pool, [](const records::SampleInfo& s) { return !platform::path_from_text(s.filepath); });
    } else if (req.folder_paths) {
      for (const auto& folder : *req.folder_paths) {
        if (!platform::path_from_text(folder)) continue;
        auto found = audio_engine::analyze_folder(folder);
        pool.insert(pool.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
      }
    }
  }

  // 2-4. Settings, layout, the curation pass.
  const auto settings =
      records::CurationSettings::from_request(req.curation_mode, req.max_duration_sec, req.include_loops);
  std::optional<records::PadTopographyPreset> preset;
  if (req.pad_preset_id)
    preset = pad_presets::find_preset(*st.preset_store, *req.pad_preset_id);
  else
    preset = pad_presets::active_preset(*st.preset_store);
  auto& pads = req.selected_samples;
  std::vector<records::SampleInfo> zones =
      req.quadrant_samples ? std::move(*req.quadrant_samples) : std::vector<records::SampleInfo>{};
  records::CurationReport curation = kitgen::curate_kit_before_export(pads, zones, pool, preset ? &*preset : nullptr,
                                                                      settings.mode, settings.max_duration_sec);
  pool.clear();

  // 5-6. The export, when the caller named both the kit and the folder.
  boost::json::value output_dir = nullptr;
  std::optional<std::string> export_error;
  if (req.kit_name && req.output_dir) {
    const bool zones64 = req.kit_mode && *req.kit_mode == "mpce_64" && zones.size() >= 64;
    auto& exported_list = zones64 ? zones : pads;
    // The exporter points the records it cut at its copies; a failed export
    // must leave the caller's paths and durations as they were.
    const auto before = exported_list;
    std::expected<mpc_exporter::ExportedKitPackage, std::string> exported =
        std::unexpected(std::string("No such file or directory"));
    if (!unnamed_sample_path(*req.output_dir, exported_list))
      exported = mpc_exporter::build_drum_expansion(*req.kit_name, exported_list, *req.output_dir, zones64,
                                                    req.target_os.value_or("3.10"), settings.max_duration_sec,
                                                    settings.truncate);
    if (!exported) {
      export_error = exported.error();
      exported_list = before;
    }
    if (zones64)
      for (std::size_t i = 0; i < 16 && i < pads.size(); ++i) {
        pads[i].filepath = zones[i * 4].filepath;
        pads[i].duration = zones[i * 4].duration;
      }
    if (exported) {
      output_dir = audio_engine::path_text(exported->kit_dir);
      if (exported->trimmed_count > 0)
        curation.actions.push_back(fmt::format("Auto-truncated {} samples to <= {:.2f}s with smooth cosine fade-out",
                                               exported->trimmed_count, settings.max_duration_sec));
    }
  }

  // 7-8. The audit of the pads as they now stand, and the reply.
  const records::KitQualityReport quality = audio_engine::kit_quality_report(pads);
  boost::json::object o;
  o.emplace("status", "success");
  o.emplace("selected_samples", records::serialize_samples(pads));
  o.emplace("quadrant_samples", records::serialize_samples(zones));
  o.emplace("output_dir", output_dir);
  o.emplace("curation_report", curation.serialize());
  o.emplace("quality_report", quality.serialize());
  o.emplace("articulations_enabled", req.articulations_enabled.value_or(true));
  if (export_error) o.emplace("export_error", *export_error);
  return http::json_reply(o);
}

http::Response handle_vault_sync(AppState st, VaultSyncRequest req) {
  std::filesystem::path folder;
  if (req.vault_path) {
    auto named = platform::path_from_text(*req.vault_path);
    if (!named) return vault_error(named.error().message());
    folder = vault::resolve_vault_path(named->native());
  } else {
    folder = vault::vault_dir();
  }

  const auto sounds = library_or_empty(st);
  const auto ledger = vault::write_preferences_ledger(folder, sounds);

  std::uint64_t kits_synced = 0;
  if (auto stats = db::library_stats(*st.db))
    for (const auto& kit : stats->recent_kits) {
      auto kit_sounds = db::kit_sounds(*st.db, kit.id);
      const auto sheet = vault::write_kit_sheets(
          folder, kit.kit_name, kit.vibe, kit_sounds ? *kit_sounds : std::vector<records::SampleInfo>{}, "3.10", 1);
      if (sheet) ++kits_synced;
    }

  if (!ledger) return vault_error(ledger.error());
  json::Writer w;
  w.begin_object()
      .member("status", "ok")
      .member("vault_path", vault::vault_path_text(folder))
      .member("ledger_file", vault::vault_path_text(*ledger))
      .member("kits_synced", kits_synced)
      .member("sounds_cataloged", static_cast<std::uint64_t>(sounds.size()))
      .member("message",
              fmt::format("Successfully synchronized {} kits and sound ledger to Obsidian vault", kits_synced))
      .end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_vault_info(AppState st) {
  std::int64_t kits = 0, votes = 0;
  if (auto stats = db::library_stats(*st.db)) kits = stats->kits_generated;
  if (auto n = db::rated_sound_count(*st.db)) votes = *n;
  json::Writer w;
  w.begin_object()
      .member("status", "ok")
      .member("vault_path", vault::vault_path_text(vault::vault_dir()))
      .member("is_default", true)
      .member("kits_tracked", kits)
      .member("votes_recorded", votes)
      .end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_mcp(AppState st, boost::json::value body) { return http::json_text_reply(mcp_handler(st, body)); }

http::Response handle_midi_devices(AppState st) {
  json::Writer w(512);
  w.begin_object().member("status", "success").key("devices").begin_array();
  for (const auto& d : st.midi->list_devices()) w.raw(native_midi::device_json(d));
  w.end_array().member("active_filter", st.midi->selected_device()).end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_midi_select(AppState st, MidiSelectPayload req) {
  const std::string filter = req.device_id.value_or("all");
  const std::size_t count = st.midi->connect(filter);
  json::Writer w;
  w.begin_object()
      .member("status", "success")
      .member("connected_count", static_cast<std::uint64_t>(count))
      .member("active_filter", filter)
      .end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_midi_poll(AppState st, MidiPollQuery query) {
  json::Writer w(4096);
  w.begin_object().member("status", "success").key("events").begin_array();
  for (const auto& e : st.midi->events_since(query.since.value_or(0))) w.raw(native_midi::event_json(e));
  w.end_array().end_object();
  return http::json_text_reply(w.take());
}

http::Response handle_midi_events(AppState st) {
  // The receiver lives as long as the stream: a client that leaves releases it.
  auto rx = std::make_shared<std::unique_ptr<native_midi::Receiver>>(st.midi->subscribe());
  return http::event_stream_reply(
      [rx](std::chrono::milliseconds wait) -> std::optional<std::string> {
        if (!*rx) return std::nullopt;
        auto item = (*rx)->recv(wait);
        if (!item) return std::nullopt;
        return item->json;
      },
      [rx] { rx->reset(); });
}

}  // namespace server

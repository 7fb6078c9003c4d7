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
// A batch is answered in one reply; past this many messages it is refused
// whole, so that one request cannot ask for thousands of library listings.
constexpr std::size_t kMaxBatch = 100;

constexpr std::int64_t kParseError = -32700;
constexpr std::int64_t kInvalidRequest = -32600;
constexpr std::int64_t kMethodNotFound = -32601;
constexpr std::int64_t kInvalidParams = -32602;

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

bool listed_tool(std::string_view name) {
  for (const auto& t : kMcpTools)
    if (t.name == name) return true;
  return false;
}

// Request ids are texts or integers; null, fractions and structures are not ids.
bool valid_id(const boost::json::value& id) { return id.is_string() || id.is_int64() || id.is_uint64(); }

// The reply envelope up to the result or error key: {"jsonrpc":"2.0","id":..,
void open_envelope(json::Writer& w, const boost::json::value* id) {
  w.begin_object().member("jsonrpc", "2.0").key("id");
  if (id)
    w.value(*id);
  else
    w.null();
}

std::string error_reply_text(const boost::json::value* id, std::int64_t code, std::string_view message) {
  json::Writer w(256);
  open_envelope(w, id);
  w.key("error").begin_object().member("code", code).member("message", message).end_object().end_object();
  return w.take();
}

// A tool's outcome: the text of its one content item, and whether it failed.
struct ToolOutcome {
  std::string text;
  bool failed = false;
};

ToolOutcome library_unreadable(const db::Error& why) {
  return {"Could not read the sound library: " + why.message, true};
}

// The library as the one text item of a tool result. The rows stream from
// the database into one buffer; the listing is then escaped into the reply
// in one pass.
ToolOutcome library_listing(const AppState& st) {
  json::Writer rows(1 << 20);
  rows.begin_array();
  auto count = db::for_each_library_sound(*st.db, [&](const records::SampleInfo& s) { s.write(rows); });
  if (!count) return library_unreadable(count.error());
  rows.end_array();
  std::string listing = fmt::format("{{\"total\":{},\"samples\":", *count);
  listing += rows.text();
  listing += '}';
  return {std::move(listing)};
}

// A library that cannot be read leaves the ledger as it is: an empty one
// written over it would read as a library without ratings.
ToolOutcome sync_ledger(const AppState& st) {
  auto sounds = db::load_library_sounds(*st.db);
  if (!sounds) return library_unreadable(sounds.error());
  const auto folder = vault::vault_dir();
  auto written = vault::write_preferences_ledger(folder, *sounds);
  if (!written)
    return {"Could not write the sound ledger to " + vault::vault_path_text(folder) + ": " + written.error(), true};
  return {"Synchronized sound memory to Obsidian vault at " + vault::vault_path_text(folder)};
}

// tools/call: a tool that ran answers a result, failed or not; a call that
// names no tool of the list is an error of the request.
std::string tool_call_reply(const AppState& st, const boost::json::value& id, const boost::json::value* params) {
  const auto* p = params ? params->if_object() : nullptr;
  const auto* name_value = p ? p->if_contains("name") : nullptr;
  if (!name_value || !name_value->is_string())
    return error_reply_text(&id, kInvalidParams, "Invalid params: tools/call needs the tool's name");
  const std::string name(name_value->get_string());
  if (!listed_tool(name)) return error_reply_text(&id, kInvalidParams, "Unknown tool: " + name);
  ToolOutcome outcome;
  if (name == "mpc_list_library_sounds")
    outcome = library_listing(st);
  else if (name == "mpc_sync_obsidian_vault")
    outcome = sync_ledger(st);
  else
    outcome.text = "Executed " + name;
  json::Writer w(outcome.text.size() + 256);
  open_envelope(w, &id);
  w.key("result").begin_object().key("content").begin_array().begin_object().member("type", "text");
  w.member("text", outcome.text).end_object().end_array();
  if (outcome.failed) w.member("isError", true);
  w.end_object().end_object();
  return w.take();
}

std::string method_reply(const AppState& st, std::string_view method, const boost::json::value& id,
                         const boost::json::value* params) {
  if (method == "tools/call") return tool_call_reply(st, id, params);
  json::Writer w(1024);
  open_envelope(w, &id);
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
  } else if (method == "ping") {
    w.key("result").begin_object().end_object();
  } else {
    w.key("error")
        .begin_object()
        .member("code", kMethodNotFound)
        .member("message", "Method not found: " + std::string(method))
        .end_object();
  }
  w.end_object();
  return w.take();
}

http::Response rpc_refusal(std::int64_t code, std::string_view message) {
  return http::json_text_reply(error_reply_text(nullptr, code, message), 400);
}

// Notifications and responses get no reply: an empty 202.
http::Response accepted() {
  http::Response r;
  r.status = 202;
  r.content_type.clear();
  return r;
}

}  // namespace

std::optional<McpReply> mcp_handler(const AppState& st, const boost::json::value& message) {
  const auto* o = message.if_object();
  if (!o) return McpReply{error_reply_text(nullptr, kInvalidRequest, "Invalid Request: a message is an object"), true};
  const auto* id = o->if_contains("id");
  const auto* usable_id = id && valid_id(*id) ? id : nullptr;
  const auto invalid = [&](std::string_view why) {
    return McpReply{error_reply_text(usable_id, kInvalidRequest, "Invalid Request: " + std::string(why)), true};
  };
  const auto* version = o->if_contains("jsonrpc");
  if (!version || !version->is_string() || version->get_string() != "2.0")
    return invalid("\"jsonrpc\" must be \"2.0\"");
  const auto* method = o->if_contains("method");
  if (!method) {
    // A client's answer to a request of ours: nothing to reply. An error
    // answer may carry a null id (it could not read ours).
    const bool null_id = id && id->is_null();
    if ((usable_id && o->contains("result")) || ((usable_id || null_id) && o->contains("error"))) return std::nullopt;
    return invalid("a message needs a method");
  }
  if (!method->is_string()) return invalid("the method must be a text");
  const auto* params = o->if_contains("params");
  if (params && !params->is_object() && !params->is_array()) return invalid("params must be an object or an array");
  if (!id) return std::nullopt;  // a notification: nothing here acts on one, and none is answered
  if (!usable_id) return invalid("the id must be a text or an integer");
  return McpReply{method_reply(st, method->get_string(), *id, params), false};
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

  // A sheet that cannot be written does not stop the others; its failure is
  // named in the reply.
  std::uint64_t kits_synced = 0;
  std::vector<std::string> sheet_errors;
  if (auto stats = db::library_stats(*st.db))
    for (const auto& kit : stats->recent_kits) {
      auto kit_sounds = db::kit_sounds(*st.db, kit.id);
      const auto sheet = vault::write_kit_sheets(
          folder, kit.kit_name, kit.vibe, kit_sounds ? *kit_sounds : std::vector<records::SampleInfo>{}, "3.10", 1);
      if (sheet)
        ++kits_synced;
      else
        sheet_errors.push_back(sheet.error());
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
      .key("sheet_errors")
      .begin_array();
  for (const auto& e : sheet_errors) w.string(e);
  w.end_array().end_object();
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

http::Response handle_mcp(AppState st, http::JsonText body) {
  auto parsed = json::decode_value(body.bytes, json::DecodeMode::CommandLine);
  if (!parsed) return rpc_refusal(kParseError, "Parse error: " + parsed.error().text(false));
  if (const auto* batch = parsed->if_array()) {
    if (batch->empty()) return rpc_refusal(kInvalidRequest, "Invalid Request: an empty batch");
    if (batch->size() > kMaxBatch)
      return rpc_refusal(kInvalidRequest, fmt::format("Invalid Request: a batch holds at most {} messages", kMaxBatch));
    std::string replies = "[";
    for (const auto& message : *batch) {
      auto reply = mcp_handler(st, message);
      if (!reply) continue;
      if (replies.size() > 1) replies += ',';
      replies += reply->text;
    }
    if (replies.size() == 1) return accepted();
    replies += ']';
    return http::json_text_reply(std::move(replies));
  }
  auto reply = mcp_handler(st, *parsed);
  if (!reply) return accepted();
  return http::json_text_reply(std::move(reply->text), reply->invalid_request ? 400 : 200);
}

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
  const auto poll = st.midi->poll(query.since.value_or(0), query.cursor.value_or(0));
  json::Writer w(4096);
  w.begin_object().member("status", "success").key("events").begin_array();
  for (const auto& e : poll.events) w.raw(native_midi::event_json(e));
  w.end_array().member("cursor", poll.cursor).end_object();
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

// The local image engines: three servers probed one after the other with a
// short time-out each, and the checkpoint files of the usual model folders.
// Nothing here can fail; whatever does not answer counts as absent.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "auto_producer/auto_producer.h"
#include "json/writer.h"
#include "net/http_client.h"
#include "platform/drives.h"
#include "text/utf8.h"

namespace auto_producer {

namespace {

// The limit is given to the client and so applies to its requests one by one. When no server
// answers, three requests are sent, since the follow-up questions are skipped.
constexpr std::chrono::milliseconds kProbeTimeout{1500};

// A variable's value when it is set and valid UTF-8, even when empty: an empty
// address is an engine that cannot be asked.
std::optional<std::string> env_value(const char* variable) {
  const char* v = std::getenv(variable);
  if (!v || !text::valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// The fallback serves only an unset or invalid variable; one set to an empty text gives an empty
// address.
std::string base_url(const char* variable, std::string_view fallback) {
  if (auto v = env_value(variable)) return *v;
  return std::string(fallback);
}

bool ok_status(long s) { return s >= 200 && s <= 299; }

// The error-code overload turns malformed JSON into an empty result instead of an exception.
std::optional<boost::json::value> parse(const std::string& body) {
  std::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec) return std::nullopt;
  return v;
}

// Only entries directly in the folder are looked at, and the extension must match in lower case.
// Names are stored without their folder, so a file name found in two folders is listed twice.
void scan_checkpoints(const fs::path& folder, std::vector<std::string>& out) {
  std::error_code ec;
  if (!fs::exists(folder, ec) || ec) return;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // Stepping with an error code keeps a folder that fails midway from throwing; the names found so
  // far stay in the list.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    const std::string ext = name.extension().string();
    if (ext == ".ckpt" || ext == ".safetensors") out.push_back(text::lossy_utf8(name.native()));
  }
}

}  // namespace

std::string sd_webui_base_url() { return base_url("SD_WEBUI_URL", "http://127.0.0.1:7860"); }
std::string local_api_base_url() { return base_url("LOCAL_IMAGE_API_URL", "http://127.0.0.1:1234"); }

// A 2xx status on an engine's first request is enough to mark it available. A list that cannot be
// parsed leaves the models empty but the engine available.
LocalImageEngines discover_image_engines() {
  const net::HttpClient http(kProbeTimeout);
  LocalImageEngines e;

  e.sd_webui_url = sd_webui_base_url();
  if (auto r = http.get(e.sd_webui_url + "/sdapi/v1/sd-models"); r && ok_status(r->status)) {
    e.sd_webui_available = true;
    if (auto v = parse(r->body); v && v->is_array()) {
      for (const auto& el : v->as_array()) {
        const auto* o = el.if_object();
        if (!o) continue;
        // The other name is used only when there is no title at all; a title that is not a string
        // skips the entry.
        const boost::json::value* member = o->if_contains("title");
        if (!member) member = o->if_contains("model_name");
        if (member && member->is_string()) e.sd_models.emplace_back(member->as_string());
      }
    }
    // This reply's status is not tested: whatever body parses to an object with a text checkpoint
    // counts, and anything else leaves the current model unset.
    if (auto opt = http.get(e.sd_webui_url + "/sdapi/v1/options")) {
      if (auto v = parse(opt->body); v && v->is_object()) {
        if (const auto* m = v->as_object().if_contains("sd_model_checkpoint"); m && m->is_string())
          e.current_sd_model = std::string(m->as_string());
      }
    }
  }

  e.comfyui_url = base_url("COMFYUI_URL", "http://127.0.0.1:8188");
  if (auto r = http.get(e.comfyui_url + "/system_stats"); r && ok_status(r->status)) {
    e.comfyui_available = true;
    if (auto c = http.get(e.comfyui_url + "/models/checkpoints")) {
      if (auto v = parse(c->body); v && v->is_array()) {
        std::vector<std::string> names;
        // One entry that is not text discards the whole list, whereas the WebUI list above merely
        // skips such entries.
        bool all_text = true;
        for (const auto& el : v->as_array()) {
          if (!el.is_string()) {
            all_text = false;
            break;
          }
          names.emplace_back(el.as_string());
        }
        if (all_text) e.comfyui_models = std::move(names);
      }
    }
  }

  e.local_api_url = local_api_base_url();
  if (auto r = http.get(e.local_api_url + "/v1/models"); r && ok_status(r->status)) e.local_api_available = true;

  // Home folders come first, then the two variables, then the volumes; disk_checkpoints keeps that
  // order.
  std::vector<fs::path> folders;
  if (auto home = env_value("HOME")) {
    const fs::path h(*home);
    folders.push_back(h / "models" / "checkpoints");
    folders.push_back(h / "models" / "Stable-diffusion");
    folders.push_back(h / "stable-diffusion-webui" / "models" / "Stable-diffusion");
    folders.push_back(h / "ComfyUI" / "models" / "checkpoints");
    folders.push_back(h / ".cache" / "models");
  }
  if (auto v = env_value("SD_MODELS_PATH")) folders.emplace_back(*v);
  if (auto v = env_value("COMFYUI_MODELS_PATH")) folders.emplace_back(*v);
  // The mounted volumes of this machine stand where other systems list theirs.
  for (const fs::path& volume : platform::removable_drive_roots()) {
    std::error_code ec;
    // The error code makes a volume that has gone or cannot be read count as no directory.
    if (!fs::is_directory(volume, ec)) continue;
    folders.push_back(volume / "models" / "checkpoints");
    folders.push_back(volume / "models" / "Stable-diffusion");
    folders.push_back(volume / "Stable-Diffusion" / "models" / "Stable-diffusion");
    folders.push_back(volume / "ComfyUI" / "models" / "checkpoints");
  }
  for (const fs::path& f : folders) scan_checkpoints(f, e.disk_checkpoints);

  // The first engine that answered wins, in this fixed order. Checkpoints found on disk have no
  // say, and with no server the name is procedural.
  e.recommended_engine = e.sd_webui_available    ? "sd_webui"
                         : e.comfyui_available   ? "comfyui"
                         : e.local_api_available ? "local_api"
                                                 : "procedural";
  return e;
}

}  // namespace auto_producer

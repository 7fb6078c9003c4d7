// The exchange with the user's local language-model server: the kit choice over
// the OpenAI-style chat-completions API, and the probe of its model list. The
// server is the user's own; the engine relies only on the request and reply
// fields used here, and every failure is a value the caller may discard.
#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <unordered_set>

#include "json/writer.h"
#include "kitgen/internal.h"
#include "net/http_client.h"
#include "text/text.h"

namespace kitgen {

namespace {

// White space off both ends, then every trailing "/".
std::string trimmed_base(std::string_view base_url) {
  // The order matters for what callers test next: " host/v1// " becomes "host/v1", so
  // ends_with("/v1") holds. Text that is blank or only slashes comes out empty.
  std::string_view b = text::trim(base_url);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  return std::string(b);
}

// Failure is reported through ec instead of an exception, so callers must look at ec before using
// the value. The depth limit is raised above the parser's default of 32 but stays bounded, because
// the body comes from another program.
boost::json::value parse_body(const std::string& body, boost::system::error_code& ec) {
  boost::json::parse_options opt;
  opt.max_depth = 128;
  return boost::json::parse(body, ec, {}, opt);
}

// Stepping past the inserted text keeps a replacement that contains the searched text from being
// matched again. `from` must not be empty: an empty needle is found at every position and the loop
// would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

// No streaming is requested, so llm_generate_kit can parse the answer as one JSON document. The
// system message asks for bare JSON, yet the reply still goes through extract_json because a model
// may wrap it.
std::string chat_body(std::string_view model, std::string_view prompt) {
  json::Writer w(prompt.size() + 256);
  w.begin_object();
  w.member("model", model);
  w.key("messages").begin_array();
  w.begin_object().member("role", "system").member("content", "You output strictly valid JSON objects.").end_object();
  w.begin_object().member("role", "user").member("content", prompt).end_object();
  w.end_array();
  w.member("temperature", 0.85);
  w.end_object();
  return w.take();
}

}  // namespace

std::string chat_endpoint(std::string_view base_url) {
  const std::string base = trimmed_base(base_url);
  return base.ends_with("/v1") ? base + "/chat/completions" : base + "/v1/chat/completions";
}

// The ID printed on each line is the index into `candidates`, not the pool position. With
// candidates {40, 7}, ID 1 means pool[7]. Whoever reads the reply must map IDs back through the
// same, unchanged vector, and each entry must be a valid index into `pool`.
std::string build_kit_prompt(const std::vector<SampleInfo>& pool, const std::vector<std::size_t>& candidates,
                             std::string_view style, std::string_view kit_type, bool zones64) {
  std::string lines;
  lines.reserve(candidates.size() * 96);
  for (std::size_t id = 0; id < candidates.size(); ++id) {
    const SampleInfo& s = pool[candidates[id]];
    // What was not measured or stated is said to be unknown, never handed
    // over as a figure: no note, no tempo (0), no brightness (0).
    const std::string_view note = s.note.empty() ? std::string_view("none") : std::string_view(s.note);
    const std::string bpm = s.bpm > 0 ? fmt::format("{}", s.bpm) : "unknown";
    const std::string bright = s.brightness > 0.0f ? fmt::format("{:.1f}", s.brightness) : "unknown";
    fmt::format_to(std::back_inserter(lines), "ID:{} | File:{} | Cat:{} | Dur:{:.2f}s | Note:{} | BPM:{} | B:{}\n", id,
                   s.filename, s.category_heuristic, s.duration, note, bpm, bright);
  }
  // The flag changes only this wording; 16 samples are asked for either way.
  const std::string_view arch = zones64 ? "64-Zone MPCe 8x8 Mode" : "16-Pad Standard";
  std::string p;
  p.reserve(lines.size() + drum_guidance_text().size() + 1024);
  p += "You are an expert music producer, drum programmer, and sample curator building an MPC kit.\n";
  p += "The user wants this style: \"";
  p += style;
  p += drum_guidance_text();
  p += "\"\n";
  fmt::format_to(std::back_inserter(p), "Kit architecture: {} ({}).\n", arch, kit_type);
  p += "\n";
  p += "Select EXACTLY 16 samples to build a cohesive, musically matched, non-clashing kit.\n";
  p += "Make sure to include foundational staples: at least 1 Kick, 1 Snare/Clap, 2 Hihats, and several Percussions.\n";
  p += "Prioritize crisp short one-shots (Dur <= 2.00s) for drum pads and avoid clashing instruments.\n";
  p += "Return strictly valid JSON with no markdown and no extra text:\n";
  p += "{\n";
  p += "  \"kit_name\": \"Two Word Name\",\n";
  p += "  \"selected_ids\": [16 integer IDs from the list below]\n";
  p += "}\n";
  p += "\n";
  p += "Available sounds:\n";
  p += lines;
  return p;
}

namespace detail {

std::expected<LlmKitSelection, std::string> llm_generate_kit(const LlmClient& client,
                                                             const std::vector<SampleInfo>& pool, const PoolText& text,
                                                             std::string_view style, std::string_view kit_type,
                                                             bool zones64, const PathSet& recent,
                                                             const std::function<bool(std::size_t)>& usable) {
  // The same address rule as chat_endpoint, spelled out here because has_v1 also decides whether a
  // second address is worth trying after a 404.
  const std::string base = trimmed_base(client.base_url);
  const bool has_v1 = base.ends_with("/v1");
  const std::string endpoint = has_v1 ? base + "/chat/completions" : base + "/v1/chat/completions";

  auto candidates = score_llm_candidates(pool, text, style, kit_type, &recent);
  // This has to happen before the prompt is built: the IDs are indexes into this list, and
  // removing an entry later would shift the ones after it. An empty `usable` means no extra
  // filter.
  if (usable) std::erase_if(candidates, [&](std::size_t pos) { return !usable(pos); });
  if (candidates.empty()) return std::unexpected("No eligible samples available for LLM selection");

  const std::string body = chat_body(client.model_name, build_kit_prompt(pool, candidates, style, kit_type, zones64));
  auto reply = client.http.post(endpoint, body, "application/json");
  if (!reply) return std::unexpected(reply.error());
  // Some servers put the chat route directly under the base. For "host/api" the first try is
  // "host/api/v1/chat/completions" and the second "host/api/chat/completions". A base already
  // ending in "/v1" has no other form, so its 404 falls through to the status check below, which
  // judges whichever reply came last.
  if (reply->status == 404 && !has_v1) {
    reply = client.http.post(base + "/chat/completions", body, "application/json");
    if (!reply) return std::unexpected(reply.error());
  }
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected("LLM returned HTTP " + net::status_text(reply->status));

  boost::system::error_code ec;
  const boost::json::value doc = parse_body(reply->body, ec);
  if (ec) return std::unexpected(ec.message());

  // Points into `doc`, which must stay alive until the text has been extracted. Each level is
  // checked for presence and type before it is read, so an unexpected reply shape leaves this null
  // instead of reaching a get_ call on the wrong kind. Only the first choice is considered.
  const boost::json::string* content = nullptr;
  if (const auto* o = doc.if_object())
    if (const auto* choices = o->if_contains("choices");
        choices && choices->is_array() && !choices->get_array().empty())
      if (const auto* first = choices->get_array()[0].if_object())
        if (const auto* msg = first->if_contains("message"); msg && msg->is_object())
          if (const auto* c = msg->get_object().if_contains("content"); c && c->is_string()) content = &c->get_string();
  if (!content) return std::unexpected("Empty response from LLM");

  // The content is itself text holding JSON, hence a second parse after that of the HTTP body.
  auto cleaned = extract_json(std::string_view(content->data(), content->size()));
  if (!cleaned) return std::unexpected(cleaned.error());

  LlmKitSelection sel;
  // Stays in place when the reply has no "kit_name" or it is not a string.
  sel.kit_name = std::string(kDefaultLlmKitName);
  if (const auto* o = cleaned->if_object()) {
    if (const auto* name = o->if_contains("kit_name"); name && name->is_string())
      sel.kit_name = std::string(name->get_string());
    if (const auto* ids = o->if_contains("selected_ids"); ids && ids->is_array()) {
      std::unordered_set<std::size_t> seen;
      // Entries that are not non-negative integers, such as "5", 5.0 or -1, are passed over
      // without failing the reply. The parser stores ordinary integers as int64 and uses uint64
      // only for values too large for that, so both kinds are accepted.
      for (const auto& e : ids->get_array()) {
        std::uint64_t id = 0;
        if (e.is_uint64())
          id = e.get_uint64();
        else if (e.is_int64() && e.get_int64() >= 0)
          id = static_cast<std::uint64_t>(e.get_int64());
        else
          continue;
        // Compared at 64 bits before the cast, so a huge ID cannot be narrowed into a valid index.
        if (id >= candidates.size()) continue;
        const std::size_t pos = candidates[static_cast<std::size_t>(id)];
        // Keeps the order of first mention: IDs 3, 3, 7 give two positions.
        if (seen.insert(pos).second) sel.positions.push_back(pos);
      }
    }
  }
  // An exact count, checked after invalid and repeated IDs are gone. Sixteen IDs with one repeat
  // leave 15 and fail; 17 distinct ones fail too, as the list is not cut. A reply that is an array
  // instead of an object ends here with none.
  if (sel.positions.size() != 16) return std::unexpected("Model must choose 16 distinct sample IDs");
  return sel;
}

}  // namespace detail

std::expected<LlmKitSelection, std::string> LlmClient::generate_kit(const std::vector<SampleInfo>& pool,
                                                                    std::string_view style, std::string_view kit_type,
                                                                    bool zones64, const PathSet& recent) const {
  // Builds the pool's text for this one call; code that already holds a PoolText can call the
  // detail function directly.
  return detail::llm_generate_kit(*this, pool, detail::PoolText::of(pool), style, kit_type, zones64, recent);
}

// ---------------------------------------------------------------------------
// Model listing

std::vector<std::string> model_list_endpoints(std::string_view base_url) {
  // The order is the probe order, with the spelling the user gave first. "localhost/v1" yields
  // four addresses, two per host spelling; "localhost" without "/v1" yields six, three per
  // spelling.
  std::vector<std::string> out;
  const std::string base = trimmed_base(base_url);
  if (base.empty()) return out;
  std::vector<std::string> bases{base};
  // The two loopback names can behave differently, for instance when "localhost" resolves to IPv6
  // and the server listens on IPv4 only.
  if (base.find("localhost") != std::string::npos) {
    std::string alt = base;
    replace_all(alt, "localhost", "127.0.0.1");
    bases.push_back(std::move(alt));
  } else if (base.find("127.0.0.1") != std::string::npos) {
    std::string alt = base;
    replace_all(alt, "127.0.0.1", "localhost");
    bases.push_back(std::move(alt));
  }
  for (const auto& b : bases) {
    if (b.ends_with("/v1")) {
      out.push_back(b + "/models");
      // The tag list lives outside "/v1", so the suffix is taken off, repeatedly if need be:
      // "host/v1/v1" gives "host/api/tags".
      std::string_view root = b;
      while (root.ends_with("/v1")) root.remove_suffix(3);
      out.push_back(std::string(root) + "/api/tags");
    } else {
      out.push_back(b + "/v1/models");
      out.push_back(b + "/models");
      out.push_back(b + "/api/tags");
    }
  }
  return out;
}

namespace {

constexpr std::string_view kUnreachableLlm =
    "Unable to reach LLM server. Ensure LM Studio or Ollama is running and has a model loaded.";

// The transfer library names a connection nobody accepted as "Failed to
// connect to HOST port N after T ms: ..."; the user is told what to do instead.
std::string probe_failure_text(const std::string& transfer_error) {
  return transfer_error.starts_with("Failed to connect to ") ? std::string(kUnreachableLlm) : transfer_error;
}

}  // namespace

// Endpoints are tried one after another and the first to yield a name wins; lists from different
// endpoints are not merged. A later failure overwrites an earlier one, so the caller sees the last
// recorded reason.
std::expected<std::vector<std::string>, std::string> list_models(const net::HttpClient& http,
                                                                 std::string_view base_url) {
  const auto endpoints = model_list_endpoints(base_url);
  if (endpoints.empty()) return std::unexpected("LLM URL cannot be empty");
  std::string last_error;
  for (const auto& url : endpoints) {
    auto r = http.get(url, {}, std::chrono::seconds(5));
    if (!r) {
      last_error = probe_failure_text(r.error());
      continue;
    }
    if (r->status < 200 || r->status > 299) {
      last_error = fmt::format("Endpoint {} returned HTTP {}", url, net::status_text(r->status));
      continue;
    }
    boost::system::error_code ec;
    const boost::json::value doc = parse_body(r->body, ec);
    // A body that is not JSON moves on without touching last_error, so an earlier, more telling
    // failure survives.
    if (ec) continue;
    std::vector<std::string> names;
    // Drops repeats while keeping the server's order, across both lists read below.
    auto add = [&](const boost::json::string& s) {
      std::string n(s);
      for (const auto& have : names)
        if (have == n) return;
      names.push_back(std::move(n));
    };
    // Both reply shapes are looked for whichever address answered, so the parsing does not depend
    // on the URL.
    if (const auto* o = doc.if_object()) {
      if (const auto* data = o->if_contains("data"); data && data->is_array())
        for (const auto& e : data->get_array())
          if (const auto* eo = e.if_object())
            if (const auto* id = eo->if_contains("id"); id && id->is_string()) add(id->get_string());
      if (const auto* models = o->if_contains("models"); models && models->is_array())
        for (const auto& e : models->get_array())
          if (const auto* eo = e.if_object()) {
            // "model" is consulted only when "name" is absent; a "name" that is not a string skips
            // the entry.
            const auto* taken = eo->if_contains("name");
            if (!taken) taken = eo->if_contains("model");
            if (taken && taken->is_string()) add(taken->get_string());
          }
    }
    if (!names.empty()) return names;
  }
  // Empty here means each endpoint answered with a success status but gave no usable names, so the
  // general advice is returned.
  if (!last_error.empty()) return std::unexpected(last_error);
  return std::unexpected(std::string(kUnreachableLlm));
}

}  // namespace kitgen

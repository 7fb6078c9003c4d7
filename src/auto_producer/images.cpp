// The image-server clients: a Stable Diffusion WebUI (an optional model
// switch, then one text-to-image request) and an OpenAI-style images server
// (one request, the picture as Base64 or behind an address). Both end in the
// same picture steps: the centred square at 1000 x 1000, JPEG quality 75,
// handed back as the cover's bytes or written beside the file named and
// renamed over it. They never retry and never fall back; the routes that call
// them decide what happens on failure, and where a cover may be written.
#include <fmt/format.h>

#include <array>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <system_error>

#include "artwork/artwork.h"
#include "audio/audio_engine.h"
#include "auto_producer/auto_producer.h"
#include "json/writer.h"
#include "net/http_client.h"
#include "ownership/ownership.h"

namespace auto_producer {

namespace {

constexpr std::chrono::seconds kImageTimeout{120};
// 64 MiB. Base64 turns three bytes into four characters, so an inline picture can be at most about
// 48 MiB. A picture fetched by address uses the same client and the same limit.
constexpr std::size_t kMaxReply = 64u << 20;

bool ok_status(long s) { return s >= 200 && s <= 299; }

// A server URL that holds something besides white space is used as given.
std::string choose_base(const std::optional<std::string>& server, std::string (*fallback)()) {
  // White space is only tested for, not trimmed: an address with a leading space is returned with
  // it, while a blank one gives way to the fallback.
  if (server && server->find_first_not_of(" \t\n\r\f\v") != std::string::npos) return *server;
  return fallback();
}

// The body limit is set here so that both servers' clients get it before their first request.
net::HttpClient image_client() {
  net::HttpClient http(kImageTimeout);
  http.limit_body(kMaxReply);
  return http;
}

std::expected<boost::json::value, std::string> parse_reply(const std::string& body) {
  std::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec) return std::unexpected("error decoding response body: " + ec.message());
  return v;
}

// The flag decides what a bad picture leaves behind: with true the output folder is made before
// decoding and remains after a failure, with false it is made only once the JPEG exists. Success
// returns the path as text, not the picture.
std::expected<std::string, std::string> store(std::span<const std::uint8_t> picture, const fs::path& output,
                                              bool make_folder_first) {
  auto create_folder = [&] {
    if (!output.has_parent_path()) return;
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
  };
  if (make_folder_first) create_folder();
  auto jpeg = cover_jpeg_from_bytes(picture);
  if (!jpeg) return std::unexpected(jpeg.error());
  if (!make_folder_first) create_folder();
  if (auto w = ownership::replace_file_with_bytes(output, *jpeg); !w)
    return std::unexpected("Failed to save JPEG: " + w.error());
  return audio_engine::path_text(output);
}

// The span only points into the string, so the string must outlive it; the callers keep the
// picture in a local variable for that reason.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string image_not_a_string_error() { return "Image is not a string"; }

// Decoding cannot fail: characters outside the alphabet are passed over and the first equals sign
// ends the input. Damaged text therefore yields wrong or too few bytes, which are left to the
// image loader to judge.
std::string decode_base64(std::string_view text) {
  std::string copy;
  copy.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r') copy.push_back(c);
  std::string out;
  out.reserve(copy.size() * 3 / 4);
  // The buffer collects six bits per character, and bits counts those not yet written. For "TWFu",
  // T and W give 12 bits, of which the upper eight are "M" and four stay; F completes "a" and
  // leaves two; u completes "n" and leaves none.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : copy) {
    // Bits still waiting at the padding are dropped: "TWE=" carries 18 bits, which give the two
    // bytes of "Ma" and two spare bits.
    if (c == '=') break;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;
    // Older bits fall off the top of the unsigned buffer without harm, since at most 12 low bits
    // are ever still needed.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// Both servers' pictures pass through here, whether they are returned or stored. The steps are the
// size claim, the decoding and the centred square; when no claim can be read from the bytes, the
// decoder alone decides.
std::expected<std::string, std::string> cover_jpeg_from_bytes(std::span<const std::uint8_t> bytes) {
  // A small reply may claim a picture of gigabytes: the claim is checked
  // before a single pixel is decoded.
  if (const auto claim = artwork::claimed_decode_bytes(bytes); claim && *claim > kCoverDecodeBudget)
    return std::unexpected(
        fmt::format("Failed to load image: picture would need {} MiB to decode, above the {} MiB "
                    "allowed",
                    *claim >> 20, kCoverDecodeBudget >> 20));
  auto source = artwork::load_image_bytes(bytes);
  if (!source) return std::unexpected("Failed to load image: " + source.error());
  auto jpeg = artwork::centred_cover_jpeg(*source);
  if (!jpeg) return std::unexpected("Failed to save JPEG: " + jpeg.error());
  return jpeg;
}

namespace {

// The first picture of the server's reply, as its bytes.
std::expected<std::string, std::string> sd_webui_picture(const std::optional<std::string>& server,
                                                         const std::optional<std::string>& model,
                                                         std::string_view prompt, std::string_view negative_prompt) {
  const std::string base = choose_base(server, sd_webui_base_url);
  const net::HttpClient http = image_client();
  // The switch must go first, because the image request itself names no model. Its outcome is
  // ignored, so after a failed switch the picture is still asked for. An absent or empty model
  // sends no switch.
  if (model && !model->empty()) {
    boost::json::object o;
    o.emplace("sd_model_checkpoint", *model);
    (void)http.post(base + "/sdapi/v1/options", json::serialize(o), "application/json");
  }
  boost::json::object body;
  body.emplace("prompt", prompt);
  body.emplace("negative_prompt", negative_prompt);
  // The server is asked for 512 x 512; cover_jpeg_from_bytes brings the picture to cover size
  // afterwards.
  body.emplace("steps", 25);
  body.emplace("width", 512);
  body.emplace("height", 512);
  body.emplace("cfg_scale", 7.0);
  body.emplace("sampler_name", "Euler a");
  auto r = http.post(base + "/sdapi/v1/txt2img", json::serialize(body), "application/json");
  if (!r) return std::unexpected(fmt::format("Failed to reach SD WebUI at {}: {}", base, r.error()));
  if (!ok_status(r->status))
    return std::unexpected(fmt::format("SD WebUI returned status {}", net::status_text(r->status)));
  auto v = parse_reply(r->body);
  if (!v) return std::unexpected(v.error());
  // A reply that is not an object is treated like one without images, so both give the same
  // message.
  const boost::json::value* images = v->is_object() ? v->as_object().if_contains("images") : nullptr;
  if (!images || !images->is_array()) return std::unexpected(std::string("No images returned in response"));
  if (images->as_array().empty()) return std::unexpected(std::string("Images array is empty"));
  // Only the first picture is used, however many the server returns.
  const boost::json::value& first = images->as_array().front();
  if (!first.is_string()) return std::unexpected(image_not_a_string_error());
  return decode_base64(first.as_string());
}

}  // namespace

// Hands back the JPEG's bytes and writes nothing, unlike generate_sd_webui_image, which makes the
// same request but stores the result.
std::expected<std::string, std::string> sd_webui_cover(const std::optional<std::string>& server,
                                                       const std::optional<std::string>& model, std::string_view prompt,
                                                       std::string_view negative_prompt) {
  auto picture = sd_webui_picture(server, model, prompt, negative_prompt);
  // Both functions have the same result type, so the error can be passed on unchanged.
  if (!picture) return picture;
  return cover_jpeg_from_bytes(bytes_of(*picture));
}

std::expected<std::string, std::string> generate_sd_webui_image(const std::optional<std::string>& server,
                                                                const std::optional<std::string>& model,
                                                                std::string_view prompt,
                                                                std::string_view negative_prompt,
                                                                const fs::path& output) {
  auto picture = sd_webui_picture(server, model, prompt, negative_prompt);
  if (!picture) return picture;
  // With true, the output folder is created even when the picture then turns out to be unreadable.
  return store(bytes_of(*picture), output, true);
}

namespace {

// The first picture of the server's reply, as its bytes.
std::expected<std::string, std::string> local_api_picture(const std::optional<std::string>& server,
                                                          std::string_view prompt) {
  const std::string base = choose_base(server, local_api_base_url);
  const net::HttpClient http = image_client();
  boost::json::object body;
  body.emplace("prompt", prompt);
  body.emplace("n", 1);
  body.emplace("size", "1024x1024");
  // Asks for the picture inline, which saves a second request; a server that answers with an
  // address instead is still served below.
  body.emplace("response_format", "b64_json");
  auto r = http.post(base + "/v1/images/generations", json::serialize(body), "application/json");
  if (!r) return std::unexpected(fmt::format("Failed to reach local API at {}: {}", base, r.error()));
  if (!ok_status(r->status))
    return std::unexpected(fmt::format("Local image API returned status {}", net::status_text(r->status)));
  auto v = parse_reply(r->body);
  if (!v) return std::unexpected(v.error());
  const boost::json::value* data = v->is_object() ? v->as_object().if_contains("data") : nullptr;
  if (!data || !data->is_array()) return std::unexpected(std::string("No data in response"));
  if (data->as_array().empty()) return std::unexpected(std::string("No images in response data"));
  // An entry that is not an object leaves both pointers null and ends in the message that neither
  // member was found.
  const boost::json::object* first = data->as_array().front().if_object();
  const boost::json::value* b64 = first ? first->if_contains("b64_json") : nullptr;
  const boost::json::value* url = first ? first->if_contains("url") : nullptr;
  std::string picture;
  // Inline data wins when both are present. A b64_json that is null or otherwise not text does not
  // block the address.
  if (b64 && b64->is_string()) {
    picture = decode_base64(b64->as_string());
  } else if (url && url->is_string()) {
    // The client speaks http and https only and follows no redirect, so the
    // address cannot lead the engine to a file or another host.
    auto fetched = http.get(std::string(url->as_string()));
    if (!fetched) return std::unexpected(fetched.error());
    picture = std::move(fetched->body);
  } else {
    return std::unexpected(std::string("Neither b64_json nor url found in response"));
  }
  return picture;
}

}  // namespace

// The counterpart of sd_webui_cover: bytes only, no file. There is no model or negative prompt to
// pass, as this request carries neither.
std::expected<std::string, std::string> local_api_cover(const std::optional<std::string>& server,
                                                        std::string_view prompt) {
  auto picture = local_api_picture(server, prompt);
  if (!picture) return picture;
  return cover_jpeg_from_bytes(bytes_of(*picture));
}

std::expected<std::string, std::string> generate_local_api_image(const std::optional<std::string>& server,
                                                                 std::string_view prompt, const fs::path& output) {
  auto picture = local_api_picture(server, prompt);
  if (!picture) return picture;
  // With false, a picture that cannot be decoded leaves no new folder behind.
  return store(bytes_of(*picture), output, false);
}

}  // namespace auto_producer

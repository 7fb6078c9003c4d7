// libFuzzer target for the reader of language-model replies: any text gives
// either a JSON object or array, or one of the two refusals, whose quoted part
// is at most 120 bytes and stays valid UTF-8 whenever the reply was.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/writer.h"
#include "kitgen/kitgen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  auto r = kitgen::extract_json(reply);
  if (r) {
    if (!r->is_object() && !r->is_array()) std::abort();
    return 0;
  }
  const std::string& m = r.error();
  constexpr std::string_view kNone = "No JSON object or array found in output";
  constexpr std::string_view kFailed = "Failed to parse JSON from LLM: ";
  if (m != kNone) {
    if (!m.starts_with(kFailed)) std::abort();
    if (m.size() > kFailed.size() + 120) std::abort();
  }
  if (json::is_valid_utf8(reply) && !json::is_valid_utf8(m)) std::abort();
  return 0;
}

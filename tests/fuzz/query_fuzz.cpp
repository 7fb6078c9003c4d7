// Arbitrary query strings against every query record.
#include "http/query.h"
#include "server/query_records.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Records and refusals are both discarded, so an input fails only by crashing, hanging or tripping
// a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Borrows the fuzzer's buffer without copying; the length marks its end, since no terminating
  // zero is promised.
  std::string_view q(reinterpret_cast<const char*>(data), size);
  (void)http::decode_query<server::PlayQuery>(q);
  (void)http::decode_query<server::FolderDetailsQuery>(q);
  (void)http::decode_query<server::MidiPollQuery>(q);
  (void)http::decode_query<server::UploadArtworkQuery>(q);
  (void)http::decode_query<server::PendingHandoffQuery>(q);
  return 0;
}

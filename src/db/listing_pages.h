// Pages of the library's listing for clients that walk all of it (the agent
// endpoint): a page starts `offset` places down the listing, or right below
// the key of the last sound of the page before. The key is the sound's row
// id; a page found by key costs the same wherever it lies in the listing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "db/library_db.h"

namespace db {

struct ListingPage {
  std::int64_t total = 0;                 // listable sounds in all
  std::optional<std::int64_t> last_key;   // the key of the page's last sound (none: an empty page)
  bool more = false;                      // whether sounds follow the page
};

// The rows of one page in the listing's order (newest first), handed to
// `each` as they are read, together with the count, in one read transaction
// so that the two agree. With `after`, the page starts below that key and
// `offset` is not used.
Result<ListingPage> for_each_listing_page(const LibraryDb& db, std::int64_t offset, std::optional<std::int64_t> after,
                                          std::int64_t limit,
                                          const std::function<void(const records::SampleInfo&)>& each);

}  // namespace db

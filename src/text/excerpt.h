// A short start of a text, for quoting what a client sent back in an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// At most the first `most` bytes of `s`: the whole text when it fits, else
// its start, cut before a partial UTF-8 character, followed by
// "… (N bytes in all)". A reply that quotes what it was sent stays small
// whatever the client sent.
std::string excerpt(std::string_view s, std::size_t most = 120);

}  // namespace text

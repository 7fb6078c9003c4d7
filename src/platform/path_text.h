// A path as text, for replies, records and messages.
//
// Paths are bytes; replies and stored records are text. Every route turns a
// path into text here, so a name reads back the same whichever route shows
// it. Its own header, apart from paths.h, because almost every module needs
// it and nothing else of the file-system layer.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The path's bytes with each byte at which no well-formed UTF-8 sequence
// starts replaced by U+FFFD (the lossy rule of text/utf8.h); a well-formed
// name comes back unchanged.
std::string path_text(const std::filesystem::path& path);

}  // namespace platform

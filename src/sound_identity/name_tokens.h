// A file name cut into the words a producer wrote: runs of letters (split
// where a lower-case letter meets an upper-case one, "KickPunch" -> kick,
// punch, and where a run of capitals meets a word, "HHOpen" -> hh, open),
// runs of digits (with a trailing "s": "808s"), all lower-cased. Everything
// else ("_", "-", ".", spaces, brackets) only separates words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sound_identity {

std::vector<std::string> name_tokens(std::string_view name);

}  // namespace sound_identity

/*
 * One left-to-right pass cuts the name, each branch taking a whole run or skipping one byte, so
 * words keep their order.
 */
#include "sound_identity/name_tokens.h"

#include "text/text.h"

namespace sound_identity {

namespace {

bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, which keeps a UTF-8 accented character inside its word.
bool word_byte(char c) { return ascii_upper(c) || ascii_lower(c) || static_cast<unsigned char>(c) >= 0x80; }

}  // namespace

std::vector<std::string> name_tokens(std::string_view name) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < name.size()) {
    const char c = name[i];
    if (ascii_digit(c)) {
      std::size_t j = i;
      while (j < name.size() && ascii_digit(name[j])) ++j;
      // The "s" joins only when no letter follows: "808snare" gives 808 and snare.
      if (j < name.size() && (name[j] == 's' || name[j] == 'S') && (j + 1 == name.size() || !word_byte(name[j + 1])))
        ++j;
      out.push_back(text::to_lower(name.substr(i, j - i)));
      i = j;
    } else if (word_byte(c)) {
      std::size_t j = i + 1;
      // "OHHat" stops before its second H, since a lower-case letter follows: oh, hat.
      while (j < name.size() && word_byte(name[j]) && !(ascii_lower(name[j - 1]) && ascii_upper(name[j])) &&
             !(ascii_upper(name[j - 1]) && ascii_upper(name[j]) && j + 1 < name.size() && ascii_lower(name[j + 1])))
        ++j;
      out.push_back(text::to_lower(name.substr(i, j - i)));
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace sound_identity

#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Each case: the bytes, whether they are well-formed, and what the lossy rule
// makes of them (one U+FFFD for each byte at which no well-formed sequence
// starts).
TEST(Utf8, WellFormedAndLossyAgreeOnEachKindOfByteRun) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const std::vector<Case> cases = {
      {"", true, ""},
      {"kick 01.wav", true, "kick 01.wav"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xE2\x82\xAC \xF0\x9F\x8E\xB5", true, "\xE2\x82\xAC \xF0\x9F\x8E\xB5"},  // euro sign, U+1F3B5
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},                            // U+10FFFF
      {"caf\xE9.wav", false, "caf" + R + ".wav"},                                 // Latin-1
      {"\xFF\xFE", false, R + R},
      {"\x80x", false, R + "x"},                                                  // lone continuation
      {"\xC0\xAF", false, R + R},                                                 // overlong "/"
      {"\xE0\x80\xAF", false, R + R + R},                                         // overlong, three bytes
      {"\xED\xA0\x80", false, R + R + R},                                         // surrogate U+D800
      {"\xF4\x90\x80\x80", false, R + R + R + R},                                 // above U+10FFFF
      {"\xE2\x82", false, R + R},                                                 // cut short at the end
      {"\xE2\x82x\xC3\xA9", false, R + R + "x\xC3\xA9"},                          // cut short, then text
      {"abcdefgh\xC3", false, "abcdefgh" + R},                                    // after eight ASCII bytes
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::valid_utf8(c.in), c.valid) << testing::PrintToString(c.in);
    EXPECT_EQ(text::lossy_utf8(c.in), c.lossy) << testing::PrintToString(c.in);
    EXPECT_TRUE(text::valid_utf8(text::lossy_utf8(c.in))) << testing::PrintToString(c.in);
  }
}

// The web's decoding of a query string: one U+FFFD for each maximal prefix of
// a broken sequence, where the lossy rule gives one for each byte.
TEST(Utf8, TheWebsDecodingReplacesEachBrokenPrefixOnce) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"kick 01", "kick 01"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE2\x82", R},                               // cut short: one, not two
      {"\xE2\x82x\xC3\xA9", R + "x\xC3\xA9"},
      {"\xF0\x9F\x8E", R},                           // four bytes cut after three
      {"\xFF\xFE", R + R},                            // bytes that begin nothing: one each
      {"\xC0\xAF", R + R},                            // overlong: its lead begins nothing
      {"\xED\xA0\x80", R + R + R},                    // surrogate: the second byte is out of range
      {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},  // a broken prefix, then a whole euro sign
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(text::lossy_utf8_as_the_web_decodes(in), want) << testing::PrintToString(in);
}

TEST(Utf8, EncodesAndDecodesEachSequenceLength) {
  for (const char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F3B5', U'\U0010FFFF'}) {
    std::string s;
    text::append_utf8(s, c);
    EXPECT_EQ(text::utf8_sequence_length(s, 0), s.size());
    EXPECT_EQ(text::decode_utf8_sequence(s), c);
  }
  EXPECT_EQ(text::decode_utf8_sequence("\xE2\x82"), U'\uFFFD');
  EXPECT_EQ(text::decode_utf8_sequence("ab"), U'\uFFFD');
  EXPECT_EQ(text::decode_utf8_sequence(""), U'\uFFFD');
}

}  // namespace

#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Pieces = std::vector<std::string_view>;

TEST(ToLower, FoldsAsciiAndUnicodeLetters) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Kick_BD_01.WAV", "kick_bd_01.wav"},
      {"ÄÖÜ Crème ÉTÉ", "äöü crème été"},
      // Final sigma: the last Σ of a word becomes ς, the others σ.
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},
      // Full mapping: one upper-case letter can become two code points.
      {"İSTANBUL", "i\xCC\x87stanbul"},
      {"ＡＢＣ", "ａｂｃ"},
      {"КИРИЛЛИЦА", "кириллица"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::to_lower(c.in), c.want) << c.in;
}

TEST(ToLower, AsciiFastPathAgreesWithTheUnicodePath) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  const std::string fast = text::to_lower(ascii);
  // One non-ASCII letter sends the whole text through ICU.
  const std::string slow = text::to_lower(ascii + "É");
  EXPECT_EQ(slow, fast + "é");
  EXPECT_EQ(fast.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
}

TEST(ToLower, KeepsIllFormedBytes) {
  const std::string in =
      "AB\xFF"
      "C\xC3"
      "D\xE2\x82";
  EXPECT_EQ(text::to_lower(in),
            "ab\xFF"
            "c\xC3"
            "d\xE2\x82");
  EXPECT_EQ(text::to_lower("\xFF"
                           "É"),
            "\xFF"
            "é");
}

TEST(Trim, RemovesWhiteSpacePropertyCharactersOnly) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n\v\f kit \n", "kit"},
      {"\xC2\xA0no-break\xC2\xA0", "no-break"},                // U+00A0
      {"\xE3\x80\x80ideographic\xE3\x80\x80", "ideographic"},  // U+3000
      {"\xC2\x85next line\xE2\x80\xA8", "next line"},          // U+0085, U+2028
      {"  inner  space  ", "inner  space"},
      // Zero-width space is not White_Space: it stays.
      {"\xE2\x80\x8Bzw\xE2\x80\x8B", "\xE2\x80\x8Bzw\xE2\x80\x8B"},
      // An ill-formed byte stops the trimming from either side.
      {" \xFF x \xFF ", "\xFF x \xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.want) << c.in;
}

TEST(Trim, ViewsTheArgument) {
  const std::string s = "  abc  ";
  const std::string_view t = text::trim(s);
  EXPECT_EQ(t.data(), s.data() + 2);
}

TEST(SplitAlphanumeric, CutsAtEveryNonAlphanumericCharacter) {
  struct Case {
    std::string in;
    Pieces want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" -_.,!", {}},
      {"boom boom bap", {"boom", "boom", "bap"}},
      {"lo-fi_90s  dusty.", {"lo", "fi", "90s", "dusty"}},
      {"café crème", {"café", "crème"}},
      {"trap\xF0\x9F\x94\xA5"
       "drill",
       {"trap", "drill"}},                 // an emoji separates
      {"Ⅻ½x", {"Ⅻ½x"}},                    // letter numbers and other numbers count
      {"日本のドラム", {"日本のドラム"}},  // Alphabetic without case
      {"a\xFF"
       "b",
       {"a", "b"}},  // ill-formed bytes separate
      {"tab\tline\nend", {"tab", "line", "end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(text::split_alphanumeric(c.in), c.want) << c.in;
}

TEST(CharacterClasses, MatchTheUnicodeProperties) {
  EXPECT_TRUE(text::is_white_space(U'\u2003'));   // em space
  EXPECT_FALSE(text::is_white_space(U'\u200B'));  // zero-width space
  EXPECT_TRUE(text::is_alphanumeric(U'\u0663'));  // Arabic-Indic digit three
  EXPECT_TRUE(text::is_alphanumeric(U'\u00B2'));  // superscript two (No)
  EXPECT_FALSE(text::is_alphanumeric(U'_'));
  EXPECT_FALSE(text::is_alphanumeric(U'\u00B7'));  // middle dot
}

}  // namespace

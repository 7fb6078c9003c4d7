// Output name templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sample_enhancer/sample_enhancer.h"

namespace se = sample_enhancer;

// Checks how an output name is built from a template: values replace placeholders, slashes, colons
// and control characters become underscores, doubled separators collapse and the ends are trimmed.
// If nothing is left, the instrument and number stand in. The later tests cover number width and
// values that look like paths.
TEST(FormatOutputName, TemplateCases) {
  struct Case {
    const char* tmpl;
    const char* author;
    const char* kit;
    const char* instrument;
    const char* name;
    const char* vibe;
    std::uint64_t index;
    const char* want;
  };
  const char* std_t = "{author}_{kit}_{instrument}_{n}";
  // The index counts from zero and {n} shows index + 1 in at least two digits: 0 gives 01, 99
  // gives 100.
  const Case cases[] = {
      {std_t, "", "Boom", "Kick", "", "", 0, "Boom_Kick_01"},
      {std_t, "", "TrapKit", "Kick", "", "", 9, "TrapKit_Kick_10"},
      {std_t, "", "TrapKit", "Kick", "", "", 99, "TrapKit_Kick_100"},
      {std_t, "", "", "", "", "", 4, "05"},  // "___05" -> "__05" -> trimmed
      {"{author}-{kit}", "", "", "Kick", "", "", 2, "Kick_03"},
      {"{author}-{kit}", "", "", "", "", "", 0, "_01"},  // the fallback is not trimmed
      {"", "", "", "Kick", "", "", 0, "Kick_01"},
      {"{kit}___{n}", "", "A", "", "", "", 0, "A__01"},  // one collapsing pass
      {"a____b--c---d", "", "", "", "", "", 0, "a__b-c--d"},
      {"{author}", "x{kit}", "K", "", "", "", 0, "xK"},  // later steps see earlier values
      {"{name} {vibe} {other}", "", "", "", "snare", "Lo-fi", 8, "snare Lo-fi {other}"},
      {"  -_plain_- ", "", "", "", "", "", 0, "plain"},
      {"{n}", "", "", "", "", "", 8, "09"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(se::format_output_name(c.tmpl, c.author, c.kit, c.instrument, c.name, c.vibe, c.index), c.want)
        << c.tmpl << " / " << c.author;
}

// The batch size sets the width, with two digits as the least: index 10 of 150 gives 011.
TEST(FormatOutputName, NumbersOfOneBatchHaveOneWidth) {
  struct Case {
    std::uint64_t index;
    std::uint64_t batch;
    const char* want;
  };
  const Case cases[] = {
      {0, 0, "01"},     {0, 99, "01"},    {98, 99, "99"},      {0, 100, "001"},
      {10, 150, "011"}, {99, 150, "100"}, {6, 1000, "0007"},   {99, 0, "100"},  // a batch not told
  };
  for (const auto& c : cases)
    EXPECT_EQ(se::format_output_name("{n}", "", "", "", "", "", c.index, c.batch), c.want) << c.index << "/" << c.batch;

  // Sorted as text, a batch of 150 names keeps its order.
  std::vector<std::string> names;
  // Without a common width, Kick_10 would sort before Kick_2.
  for (std::uint64_t i = 0; i < 150; ++i) names.push_back(se::format_output_name("Kick_{n}", "", "", "", "", "", i, 150));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(FormatOutputName, ValuesCannotLeaveTheOutputFolder) {
  EXPECT_EQ(se::format_output_name("{kit}/{name}", "", "..", "", "../../etc/passwd", "", 0), ".._.._.._etc_passwd");
  // The colon and backslash give C__Windows_x, and collapsing leaves one underscore.
  EXPECT_EQ(se::format_output_name("{kit}", "", "C:\\Windows\\x", "", "", "", 0), "C_Windows_x");
  EXPECT_EQ(se::format_output_name("{kit}", "", "a\nb\tc", "", "", "", 0), "a_b_c");
  EXPECT_EQ(se::format_output_name("", "", "", "../x", "", "", 0), ".._x_01");
  // The tab is not a trimmed character, so trimming from the right stops there.
  EXPECT_EQ(se::trim_name_separators(" _-a b\t-_ "), "a b\t");

  // Names that stand for no file are refused; a slash is replaced instead, and other leading dots
  // pass.
  EXPECT_FALSE(se::check_file_name(""));
  EXPECT_FALSE(se::check_file_name("."));
  EXPECT_FALSE(se::check_file_name(".."));
  EXPECT_EQ(se::check_file_name("../x.wav").value(), ".._x.wav");
  EXPECT_EQ(se::check_file_name("...wav").value(), "...wav");
}

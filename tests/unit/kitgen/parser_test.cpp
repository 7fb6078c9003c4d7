// The model-reply parser: what each clean-up step removes and which broken
// replies it repairs or refuses.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "kitgen/kitgen.h"

namespace {

namespace bj = boost::json;

// One row of the reply table. A want that starts with "ERR:" expects a refusal and holds the whole
// message after those four characters; otherwise it is the value written back as JSON, so white
// space in the reply doesn't count.
struct Case {
  const char* label;
  std::string reply;
  std::string want;  // the parsed value as compact JSON, or "ERR:" + the whole error text
};

TEST(ExtractJson, Table) {
  // The opening prose is 18 bytes with its bracket, and 101 more make 119, so the two bytes of é
  // straddle the 120-byte limit. The bracket matters: a reply with no brace or bracket gets the
  // "No JSON" error, which quotes nothing.
  const std::string long_prose = "Here is my pick: [" + std::string(101, 'x') + "\xC3\xA9" + "tail";
  const Case cases[] = {
      {"plain object", R"({"kit_name":"A","selected_ids":[1,2]})", R"({"kit_name":"A","selected_ids":[1,2]})"},
      {"reasoning first", "<think>I think about kicks.</think>\n{\"a\":1}", R"({"a":1})"},
      {"reasoning holding JSON", "<think>{\"a\":0} maybe</think> {\"a\":2}", R"({"a":2})"},
      {"only a closing tag: parsing starts inside the reasoning", "notes {\"x\":1} </think> {\"a\":2}",
       "ERR:Failed to parse JSON from LLM: notes {\"x\":1} </think> {\"a\":2}"},
      {"a second reasoning block stays", "<think>a</think>{\"a\":1}<think>b</think>",
       "ERR:Failed to parse JSON from LLM: {\"a\":1}<think>b</think>"},
      {"closing tag before the opening one", "</think>x<think>{\"bad\":</think>{\"a\":3}", R"({"a":3})"},
      {"fence with a language tag", "Sure!\n```json\n{\"a\":1}\n```\nEnjoy", R"({"a":1})"},
      {"fence on one line", "```json {\"a\":1}```", R"({"a":1})"},
      {"object on the fence line", "```{\"a\":1}\n```", "ERR:No JSON object or array found in output"},
      {"object then prose", "{\"a\":1} hope this helps",
       "ERR:Failed to parse JSON from LLM: {\"a\":1} hope this helps"},
      {"trailing comma before a brace on the next line", "{\"a\":1,\n}", R"({"a":1})"},
      {"trailing comma in an array", "{\"a\":[1,2,\n]}", R"({"a":[1,2]})"},
      {"indented closing brace is not repaired", "{\"a\":1,\n  }", "ERR:Failed to parse JSON from LLM: {\"a\":1,\n  }"},
      {"one closing brace missing", "{\"kit_name\":\"K\",\"selected_ids\":[1,2]",
       R"({"kit_name":"K","selected_ids":[1,2]})"},
      {"two closing braces missing", "{\"a\":{\"b\":[1]", R"({"a":{"b":[1]}})"},
      {"cut inside an array", "{\"a\":[1,2", "ERR:Failed to parse JSON from LLM: {\"a\":[1,2"},
      {"a bracket in prose first", "Options [a or b]: {\"a\":1}",
       "ERR:Failed to parse JSON from LLM: Options [a or b]: {\"a\":1}"},
      {"an array", "[1, 2, 3]", "[1,2,3]"},
      {"surrounding white space", " \t\n{\"a\":true}\n\n", R"({"a":true})"},
      {"empty reply", "", "ERR:No JSON object or array found in output"},
      {"prose only", "I cannot help with that.", "ERR:No JSON object or array found in output"},
      // 120 bytes end inside the two-byte é: the quote stops before it.
      {"long prose cut on a character boundary", long_prose,
       "ERR:Failed to parse JSON from LLM: " + long_prose.substr(0, 119)},
  };
  // The ASSERT macros return from the whole test, so the first row whose outcome is of the wrong
  // kind hides the rows after it. The trace names the row that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto r = kitgen::extract_json(c.reply);
    if (c.want.starts_with("ERR:")) {
      // The streamed text is evaluated only when the assertion fails, which is when r holds a
      // value, so reading *r here is sound. The success branch does the same with r.error().
      ASSERT_FALSE(r.has_value()) << bj::serialize(*r);
      EXPECT_EQ(r.error(), c.want.substr(4));
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(bj::serialize(*r), c.want);
    }
  }
}

TEST(ExtractJson, QuotedStartIsAtMost120BytesAndValidUtf8) {
  // 119 ASCII bytes then a three-byte character: only the ASCII part is quoted.
  const std::string reply = std::string(119, 'p') + "\xE2\x82\xAC [oops";
  // A plain cut at 120 bytes would keep the first byte of the three-byte character and leave
  // broken UTF-8. The "[" after it sends the reply on to the parser, whose error carries the
  // quote.
  const auto r = kitgen::extract_json(reply);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to parse JSON from LLM: " + std::string(119, 'p'));
}

TEST(ExtractJson, NestingLimitIs128Levels) {
  // Builds balanced brackets, so depth 129 is 258 well-formed characters and can be refused for
  // its depth alone, not for a missing bracket.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(kitgen::extract_json(nested(128)));
  EXPECT_FALSE(kitgen::extract_json(nested(129)));
}

}  // namespace

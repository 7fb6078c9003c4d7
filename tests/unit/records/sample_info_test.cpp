// SampleInfo in both directions: the keys it may leave out, the positional
// form with its passed-over fields, the exact widths, and the two encoders
// agreeing byte for byte.
#include "decode_helpers.h"
#include "json/writer.h"
#include "records/sample_info.h"
#include "server/enhancer_records.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using records::SampleInfo;
using records_test::decoded;
using records_test::outcome;

// The 13 keys a record can't do without, written with no spaces and with `rating` last. Tests
// below edit this text directly: they drop the final brace to append keys, or look for a quoted
// key followed at once by its colon. No value contains a comma or brace, so a value ends at the
// next one. Reformatting the literal would break those edits.
constexpr const char* kRequiredOnly =
    R"({"filepath":"/s/kick.wav","filename":"kick.wav","category_heuristic":"Kick","duration":0.2,)"
    R"("sample_rate":44100,"channels":2,"bit_depth":16,"bpm":120,"note":"C1","brightness":800,)"
    R"("peak_db":-0.5,"rms_db":-12,"rating":0})";

// What the required-only record encodes to: the 13 keys plus perc_type as
// null, nothing else, 32-bit values widened.
constexpr const char* kRequiredOnlyEncoded =
    R"({"filepath":"/s/kick.wav","filename":"kick.wav","category_heuristic":"Kick","perc_type":null,)"
    R"("duration":0.20000000298023224,"sample_rate":44100,"channels":2,"bit_depth":16,"bpm":120,"note":"C1",)"
    R"("brightness":800.0,"peak_db":-0.5,"rms_db":-12.0,"rating":0})";

// One of two encoding routes: this one builds a JSON tree and serializes it, while `streamed`
// writes straight to text. Tests compare the two strings, so a change to either encoder alone
// shows up.
std::string text_of(const SampleInfo& s) { return json::serialize(s.serialize()); }
std::string streamed(const SampleInfo& s) {
  json::Writer w;
  s.write(w);
  return w.take();
}

// Sets the nine optional fields on top of the 13 required ones, which gives the 22 keys. The
// quotes inside the second tag make both encoders escape text, and 440 is exact in 32 bits, so it
// survives a round trip.
SampleInfo full_sample() {
  SampleInfo s = decoded<SampleInfo>(kRequiredOnly);
  s.perc_type = "Rim";
  s.pitch_hz = 440.0f;
  s.pad_index = 3;
  s.quadrant_index = 1;
  s.quadrant_code = "LR";
  s.quadrant_role = "Open / Sizzle";
  s.tags = std::vector<std::string>{"punchy", "dry \"tight\""};
  s.sample_type = "one_shot";
  s.folder_path = "/s";
  return s;
}

TEST(SampleInfo, RequiredOnlyReencodesWithAbsentKeysLeftOut) {
  SampleInfo s = decoded<SampleInfo>(kRequiredOnly);
  EXPECT_FALSE(s.perc_type);
  EXPECT_FALSE(s.pitch_hz);
  EXPECT_FALSE(s.tags);
  EXPECT_EQ(text_of(s), kRequiredOnlyEncoded);
  EXPECT_EQ(s.serialize().size(), 14u);
  // Both encoders are held to the same fixed text here. Tests that only compare them with each
  // other would miss a mistake they share.
  EXPECT_EQ(streamed(s), kRequiredOnlyEncoded);
}

TEST(SampleInfo, FullRecordWritesAllTwentyTwoKeysInTableOrder) {
  const SampleInfo s = full_sample();
  const auto o = s.serialize();
  const std::vector<std::string> expected = {"filepath",      "filename",       "category_heuristic",
                                             "perc_type",     "duration",       "sample_rate",
                                             "channels",      "bit_depth",      "bpm",
                                             "note",          "pitch_hz",       "brightness",
                                             "peak_db",       "rms_db",         "rating",
                                             "pad_index",     "quadrant_index", "quadrant_code",
                                             "quadrant_role", "tags",           "sample_type",
                                             "folder_path"};
  // The keys are collected in the order the object stores them, so the vector comparison checks
  // order as well as presence. The streamed text is then compared with the tree's text, which
  // extends the order check to the streaming encoder.
  std::vector<std::string> keys;
  for (const auto& kv : o) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(streamed(s), text_of(s));
  // Decoding the reply gives the record back.
  EXPECT_EQ(decoded<SampleInfo>(text_of(s)), s);
}

TEST(SampleInfo, KeyOrderOfTheInputDoesNotMatter) {
  // The last two keys are not fields of the record. One holds a nested object with an array, so
  // the decoder has to skip a whole value, not just a single token.
  const std::string reversed =
      R"({"rating":0,"rms_db":-12,"peak_db":-0.5,"brightness":800,"note":"C1","bpm":120,"bit_depth":16,)"
      R"("channels":2,"sample_rate":44100,"duration":0.2,"category_heuristic":"Kick","filename":"kick.wav",)"
      R"("filepath":"/s/kick.wav","display_name":"ignored","notes":{"x":[1,2]}})";
  EXPECT_EQ(decoded<SampleInfo>(reversed), decoded<SampleInfo>(kRequiredOnly));
  EXPECT_EQ(text_of(decoded<SampleInfo>(reversed)), kRequiredOnlyEncoded);
}

TEST(SampleInfo, NullAndAbsentOptionalsAreAlike) {
  std::string with_nulls = kRequiredOnly;
  // Removing the closing brace lets the text below continue the object; that text brings its own
  // brace.
  with_nulls.pop_back();
  with_nulls += R"(,"perc_type":null,"pitch_hz":null,"pad_index":null,"quadrant_index":null,"quadrant_code":null,)"
                R"("quadrant_role":null,"tags":null,"sample_type":null,"folder_path":null})";
  EXPECT_EQ(decoded<SampleInfo>(with_nulls), decoded<SampleInfo>(kRequiredOnly));
}

// One key replaced in the required-only object, and what that gives.
TEST(SampleInfo, FieldKindsAndWidths) {
  // `value` is raw JSON text pasted in after the key, so strings carry their own quotes.
  // `expected` is "ok" or the full error message.
  struct Case {
    std::string key;
    std::string value;
    std::string expected;
  };
  // A float field takes a whole number, but an integer field refuses any floating-point spelling,
  // even 120.0. The width cases sit on the edges: 65535 fits u16 and 65536 does not, and
  // 2147483648 is one past the largest i32. The `note` row smuggles a second `note` key in through
  // its value, and that error carries no field prefix.
  const std::vector<Case> cases = {
      {"duration", "1", "ok"},
      {"duration", "1e39", "ok"},  // beyond the 32-bit range: infinite
      {"bpm", "120.0", "bpm: invalid type: floating point `120.0`, expected u32"},
      {"bpm", "1e2", "bpm: invalid type: floating point `100.0`, expected u32"},
      {"bpm", "\"120\"", "bpm: invalid type: string \"120\", expected u32"},
      {"channels", "65536", "channels: invalid value: integer `65536`, expected u16"},
      {"channels", "65535", "ok"},
      {"rating", "-1", "ok"},
      {"rating", "2147483648", "rating: invalid value: integer `2147483648`, expected i32"},
      {"sample_rate", "-1", "sample_rate: invalid value: integer `-1`, expected u32"},
      {"filepath", "null", "filepath: invalid type: null, expected a string"},
      {"peak_db", "null", "peak_db: invalid type: null, expected f32"},
      {"pad_index", "1000", "ok"},
      {"pad_index", "18446744073709551615", "ok"},
      {"pad_index", "-1", "pad_index: invalid value: integer `-1`, expected usize"},
      {"quadrant_index", "2.5", "quadrant_index: invalid type: floating point `2.5`, expected usize"},
      {"tags", "[]", "ok"},
      {"tags", "[\"a\",null]", "tags[1]: invalid type: null, expected a string"},
      {"note", "\"D#\",\"note\":\"E\"", "duplicate field `note`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    std::string body = kRequiredOnly;
    const std::string needle = "\"" + c.key + "\":";
    // A key already in the object has its value replaced, up to the next comma or brace. For `bpm`
    // that swaps just `120`; for `rating`, the last key, the brace ends the value.
    if (auto at = body.find(needle); at != std::string::npos) {
      const auto start = at + needle.size();
      const auto end = body.find_first_of(",}", start);
      body.replace(start, end - start, c.value);
    } else {
      // Optional keys such as `pad_index` and `tags` are not in the base text, so they are
      // appended before a new closing brace.
      body.pop_back();
      body += "," + needle + c.value + "}";
    }
    EXPECT_EQ(outcome<SampleInfo>(body), c.expected);
  }
}

TEST(SampleInfo, WrongCaseKeyIsSkippedAndTheFieldIsMissing) {
  std::string body = kRequiredOnly;
  // 10 is the length of `"filepath"` with its quotes.
  body.replace(body.find("\"filepath\""), 10, "\"Filepath\"");
  EXPECT_EQ(outcome<SampleInfo>(body), "missing field `filepath`");
}

TEST(SampleInfo, FirstMissingFieldInDeclarationOrder) {
  // `duration` and other required keys are missing as well, but the message names the earliest
  // declared one, whatever the input starts with.
  EXPECT_EQ(outcome<SampleInfo>(R"({"filename":"a","category_heuristic":"Kick"})"), "missing field `filepath`");
}

TEST(SampleInfo, PositionalForm) {
  // The first fifteen values, perc_type and pitch_hz null.
  const std::vector<std::string> values = {"\"/s/a.wav\"",
                                           "\"a.wav\"",
                                           "\"Snare\"",
                                           "null",
                                           "0.5",
                                           "48000",
                                           "1",
                                           "24",
                                           "90",
                                           "\"D\"",
                                           "null",
                                           "1200",
                                           "-1",
                                           "-10",
                                           "1",
                                           "7",
                                           "2",
                                           "\"UL\"",
                                           "\"Muted / Ghost\"",
                                           "[\"x\"]",
                                           "\"loop\"",
                                           "\"/s\""};
  // Joins the first `n` values into an array. `n` must not exceed the 22 entries, since the index
  // is unchecked; the 23-element case below is therefore built by inserting text.
  auto array_of = [&](std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + values[i];
    return s + "]";
  };
  // Fifteen is the shortest array accepted here: it ends at `rating`, the last required field, and
  // the seven optional fields after it may be left off.
  EXPECT_EQ(outcome<SampleInfo>(array_of(15)), "ok");
  const SampleInfo fifteen = decoded<SampleInfo>(array_of(15));
  EXPECT_FALSE(fifteen.perc_type);
  EXPECT_FALSE(fifteen.pad_index);
  EXPECT_EQ(fifteen.rating, 1);

  const SampleInfo all = decoded<SampleInfo>(array_of(22));
  EXPECT_EQ(all.pad_index, 7u);
  EXPECT_EQ(all.quadrant_role, "Muted / Ghost");
  EXPECT_EQ(all.folder_path, "/s");

  // The message names all 22 elements even though 15 are enough. The number before it is the
  // position where a required value was lacking: 14 values stop just before `rating`, giving 14.
  const std::string length_text = ", expected struct SampleInfo with 22 elements";
  EXPECT_EQ(outcome<SampleInfo>(array_of(14)), "invalid length 14" + length_text);
  // pitch_hz may be passed over, so ten values run out at brightness.
  EXPECT_EQ(outcome<SampleInfo>(array_of(10)), "invalid length 11" + length_text);
  // perc_type may be null but not missing.
  EXPECT_EQ(outcome<SampleInfo>(array_of(3)), "invalid length 3" + length_text);
  std::string twenty_three = array_of(22);
  // Inserts before the closing bracket. The surplus element is reported as malformed input, not as
  // an invalid length.
  twenty_three.insert(twenty_three.size() - 1, ",0");
  // Decodes directly because the failure category is checked along with the message. The assertion
  // that follows ends the test if decoding succeeds, before the error is read.
  auto r = json::decode_record<SampleInfo>(twenty_three);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "trailing characters");
  EXPECT_EQ(r.error().category, json::FailureCategory::Malformed);
}

TEST(SampleInfo, NullInPlaceOfARecordInsideAList) {
  // The error path names the list and the index, so a caller can tell which element was null.
  EXPECT_EQ(outcome<server::ScanKitDuplicatesRequest>(R"({"samples":[null]})"),
            "samples[0]: invalid type: null, expected struct SampleInfo");
}

TEST(SampleInfo, NonFiniteLevelsAreWrittenAsNullAndThenRefused) {
  SampleInfo s = decoded<SampleInfo>(kRequiredOnly);
  s.peak_db = -std::numeric_limits<float>::infinity();
  s.duration = std::numeric_limits<float>::quiet_NaN();
  const std::string text = text_of(s);
  EXPECT_NE(text.find(R"("duration":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("peak_db":null)"), std::string::npos);
  EXPECT_EQ(streamed(s), text);
  // JSON has no infinity or NaN, so such a record can be written but not read back. Both fields
  // are null in the text; `duration` is reported because it comes before `peak_db`.
  EXPECT_EQ(outcome<SampleInfo>(text), "duration: invalid type: null, expected f32");

  // A value beyond the 32-bit range decodes as infinite and is written as null.
  std::string big = kRequiredOnly;
  // The first "0.2" in the text is the value of `duration`. 1e39 is past the largest 32-bit float,
  // about 3.4e38.
  big.replace(big.find("0.2"), 3, "1e39");
  EXPECT_TRUE(std::isinf(decoded<SampleInfo>(big).duration));
}

TEST(SampleInfo, ListsEncodeAsArraysInListOrder) {
  const std::vector<SampleInfo> list = {decoded<SampleInfo>(kRequiredOnly), full_sample()};
  const std::string tree = json::serialize(records::serialize_samples(list));
  json::Writer w;
  records::write_samples(w, list);
  EXPECT_EQ(w.take(), tree);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // required-only record comes first, followed by a comma and the next element.
  EXPECT_EQ(tree.rfind(std::string("[") + kRequiredOnlyEncoded + ",", 0), 0u);
  json::Writer empty;
  records::write_samples(empty, {});
  EXPECT_EQ(empty.take(), "[]");
}

}  // namespace

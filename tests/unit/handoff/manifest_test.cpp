// The manifest text: what the strict reader refuses, what it drops and fills
// in, and the exact layout the writer gives.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "handoff/handoff_store.h"
#include "json/writer.h"

namespace {

using handoff::HandoffItem;
using handoff::HandoffPayload;

// A record with just the three required keys, which the reader accepts. The cases that add a
// byte-order mark, a trailing word or a second array to it therefore differ from a good manifest
// by those bytes alone.
const char* const kOne = R"([{"source_suite":"Lustrebox","target_suite":"Tessaloop","title":"T"}])";

// Refusal is all or nothing: a good first entry followed by one with timestamp -1 yields an error,
// not a list of one. A new rule of the strict reader belongs here as one more row, with the text
// kept valid apart from the fault named in `why`.
TEST(ManifestReader, RefusesWholeFilesThatAreNotAStrictManifest) {
  struct Case {
    const char* why;
    // Owned text rather than a pointer, because several rows are joined at run time and a pointer
    // into such a temporary would dangle once the table is built.
    std::string text;
  };
  // Numbers are judged by their spelling as well as their value: 1e3 is refused although it equals
  // 1000, and so is -0. 18446744073709551616 is 2^64, one more than an unsigned 64-bit field can
  // hold. The invalid UTF-8 row is an ordinary literal because a raw string would keep \xff as
  // four plain characters.
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBF" + std::string(kOne)},
      {"one object instead of an array", R"({"source_suite":"a","target_suite":"b","title":"c"})"},
      {"an object holding a list", R"({"handoffs":[]})"},
      {"trailing text", std::string(kOne) + " x"},
      {"a second array", std::string(kOne) + "[]"},
      {"repeated key", R"([{"source_suite":"a","target_suite":"b","title":"c","title":"d"}])"},
      {"repeated key inside a file",
       R"([{"source_suite":"a","target_suite":"b","title":"c","files":[{"filepath":"x","filepath":"y"}]}])"},
      {"timestamp -1", R"([{"timestamp":-1,"source_suite":"a","target_suite":"b","title":"c"}])"},
      {"timestamp 1e3", R"([{"timestamp":1e3,"source_suite":"a","target_suite":"b","title":"c"}])"},
      {"timestamp 2^64", R"([{"timestamp":18446744073709551616,"source_suite":"a","target_suite":"b","title":"c"}])"},
      {"timestamp as text", R"([{"timestamp":"5","source_suite":"a","target_suite":"b","title":"c"}])"},
      {"pad_index 1.5",
       R"([{"source_suite":"a","target_suite":"b","title":"c","files":[{"filepath":"x","pad_index":1.5}]}])"},
      {"pad_index 1e3",
       R"([{"source_suite":"a","target_suite":"b","title":"c","files":[{"filepath":"x","pad_index":1e3}]}])"},
      {"pad_index 2^64",
       R"([{"source_suite":"a","target_suite":"b","title":"c","files":[{"filepath":"x","pad_index":18446744073709551616}]}])"},
      {"pad_index -0",
       R"([{"source_suite":"a","target_suite":"b","title":"c","files":[{"filepath":"x","pad_index":-0}]}])"},
      {"missing title", R"([{"source_suite":"a","target_suite":"b"}])"},
      {"missing filepath", R"([{"source_suite":"a","target_suite":"b","title":"c","files":[{"filename":"x"}]}])"},
      {"null title", R"([{"source_suite":"a","target_suite":"b","title":null}])"},
      {"null id", R"([{"id":null,"source_suite":"a","target_suite":"b","title":"c"}])"},
      {"number as status", R"([{"source_suite":"a","target_suite":"b","title":"c","status":1}])"},
      {"null files", R"([{"source_suite":"a","target_suite":"b","title":"c","files":null}])"},
      {"a hand-off in array form", R"([["", 0, "a", "b", "sample_batch", "c", null, null, null, [], "pending"]])"},
      {"a file in array form",
       R"([{"source_suite":"a","target_suite":"b","title":"c","files":[["x", "", null, null, null]]}])"},
      {"a hand-off that is a text", R"(["hand-off"])"},
      {"an entry after a good one that is bad",
       std::string(R"([{"source_suite":"a","target_suite":"b","title":"c"},)") +
           R"({"source_suite":"a","target_suite":"b","title":"c","timestamp":-1}])"},
      {"invalid UTF-8 in a text", "[{\"source_suite\":\"a\xff\",\"target_suite\":\"b\",\"title\":\"c\"}]"},
      {"empty file", ""},
      {"truncated", R"([{"source_suite":"a","target_suite":"b","title":"c"})"},
  };
  for (const auto& c : cases) {
    auto r = handoff::read_manifest(c.text);
    EXPECT_FALSE(r.has_value()) << c.why;
    // EXPECT_FALSE does not end the test, so a text that was wrongly accepted still gets here, and
    // then there is no error to look at.
    if (!r) {
      EXPECT_FALSE(r.error().empty()) << c.why;
    }
  }
}

TEST(ManifestReader, FillsDefaultsTakesLimitsAndSurroundingWhiteSpace) {
  // The four white-space characters JSON allows stand on both sides of the array. The timestamp is
  // 2^64 - 1, the largest value accepted, one below the one refused above. A null author is fine,
  // while a null title, id or files is not.
  auto r = handoff::read_manifest(
      " \t\r\n[{\"source_suite\":\"a\",\"target_suite\":\"b\",\"title\":\"c\",\"timestamp\":18446744073709551615,"
      "\"files\":[{\"filepath\":\"/x/kick.wav\",\"pad_index\":0}],\"author\":null}]\r\n\t ");
  // This has to be an ASSERT, as the lines below dereference the result and then index its first
  // entry.
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  const HandoffPayload& h = (*r)[0];
  EXPECT_EQ(h.id, "");
  EXPECT_EQ(h.timestamp, 18446744073709551615ull);
  EXPECT_EQ(h.payload_type, "sample_batch");
  EXPECT_EQ(h.status, "pending");
  EXPECT_FALSE(h.author);
  ASSERT_EQ(h.files.size(), 1u);
  EXPECT_EQ(h.files[0].filename, "");  // the reader does not fill it; the store does on send
  // Index 0 must stay distinct from no index at all: an empty optional compares unequal to 0u, so
  // this fails if the reader treats 0 as absent.
  EXPECT_EQ(h.files[0].pad_index, 0u);
  // An empty array is a valid manifest with no offers, unlike the empty file, which is refused.
  EXPECT_EQ(handoff::read_manifest("[]").value().size(), 0u);
}

TEST(ManifestWriter, ReorderedAndUnknownKeysComeBackInRecordOrderWithNulls) {
  const std::string other_suite = R"([
 {"status": "weird", "files": [{"is_polished": true, "pad_index": 3, "name": {"x": [1, 2]}, "filepath": "/s/Snare 1.wav"}],
  "title": "Kit \"A\"\n\u00e9\u0001/\u007f", "zzz": null, "target_suite": "Tessaloop", "source_suite": "Lustrebox",
  "timestamp": 1700000000, "id": "handoff-1", "vibe": "dusty"},
 {"title": "empty", "target_suite": "any", "source_suite": "Cratewright"}
])";
  auto r = handoff::read_manifest(other_suite);
  ASSERT_TRUE(r) << r.error();
  const std::string expected =
      "[\n"
      "  {\n"
      "    \"id\": \"handoff-1\",\n"
      "    \"timestamp\": 1700000000,\n"
      "    \"source_suite\": \"Lustrebox\",\n"
      "    \"target_suite\": \"Tessaloop\",\n"
      "    \"payload_type\": \"sample_batch\",\n"
      "    \"title\": \"Kit \\\"A\\\"\\n\xC3\xA9\\u0001/\x7F\",\n"
      "    \"author\": null,\n"
      "    \"kit_name\": null,\n"
      "    \"vibe\": \"dusty\",\n"
      "    \"files\": [\n"
      "      {\n"
      "        \"filepath\": \"/s/Snare 1.wav\",\n"
      "        \"filename\": \"\",\n"
      "        \"instrument\": null,\n"
      "        \"category\": null,\n"
      "        \"pad_index\": 3\n"
      "      }\n"
      "    ],\n"
      "    \"status\": \"weird\"\n"
      "  },\n"
      "  {\n"
      "    \"id\": \"\",\n"
      "    \"timestamp\": 0,\n"
      "    \"source_suite\": \"Cratewright\",\n"
      "    \"target_suite\": \"any\",\n"
      "    \"payload_type\": \"sample_batch\",\n"
      "    \"title\": \"empty\",\n"
      "    \"author\": null,\n"
      "    \"kit_name\": null,\n"
      "    \"vibe\": null,\n"
      "    \"files\": [],\n"
      "    \"status\": \"pending\"\n"
      "  }\n"
      "]";
  EXPECT_EQ(handoff::write_manifest(*r), expected);
  // What was written reads back to the same records.
  EXPECT_EQ(handoff::read_manifest(expected).value(), *r);
  EXPECT_EQ(handoff::write_manifest({}), "[]");
}

TEST(ManifestWriter, ReplyFormIsTheSameRecordCompact) {
  // Timestamp, payload type and status are left unset, so the 0, "sample_batch" and "pending"
  // expected below come from the record's own defaults.
  HandoffPayload h;
  h.id = "i";
  h.source_suite = "s";
  h.target_suite = "t";
  h.title = "\t";
  h.files.push_back(HandoffItem{"p", "n", "Kick", std::nullopt, 15});
  // The reply writes the record (records::HandoffPayload), the file the
  // manifest's layout: the same keys, order and nulls.
  const std::string out = json::serialize(h.serialize());
  EXPECT_EQ(out, R"({"id":"i","timestamp":0,"source_suite":"s","target_suite":"t","payload_type":"sample_batch",)"
                 R"("title":"\t","author":null,"kit_name":null,"vibe":null,"files":[{"filepath":"p","filename":"n",)"
                 R"("instrument":"Kick","category":null,"pad_index":15}],"status":"pending"})");
  // Parsing the manifest and writing its entry compactly removes the white space and nothing else.
  // Boost.JSON objects keep insertion order, so a difference in key order between the two forms
  // would fail here too.
  EXPECT_EQ(json::serialize(boost::json::parse(handoff::write_manifest({h})).as_array().at(0)), out);
}

TEST(FileName, LastNormalComponentWithEitherSeparator) {
  // Trailing separators and "." are passed over, so "kit/./" gives "kit". A final ".." is not
  // resolved: "a/.." gives the fallback "sample.wav", not a name worked out from "a". A drive or a
  // server and share is never a name, so "C:foo.wav" gives "foo.wav" and "\\server\share" alone
  // gives the fallback.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/samples/kick.wav", "kick.wav"},
      {"C:\\Kits\\Snare 2.wav", "Snare 2.wav"},
      {"mixed/seps\\hat.aif", "hat.aif"},
      {"/exports/My Kit/", "My Kit"},
      {"C:\\exports\\My Kit\\\\", "My Kit"},
      {"kit/./", "kit"},
      {"a/../b.wav", "b.wav"},
      {"plain.wav", "plain.wav"},
      {"C:foo.wav", "foo.wav"},
      {"\\\\server\\share\\k.wav", "k.wav"},
      {"", "sample.wav"},
      {"a/..", "sample.wav"},
      {"..", "sample.wav"},
      {"/", "sample.wav"},
      {"\\", "sample.wav"},
      {".", "sample.wav"},
      {"C:", "sample.wav"},
      {"C:\\", "sample.wav"},
      {"\\\\server\\share", "sample.wav"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(handoff::file_name_of(path), name) << path;
}

TEST(PendingRule, IsPendingForSuite) {
  struct Case {
    const char* status;
    const char* target;
    const char* suite;
    bool pending;
  };
  // Status and the word "any" match by exact case, whereas suite names are compared normalised.
  // "Lustrebox-Enhancer Suite" becomes "lustrebox_enhancer_suite", which contains "lustrebox". In
  // "lustrebox one" against "two lustrebox" neither contains the other, yet they match, as both
  // carry the same suite's name. A dismissed offer stays out even for "any" and an empty suite.
  const std::vector<Case> cases = {
      {"pending", "Lustrebox", "Lustrebox", true},
      {"pending", "lustrebox", "Lustrebox", true},
      {"pending", "Lustrebox-Enhancer Suite", "Lustrebox", true},
      {"pending", "lustrebox-pro", "Lustrebox", true},
      {"pending", "any", "Lustrebox", true},
      {"pending", "Cratewright", "any", true},
      {"pending", "Cratewright", "", true},
      {"pending", "", "Lustrebox", true},  // an empty target is in every suite's name
      {"pending", "Tessaloop", "Lustrebox", false},
      {"pending", "ANY", "Lustrebox", false},
      {"pending", "Cratewright", "ANY", false},
      {"Pending", "Lustrebox", "Lustrebox", false},
      {"accepted", "Lustrebox", "Lustrebox", false},
      {"dismissed", "any", "", false},
      {"pending", "MPC Pellucine", "mpc-pellucine", true},
      {"pending", "the mpc_pellucine app", "mpc pellucine studio", true},
      {"pending", "lustrebox one", "two lustrebox", true},
      {"pending", "\xC3\x84RGER", "\xC3\xA4rger", true},  // full lower-casing, not ASCII only
      {"pending", "Tessaloop", "Tess", true},             // containment either way
      {"pending", "Tess", "Tessaloop", true},
  };
  for (const auto& c : cases) {
    // A fresh record for each row, with only status and target set, so no other field can account
    // for the outcome.
    HandoffPayload h;
    h.status = c.status;
    h.target_suite = c.target;
    // The suite goes in both as typed and normalised; the third argument is derived from the
    // second so that the two always describe the same suite.
    EXPECT_EQ(handoff::is_pending_for_suite(h, c.suite, handoff::normalise_suite(c.suite)), c.pending)
        << c.status << " / " << c.target << " / " << c.suite;
  }
  // Space and hyphen both turn into an underscore, which is why "MPC Pellucine" and
  // "mpc-pellucine" meet in the table above.
  EXPECT_EQ(handoff::normalise_suite("Lustrebox Pro-Max"), "lustrebox_pro_max");
}

}  // namespace

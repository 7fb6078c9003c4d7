// The rules by which a described record is written (records/encode.h) and the
// field table read from the same description (json/described.h).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "json/described.h"
#include "json/writer.h"
#include "records/encode.h"

namespace {

// Pins two uses of one struct description: writing a record as JSON, and building the field table
// a decoder reads. Fields mixes member kinds and is compared as exact text, so key order, number
// format and null handling are checked together. Request is inspected through schema() and then
// decoded from a text that leaves keys out. The macro after each struct ties member names to keys,
// so a renamed member must change there too.
struct Inner {
  int n = 0;
  boost::json::object serialize() const { return {{"n", n}}; }
};

// Declared in one order, described in another: the keys follow the description.
struct Fields {
  std::int64_t neg = -1;
  // The largest unsigned 64-bit value shows that the digits survive: a signed detour would print
  // -1, and a double could not hold 18446744073709551615 exactly.
  std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
  float f = 0.57f;
  double d = 0.57;
  std::optional<std::string> none;
  std::optional<float> some = 1.5f;
  std::vector<Inner> inners{{1}, {2}};
  // Filled with b before a, yet the expected text has a first, so the order of filling does not
  // reach the reply.
  records::CountMap counts{{"b", 2}, {"a", 1}};
  std::pair<std::uint32_t, std::uint32_t> range{98, 115};
  std::array<float, 2> bands{0.1f, 0.2f};
  std::optional<Inner> absent;
  std::optional<std::vector<std::string>> names = std::vector<std::string>{"x"};
  bool flag = true;
};
BOOST_DESCRIBE_STRUCT(Fields, (), (flag, neg, big, f, d, none, some, inners, counts, range, bands, absent, names))

TEST(DescribedEncoder, EachKindOfFieldIsWrittenByItsRuleInDescribedOrder) {
  EXPECT_EQ(json::serialize(records::encode_fields(Fields{})),
            R"({"flag":true,"neg":-1,"big":18446744073709551615,"f":0.5699999928474426,"d":0.57,"none":null,)"
            R"("some":1.5,"inners":[{"n":1},{"n":2}],"counts":{"a":1,"b":2},"range":[98,115],)"
            R"("bands":[0.10000000149011612,0.20000000298023224],"absent":null,"names":["x"]})");
}

TEST(DescribedEncoder, KeysGoAfterTheHeadGiven) {
  const auto o = records::encode_fields(Fields{}, records::status_object("ok"));
  EXPECT_EQ(o.begin()->key(), "status");
  EXPECT_EQ(std::next(o.begin())->key(), "flag");
  // One head key plus the thirteen described ones.
  EXPECT_EQ(o.size(), 14u);
}

struct Request {
  std::string name;
  std::optional<std::uint64_t> count;
  std::uint64_t pad = 0;
  std::string kind;
  static const json::RecordDesc& schema();
};
// By their types alone pad and kind would be plain required fields like name; the special entries
// replace the integer's word in refusals and give kind a fallback value.
RECORD_FIELDS_WITH(Request, (name, count, pad, kind), json::required("pad", &Request::pad, {.int_word = "usize"}),
                   json::defaulted("kind", &Request::kind, std::string("one_shot")))

TEST(DescribedDecoder, PresenceComesFromTheMemberTypeAndSpecialFieldsKeepTheirPlace) {
  const auto& fields = Request::schema().fields;
  ASSERT_EQ(fields.size(), 4u);
  const std::vector<std::pair<std::string_view, json::Presence>> want = {
      {"name", json::Presence::Required},
      {"count", json::Presence::Optional},
      {"pad", json::Presence::Required},
      {"kind", json::Presence::Defaulted},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(fields[i].key, want[i].first) << i;
    EXPECT_EQ(fields[i].presence, want[i].second) << i;
  }
  EXPECT_EQ(fields[2].kind_word, "usize");
  EXPECT_EQ(Request::schema().name, "Request");

  const auto read = json::decode_record<Request>(R"({"name":"a","pad":3})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->name, "a");
  EXPECT_FALSE(read->count);
  EXPECT_EQ(read->pad, 3u);
  EXPECT_EQ(read->kind, "one_shot");
  EXPECT_FALSE(json::decode_record<Request>(R"({"pad":3})"));  // name is required
}

TEST(DescribedDecoder, ASpecialFieldNamingNoMemberIsRefused) {
  // The member pointer is valid and only the key is unknown, so the throw comes from matching
  // names while the table is built, before any text is decoded.
  EXPECT_THROW(json::described_record<Request>("Request", {json::required("nope", &Request::pad)}), std::logic_error);
}

}  // namespace

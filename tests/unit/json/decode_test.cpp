// The decoder's refusal texts are part of the API: clients match on them.
#include "json/decode.h"

#include "unit/json/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// A single required field keeps the bodies in the tables short. Refusals call the record by its
// schema name, "ImportRequest", and not by the C++ name.
struct Import {
  std::string source_dir;
  static const json::RecordDesc& schema() {
    // Built on the first call and kept for the whole run, so the reference returned stays valid.
    static const auto d = json::record<Import>("ImportRequest", {json::required("source_dir", &Import::source_dir)});
    return d;
  }
};

// The order of the schema entries is also the order of the array form: index 1 is sample_paths, 2
// is output_dir and 3 is kit_name. Moving an entry changes the paths and lengths that the array
// tests expect.
struct Export {
  std::string format_id;
  std::vector<std::string> sample_paths;
  std::string output_dir;
  std::string kit_name;
  static const json::RecordDesc& schema() {
    static const auto d = json::record<Export>(
        "ExportRequest", {json::required("format_id", &Export::format_id),
                          json::required("sample_paths", &Export::sample_paths),
                          json::defaulted("output_dir", &Export::output_dir, std::string()),
                          json::required("kit_name", &Export::kit_name)});
    return d;
  }
};

// The innermost level of Preset, Slot and Layer, for paths such as slots[0].layers[2].vel_start.
// The narrow vel_start makes its refusals say "expected u8".
struct Layer {
  std::string name;
  std::uint8_t vel_start = 0;
  static const json::RecordDesc& schema() {
    static const auto d = json::record<Layer>(
        "PadLayerDefinition", {json::required("name", &Layer::name), json::defaulted("vel_start", &Layer::vel_start, 0)});
    return d;
  }
};
struct Slot {
  std::string pad_name;
  std::vector<Layer> layers;
  static const json::RecordDesc& schema() {
    static const auto d = json::record<Slot>(
        "PadSlotDefinition", {json::required("pad_name", &Slot::pad_name), json::defaulted("layers", &Slot::layers, std::vector<Layer>{})});
    return d;
  }
};
// Three optional fields of different types, so the tests can see both the expected-type wording of
// each and what null does to an optional.
struct Preset {
  std::vector<Slot> slots;
  std::optional<bool> flag;
  std::optional<std::uint32_t> count;
  std::optional<float> gain;
  static const json::RecordDesc& schema() {
    static const auto d = json::record<Preset>(
        "PadTopographyPreset", {json::required("slots", &Preset::slots), json::optional("flag", &Preset::flag),
                                json::optional("count", &Preset::count), json::optional("gain", &Preset::gain)});
    return d;
  }
};

// The field may arrive as "folder_path" or as "path"; refusals name it folder_path in either case.
struct Scan {
  std::string folder_path;
  static const json::RecordDesc& schema() {
    static const auto d = json::record<Scan>("ScanRequest", {json::required("folder_path", &Scan::folder_path, {.alias = "path"})});
    return d;
  }
};

// Gives "OK" for a body that decodes, so one table can hold accepted and refused bodies. The flag
// handed to text() decides whether the field path is put before the message: shown for Body, left
// out for CommandLine.
template <class T>
std::string fail_text(std::string_view body, json::DecodeMode mode = json::DecodeMode::Body) {
  auto r = json::decode_record<T>(body, mode);
  if (r) return "OK";
  return r.error().text(mode == json::DecodeMode::Body);
}

TEST(Decode, RefusalTexts) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // Columns count bytes from 1. A value of the wrong type is reported at the byte after it: in
  // {"source_dir": 5} the 5 is byte 16 and the text says 17. At the end of the input the column is
  // the length, so "null" gives 4 and an empty body 0. Checks follow the reading order: a null in
  // the first of two equal keys is refused for its type before the duplicate is seen, and a wrong
  // type comes before trailing text. Unknown keys may repeat, but their values must still be valid
  // JSON.
  const std::vector<Case> cases = {
      {R"({"source_dir": 5})", "source_dir: invalid type: integer `5`, expected a string at line 1 column 17"},
      {"{}", "missing field `source_dir` at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[]", "invalid length 0, expected struct ImportRequest with 1 element at line 1 column 2"},
      {R"(["a","b"])", "trailing characters at line 1 column 6"},
      {R"(["a",])", "trailing comma at line 1 column 6"},
      {R"(["a"])", "OK"},
      {R"({"source_dir":"a","source_dir":"b"})", "duplicate field `source_dir` at line 1 column 31"},
      {R"({"source_dir":null,"source_dir":"b"})", "source_dir: invalid type: null, expected a string at line 1 column 19"},
      {R"({"source_dir":"a",})", "trailing comma at line 1 column 19"},
      {R"({"source_dir":"a" "x":1})", "expected `,` or `}` at line 1 column 19"},
      {R"({source_dir:"a"})", "key must be a string at line 1 column 2"},
      {R"({"Source_dir":"a"})", "missing field `source_dir` at line 1 column 18"},
      {R"({"source\u005fdir":"a"})", "OK"},
      {R"({"x":[[[{"y":1}]]],"x":2,"source_dir":"a"})", "OK"},
      {R"({"x":[1,}],"source_dir":"a"})", "x: expected value at line 1 column 9"},
      {R"({"source_dir":"a"} trailing)", "trailing characters at line 1 column 20"},
      {R"({"source_dir":"a"}{"source_dir":"b"})", "trailing characters at line 1 column 19"},
      {"{\"source_dir\":\"a\"}\n}", "trailing characters at line 2 column 1"},
      {"{\"source_dir\":\"a\"} \t\r\n ", "OK"},
      {"{\"source_dir\":5} x", "source_dir: invalid type: integer `5`, expected a string at line 1 column 16"},
      {"null", "invalid type: null, expected struct ImportRequest at line 1 column 4"},
      {R"({"source_dir":tru})", "source_dir: expected ident at line 1 column 18"},
      {R"({"source_dir":"a)", "source_dir: EOF while parsing a string at line 1 column 16"},
      {R"({"source_dir":"\q"})", "source_dir: invalid escape at line 1 column 17"},
  };
  for (const auto& c : cases) EXPECT_EQ(fail_text<Import>(c.body), c.expected) << c.body;
}

// The two modes find the same faults at the same columns. Only the path differs: the wrong type
// below has no "source_dir: " before it, as it would in Body mode.
TEST(Decode, CommandLineModeRefusesTrailingTextAndHidesPath) {
  EXPECT_EQ(fail_text<Import>(R"({"source_dir":"a"} x)", json::DecodeMode::CommandLine),
            "trailing characters at line 1 column 20");
  EXPECT_EQ(fail_text<Export>("{}", json::DecodeMode::CommandLine), "missing field `format_id` at line 1 column 2");
  EXPECT_EQ(fail_text<Import>("{\"source_dir\": 5}\n", json::DecodeMode::CommandLine),
            "invalid type: integer `5`, expected a string at line 1 column 17");
}

TEST(Decode, DefaultedFieldsAndArrayForm) {
  // An array element has no key, so the path shows its index; index 1 is sample_paths.
  EXPECT_EQ(fail_text<Export>(R"(["mpc","x"])"),
            "[1]: invalid type: string \"x\", expected a sequence at line 1 column 11");
  // The length named is the index of the first field that is missing and has no default, not the
  // number of elements sent. Two are sent, output_dir at index 2 takes its default, and kit_name
  // at index 3 is refused, hence 3.
  EXPECT_EQ(fail_text<Export>(R"(["mpc",[]])"),
            "invalid length 3, expected struct ExportRequest with 4 elements at line 1 column 10");
  auto e = json::decode_record<Export>(R"({"format_id":"mpc","sample_paths":["a"],"kit_name":"K"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->output_dir, "");
  // The default stands in for an absent key only. An explicit null is decoded as a string and
  // refused.
  EXPECT_EQ(fail_text<Export>(R"({"format_id":"mpc","sample_paths":[],"kit_name":"K","output_dir":null})"),
            "output_dir: invalid type: null, expected a string at line 1 column 70");
}

TEST(Decode, NestedPathsAndNumbers) {
  // Indexes start at 0, and a missing field is reported at the closing brace of the object that
  // lacks it: byte 46 is the brace of the third slot.
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[{"pad_name":"a"},{"pad_name":"b"},{}]})"),
            "slots[2]: missing field `pad_name` at line 1 column 46");
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[{"pad_name":"a","layers":[{"name":"x"},{"name":"y"},{"name":"z","vel_start":"1"}]}]})"),
            "slots[0].layers[2].vel_start: invalid type: string \"1\", expected u8 at line 1 column 90");
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[],"count":-1})"), "count: invalid value: integer `-1`, expected u32 at line 1 column 23");
  // 4294967296 is 2 to the power 32, one more than a u32 holds; 4294967295 is accepted further
  // down.
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[],"count":4294967296})"),
            "count: invalid value: integer `4294967296`, expected u32 at line 1 column 31");
  // A fraction or an exponent makes a number floating point even when its value is whole, so the
  // refusal is about the type and not the value. The text shows the number as read, not as sent:
  // 1e2 becomes 100.0.
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[],"count":3.0})"), "count: invalid type: floating point `3.0`, expected u32 at line 1 column 24");
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[],"count":1e2})"), "count: invalid type: floating point `100.0`, expected u32 at line 1 column 24");
  // An integer has no negative zero, so -0 is read as the floating point number -0.0 and refused
  // like the others.
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[],"count":-0})"), "count: invalid type: floating point `-0.0`, expected u32 at line 1 column 23");
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[],"count":"3"})"), "count: invalid type: string \"3\", expected u32 at line 1 column 24");
  EXPECT_EQ(fail_text<Preset>(R"({"slots":[],"flag":"true"})"), "flag: invalid type: string \"true\", expected a boolean at line 1 column 26");
  // For an optional field null means no value, unlike the defaulted output_dir above, which
  // refuses it.
  auto ok = json::decode_record<Preset>(R"({"slots":[],"count":4294967295,"gain":-2e-3,"flag":null})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok->count, 4294967295u);
  EXPECT_FLOAT_EQ(*ok->gain, -0.002f);
  EXPECT_FALSE(ok->flag.has_value());
  // A line feed starts a new line and the column count begins again: x is byte 11 of the second
  // line.
  EXPECT_EQ(fail_text<Preset>("{\"slots\":[],\n \"count\": x}"), "count: expected value at line 2 column 11");
}

// The double shows the value and range of a number. The integer field shows how a floating point
// number is written in a refusal.
struct Numbers {
  std::optional<double> x;
  std::optional<std::uint32_t> n;
  static const json::RecordDesc& schema() {
    static const auto d = json::record<Numbers>("Numbers", {json::optional("x", &Numbers::x), json::optional("n", &Numbers::n)});
    return d;
  }
};

// Range and value come from the text alone: overflow is refused, underflow is a
// zero of the number's sign, and neither depends on the process's locale.
void expect_number_cases() {
  struct Case {
    std::string body;
    std::optional<double> value;  // expected value of x, compared bit for bit
    std::string failure;          // else the expected failure text
  };
  const double max = std::numeric_limits<double>::max();
  // The exponent alone must not decide the range. 0.00001e309 is 1e304 and fits, while thirty
  // digits followed by e300 come to about 1.2e329 and do not. 2e-324 is less than half the
  // smallest denormal, so it rounds to zero. The exponents of twenty digits are longer than a
  // 64-bit integer can hold and must still end as zero or as a refusal.
  const std::vector<Case> cases = {
      {R"({"x":1.5})", 1.5, ""},
      {R"({"x":-2e-3})", -0.002, ""},
      {R"({"x":1.7976931348623157e308})", max, ""},
      {R"({"x":0.00001e309})", 1e304, ""},
      {R"({"x":100000000000000000000000})", 1e23, ""},
      {R"({"x":4.9e-324})", std::numeric_limits<double>::denorm_min(), ""},
      {R"({"x":1.5e-400})", 0.0, ""},
      {R"({"x":-1.5e-400})", -0.0, ""},
      {R"({"x":2e-324})", 0.0, ""},
      {R"({"x":0.0000001e-320})", 0.0, ""},
      {R"({"x":1e-99999999999999999999})", 0.0, ""},
      {R"({"x":0e999999})", 0.0, ""},
      {R"({"x":1.5e400})", std::nullopt, "x: number out of range at line 1 column 12"},
      {R"({"x":-1.5e400})", std::nullopt, "x: number out of range at line 1 column 13"},
      {R"({"x":1.8e308})", std::nullopt, "x: number out of range at line 1 column 12"},
      {R"({"x":123456789012345678901234567890e300})", std::nullopt, "x: number out of range at line 1 column 39"},
      {R"({"x":1e99999999999999999999})", std::nullopt, "x: number out of range at line 1 column 27"},
      {R"({"n":1.5e-400})", std::nullopt, "n: invalid type: floating point `0.0`, expected u32 at line 1 column 14"},
      {R"({"n":2.5})", std::nullopt, "n: invalid type: floating point `2.5`, expected u32 at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto r = json::decode_record<Numbers>(c.body);
    if (c.value) {
      // A failed ASSERT returns from this helper, which googletest allows only in a function
      // returning void.
      ASSERT_TRUE(r) << c.body << ": " << r.error().text(true);
      ASSERT_TRUE(r->x) << c.body;
      EXPECT_EQ(*r->x, *c.value) << c.body;
      // 0.0 and -0.0 compare equal, so the line above cannot tell them apart; the sign needs its
      // own check.
      EXPECT_EQ(std::signbit(*r->x), std::signbit(*c.value)) << c.body;
    } else {
      EXPECT_EQ(fail_text<Numbers>(c.body), c.failure) << c.body;
    }
  }
  // The untyped body reads numbers the same way.
  auto big = json::decode_value("[1.5e400]");
  ASSERT_FALSE(big);
  // message is the bare refusal; text() adds the path and the position to it.
  EXPECT_EQ(big.error().message, "number out of range");
  auto tiny = json::decode_value("[-1.5e-400, 1.25]");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->as_array()[0].as_double(), 0.0);
  EXPECT_TRUE(std::signbit(tiny->as_array()[0].as_double()));
  EXPECT_EQ(tiny->as_array()[1].as_double(), 1.25);
}

TEST(Decode, NumberRangeAndValue) { expect_number_cases(); }

TEST(Decode, NumberRangeAndValueUnderACommaDecimalLocale) {
  // Must live until the cases have run. Its destructor puts the C locale back, so later tests in
  // this process are not affected. Where localedef cannot build the locale the constructor throws,
  // and the test fails instead of passing untested.
  testing_locale::CommaDecimalLocale german;
  // Without this check the cases could pass under the C locale and prove nothing.
  ASSERT_EQ(testing_locale::CommaDecimalLocale::c_library_reads("1.5"), 1.0) << "the locale is not in force";
  expect_number_cases();
}

// The alias and the name fill the same field, so sending both counts as a duplicate. It is refused
// right after the second key, before its value is read.
TEST(Decode, AliasAndDuplicates) {
  auto s = json::decode_record<Scan>(R"({"path":"/x"})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->folder_path, "/x");
  EXPECT_EQ(fail_text<Scan>(R"({"path":"/x","folder_path":"/y"})"), "duplicate field `folder_path` at line 1 column 27");
}

// Tests both sides of the limit: 127 nested lists decode and 128 are refused, although both bodies
// are well formed.
TEST(Decode, UntypedValueDepthLimit) {
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(json::decode_value(ok));
  std::string deep(128, '[');
  deep += std::string(128, ']');
  auto r = json::decode_value(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  EXPECT_EQ(r.error().category, json::FailureCategory::Malformed);
}

// The key "x" is not in the schema, so its value is skipped. One call per level would run out of
// stack on a million open lists. The depth limit for untyped values does not apply here either:
// the refusal is about the missing end of the input.
TEST(Decode, SkippingHugeNestingDoesNotRecurse) {
  std::string body = "{\"x\":";
  body += std::string(1'000'000, '[');
  auto r = json::decode_record<Import>(body);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "EOF while parsing a list");
  EXPECT_EQ(r.error().category, json::FailureCategory::EndOfInput);
}

TEST(Decode, StringsAndUnicode) {
  auto r = json::decode_record<Import>(R"({"source_dir":"\ud83d\ude00 \u00e9\n"})");
  ASSERT_TRUE(r);
  // The two escapes are one surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0
  // 9F 98 80 in UTF-8.
  EXPECT_EQ(r->source_dir, "\xF0\x9F\x98\x80 \xC3\xA9\n");
  // A low half with no high half before it is refused at its last hex digit, byte 21.
  EXPECT_EQ(fail_text<Import>(R"({"source_dir":"\udc00"})"), "source_dir: lone leading surrogate in hex escape at line 1 column 21");
  EXPECT_EQ(fail_text<Import>("{\"source_dir\":\"a\x01\"}"),
            "source_dir: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 17");
  // Bad UTF-8 is reported at the closing quote, byte 17, and not at the bad byte 16. The control
  // character above is reported at its own byte.
  EXPECT_EQ(fail_text<Import>("{\"source_dir\":\"\xFF\"}"), "source_dir: invalid unicode code point at line 1 column 17");
}

}  // namespace

// A key is read in one of three ways (plain text compared where it stands,
// escapes decoded into a buffer per depth, other bytes checked as UTF-8); the
// path a refusal shows must name it the same way in each, at every depth.
TEST(Decode, PathsThroughEveryFormOfKey) {
  struct Case {
    std::string body;
    std::string want;
  };
  const Case imports[] = {
      {R"({"source_dir":"a","ex\u0074ra":{"x":tru}})", "extra: expected ident at line 1 column 40"},
      {R"({"sourc\u0065_dir":5})", "source_dir: invalid type: integer `5`, expected a string at line 1 column 21"},
      {R"({"k\u00e9":1,"source_dir":3})", "source_dir: invalid type: integer `3`, expected a string at line 1 column 28"},
      {"{\"k\xC3\xA9\":[1 2],\"source_dir\":\"a\"}", "k\xC3\xA9: expected `,` or `]` at line 1 column 11"},
      {"{\"k\xFF\":1}", "invalid unicode code point at line 1 column 5"},
      {R"({"source_dir":"a","source_\u0064ir":"b"})", "duplicate field `source_dir` at line 1 column 36"},
      {"{\"a\x01\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"{\"source_dir", "EOF while parsing a string at line 1 column 12"},
      {R"({"source_dir":"a","k\q":1})", "invalid escape at line 1 column 22"},
  };
  for (const auto& c : imports) EXPECT_EQ(fail_text<Import>(c.body), c.want) << c.body;
  // The same rules inside nested lists. The "q" case also shows that the path of a finished list
  // is dropped: the refusal after "slots" names q alone.
  const Case presets[] = {
      {R"({"count":1,"slots":[{"layers":[{"vel_start":1,"name":"x","junk":{"a":[}}],"pad_name":"p"}]})",
       "slots[0].layers[0].junk: expected value at line 1 column 71"},
      {R"({"slots":[{"pad_name":"a","layers":[{"name":"x","z\u0061":[}]}]})",
       "slots[0].layers[0].za: expected value at line 1 column 60"},
      {R"({"slots":[{"pad_name":"a","layers":[{"name":"x"}]}],"\u0071":[1,})", "q: expected value at line 1 column 65"},
      {R"({"slots":[{"layers":[{"name":"x"}],"pad_name":"a","layers":[]}]})",
       "slots[0]: duplicate field `layers` at line 1 column 59"},
  };
  for (const auto& c : presets) EXPECT_EQ(fail_text<Preset>(c.body), c.want) << c.body;
}

// A long list sizes itself from its first element; a small first element
// followed by larger ones must still decode whole and refuse at the right place.
TEST(Decode, LongListWithASmallFirstElement) {
  // Builds 3000 slots, of which only the first has no layers. `bad` is the slot whose vel_start is
  // sent as a string; -1 matches none, because the loop starts at 1. The remainder by 128 keeps
  // the other values within u8.
  const auto body = [](int bad) {
    std::string b = "{\"slots\":[{\"pad_name\":\"a\"}";
    for (int i = 1; i < 3000; ++i)
      b += ",{\"pad_name\":\"pad " + std::to_string(i) + "\",\"layers\":[{\"name\":\"one\"},{\"name\":\"two\",\"vel_start\":" +
           (i == bad ? std::string("\"9\"") : std::to_string(i % 128)) + "}]}";
    return b + "]}";
  };
  auto ok = json::decode_record<Preset>(body(-1));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->slots.size(), 3000u);
  EXPECT_EQ(ok->slots[2999].pad_name, "pad 2999");
  EXPECT_EQ(ok->slots[2999].layers[1].vel_start, 2999 % 128);
  // The body is a single line, so the column is a byte count. 199172 bytes come before the comma
  // that leads to slot 2500, its "9" ends at byte 199250, and the refusal points to the byte after
  // it.
  EXPECT_EQ(fail_text<Preset>(body(2500)),
            "slots[2500].layers[1].vel_start: invalid type: string \"9\", expected u8 at line 1 column 199251");
}

// The program rewrite on the text: names and sample references change where
// they stand and every other byte stays; the layout scan accepts only what the
// full parser accepts, and a text it does not take is still rewritten.
#include "expansion_builder/tidy.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <sys/stat.h>

#include <span>

namespace eb = expansion_builder;
namespace bj = boost::json;
using namespace eb_test;

namespace {

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// A program in the writer's layout written by hand with the spacing and
// number forms of some other tool. It has no data.name; its program name is
// escaped; one layer names its sample by a path inside the kit, one by a path
// on another machine, one is silent and switched off.
std::string hand_written(const std::string& padding = "") {
  return "{ \"data\" : {\"version\":5, \"volume\": 1.50,\n"
         "  \"samples\": [ {\"name\":\"Sounds/kick\",\"path\":\"Sounds/kick.wav\"} ],\n"
         "  \"program\": {\"name\": \"Old\\u0020Name\", \"version\": 2,\n"
         "    \"drum\": {\"instruments\": [ {\"version\":15,\"synthSection\":{\"cutoff\":0.30000001192092896},"
         "\"articulationType\":0,\"zonePlayTime\":0,\"padding\":\"" +
         padding +
         "\",\n"
         "      \"layersv\":[ {\"version\":7,\"active\":true,\"sampleName\":\"Sounds/kick\","
         "\"sampleFile\":\"Sounds/kick.wav\",\"sliceInfo\":{\"Start\":0,\"End\":1000}},\n"
         "        {\"version\":7,\"active\":true,\"sampleName\":\"hat\","
         "\"sampleFile\":\"C:\\\\Users\\\\me\\\\hat.wav\",\"sliceInfo\":{\"Start\":0,\"End\":1000}},\n"
         "        {\"version\":7,\"active\":false,\"sampleName\":\"\",\"sampleFile\":\"\","
         "\"sliceInfo\":{\"Start\":0,\"End\":1000}} ] } ] } } } }\n";
}

// What the rewrite must make of it for a program whose name is written
// `name_json` in JSON: exactly these values, nothing else.
std::string rewritten(const std::string& padding, const std::string& name_json) {
  std::string s = hand_written(padding);
  s = replaced(s, "{\"name\":\"Sounds/kick\",\"path\":\"Sounds/kick.wav\"}", "{\"name\":\"kick\",\"path\":\"kick.wav\"}");
  s = replaced(s, "\"Old\\u0020Name\"", name_json);
  s = replaced(s, "\"sampleName\":\"Sounds/kick\",\"sampleFile\":\"Sounds/kick.wav\"",
               "\"sampleName\":\"kick\",\"sampleFile\":\"kick.wav\"");
  s = replaced(s, "\"active\":false", "\"active\":true");
  // The missing data.name goes last in data, right at its closing brace.
  s = replaced(s, "] } ] } } } }", "] } ] } } ,\"name\":" + name_json + "} }");
  return s;
}

TEST(TextRewrite, OnlyTheChangedValuesChange) {
  struct Case {
    std::string name, json;
  };
  const Case cases[] = {
      {"Plain", "\"Plain\""},
      {"Kit \"Q\" \\ \xC3\x9Cn\xC3\xAF \xE2\x98\x83", "\"Kit \\\"Q\\\" \\\\ \xC3\x9Cn\xC3\xAF \xE2\x98\x83\""},
      {"Tab\there", "\"Tab\\there\""},
  };
  for (const auto& c : cases) {
    TempDir t;
    write_wav(t / "Sounds/kick.wav", 64);
    const fs::path xtd = t / "Kit.xtd";
    write_track_text(xtd, kHeader64, hand_written());
    ASSERT_TRUE(eb::rewrite_program_file(xtd, c.name)) << c.name;

    const std::string plain = gunzip_text(read_bytes(xtd));
    // A 16-pad program keeps the 16-pad header.
    EXPECT_EQ(plain, kHeader16 + rewritten("", c.json)) << c.name;
    const TrackFile after = read_track(xtd);
    EXPECT_EQ(after.doc.at("data").at("name"), bj::value(c.name)) << c.name;
    EXPECT_EQ(after.doc.at("data").at("program").at("name"), bj::value(c.name)) << c.name;
    EXPECT_EQ(read_bytes(t / (c.name + "_[TrackData]/kick.wav")), read_bytes(t / "Sounds/kick.wav")) << c.name;
  }
}

TEST(TextRewrite, ReferencesAcrossReadBoundariesOfALargeProgram) {
  // Letters that do not compress well, so that the gzip stream is read in
  // many pieces as well.
  std::string noise;
  std::uint32_t x = 12345;
  auto padding = [&](std::size_t n) {
    while (noise.size() < n) {
      x = x * 1103515245u + 12345u;
      noise.push_back(static_cast<char>('a' + (x >> 16) % 26));
    }
    return noise.substr(0, n);
  };
  const std::size_t layer_reference = (kHeader16 + hand_written()).find("\"Sounds/kick.wav\",\"sliceInfo\"");
  ASSERT_NE(layer_reference, std::string::npos);
  for (const std::size_t boundary : {std::size_t{32} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
    TempDir t;
    write_wav(t / "Sounds/kick.wav", 64);
    // The padding sits between the samples list and the layers: the layer's
    // reference starts a few bytes before the boundary and ends after it.
    const std::string pad = padding(boundary - 6 - layer_reference);
    const fs::path xtd = t / "Kit.xtd";
    write_track_text(xtd, kHeader16, hand_written(pad));
    ASSERT_LT((kHeader16 + hand_written(pad)).find("\"Sounds/kick.wav\",\"sliceInfo\""), boundary);
    ASSERT_TRUE(eb::rewrite_program_file(xtd, "Kit")) << boundary;
    EXPECT_EQ(gunzip_text(read_bytes(xtd)), kHeader16 + rewritten(pad, "\"Kit\"")) << boundary;
  }
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

TEST(TextRewrite, AProgramWithNothingToChangeStaysTheSameFile) {
  TempDir t;
  const fs::path kit = t / "Kit";
  write_wav(kit / "Sounds/kick.wav", 64);
  write_track_text(kit / "A.xtd", kHeader16, hand_written());
  write_exporter_program(kit / "B.xtd", {"b.wav"});
  const std::string b_before = read_bytes(kit / "B.xtd");
  const auto b_when = age(kit / "B.xtd");
  const ino_t b_inode = inode_of(kit / "B.xtd");
  {
    const eb::ConsistentFiles consistent;
    eb::normalize_kit_programs(kit);
    eb::normalize_kit_programs(kit);
  }
  EXPECT_EQ(gunzip_text(read_bytes(kit / "A.xtd")), kHeader16 + rewritten("", "\"A\""));
  EXPECT_EQ(read_bytes(kit / "B.xtd"), b_before);
  EXPECT_EQ(fs::last_write_time(kit / "B.xtd"), b_when);
  EXPECT_EQ(inode_of(kit / "B.xtd"), b_inode);

  // Renamed while the texts read are kept: the new names are written into the
  // text read under the old name, and nothing else of it changes.
  {
    const eb::ConsistentFiles consistent;
    ASSERT_TRUE(eb::rewrite_program_file(kit / "B.xtd", "B"));
    fs::rename(kit / "B.xtd", kit / "Kit-Drums-B.xtd");
    ASSERT_TRUE(eb::rewrite_program_file(kit / "Kit-Drums-B.xtd", "Kit-Drums-B"));
  }
  const std::string plain = gunzip_text(b_before);
  const std::string want = replaced(replaced(plain, "\"name\":\"B\"", "\"name\":\"Kit-Drums-B\""),
                                    "\"name\":\"B\"", "\"name\":\"Kit-Drums-B\"");
  EXPECT_EQ(gunzip_text(read_bytes(kit / "Kit-Drums-B.xtd")), want);
}

TEST(TextRewrite, ARenamedWriterProgramKeepsItsLaterBlocks) {
  TempDir t;
  std::vector<std::string> sounds;
  for (int i = 0; i < 64; ++i) sounds.push_back(fmt::format("Hit {}.wav", i));
  write_exporter_program(t / "Boom.xtd", sounds, true);
  const std::string before = read_bytes(t / "Boom.xtd");
  const TrackFile old_track = read_track(t / "Boom.xtd");
  fs::rename(t / "Boom.xtd", t / "Kit-Drums-Boom.xtd");
  ASSERT_TRUE(eb::rewrite_program_file(t / "Kit-Drums-Boom.xtd", "Kit-Drums-Boom"));

  const std::string after = read_bytes(t / "Kit-Drums-Boom.xtd");
  // The second half of the old stream (its trailer aside) ends the new one.
  const std::size_t kept = (before.size() - 8) / 2;
  ASSERT_GT(after.size(), kept + 8);
  EXPECT_EQ(after.substr(after.size() - 8 - kept, kept), before.substr(before.size() - 8 - kept, kept));
  bj::value want = old_track.doc;
  want.at("data").as_object()["name"] = "Kit-Drums-Boom";
  want.at("data").at("program").as_object()["name"] = "Kit-Drums-Boom";
  const TrackFile renamed = read_track(t / "Kit-Drums-Boom.xtd");
  EXPECT_EQ(renamed.header, old_track.header);
  EXPECT_EQ(renamed.doc, want);
}

TEST(TextRewrite, ASpliceThatWouldNotInflateToTheTextIsRefused) {
  TempDir t;
  std::vector<std::string> sounds;
  for (int i = 0; i < 64; ++i) sounds.push_back(fmt::format("Hit {}.wav", i));
  write_exporter_program(t / "Boom.xtd", sounds, true);
  eb::detail::TrackPacking packing;
  const auto text = eb::detail::read_track_text(t / "Boom.xtd", &packing);
  ASSERT_TRUE(text);
  ASSERT_TRUE(packing.single_member);
  ASSERT_FALSE(packing.points.empty());
  const auto point = packing.points.back();
  const std::string_view head = std::string_view(*text).substr(0, point.text);
  const std::string_view tail = std::string_view(*text).substr(point.text);
  // The point as read gives the text back.
  const auto good = eb::detail::spliced_gzip(std::span(&head, 1), packing, point, tail);
  ASSERT_TRUE(good);
  EXPECT_EQ(gunzip_text(*good), *text);
  // A head that does not end in the text before the point, a point in the
  // middle of a block, and a point past the stream.
  const std::string other_head = std::string(head.substr(0, head.size() - 40000)) + std::string(40000, ' ');
  const std::string_view other(other_head);
  EXPECT_FALSE(eb::detail::spliced_gzip(std::span(&other, 1), packing, point, tail));
  EXPECT_FALSE(eb::detail::spliced_gzip(std::span(&head, 1), packing, {point.packed + 3, point.text}, tail));
  EXPECT_FALSE(eb::detail::spliced_gzip(std::span(&head, 1), packing, {packing.bytes.size(), point.text}, tail));
  // A tail that is not the text the file holds after the point, at its end
  // (far past what the kept blocks refer back to) or a byte short.
  ASSERT_GT(tail.size(), 32u * 1024);
  std::string changed(tail);
  changed.back() = changed.back() == ' ' ? '\t' : ' ';
  EXPECT_FALSE(eb::detail::spliced_gzip(std::span(&head, 1), packing, point, changed));
  EXPECT_FALSE(eb::detail::spliced_gzip(std::span(&head, 1), packing, point, tail.substr(0, tail.size() - 1)));
}

TEST(TextRewrite, TextTheScanDoesNotTakeIsRewrittenAsADocument) {
  std::string deep = "0";
  for (int i = 0; i < 220; ++i) deep = "[" + deep + "]";
  const std::string cases[] = {
      // The same member twice: the parser decides which one counts.
      R"({"data":{"name":"A","name":"B","program":{"name":"P","drum":{"instruments":[]}}}})",
      // Deeper than the scan goes, within what the parser takes.
      R"({"data":{"name":"A","deep":)" + deep + R"(,"program":{"name":"P"}}})",
  };
  for (const auto& text : cases) {
    TempDir t;
    write_track_text(t / "Kit.xtd", kHeader16, text);
    ASSERT_TRUE(eb::rewrite_program_file(t / "Kit.xtd", "Kit"));
    const TrackFile after = read_track(t / "Kit.xtd");
    EXPECT_EQ(after.doc.at("data").at("name"), "Kit") << text.substr(0, 60);
    EXPECT_EQ(after.doc.at("data").at("program").at("name"), "Kit") << text.substr(0, 60);
  }
}

TEST(TextRewrite, SampleReferencesReadFromTheTextAreTheDocumentsOwn) {
  const std::string cases[] = {
      hand_written(),
      // Read as a document: a repeated member.
      R"({"data":{"samples":[{"path":"s.wav"}],"program":{"x":1,"x":2,"drum":{"instruments":[{"layersv":[{"sampleFile":"a.wav"},{"sampleFile":7},{}]}]}}}})",
      R"({"data":{"samples":[{"path":"s\u00e9.wav"},{"name":"n"},3],"program":{"drum":{"instruments":[{"layersv":[{"sampleFile":"a.wav"}]},"x",{"layersv":{}}]}}}})",
      // No instrument list.
      R"({"data":{"samples":[{"path":"s.wav"}],"program":{"drum":{}}}})",
  };
  for (const auto& text : cases) {
    TempDir t;
    write_track_text(t / "Kit.xtd", kHeader16, text);
    std::vector<std::string> from_text, from_document;
    const bool listed =
        eb::detail::for_each_sample_reference_in(t / "Kit.xtd", [&](std::string_view r) { from_text.emplace_back(r); });
    const bool document_listed = eb::detail::for_each_sample_reference(
        *eb::detail::parse_json_exact(text), [&](std::string_view r) { from_document.emplace_back(r); });
    EXPECT_EQ(listed, document_listed) << text.substr(0, 60);
    EXPECT_EQ(from_text, from_document) << text.substr(0, 60);
  }
}

TEST(TextScan, AcceptsOnlyWhatTheParserAccepts) {
  auto doc = [](const std::string& program_member) {
    return R"({"data":{"program":{"x":)" + program_member + "}}}";
  };
  std::string nested = "0";
  for (int i = 0; i < 100; ++i) nested = "[" + nested + "]";
  struct Case {
    std::string text;
    bool scanned;
  };
  std::vector<Case> cases = {
      {R"({"data":{"program":{}}})", true},
      {doc(R"("tab	inside")"), false},
      {doc(R"("\x")"), false},
      {doc(R"("\ud800")"), false},
      {doc(R"("\udc00\ud800")"), false},
      {doc(R"("\ud83d\ude00 \u00e9 \" \\ \/ \b \f \n \r \t")"), true},
      {doc("01"), false},
      {doc("-"), false},
      {doc("1."), false},
      {doc("1e"), false},
      {doc("-0.5e+10"), true},
      {doc("1e99999"), false},
      {doc("[1,2,]"), false},
      {doc("{\"a\":1,}"), false},
      {doc("tru"), false},
      {doc("nulll"), false},
      {doc(nested), true},
      {R"({"data":{"program":{}}} x)", false},
      {R"({"data":{"program":{}}},)", false},
      {R"({"data":{}})", false},
      {R"({"data":[],"program":{}})", false},
      {R"({"data":{"program":[]}})", false},
      {R"({"data":{"program":{"name":"a","name":"b"}}})", false},
      {R"({"data":{"program":{},"program":{}}})", false},
      {R"({"data":{"program":{"drum":{"instruments":[{"layersv":[{"sampleFile":"a","sampleFile":"b"}]}]}}}})", false},
      {R"({"data":{"program":{}}, "other":{"name":"a","name":"b"}})", true},
      {doc("\"\x7f \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 bytes of every width, and more than sixteen\""), true},
      {doc("12345678901234567890123456789012345"), true},
      {doc("-0.04724400117993355e-1234"), true},
      {doc("0.1234567890123456789x"), false},
  };
  // Strings and numbers are taken many bytes at a time: what ends them or
  // breaks them must count at every place in such a run, and a text may end
  // inside one at any length.
  for (std::size_t length : {15u, 16u, 17u, 31u, 32u, 33u}) {
    for (std::size_t at = 0; at < length; ++at) {
      auto with = [&](std::string piece) {
        std::string body(length, 'a');
        body.replace(at, 1, piece);
        return "\"" + body + "\"";
      };
      cases.push_back({doc(with(std::string(1, '\0'))), false});
      cases.push_back({doc(with("\x1f")), false});
      cases.push_back({doc(with("\"")), false});
      cases.push_back({doc(with("\\x")), false});
      cases.push_back({doc(with("\\\"")), true});
      cases.push_back({doc(with("\xc3\xa9")), true});
      std::string digits(length, '7');
      digits[at] = '.';
      cases.push_back({doc(digits), at > 0 && at < length - 1});
    }
    const std::string open = R"({"data":{"program":{}},"x":")";
    cases.push_back({open + std::string(length, 'a'), false});
    cases.push_back({open + std::string(length, 'a') + "\\", false});
    cases.push_back({R"({"data":{"program":{}},"x":1)" + std::string(length, '0') + "}", true});
  }
  for (const auto& c : cases) {
    const auto layout = eb::detail::scan_track_layout(c.text);
    EXPECT_EQ(layout.has_value(), c.scanned) << c.text.substr(0, 80);
    if (layout) {
      EXPECT_TRUE(eb::detail::parse_json_exact(c.text).has_value()) << c.text.substr(0, 80);
    }
  }
}

TEST(TextScan, SpansPointAtTheValues) {
  const std::string text =
      R"({"data":{"na\u006de":"N","samples":[{"path":"p.wav","name":"p"},7],"program":{"version":4,)"
      R"("drum":{"instruments":[{"layersv":[{"active":false,"sampleFile":"a.wav"},"x"]},{"layersv":[{}]}]}}}})";
  const auto layout = eb::detail::scan_track_layout(text);
  ASSERT_TRUE(layout);
  auto at = [&](const std::optional<eb::detail::TextSpan>& s) {
    return s ? text.substr(s->begin, s->end - s->begin) : std::string("(none)");
  };
  EXPECT_EQ(at(layout->data.name), "\"N\"");  // an escaped key is the key it spells
  EXPECT_EQ(at(layout->program.name), "(none)");
  EXPECT_EQ(text[layout->program.close], '}');
  EXPECT_EQ(text.substr(layout->program.close + 1), "}}");
  EXPECT_FALSE(layout->program.empty);
  EXPECT_EQ(at(layout->program_version), "4");
  EXPECT_TRUE(layout->has_instruments);
  EXPECT_EQ(at(layout->first_instrument), R"({"layersv":[{"active":false,"sampleFile":"a.wav"},"x"]})");
  ASSERT_EQ(layout->layers.size(), 2u);  // objects only
  EXPECT_EQ(at(layout->layers[0][0]), "\"a.wav\"");
  EXPECT_EQ(at(layout->layers[0][1]), "(none)");
  EXPECT_EQ(at(layout->layers[0][2]), "false");
  EXPECT_EQ(at(layout->layers[1][0]), "(none)");
  ASSERT_EQ(layout->entries.size(), 1u);
  EXPECT_EQ(at(layout->entries[0][0]), "\"p.wav\"");
  EXPECT_EQ(at(layout->entries[0][1]), "\"p\"");
}

}  // namespace

/*
 * Pins the format catalogue to exact text in three forms: the entries format_catalog() returns,
 * the lookup of one entry through find_format(), and the JSON that catalog_reply() serializes to.
 * The last test ties the compiled-in text to the catalogue file in the source tree. A change to an
 * id, the order, a limit or a wording therefore has to be made in that file and in these
 * expectations together.
 */
#include <gtest/gtest.h>

#include <map>

#include "json/writer.h"
#include "kit_formats/kit_formats.h"

using namespace kit_formats;

TEST(Catalog, SixteenEntriesInOrderWithTheirKindsGroupsAndLimits) {
  const auto cat = format_catalog();
  // Stops the test on a mismatch, because the loop indexes ids by the catalogue's size and a
  // seventeenth entry would read past its end.
  ASSERT_EQ(cat.size(), 16u);
  const char* ids[] = {"mpc",   "mpc-sample", "move",   "op1",    "opxy",     "deluge", "live",  "flstudio",
                       "logic", "bitwig",     "impact", "serato", "zenbeats", "note",   "koala", "beatmaker"};
  std::map<std::string, int> groups, kinds;
  for (std::size_t i = 0; i < cat.size(); ++i) {
    EXPECT_EQ(cat[i].id, ids[i]);
    ++groups[cat[i].group];
    ++kinds[cat[i].kind];
    const std::uint32_t limit = cat[i].id == "op1" ? 12 : cat[i].id == "opxy" ? 20 : 120;
    EXPECT_EQ(cat[i].max_sample_seconds, limit) << cat[i].id;
    EXPECT_EQ(cat[i].reference.empty(), i < 2) << cat[i].id;
    EXPECT_EQ(cat[i].delivery, i == 0   ? "XTD + XPM expansion"
                               : i == 3 ? "AIFF sample-import package"
                                        : "WAV sample-import package");
  }
  EXPECT_EQ(groups, (std::map<std::string, int>{{"Hardware", 6}, {"DAWs", 7}, {"Phone and tablet", 3}}));
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"native", 1}, {"aiff", 1}, {"samples", 14}}));
  EXPECT_EQ(cat[10].name, "Studio One / Impact");
  EXPECT_EQ(cat[0].instructions,
            "Create the existing XTD / XPM drum program and expansion. MPCe stays in the MPC builder.");
}

TEST(Catalog, FindFormatMatchesBytesExactly) {
  EXPECT_EQ(find_format("mpc")->kind, "native");
  EXPECT_EQ(find_format("mpc-sample")->name, "MPC Sample");
  EXPECT_EQ(find_format("mpc-sample")->kind, "samples");
  // Lookup neither trims nor folds case, and an unknown id gives an empty result rather than a
  // nearest match: "op-1" does not find "op1".
  for (const char* bad : {"MPC", " mpc", "mpc ", "", "op-1"}) EXPECT_FALSE(find_format(bad).has_value()) << bad;
}

TEST(Catalog, ReplyTextHasStatusThenFormatsAndExactEntryKeys) {
  const std::string text = json::serialize(catalog_reply().serialize());
  EXPECT_EQ(text.rfind("{\"status\":\"success\",\"formats\":[{\"id\":\"mpc\",\"name\":\"MPC Standalone\","
                       "\"group\":\"Hardware\",\"kind\":\"native\",\"delivery\":\"XTD + XPM expansion\","
                       "\"instructions\":\"Create the existing XTD / XPM drum program and expansion. MPCe stays in "
                       "the MPC builder.\",\"reference\":\"\",\"max_sample_seconds\":120},",
                       0),
            0u);
  // The OP-1 text carries the typographic apostrophe as UTF-8, and limits are numbers.
  EXPECT_NE(text.find("teenage engineering\xE2\x80\x99s Drum Utility"), std::string::npos);
  // The closing brace keeps 12 from matching inside the 120 of other entries, and also holds
  // max_sample_seconds as the last key.
  EXPECT_NE(text.find("\"max_sample_seconds\":12}"), std::string::npos);
  EXPECT_NE(text.find("\"max_sample_seconds\":20}"), std::string::npos);
  EXPECT_EQ(catalog_reply().serialize().size(), 2u);
  // These three characters close the last entry, the formats array and the reply, so formats must
  // stay the reply's last key.
  EXPECT_EQ(text.substr(text.size() - 3), "}]}");
  EXPECT_NE(text.find("\"id\":\"beatmaker\""), std::string::npos);
}

TEST(Catalog, EmbeddedTextIsTheCatalogueFile) {
  // One definition: the text compiled in is byte for byte the file the UI bundles.
  std::FILE* f = std::fopen(TESS_SOURCE_DIR "/src/kit_formats/catalog.json", "rb");
  // Has to stop here on failure, since fread and fclose below need a valid stream.
  ASSERT_NE(f, nullptr);
  std::string file;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.append(buf, n);
  std::fclose(f);
  EXPECT_EQ(catalog_text(), file);
}

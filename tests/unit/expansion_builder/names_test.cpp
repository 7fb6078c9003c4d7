// Pure naming rules: browser-style names, keyword categories, naming themes,
// identifiers and the builder's Expansion.xml, content counts, junk names and
// cover ranks.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include "expansion_builder/tidy.h"

namespace eb = expansion_builder;

namespace {

// The first word comes from the extension: xtd gives Kit, xty gives Inst, and the other extensions
// here give Prog. The second comes from words found in the stem, with a fall-back that depends on
// the extension, so "Mystery" as xtd lands in Drums and "Whatever" as json in Synth.
TEST(BrowserName, TypeCategoryAndCleanedStem) {
  struct Case {
    const char* stem;
    const char* ext;
    const char* want;
  };
  // In the cleaned stem, a run of underscores, hyphens or blanks becomes one space, so
  // "My__Cool--Lead" ends as "My Cool Lead". A stem made only of separators, "_-_", is kept as it
  // is, since cleaning would leave nothing to show.
  const Case cases[] = {
      {"Boom", "xtd", "Kit-Drums-Boom"},
      {"Rhodes", "xty", "Inst-Keys-Rhodes"},
      // "kit" (Drums) comes before the texture words.
      {"dusty_vinyl-kit", "xtd", "Kit-Drums-dusty vinyl kit"},
      // Texture files under Drums for track data only.
      {"tape warble", "xtd", "Kit-Drums-tape warble"},
      {"tape warble", "xpm", "Prog-Texture-tape warble"},
      {"My__Cool--Lead", "xpm", "Prog-Lead-My Cool Lead"},
      {"_-_", "xpm", "Prog-Synth-_-_"},
      {"Sub Rumble", "xty", "Inst-Bass-Sub Rumble"},
      // Pad's row comes before Bass's "low".
      {"Lowpass Pad", "xty", "Inst-Pad-Lowpass Pad"},
      {"Whatever", "json", "Prog-Synth-Whatever"},
      {"Mystery", "xtd", "Kit-Drums-Mystery"},
      {"  padded \t name ", "xty", "Inst-Pad-padded name"},
      // Classification is case-blind, the cleaned stem keeps its case.
      {"BIG ORGAN", "xty", "Inst-Keys-BIG ORGAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(eb::browser_name(c.stem, c.ext), c.want) << c.stem << "." << c.ext;
}

// A sound's category word follows what sound_identity says it is, so its
// pad's colour and mute group do: no role word is read inside another word.
TEST(SoundCategory, TheNamesRoleWordsDecide) {
  struct Case {
    const char* name;
    const char* want;
  };
  // Rows with two telling words pin which one wins: "Vox Chop" is Vocal and "Sub Drop" is Bass. A
  // name without a role word, the empty one included, gets "Percussion", which is a different
  // label from the "Perc" of a conga.
  const Case cases[] = {
      {"Snare Rimshot", "Snare"},  {"Big 808 Kick", "Kick"},
      {"Kick BD", "Kick"},         {"Open HH", "Hat"},
      {"Conga Hi", "Perc"},        {"Amen Break 170bpm", "Loop"},
      {"Vox Chop", "Vocal"},       {"Sub Drop", "Bass"},
      {"Guitar Lick", "Melodic"},  {"CLAP", "Clap"},
      {"zzz", "Percussion"},       {"", "Percussion"},
      {"Abduction", "Percussion"},  // no "bd" in it
      {"Lowrider", "Percussion"},   // no "ride"
  };
  for (const auto& c : cases) EXPECT_EQ(eb::sound_category(c.name, std::nullopt).label, c.want) << c.name;
  // The missing family tells the fall-back apart from a sound that was really recognised.
  EXPECT_FALSE(eb::sound_category("Abduction", std::nullopt).family);
}

// Order is part of the contract as well as content: when two themes score the same, resolve_theme
// takes the earlier one. Adding a name to a theme means changing its count here.
TEST(Themes, CatalogueShape) {
  const auto themes = eb::theme_catalog();
  ASSERT_EQ(themes.size(), 8u);
  const char* ids[] = {"gift-of-god", "strength", "light", "wisdom", "nature", "royalty", "peace", "general"};
  const std::size_t counts[] = {57, 25, 25, 18, 20, 14, 10, 20};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(themes[i].id, ids[i]);
    EXPECT_EQ(themes[i].names.size(), counts[i]) << ids[i];
  }
  // The last theme has no keywords, so it can only be reached as the fall-back.
  EXPECT_TRUE(themes.back().keywords.empty());
  // Accented names are compared byte for byte, so this file and the catalogue must use the same
  // encoding and the same composed letters.
  EXPECT_EQ(themes[0].names[36], "Dorothée");
  EXPECT_EQ(themes[0].names.back(), "Devadatta");
  EXPECT_EQ(themes[3].names[4], "Zsófia");
  EXPECT_EQ(themes[5].label, "Royalty & Nobility");
  // The comparison is on the serialised text, so the order of the keys and of the array entries
  // counts as much as their values.
  EXPECT_EQ(
      boost::json::serialize(themes[6].serialize()),
      R"({"id":"peace","label":"Peace & Harmony","keywords":["peace","peaceful","calm","serene","tranquil","harmony"],)"
      R"("names":["Salem","Shalom","Salim","Salma","Frieda","Freda","Winifred","Irene","Paz","Selim"]})");
}

// Letter case and outer blanks do not matter ("  Serene  " gives peace), and a match may sit
// inside a longer phrase ("shining light"). Blank text and text that matches nothing, such as
// "synthwave", both end at general.
TEST(Themes, ResolveScoresLabelsAndKeywords) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"", "general"},
      {"  \t ", "general"},
      {"Gift of God", "gift-of-god"},
      {"blessing", "gift-of-god"},
      {"STRENGTH", "strength"},
      {"Royalty & Nobility", "royalty"},
      {"synthwave", "general"},
      {"general", "general"},  // never scored, only the fall-back
      {"a", "strength"},       // 35 for strength and peace: the earlier wins
      {"god", "gift-of-god"},
      {"  Serene  ", "peace"},
      {"shining light", "light"},
  };
  for (const auto& c : cases) EXPECT_EQ(eb::resolve_theme(c.text).id, c.want) << '"' << c.text << '"';
}

// Both parts are lower-cased and stripped to ASCII letters and digits, so three spellings of the
// same kit collide on "boombap". The first keeps the bare name and the next ones get 2 and 3.
TEST(ExpansionIdentifier, CleansAndNumbersWithinOneBuild) {
  std::set<std::string> used;
  EXPECT_EQ(eb::expansion_identifier("Boom Bap", "Acme Sounds", used), "com.acmesounds.mpc.expansion.boombap");
  EXPECT_EQ(eb::expansion_identifier("boom-bap", "ACME sounds", used), "com.acmesounds.mpc.expansion.boombap2");
  EXPECT_EQ(eb::expansion_identifier("Boom_Bap.", "Acme.Sounds", used), "com.acmesounds.mpc.expansion.boombap3");
  // The function itself adds each identifier it returns to the set; the test never inserts one.
  // Passing the same set through a whole build is what keeps the identifiers distinct.
  EXPECT_EQ(used.size(), 3u);

  // With a fresh set the numbering starts again. A maker with no usable character becomes "custom"
  // and a title "expansion", so "Ωμέγα" collides with "!!!" and gets a 2. Accented letters are
  // dropped, not transliterated: "Über" leaves "ber".
  std::set<std::string> fresh;
  EXPECT_EQ(eb::expansion_identifier("!!!", "", fresh), "com.custom.mpc.expansion.expansion");
  EXPECT_EQ(eb::expansion_identifier("Ωμέγα", "—", fresh), "com.custom.mpc.expansion.expansion2");
  EXPECT_EQ(eb::expansion_identifier("Kit 9", "Über", fresh), "com.ber.mpc.expansion.kit9");
}

TEST(ExpansionXml, ExactTextAndEscaping) {
  EXPECT_EQ(eb::xml_escape(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  // Existing entities are not recognised, so text must be escaped exactly once and callers have to
  // pass it raw.
  EXPECT_EQ(eb::xml_escape("&amp;"), "&amp;amp;");

  // The title goes in raw and is escaped inside. Version, type, directory and separator are not
  // arguments; the function fills them in itself.
  const std::string xml = eb::expansion_xml("Drums & Bass", "Acme", "com.acme.mpc.expansion.db", "cover.jpg");
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "\n"
            "<expansion version=\"1.0\">\n"
            "    <identifier>com.acme.mpc.expansion.db</identifier>\n"
            "    <title>Drums &amp; Bass</title>\n"
            "    <manufacturer>Acme</manufacturer>\n"
            "    <version>1.0.0.0</version>\n"
            "    <type>drum</type>\n"
            "    <img>cover.jpg</img>\n"
            "    <directory></directory>\n"
            "    <separator>-</separator>\n"
            "</expansion>\n");
}

TEST(KitContentCount, GroupsByLowerCasedExtension) {
  EXPECT_EQ(eb::count_kit_contents({}).programs, 0u);
  // Programs are the XTD, xpm and xty files. The audio count of 8 includes the sample and the
  // preview, whose last extension is wav despite the ".xtd" before it. "sub.dir/noext" counts
  // nowhere, because a dot in a folder name is no extension.
  const auto c = eb::count_kit_contents({"Kit-Drums-Boom.XTD", "Kit.xpm", "Kit.xty", "Kit_[TrackData]/001_Kick.wav",
                                         "[Previews]/Kit-Drums-Boom.xtd.wav", "a.aif", "b.aiff", "c.flac", "d.mp3",
                                         "e.ogg", "f.snd", "groove.mpcpattern", "groove.MID", "x.midi", "notes.txt",
                                         "cover.jpg", "README", ".DS_Store", "sub.dir/noext"});
  EXPECT_EQ(c.programs, 3u);
  EXPECT_EQ(c.audio, 8u);
  EXPECT_EQ(c.patterns, 3u);
}

TEST(FileKinds, JunkNamesAndImageExtensions) {
  // The prefix "._" is enough to make a name junk, even with nothing after it.
  for (const char* n : {"__MACOSX", ".Trashes", ".Spotlight-V100", ".DS_Store", "Thumbs.db", "._kick.wav", "._"})
    EXPECT_TRUE(eb::is_junk_name(n)) << n;
  for (const char* n : {"kick.wav", "_", ".", "macosx", ".trash", "thumbs.db.bak"})
    EXPECT_FALSE(eb::is_junk_name(n)) << n;

  for (const char* p : {"a.png", "b/c.JPG", "x.jpeg", "y.Tiff", "z.webp", "q.bmp", "g.gif", "t.tif"})
    EXPECT_TRUE(eb::has_image_extension(p)) << p;
  // A leading dot makes a hidden name, not an extension, so ".png" is no picture; nor is a file
  // inside a folder called "dir.png".
  for (const char* p : {"a.wav", "png", ".png", "dir.png/file", "x."}) EXPECT_FALSE(eb::has_image_extension(p)) << p;
}

// Each expected rank is ten per folder level plus a class from 0 to 4, so a shallower picture wins
// whatever its name. "a/b/photo.jpg" is 2 * 10 + 2 = 22; the excluded "Kit/art.jpg", matched
// without regard to case, is 10 + 4 = 14.
TEST(PictureRank, DepthThenClass) {
  struct Case {
    const char* path;
    const char* excluded;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"Kit/cover.jpg", "", 11}, {"expansion.png", "", 0},  {"a/b/photo.jpg", "", 22}, {"Kit/art.jpg", "ART.JPG", 14},
      {"Artwork.jpg", "", 1},    {"front_side.png", "", 1}, {"Expansion.jpg", "", 0},  {"expansion.", "", 0},
      {"expansion", "", 2},      {"Kit\\cover.jpg", "", 2},  // only "/" separates
  };
  for (const auto& c : cases) EXPECT_EQ(eb::picture_rank(c.path, c.excluded), c.want) << c.path;
  // The lower rank goes first: 1 before 2, but 11 not before 2. Equal ranks give false, as a
  // strict ordering for sorting must.
  EXPECT_TRUE(eb::picture_rank_before("cover.jpg", "z.jpg"));
  EXPECT_FALSE(eb::picture_rank_before("a/cover.jpg", "z.jpg"));
  EXPECT_FALSE(eb::picture_rank_before("x.jpg", "y.jpg"));
}

TEST(LayerSampleRef, NeedsANonBlankFileText) {
  using boost::json::object;
  // Only the file text is trimmed; the name keeps its blanks.
  auto ref = eb::layer_sample_ref(object{{"sampleFile", "  kick.wav \t"}, {"sampleName", " Kick "}});
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->file, "kick.wav");
  EXPECT_EQ(ref->name, " Kick ");
  // A name of the wrong type is read as empty and does not cost the layer its reference.
  ref = eb::layer_sample_ref(object{{"sampleFile", "a.wav"}, {"sampleName", 5}});
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->name, "");
  // A blank, non-text or absent file gives no reference at all, and a name alone cannot stand in
  // for it.
  EXPECT_FALSE(eb::layer_sample_ref(object{{"sampleFile", "   "}}));
  EXPECT_FALSE(eb::layer_sample_ref(object{{"sampleFile", 3}}));
  EXPECT_FALSE(eb::layer_sample_ref(object{{"sampleName", "x"}}));
}

}  // namespace

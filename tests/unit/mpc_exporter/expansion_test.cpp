/*
 * Checks the kit exporter's XML text, cover path lookup, placeholder image and the rules for
 * replacing or deleting pictures. Each test that touches the disk works in its own TempDir and
 * compares the files left there with what the call returned. The last tests share one idea: the
 * ownership record written into a folder decides which pictures the exporter may touch. There the
 * order of steps matters, because each write or sweep changes the files or the record that the
 * next check relies on.
 */
#include <gtest/gtest.h>

#include <vips/vips8>

#include "mpc_exporter/internal.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ownership/ownership.h"
#include "support.h"

namespace mx = mpc_exporter;
using testsupport::TempDir;

namespace mpc_exporter::detail {
// Declared by hand so the test can call it directly. Namespace, name and parameters must match the
// definition, or the test program won't link.
std::vector<std::uint8_t> placeholder_pixels();
}

TEST(XmlEscape, EntitiesAndForbiddenControls) {
  EXPECT_EQ(mx::xml_escape("Tom & Jerry's <Kit>"), "Tom &amp; Jerry&apos;s &lt;Kit&gt;");
  // An ampersand is escaped even where it already starts an entity, so escaping the same text
  // twice changes it twice.
  EXPECT_EQ(mx::xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(mx::xml_escape("say \"hi\""), "say &quot;hi&quot;");
  // The literal is split because a hex escape takes in every hex digit after it: \x01 followed
  // directly by b would read as \x01b. The length 11 counts a, 01, b, 1f, c, tab, d, newline, e,
  // return and f. Of the control characters only tab, newline and return survive.
  EXPECT_EQ(mx::xml_escape(std::string("a\x01"
                                       "b\x1f"
                                       "c\td\ne\rf",
                                       11)),
            "abc\td\ne\rf");
  EXPECT_EQ(mx::xml_escape("x\xEF\xBF\xBEy"), "xy");  // U+FFFE
  EXPECT_EQ(mx::xml_escape("Ébène"), "Ébène");
}

TEST(ExpansionXml, ExactText) {
  TempDir t;
  // The identifier is the folder name in lower case without dash, underscore or space, so
  // "Lo-Fi_Dreams 2" gives lofidreams2, and the image name is built from it. The title keeps its
  // own spelling: it is escaped and loses the \x01.
  ASSERT_TRUE(mx::write_expansion_xml("Lo-Fi_Dreams 2", "Tom & Jerry's <Kit>\x01", t / "Expansion.xml", "drum"));
  EXPECT_EQ(testsupport::read_file(t / "Expansion.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<expansion version=\"1.0\">\n"
            "    <identifier>com.tessaloop.ai.lofidreams2</identifier>\n"
            "    <title>Tom &amp; Jerry&apos;s &lt;Kit&gt;</title>\n"
            "    <manufacturer>Tessaloop</manufacturer>\n"
            "    <version>1.0.0.0</version>\n"
            "    <type>drum</type>\n"
            "    <img>com.tessaloop.ai.lofidreams2.jpg</img>\n"
            "    <directory></directory>\n"
            "    <separator>-</separator>\n"
            "</expansion>\n");
  // Runs only where xmllint is installed; the exact comparison above holds without it.
  if (testsupport::have_tool("xmllint")) {
    EXPECT_EQ(testsupport::run({"xmllint", "--noout", (t / "Expansion.xml").string()}).code, 0);
  }
  // The parent folder "no" doesn't exist, and the writer reports failure instead of creating it.
  EXPECT_FALSE(mx::write_expansion_xml("a", "a", t / "no" / "Expansion.xml", "drum"));
}

TEST(ArtworkPath, ImgElementElseFolderName) {
  TempDir t;
  const auto kit = t / "Lo-Fi Dreams!";
  std::filesystem::create_directories(kit);
  const auto fallback = kit / "com.tessaloop.ai.lofidreams.jpg";
  // Has to run before the loop below, which leaves an Expansion.xml in the folder.
  EXPECT_EQ(mx::expansion_artwork_path(kit), fallback);  // no Expansion.xml
  // Only the last path component counts, with slash or backslash as separator, so covers/art.png
  // resolves to art.png inside the kit. Blank text, a missing element, a closing tag ahead of the
  // opening one and bytes that aren't valid UTF-8 all lead to the name made from the folder.
  // Entities are not decoded: a&amp;b.jpg is looked up literally.
  const std::vector<std::pair<std::string, std::filesystem::path>> cases = {
      {"<x><img>covers/art.png</img></x>", kit / "art.png"},
      {"<x><img> C:\\a\\b.jpg </img></x>", kit / "b.jpg"},
      {"<x><img>   </img></x>", fallback},
      {"<x></x>", fallback},
      {"<x></img><img>art.png</img></x>", fallback},
      {"<x><img>a&amp;b.jpg</img></x>", kit / "a&amp;b.jpg"},
      {"<x><img>bad\xff.jpg</img></x>", fallback},
  };
  for (const auto& [xml, want] : cases) {
    testsupport::write_file(kit / "Expansion.xml", xml);
    EXPECT_EQ(mx::expansion_artwork_path(kit), want) << xml;
  }
}

TEST(Placeholder, PixelsAndJpeg) {
  const auto px = mx::detail::placeholder_pixels();
  auto at = [&](int x, int y) {
    // Pixels lie row by row, 800 to a row and three bytes each. For (600, 600) the offset is (600
    // * 800 + 600) * 3 = 1441800.
    const auto* p = px.data() + (static_cast<std::size_t>(y) * 800 + x) * 3;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(0, 0), (std::array<int, 3>{50, 37, 27}));
  // Row 0 is a scan line and row 1 is not: each channel drops by 15, for example red from 50 to
  // 35.
  EXPECT_EQ(at(0, 1), (std::array<int, 3>{35, 22, 12}));
  EXPECT_EQ(at(799, 799), (std::array<int, 3>{79, 43, 28}));
  // This point and the next swap x and y but expect different colours, so mixing up rows and
  // columns would fail here.
  EXPECT_EQ(at(24, 20), (std::array<int, 3>{111, 72, 46}));
  EXPECT_EQ(at(20, 24), (std::array<int, 3>{230, 161, 118}));
  EXPECT_EQ(at(600, 600), (std::array<int, 3>{133, 93, 64}));

  TempDir t;
  const auto cover = t / "com.tessaloop.ai.x.jpg";
  // An existing file stands at the target, so the write has to replace it.
  testsupport::write_file(cover, "old");
  ASSERT_TRUE(mx::write_placeholder_artwork(cover));
  const std::string bytes = testsupport::read_file(cover);
  ASSERT_GE(bytes.size(), 3u);
  // A JPEG stream opens with the marker FF D8, and the next marker begins with FF.
  EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
  if (testsupport::have_tool("identify")) {
    const auto r = testsupport::run({"identify", "-format", "%m %w %h %[colorspace] %Q", cover.string()});
    EXPECT_EQ(r.out, "JPEG 800 800 sRGB 75") << r.out;
  }
  auto img = vips::VImage::new_from_file(cover.c_str());
  EXPECT_EQ(img.width(), 800);
  EXPECT_EQ(img.bands(), 3);
  // JPEG is lossy: the decoded grid pixel stays near its value.
  const auto v = img.getpoint(600, 610);
  // The tolerance allows 110 to 126, which still tells this pixel from the 133 expected on the
  // scan line at row 600.
  EXPECT_NEAR(v[0], 118.0, 8.0);  // row 610 is no scan line: 68 + 50
  EXPECT_FALSE(mx::write_placeholder_artwork(t / "no" / "c.jpg"));
}

TEST(StaleArtwork, KeepsTheCoverNonPicturesAndEveryPictureOfTheProducers) {
  TempDir t;
  for (auto n : {"Artwork.jpg", "old.PNG", "notes.txt", "keep2.webp", "mine.png", "band photo.jpg"})
    testsupport::write_file(t / n, "x");
  // A directory whose name ends like a picture must survive the sweep.
  std::filesystem::create_directories(t / "pics.jpg");
  // The engine wrote the first four; the producer put in the last two.
  ownership::Record record;
  // gone.gif is listed although no such file exists yet; it is created further down to test a
  // listed name whose file appeared later.
  record.files = {"Artwork.jpg", "old.PNG", "keep2.webp", "gone.gif"};
  ASSERT_TRUE(ownership::write_record(t.path(), record));
  mx::remove_stale_artwork(t.path(), t / "Artwork.jpg");
  EXPECT_TRUE(std::filesystem::exists(t / "Artwork.jpg"));
  EXPECT_FALSE(std::filesystem::exists(t / "old.PNG"));
  EXPECT_TRUE(std::filesystem::exists(t / "notes.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(t / "pics.jpg"));
  EXPECT_FALSE(std::filesystem::exists(t / "keep2.webp"));
  EXPECT_TRUE(std::filesystem::exists(t / "mine.png"));
  EXPECT_TRUE(std::filesystem::exists(t / "band photo.jpg"));
  EXPECT_FALSE(ownership::read_record(t.path())->files.contains("old.PNG"));  // the record follows
  // The first sweep deleted keep2.webp, so it must be written again before the second sweep can
  // spare it.
  testsupport::write_file(t / "keep2.webp", "x");
  testsupport::write_file(t / "gone.gif", "x");
  mx::remove_stale_artwork(t.path(), t / "Artwork.jpg", t / "keep2.webp");
  EXPECT_TRUE(std::filesystem::exists(t / "keep2.webp"));
  // Listed without a stamp, but saved after the record was written: someone
  // else's picture now, so it stays.
  EXPECT_TRUE(std::filesystem::exists(t / "gone.gif"));
  mx::remove_stale_artwork(t / "missing",
                           t / "x.jpg");  // nothing to list: nothing happens

  // A folder without a record is the producer's: none of its pictures goes.
  TempDir theirs;
  for (auto n : {"Artwork.jpg", "cover.png", "com.tessaloop.ai.x.jpg"}) testsupport::write_file(theirs / n, "x");
  mx::remove_stale_artwork(theirs.path(), theirs / "Artwork.jpg");
  for (auto n : {"cover.png", "com.tessaloop.ai.x.jpg"}) EXPECT_TRUE(std::filesystem::exists(theirs / n)) << n;
}

TEST(StaleArtwork, CoversAreReplacedOnlyWhereTheEngineWroteThem) {
  TempDir t;
  testsupport::write_file(t / "theirs.jpg", "their picture");
  ownership::Record record;
  record.files = {"ours.jpg"};
  ASSERT_TRUE(ownership::write_record(t.path(), record));
  EXPECT_TRUE(mx::cover_replaceable(t.path(), t / "ours.jpg"));  // not there yet
  EXPECT_TRUE(mx::write_kit_cover(t.path(), t / "ours.jpg", "new"));
  // The file exists by now, and the write still succeeds because the record lists ours.jpg.
  EXPECT_TRUE(mx::write_kit_cover(t.path(), t / "ours.jpg", "newer"));
  EXPECT_EQ(testsupport::read_file(t / "ours.jpg"), "newer");
  const auto refused = mx::write_kit_cover(t.path(), t / "theirs.jpg", "new");
  // Stops the test on an unexpected success, since the next line reads an error message that only
  // a refusal carries.
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("theirs.jpg"), std::string::npos) << refused.error();
  EXPECT_EQ(testsupport::read_file(t / "theirs.jpg"), "their picture");
  // A cover written where nothing stood becomes the engine's.
  EXPECT_TRUE(mx::write_kit_cover(t.path(), t / "fresh.jpg", "new"));
  EXPECT_TRUE(ownership::read_record(t.path())->files.contains("fresh.jpg"));
}

// Folders without a record: a kit from before records knows its cover by
// name and must stay recognisable as the engine's once its cover is written
// again; a producer's folder gets the engine's cover noted, with its stamp,
// in the list of single files.
TEST(StaleArtwork, CoversInFoldersWithoutARecord) {
  TempDir t;
  const auto old_kit = t / "Old Kit";
  std::filesystem::create_directories(old_kit);
  testsupport::write_file(old_kit / "Expansion.xml",
                          "<expansion><identifier>com.tessaloop.ai.oldkit</identifier>"
                          "<img>com.tessaloop.ai.oldkit.jpg</img></expansion>");
  testsupport::write_file(old_kit / "Old Kit.xtd", "x");
  testsupport::write_file(old_kit / "com.tessaloop.ai.oldkit.jpg", "old cover");
  // Makes sure the folder counts as the engine's before the write; otherwise the same check
  // afterwards would prove nothing.
  ASSERT_TRUE(mx::is_engine_kit_folder(old_kit));
  EXPECT_TRUE(mx::write_kit_cover(old_kit, old_kit / "com.tessaloop.ai.oldkit.jpg", "new cover"));
  EXPECT_EQ(testsupport::read_file(old_kit / "com.tessaloop.ai.oldkit.jpg"), "new cover");
  EXPECT_TRUE(mx::is_engine_kit_folder(old_kit));
  // No list of single files appears here: the old kit is recognised as a whole, so its cover needs
  // no separate note.
  EXPECT_FALSE(std::filesystem::exists(old_kit / std::string(ownership::kOutputsName)));

  const auto theirs = t / "Their Kit";
  std::filesystem::create_directories(theirs);
  testsupport::write_file(theirs / "Their Kit.xpm", "<MPCVObject/>");
  const auto cover = theirs / "cover.jpg";
  EXPECT_TRUE(mx::write_kit_cover(theirs, cover, "first"));
  EXPECT_TRUE(ownership::wrote_output(cover));
  // Passes because the first write noted the cover. It must also renew the stamp, as the contents
  // and time have changed.
  EXPECT_TRUE(mx::write_kit_cover(theirs, cover, "second"));
  EXPECT_EQ(testsupport::read_file(cover), "second");
  EXPECT_FALSE(ownership::read_record(theirs));  // their folder stays theirs
  // The same size and another time: edited since, so it is theirs now.
  testsupport::write_file(cover, "thirds");
  // "second" and "thirds" are both six bytes long, so size can't reveal the edit. The time is
  // moved on by a full second because two quick writes could otherwise carry the same timestamp.
  std::filesystem::last_write_time(cover, std::filesystem::last_write_time(cover) + std::chrono::seconds(1));
  const auto refused = mx::write_kit_cover(theirs, cover, "fourth");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(cover.string()), std::string::npos) << refused.error();
  EXPECT_EQ(testsupport::read_file(cover), "thirds");
}

// Kit covers against the real engine: the image routes with the fake image
// server playing a Stable Diffusion WebUI and an images API under path
// prefixes, the user's own pictures, and the builder's generated previews.
// Pictures are made with ImageMagick and every cover is read back with
// identify.
#include <gtest/gtest.h>

#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/tool_run.h"
#include "fakes/python_fake.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using testtool::run;

// Runs ImageMagick's convert with the output path as its last argument, so a caller may put a
// format prefix such as "png:" before the path to set the format apart from the extension. The
// ASSERT ends this helper alone: a failed conversion marks the test as failed, but the caller goes
// on.
void picture(const fs::path& out, std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/convert");
  args.push_back(out.string());
  const auto r = run(args);
  ASSERT_EQ(r.code, 0) << r.out;
}

// width height format quality colourspace
std::string identify(const fs::path& p) {
  auto r = run({"identify", "-format", "%w %h %m %Q %[colorspace]", p.string()});
  // The prefix keeps a failed read from matching an expected "1000 1000 JPEG 75 sRGB", and puts
  // the tool's output into the failure message.
  return r.code == 0 ? r.out : "unreadable: " + r.out;
}

// Gives a string without its JSON quotes and any other value as JSON text, so a field of the wrong
// type shows up as a failed comparison, not as an exception.
std::string S(const bj::value& v) { return v.is_string() ? std::string(v.as_string()) : bj::serialize(v); }

// Names of the regular files at the top of a folder, leaving out .xml, .xtd and dot files. What
// remains is not checked to be a picture: an .xpm program is listed too. Sub-folders are not
// entered, so [Previews]/keep.png does not appear.
std::set<std::string> top_pictures(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".xml" && e.path().extension() != ".xtd" &&
        !e.path().filename().string().starts_with("."))
      out.insert(e.path().filename().string());
  return out;
}

// One scratch folder, one fake image server and one engine serve the whole suite. The tests
// therefore share the request log and the disk, and keep apart by giving their kits different
// names and by reading the log from a remembered position.
class CoversApi : public ::testing::Test {
 protected:
  // The order matters: the routes name the pictures, the fake server is started with the routes
  // file, its port gives the base address, and the engine is started with that address in its
  // settings.
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/covers-api-XXXXXX";
    scratch = new fs::path(::mkdtemp(tmpl));
    const fs::path& s = *scratch;
    // The sources differ in shape, colour and alpha and none is 1000 x 1000, so a cover that reads
    // back as 1000 x 1000 JPEG has really been converted.
    picture(s / "tall.png", {"-size", "512x768", "gradient:red-blue"});
    picture(s / "wide.png", {"-size", "513x512", "gradient:white-black"});
    picture(s / "grey.png", {"-size", "64x48", "gradient:", "-colorspace", "Gray"});
    picture(s / "alpha.png", {"-size", "64x64", "xc:rgba(0,200,0,0.5)", "-define", "png:color-type=6"});
    // One byte more than a reply may hold.
    std::ofstream(s / "huge.bin").put('x');
    // resize_file needs an existing file, hence the single byte written first. The new length is
    // 64 x 1,048,576 + 1 = 67,108,865 bytes.
    fs::resize_file(s / "huge.bin", (64u << 20) + 1);
    // Each path prefix is a server with one behaviour, and a test picks it by putting the prefix
    // into server_url. File paths are spliced into the JSON without escaping, which works as long
    // as the scratch path holds no quote or backslash. The "release" file named under /sdslow is
    // created by the slow server test alone.
    std::ofstream(s / "routes.json") << R"({
      "/sd/sdapi/v1/options": {"status": 500, "json": {}},
      "/sd/sdapi/v1/txt2img": {"json": {"images": ["@b64:)"
                                     << (s / "tall.png").string() << R"(", 7], "info": "x"}},
      "/sdempty/sdapi/v1/txt2img": {"json": {"images": []}},
      "/sdnum/sdapi/v1/txt2img": {"json": {"images": [12]}},
      "/sdarray/sdapi/v1/txt2img": {"json": [1, 2]},
      "/sd500/sdapi/v1/txt2img": {"status": 500, "json": {}},
      "/sd599/sdapi/v1/txt2img": {"status": 599, "json": {}},
      "/sdbad/sdapi/v1/txt2img": {"json": {"images": ["!!!!"]}},
      "/sdslow/sdapi/v1/txt2img": {"json": {"images": ["@b64:)"
                                     << (s / "tall.png").string() << R"("]}, "until": ")" << (s / "release").string()
                                     << R"("},
      "/sdgrey/sdapi/v1/txt2img": {"json": {"images": ["@b64:)"
                                     << (s / "grey.png").string() << R"("]}},
      "/la/v1/images/generations": {"json": {"data": [{"b64_json": "@b64:)"
                                     << (s / "wide.png").string() << R"("}]}},
      "/laurl/v1/images/generations": {"json": {"data": [{"b64_json": null, "url": "@base/pic.png"}]}},
      "/pic.png": {"file": ")" << (s / "alpha.png").string()
                                     << R"("},
      "/la404/v1/images/generations": {"json": {"data": [{"url": "@base/gone.html"}]}},
      "/gone.html": {"status": 404, "body": "<html><body>Not here</body></html>"},
      "/sdhuge/sdapi/v1/txt2img": {"file": ")"
                                     << (s / "huge.bin").string() << R"("},
      "/lafile/v1/images/generations": {"json": {"data": [{"url": "file:///etc/hostname"}]}},
      "/laempty/v1/images/generations": {"json": {"data": []}},
      "/lanone/v1/images/generations": {"json": {"items": []}},
      "/laneither/v1/images/generations": {"json": {"data": [{"b64_json": 3}]}}
    })";
    // The log file named here is the one log_since reads.
    fake = new testfake::PythonFake("fake_image_server.py", "FAKE_IMAGE", [&](const fs::path&) {
      return std::vector<std::string>{"--routes", (s / "routes.json").string(), "--log", (s / "log").string()};
    });
    base = new std::string("http://127.0.0.1:" + std::to_string(fake->port()));
    // A request without a server_url of its own goes to these addresses, so the /sd and /la routes
    // have to be the ones that deliver a picture.
    engine = new api::Engine({{"SD_WEBUI_URL", *base + "/sd"},
                              {"LOCAL_IMAGE_API_URL", *base + "/la"},
                              {"COMFYUI_URL", "http://127.0.0.1:9"}});
  }
  // The engine goes before the server it talks to, and the scratch path last because remove_all
  // still needs it. The error code keeps a failed clean-up from throwing.
  static void TearDownTestSuite() {
    delete engine;
    delete fake;
    delete base;
    std::error_code ec;
    fs::remove_all(*scratch, ec);
    delete scratch;
  }

  // A refusal also comes back as an ordinary body, with "error" as its status, so each test has to
  // check the status itself.
  static bj::object post(const std::string& target, const bj::object& body) {
    return api::post_ok(*engine, target, body);
  }

  // A kit folder as the exporter leaves it, with an old cover and pictures of
  // the engine's that compete with it, a sub-folder that is not ours to tidy,
  // and the producer's own pictures, which its record does not list.
  static fs::path make_kit(const std::string& name) {
    // Calling this again with the same name works: the folder is kept and its files are written
    // anew, but a cover from the earlier call stays in place.
    const fs::path kit = *scratch / "kits" / name;
    fs::create_directories(kit / "[Previews]");
    // The name inside <img> decides where the cover goes. For the kit "sdkit" it is
    // com.tessaloop.ai.sdkit.jpg, a file that does not exist yet.
    std::ofstream(kit / "Expansion.xml") << "<expansion><img>com.tessaloop.ai." << name << ".jpg</img></expansion>";
    std::ofstream(kit / (name + ".xtd")) << "x";
    picture(kit / "Artwork.jpg", {"-size", "8x8", "xc:red"});
    picture(kit / "old.PNG", {"-size", "8x8", "xc:red"});
    picture(kit / "[Previews]" / "keep.png", {"-size", "8x8", "xc:red"});
    for (const auto& mine : kTheirs) picture(kit / mine, {"-size", "8x8", "xc:green"});
    // The record has a "d" line for a folder and an "f" line for a file. It lists the cover's name
    // before there is such a file, and leaves out the names in kTheirs, which is what lets those
    // pictures outlive the tidy.
    std::ofstream(kit / ".tessaloop-files")
        << "tessaloop-files 1\nd [Previews]\nf Expansion.xml\nf " << name
        << ".xtd\nf Artwork.jpg\nf old.PNG\nf [Previews]/keep.png\nf com.tessaloop.ai." << name << ".jpg\n";
    return kit;
  }
  // make_kit creates these files and cover_and_theirs expects them, so a name added here takes
  // effect in both.
  static constexpr std::array<const char*, 2> kTheirs{"studio.png", "band photo.jpg"};
  // The cover and the producer's pictures.
  static std::set<std::string> cover_and_theirs(const std::string& cover) {
    // Artwork.jpg and old.PNG are missing from this set on purpose: a folder equal to it has lost
    // the engine's old pictures and kept the producer's.
    std::set<std::string> out{cover};
    out.insert(kTheirs.begin(), kTheirs.end());
    return out;
  }

  // Returns the requests logged after the first `seen` lines and moves `seen` to the end. With
  // seen at 0 and five lines it returns five and sets seen to 5; two requests later it returns
  // those two and sets it to 7. Each line must be one JSON object, or the parse throws.
  static std::vector<bj::object> log_since(std::size_t& seen) {
    std::ifstream f(*scratch / "log");
    std::vector<bj::object> out;
    std::string line;
    std::size_t n = 0;
    while (std::getline(f, line))
      if (n++ >= seen) out.push_back(bj::parse(line).as_object());
    seen = n;
    return out;
  }

  static fs::path* scratch;
  static testfake::PythonFake* fake;
  static std::string* base;
  static api::Engine* engine;
};
fs::path* CoversApi::scratch = nullptr;
testfake::PythonFake* CoversApi::fake = nullptr;
std::string* CoversApi::base = nullptr;
api::Engine* CoversApi::engine = nullptr;

TEST_F(CoversApi, StableDiffusionCoverIsTheKitsOnlyPictureAndTheRequestsAreExact) {
  const fs::path kit = make_kit("sdkit");
  std::size_t seen = 0;
  // Skips what earlier tests have logged; the result is dropped because only the new position is
  // wanted.
  log_since(seen);
  const auto r = post("/api/auto/generate-image", {{"engine", "sd_webui"},
                                                   {"prompt", "neon \"808\" night"},
                                                   {"negative_prompt", ""},
                                                   {"model_name", "dream.safetensors"},
                                                   {"kit_dir", "  \"file://" + kit.string() + "\" "}});
  // The fake answers the model switch with status 500, so success here also shows that a failed
  // switch does not stop the drawing.
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(r.at("engine"), "sd_webui");
  // Status, engine and image path: a message would be a fourth member and would point to a
  // fallback.
  EXPECT_EQ(r.size(), 3u);
  const fs::path cover = kit / "com.tessaloop.ai.sdkit.jpg";
  EXPECT_EQ(S(r.at("image_path")), cover.string());
  // The server's picture was 512 x 768, so it has been made square and scaled up as well as turned
  // into a JPEG.
  EXPECT_EQ(identify(cover), "1000 1000 JPEG 75 sRGB");
  EXPECT_EQ(top_pictures(kit), cover_and_theirs("com.tessaloop.ai.sdkit.jpg"));
  EXPECT_TRUE(fs::exists(kit / "[Previews]" / "keep.png"));

  const auto log = log_since(seen);
  // Two requests, in this order: the model has to be switched before the picture is drawn.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("path"), "/sd/sdapi/v1/options");
  EXPECT_EQ(log[0].at("body"), R"({"sd_model_checkpoint":"dream.safetensors"})");
  EXPECT_EQ(log[0].at("headers").at("Content-Type"), "application/json");
  EXPECT_EQ(log[1].at("path"), "/sd/sdapi/v1/txt2img");
  // The body is compared as text, so the order of the keys and the spelling 7.0 count. The empty
  // negative prompt was given explicitly and is passed on empty; the default replaces it only when
  // the key is absent.
  EXPECT_EQ(log[1].at("body"),
            R"({"prompt":"neon \"808\" night","negative_prompt":"","steps":25,"width":512,"height":512,)"
            R"("cfg_scale":7.0,"sampler_name":"Euler a"})");
  EXPECT_FALSE(log[1].at("headers").as_object().contains("Authorization"));

  // An empty model switches nothing; no negative prompt sends the default.
  post("/api/auto/generate-image",
       {{"engine", "sd_webui"}, {"prompt", "p"}, {"model_name", ""}, {"server_url", "   "}, {"kit_dir", kit.string()}});
  const auto again = log_since(seen);
  // The missing options request shows that the empty model name was skipped. That the remaining
  // one went to /sd shows that a server_url of blanks counts as not given.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].at("path"), "/sd/sdapi/v1/txt2img");
  EXPECT_NE(std::string(again[0].at("body").as_string())
                .find(R"("negative_prompt":"blurry, low quality, distorted, signature")"),
            std::string::npos);
}

// The <img> text has spaces around it and a folder in front. The spaces are trimmed and the folder
// dropped, so " Art/cover.png " becomes cover.png at the top of the kit.
TEST_F(CoversApi, TheCoverGoesWhereExpansionXmlPointsWhateverItsExtension) {
  const fs::path kit = make_kit("named");
  std::ofstream(kit / "Expansion.xml") << "<expansion><img> Art/cover.png </img></expansion>";
  const auto r = post("/api/auto/generate-image", {{"engine", "sd_webui"}, {"prompt", "p"}, {"kit_dir", kit.string()}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(S(r.at("image_path")), (kit / "cover.png").string());
  // The name is kept as Expansion.xml has it, while the content is still JPEG: the extension does
  // not choose the format.
  EXPECT_EQ(identify(kit / "cover.png"), "1000 1000 JPEG 75 sRGB");
  EXPECT_FALSE(fs::exists(kit / "Art"));
}

TEST_F(CoversApi, ImagesApiByBase64AndByAddress) {
  for (const char* prefix : {"/la", "/laurl"}) {
    // prefix + 1 skips the slash, giving the kits "apila" and "apilaurl".
    const fs::path kit = make_kit(std::string("api") + (prefix + 1));
    const auto r =
        post("/api/auto/generate-image",
             {{"engine", "local_api"}, {"prompt", "x"}, {"server_url", *base + prefix}, {"kit_dir", kit.string()}});
    ASSERT_EQ(r.at("status"), "success") << prefix << bj::serialize(r);
    EXPECT_EQ(r.at("engine"), "local_api") << prefix;
    // The grey gradient stays grey; the half-transparent green loses its alpha.
    EXPECT_EQ(identify(fs::path(std::string(r.at("image_path").as_string()))),
              std::string("1000 1000 JPEG 75 ") + (std::string(prefix) == "/la" ? "Gray" : "sRGB"))
        << prefix;
  }
  // Starting from zero reads the log of the whole suite, so the body below must hold for each /la
  // request logged so far. The tests that send other prompts to /la stand further down; one placed
  // before this test would break the check.
  std::size_t seen = 0;
  const auto log = log_since(seen);
  bool asked = false;
  for (const auto& e : log)
    if (e.at("path") == "/la/v1/images/generations") {
      asked = true;
      EXPECT_EQ(e.at("body"), R"({"prompt":"x","n":1,"size":"1024x1024","response_format":"b64_json"})");
    }
  // Without this the loop would pass even if no request had reached the route.
  EXPECT_TRUE(asked);
}

TEST_F(CoversApi, AFailingServerFallsBackToTheBuiltInCoverWithItsReason) {
  // A server that starts with a slash is a route of the fake and gets the base address in front;
  // any other is used as it is.
  struct Case {
    std::string engine, server, reason;
  };
  const std::vector<Case> cases{
      {"sd_webui", "http://127.0.0.1:9", "Failed to reach SD WebUI at http://127.0.0.1:9: "},
      {"sd_webui", "/sdempty", "Images array is empty"},
      {"sd_webui", "/sdnum", "Image is not a string"},
      {"sd_webui", "/sdarray", "No images returned in response"},
      {"sd_webui", "/sd500", "SD WebUI returned status 500 Internal Server Error"},
      {"sd_webui", "/sd599", "SD WebUI returned status 599 <unknown status code>"},
      {"sd_webui", "/sdbad", "Failed to load image: "},
      {"local_api", "http://127.0.0.1:9", "Failed to reach local API at http://127.0.0.1:9: "},
      {"local_api", "/la404", "Failed to load image: "},
      {"local_api", "/laempty", "No images in response data"},
      {"sd_webui", "/sdhuge", "Failed to reach SD WebUI at @/sdhuge: reply is larger than 64 MiB"},
      {"local_api", "/lafile", "Protocol \"file\" not supported"},
      {"local_api", "/lanone", "No data in response"},
      {"local_api", "/laneither", "Neither b64_json nor url found in response"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new kit for each case, fail1 to fail14, so no cover from an earlier case can pass for this
    // one's.
    const fs::path kit = make_kit("fail" + std::to_string(++n));
    const std::string server = c.server.starts_with("/") ? *base + c.server : c.server;
    const auto r = post("/api/auto/generate-image",
                        {{"engine", c.engine}, {"prompt", "p"}, {"server_url", server}, {"kit_dir", kit.string()}});
    // A failed server is still a success for the caller, because a cover was made; the engine name
    // and the message tell what happened.
    ASSERT_EQ(r.at("status"), "success") << c.server << bj::serialize(r);
    EXPECT_EQ(r.at("engine"), "procedural_fallback") << c.server;
    const std::string msg(r.at("message").as_string());
    std::string reason = c.reason;
    // "@/sdhuge" becomes the base address followed by /sdhuge. Reasons without an "@" are left
    // alone.
    if (auto at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, *base);
    // Only the start and the end are fixed, since some reasons go on with further detail after the
    // part given in the case.
    EXPECT_TRUE(msg.starts_with("External AI model: " + reason)) << msg;
    EXPECT_TRUE(msg.ends_with(". Generated with Studio Prompt-Reactive Graphic Engine.")) << msg;
    EXPECT_EQ(identify(kit / ("com.tessaloop.ai." + kit.filename().string() + ".jpg")), "1000 1000 JPEG 75 sRGB");
    // One cover and the producer's two pictures make three: the fallback tidies the kit just as a
    // server's picture does.
    EXPECT_EQ(top_pictures(kit).size(), 1u + kTheirs.size()) << c.server;
  }
}

// Engine names are matched exactly: another case or a leading space is enough to miss "sd_webui".
// The reply repeats the name as it was sent and carries no message, because nothing was tried that
// could have failed.
TEST_F(CoversApi, OtherEngineNamesDrawTheBuiltInCover) {
  for (const char* name : {"SD_WEBUI", " sd_webui", "comfyui", "procedural"}) {
    const fs::path kit = make_kit("builtin");
    const auto r = post("/api/auto/generate-image", {{"engine", name}, {"prompt", "gold"}, {"kit_dir", kit.string()}});
    ASSERT_EQ(r.at("status"), "success") << name;
    EXPECT_EQ(r.at("engine"), name);
    EXPECT_FALSE(r.contains("message"));
  }
}

TEST_F(CoversApi, BothAttemptsFailingKeepThePictures) {
  const fs::path kit = make_kit("readonly");
  // The cover's name is a folder (of the engine's): neither the server's
  // picture nor the built-in one can be renamed over it.
  fs::create_directories(kit / "com.tessaloop.ai.readonly.jpg" / "x");
  // Adds the folder to the record as the engine's own, so that the attempt gets as far as the
  // rename and is not turned away as someone else's cover.
  std::ofstream(kit / ".tessaloop-files", std::ios::app) << "d com.tessaloop.ai.readonly.jpg\n";
  const auto r =
      post("/api/auto/generate-image",
           {{"engine", "sd_webui"}, {"prompt", "p"}, {"server_url", *base + "/sdempty"}, {"kit_dir", kit.string()}});
  EXPECT_EQ(r.at("status"), "error");
  // The message carries the server's reason, not that of the built-in cover that failed after it.
  EXPECT_EQ(r.at("message"), "Generation failed: Images array is empty");
  // The old pictures may go only once a new cover is in place. A tidy done before the rename would
  // leave this kit with neither.
  EXPECT_TRUE(fs::exists(kit / "Artwork.jpg"));
  EXPECT_TRUE(fs::exists(kit / "old.PNG"));
}

TEST_F(CoversApi, OnlyAKitFolderTakesACover) {
  const fs::path plain = *scratch / "photos";
  fs::create_directories(plain);
  picture(plain / "holiday.jpg", {"-size", "8x8", "xc:red"});
  // The custom cover says what is wrong with the folder it was given.
  const std::vector<std::pair<std::string, std::string>> cases{
      {plain.string(), "'" + plain.string() +
                           "' is not a kit folder: it holds no Expansion.xml and no .xtd or .xpm program at its top. "
                           "Choose the kit's own folder."},
      {(*scratch / "nothing").string(),
       "Kit directory not found: '" + (*scratch / "nothing").string() + "' does not exist"},
      {(plain / "holiday.jpg").string(),
       "Kit directory not found: '" + (plain / "holiday.jpg").string() + "' is not a folder"}};
  for (const auto& [dir, message] : cases) {
    // This route has one message for the three folders; only the custom image route below tells
    // them apart.
    const auto r = post("/api/auto/generate-image", {{"engine", "procedural"}, {"prompt", "p"}, {"kit_dir", dir}});
    EXPECT_EQ(r.at("status"), "error") << dir;
    EXPECT_EQ(r.at("message"), "Kit directory not found");
    // The picture exists and can be read, so the folder is the only thing left to complain about.
    const auto c =
        post("/api/auto/apply-custom-image", {{"image_path", (plain / "holiday.jpg").string()}, {"kit_dir", dir}});
    EXPECT_EQ(c.at("message"), bj::value(message));
  }
  // A refusal must not leave anything behind in a folder that is not a kit.
  EXPECT_EQ(top_pictures(plain), (std::set<std::string>{"holiday.jpg"}));
}

TEST_F(CoversApi, UsersPictureFromAFolderOrAFile) {
  const fs::path kit = make_kit("mine");
  const fs::path cover = kit / "com.tessaloop.ai.mine.jpg";
  const fs::path pics = *scratch / "pics";
  fs::create_directories(pics / "gifs");
  picture(pics / "b.jpg", {"-size", "40x40", "xc:blue"});
  picture(pics / "Cover.PNG", {"-size", "40x40", "xc:lime"});
  picture(pics / "gifs" / "a.gif", {"-size", "40x40", "xc:red"});
  // Reads the middle pixel of the 1000 x 1000 cover as "red green blue", each a whole number from
  // 0 to 255.
  auto centre = [&] {
    auto r = run({"/usr/bin/convert", cover.string(), "-format",
                  "%[fx:int(255*p{500,500}.r)] %[fx:int(255*p{500,500}.g)] %[fx:int(255*p{500,500}.b)]", "info:"});
    return r.out;
  };

  auto r = post("/api/auto/apply-custom-image",
                {{"image_path", pics.string()}, {"kit_dir", kit.string()}, {"kit_name", "x"}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  EXPECT_EQ(S(r.at("image_path")), cover.string());
  EXPECT_EQ(identify(cover), "1000 1000 JPEG 75 sRGB");
  EXPECT_EQ(centre().substr(0, 2), "0 ") << centre();  // lime, not blue

  r = post("/api/auto/apply-custom-image", {{"image_path", (pics / "gifs").string()}, {"kit_dir", kit.string()}});
  // The folder holds only a GIF, which is not picked up when a folder is searched.
  EXPECT_EQ(S(r.at("message")), "No image found in directory '" + (pics / "gifs").string() + "'");

  // A PNG named .dat is taken by its content; a banded picture cropped on its
  // right half shows only the right band.
  picture("png:" + (pics / "cover.dat").string(),
          {"-size", "200x100", "xc:red", "-fill", "blue", "-draw", "rectangle 100,0 199,99"});
  r = post("/api/auto/apply-custom-image", {{"image_path", (pics / "cover.dat").string()},
                                            {"kit_dir", kit.string()},
                                            {"crop", {{"x", 100}, {"y", 0}, {"size", 100}}}});
  ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
  // The crop covers columns 100 to 199 of a picture 200 wide, which is the blue band. JPEG coding
  // does not return the pure 255 exactly, hence 254.
  EXPECT_EQ(centre(), "0 0 254") << centre();
  // A crop beyond the picture is moved back inside: still the right band.
  r = post("/api/auto/apply-custom-image", {{"image_path", (pics / "cover.dat").string()},
                                            {"kit_dir", kit.string()},
                                            {"crop", {{"x", 5000}, {"y", 5000}, {"size", 100}}}});
  ASSERT_EQ(r.at("status"), "success");
  // With a size of 100 in a 200 x 100 picture, x can be at most 100 and y at most 0, so 5000,5000
  // ends up as the same square as before.
  EXPECT_EQ(centre(), "0 0 254") << centre();

  // A source inside the kit survives the tidy; the rest goes.
  picture(kit / "my art.png", {"-size", "30x30", "xc:white"});
  r = post("/api/auto/apply-custom-image", {{"image_path", (kit / "my art.png").string()}, {"kit_dir", kit.string()}});
  ASSERT_EQ(r.at("status"), "success");
  auto kept = cover_and_theirs("com.tessaloop.ai.mine.jpg");
  kept.insert("my art.png");
  EXPECT_EQ(top_pictures(kit), kept);

  // Both the picture and the folder are missing, and the reply speaks of the picture: the source
  // is reported ahead of the folder.
  r = post("/api/auto/apply-custom-image", {{"image_path", (pics / "none.png").string()}, {"kit_dir", "/nowhere"}});
  EXPECT_EQ(S(r.at("message")), "Source image not found: " + (pics / "none.png").string());
}

// A producer's own kit folder carries no record of the engine's. The cover
// the engine writes there is still the engine's to replace, by any route,
// until the producer puts a cover of their own in its place or edits it: then
// every route refuses and the folder stays as it is, byte for byte.
TEST_F(CoversApi, ACoverWrittenIntoAProducersFolderIsReplacedUntilTheyChangeIt) {
  const fs::path kit = *scratch / "producer" / "Their Kit";
  fs::create_directories(kit);
  // The program file alone makes this a kit folder; there is neither an Expansion.xml nor a
  // record.
  std::ofstream(kit / "Their Kit.xpm") << "<MPCVObject/>";
  picture(kit / "studio.png", {"-size", "8x8", "xc:green"});
  const std::string dir = kit.string();
  // Used as the first route and again before each change below, to put a cover of the engine's
  // back in place.
  const bj::object custom_tall{{"image_path", (*scratch / "tall.png").string()}, {"kit_dir", dir}};
  struct Route {
    std::string target;
    bj::object body;
  };
  // Each picture unlike the one before it, so each write shows.
  const std::vector<Route> routes{
      {"/api/auto/apply-custom-image", custom_tall},
      {"/api/auto/generate-image", {{"engine", "procedural"}, {"prompt", "gold"}, {"kit_dir", dir}}},
      {"/api/auto/generate-image", {{"engine", "sd_webui"}, {"prompt", "p"}, {"kit_dir", dir}}},
      {"/api/auto/generate-image", {{"engine", "local_api"}, {"prompt", "p"}, {"kit_dir", dir}}},
      {"/api/auto/apply-custom-image", {{"image_path", (*scratch / "alpha.png").string()}, {"kit_dir", dir}}},
  };
  fs::path cover;
  // Empty at first, so the first comparison holds for whatever hash the first cover has.
  std::string before;
  for (const auto& [target, body] : routes) {
    const auto r = post(target, body);
    ASSERT_EQ(r.at("status"), "success") << target << " " << bj::serialize(body) << " " << bj::serialize(r);
    // A server that failed would be reported as procedural_fallback, so this makes sure each route
    // wrote its own picture and not the built-in one.
    if (r.contains("engine")) EXPECT_EQ(r.at("engine"), body.at("engine")) << bj::serialize(r);
    // The kit has no Expansion.xml to give the name, so the cover's path is taken from the reply.
    cover = fs::path(S(r.at("image_path")));
    EXPECT_EQ(cover.parent_path(), kit);
    const std::string now = testtool::sha256_tree(kit).at(cover.filename().string());
    EXPECT_NE(now, before) << target << " " << bj::serialize(body);
    before = now;
  }
  // The program is in the set because top_pictures leaves out .xtd but not .xpm.
  EXPECT_EQ(top_pictures(kit), (std::set<std::string>{"Their Kit.xpm", "studio.png", cover.filename().string()}));

  // Their cover in its place, or the engine's edited: the same size and
  // another time.
  const std::vector<std::pair<std::string, std::function<void()>>> changes{
      {"replaced",
       [&] {
         // Made under another name and then renamed, so the cover's place is taken by a different
         // file and not by new content in the old one.
         picture(kit / "mine.jpg", {"-size", "20x20", "xc:purple"});
         fs::rename(kit / "mine.jpg", cover);
       }},
      {"edited", [&] {
         // Overwrites one byte at offset 100, which leaves the size alone, and then sets the time
         // to exactly one second after the engine's write. Without that step the new time would
         // depend on how fast the test runs and how finely the file system keeps time.
         const auto size = fs::file_size(cover);
         const auto time = fs::last_write_time(cover);
         std::fstream(cover, std::ios::in | std::ios::out | std::ios::binary).seekp(100).put('x');
         EXPECT_EQ(fs::file_size(cover), size);
         fs::last_write_time(cover, time + std::chrono::seconds(1));
       }}};
  for (const auto& [change, make] : changes) {
    ASSERT_EQ(post("/api/auto/apply-custom-image", custom_tall).at("status"), "success") << change;
    make();
    // Taken after the change and before any route runs, so the comparison at the end covers the
    // refusals alone.
    const auto theirs = testtool::sha256_tree(kit);
    for (const auto& [target, body] : routes) {
      const auto r = post(target, body);
      EXPECT_EQ(r.at("status"), "error") << change << " " << target << " " << bj::serialize(body);
      EXPECT_EQ(S(r.at("message")),
                "The cover " + cover.string() + " was not written by Tessaloop; it was left as it is")
          << change;
    }
    EXPECT_EQ(testtool::sha256_tree(kit), theirs) << change;
    // Theirs for good: the next change starts from a cover the engine writes
    // where nothing stands.
    fs::remove(cover);
  }
}

// A server's picture that arrives after the producer put a cover of their own
// in the place of the engine's is not written over theirs.
TEST_F(CoversApi, ACoverTheProducerPutsThereWhileTheServerDrawsStays) {
  const fs::path kit = *scratch / "producer" / "Slow Kit";
  fs::create_directories(kit);
  std::ofstream(kit / "Slow Kit.xpm") << "<MPCVObject/>";
  // Puts a cover of the engine's in place first, so that at the time of the request it is still
  // the engine's to replace.
  const auto first = post("/api/auto/apply-custom-image",
                          {{"image_path", (*scratch / "wide.png").string()}, {"kit_dir", kit.string()}});
  ASSERT_EQ(first.at("status"), "success") << bj::serialize(first);
  const fs::path cover(S(first.at("image_path")));
  std::size_t seen = 0;
  // Moves past earlier log lines, so that only a request made from here on ends the wait below.
  log_since(seen);

  // Written by the request thread and read only after join, so it needs no lock.
  bj::object reply;
  // The post does not return until the server answers, and the server waits for the release file,
  // so it needs a thread of its own. Between here and the join only EXPECT may be used: an ASSERT
  // that returned early would destroy a running thread and end the program.
  std::thread request([&] {
    reply =
        post("/api/auto/generate-image",
             {{"engine", "sd_webui"}, {"prompt", "p"}, {"server_url", *base + "/sdslow"}, {"kit_dir", kit.string()}});
  });
  // Once the server has the request, their cover takes the engine's place.
  bool asked = false;
  // Waits at most about 6000 x 10 ms, one minute, and stops as soon as the request shows in the
  // log.
  for (int i = 0; i < 6000 && !asked; ++i) {
    for (const auto& e : log_since(seen)) asked = asked || e.at("path") == "/sdslow/sdapi/v1/txt2img";
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(asked);
  picture(kit / "mine.jpg", {"-size", "20x20", "xc:purple"});
  fs::rename(kit / "mine.jpg", cover);
  const auto theirs = testtool::sha256_tree(kit);
  // Lets the server answer, and only now: the producer's cover must be in place and its hashes
  // taken before the picture can arrive.
  std::ofstream(*scratch / "release") << "go";
  request.join();

  // The refusal is final: the built-in cover is not tried in place of the server's picture, as it
  // would be after a server failure.
  EXPECT_EQ(reply.at("status"), "error") << bj::serialize(reply);
  EXPECT_EQ(S(reply.at("message")),
            "The cover " + cover.string() + " was not written by Tessaloop; it was left as it is");
  EXPECT_EQ(testtool::sha256_tree(kit), theirs);
}

TEST_F(CoversApi, BuilderArtworkGoesToThePreviewCache) {
  struct Case {
    std::string engine, server, reported;
  };
  // An empty server leaves server_url out of the request, so the engine's own settings apply. The
  // third case names a port where no server is expected, to force the fallback.
  for (const Case& c : std::vector<Case>{{"sd_webui", "", "sd_webui"},
                                         {"local_api", "", "local_api"},
                                         {"sd_webui", "http://127.0.0.1:9", "procedural_fallback"},
                                         {"none", "", "none"}}) {
    // With a prompt of blanks the package name is used in its place, which the log check at the
    // end of the test confirms.
    bj::object body{{"engine", c.engine}, {"prompt", "   "}, {"package_name", " Vault "}};
    if (!c.server.empty()) body["server_url"] = c.server;
    const auto r = post("/api/builder/generate-artwork", body);
    ASSERT_EQ(r.at("status"), "success") << bj::serialize(r);
    EXPECT_EQ(S(r.at("engine")), c.reported);
    EXPECT_EQ(r.at("width"), 1000);
    const fs::path p(std::string(r.at("artwork_path").as_string()));
    EXPECT_TRUE(p.filename().string().starts_with("artwork_gen_")) << p;
    // The images API plays a grey gradient, which stays grey.
    EXPECT_EQ(identify(p), std::string("1000 1000 JPEG 75 ") + (c.engine == "local_api" ? "Gray" : "sRGB")) << c.engine;
    if (c.reported == "procedural_fallback") {
      EXPECT_TRUE(std::string(r.at("message").as_string())
                      .starts_with("External local model: Failed to reach SD WebUI at http://127.0.0.1:9: "));
    }
  }
  // Searches the whole suite's log, which works because no other test sends " Vault " as its
  // prompt.
  std::size_t seen = 0;
  bool sent = false;
  for (const auto& e : log_since(seen))
    if (e.at("path") == "/sd/sdapi/v1/txt2img" &&
        std::string(e.at("body").as_string())
            .starts_with(
                R"({"prompt":" Vault ","negative_prompt":"blurry, low quality, distorted, signature, watermark")"))
      sent = true;
  // The spaces around Vault are sent as given, and the default negative prompt is longer than the
  // one for kits: it goes on with "watermark".
  EXPECT_TRUE(sent);
}

}  // namespace

// The image-engine probe against the fake image server and closed ports, with
// model folders in a temporary home.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <fstream>

#include "auto_producer/auto_producer.h"
#include "fakes/python_fake.h"
#include "platform/drives.h"
#include "unit/sample_enhancer/fixtures.h"

namespace {

namespace fs = std::filesystem;

// A loopback port that nothing listens on: bound, then closed.
int closed_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed sin_port asks the kernel to choose a free port in bind, so getsockname has to read
  // back which one it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// One fake server plays several engines at once, told apart by a path prefix. The routes map a
// full path, prefix included, to the reply, and must be on disk before the arguments naming the
// file are returned.
struct ImageServer {
  testfake::PythonFake fake;
  explicit ImageServer(const std::string& routes)
      : fake("fake_image_server.py", "FAKE_IMAGE", [&](const fs::path& dir) {
          std::ofstream(dir / "routes.json") << routes;
          return std::vector<std::string>{"--routes", (dir / "routes.json").string(), "--log",
                                          (dir / "log.jsonl").string()};
        }) {}
  // With the prefix "/sd" the probe's own path "/sdapi/v1/sd-models" arrives as
  // "/sd/sdapi/v1/sd-models", which is how the route keys are written.
  std::string url(const std::string& prefix) const {
    return "http://127.0.0.1:" + std::to_string(fake.port()) + prefix;
  }
  std::string log() const { return enhancer_test::read_bytes(fake.dir() / "log.jsonl"); }
};

// The environment and the drive override belong to the whole process, so what one test sets
// outlives it. SetUp therefore sets each of them anew, and a test changes only what it needs.
class ImageEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("SD_MODELS_PATH");
    unsetenv("COMFYUI_MODELS_PATH");
    fs::create_directories(volumes.path() / "none");
    // An existing but empty folder stands in for the places where drives appear, so the machine's
    // own drives cannot add checkpoints.
    platform::set_drive_parents_override({volumes.path() / "none"});
    // All three engines are pointed at a closed port, as a real server on a default port of this
    // machine would otherwise answer the probe.
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
    setenv("SD_WEBUI_URL", closed.c_str(), 1);
    setenv("COMFYUI_URL", closed.c_str(), 1);
    setenv("LOCAL_IMAGE_API_URL", closed.c_str(), 1);
  }
  enhancer_test::TempDir home, volumes;
};

TEST_F(ImageEngines, NothingListeningMeansProcedural) {
  const auto e = auto_producer::discover_image_engines();
  EXPECT_FALSE(e.sd_webui_available);
  EXPECT_FALSE(e.comfyui_available);
  EXPECT_FALSE(e.local_api_available);
  EXPECT_TRUE(e.sd_models.empty() && e.comfyui_models.empty() && e.disk_checkpoints.empty());
  EXPECT_FALSE(e.current_sd_model);
  EXPECT_EQ(e.recommended_engine, "procedural");
  // The address is reported as configured even when nothing answers there.
  EXPECT_EQ(e.sd_webui_url, std::getenv("SD_WEBUI_URL"));
  EXPECT_TRUE(e.serialize().at("current_sd_model").is_null());

  // Empty and unset differ: an empty variable is kept as an empty address, while an unset one
  // falls back to the default. Only the address of the second is checked, because whether
  // something listens on 8188 depends on the machine.
  setenv("SD_WEBUI_URL", "", 1);
  unsetenv("COMFYUI_URL");
  const auto blank = auto_producer::discover_image_engines();
  EXPECT_EQ(blank.sd_webui_url, "");
  EXPECT_FALSE(blank.sd_webui_available);
  EXPECT_EQ(blank.comfyui_url, "http://127.0.0.1:8188");
}

TEST_F(ImageEngines, MixedListingsAndAFailedOptionsRequest) {
  ImageServer server(R"({
    "/sd/sdapi/v1/sd-models": {"json": [{"title": "a.safetensors [1]", "model_name": "a"}, {"model_name": "b"},
                                        {"title": 7, "model_name": "c"}, "loose", {"other": 1}]},
    "/sd/sdapi/v1/options": {"status": 500, "body": "boom"},
    "/comfy/system_stats": {"json": {}},
    "/comfy/models/checkpoints": {"json": ["x.safetensors", 3]},
    "/api/v1/models": {"json": {"data": []}}
  })");
  setenv("SD_WEBUI_URL", server.url("/sd").c_str(), 1);
  setenv("COMFYUI_URL", server.url("/comfy").c_str(), 1);
  setenv("LOCAL_IMAGE_API_URL", server.url("/api").c_str(), 1);
  const auto e = auto_producer::discover_image_engines();
  EXPECT_TRUE(e.sd_webui_available);
  // A title wins over model_name, which serves only when there is no title. The entry with the
  // title 7 is dropped, not listed as "c", and so are the bare string and the object with neither
  // key.
  EXPECT_EQ(e.sd_models, (std::vector<std::string>{"a.safetensors [1]", "b"}));
  // The failed options request costs only the current model; the engine itself stays available.
  EXPECT_FALSE(e.current_sd_model);
  EXPECT_TRUE(e.comfyui_available);
  EXPECT_TRUE(e.comfyui_models.empty()) << "one element that is no text empties the list";
  EXPECT_TRUE(e.local_api_available);
  // All three engines answer here, so this also fixes which one is preferred.
  EXPECT_EQ(e.recommended_engine, "sd_webui");
}

TEST_F(ImageEngines, A404StopsTheEngineAndASlowReplyCountsAsAbsent) {
  ImageServer server(R"({
    "/sd/sdapi/v1/sd-models": {"status": 404, "json": {}},
    "/comfy/system_stats": {"json": {}},
    "/comfy/models/checkpoints": {"json": ["x.safetensors", "y.ckpt"]},
    "/slow/v1/models": {"json": {}, "delay": 4},
    "/ok/sdapi/v1/sd-models": {"json": []},
    "/ok/sdapi/v1/options": {"json": {"sd_model_checkpoint": "current.ckpt"}}
  })");
  setenv("SD_WEBUI_URL", server.url("/sd").c_str(), 1);
  setenv("COMFYUI_URL", server.url("/comfy").c_str(), 1);
  setenv("LOCAL_IMAGE_API_URL", server.url("/slow").c_str(), 1);
  auto e = auto_producer::discover_image_engines();
  EXPECT_FALSE(e.sd_webui_available);
  // The log is read after the probe has returned, so a missing path means that the request was not
  // made.
  EXPECT_EQ(server.log().find("/sd/sdapi/v1/options"), std::string::npos) << "no options after a 404";
  EXPECT_EQ(e.comfyui_models, (std::vector<std::string>{"x.safetensors", "y.ckpt"}));
  // The route exists, but its reply is held back longer than the probe waits.
  EXPECT_FALSE(e.local_api_available);
  EXPECT_EQ(e.recommended_engine, "comfyui");

  setenv("SD_WEBUI_URL", server.url("/ok").c_str(), 1);
  // The variables are read again at each call. An empty model list still counts as an available
  // engine, which now goes ahead of ComfyUI.
  e = auto_producer::discover_image_engines();
  EXPECT_EQ(e.current_sd_model, "current.ckpt");
  EXPECT_TRUE(e.sd_models.empty());
  EXPECT_EQ(e.recommended_engine, "sd_webui");
}

TEST_F(ImageEngines, CheckpointFilesOfTheModelFolders) {
  const fs::path ckpts = home.path() / "models" / "checkpoints";
  fs::create_directories(ckpts / "sub");
  // Only the first of these is expected in the list: the ending is matched by case, .pt is not
  // taken, and subfolders are not searched.
  for (const char* f : {"model.safetensors", "model.SAFETENSORS", "model.pt", "sub/deep.ckpt"})
    std::ofstream(ckpts / f) << "x";
  // A directory, not a file: the ending of the name alone gets it listed.
  fs::create_directories(home.path() / "ComfyUI" / "models" / "checkpoints" / "folder.ckpt");
  const fs::path vol = volumes.path() / "drives" / "CARD";
  fs::create_directories(vol / "Stable-Diffusion" / "models" / "Stable-diffusion");
  std::ofstream(vol / "Stable-Diffusion" / "models" / "Stable-diffusion" / "card.ckpt") << "x";
  platform::set_drive_parents_override({volumes.path() / "drives"});
  setenv("SD_MODELS_PATH", ckpts.c_str(), 1);
  auto e = auto_producer::discover_image_engines();
  // The same folder is reached through SD_MODELS_PATH and through HOME, so model.safetensors
  // appears twice; duplicates are kept, and the order is that of the folders searched.
  EXPECT_EQ(e.disk_checkpoints,
            (std::vector<std::string>{"model.safetensors", "folder.ckpt", "model.safetensors", "card.ckpt"}));
  unsetenv("HOME");
  e = auto_producer::discover_image_engines();
  // Without HOME the two entries found through it go, while those of the variable and the drive
  // stay.
  EXPECT_EQ(e.disk_checkpoints, (std::vector<std::string>{"model.safetensors", "card.ckpt"}));
}

}  // namespace

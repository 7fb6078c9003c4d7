// Sounds too large to hold and sounds whose header claims more than the file
// holds, against the real engine: a 4 GB sound (a hole in the file, never a
// real 4 GB write) is streamed by playback with bounded memory, refused with
// a clear error by every route that decodes a whole sound, and never taken as
// a pad; a truncated source goes into a kit with a header that matches its
// data, and a sound no reader decodes is refused by name.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/harness.h"
#include "api/post_ok.h"
#include "api/sound_records.h"
#include "api/tool_run.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using namespace fixture;
using Clock = std::chrono::steady_clock;

// 4 GB of stereo silence in a hole: 6 h 45 min at 44.1 kHz.
fs::path write_huge(const fs::path& p) {
  const std::uint32_t data = 0xFFFFFF00u;
  const Bytes head = riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}, {"data", {}, data}}, data + 36);
  write_file(p, head);
  fs::resize_file(p, head.size() + data);
  return p;
}

// The engine process: this test's child whose address is the engine's.
long resident_kb(const api::Engine& e) {
  const std::string needle = "TESSALOOP_ENGINE_ADDR=127.0.0.1:" + std::to_string(e.port());
  for (const auto& d : fs::directory_iterator("/proc")) {
    const std::string name = d.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream env(d.path() / "environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    if (all.find(needle + '\0') == std::string::npos && !all.ends_with(needle)) continue;
    std::ifstream status(d.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

class HugeSounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine = new api::Engine();
    huge = write_huge(engine->root() / "Sounds" / "Long Take.wav");
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
  }
  static bj::object post(const std::string& route, const bj::object& body) {
    return api::post_ok(*engine, route, body);
  }
  static api::Engine* engine;
  static fs::path huge;
};
api::Engine* HugeSounds::engine = nullptr;
fs::path HugeSounds::huge;

TEST_F(HugeSounds, PlaybackStreamsTheFileWithBoundedMemory) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(engine->port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string req = "GET /api/play?filepath=" + api::url_encode(huge.string()) +
                          " HTTP/1.1\r\nHost: " + engine->host_header() + "\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  // The first 8 MB of the answer, then a look at the engine's memory while
  // the rest is still to be sent.
  std::string got;
  const auto guard = Clock::now() + std::chrono::seconds(60);
  char buf[65536];
  while (got.size() < (8u << 20) && Clock::now() < guard) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  const long rss = resident_kb(*engine);
  ::close(fd);
  ASSERT_GE(got.size(), 8u << 20) << "the answer did not start while the file was read";
  const auto head_end = got.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  const std::string head = got.substr(0, head_end);
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(fs::file_size(huge))), std::string::npos) << head;
  EXPECT_NE(head.find("audio/wav"), std::string::npos) << head;
  ASSERT_GT(rss, 0);
  EXPECT_LT(rss, 256 * 1024) << "resident kB while a 4 GB file is played";
  // The engine goes on answering.
  EXPECT_EQ(engine->get("/api/session/boot-id").status, 200);
}

TEST_F(HugeSounds, EveryWholeDecodeRefusesItWithTheBound) {
  const std::string path = huge.string();
  struct Case {
    std::string route;
    bj::object body;
  };
  const std::vector<Case> cases = {
      {"/api/audio/waveform-data", {{"filepath", path}}},
      {"/api/enhancer/analyze", {{"filepath", path}}},
      {"/api/enhancer/process", {{"filepath", path}, {"output_path", (engine->root() / "out.wav").string()}}},
      {"/api/loop/analyze-transients", {{"loop_path", path}}},
      {"/api/loop/extract-transient", {{"loop_path", path}, {"output_dir", (engine->root() / "hits").string()}}},
      {"/api/auto/chop-loop", {{"audio_path", path}, {"output_dir", (engine->root() / "chops").string()}}},
  };
  for (const auto& c : cases) {
    const auto r = post(c.route, c.body);
    EXPECT_EQ(r.at("status"), "error") << c.route << ": " << bj::serialize(r);
    // The loop routes name their failure "detail", the others "message".
    const char* key = r.contains("detail") ? "detail" : "message";
    const std::string message = r.contains(key) ? std::string(r.at(key).as_string()) : "";
    EXPECT_NE(message.find("Long Take.wav"), std::string::npos) << c.route << ": " << message;
    EXPECT_NE(message.find("too long to open whole (6 h 45 min; the limit is 512 MB of decoded audio)"),
              std::string::npos)
        << c.route << ": " << message;
  }
  EXPECT_FALSE(fs::exists(engine->root() / "out.wav"));
  EXPECT_EQ(engine->get("/api/session/boot-id").status, 200);
}

// A kit edited by hand: a pad may not hold the 4 GB sound, nor one that no
// reader decodes; a pad whose source claims more than it holds reads back at
// its true length.
TEST_F(HugeSounds, SyncKitRefusesWhatNoPadCanHoldAndWritesTrueHeaders) {
  const fs::path sounds = engine->root() / "Kit Sounds";
  bj::array pads;
  for (int p = 0; p < 16; ++p) {
    const fs::path f = sounds / ("Hit " + std::to_string(p + 1) + ".wav");
    testsound::write_tone_wav(f, 0.1, 200 + 20 * p);
    pads.push_back(testsound::sample_record(f, "Percussion", 0.1));
  }
  // Pad 3: 0.1 s of audio whose data chunk claims 0.157 s.
  const std::vector<float> tone = sine(300, 44100, 4410);
  Bytes data = encode(tone, 16);
  const fs::path cut = sounds / "Cut Short.wav";
  write_file(cut, riff({{"fmt ", fmt_chunk(1, 1, 44100, 16)}, {"data", data, static_cast<std::uint32_t>(6924 * 2)}}));
  pads[3] = testsound::sample_record(cut, "Snare", 0.1);

  const fs::path out = engine->root() / "Synced";
  auto sync = [&](const bj::array& p) {
    return post("/api/sync-kit", bj::object{{"kit_name", "Edge Kit"},
                                            {"output_dir", out.string()},
                                            {"is_mpce", false},
                                            {"selected_samples", p}});
  };
  const auto ok = sync(pads);
  ASSERT_EQ(ok.at("status"), "success") << bj::serialize(ok);
  const fs::path copy(std::string(ok.at("selected_samples").as_array()[3].at("filepath").as_string()));
  ASSERT_TRUE(fs::exists(copy)) << copy;
  const auto soxi = testtool::run({"soxi", "-s", copy.string()}, {.with_stderr = false});
  EXPECT_EQ(soxi.out, "4410\n") << "the kit's copy claims more samples than it holds";
  const auto warn = testtool::run({"sox", copy.string(), "-n", "stat"});
  EXPECT_EQ(warn.out.find("Premature EOF"), std::string::npos) << warn.out;

  struct Refused {
    std::string what;
    fs::path file;
  };
  const fs::path junk = sounds / "Not Audio.wav";
  write_text(junk, "these bytes are no sound at all");
  for (const auto& c : {Refused{"4 GB", huge}, Refused{"undecodable", junk}}) {
    bj::array bad = pads;
    bad[7] = testsound::sample_record(c.file, "Kick", 0.1);
    const auto r = sync(bad);
    EXPECT_EQ(r.at("status"), "error") << c.what << ": " << bj::serialize(r);
    const std::string message = r.contains("message") ? std::string(r.at("message").as_string()) : "";
    EXPECT_NE(message.find("Cannot put " + c.file.filename().string() + " on a pad"), std::string::npos)
        << c.what << ": " << message;
  }
  // Nothing of the 4 GB sound was copied anywhere below the kit folder.
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) EXPECT_LT(e.file_size(), 1u << 20) << e.path();
}

// Generation and swaps never pick a sound whose stored length, rate and
// channels say it is too long to put on a pad (the export would then fail on
// it): with it the only sixteenth sound, the refusal counts it as left out; a
// swap whose only unused sound it is finds none; with one more sound the kit
// is made without it.
TEST_F(HugeSounds, GenerationLeavesOutWhatNoPadCanHold) {
  const fs::path sounds = engine->root() / "Pool Sounds";
  const char* roles[] = {"kick", "snare", "clap", "808_bass", "hihat_closed", "hihat_open", "crash_cymbal",
                         "shaker_perc", "conga_perc", "rim_perc", "vocal_chop", "synth_stab", "tom_perc",
                         "kick_b", "snare_b", "bongo_perc"};
  bj::array pool;
  for (int i = 0; i < 16; ++i) {
    const fs::path f = sounds / (std::string(roles[i]) + ".wav");
    testsound::write_tone_wav(f, 0.2, 80.0 + 37 * i);
    pool.push_back(testsound::sample_record(f));
  }
  bj::object long_take = testsound::sample_record(huge, "Kick", 24347.0);
  long_take["channels"] = 2;
  auto generate = [&](bj::array list, const fs::path& out) {
    return post("/api/generate", {{"model_name", "none"},
                                  {"base_url", "http://127.0.0.1:9"},
                                  {"output_dir", out.string()},
                                  {"vibe", "Huge Test"},
                                  {"use_library", false},
                                  {"pre_scanned_samples", std::move(list)}});
  };
  bj::array fifteen(pool.begin(), pool.begin() + 15);
  fifteen.push_back(long_take);
  const auto refused = generate(fifteen, engine->root() / "Huge Out 1");
  const std::string error = refused.contains("error") ? std::string(refused.at("error").as_string()) : "";
  EXPECT_NE(error.find("; 1 sound too long to put on a pad was left out (over 512 MB of decoded audio)"),
            std::string::npos)
      << bj::serialize(refused);
  EXPECT_EQ(error.find("Cannot put"), std::string::npos) << error;

  // A swap of a pad whose only unused sound of its category is the long one
  // finds nothing, rather than a kit that cannot be exported.
  bj::array kit;
  for (int i = 0; i < 16; ++i) {
    bj::object pad = pool[i].as_object();
    pad["category_heuristic"] = "Kick";
    pad["pad_index"] = i;
    kit.push_back(std::move(pad));
  }
  bj::array offered = kit;
  offered.push_back(long_take);
  const auto swapped = post("/api/swap-pad", {{"current_samples", kit},
                                              {"pad_index", 0},
                                              {"use_library", false},
                                              {"pre_scanned_samples", offered},
                                              {"kit_name", "Huge Swap"},
                                              {"output_dir", (engine->root() / "Huge Swap").string()}});
  // The swap refuses, and names the sound it could not take and why.
  EXPECT_FALSE(swapped.contains("status") && swapped.at("status") == "success") << bj::serialize(swapped);
  bool named = false;
  if (const auto* over = swapped.if_contains("passed_over"))
    for (const auto& p : over->as_array())
      if (p.at("filepath").as_string().ends_with("Long Take.wav"))
        named = p.at("reason") == "too long to open whole";
  EXPECT_TRUE(named) << bj::serialize(swapped);

  bj::array all = pool;
  all.push_back(long_take);
  const auto made = generate(all, engine->root() / "Huge Out 2");
  ASSERT_EQ(made.at("status"), "complete") << bj::serialize(made);
  for (const char* key : {"selected_samples", "quadrant_samples"}) {
    if (!made.contains(key) || !made.at(key).is_array()) continue;
    for (const auto& rec : made.at(key).as_array())
      EXPECT_EQ(std::string(rec.at("filename").as_string()).find("Long Take"), std::string::npos) << key;
  }
}

}  // namespace

// Files that lie in their headers, scanned and analysed by the real engine
// while its address space is limited to what it uses plus a margin far below
// what the headers claim: the engine answers, keeps running, and stores a
// record for every file.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <string>

#include "api/harness.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using namespace fixture;

std::string quoted(const std::string& s) { return bj::serialize(bj::value(s)); }

// The engine this test process started: its child running the test engine.
pid_t engine_pid() {
  const fs::path engine = fs::canonical(TESS_TEST_ENGINE);
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    std::error_code ec;
    if (parent == ::getpid() && fs::read_symlink(e.path() / "exe", ec) == engine) return std::stoi(name);
  }
  return -1;
}

std::size_t address_space_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

}  // namespace

TEST(HostileFiles, LyingHeadersUnderAnAddressSpaceLimit) {
  api::Engine engine;
  const fs::path folder = engine.root() / "Hostile";
  // 65,535 channels of four 8-bit frames: 2,048 frames of each would be
  // 512 MiB of floats for the kick's pitch estimate.
  write_file(folder / "Kick 65535.wav",
             riff({{"fmt ", fmt_chunk(1, 65535, 44100, 8)}, {"data", Bytes(4 * 65535, 0x80)}}));
  // 4 GB of stereo silence, a hole in the file: 8.6 GB of floats read whole.
  const std::uint32_t data = 0xFFFFFF00u;
  const Bytes head = riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}, {"data", {}, data}}, data + 36);
  write_file(folder / "Long Take.wav", head);
  fs::resize_file(folder / "Long Take.wav", head.size() + data);
  write_file(folder / "Snare.wav", pcm_wav(sine(200, 44100, 4410), 1, 44100, 16));

  const pid_t pid = engine_pid();
  ASSERT_GT(pid, 0);
  const rlim_t cap = address_space_of(pid) + (256u << 20);
  const rlimit lim{cap, cap};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &lim, nullptr), 0);

  const auto scan = engine.post_json("/api/library/add-path", "{\"folder_path\":" + quoted(folder.string()) + "}");
  ASSERT_EQ(scan.status, 200) << scan.body;
  EXPECT_EQ(scan.json().at("files_found"), 3);

  const auto detail = [&](const char* name) {
    const auto r = engine.post_json("/api/analyze-detail", "{\"filepath\":" + quoted((folder / name).string()) + "}");
    EXPECT_EQ(r.status, 200) << name << " " << r.body;
    return r.status == 200 ? r.json().at("detail").as_object() : bj::object();
  };
  const auto kick = detail("Kick 65535.wav");
  EXPECT_EQ(kick.at("channels"), 65535);
  EXPECT_EQ(kick.at("note"), "");  // four frames show no pitch
  EXPECT_TRUE(kick.at("pitch_hz").is_null());
  const auto take = detail("Long Take.wav");
  EXPECT_EQ(take.at("channels"), 2);
  EXPECT_EQ(take.at("analyzed_seconds").as_double(), 30.0);
  EXPECT_EQ(take.at("peak_db").as_double(), -60.0);

  EXPECT_EQ(engine.get("/api/session/boot-id").status, 200);
  EXPECT_GT(address_space_of(pid), 0u) << "the engine is gone";

  // Every file has its row; the kick's is its header's duration with no
  // pitch (NULL, no note), since four frames show none.
  SQLite::Database db((engine.home() / ".local/share/mpc-pellucine/sound_library.db").string());
  SQLite::Statement q(db, "SELECT filename, note, pitch_hz, duration FROM sounds ORDER BY filename");
  std::vector<std::string> names;
  while (q.executeStep()) {
    names.push_back(q.getColumn(0).getString());
    if (names.back() == "Kick 65535.wav") {
      EXPECT_EQ(q.getColumn(1).getString(), "");
      EXPECT_TRUE(q.getColumn(2).isNull());
      EXPECT_LT(q.getColumn(3).getDouble(), 0.001);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Kick 65535.wav", "Long Take.wav", "Snare.wav"}));
}

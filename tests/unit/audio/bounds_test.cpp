// Files whose headers claim more than any buffer should hold: the analyses run
// in a child process whose address space is limited to what it already uses
// plus a little, so a buffer sized from a header's claim fails there instead
// of quietly succeeding on a large machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "audio/audio_engine.h"
#include "unit/audio/wav_fixture.h"

using namespace fixture;
namespace ae = audio_engine;
namespace fs = std::filesystem;

namespace {

std::size_t address_space_in_use() {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// Thread stacks that the parent's finished threads left in the C library's
// cache would let a child start threads without mapping memory; threads that
// sleep on them until the child exits take them out of reach.
void hold_cached_stacks() {
  for (int i = 0; i < 64; ++i) {
    pthread_t t;
    if (::pthread_create(
            &t, nullptr,
            [](void*) -> void* {
              for (;;) ::pause();
            },
            nullptr) != 0)
      break;
    ::pthread_detach(t);
  }
}

// Runs `body` in a child whose address space may grow by `headroom` bytes.
// The child's verdict comes back as text: empty when every check held, else
// what failed; a child that dies (an uncaught exception, a signal) says so.
std::string limited(std::size_t headroom, const std::function<std::string()>& body, bool no_spare_stacks = false) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (no_spare_stacks) hold_cached_stacks();
    const rlim_t cap = address_space_in_use() + headroom;
    const rlimit lim{cap, cap};
    ::setrlimit(RLIMIT_AS, &lim);
    // Nothing may unwind into the test framework's copy in this child.
    std::string verdict;
    try {
      verdict = body();
    } catch (const std::exception& e) {
      verdict = std::string("threw ") + e.what();
    } catch (...) {
      verdict = "threw";
    }
    if (::write(fds[1], verdict.data(), verdict.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string verdict;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) verdict.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) return "the child died of signal " + std::to_string(WTERMSIG(st)) + " " + verdict;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "the child exited with " + std::to_string(WEXITSTATUS(st));
  return verdict;
}

template <class A, class B>
std::string expect_eq(const char* what, const A& got, const B& want) {
  if (got == want) return {};
  return std::string(what) + " is " + ::testing::PrintToString(got) + ", not " + ::testing::PrintToString(want) + "; ";
}

// 8-bit PCM so that the block align of 65,535 channels still fits its field.
Bytes many_channels(std::uint16_t channels, std::size_t frames) {
  return riff({{"fmt ", fmt_chunk(1, channels, 44100, 8)}, {"data", Bytes(frames * channels, 0x80)}});
}

}  // namespace

TEST(HeaderClaims, SixtyFiveThousandChannelsCostNoMoreThanTheirFrames) {
  TempDir dir;
  const fs::path kick = dir.path / "Kick 65535.wav";
  write_file(kick, many_channels(65535, 4));
  // 2,048 frames of every claimed channel would be 512 MiB of floats.
  EXPECT_EQ(limited(64u << 20,
                    [&] {
                      const auto s = ae::quick_analyze(kick);
                      const auto d = ae::analyze_detail(kick);
                      // The header was read, not given up on: its channel count, and
                      // no pitch, since four frames show none.
                      return expect_eq("quick channels", s.channels, 65535) + expect_eq("bits", s.bit_depth, 8) +
                             expect_eq("note", s.note, "") + expect_eq("detail channels", d.channels, 65535) +
                             expect_eq("peak", d.peak_db, -60.0f) + expect_eq("detail note", d.note, "");
                    }),
            "");
}

TEST(HeaderClaims, FullAnalysisReadsOnlyTheSecondsItReports) {
  TempDir dir;
  // 4 GB of stereo silence, mostly a hole in the file: read whole it would
  // be 8.6 GB of floats.
  const fs::path big = dir.path / "Long Take.wav";
  const std::uint32_t data = 0xFFFFFF00u;
  Bytes head = riff({{"fmt ", fmt_chunk(1, 2, 44100, 16)}, {"data", {}, data}}, data + 36);
  write_file(big, head);
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(head.size() + data)), 0);
  EXPECT_EQ(limited(64u << 20,
                    [&] {
                      const auto d = ae::analyze_detail(big);
                      return expect_eq("channels", d.channels, 2) + expect_eq("analysed", d.analyzed_seconds, 30.0f) +
                             expect_eq("duration", d.duration, static_cast<float>(data / 4) / 44100.0f) +
                             expect_eq("peak", d.peak_db, -60.0f);
                    }),
            "");

  // What comes after the first 30 seconds is not measured: a quiet half
  // minute followed by a full-scale ending reads as quiet.
  const fs::path tail = dir.path / "Loop Late Hit.wav";
  std::vector<float> x = sine(100, 8000, 40 * 8000, 1, 0.25f);
  for (std::size_t i = 30 * 8000; i < x.size(); ++i) x[i] = i % 2 ? 1.0f : -1.0f;
  write_file(tail, pcm_wav(x, 1, 8000, 16));
  const auto d = ae::analyze_detail(tail);
  EXPECT_NEAR(d.peak_db, -12.04f, 0.01f);
  EXPECT_NEAR(d.rms_db, -15.05f, 0.02f);
  EXPECT_NEAR(d.decay_ms, 30000.0f, 10.0f);  // it rings to the end of what was measured
  for (float w : d.waveform) EXPECT_NEAR(w, 0.25f, 0.001f);
}

TEST(HeaderClaims, ScanGoesOnWhenNoThreadCanBeStarted) {
  TempDir dir;
  write_file(dir.path / "Kick.wav", pcm_wav(sine(60, 44100, 4410), 1, 44100, 16));
  write_file(dir.path / "Snare.wav", pcm_wav(sine(200, 44100, 4410, 2), 2, 44100, 16));
  write_file(dir.path / "Deep/Hat.wav", pcm_wav(sine(300, 22050, 2205), 1, 22050, 8));
  const auto expected = ae::analyze_folder(dir.path.string());
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_EQ(expected[0].channels, 1);

  // Less room than one thread's stack: the caller analyses the files itself.
  pthread_attr_t attr;
  std::size_t stack = 0;
  ASSERT_EQ(::pthread_getattr_default_np(&attr), 0);
  ::pthread_attr_getstacksize(&attr, &stack);
  ::pthread_attr_destroy(&attr);
  EXPECT_EQ(limited(
                stack / 2,
                [&] {
                  const auto got = ae::analyze_folder(dir.path.string());
                  std::string v = expect_eq("files", got.size(), expected.size());
                  for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i)
                    v += expect_eq("path", got[i].filepath, expected[i].filepath) +
                         expect_eq("channels", got[i].channels, expected[i].channels) +
                         expect_eq("rate", got[i].sample_rate, expected[i].sample_rate) +
                         expect_eq("folder", got[i].folder_path, expected[i].folder_path);
                  return v;
                },
                true),
            "");
}

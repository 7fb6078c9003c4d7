// Which files no pad can hold, on real (sparse) files: a WAV of 4 GB or
// more, and one whose sound is too long to open whole; an ordinary sound, a
// large file that is no sound and a missing file are not judged here.
#include "mpc_exporter/pad_room.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "unit/audio/wav_fixture.h"

namespace {

namespace fs = std::filesystem;

// A WAV header that claims `data_bytes` of 8-bit mono sound, then that many
// bytes never written (the file takes no room).
void write_claimed_wav(const fs::path& p, std::uintmax_t data_bytes) {
  fixture::write_file(p, fixture::riff({{"fmt ", fixture::fmt_chunk(1, 1, 44100, 8)},
                                        {"data", {}, static_cast<std::uint32_t>(data_bytes)}}));
  fs::resize_file(p, 44 + data_bytes);
}

TEST(PadRoom, OnlyFilesNoPadCanHoldAreNamed) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("pad-room-" + std::to_string(rd()));
  fs::create_directories(dir);
  fixture::write_file(dir / "short.wav", fixture::pcm_wav(fixture::sine(220, 44100, 4410), 1, 44100, 16));
  write_claimed_wav(dir / "hours.wav", std::uintmax_t{600} << 20);  // 600 MiB: about 4 hours at 8 bits
  write_claimed_wav(dir / "huge.wav", 64);
  fs::resize_file(dir / "huge.wav", std::uintmax_t{4} << 30);
  fixture::write_file(dir / "zeros.wav", {});
  fs::resize_file(dir / "zeros.wav", std::uintmax_t{600} << 20);

  const struct {
    const char* file;
    const char* why;  // empty: a pad can hold it, or it is not judged here
  } cases[] = {{"short.wav", ""},
               {"zeros.wav", ""},
               {"gone.wav", ""},
               {"hours.wav", "no pad can hold it: the sound is too long to open whole"},
               {"huge.wav", "no pad can hold it: the file is 4.0 GB"}};
  for (const auto& c : cases) {
    const auto why = mpc_exporter::no_pad_holds(dir / c.file);
    if (std::string(c.why).empty()) {
      EXPECT_FALSE(why) << c.file << ": " << why.value_or("");
    } else {
      ASSERT_TRUE(why) << c.file;
      EXPECT_TRUE(why->starts_with(c.why)) << c.file << ": " << *why;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

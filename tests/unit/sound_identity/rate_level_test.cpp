// One recording, written as a producer's library holds it (another sample
// rate, stereo, 16- or 24-bit or float, 12 dB quieter or louder, all made by
// sox), is typed the same family with nearly the same probabilities as the
// recording itself, by the scan and under a name that says nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/spectrum.h"
#include "sound_identity/sound_identity.h"
#include "sound_identity/timbre.h"
#include "support/drum_kits.h"

namespace {

namespace fs = std::filesystem;
namespace si = sound_identity;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// sox's output for one variant: its output options, then its effects.
struct Variant {
  const char* what;
  const char* format;   // before the output file
  const char* effects;  // after it
};

constexpr Variant kVariants[] = {
    {"22.05 kHz", "-r 22050", ""},
    {"48 kHz", "-r 48000", ""},
    {"96 kHz 24-bit", "-r 96000 -b 24", ""},
    {"stereo", "-c 2", ""},
    {"float", "-e floating-point -b 32", ""},
    {"24-bit", "-b 24", ""},
    {"12 dB quieter", "", "gain -12"},
    {"12 dB louder (from 12 dB under full scale)", "", "gain -n -12 gain 12"},
    {"48 kHz stereo float, 12 dB quieter", "-r 48000 -c 2 -e floating-point -b 32", "gain -12"},
};

si::Identity identity_of(const fs::path& file) {
  const auto measured = audio_engine::detail::measure_for_identity(file);
  EXPECT_TRUE(measured) << file;
  if (!measured) return {};
  return si::identify("s0001.wav", "", measured->features, measured->timbre);
}

TEST(SoundIdentityRates, OneRecordingAtAnyRateDepthAndLevelIsOneFamily) {
  const fs::path kits = drum_kits::kRoot;
  // A recorded kick, snare, closed hat, ride, tom and clap of two kits.
  const std::vector<fs::path> recordings = {
      kits / "The Black Pearl 1.0" / "PearlKick-Hard.wav", kits / "The Black Pearl 1.0" / "PearlSnare-Hard.wav",
      kits / "The Black Pearl 1.0" / "PearlTom1-Hard.wav", kits / "The Black Pearl 1.0" / "PaisteRide-Hard.wav",
      kits / "The Black Pearl 1.0" / "HandClap.wav",       kits / "HardElectro1" / "PowR_BD_1.flac",
      kits / "HardElectro1" / "Hard_CHH_01.flac",
  };
  const fs::path dir = fs::temp_directory_path() / ("rate_level_test." + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  int n = 0;
  for (const fs::path& rec : recordings) {
    ASSERT_TRUE(fs::exists(rec)) << rec << " (install hydrogen-drumkits: scripts/bootstrap)";
    // The recording as it is, written out as 44.1 kHz 16-bit mono WAV.
    const fs::path base = dir / ("base" + std::to_string(++n) + ".wav");
    ASSERT_EQ(std::system(("sox " + quoted(rec) + " -r 44100 -b 16 -c 1 " + quoted(base)).c_str()), 0);
    const si::Identity want = identity_of(base);
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(rec.filename().string() + ", " + v.what);
      const fs::path file = dir / ("v" + std::to_string(n) + ".wav");
      const std::string cmd =
          "sox " + quoted(base) + " " + v.format + " " + quoted(file) + " " + v.effects + " 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      const si::Identity got = identity_of(file);
      EXPECT_EQ(si::family_name(got.family), si::family_name(want.family));
      float moved = 0.0f;
      for (std::size_t k = 0; k < si::kFamilyCount; ++k) moved += std::fabs(got.probability[k] - want.probability[k]);
      // Half the summed difference is the share of probability that moved:
      // a quarter at most (a ride at 22.05 kHz has lost all above 11 kHz,
      // and is a little less sure to be a cymbal).
      EXPECT_LE(moved / 2.0f, 0.25f) << "top " << want.confidence << " against " << got.confidence;
      // The scan stores the same answer.
      const auto scanned = audio_engine::scan_file(file);
      ASSERT_TRUE(scanned.readable);
      EXPECT_EQ(si::family_name(si::family_of(scanned.sample)), si::family_name(want.family));
    }
  }
  fs::remove_all(dir);
}

}  // namespace

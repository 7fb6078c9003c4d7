// Sounds a generated kit may hold that the kit's own WAV and AIFF readers do
// not take (FLAC, 24-bit AIFF): converted by the export and said so, never
// refused, while a file nothing can decode is still refused by name.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "fixtures.h"
#include "kit_formats/kit_formats.h"

using namespace kit_formats;
using namespace kf_test;

namespace {

// A sound in any container and encoding libsndfile writes.
fs::path write_sound(const fs::path& p, int format, int rate, int channels, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  fs::create_directories(p.parent_path());
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (!f) return p;
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  EXPECT_EQ(sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels)),
            static_cast<sf_count_t>(samples.size() / channels));
  sf_close(f);
  return p;
}

// 16-bit values a file stores exactly, as floats.
std::vector<float> pcm16_values(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<float>(static_cast<int>((i * 7919) % 20000) - 10000) / 32768.0f;
  return s;
}

float peak_of(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

}  // namespace

TEST(ExportConverted, FlacAnd24BitAiffBecomeTheDestinationsFormatAtTheirLengthAndTheTextsSaySo) {
  TempDir dir;
  const auto ring =
      write_sound(dir / "lib" / "Snare Ring.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, tone(48000, 2, 1.0));
  const std::vector<float> kick_src = tone(44100, 1, 0.5, 0.5, 55.0);
  const auto kick = write_sound(dir / "lib" / "Deep Kick.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 1, kick_src);
  const std::vector<float> hat_src = pcm16_values(4410);
  const auto hat = write_sound(dir / "lib" / "Hat.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, hat_src);
  // What the kit's own readers say of them: the reason they need converting.
  ASSERT_FALSE(decode_aiff(kick).has_value());

  const auto r =
      export_kit(export_request("live", {ring.string(), kick.string(), hat.string(), kick.string()}, dir / "out"));
  ASSERT_TRUE(r.has_value()) << r.error();
  const fs::path kit = dir / "out" / "Night Kit - live";

  // Resampled, not rate-relabelled: one second stays one second, and the
  // tone's level comes through the filter.
  const auto ring_out = decode_wav(kit / "Samples" / "001_Snare Ring.wav");
  ASSERT_TRUE(ring_out.has_value()) << ring_out.error();
  EXPECT_EQ(ring_out->sample_rate, 44100u);
  EXPECT_EQ(ring_out->channels, 2);
  EXPECT_EQ(ring_out->samples.size(), 2u * 44100u);
  EXPECT_NEAR(peak_of(ring_out->samples), 0.25f, 0.01f);

  // 24 bits dithered to 16: each sample within the dither of the source.
  const auto kick_out = decode_wav(kit / "Samples" / "002_Deep Kick.wav");
  ASSERT_TRUE(kick_out.has_value()) << kick_out.error();
  ASSERT_EQ(kick_out->samples.size(), kick_src.size());
  float worst = 0;
  for (std::size_t i = 0; i < kick_src.size(); ++i)
    worst = std::max(worst, std::fabs(kick_out->samples[i] - kick_src[i]));
  EXPECT_LE(worst, 3.0f / 32768.0f);
  // Seeded per file: the same sound in two slots gets noise of its own.
  const auto again = decode_wav(kit / "Samples" / "004_Deep Kick.wav");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_NE(again->samples, kick_out->samples);

  // 16 bits at 44.1 kHz already: the stored values, untouched.
  const auto hat_out = decode_wav(kit / "Samples" / "003_Hat.wav");
  ASSERT_TRUE(hat_out.has_value()) << hat_out.error();
  EXPECT_EQ(hat_out->samples, hat_src);

  const std::string manifest = read_bytes(kit / "kit.json");
  EXPECT_NE(manifest.find("\"duration_seconds\": 1.0,\n      \"converted_from\": \"48 kHz / 24-bit FLAC\"\n"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("\"duration_seconds\": 0.5,\n      \"converted_from\": \"44.1 kHz / 24-bit AIFF\"\n"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("\"converted_from\": \"44.1 kHz / 16-bit FLAC\""), std::string::npos) << manifest;
  const std::string notes = read_bytes(kit / "IMPORT.txt");
  EXPECT_NE(notes.find("configure the target instrument as needed.\n\nConverted for this package (resampled to 44.1 "
                       "kHz where the rate differed, dithered to 16 bits, length kept): 001_Snare Ring.wav from 48 "
                       "kHz / 24-bit FLAC; 002_Deep Kick.wav from 44.1 kHz / 24-bit AIFF; 003_Hat.wav from 44.1 kHz / "
                       "16-bit FLAC; 004_Deep Kick.wav from 44.1 kHz / 24-bit AIFF.\n\n"),
            std::string::npos)
      << notes;

  // The same kit again gives the same bytes: the noise is drawn from the file.
  const auto r2 =
      export_kit(export_request("live", {ring.string(), kick.string(), hat.string(), kick.string()}, dir / "out2"));
  ASSERT_TRUE(r2.has_value()) << r2.error();
  for (const char* f : {"001_Snare Ring.wav", "002_Deep Kick.wav", "003_Hat.wav"})
    EXPECT_EQ(read_bytes(dir / "out2" / "Night Kit - live" / "Samples" / f), read_bytes(kit / "Samples" / f)) << f;
}

TEST(ExportConverted, MonoAiffAndTheMpcPackageTakeAFlacToo) {
  TempDir dir;
  std::vector<float> left_only;
  for (int i = 0; i < 9600; ++i) left_only.insert(left_only.end(), {0.5f, 0.0f});
  const auto flac = write_sound(dir / "Open Hat.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 2, left_only);

  const auto op1 = export_kit(export_request("op1", {flac.string()}, dir / "out"));
  ASSERT_TRUE(op1.has_value()) << op1.error();
  const auto aif = decode_aiff(dir / "out" / "Night Kit - op1" / "Samples" / "001_Open Hat.aif");
  ASSERT_TRUE(aif.has_value()) << aif.error();
  EXPECT_EQ(aif->channels, 1);
  EXPECT_EQ(aif->samples.size(), 4410u);
  EXPECT_NEAR(aif->samples[2000], 0.25f, 0.001f);  // the channels' mean

  const auto mpc = export_kit(export_request("mpc", {flac.string()}, dir / "out"));
  ASSERT_TRUE(mpc.has_value()) << mpc.error();
  const auto copy = decode_wav(dir / "out" / "Night Kit - mpc" / "Night Kit_[TrackData]" / "001_Open Hat.wav");
  ASSERT_TRUE(copy.has_value()) << copy.error();
  EXPECT_EQ(copy->sample_rate, 44100u);
  EXPECT_EQ(copy->samples.size(), 2u * 4410u);
}

TEST(ExportConverted, WhatNothingDecodesIsStillRefusedByName) {
  TempDir dir;
  const auto ok = write_wav(dir / "ok.wav", 44100, 1, tone(44100, 1, 0.1)).string();
  // A tag over noise under a .wav name, a FLAC cut to its header, and a
  // valid FLAC whose name says AIFF: the last is no AIFF, whatever a decoder
  // guessing by content would make of it.
  std::string noise = "ID3\x03";
  noise.append(4000, '\x5a');
  write_bytes(dir / "NotRiff_Snare.wav", noise);
  const auto full = write_sound(dir / "real.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, tone(44100, 1, 0.1));
  write_bytes(dir / "Cut.flac", read_bytes(full).substr(0, 40));
  fs::copy_file(full, dir / "Named.aif");
  struct Case {
    std::string path, message;
  } cases[] = {
      {(dir / "NotRiff_Snare.wav").string(), "NotRiff_Snare.wav: Can't read NotRiff_Snare.wav: "},
      {(dir / "Cut.flac").string(),
       "Cut.flac: Use WAV or uncompressed PCM AIFF. Convert other audio before exporting."},
      {(dir / "Named.aif").string(), "Named.aif: Use uncompressed PCM AIFF (AIFC is not supported)."},
  };
  for (const auto& c : cases) {
    const auto r = export_kit(export_request("live", {ok, c.path}, dir / "out"));
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.message)) << r.error();
    EXPECT_FALSE(fs::exists(dir / "out" / "Night Kit - live")) << c.path;
  }
}

// The exporter's files, byte for byte, against digests recorded from the
// whole-file exporter (every sound decoded whole, resampled in one buffer).
// However the conversion is split — into blocks, across threads, several
// sounds at once — each output sample must come out of the same taps summed in
// the same order, so every file keeps its exact bytes.
//
// The sources are made from integers only (no library sine), so they are the
// same bytes on every machine: long stereo sounds that get split across
// threads, odd lengths at each kind of rate (down, up, native), mono, 24-bit
// and float WAV (values beyond full scale included), stereo AIFF, a three-frame
// sound and a single frame that converts to no frames at all.
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>

#include "fixtures.h"
#include "kit_formats/kit_formats.h"

using namespace kit_formats;
using namespace kf_test;

namespace {

// A reproducible signal in 16-bit steps: a sawtooth whose period depends on
// the seed and the channel, with noise from a linear congruential generator,
// and a full-scale burst near the start so that clipping is reached.
std::vector<std::int32_t> signal(std::size_t frames, std::uint16_t channels, std::uint32_t seed) {
  std::vector<std::int32_t> s(frames * channels);
  std::uint32_t lcg = seed * 2'654'435'761u + 1;
  for (std::size_t n = 0; n < frames; ++n)
    for (std::uint16_t c = 0; c < channels; ++c) {
      const std::uint32_t period = 97 + 31 * seed + 13 * c;
      const auto saw = static_cast<std::int32_t>((n % period) * 40'000 / period) - 20'000;
      lcg = lcg * 1'664'525u + 1'013'904'223u;
      const auto noise = static_cast<std::int32_t>(lcg >> 20) - 2'048;
      const bool burst = n >= 200 && n < 260;
      s[n * channels + c] = std::clamp(burst ? (c ? -32'768 : 32'767) : saw + noise, -32'768, 32'767);
    }
  return s;
}

std::string wav_int(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                    const std::vector<std::int32_t>& v) {
  const std::uint16_t bytes = bits / 8;
  const auto data = static_cast<std::uint32_t>(v.size() * bytes);
  std::string b = "RIFF";
  put32(b, 36 + data);
  b += "WAVEfmt ";
  put32(b, 16);
  put16(b, 1);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * bytes);
  put16(b, static_cast<std::uint16_t>(channels * bytes));
  put16(b, bits);
  b += "data";
  put32(b, data);
  for (const std::int32_t x : v) {
    // 24-bit samples widen the 16-bit signal and fill the low byte.
    const std::int32_t w = bytes == 3 ? x * 256 + (x & 0xFF) : x;
    for (std::uint16_t i = 0; i < bytes; ++i) b.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
  }
  return b;
}

// Float samples up to twice full scale: the exporter clips them.
std::vector<float> as_floats(const std::vector<std::int32_t>& v) {
  std::vector<float> f(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) f[i] = static_cast<float>(v[i]) / 16'384.0f;
  return f;
}

std::string aiff16(std::uint16_t channels, const std::vector<std::int32_t>& v) {
  const auto be16 = [](std::string& b, std::uint32_t x) {
    b.push_back(static_cast<char>((x >> 8) & 0xFF));
    b.push_back(static_cast<char>(x & 0xFF));
  };
  const auto be32 = [&](std::string& b, std::uint32_t x) {
    be16(b, x >> 16);
    be16(b, x & 0xFFFF);
  };
  const auto data = static_cast<std::uint32_t>(v.size() * 2);
  std::string b = "FORM";
  be32(b, 46 + data);
  b += "AIFFCOMM";
  be32(b, 18);
  be16(b, channels);
  be32(b, static_cast<std::uint32_t>(v.size() / channels));
  be16(b, 16);
  b += std::string("\x40\x0F\xBB\x80\x00\x00\x00\x00\x00\x00", 10);  // 96,000 Hz
  b += "SSND";
  be32(b, 8 + data);
  be32(b, 0);
  be32(b, 0);
  for (const std::int32_t x : v) be16(b, static_cast<std::uint32_t>(x) & 0xFFFF);
  return b;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string s;
  for (const unsigned char c : d) {
    static const char* digits = "0123456789abcdef";
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The sources, in pad order.
std::vector<std::string> write_sources(const fs::path& dir) {
  struct Wav {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels, bits;
    std::size_t frames;
    bool is_float;
  };
  static const Wav kWavs[] = {
      {"Long A.wav", 96'000, 2, 16, 960'000, false},  {"Long B.wav", 96'000, 2, 16, 960'000, false},
      {"Odd Mono.wav", 48'000, 1, 16, 12'347, false}, {"Up Stereo.wav", 22'050, 2, 16, 7'777, false},
      {"Native.wav", 44'100, 2, 16, 5'001, false},    {"Hot Float.wav", 192'000, 2, 32, 100'003, true},
      {"Deep.wav", 88'200, 1, 24, 33'333, false},     {"Tiny.wav", 8'000, 1, 16, 3, false},
      {"One.wav", 48'000, 2, 16, 1, false},
  };
  std::vector<std::string> paths;
  std::uint32_t seed = 1;
  for (const Wav& w : kWavs) {
    const auto v = signal(w.frames, w.channels, seed++);
    const fs::path p = dir / w.name;
    if (w.is_float)
      write_wav(p, w.rate, w.channels, as_floats(v), true);
    else
      write_bytes(p, wav_int(w.rate, w.channels, w.bits, v));
    paths.push_back(p.string());
  }
  const fs::path aif = dir / "Stereo.aif";
  write_bytes(aif, aiff16(2, signal(54'321, 2, seed)));
  paths.push_back(aif.string());
  return paths;
}

// Recorded from the whole-file exporter: file name in the kit → SHA-256.
using Digests = std::map<std::string, std::string>;

const Digests kLive = {
    {"IMPORT.txt", "919b2a85406a9e904a8f57f89fb4f08760b26d7289bb9bced480f63151026d4e"},
    {"Samples/001_Long A.wav", "8ee21063b2b26eb056f7876f12f4325437866ba9549686466a6ee84c314d49cd"},
    {"Samples/002_Long B.wav", "eafcf17cfe7412e7b24d6776fca5bd94d32743b20aecd05c6e79fd2be1cb3369"},
    {"Samples/003_Odd Mono.wav", "3abeddd2898f8b7176f400d8e1f38914c83a78d42e81bac8789fe29bcf1232fd"},
    {"Samples/004_Up Stereo.wav", "1f0ead4003a73f58c2137d61b2173f44576a5cf82ab976f185a6a3cc6bf29d77"},
    {"Samples/005_Native.wav", "9e0df7ac7beb2be008819080d8bbc649ca3f59bd0c707471a7a414866b748fa2"},
    {"Samples/006_Hot Float.wav", "d5760f29f6a0ca48965788d0d045e459402900c8595cabbc88835db2705c3ab9"},
    {"Samples/007_Deep.wav", "f8e4f344c277724cd48914a143ea118cbba5ba602da2e593a979ba31449c5f36"},
    {"Samples/008_Tiny.wav", "ac4847658d97aa1c2d77356f6477770010c189fea03f577fe4f1876e1c547b64"},
    {"Samples/009_One.wav", "991cd2a53281fab26a26b23f2b3d7a020e277b83978ea36796679e0952ae7575"},
    {"Samples/010_Stereo.wav", "280599de67e225afe1d8cf71016a58470161e06b2339c2e2ae1af63f431bc012"},
    {"kit.json", "18e21eef73f0d5531ed64822836052821fa392f6d5c82cd7cd6204c8dc2eb160"},
    {"pad-map.csv", "24e15460777570e18f3550e88a211fbf31c1e82e16b6b71d09ce94e56114615a"},
};

const Digests kOp1 = {
    {"IMPORT.txt", "56f5f46b44109332fcf81e7ffeace9b977afada625d82bae80325d62d7aa91af"},
    {"Samples/001_Long A.aif", "83248a476e59aa2265937016d515e6d28285f92b598af5a87541ded22e6a1009"},
    {"Samples/002_Long B.aif", "5903240b75078c6496f66e1df54eb103355a3b338674f8c42e75451158cbace8"},
    {"Samples/003_Odd Mono.aif", "573f2ae0b8686fe28a23b8be8a5b635f134728af1f6119f37af276a86fc7de70"},
    {"Samples/004_Up Stereo.aif", "3d0818a9383e36fa755458ceac7b9f04a87642b329b21ce8bb72134e98fce3b4"},
    {"Samples/005_Native.aif", "110a98951a8510f7e6237ae395d46fa8eb37237a53a0d2fa8a9b1062d10de7b7"},
    {"Samples/006_Hot Float.aif", "cc268e55ab84a906892be819d67202a21ef6c62b1814ee31bbfa1be8ebd6e25c"},
    {"Samples/007_Deep.aif", "566203c64c252d2385441f5d7e7e2cecdebc1c100c44b25c6f8babde842d1cf7"},
    {"Samples/008_Tiny.aif", "fdf8bf66ad7cbce91b206501c3f7ff8f6cede1547271ae340113536f9e75bbcc"},
    {"Samples/009_One.aif", "7a82dc9f310a90b72e3d4f6fcb6d29acb598866124e317d0330b9e5536d748a3"},
    {"Samples/010_Stereo.aif", "0c475a34ec2c894dce095daa5b5415bf6d6ea48624d25d685f86e0d7d7f53572"},
    {"kit.json", "072091ebf7c7bbdb349a216d73976e3c69a8a7dc1e7f1a05b5be800e169888c8"},
    {"pad-map.csv", "b133f5fbcad0cb48e5dc6f3ee340550116fc4424115272488d39367467542cdf"},
};

// Every regular file of the kit, by its name relative to the kit folder.
// The kit's files; the engine's record of what it wrote there carries the
// files' times and is no part of the package.
Digests digests_of(const fs::path& kit) {
  Digests d;
  for (const auto& e : fs::recursive_directory_iterator(kit))
    if (e.is_regular_file() && e.path() != kit / ".tessaloop-files")
      d[fs::relative(e.path(), kit).string()] = sha256_hex(read_bytes(e.path()));
  return d;
}

records::ExportRequest request(std::string format, std::vector<std::string> paths, const fs::path& out) {
  return export_request(std::move(format), std::move(paths), out, "Exact Kit");
}

}  // namespace

TEST(ExportBytes, EveryFileMatchesTheWholeFileExporter) {
  ASSERT_GE(sodium_init(), 0);
  TempDir dir;
  const auto paths = write_sources(dir / "src");

  // The whole set, and the first long sound alone (one sound has the whole
  // machine to itself), for the stereo WAV package and the mono AIFF one.
  struct Case {
    const char* format;
    std::vector<std::string> paths;
    const Digests* want;
  };
  const Case cases[] = {
      {"live", paths, &kLive},
      {"op1", paths, &kOp1},
      {"live", {paths[0]}, &kLive},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " with " + std::to_string(c.paths.size()) + " sounds");
    const auto r = export_kit(request(c.format, c.paths, dir / ("out" + std::to_string(n++))));
    ASSERT_TRUE(r.has_value()) << r.error();
    const Digests got = digests_of(fs::path(std::string(r->output_folder)));
    for (const auto& [name, digest] : got) {
      // The single-sound kit has a manifest and pad map of its own.
      if (c.paths.size() == 1 && !name.starts_with("Samples/")) continue;
      const auto it = c.want->find(name);
      EXPECT_TRUE(it != c.want->end() && it->second == digest) << "{\"" << name << "\", \"" << digest << "\"},";
    }
    if (c.paths.size() > 1) {
      EXPECT_EQ(got.size(), c.want->size());
    }
  }
}

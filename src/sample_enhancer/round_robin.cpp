// Round-robin takes: four slightly different versions of one hit, so a sampler
// cycling through them avoids the mechanical sound of an identical repeat.
#include <fmt/format.h>

#include <cmath>
#include <system_error>

#include "sample_enhancer/internal.h"
#include "sample_enhancer/sample_enhancer.h"
#include "sample_enhancer/stem.h"

namespace sample_enhancer {
namespace {

// One decoded hit becomes four buffers, which are then saved in order as numbered WAV files. All
// four are built in memory before the first write, so only a failed save can leave a partial set
// behind. Takes two and three are resampled and then filtered per channel, while the first and
// last keep the source's length. Each path really written is collected, both for the reply and to
// keep later takes off it.
constexpr float kMinusHalfDb = 0.94406086f;

// One section per channel, each from zero state, over an interleaved buffer.
void filter_each_channel(std::vector<float>& x, std::size_t ch, const Biquad& proto) {
  if (ch == 0) ch = 1;
  for (std::size_t c = 0; c < ch; ++c) {
    // A fresh copy per channel starts from the prototype's zero state; one shared section would
    // carry the left channel's history into the right.
    Biquad q = proto;
    for (std::size_t i = c; i < x.size(); i += ch) x[i] = q.process(x[i]);
  }
}

}  // namespace

std::expected<RoundRobinResult, std::string> generate_round_robin(const std::filesystem::path& source,
                                                                  const std::filesystem::path& output_dir) {
  std::error_code ec;
  (void)std::filesystem::status(source, ec);
  if (ec || !std::filesystem::exists(source, ec))
    return std::unexpected(fmt::format("Source sample not found: {}", path_text(source)));
  // Decoding comes before the folder is created, so an unreadable source leaves no empty folder
  // behind.
  auto audio = load_audio(source);
  if (!audio) return std::unexpected(audio.error());
  if (!output_dir.empty()) {
    std::filesystem::create_directories(output_dir, ec);
    if (ec) return std::unexpected(ec.message());
  }

  const std::string stem = stem_or(source, "sample");
  const std::size_t ch = audio->channels;
  const float fs = static_cast<float>(audio->sample_rate);
  const std::vector<float>& x = audio->samples;

  std::vector<float> takes[4];
  takes[0] = x;
  // Raising the pitch by 0.03 semitones shortens the take by 2^(-0.03/12): 44,100 frames lose
  // about 76. The third take grows by about 89.
  takes[1] = pitch_shift_resample(x, audio->channels, 0.03f);
  // The 0.49 * fs cap keeps the shelf below half the sample rate: at 16 kHz it sits at 7,840 Hz
  // instead of 8,500. The amplitude 1.020352 is 10^(0.35/40), a lift of 0.35 dB.
  filter_each_channel(takes[1], ch, design_high_shelf(fs, std::min(8500.0f, 0.49f * fs), 1.020352f));
  takes[2] = pitch_shift_resample(x, audio->channels, -0.035f);
  filter_each_channel(takes[2], ch, warmth_bell(audio->sample_rate));
  takes[3] = x;
  {
    const auto fade = static_cast<std::size_t>(std::round(0.0015f * fs));
    const std::size_t frames = x.size() / std::max<std::size_t>(ch, 1);
    // A hit shorter than the fade spreads the ramp over its own length.
    const float span = static_cast<float>(std::min(frames, fade));
    for (std::size_t i = 0; i < takes[3].size(); ++i) {
      const std::size_t v = i / std::max<std::size_t>(ch, 1);
      // At 44.1 kHz the fade is 66 frames: frame 0 is silent, frame 33 gets 0.5^1.5 * 0.944 =
      // 0.334, and from frame 66 the gain stays at 0.944. Using the frame index gives all channels
      // of a frame the same gain.
      const float g = v < fade ? std::pow(static_cast<float>(v) / span, 1.5f) * kMinusHalfDb : kMinusHalfDb;
      takes[3][i] = takes[3][i] * g;
    }
  }

  // Indexed like takes; the cent figures are plain text and must follow the shifts passed above.
  static constexpr const char* kDescriptions[4] = {
      "Layer 1: Pristine Fundamental Anchor",
      "Layer 2: Micro-Shift +3\u00A2 & High Sizzle Air",
      "Layer 3: Micro-Shift -3.5\u00A2 & Low-Mid Warmth",
      "Layer 4: Soft-Attack Nuance & Dynamic Velocity Take",
  };
  RoundRobinResult r;
  r.original_file = path_text(source);
  std::set<std::filesystem::path> written;
  for (int k = 0; k < 4; ++k) {
    const std::string name = fmt::format("{}_RR{}", stem, k + 1);
    auto out = save_tool_wav(output_dir / (name + ".wav"), takes[k], audio->sample_rate, audio->bit_depth,
                             audio->channels, written);
    if (!out) return std::unexpected(out.error());
    written.insert(*out);
    r.variation_files.push_back(path_text(*out));
    // Taken from the path really written, which may be "kick_RR1 2" when someone else's file holds
    // the wanted name.
    r.variation_names.push_back(path_text(out->stem()));
    r.variation_descriptions.emplace_back(kDescriptions[k]);
  }
  return r;
}

}  // namespace sample_enhancer

// Loop slicing on the hits that transient detection finds too.
#include "sample_enhancer/chop_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "json/writer.h"
#include "sample_enhancer/onsets.h"

namespace sample_enhancer {

namespace {

using Onset = HitOnset;

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

std::string file_name_text(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  if (name.empty() || !json::is_valid_utf8(name)) return "loop.wav";
  return name;
}

}  // namespace

std::vector<std::uint64_t> chop_cut_points(std::span<const float> mono, std::uint32_t fs) {
  const std::uint64_t frames = mono.size();
  auto onsets = hit_onsets(mono, fs);
  std::ranges::stable_sort(onsets, [](const Onset& a, const Onset& b) { return a.strength > b.strength; });
  const std::uint64_t gap = static_cast<std::uint64_t>(0.06 * fs);
  const std::uint64_t edge = fs / 50;
  std::vector<std::uint64_t> cuts;
  for (const Onset& o : onsets) {
    if (cuts.size() == 15) break;
    if (!(o.pos > edge && o.pos + edge < frames)) continue;
    if (std::ranges::any_of(cuts, [&](std::uint64_t c) { return distance(c, o.pos) < gap; })) continue;
    cuts.push_back(o.pos);
  }
  const std::uint64_t step = frames / 16, near = frames / 32;
  const std::uint64_t attack = fs / 20;  // a hit's first 50 ms
  for (std::uint64_t l = 1; l <= 15 && cuts.size() < 15; ++l) {
    std::uint64_t g = step * l;
    if (std::ranges::any_of(cuts, [&](std::uint64_t c) { return distance(c, g) < near; })) continue;
    // A grid point in the attack of a hit moves back to where the hit begins,
    // or, when that is a cut already, to just after the attack.
    for (const Onset& o : onsets) {
      if (!(g > o.pos && g < o.pos + attack)) continue;
      const bool taken = std::ranges::any_of(cuts, [&](std::uint64_t c) { return distance(c, o.pos) < gap; });
      const std::uint64_t moved = taken ? o.pos + attack : o.pos;
      const bool fits = moved > edge && moved + edge < frames &&
                        std::ranges::none_of(cuts, [&](std::uint64_t c) { return c == moved; });
      if (fits) g = moved;
      break;
    }
    cuts.push_back(g);
  }
  std::ranges::sort(cuts);
  return cuts;
}

std::expected<std::vector<ProcessedSampleResult>, std::string> chop_loop(const std::filesystem::path& loop_path,
                                                                         const std::filesystem::path& output_dir,
                                                                         std::string_view base_name,
                                                                         std::string_view vibe,
                                                                         std::vector<std::string>* slice_types) {
  std::error_code ec;
  std::filesystem::create_directories(output_dir, ec);
  if (ec) return std::unexpected(ec.message());
  auto audio = load_audio(loop_path);
  if (!audio) return std::unexpected(audio.error());
  if (audio->samples.empty()) return std::unexpected(std::string("Input audio loop is empty"));
  const std::uint32_t fs = audio->sample_rate;
  const std::size_t ch = audio->channels == 0 ? 1 : audio->channels;
  const std::uint64_t frames = audio->samples.size() / ch;
  if (frames < fs / 4)
    return std::unexpected(std::string("Audio file is too short to chop into 16 slices (minimum 250ms)"));

  std::vector<float> mono = mono_mix(audio->samples, audio->channels);
  std::vector<std::uint64_t> bounds{0};
  for (std::uint64_t c : chop_cut_points(mono, fs)) bounds.push_back(c);
  bounds.push_back(frames);
  if (slice_types) {
    slice_types->clear();
    for (std::size_t n = 1; n < bounds.size(); ++n)
      slice_types->emplace_back(hit_type(mono, fs, bounds[n - 1], bounds[n]));
  }
  mono = {};

  const EnhancerParams params = preset_for_vibe(vibe);
  std::string base(base_name);
  std::ranges::replace(base, ' ', '_');
  const std::uint64_t fade_in = static_cast<std::uint64_t>(0.002 * fs);
  const std::uint64_t fade_out = static_cast<std::uint64_t>(0.004 * fs);
  const std::string original = file_name_text(loop_path);

  std::vector<ProcessedSampleResult> out;
  out.reserve(16);
  for (std::size_t n = 1; n < bounds.size(); ++n) {
    const std::uint64_t start = bounds[n - 1], len = bounds[n] - bounds[n - 1];
    std::vector<float> slice(audio->samples.begin() + static_cast<std::ptrdiff_t>(start * ch),
                             audio->samples.begin() + static_cast<std::ptrdiff_t>((start + len) * ch));
    for (std::uint64_t i = 0; i < fade_in && i < len; ++i)
      for (std::size_t c = 0; c < ch; ++c) slice[i * ch + c] *= static_cast<float>(i) / static_cast<float>(fade_in);
    for (std::uint64_t i = 0; i < std::min(fade_out, len); ++i)
      for (std::size_t c = 0; c < ch; ++c)
        slice[(len - 1 - i) * ch + c] *= static_cast<float>(i) / static_cast<float>(fade_out);

    ProcessedSampleResult r;
    r.pre_metrics = compute_metrics(slice, fs, audio->bit_depth, audio->channels);
    std::vector<float> processed(slice.size());
    std::vector<float> one(len);
    for (std::size_t c = 0; c < ch; ++c) {
      for (std::uint64_t i = 0; i < len; ++i) one[i] = slice[i * ch + c];
      const auto done = process_channel(one, fs, params);
      for (std::uint64_t i = 0; i < len && i < done.size(); ++i) processed[i * ch + c] = done[i];
    }
    r.post_metrics = compute_metrics(processed, fs, audio->bit_depth, audio->channels);
    r.new_filename = fmt::format("{}_Chop_{:02}.wav", base, n);
    const auto path = output_dir / r.new_filename;
    if (auto w = save_wav(path, processed, fs, audio->bit_depth, audio->channels); !w)
      return std::unexpected(fmt::format("Chop {} of {} ({}) could not be written: {}", n, bounds.size() - 1,
                                         r.new_filename, w.error()));
    r.original_path = json::to_valid_utf8(loop_path.native());
    r.output_path = json::to_valid_utf8(path.native());
    r.original_filename = original;
    r.applied_params = params;
    r.status = "success";
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace sample_enhancer

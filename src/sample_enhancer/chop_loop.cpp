// Loop slicing on the hits that transient detection finds too.
#include "sample_enhancer/chop_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "json/writer.h"
#include "sample_enhancer/onsets.h"
#include "text/utf8.h"

namespace sample_enhancer {

namespace {

using Onset = HitOnset;

// Sixteen pads: the grid of a loop without hits has fifteen cuts inside it.
constexpr std::uint64_t kGridCuts = 15;

// The larger value comes first because an unsigned difference below zero would wrap to a huge
// distance and let two close hits both pass the gap test.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The name goes into each result as text, so an empty name or one that is not valid UTF-8 is
// replaced by a fixed one.
std::string file_name_text(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  if (name.empty() || !text::valid_utf8(name)) return "loop.wav";
  return name;
}

}  // namespace

// Greedy choice: hits are tried from strongest to weakest, and each is kept unless it lies near an
// end or a cut already kept. A weak hit close to a strong one therefore gives way, whichever comes
// first in time.
std::vector<std::uint64_t> chop_cut_points(std::span<const float> mono, std::uint32_t fs, std::size_t most) {
  const std::uint64_t frames = mono.size();
  auto onsets = hit_onsets(mono, fs);
  // Stable, so hits of equal strength keep the order hit_onsets gave them and the same loop gets
  // the same cuts.
  std::ranges::stable_sort(onsets, [](const Onset& a, const Onset& b) { return a.strength > b.strength; });
  // At 48000 Hz the gap is 2880 frames and the edge 960.
  const std::uint64_t gap = static_cast<std::uint64_t>(0.06 * fs);
  const std::uint64_t edge = fs / 50;
  std::vector<std::uint64_t> cuts;
  for (const Onset& o : onsets) {
    if (cuts.size() == most) break;
    // The edge is added to the position, not subtracted from the length, since frames - edge would
    // wrap on a signal shorter than the edge.
    if (!(o.pos > edge && o.pos + edge < frames)) continue;
    if (std::ranges::any_of(cuts, [&](std::uint64_t c) { return distance(c, o.pos) < gap; })) continue;
    cuts.push_back(o.pos);
  }
  // A loop without a single hit (a pad, a drone, silence) has no tail to cut
  // into: it is cut into even pieces.
  if (cuts.empty())
    for (std::uint64_t l = 1; l <= kGridCuts; ++l) cuts.push_back(frames / (kGridCuts + 1) * l);
  // Kept hits stand in order of strength, while chop_loop pairs neighbouring cuts into slices and
  // takes the front one as the earliest.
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
  // Cut positions count frames; they are multiplied by ch wherever the interleaved samples are
  // indexed.
  const std::uint64_t frames = audio->samples.size() / ch;
  if (frames < fs / 4)
    return std::unexpected(std::string("Audio file is too short to chop into 16 slices (minimum 250ms)"));

  std::vector<float> mono = mono_mix(audio->samples, audio->channels);
  // Sixteen pads: sixteen hits when the loop starts in silence (a silent
  // lead-in would be a pad that plays nothing, and is left out), else the
  // start and fifteen.
  std::vector<std::uint64_t> cuts = chop_cut_points(mono, fs, 16);
  const bool silent_lead = !cuts.empty() && std::ranges::none_of(std::span<const float>(mono).first(cuts.front()),
                                                                 [](float v) { return std::fabs(v) >= 0.001f; });
  // Choosing again with a limit of 15 gives up the weakest of the sixteen hits, where trimming the
  // sorted list would lose the last one in time.
  if (!silent_lead && cuts.size() > 15) cuts = chop_cut_points(mono, fs, 15);
  // Neighbouring bounds enclose one slice, so three cuts after an audible start give five bounds
  // and four slices.
  std::vector<std::uint64_t> bounds;
  if (!silent_lead) bounds.push_back(0);
  bounds.insert(bounds.end(), cuts.begin(), cuts.end());
  bounds.push_back(frames);
  // The types are complete before any slice is written, so a later write error leaves them filled
  // although no results are returned.
  if (slice_types) {
    slice_types->clear();
    for (std::size_t n = 1; n < bounds.size(); ++n)
      slice_types->push_back(hit_type(mono, fs, bounds[n - 1], bounds[n]));
  }
  mono = {};

  const EnhancerParams params = preset_for_vibe(vibe);
  std::string base(base_name);
  std::ranges::replace(base, ' ', '_');
  const std::uint64_t fade_in = static_cast<std::uint64_t>(0.002 * fs);
  const std::uint64_t fade_out = static_cast<std::uint64_t>(0.004 * fs);
  const std::string original = file_name_text(loop_path);

  std::vector<ProcessedSampleResult> out;
  out.reserve(bounds.size() - 1);
  for (std::size_t n = 1; n < bounds.size(); ++n) {
    const std::uint64_t start = bounds[n - 1], len = bounds[n] - bounds[n - 1];
    std::vector<float> slice(audio->samples.begin() + static_cast<std::ptrdiff_t>(start * ch),
                             audio->samples.begin() + static_cast<std::ptrdiff_t>((start + len) * ch));
    // At 48000 Hz the fade covers 96 frames: frame 0 is multiplied by 0, frame 48 by 0.5, and
    // frame 96 is untouched. The slice then starts from zero even if the cut falls mid-wave.
    for (std::uint64_t i = 0; i < fade_in && i < len; ++i)
      for (std::size_t c = 0; c < ch; ++c) slice[i * ch + c] *= static_cast<float>(i) / static_cast<float>(fade_in);
    // Counted back from the end, so the last frame becomes 0. In a slice shorter than both fades
    // together they overlap and their gains multiply.
    for (std::uint64_t i = 0; i < std::min(fade_out, len); ++i)
      for (std::size_t c = 0; c < ch; ++c)
        slice[(len - 1 - i) * ch + c] *= static_cast<float>(i) / static_cast<float>(fade_out);

    ProcessedSampleResult r;
    // Measured after the fades, so the difference from post_metrics shows the enhancement chain
    // alone.
    r.pre_metrics = compute_metrics(slice, fs, audio->bit_depth, audio->channels);
    // Starts as zeros at the slice's length: if the chain returns fewer samples the rest stays
    // silent, and extra ones are dropped.
    std::vector<float> processed(slice.size());
    std::vector<float> one(len);
    for (std::size_t c = 0; c < ch; ++c) {
      for (std::uint64_t i = 0; i < len; ++i) one[i] = slice[i * ch + c];
      const auto done = process_channel(one, fs, params);
      for (std::uint64_t i = 0; i < len && i < done.size(); ++i) processed[i * ch + c] = done[i];
    }
    r.post_metrics = compute_metrics(processed, fs, audio->bit_depth, audio->channels);
    // Base "My Loop" and n = 3 give "My_Loop_Chop_03.wav".
    r.new_filename = fmt::format("{}_Chop_{:02}.wav", base, n);
    const auto path = output_dir / r.new_filename;
    if (auto w = save_wav(path, processed, fs, audio->bit_depth, audio->channels); !w)
      return std::unexpected(fmt::format("Chop {} of {} ({}) could not be written: {}", n, bounds.size() - 1,
                                         r.new_filename, w.error()));
    r.original_path = text::lossy_utf8(loop_path.native());
    r.output_path = text::lossy_utf8(path.native());
    r.original_filename = original;
    r.applied_params = params;
    r.status = "success";
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace sample_enhancer

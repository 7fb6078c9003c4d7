// Loop slicing: one drum loop cut into exactly sixteen slices for the sixteen
// pads of a kit. Cuts sit on the loudest hits where the loop has them (rises
// of the windowed loudness) and on an even sixteen-step grid where it does
// not; each slice gets short fades, runs through the enhancement chain with one
// vibe's settings, channel by channel, and is written as its own WAV file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sample_enhancer/sample_enhancer.h"

namespace sample_enhancer {

// The 15 cut positions (frames, ascending) of a mono signal of `frames`
// frames at `sample_rate`: the strongest hits at least 60 ms apart and 20 ms
// from either end, each cut where its rise begins (a rise that stays below the
// loudness of the 50 ms before it is a ripple inside a hit, not a hit), then
// grid points frames/16 * l that lie at least frames/32 from every cut already
// taken, moved out of any hit's first 50 ms. Needs frames >= sample_rate / 4.
std::vector<std::uint64_t> chop_cut_points(std::span<const float> mono, std::uint32_t sample_rate);

// Cuts the loop at `loop_path` into 16 slices written to `output_dir`
// (created) as "{base}_Chop_01.wav" .. "_16.wav" (spaces in the base as "_").
// With `slice_types`, the kind of hit each slice begins with, measured in the
// loop where it begins (hit_type), one per slice.
// Failure: the folder's or the decoder's text, "Input audio loop is empty",
// "Audio file is too short to chop into 16 slices (minimum 250ms)", or the
// writer's text (slices already written stay).
std::expected<std::vector<ProcessedSampleResult>, std::string> chop_loop(const std::filesystem::path& loop_path,
                                                                         const std::filesystem::path& output_dir,
                                                                         std::string_view base_name,
                                                                         std::string_view vibe,
                                                                         std::vector<std::string>* slice_types = nullptr);

}  // namespace sample_enhancer

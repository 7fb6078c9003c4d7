// Loop slicing: one drum loop cut at its hits, one slice per hit, for the
// pads of a kit (sixteen at most). Every cut sits where a hit begins, so no
// slice starts inside the tail of the hit before it and each slice ends where
// the next hit begins; a loop without hits is cut into sixteen even pieces.
// Each slice gets short fades, runs through the enhancement chain with one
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

// The cut positions (frames, ascending) of a mono signal of `frames` frames
// at `sample_rate`: where its hits begin (hit_onsets), the strongest first,
// at least 60 ms apart and 20 ms from either end, at most `most`. A signal
// with no such hit (silence, a steady tone) gets the 15 points frames/16 * l.
std::vector<std::uint64_t> chop_cut_points(std::span<const float> mono, std::uint32_t sample_rate,
                                           std::size_t most = 15);

// Cuts the loop at `loop_path` into slices at the cut points written to
// `output_dir` (created) as "{base}_Chop_01.wav", "_02.wav", ... (spaces in
// the base as "_"): the stretch from the start to the first cut, each cut to
// the next, the last cut to the end, sixteen slices at most. A lead-in before
// the first cut that is silent (below -60 dBFS throughout) is no slice, and
// leaves room for a sixteenth hit. With `slice_types`, the
// stored category sound_identity gives the hit each slice begins with,
// measured in the loop where it begins (hit_type), one per slice.
// Failure: the folder's or the decoder's text, "Input audio loop is empty",
// "Audio file is too short to chop into 16 slices (minimum 250ms)", or the
// writer's text (slices already written stay).
std::expected<std::vector<ProcessedSampleResult>, std::string> chop_loop(const std::filesystem::path& loop_path,
                                                                         const std::filesystem::path& output_dir,
                                                                         std::string_view base_name,
                                                                         std::string_view vibe,
                                                                         std::vector<std::string>* slice_types = nullptr);

}  // namespace sample_enhancer

// The hits of a drum loop: where each one starts and ends, what kind of drum it
// sounds like (kick, snare, hi-hat or other percussion), its pitch, level and
// punch; and one hit cut out as a one-shot, trimmed to suit its kind, faded,
// tuned to a key when asked and softly normalised.
//
// Positions are interleaved sample indices (frame x channel count), so a stereo
// loop always gives even ones. Everything runs on the calling thread and keeps
// no state; failures are the message texts the API shows.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sample_enhancer/sample_enhancer.h"

namespace sample_enhancer {

using TransientCandidate = records::TransientCandidate;

// The hits of decoded audio, in time order, at most 32. A stretch whose peak
// stays below -60 dBFS (a silent lead-in, a gap) is no hit, so a silent file
// has none. Zero crossings are counted between samples above that floor, so
// dither is not brightness. A hit's type is what its sound adds where it
// begins (hit_type); its pitch is its body's past the click and sweep, read
// where it sounds above any tail under it (hit_own_frames), and is none (no
// note) when the hit has no clear pitch.
// Failure: "Audio file is empty", "Audio file is too short (minimum 10ms)".
std::expected<std::vector<TransientCandidate>, std::string> detect_transients(const DecodedAudio& audio);
// The same for a file: load_audio's message when it cannot be decoded.
std::expected<std::vector<TransientCandidate>, std::string> detect_transients(const std::filesystem::path& path);

// Choosers over a list of hits; none for an empty list or when no hit
// qualifies (a hit qualifies by its detected type only: a snare asked of a
// loop of kicks is none, never the nearest kick). Ties go to the later hit,
// except the kick's (the earlier). The kick is the lowest by centroid among
// the kicks whose pitch was read, or among all kicks when none was.
std::optional<TransientCandidate> strongest_transient(std::span<const TransientCandidate> hits);
std::optional<TransientCandidate> lowest_kick_transient(std::span<const TransientCandidate> hits);
std::optional<TransientCandidate> strongest_snare_transient(std::span<const TransientCandidate> hits);
std::optional<TransientCandidate> brightest_hihat_transient(std::span<const TransientCandidate> hits);

// The hit an extraction takes: by slice index when given (the first hit when no
// index matches), else by the lower-cased type ("kick", "snare", "hihat"/"hat"
// by detected type, "one-shot"/"oneshot" the first, anything else the
// punchiest). Failure: "No transients detected in audio file" for an empty
// list, and for a kind the loop lacks a text naming the kind and what the
// loop holds ("The loop has no snare to extract; its 4 hits are: Kick 4").
std::expected<TransientCandidate, std::string> choose_transient(std::span<const TransientCandidate> hits,
                                                                std::string_view type,
                                                                std::optional<std::uint64_t> slice_index);

// A hit tuned to a key: the nearest way from the note's pitch class to the
// key's, -6..+6 semitones (a tritone is +6 when the key lies above within the
// octave), the key's pitch class written with a sharp and without octave, and
// the pitch moved with it. A key or note without a pitch class, or no shift,
// keeps the note (octave included) and its pitch.
struct KeyTuning {
  int shift = 0;
  std::string note;
  std::optional<float> pitch_hz;
};
KeyTuning tune_to_key(std::string_view key, const std::string& note, std::optional<float> pitch_hz);

// A key as extraction reports it: white space trimmed, letters in capitals.
std::string key_text(std::string_view key);

using ExtractTransientResult = records::ExtractTransientResult;

// Cuts one hit of the loop into output_dir/{stem}_{type}[_{note}][_{+n}st].wav,
// creating the folder first. The loop is decoded once. Failure: the folder's
// file-system text, load_audio's message, the detector's messages, "No
// transients detected in audio file", a cut that is silent (nothing is
// written), or save_wav's message.
std::expected<ExtractTransientResult, std::string> extract_transient(const std::filesystem::path& loop,
                                                                     std::string_view transient_type,
                                                                     std::optional<std::uint64_t> slice_index,
                                                                     const std::optional<std::string>& target_key,
                                                                     bool auto_tune, std::uint64_t target_pad,
                                                                     const std::filesystem::path& output_dir);

// tanh(x * 10^(-0.5/20) / peak) over the buffer when its peak exceeds 0.0001:
// the peak is brought to -0.5 dBFS and then rounded off by the curve (about
// 0.737). A quieter buffer is left as it is.
void soft_normalize(std::span<float> samples);

// Where the loop and duplicate tools write when the caller names no folder:
// $HOME/Music/MPC/{name}, which outlives the temporary folder that is emptied at
// boot (library rows and pads keep naming these files); without HOME, {name}
// inside the private per-user folder of dropped samples, which is made 0700
// here. Failure: the file-system text of that private folder.
std::expected<std::filesystem::path, std::string> tool_output_folder(std::string_view name);

}  // namespace sample_enhancer

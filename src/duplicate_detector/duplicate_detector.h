// Duplicate detection: samples that are copies or near-copies of each other,
// grouped under an original and labelled by how they were recognised (the same
// bytes, the same name and length, or the same sound); and re-voicing, which
// turns a duplicate into a distinct variant through one of eight tweak vibes.
//
// Samples are compared whatever their categories. Detection reads the
// records, each file's size and, where sizes agree, the files' bytes, and the
// start of the sounds whose records could be twins; it never
// changes anything and never fails. Everything runs on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/duplicate_replies.h"
#include "records/sample_info.h"

namespace duplicate_detector {

// The report's records (an item per sample, groups, the report) and the
// re-voicing result are the shared reply records.
using records::DuplicateGroup;
using records::DuplicateScanReport;
using records::DuplicateSoundItem;
using records::TweakDuplicateResult;
using records::TweakVibeInfo;

inline constexpr std::string_view kExactBinaryMatch = "Exact Binary Match";
inline constexpr std::string_view kSameNameMatch = "Identical Filename & Signature";
inline constexpr std::string_view kAcousticTwin = "Acoustic Twin (Same Frequency & Envelope)";

// One item per sample, in order, with the file's size as the file system
// reports it (no file is opened; 0 when that fails).
std::vector<DuplicateSoundItem> duplicate_feature_map(std::span<const records::SampleInfo> samples);

// Groups each sample with the later samples that match it, of any category:
//   - the same path on different pads (or on a pad and off it), or equal sizes,
//     equal 16-byte folds of the first 4 KiB, durations within 0.01 s and equal
//     contents: "Exact Binary Match", 1.0;
//   - the same file name after lower-casing, durations within 0.03 s:
//     "Identical Filename & Signature", 0.99;
//   - durations within 0.025 s, the same note or one of them empty, and the
//     same sound (same_sound below): "Acoustic Twin", 0.96 - min(2 * duration
//     difference, 0.04).
// Byte copies are settled first: every byte copy is a duplicate in the group
// of the first sample it copies, never another sound's twin or namesake. A
// sample with byte copies that matches an earlier one by name or sound is a
// duplicate in that earlier one's group and also the original of a group of
// its byte copies alone. Every other sample placed in a group is not compared
// again, and every duplicate is compared with its group's original only; each
// duplicate item carries its own kind and score, the group the kind of its
// last duplicate and the best score. Originals are visited in list order, so
// group numbering is stable. Partners are looked for by path and within a
// 0.03 s window of durations, so a large library is not compared pair by pair;
// a sound's trace is kept until its last comparison while the room for traces
// (kTraceRoom) lasts.
DuplicateScanReport find_duplicates(std::span<const records::SampleInfo> samples);

// Each duplicate's path mapped to the path of the sound it repeats, followed
// to the end: a byte copy of a sound that is itself another's twin maps to
// that other sound, as the sound does. Originals are not keys.
std::unordered_map<std::string, std::string> first_sound_of(const DuplicateScanReport& report);

// The bytes of sound traces a scan keeps at most (about 33,000 full traces);
// a trace let go for room is worked out again when it is needed.
inline constexpr std::size_t kTraceRoom = 192u << 20;
// The same scan with another room for traces: the report is the same whatever
// the room, only the time differs.
DuplicateScanReport find_duplicates(std::span<const records::SampleInfo> samples, std::size_t trace_room);

// Whether two files hold the same sound at any gain or after any leading
// silence: from the first sample at a tenth of its peak, 0.75 s of each mono
// signal averaged down to 8 kHz (kept in 8-bit steps of its peak) correlate by
// at least 0.95. A file that
// cannot be decoded, or is silent, is like no other.
bool same_sound(const std::string& a, const std::string& b);

// ---------------------------------------------------------------------------
// Tweak vibes

// The eight vibes in the order the UI offers them, "vintage_12bit" first and
// "tube_drive" last.
std::vector<TweakVibeInfo> tweak_vibes();

// Semitones beyond this are clamped: a shift of -200 would ask the resampler
// for a buffer millions of times the sound's length.
inline constexpr float kMaxTweakSemitones = 24.0f;

// Renders `source` through the vibe `tweak_vibe` into
// output_dir/{stem}_Vibe_{vibe}.wav: an optional pitch shift (the given
// semitones, clamped to +-24, a non-finite amount counting as none; else -2 for
// "pitch_drop_sub" and +3 for "pitch_lift_snap"), the vibe's chain settings, a
// soft normalisation to about 0.737, then measurements of the new file. The
// folder is created first. Failure: the folder's file-system text, "Audio file
// does not exist: {path}", load_audio's message, "Audio file is empty", or
// save_wav's message.
std::expected<TweakDuplicateResult, std::string> tweak_morph(const std::string& source, const std::string& tweak_vibe,
                                                             std::optional<float> semitones,
                                                             std::optional<std::uint64_t> target_pad,
                                                             const std::filesystem::path& output_dir);

}  // namespace duplicate_detector

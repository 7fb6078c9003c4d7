// The sample enhancer: the one way the engine turns WAV files into float audio
// and back, the enhancement chain with its vibe presets, sample measurements,
// waveform outlines, output-name templates and round-robin takes.
//
// Audio inside is interleaved 32-bit float, nominally -1..+1; integer WAV
// samples are read as value / 2^(bits-1). Every WAV file written here keeps the
// source's sample rate and channel count; a source below 24 bits is written as
// 16-bit PCM with a deterministic triangular dither (the same buffer always
// gives the same bytes), 24 bits or more (32-bit float included) as 24-bit PCM.
//
// Filters are second-order sections of the Audio EQ Cookbook forms, run in
// Direct Form I in single precision, each pass from zero state and each channel
// with a state of its own. The whole library is built without floating-point
// contraction or fast-math, so a given input gives the same bits on every run.
//
// Every function is synchronous, keeps no state between calls and takes no
// lock: call it from whatever thread serves the request. Failures are values
// (the message text the API shows); nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ownership/ownership.h"
#include "records/enhancer_params.h"
#include "records/enhancer_replies.h"

namespace sample_enhancer {

using records::EnhancerParams;

// ---------------------------------------------------------------------------
// Parameters and vibe presets

// The eight vibe names in the order the UI offers them ("Modern Trap" first,
// "Club" last). These are exactly the names preset_for_vibe recognises.
const std::array<std::string_view, 8>& vibe_names();

// The built-in setting of a vibe. The name is compared byte for byte (case and
// spaces count); any other name, the empty one included, gives "Modern Trap".
// The returned vibe_name is always the preset's own name.
EnhancerParams preset_for_vibe(std::string_view vibe);

// ---------------------------------------------------------------------------
// Filters

// One second-order section, coefficients already divided by a0, with its
// Direct Form I state: y = b0*x + b1*x1 + b2*x2 - a1*y1 - a2*y2.
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  float process(float x) {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  // Runs the section over a whole buffer in place, continuing from its state.
  void run(std::span<float> buf);
  void reset() { x1 = x2 = y1 = y2 = 0; }
};

// Audio EQ Cookbook designs at sample rate fs. w0 = 2*pi*f/fs, with sin and cos
// in single precision; `alpha` is given by the caller because each stage forms
// it its own way (sin(w0)/(2Q), or the shelf-slope form); `a` is the amplitude
// A = 10^(gain_dB/40) of the peaking and shelf forms. State starts at zero.
Biquad design_highpass(float fs, float freq, float alpha_div);  // alpha = sin(w0)/alpha_div
Biquad design_lowpass(float fs, float freq, float alpha_div);
Biquad design_peaking(float fs, float freq, float alpha_div, float a);
Biquad design_low_shelf(float fs, float freq, float a);   // shelf slope 1
Biquad design_high_shelf(float fs, float freq, float a);  // shelf slope 1

// Peaking bell at min(450, 0.49*fs) Hz, Q 1, +0.4 dB: the warmth of the third
// round-robin take.
Biquad warmth_bell(std::uint32_t sample_rate);

// ---------------------------------------------------------------------------
// The enhancement chain

// Runs the chain over interleaved frames: each channel separately with the same
// settings; an incomplete last frame is dropped. With 0 or 1 channels the whole
// buffer is one channel. For 2 channels with strict_mono_sub the low end is
// made mono below 120 Hz afterwards. Never fails; an empty input gives an empty
// result.
std::vector<float> process_buffer(std::span<const float> interleaved, std::uint32_t sample_rate, std::uint16_t channels,
                                  const EnhancerParams& params);

// The chain over one channel: DC removal, high-pass, mud cut, harshness cut,
// 200 Hz shelf, saturation, presence bell, low-pass, transient shaper, wow and
// flutter, output ceiling. Returns a buffer of the same length. Out-of-range
// settings are clamped, never refused. A stage whose frequency range is empty
// at a very low sample rate (a damaged header can claim one) is skipped.
std::vector<float> process_channel(std::span<const float> samples, std::uint32_t sample_rate,
                                   const EnhancerParams& params);

// Makes the stereo difference mono below `cutoff_hz` (fourth-order high-pass on
// the side signal), in place. Does nothing unless channels == 2.
void mono_sub_filter(std::span<float> interleaved, std::uint16_t channels, std::uint32_t sample_rate, float cutoff_hz);

// ---------------------------------------------------------------------------
// Measurements

using SampleMetrics = records::SampleMetrics;

// Levels, DC, eight-band profile, centroid, mud frequency and an instrument
// guess of an interleaved buffer. Levels take every sample as one sequence;
// the band profile and the mud search measure what each bell adds (output
// minus input) over at most 4,096 (mud: 2,048) frames of the mono mix at the
// full rate, from the first frame reaching a tenth of its peak. The length
// measure of the instrument rules counts every sample, so a stereo buffer reads
// as twice its duration. Never fails.
SampleMetrics compute_metrics(std::span<const float> samples, std::uint32_t sample_rate, std::uint16_t bit_depth,
                              std::uint16_t channels);

// The peak and RMS levels (dBFS) of a file a tool has just written, measured
// in the file (its samples as stored, after the rounding and dither of the
// write), so that a sound filed by one route shows the figures another route
// reads from it; `before`'s where the file cannot be read back.
struct FileLevels {
  float peak_db = 0.0f;
  float rms_db = 0.0f;
};
FileLevels written_levels(const std::filesystem::path& file, const SampleMetrics& before);

using WaveformData = records::WaveformData;

// Reads a WAV file and draws its outline with `num_points` points (clamped to
// 50..1000; a file shorter than that gets trailing zeros) and onset marks.
// Failure: the load_audio message, or "Audio file is empty".
std::expected<WaveformData, std::string> waveform_data(const std::filesystem::path& path, std::uint64_t num_points);

// ---------------------------------------------------------------------------
// Sample files

struct DecodedAudio {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;  // of the source file: 8, 16, 24, 32 ...
};

// Decodes a WAV file (damaged headers are repaired by the WAV reader). Samples
// of a truncated data chunk that cannot be read are left out. A header with 0
// channels or a sample rate below 1,000 Hz is refused. NaN and infinite float
// samples become 0. Failure: "Can't read
// {file name}: {reader's message}".
std::expected<DecodedAudio, std::string> load_audio(const std::filesystem::path& path);

// Writes interleaved samples as a PCM WAV file: 16-bit with deterministic TPDF
// dither when bit_depth < 24, else 24-bit without dither. Missing parent
// folders are created. The file is written beside the target under a temporary
// name and renamed over it when complete, so a failed write never destroys an
// existing file (reading and writing the same path is safe). A target that is
// a symbolic link is refused: no sound is written through a link, nor over
// one. A replaced file keeps its permission bits. The temporary file of a
// write cut short is swept by the next tool that writes into the folder. Every channel count from 1 to 4,096 is
// written as it is. Failure: the file-system or encoder error text.
std::expected<void, std::string> save_wav(const std::filesystem::path& path, std::span<const float> samples,
                                          std::uint32_t sample_rate, std::uint16_t bit_depth, std::uint16_t channels,
                                          const ownership::BeforePublish& before_publish = {});

// Where a tool writes a new sound that it would name `wanted`: that path when
// nothing is there or it holds the tool's own earlier output, else the first
// free name beside it ("stem 2.wav", "stem 3.wav"…); a link there counts as
// someone else's file. The folder part is resolved first (".", ".." and
// links, as far as it exists; a relative one against the working folder), so
// the path returned is the one the write really reaches. `taken` holds paths
// this run already gave out, as this function returned them. Failure: a name
// that is no file name ("", ".", ".."), a folder that cannot be resolved, or
// no free name.
std::expected<std::filesystem::path, std::string> tool_output_path(const std::filesystem::path& wanted,
                                                                   const std::set<std::filesystem::path>& taken = {});

// Notes a sound a tool writes to `target` from the finished file `finished`
// (see ownership::BeforePublish), so that a later run may replace it.
void note_tool_output(const std::filesystem::path& target, const std::filesystem::path& finished);

// save_wav to the path tool_output_path gives for `wanted`, published as a
// tool's new output (ownership::publish_output): a file saved under that name
// while the sound is written is kept, and the sound takes the next free name.
// Returns the path really written.
std::expected<std::filesystem::path, std::string> save_tool_wav(const std::filesystem::path& wanted,
                                                                std::span<const float> samples,
                                                                std::uint32_t sample_rate, std::uint16_t bit_depth,
                                                                std::uint16_t channels,
                                                                const std::set<std::filesystem::path>& taken = {});

using ProcessedSampleResult = records::ProcessedSampleResult;

// Load, measure, process_buffer, measure, save_wav (source rate, depth and
// channels). Input and output may be the same path. Failure: the message of
// load_audio or save_wav, unchanged.
std::expected<ProcessedSampleResult, std::string> enhance_file(const std::filesystem::path& input,
                                                               const std::filesystem::path& output,
                                                               const EnhancerParams& params,
                                                               const ownership::BeforePublish& before_publish = {});

// Puts a finished hidden file in place and answers the path it took (an
// ownership::publish_file call).
using Publisher = std::function<std::expected<std::filesystem::path, std::string>(const std::filesystem::path&)>;

// enhance_file whose finished sound `publish` puts in place, deciding its
// name at the move; the result names the file really written.
std::expected<ProcessedSampleResult, std::string> enhance_file_published(const std::filesystem::path& input,
                                                                         const std::filesystem::path& output,
                                                                         const EnhancerParams& params,
                                                                         const Publisher& publish);

// enhance_file as a tool's new output at `output` (a path tool_output_path
// gave): published beside a file saved under its name meanwhile, and the
// result names the file really written.
std::expected<ProcessedSampleResult, std::string> enhance_file_to_output(
    const std::filesystem::path& input, const std::filesystem::path& output, const EnhancerParams& params,
    const std::set<std::filesystem::path>& taken = {});

// The same from audio already decoded from `input`, with its metrics already
// measured (`pre`): a caller that measures a source before deciding where it
// goes decodes it once. Failure: the save_wav message.
std::expected<ProcessedSampleResult, std::string> enhance_decoded(const DecodedAudio& audio, SampleMetrics pre,
                                                                  const std::filesystem::path& input,
                                                                  const std::filesystem::path& output,
                                                                  const EnhancerParams& params,
                                                                  const ownership::BeforePublish& before_publish = {});

// enhance_decoded as a tool's new output (see enhance_file_to_output).
std::expected<ProcessedSampleResult, std::string> enhance_decoded_to_output(
    const DecodedAudio& audio, SampleMetrics pre, const std::filesystem::path& input,
    const std::filesystem::path& output, const EnhancerParams& params,
    const std::set<std::filesystem::path>& taken = {});

// Pitch shift by linear-interpolated resampling (no anti-alias filter): the
// length changes by 2^(-semitones/12). |semitones| < 0.001, or one frame or
// none, gives a copy. An incomplete last frame is not used. Never fails.
std::vector<float> pitch_shift_resample(std::span<const float> interleaved, std::uint16_t channels, float semitones);

// ---------------------------------------------------------------------------
// Output names

// Expands "{author}", "{kit}", "{instrument}", "{n}" (index + 1, with as many
// digits as the largest number of a batch of `batch_size` needs, at least two),
// "{name}" and "{vibe}" in that order, collapses "__" and "--" once,
// trims spaces, "-" and "_" from the ends; an empty result becomes instrument
// + "_" + n. Path separators, ":" and control characters in the result become
// "_", so the stem can never leave the folder it is written into. The caller
// adds the extension; check_file_name refuses "", "." and "..".
std::string format_output_name(std::string_view tmpl, std::string_view author, std::string_view kit,
                               std::string_view instrument, std::string_view name, std::string_view vibe,
                               std::uint64_t index, std::uint64_t batch_size = 0);

// Removes leading and trailing spaces, "-" and "_" (nothing else).
std::string trim_name_separators(std::string_view s);

// A file name safe to join to an output folder: separators, ":" and control
// characters replaced by "_"; "", "." and ".." refused with a message.
std::expected<std::string, std::string> check_file_name(std::string_view name);

// ---------------------------------------------------------------------------
// Round robins

using RoundRobinResult = records::RoundRobinResult;

// Four takes of one sample into `output_dir` (created with its parents), named
// {stem}_RR1.wav .. {stem}_RR4.wav: the source as it is, +3 cents with a high
// shelf, -3.5 cents with the warmth bell, and -0.5 dB with a 1.5 ms fade-in.
// Failure: "Source sample not found: {path}", the load_audio message, or the
// file-system / writer text (takes already written stay).
std::expected<RoundRobinResult, std::string> generate_round_robin(const std::filesystem::path& source,
                                                                  const std::filesystem::path& output_dir);

// ---------------------------------------------------------------------------
// Dropped samples: raw bytes the UI uploads when it has no path for a file

// Keeps Unicode letters and digits, spaces, "-", "." and "_" (in order, case
// unchanged); drops everything else, separators, ":" and quotes included.
std::string sanitize_upload_filename(std::string_view name);

// Where uploads go: $HOME/Music/MPC/Dropped_Samples, else a private (0700)
// per-user folder "MPC_Dropped_Samples-{uid}" in the system temporary folder.
std::filesystem::path drop_folder();

struct SavedUpload {
  std::string filepath;  // the file written, as text
  std::string filename;  // its name: the cleaned name, or the free one beside it
  std::uint64_t bytes_received = 0;
};

// Saves `bytes` unchanged as folder/clean(filename or "dropped_sample.wav"),
// or beside it under the first free name ("kick 2.wav"…) when that is taken:
// a drop replaces no file, neither the producer's nor an earlier drop of the
// same name, which may be a different sound. The file is written under a
// temporary name and moved in by a rename that never replaces (two drops at
// once each keep their file), and noted as the tool's. The result names the
// file really written. Failure: "Uploaded file is empty", "Cannot create drop
// directory: {os text}" or "Failed to save audio file: {text}".
std::expected<SavedUpload, std::string> save_dropped_sample(const std::optional<std::string>& filename,
                                                            std::string_view bytes,
                                                            const std::filesystem::path& folder);

// ---------------------------------------------------------------------------
// Small path helpers shared by the endpoints

// A path as text, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

// The folder or file that a request's text names as where a tool writes.
// Refused: a text that names no file (the system's "no such file" text), and
// a relative path, which would land in the engine's working folder, a place
// the producer never chose. Resolving it is tool_output_path's.
std::expected<std::filesystem::path, std::string> requested_output(std::string_view text);

// The default output of single-file enhancement: {parent}/{stem}_enhanced.{ext}
// ("sample" / "wav" when the stem / extension is missing or not valid text).
std::filesystem::path default_enhanced_path(const std::filesystem::path& input);

// The default folder of round robins: {parent or "."}/round_robin.
std::filesystem::path default_round_robin_dir(const std::filesystem::path& input);

}  // namespace sample_enhancer

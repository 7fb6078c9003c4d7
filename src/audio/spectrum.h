// Internal to the audio module: the figures the full analysis measures from the
// samples it reads (the first 30 seconds of a file), beyond peak and RMS.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "sound_identity/sound_identity.h"
#include "sound_identity/timbre.h"

namespace audio_engine::detail {

// The six bands the views show, in order: Sub 20-60 Hz, Low 60-250, Low-Mid
// 250-500, Mid 500-2k, High 2k-6k, Air 6k-20k.
inline constexpr std::array<float, 7> kBandEdges = {20, 60, 250, 500, 2000, 6000, 20000};

struct Spectrum {
  std::array<float, 6> band_pct{};  // share of the energy between 20 Hz and 20 kHz, percent
  float centroid_hz = 0;            // power-weighted mean frequency
  float rolloff_hz = 0;             // frequency below which 85 % of the energy lies
  float bandwidth_hz = 0;           // power-weighted spread around the centroid
  float flatness = 0;               // geometric over arithmetic mean of the power, 0 (a tone) to 1 (noise)
  // Only with frame_bands (spectrum_frames): how far the strongest bin from
  // 40 Hz to 5 kHz stands above their mean, dB, and its log frequency.
  float crest_db = 0;
  float peak_log_hz = 0;
};

// The mean power spectrum of a mono signal (Hann-windowed frames of 8192
// samples, half overlapping; a signal shorter than a frame is one frame
// windowed over its own length), summarised. Silence gives all zeros.
Spectrum spectrum_of(std::span<const float> mono, std::uint32_t sample_rate);
// The same with frames of `frame` samples (an even number), half overlapping.
// With `frame_bands`, each frame's power in the timbre bands (below) too.
inline constexpr std::size_t kTimbreBands = 16;
using BandPowers = std::array<double, kTimbreBands>;
Spectrum spectrum_frames(std::span<const float> mono, std::uint32_t sample_rate, std::size_t frame,
                         std::vector<BandPowers>* frame_bands = nullptr);

// The brightness the scan stores: the power-weighted mean frequency (20 Hz to
// 20 kHz) of one Hann-windowed frame of 2,048 samples per 48 kHz of rate
// (at most 8,192) from the sound's onset (its first sample at a tenth of its
// peak), the same figure as spectrum_of's centroid over that stretch. 0 for
// silence.
float onset_centroid_hz(std::span<const float> mono, std::uint32_t sample_rate);
// That same frame's centroid, with the share of its energy in each of the six
// bands (summing to 1) and its flatness; `measured` false (all zeros) for
// silence.
// Also the frame's power in the timbre bands and the frequency below which
// 85 % of its energy lies.
struct OnsetSpectrum {
  float centroid_hz = 0;
  std::array<float, 6> band_share{};
  float flatness = 0;
  bool measured = false;
  BandPowers bands{};
  float rolloff_hz = 0;
  float crest_db = 0;  // as Spectrum's, with the timbre only
  float peak_log_hz = 0;
};
// The timbre bands and the roll-off only `with_timbre`.
OnsetSpectrum onset_spectrum(std::span<const float> mono, std::uint32_t sample_rate, bool with_timbre = false);
// The spectrum of 2,048 real samples as the KissFFT build we link gives it,
// bit for bit: 1,025 bins, each its real and imaginary part side by side in
// `out`. The brightness frame at 44.1 and 48 kHz.
void real_fft_2048(const float* in, float* out);
// The power of each of `count` bins laid out as real_fft_2048 lays them out
// (real and imaginary part side by side): r * r + i * i in double.
void bin_powers(const float* bins, std::size_t count, double* power);
// How many frames from the start onset_centroid_hz can look at, at a sample
// rate: the onset within four frames' worth, then one frame from it.
std::size_t onset_centroid_frames(std::uint32_t sample_rate);

// Milliseconds from the loudest moment to the last at which the level (the
// largest magnitude in blocks of 5 ms) is still within 40 dB of it: how long
// the sound rings. 0 for silence.
float decay_ms(std::span<const float> amplitude, std::uint32_t sample_rate);

// Fraction of neighbouring samples whose signs differ.
float zero_crossing_rate(std::span<const float> mono);

// Time from the onset (the first frame at a tenth of the peak) to the first
// frame at nine tenths of the peak, in milliseconds, over the per-frame
// largest magnitude of the channels. 0 for silence.
float attack_ms(std::span<const float> amplitude, std::uint32_t sample_rate);

// What sound_identity reads of a sound, measured from the first frames of
// its first channel (`head`, at most identity_head_frames of them) with the
// offset of that head taken out, and from what the caller measured of the
// whole file (length, peak, RMS, pitch). `brightness_hz` and the bands are
// the onset frame's (onset_spectrum); attack, decay, zero crossings and the
// AC level are the head's: the zero crossings over the part that sounds (the
// onset to where the level has fallen 40 dB), the AC level the RMS of the
// loudest 50 ms.
// With `timbre`, what sound_identity::identify reads beside the Features
// (sound_identity/timbre.h), in this order (kTimbreCount values):
//  - the onset frame's band cepstrum: the DCT (coefficients 1 to 10) of the
//    log energy share of kTimbreBands bands spaced evenly in log frequency
//    from 30 Hz to 16 kHz, as mel-frequency cepstra are made; then the same
//    of the body's mean spectrum;
//  - those log band shares themselves, of the onset frame, then of the body;
//  - the roll-offs (85 % of the energy below, log Hz) of the onset and body;
//  - the body's level against the onset frame's, dB;
//  - how far the body's lowest (below 250 Hz) and highest (above 4 kHz)
//    energy falls from its first frame to its last, dB;
//  - the level of the 5 ms blocks 25, 50, 100, 200, 400 and 800 ms after
//    the loudest one, dB against it (-80 when gone or past the head);
//  - the shape figures spectrum.cpp's put_shape lists (kTimbreShape): the
//    bursts and fine levels of the first 100 ms, how long the ring lasts,
//    how the body's colour changes and how strong a tone peak it holds.
// Empty when the body was not measured (a sound shorter than the onset
// frame and a quarter of the next).
inline constexpr std::size_t kTimbreCepstra = 10;
// put_shape's figures, in their order from kTimbreShapeBegin on.
enum class Shape : std::size_t {
  bursts,
  burst_rise_db,
  burst_span_ms,
  loudest_log_ms,
  first_ms_db,
  after_3ms_db,
  after_6ms_db,
  after_12ms_db,
  after_20ms_db,
  ring_20db_log_ms,
  ring_30db_log_ms,
  ring_50db_log_ms,
  level_1200ms_db,
  level_1600ms_db,
  first_band_centroid,
  first_band_flatness,
  last_band_centroid,
  last_band_flatness,
  onset_crest_db,
  onset_peak_log_hz,
  body_crest_db,
  body_peak_log_hz,
  count
};
inline constexpr std::size_t kTimbreShape = static_cast<std::size_t>(Shape::count);
inline constexpr std::size_t kTimbreShapeBegin = 2 * kTimbreCepstra + 2 * kTimbreBands + 2 + 1 + 2 + 6;
// Then the gate's figures (spectrum.cpp's put_gate), in sound_identity's
// order (sound_identity::Gate), last.
inline constexpr std::size_t kTimbreGateBegin = kTimbreShapeBegin + kTimbreShape;
inline constexpr std::size_t kTimbreCount = kTimbreGateBegin + sound_identity::kGateFigures;
struct WholeSound {
  float duration = 0.0f;
  float peak_db = -120.0f;
  float rms_db = -120.0f;
  std::optional<float> pitch_hz;
  // The head holds 8- to 24-bit integer samples as the WAV reader decodes
  // them, which are summed without testing each (sum_of_pcm).
  bool pcm_head = false;
};
// With `needs` short of everything (sound_identity::measures_needed), only
// what it names is measured: the AC level always; the onset frame's
// brightness, bands and flatness for the note of a pitched sound, and the
// body's figures where the note turns on them; the rest stays unknown (its
// default), the timbre empty.
sound_identity::Features identity_features(std::span<const float> head, std::uint32_t sample_rate,
                                           const WholeSound& whole, std::vector<float>* timbre = nullptr,
                                           sound_identity::Needs needs = sound_identity::Needs::everything);
// identity_features' first pass over its head: each sample less `offset`
// (into `centred`), and each block of `step` samples' energy (the float sum
// of squares, in four lanes as an SSE2 build of one pass sums it) and
// largest magnitude, appended. head_blocks takes the numbers in wider lanes
// and several blocks side by side, the same figures bit for bit; a head
// holding a value that is not a number goes through the one pass.
void head_blocks(std::span<const float> head, float offset, std::size_t step, float* centred,
                 std::vector<double>& blocks, std::vector<float>& tops);
void head_blocks_in_one_pass(std::span<const float> head, float offset, std::size_t step, float* centred,
                             std::vector<double>& blocks, std::vector<float>& tops);
// How many frames from the start identity_features looks at: 2 s.
std::size_t identity_head_frames(std::uint32_t sample_rate);
// The one rate the identity's figures are measured at: a head at another
// rate is resampled to it first (to_analysis_rate), so that the same
// recording at 22.05, 48 or 96 kHz measures as it does at 44.1.
inline constexpr std::uint32_t kAnalysisRate = 44100;
// `head` resampled to kAnalysisRate into `out`; false (and `out` empty) when
// it cannot be.
bool to_analysis_rate(std::span<const float> head, std::uint32_t sample_rate, std::vector<float>& out);

// What the scan measures of a file for sound_identity, the timbre with the
// features, as the scan measures them: the identity benchmark's table. None
// when the file does not decode.
struct MeasuredSound {
  sound_identity::Features features;
  std::vector<float> timbre;
};
std::optional<MeasuredSound> measure_for_identity(const std::filesystem::path& path);

// Stereo width from the energies of mid (L+R)/2 and side (L-R)/2 of the first
// two channels: 2 side / (mid + side), held to 0..1. Identical channels give
// 0, unrelated channels of equal level about 1. Silence gives 0.
float stereo_width(double mid_energy, double side_energy);

}  // namespace audio_engine::detail

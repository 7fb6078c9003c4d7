// audio_engine: what the engine knows about a sound without a person listening.
//
// - quick analysis: one file into a SampleInfo from its header, its name, its
//   pitch and brightness and its peak and RMS levels, streamed in one pass,
//   fast enough for every file of a large collection, with what the sound is
//   (sound_identity) stored as its category and type;
// - note naming: notes written in file names, pitch detection (normalised
//   autocorrelation at a coarse rate, sharpened at the full one), pitch
//   classes of note names;
// - description lines stored as a sound's tags;
// - full analysis of one file (levels, a 64-point envelope, attack, decay,
//   spectra, pitch and stereo width measured), through libsndfile for the
//   formats our WAV reader does not take;
// - the kit quality report (tonal root, clashes, core categories, kick/808);
// - folder listing and scanning into the library with resumable checkpoints.
//
// Every function here answers. A figure that could not be measured is left
// unknown (no pitch, an empty note, 0), never filled with a default.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/wav_io.h"
#include "db/library_db.h"
#include "records/kit_reports.h"
#include "records/library_replies.h"
#include "records/sample_info.h"
#include "sound_identity/sound_identity.h"

namespace audio_engine {

// ---- notes and pitch --------------------------------------------------------
struct Pitch {
  float hz = 0.0f;
  std::string note;  // "C", "F#", "A1", "C#3": sharps only
  bool operator==(const Pitch&) const = default;
};

// A note written as a whole token of the name, with its octave or its
// accidental ("Lead C3 (wet).wav" -> C3, "Stab Db.wav" -> C#, "808_F#1" ->
// F#1); a lone letter is no note ("groove_A.wav"). The Hz is the note's own
// frequency (octave 1 when the name gives none): what the name says, never a
// measurement.
std::optional<Pitch> note_from_filename(std::string_view filename);
// A tempo the file name states: a number of 40-300 written next to the word
// "bpm" ("83bpm", "120 BPM", "Loop_92_bpm", "bpm-92"); none otherwise.
std::optional<std::uint32_t> tempo_from_filename(std::string_view filename);
// The fundamental of a block of mono samples (full scale +-1) between 26 and
// 1,200 Hz at any sample rate, or none when the block holds no clear period.
// The block is read as it is given: a hit's click and sweep count.
std::optional<Pitch> pitch_to_note_name(std::span<const float> samples, std::uint32_t sample_rate);
// The pitch a sound settles on, from its mono samples from the start: read
// past its attack (its loudest moment in the first 150 ms, then 40 ms), in
// windows of 160 ms 100 ms apart: the latest that is within 30 dB of the
// loudest answers, else the first. None for noise, silence and sounds too
// short. `pcm`: the samples are 8- to 24-bit integer ones as the WAV reader
// decodes them, whose sums need no test (detail::sum_of_pcm).
std::optional<Pitch> sound_pitch(std::span<const float> mono, std::uint32_t sample_rate, bool pcm = false);
// How many frames from the start sound_pitch looks at, at a sample rate.
std::size_t pitch_head_frames(std::uint32_t sample_rate);
// The note nearest a frequency, named as everywhere in the engine: MIDI 60 is
// "C4", 38 "D2", sharps only; none outside MIDI 0-127.
std::optional<Pitch> pitch_of_hz(double hz);
// The name of a MIDI note in that convention ("D2" for 38); empty outside 0-127.
std::string midi_note_name(int midi);
// 0-11 from C; none for text that does not start with a note letter.
std::optional<int> note_pitch_class(std::string_view note);

// The pitch measured from the file's audio (channels averaged) as
// sound_pitch reads it, or none when the file cannot be decoded or holds no
// clear pitch. Never taken from the name, never a default.
std::optional<Pitch> measure_pitch(const std::filesystem::path& path);
// The first `seconds` of a file's audio, channels averaged; none when the file
// cannot be decoded.
struct MonoHead {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
};
std::optional<MonoHead> read_mono_head(const std::filesystem::path& path, float seconds);
// The nearest MIDI note of a frequency (A4 = 440 Hz = 69), or none outside 0-127.
std::optional<std::uint8_t> midi_note_of(float hz);

// Short lines describing a sound: key, pitch, role, envelope, tone, format,
// texture. A loop's "BPM" line is left out when the tempo is 0 (not known).
std::vector<std::string> describe_sample(std::string_view filename, std::string_view category, std::string_view note,
                                         float pitch_hz, float duration, float brightness, std::uint32_t bpm,
                                         std::uint32_t sample_rate, std::uint16_t bit_depth);

// ---- analysis ---------------------------------------------------------------
// The quick record of a file: format from the header (our WAV reader, else
// libsndfile), peak and RMS measured over every sample in one streamed pass,
// tempo from the name (0 when the name states none), pitch as sound_pitch
// reads the first channel (none for a loop; the note is the name's when it
// states one, else the measured one, else empty), brightness the onset's
// spectral centroid. Never fails: a file that no reader decodes, or whose
// reading throws, gets no figure made up (format, length and brightness 0, no
// pitch), levels of -60 dB, and `readable` false.
struct ScannedFile {
  records::SampleInfo sample;
  bool readable = false;
  // The file's size and modification time as the open saw them, before
  // anything was read (by our WAV reader or by libsndfile); for a file that
  // does not open, as a stat saw them; none for one that is not a regular
  // file.
  std::optional<db::FileStamp> opened;
};
ScannedFile scan_file(const std::filesystem::path& path);
// What a stretch of mono samples is, measured as the scan measures a file of
// them that holds nothing else (levels, pitch, the identity's features and
// timbre) and typed by the measured rule alone: a loop's hit, read from where
// it begins to where the next one does.
sound_identity::Identity identify_samples(std::span<const float> mono, std::uint32_t sample_rate);
// What the sound of a file is: its name's role word, else (a name that says
// nothing, or only "808") what the scan measures of it, as the library
// stores it. None for a file whose name says nothing and that no reader
// decodes.
std::optional<sound_identity::Identity> file_identity(const std::filesystem::path& path);
records::SampleInfo quick_analyze(const std::filesystem::path& path);
// That record of a file that could not be read, without opening the file.
records::SampleInfo fallback_sample(const std::filesystem::path& path);
// The full analysis of a file that our WAV reader or libsndfile decodes (WAV,
// AIFF, FLAC, MP3). Everything measured covers the first 30 seconds, the span
// reported as analysed: levels, waveform, attack (onset to nine tenths of the
// peak), the six band energies, centroid, rolloff, bandwidth and flatness of
// the mean spectrum (KissFFT), zero crossings, and the stereo width from mid
// and side energy (none for a mono file). The tempo is the name's, 0 when it
// states none. Failure, also when decoding throws: "Could not decode
// {file name}."
std::expected<records::AudioDetail, std::string> measure_detail(const std::filesystem::path& path);
// Never fails: what measure_detail measures, else the fall-back record (format
// defaults, a made-up envelope, levels not measured).
records::AudioDetail analyze_detail(const std::filesystem::path& path);

// The layout and length (samples over all channels) of a sound as our WAV
// reader, else libsndfile, opens it, without decoding it; none when neither
// opens it.
struct SoundShape {
  wav_io::WavLayout layout;
  std::uint64_t total_samples = 0;
};
std::optional<SoundShape> probe_sound(const std::filesystem::path& path);

// ---- kit quality --------------------------------------------------------------
struct Kick808Check {
  float score = 0.0f;
  bool decoupled = false;
  std::string message;
};
Kick808Check kick_808_compatibility(const records::SampleInfo& kick, const records::SampleInfo& bass);
records::KitQualityReport kit_quality_report(const std::vector<records::SampleInfo>& kit);
// Whether a report passes: tonal share at least 0.75, kick and 808 apart, no
// core category missing, no sound repeated and no role left without a sound.
bool strict_verdict(const records::KitQualityReport& r);

// ---- folders ------------------------------------------------------------------
// The audio files (wav, aif, aiff, flac, mp3 in any letter case) of a folder tree,
// sorted component by component in byte order. Each path is the folder text with
// the path below it joined by "/". A folder text that names an audio file gives
// that one path. Links to folders below the root are not followed. The tree is
// walked on `threads` threads (0: one per core).
std::vector<std::string> list_audio_files(const std::string& folder, unsigned threads = 1);

// Every audio file of the tree that a reader decodes, analysed, folder_path set
// to the folder text: a file no reader decodes is no sound to offer. The
// library is not touched.
std::vector<records::SampleInfo> analyze_folder(const std::string& folder);

struct ScanProgress {
  std::vector<records::SampleInfo> samples;  // analysed by this call, in list order
  // One flag per sample: 1 for a file that no reader decoded, stored as
  // unreadable (kept in the catalogue, never listed as a sound).
  std::vector<std::uint8_t> unreadable;
  // Files this call found unchanged since the library stored them (the same
  // size and modification time as the folder's last scan saw) and did not
  // read again; their rows stay as they are. They are in no list here but
  // count towards the checkpoint. A file stored as unreadable is never one:
  // it is read again each time.
  std::uint64_t unchanged = 0;
  // The files this call went through: analysed and stored, or unchanged.
  std::uint64_t covered() const { return samples.size() + unchanged; }
  std::uint64_t checkpoint_index = 0;
  std::uint64_t total_files = 0;
  std::string last_file;
  // The first library write that failed. The scan stops there: `samples` and
  // `checkpoint_index` then cover the batches that were stored.
  std::optional<std::string> write_error;
};

// Analyses the files of the sorted list from `start` on and stores them in the
// library batch by batch (batch_size 0 counts as 1), each batch followed by the
// folder's checkpoint with status "in_progress". A file whose size and
// modification time equal those the library stored for it from this folder's
// last scan is not read again (ScanProgress::unchanged). Files are analysed in parallel
// (`threads` 0: one per core) while batches are written in list order, so a
// stored checkpoint never counts a file whose batch is not stored. Library
// errors are swallowed.
ScanProgress scan_folder_from_checkpoint(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                                         const db::LibraryDb& library, unsigned threads = 0);
ScanProgress scan_folder(const std::string& folder, std::uint64_t start, std::uint64_t batch_size,
                         const db::LibraryDb& library, unsigned threads = 0);

// ---- helpers shared with the handlers ---------------------------------------
// A path as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace audio_engine

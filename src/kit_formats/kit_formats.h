// Portable kit formats: the sixteen kit destinations, and the exporter and
// importer of the portable kit package.
//
// A portable kit is a folder named "<kit> - <destination id>" holding the
// user's sounds converted to 44.1 kHz / 16-bit (WAV, or mono AIFF for the one
// destination that wants it), numbered in selection order, plus three small
// text files: the manifest kit.json, the pad map pad-map.csv and the notes
// IMPORT.txt. For the MPC destination the package is a drum expansion with the
// same three files added. The importer reads such a package back, or an MPC
// track-data kit, or a folder of loose WAV/AIFF files.
//
// The exporter builds everything in a hidden ".kit-stage-<hex>" folder inside
// the output folder and makes the kit visible with one rename that never
// replaces an existing entry; the stage folder is removed whatever happens.
//
// Every operation is a plain blocking call without shared state: the HTTP
// handlers run them on worker threads, the command-line mode on its main
// thread. Failures come back as one message text for the user.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/kit_format_replies.h"
#include "records/kit_format_requests.h"

namespace kit_formats {

// ---------------------------------------------------------------------------
// The catalogue.

// One kit destination (the record the catalogue route encodes).
using KitFormat = records::KitFormat;

// The catalogue as it is compiled into the program: one JSON array, the same
// file the web UI bundles (src/kit_formats/catalog.json).
std::string_view catalog_text();

// The sixteen entries, decoded afresh on every call (no cache, no lock).
std::vector<KitFormat> format_catalog();

// The entry whose id equals `id` byte for byte, or nothing.
std::optional<KitFormat> find_format(std::string_view id);

// The whole catalogue as the record GET /api/kit-formats answers with.
records::KitFormatCatalog catalog_reply();

// ---------------------------------------------------------------------------
// Audio conversion.

inline constexpr std::uint32_t kTargetRate = 44'100;
inline constexpr int kHalfWidth = 32;
inline constexpr int kPhases = 1'024;
inline constexpr double kCutoffFactor = 0.94;

// Interleaved float samples as read from a source file.
struct DecodedSound {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Interleaved 16-bit samples at 44,100 Hz.
struct ConvertedSound {
  std::vector<std::int16_t> samples;
  std::uint16_t channels = 1;
  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads a WAV file through the engine's WAV reader (header repair included).
std::expected<DecodedSound, std::string> decode_wav(const std::filesystem::path& path);
// The largest source file one sound may come from.
inline constexpr std::uint64_t kMaxSoundBytes = 67'108'864;  // 64 MiB

// Reads an uncompressed 16-bit PCM AIFF file (our own reader); at most
// kMaxSoundBytes + 1 bytes are read, and a longer source is refused with the
// per-sound size message.
std::expected<DecodedSound, std::string> decode_aiff(const std::filesystem::path& path);
// The AIFF parser over bytes already in memory.
std::expected<DecodedSound, std::string> parse_aiff(std::span<const std::uint8_t> bytes);

// Big-endian signed 16-bit samples to floats (value / 32768); an odd trailing
// byte is ignored.
std::vector<float> pcm16_be_to_f32(std::span<const std::uint8_t> bytes);

// One tap of the Hann-windowed sinc at source offset k and fraction f.
double sinc_kernel(int k, double f, double cutoff, int half_width);

// `phases` rows of 2 × half_width taps (offsets 1 − half_width … half_width),
// flattened row by row; every row sums to one.
std::vector<double> window_sinc_table(int half_width, double cutoff, int phases);

// Resamples to 44,100 Hz and rounds to 16 bits; `mono` folds the channels to
// their mean first. A source already at 44,100 Hz is only re-quantized.
ConvertedSound resample_to_44k(const DecodedSound& sound, bool mono);

// Canonical 44-byte-header PCM WAV at 44,100 Hz.
std::expected<void, std::string> write_wav16(const std::filesystem::path& path, const ConvertedSound& sound);
// Mono 16-bit AIFF at 44,100 Hz, assembled in memory and written in one piece.
std::expected<void, std::string> write_aiff_mono16(const std::filesystem::path& path, const ConvertedSound& sound);

// ---------------------------------------------------------------------------
// Export.

// Everything write_portable_kit works with; all borrowed.
struct ExportContext {
  const std::filesystem::path& staging_dir;
  const std::vector<std::string>& sample_paths;
  const KitFormat& format;
  const std::string& kit_name;  // sanitized
};

// The whole export of the request (consumed). A blank `output_dir` selects
// "Format Exports" under the MPC export's default root.
std::expected<records::KitExport, std::string> export_kit(records::ExportRequest req);

// Everything after the staging folder exists: conversion, package files and
// the MPC program for the native kind, all written inside the staging folder.
// Returns the folder there that holds the finished kit (the staging folder
// itself, or the MPC kit folder the native kind writes inside it).
std::expected<std::filesystem::path, std::string> write_portable_kit(const ExportContext& ctx);

// ---------------------------------------------------------------------------
// Import.

// Reads a kit folder back: its kit name, destination id and sounds.
std::expected<records::KitImport, std::string> import_folder(std::string_view source_dir);

}  // namespace kit_formats

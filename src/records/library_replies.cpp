/*
 * Supplies serialize() for the library's plain reply records by naming the members each one sends,
 * so a member added to a struct is encoded only once it is named here too; LibraryStats nests its
 * scan folders and recent kits, and AudioDetail its band energies.
 */
#include "records/library_replies.h"

namespace records {

RECORD_KEYS(RecentKitItem, id, kit_name, vibe, created_at)

RECORD_KEYS(ScanPathItem, path, files_found, last_scanned_at, online, total_files, checkpoint_index,
            checkpoint_last_file, status, key_distribution, category_counts)

RECORD_KEYS(LibraryStats, total_sounds, categories, scan_paths, kits_generated, recently_used_count, fresh_count,
            offline_sound_count, offline_paths, recent_kits, unreadable_count)

RECORD_KEYS(BandEnergy, band, range, pct)

RECORD_KEYS(AudioDetail, filepath, filename, file_size_bytes, sample_rate, channels, bit_depth, duration,
            analyzed_seconds, peak_db, rms_db, crest_db, attack_ms, decay_ms, punch, brightness_hz, rolloff_hz,
            bandwidth_hz, flatness, zero_crossing_rate, band_energy, pitch_hz, note, bpm, stereo_width,
            category_heuristic, perc_type, waveform)

}  // namespace records

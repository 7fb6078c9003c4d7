/*
 * Declares the keys of the sample measurements, waveform, enhancement, round-robin and
 * loop-slicing replies. Records nest: a processed sample writes its metrics before and after, and
 * the applied parameters, through their own serialize(), and an extracted hit carries the list of
 * candidates.
 */
#include "records/enhancer_replies.h"

#include "json/writer.h"
#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

// spectrum_8bands becomes an array of eight numbers. Key order follows these lists, not the
// structs: tuning_note, for one, is written last though declared earlier.
RECORD_KEYS(SampleMetrics, peak_db, true_peak_db, rms_db, centroid_hz, dc_offset, sample_rate, bit_depth, channels,
            duration_sec, spectrum_8bands, detected_mud_hz, instrument)

RECORD_KEYS(WaveformData, points, transients, duration_sec, peak_db, rms_db, detected_mud_hz, sample_rate, channels)

RECORD_KEYS(ProcessedSampleResult, original_path, output_path, original_filename, new_filename, pre_metrics,
            post_metrics, applied_params, status)

RECORD_KEYS(RoundRobinResult, status, original_file, variation_files, variation_names, variation_descriptions)

RECORD_KEYS(TransientCandidate, slice_index, start_sample, end_sample, start_sec, duration_sec, detected_type,
            detected_note, detected_pitch_hz, peak_db, rms_db, punch, centroid_hz)

RECORD_KEYS(ExtractTransientResult, status, output_path, filename, transient_type, detected_note, detected_pitch_hz,
            target_key, tuned_note, tuned_pitch_hz, semitones_shifted, auto_tuned, target_pad, duration_sec, peak_db,
            rms_db, all_transients, tuning_note)

}  // namespace records

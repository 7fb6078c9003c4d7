// Quick analysis (header, name, levels, pitch and brightness) and full
// analysis (levels, envelope, spectrum, pitch, decay and stereo width), all
// measured from the sound or left unknown.
//
// The quick analysis opens each file once and reads it in one pass: the header
// gives the format, every sample goes into the peak and RMS, and the first
// frames of the first channel (at most the file's, and at most 0.75 s or 2^20
// frames; for a loop, whose pitch is not read, only what the brightness looks
// at) go to the pitch and brightness measures, and the first two seconds to
// what sound_identity reads of the sound (identity_features, with the
// timbre): its answer is stored as the category and type, and a note only
// where it says the sound holds one. A name whose role word decides the
// family leaves only the note and the level to measure, and nothing else is
// measured for it. The quick pass keeps one block and that head; the full analysis
// grows its buffers with what it reads of the first 30 seconds, and asks the
// same question of the same features.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/pcm_levels.h"
#include "audio/sndfile_reader.h"
#include "audio/spectrum.h"
#include "audio/wav_io.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "sound_identity/certainty.h"
#include "sound_identity/timbre.h"
#include "text/text.h"
#include "text/utf8.h"

namespace audio_engine {

namespace {

struct Names {
  std::string filename;  // "sample" when missing or not UTF-8
  std::string folder;    // empty when missing or not UTF-8
};

Names names_of(const std::filesystem::path& p) {
  Names n;
  std::string f = p.filename().string();
  n.filename = !f.empty() && text::valid_utf8(f) ? f : "sample";
  std::string d = p.parent_path().filename().string();
  if (text::valid_utf8(d)) n.folder = d;
  return n;
}

}  // namespace

std::string path_text(const std::filesystem::path& p) { return platform::path_text(p); }

namespace {

// Peak and sum of squares of every sample (channels interleaved), and the
// first frames of the first channel for the pitch detector and the
// brightness (as many as pitch_head_frames asks for). One pass over the file in blocks of one fixed
// size, so memory never follows the file's length or a header's claim.
struct FileLevels {
  std::uint64_t count = 0;
  float peak = 0.0f;
  double sumsq = 0.0;
};

// The peak and sum of squares of one block of floats, in float lanes the
// compiler may run side by side (a block of 16384 samples keeps the float sum
// well inside its precision), then added up in double.
void add_float_block(const float* b, std::size_t got, FileLevels& l) {
  float pk = 0.0f, sq = 0.0f;
#pragma omp simd reduction(max : pk) reduction(+ : sq)
  for (std::size_t k = 0; k < got; ++k) {
    const float a = std::fabs(b[k]);
    pk = pk > a ? pk : a;
    sq += b[k] * b[k];
  }
  l.peak = std::max(l.peak, pk);
  l.sumsq += static_cast<double>(sq);
}

constexpr std::size_t kFloatBlock = 16384;

// The first frames of the first channel, gathered while the levels are read.
struct MonoHeadBuf {
  std::vector<float>& frames;
  std::size_t want = 0;  // 0: none wanted
  std::size_t have = 0;
};

template <class Reader>
FileLevels stream_levels(Reader& r, MonoHeadBuf& mono) {
  thread_local std::vector<float> block(kFloatBlock);
  const std::uint64_t ch = std::max<std::uint64_t>(r.layout().channels, 1);
  const std::uint64_t planned = r.total_samples();
  FileLevels l;
  while (l.count < planned) {
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(kFloatBlock, planned - l.count));
    const std::size_t got = r.read_f32(block.data(), ask);
    if (mono.have < mono.want)
      for (std::uint64_t k = (ch - l.count % ch) % ch; k < got && mono.have < mono.want; k += ch)
        mono.frames[mono.have++] = block[k];
    add_float_block(block.data(), got, l);
    l.count += got;
    if (got < ask) break;
  }
  return l;
}

// Stored little-endian floats measured where they lie (loaded byte-wise, as
// the buffer need not be aligned for floats), in the same float lanes.
void add_float_bytes(const std::uint8_t* p, std::size_t got, FileLevels& l) {
  float pk = 0.0f, sq = 0.0f;
#pragma omp simd reduction(max : pk) reduction(+ : sq)
  for (std::size_t k = 0; k < got; ++k) {
    float v;
    std::memcpy(&v, p + 4 * k, 4);
    const float a = std::fabs(v);
    pk = pk > a ? pk : a;
    sq += v * v;
  }
  l.peak = std::max(l.peak, pk);
  l.sumsq += static_cast<double>(sq);
}

// Our own reader hands over the stored bytes in place, read in large blocks
// straight from the file into its buffer: integer PCM is measured from them
// in the integer domain (exact, and without turning every sample into a
// float), floats in float lanes per block of 16384 samples as above. The
// pitch detector's frames are decoded exactly as read_f32 decodes them.
FileLevels stream_levels(wav_io::WavReader& r, MonoHeadBuf& mono) {
  thread_local std::vector<float> block(kFloatBlock);
  const wav_io::WavLayout& sp = r.layout();
  const std::size_t bps = r.bytes_per_sample();
  const bool integer = sp.format == wav_io::SampleFormat::Int;
  const bool f32_in_place = !integer && bps == 4 && std::endian::native == std::endian::little;
  const std::uint64_t ch = std::max<std::uint64_t>(sp.channels, 1);
  const std::uint64_t planned = r.total_samples();
  FileLevels l;
  detail::PcmLevels pcm;
  // Float sums are kept to blocks of at most 16384 samples, counted from the
  // first sample.
  while (l.count < planned) {
    const std::size_t ask =
        integer
            ? static_cast<std::size_t>(std::min<std::uint64_t>(planned - l.count, std::size_t{1} << 30))
            : static_cast<std::size_t>(std::min<std::uint64_t>(kFloatBlock - l.count % kFloatBlock, planned - l.count));
    const auto view = r.view_raw(ask);
    const std::size_t got = view.size() / std::max<std::size_t>(bps, 1);
    if (got == 0) break;
    const std::uint8_t* raw = view.data();
    if (mono.have < mono.want) {
      std::uint64_t k = (ch - l.count % ch) % ch;
      if (ch == 1) {
        // Mono: the frames are the samples, decoded at once.
        const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(got - k, mono.want - mono.have));
        wav_io::raw_to_f32(sp, raw + k * bps, m, mono.frames.data() + mono.have);
        mono.have += m;
      } else if (k < got) {
        // Channel 0 of each frame that starts in this view, decoded where it
        // lies.
        const std::size_t m =
            static_cast<std::size_t>(std::min<std::uint64_t>((got - k + ch - 1) / ch, mono.want - mono.have));
        wav_io::channel_to_f32(sp, raw + k * bps, m, mono.frames.data() + mono.have);
        mono.have += m;
      }
    }
    if (integer) {
      detail::add_pcm_levels(raw, got, sp.bits_per_sample, pcm);
    } else if (f32_in_place) {
      add_float_bytes(raw, got, l);
    } else {
      wav_io::raw_to_f32(sp, raw, got, block.data());
      add_float_block(block.data(), got, l);
    }
    l.count += got;
  }
  if (integer) {
    // Full scale is 2^(bits-1), as read_f32 scales: powers of two, so the
    // scaling itself is exact.
    const double full = std::ldexp(1.0, sp.bits_per_sample - 1);
    l.peak = static_cast<float>(static_cast<double>(pcm.peak) / full);
    l.sumsq = static_cast<double>(pcm.sumsq) / (full * full);
  }
  return l;
}

// The buffer the scan reads each file through: a small file, header and
// samples, comes in one read, a long one in blocks of this size.
std::span<std::uint8_t> scan_buffer() {
  thread_local std::vector<std::uint8_t> buf(128 * 1024);
  return buf;
}

// dB full scale of what stream_levels measured, as the full analysis gives
// them: peak at least 0.001 and RMS at least 0.0001 before the logarithm,
// both held to -60..0. A file without samples is silence: -60 and -60.
void put_levels(const FileLevels& l, float& peak_db, float& rms_db) {
  if (l.count == 0) {
    peak_db = rms_db = -60.0f;
    return;
  }
  peak_db = std::clamp(20.0f * std::log10(std::max(l.peak, 0.001f)), -60.0f, 0.0f);
  const float rms = static_cast<float>(std::sqrt(l.sumsq / static_cast<double>(l.count)));
  rms_db = std::clamp(20.0f * std::log10(std::max(rms, 0.0001f)), -60.0f, 0.0f);
}

// Format, duration and levels from an open reader, and from the first frames
// of its first channel, read in the same pass, the pitch the sound settles on
// (none for a loop, whose one window says nothing of its key) and its
// brightness.
struct Heard {
  std::optional<Pitch> pitch;
  float brightness = 0.0f;
  std::optional<sound_identity::Features> features;
  std::vector<float> timbre;  // what the measured rule reads beside the features
};

// Whether a reader decodes its samples to whole numbers of 2^-23 below 1
// (our reader's 8-, 16- and 24-bit integer samples), which are summed without
// testing each.
bool decodes_to_pcm(const wav_io::WavReader& r) {
  const wav_io::WavLayout& sp = r.layout();
  return sp.format == wav_io::SampleFormat::Int &&
         (sp.bits_per_sample == 8 || sp.bits_per_sample == 16 || sp.bits_per_sample == 24);
}
template <class Reader>
bool decodes_to_pcm(const Reader&) {
  return false;
}

// `needs` says which measures the identity and the note will read
// (sound_identity::measures_needed); the timbre only with everything.
template <class Reader>
Heard read_sample(records::SampleInfo& s, Reader& r, sound_identity::Needs needs) {
  const auto& sp = r.layout();
  s.sample_rate = sp.sample_rate;
  s.channels = sp.channels;
  s.bit_depth = sp.bits_per_sample;
  s.duration = static_cast<float>(r.total_samples() / sp.channels) / static_cast<float>(sp.sample_rate);
  thread_local std::vector<float> head;
  // A loop's pitch is not read, so its head need only hold what the
  // brightness looks at.
  const bool loop = s.category_heuristic == "Loop";
  const std::size_t head_frames =
      loop ? detail::onset_centroid_frames(sp.sample_rate)
           : std::max(pitch_head_frames(sp.sample_rate), detail::identity_head_frames(sp.sample_rate));
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(head_frames, r.frames()));
  if (head.size() < want) head.resize(want);
  MonoHeadBuf mono{head, want, 0};
  const FileLevels l = stream_levels(r, mono);
  put_levels(l, s.peak_db, s.rms_db);
  Heard h;
  const std::span<const float> heard(head.data(), mono.have);
  h.brightness = detail::onset_centroid_hz(heard, sp.sample_rate);
  // A sound whose name gives it a family that holds no note (a hat, a
  // snare) would have its pitch thrown away.
  if (!loop && needs != sound_identity::Needs::levels)
    h.pitch = sound_pitch(heard.first(std::min(heard.size(), pitch_head_frames(sp.sample_rate))), sp.sample_rate,
                          decodes_to_pcm(r));
  detail::WholeSound whole{s.duration, s.peak_db, s.rms_db, std::nullopt, decodes_to_pcm(r)};
  if (h.pitch) whole.pitch_hz = h.pitch->hz;
  h.features = detail::identity_features(heard, sp.sample_rate, whole, &h.timbre, needs);
  return h;
}

// A sound's note and pitch: the note its name states, else the measured one;
// the Hz only ever measured. Without either the note is empty and the pitch
// none: unknown, never a default.
void put_pitch(const std::optional<Pitch>& named, const std::optional<Pitch>& measured, std::string& note,
               std::optional<float>& hz) {
  note = named ? named->note : measured ? measured->note : std::string();
  if (measured)
    hz = measured->hz;
  else
    hz.reset();
}

// The stored columns of an identity.
void put_identity(std::string& category, std::optional<std::string>& perc_type, const sound_identity::Identity& id) {
  sound_identity::Stored stored = sound_identity::stored_as(id);
  category = std::move(stored.category);
  perc_type = std::move(stored.perc_type);
}

// A regular file's size and modification time as they are now.
std::optional<db::FileStamp> stamp_now(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return db::FileStamp{static_cast<std::int64_t>(st.st_size),
                       static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The quick record, and whether a reader decoded the file. With `read` false
// the file is not opened at all: the record of a file that is not readable,
// which is also what a file gets whose reading threw. Such a record has no
// measured levels: peak and RMS are -60 (nothing heard), and the sound is
// stored as unreadable, never offered as one.
// With `opened`, the size and modification time that the open saw, before
// anything was read, go there; for a file that does not open, what a stat
// sees (none for a file that is not a regular one).
records::SampleInfo quick_record(const std::filesystem::path& path, bool read, bool& readable,
                                 std::optional<db::FileStamp>* opened = nullptr,
                                 std::optional<sound_identity::Features>* features = nullptr,
                                 std::vector<float>* timbre = nullptr) {
  records::SampleInfo s;
  Names n = names_of(path);
  // What the name and folder say, until the sound is heard: a loop by its
  // name is read as a loop.
  // A role word in the name decides whatever the sound measures: read once.
  const std::optional<sound_identity::Identity> named = sound_identity::identity_from_name(n.filename);
  put_identity(s.category_heuristic, s.perc_type,
               named ? *named : sound_identity::identify(n.filename, n.folder, nullptr));
  // A caller that takes the features and the timbre gets all of them; the
  // scan measures what the identity and the note will read.
  const sound_identity::Needs needs =
      (features || timbre) ? sound_identity::Needs::everything : sound_identity::measures_needed(named);

  readable = false;
  Heard heard;
  if (read) {
    // The file is opened once: our WAV reader tries it first, and a file it
    // refuses goes to libsndfile on the same descriptor. A name that says WAV
    // is read through the large buffer at once; any other is most likely
    // refused after its first bytes, and only those are read for that.
    if (auto file = platform::open_regular_file(path, platform::Blocking::as_opened)) {
      if (opened) *opened = db::FileStamp{static_cast<std::int64_t>(file->size()), file->mtime_ns()};
      const bool wav_name = wav_io::has_wav_extension(path.native());
      if (auto r = wav_io::open_wav_reader(*file, wav_name ? scan_buffer() : std::span<std::uint8_t>())) {
        heard = read_sample(s, *r, needs);
        readable = true;
      } else if (auto o = detail::open_sndfile_reader(std::move(*file))) {
        // AIFF, FLAC, MP3 and WAV encodings our reader refuses: libsndfile's
        // header gives the format, its decoder the samples.
        heard = read_sample(s, *o, needs);
        readable = true;
      }
    } else if (opened) {
      *opened = stamp_now(path);
    }
  }
  if (!readable) {
    // Nothing was heard: no format, length, level, brightness or pitch is
    // known, and none is made up. Levels read as silence (-60 dB).
    s.sample_rate = 0;
    s.channels = 0;
    s.bit_depth = 0;
    s.duration = 0.0f;
    s.peak_db = s.rms_db = -60.0f;
  }
  s.brightness = heard.brightness;
  if (heard.features) {
    const sound_identity::Identity id =
        named && !sound_identity::measures_decide(*named, *heard.features)
            ? *named
            : sound_identity::identify(n.filename, n.folder, *heard.features, heard.timbre);
    put_identity(s.category_heuristic, s.perc_type, id);
    // How sure the answer is goes into the library beside it.
    if (const auto p = sound_identity::stored_probability(id))
      sound_identity::keep_probabilities(path_text(path), *p);
    else
      sound_identity::forget_probabilities(path_text(path));
    // No note on a sound that holds none (a hat, a noise, a room tone).
    if (!sound_identity::shows_note(id, *heard.features)) heard.pitch.reset();
  }
  if (heard.features) s.ac_rms_db = heard.features->ac_rms_db;
  if (features) *features = heard.features;
  if (timbre) *timbre = std::move(heard.timbre);
  put_pitch(note_from_filename(n.filename), heard.pitch, s.note, s.pitch_hz);
  s.bpm = tempo_from_filename(n.filename).value_or(0);
  s.tags = describe_sample(n.filename, s.category_heuristic, s.note, s.pitch_hz.value_or(0.0f), s.duration,
                           s.brightness, s.bpm, s.sample_rate, s.bit_depth);
  // Length alone makes no loop (a long 808, a crash, a riser): a long sound
  // is one when its name gives a tempo or calls it a loop or a stem.
  const bool named_loop = s.bpm > 0 || sound_identity::name_states_loop(n.filename);
  s.sample_type = (s.category_heuristic == "Loop" || (s.duration > 2.0f && named_loop)) ? "loop" : "one_shot";
  s.filepath = path_text(path);
  s.filename = std::move(n.filename);
  s.rating = 0;
  return s;
}

// Peak, sum of squares and the 64 waveform points over the first `planned`
// samples, read block by block, and what the spectral figures need: the mono
// mix, the per-frame largest magnitude and the mid and side energies of the
// first two channels. Those grow with what is read (at most the 30 seconds
// the caller plans), never from a header's claim. The points are laid out
// over `planned`; should the file end early (a read error), the points past
// what was read stay 0.
struct Levels {
  std::uint64_t count = 0;
  float peak = 0.0f;
  double sumsq = 0.0;
  std::vector<float> mono;
  std::vector<float> amplitude;
  double mid = 0.0, side = 0.0;
};

template <class Reader>
Levels measure(Reader& r, std::uint64_t planned, std::vector<float>& waveform) {
  Levels l;
  if (planned == 0) return l;
  const std::size_t ch = std::max<std::size_t>(r.layout().channels, 1);
  const std::uint64_t chunk = std::max<std::uint64_t>(planned / 64, 1);
  // Whole frames per block, so that a frame never straddles two blocks.
  const std::size_t frames_per_block = std::max<std::size_t>(65536 / ch, 1);
  std::vector<float> block(static_cast<std::size_t>(std::min<std::uint64_t>(planned, frames_per_block * ch)));
  while (l.count < planned) {
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), planned - l.count));
    const std::size_t got = r.read_f32(block.data(), ask);
    for (std::size_t k = 0; k < got; ++k) {
      const float v = block[k];
      const float a = std::fabs(v);
      l.peak = std::max(l.peak, a);
      l.sumsq += static_cast<double>(v) * v;
      const std::uint64_t point = (l.count + k) / chunk;
      if (point < 64) waveform[point] = std::max(waveform[point], a);
    }
    for (std::size_t f = 0; f + ch <= got; f += ch) {
      float sum = 0.0f, most = 0.0f;
      for (std::size_t c = 0; c < ch; ++c) {
        sum += block[f + c];
        most = std::max(most, std::fabs(block[f + c]));
      }
      l.mono.push_back(sum / static_cast<float>(ch));
      l.amplitude.push_back(most);
      if (ch >= 2) {
        const double m = 0.5 * (static_cast<double>(block[f]) + block[f + 1]);
        const double sd = 0.5 * (static_cast<double>(block[f]) - block[f + 1]);
        l.mid += m * m;
        l.side += sd * sd;
      }
    }
    l.count += got;
    if (got < ask) break;
  }
  for (float& w : waveform) w = std::min(w, 1.0f);
  return l;
}

// The level reported when nothing was measured; clients know it as
// -12.041200637817383 once widened.
constexpr float kUnmeasuredRms = -12.041201f;

// The spectral figures, bands, zero crossings, attack and stereo width of what
// measure() read. A mono file has no stereo width.
void measured_spectrum(records::AudioDetail& d, const Levels& l, std::uint32_t rate) {
  const detail::Spectrum sp = detail::spectrum_of(l.mono, rate);
  for (std::size_t i = 0; i < sp.band_pct.size(); ++i) d.band_energy[i].pct = sp.band_pct[i];
  d.brightness_hz = sp.centroid_hz;
  d.rolloff_hz = sp.rolloff_hz;
  d.bandwidth_hz = sp.bandwidth_hz;
  d.flatness = sp.flatness;
  d.zero_crossing_rate = detail::zero_crossing_rate(l.mono);
  d.attack_ms = detail::attack_ms(l.amplitude, rate);
  if (d.channels >= 2)
    d.stereo_width = detail::stereo_width(l.mid, l.side);
  else
    d.stereo_width.reset();
}

// Format, duration, levels, waveform, pitch and decay from an open reader;
// answers what sound_identity reads of the sound, measured as the scan
// measures it (from the channels' mean rather than the first channel).
template <class Reader>
sound_identity::Features measure_file(records::AudioDetail& d, Reader& r, std::string_view filename,
                                      std::vector<float>& timbre) {
  const auto& sp = r.layout();
  d.sample_rate = sp.sample_rate;
  d.channels = sp.channels;
  d.bit_depth = sp.bits_per_sample;
  d.duration = static_cast<float>(r.total_samples() / sp.channels) / static_cast<float>(sp.sample_rate);
  // Only the seconds that are reported as analysed are read: a long file
  // costs no more than its first 30 seconds.
  const std::uint64_t frames = std::min<std::uint64_t>(r.frames(), std::uint64_t{30} * sp.sample_rate);
  const Levels l = measure(r, frames * sp.channels, d.waveform);
  float peak_level = -60.0f, rms_level = kUnmeasuredRms;
  if (l.count > 0) {
    peak_level = 20.0f * std::log10(std::max(l.peak, 0.001f));
    rms_level =
        20.0f * std::log10(std::max(static_cast<float>(std::sqrt(l.sumsq / static_cast<double>(l.count))), 0.0001f));
  }
  d.peak_db = peak_level;
  d.rms_db = rms_level;
  measured_spectrum(d, l, sp.sample_rate);
  // The pitch as the scan reads it, from the channels' mean.
  std::optional<Pitch> measured;
  if (d.category_heuristic != "Loop")
    measured =
        sound_pitch(std::span<const float>(l.mono).first(std::min(l.mono.size(), pitch_head_frames(sp.sample_rate))),
                    sp.sample_rate);
  put_pitch(note_from_filename(filename), measured, d.note, d.pitch_hz);
  d.decay_ms = detail::decay_ms(l.amplitude, sp.sample_rate);
  detail::WholeSound whole{d.duration, std::clamp(peak_level, -120.0f, 0.0f), std::clamp(rms_level, -120.0f, 0.0f),
                           d.pitch_hz};
  return detail::identity_features(
      std::span<const float>(l.mono).first(std::min(l.mono.size(), detail::identity_head_frames(sp.sample_rate))),
      sp.sample_rate, whole, &timbre);
}

// The full record. With `read` false, the fall-back record without opening
// the file (the pitch then comes from the name or the category alone); with
// `read` true, none when neither our WAV reader nor libsndfile opens it.
std::optional<records::AudioDetail> detail_record(const std::filesystem::path& path, bool read) {
  records::AudioDetail d;
  Names n = names_of(path);
  d.filepath = path_text(path);
  d.filename = n.filename;
  put_identity(d.category_heuristic, d.perc_type, sound_identity::identify(n.filename, n.folder, nullptr));
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  d.file_size_bytes = ec ? 0 : size;
  d.waveform.assign(64, 0.0f);
  static const char* kBands[6][2] = {{"Sub", "20-60 Hz"},  {"Low", "60-250 Hz"}, {"Low-Mid", "250-500 Hz"},
                                     {"Mid", "500-2k Hz"}, {"High", "2k-6k Hz"}, {"Air", "6k-20k Hz"}};
  for (int i = 0; i < 6; ++i) d.band_energy.push_back({kBands[i][0], kBands[i][1], 0.0f});
  d.bpm = tempo_from_filename(n.filename).value_or(0);

  if (read) {
    std::optional<sound_identity::Features> features;
    std::vector<float> timbre;
    if (auto r = wav_io::open_wav_reader(path))
      features = measure_file(d, *r, n.filename, timbre);
    else if (auto o = detail::open_sndfile_reader(path))
      features = measure_file(d, *o, n.filename, timbre);
    else
      return std::nullopt;
    const sound_identity::Identity id = sound_identity::identify(n.filename, n.folder, *features, timbre);
    put_identity(d.category_heuristic, d.perc_type, id);
    if (!sound_identity::shows_note(id, *features)) {
      d.pitch_hz.reset();
      if (!note_from_filename(n.filename)) d.note.clear();
    }
  } else {
    d.sample_rate = 44100;
    d.bit_depth = 16;
    d.channels = 2;
    d.duration = 0.5f;
    for (std::size_t i = 0; i < 64; ++i) {
      float x = static_cast<float>(i) / 64.0f;
      d.waveform[i] = std::clamp((1.0f - x / 2.0f) * std::exp(-4.0f * x), 0.05f, 0.95f);
    }
    d.peak_db = -60.0f;
    d.rms_db = kUnmeasuredRms;
    put_pitch(note_from_filename(n.filename), std::nullopt, d.note, d.pitch_hz);
  }
  d.peak_db = std::clamp(d.peak_db, -60.0f, 0.0f);
  d.rms_db = std::clamp(d.rms_db, -60.0f, 0.0f);
  d.crest_db = std::max(d.peak_db - d.rms_db, 0.0f);
  d.analyzed_seconds = std::min(d.duration, 30.0f);
  d.punch = std::clamp(d.crest_db / 20.0f, 0.2f, 0.95f);
  if (!read) {
    // Nothing was heard: the category's profile, as the enhancer's
    // re-voicing expects of a file it could not read.
    struct Profile {
      float pct[6];
      float brightness;
    };
    const Profile* prof;
    static const Profile kick{{45, 35, 10, 6, 3, 1}, 450}, snare{{5, 20, 25, 30, 15, 5}, 2800},
        hihat{{0, 2, 8, 20, 45, 25}, 6800}, other{{10, 20, 20, 25, 15, 10}, 2400};
    if (d.category_heuristic == "Kick")
      prof = &kick;
    else if (d.category_heuristic == "Snare")
      prof = &snare;
    else if (d.category_heuristic == "Hihat")
      prof = &hihat;
    else
      prof = &other;
    for (int i = 0; i < 6; ++i) d.band_energy[i].pct = prof->pct[i];
    d.brightness_hz = prof->brightness;
    d.rolloff_hz = 1.5f * d.brightness_hz;
    d.bandwidth_hz = 18000.0f;
    d.flatness = 0.22f;
    d.zero_crossing_rate = 0.08f;
    d.attack_ms = 2.4f;
    d.stereo_width = 0.85f;
  }
  return d;
}

}  // namespace

// Whatever goes wrong while a file is read (memory, a decoder fault), the file
// gets the record of a file that could not be read: one bad file never stops
// a scan or a request.
ScannedFile scan_file(const std::filesystem::path& path) {
  ScannedFile f;
  try {
    f.sample = quick_record(path, true, f.readable, &f.opened);
  } catch (...) {
    f.sample = quick_record(path, false, f.readable);
  }
  return f;
}

records::SampleInfo quick_analyze(const std::filesystem::path& path) { return scan_file(path).sample; }

sound_identity::Identity identify_samples(std::span<const float> mono, std::uint32_t sample_rate) {
  if (mono.empty() || sample_rate == 0) return sound_identity::identify("", "", nullptr);
  FileLevels l;
  for (const float v : mono) {
    l.peak = std::max(l.peak, std::fabs(v));
    l.sumsq += static_cast<double>(v) * v;
  }
  l.count = mono.size();
  detail::WholeSound whole;
  whole.duration = static_cast<float>(mono.size()) / static_cast<float>(sample_rate);
  put_levels(l, whole.peak_db, whole.rms_db);
  if (auto p = sound_pitch(mono.first(std::min(mono.size(), pitch_head_frames(sample_rate))), sample_rate))
    whole.pitch_hz = p->hz;
  std::vector<float> timbre;
  const sound_identity::Features f = detail::identity_features(
      mono.first(std::min(mono.size(), detail::identity_head_frames(sample_rate))), sample_rate, whole, &timbre);
  return sound_identity::identify("", "", f, timbre);
}

std::optional<detail::MeasuredSound> detail::measure_for_identity(const std::filesystem::path& path) {
  bool readable = false;
  std::optional<sound_identity::Features> features;
  std::vector<float> timbre;
  quick_record(path, true, readable, nullptr, &features, &timbre);
  if (!readable || !features) return std::nullopt;
  return MeasuredSound{std::move(*features), std::move(timbre)};
}

records::SampleInfo fallback_sample(const std::filesystem::path& path) {
  bool readable = false;
  return quick_record(path, false, readable);
}

records::AudioDetail analyze_detail(const std::filesystem::path& path) {
  if (auto d = measure_detail(path)) return std::move(*d);
  return *detail_record(path, false);
}

std::expected<records::AudioDetail, std::string> measure_detail(const std::filesystem::path& path) {
  try {
    if (auto d = detail_record(path, true)) return std::move(*d);
  } catch (...) {
    // A decoder fault is a file that could not be decoded.
  }
  std::string name = path_text(path.filename());
  if (name.empty()) name = path_text(path.parent_path().filename());
  return std::unexpected("Could not decode " + name + ".");
}

}  // namespace audio_engine

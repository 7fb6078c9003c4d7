// Sample files: decoding WAV into floats, writing floats back as WAV with the
// deterministic dither, enhancing one file end to end, and the pitch shift.
#include <fcntl.h>
#include <fmt/format.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "ownership/ownership.h"
#include "platform/paths.h"
#include "sample_enhancer/internal.h"
#include "sample_enhancer/sample_enhancer.h"
#include "sample_enhancer/wav_source.h"
#include "text/text.h"

namespace sample_enhancer {
namespace fs = std::filesystem;

namespace {

// Float to integer PCM, saturating, NaN to 0: no undefined conversion even on
// garbage input.
inline std::int32_t to_pcm16(float x, std::uint64_t i) {
  const std::uint64_t h = i * 0x5851f42d4c957f2dULL;
  const std::uint64_t p = h + 0xbd05b0d13a89cff2ULL;
  const std::uint64_t q = h + 0x14057b7ef767814fULL;
  const auto ra = static_cast<std::uint32_t>((p >> 32) ^ (p >> 50));
  const auto rb = static_cast<std::uint32_t>((q >> 32) ^ (q >> 50));
  constexpr float k2m32 = 1.0f / 4294967296.0f;
  const float d1 = (static_cast<float>(ra) * k2m32 - 0.5f) / 32767.0f;
  const float d2 = (static_cast<float>(rb) * k2m32 - 0.5f) / 32767.0f;
  float y = (x + d2) + d1;
  if (std::isnan(y)) return 0;
  y = std::clamp(y, -1.0f, 1.0f) * 32767.0f;
  y = std::clamp(y, -32768.0f, 32767.0f);
  return static_cast<std::int32_t>(y);  // truncation toward zero
}

inline std::int32_t to_pcm24(float x) {
  if (std::isnan(x)) return 0;
  const float y = std::clamp(x, -1.0f, 1.0f) * 8388607.0f;
  return static_cast<std::int32_t>(y);
}

std::string sys_error(int err) { return std::system_category().message(err); }

// A fresh file beside `target` that only this call uses. The name is the
// short hidden form (".tess-{pid}-{n}.tmp") so that a target whose own name is
// near the file system's limit still gets a temporary file beside it, and so
// that the next write into the folder sweeps it when this process dies before
// the rename. It starts with the target's permission bits when the target
// exists, so that a rewrite keeps them.
std::expected<std::pair<int, fs::path>, std::string> create_temp_beside(const fs::path& target) {
  const fs::path dir = target.parent_path();
  struct stat old {};
  const bool existed = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path tmp = ownership::short_hidden_file(dir);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (existed) (void)::fchmod(fd, old.st_mode & 07777);
      return std::pair{fd, std::move(tmp)};
    }
    if (errno != EEXIST) return std::unexpected(sys_error(errno));
  }
  return std::unexpected(sys_error(EEXIST));
}

}  // namespace

std::string path_text(const fs::path& p) { return detail::lossy_utf8(p.native()); }

std::expected<DecodedAudio, std::string> load_audio(const fs::path& path) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("Can't read {}: {}", path_text(path.filename()), why));
  };
  auto wav = detail::read_wav_samples(path);
  if (!wav) return fail(wav.error());
  // A damaged header can claim anything; these two would make every later
  // division and filter design meaningless.
  if (wav->channels == 0) return fail("the WAV header declares 0 channels");
  if (wav->sample_rate < 1000)
    return fail(fmt::format("the WAV header declares a sample rate of {} Hz", wav->sample_rate));
  DecodedAudio out;
  out.samples = std::move(wav->samples);
  // A float file can carry NaN or infinity; one such sample would run through
  // every filter of the chain and leave the whole render silent or broken.
  for (float& v : out.samples)
    if (!std::isfinite(v)) v = 0.0f;
  out.sample_rate = wav->sample_rate;
  out.channels = wav->channels;
  out.bit_depth = wav->bits_per_sample;
  return out;
}

std::expected<void, std::string> save_wav(const fs::path& path, std::span<const float> samples,
                                          std::uint32_t sample_rate, std::uint16_t bit_depth, std::uint16_t channels,
                                          const BeforePublish& before_publish) {
  if (path.filename().empty() || path.filename() == "." || path.filename() == "..")
    return std::unexpected(sys_error(EISDIR));
  std::error_code ec;
  if (const fs::path parent = path.parent_path(); !parent.empty()) fs::create_directories(parent, ec);
  // A link at the target is someone's way to another file (often a library
  // sound): writing through it would replace that file, and renaming over it
  // would replace the link. Neither happens.
  if (fs::is_symlink(fs::symlink_status(path, ec)))
    return std::unexpected(fmt::format("{} is a link; Tessaloop writes no sound through a link", path_text(path)));
  const fs::path& target = path;

  const bool pcm16 = bit_depth < 24;
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::min<std::uint32_t>(sample_rate, 0x7FFFFFFF));
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
  // A frame must fit the write buffer (see below); no WAV file has that many
  // channels in practice.
  if (channels == 0 || channels > 4096 || !sf_format_check(&info))
    return std::unexpected(std::string("Invalid WAV format"));

  // Write under a temporary name in the same folder and rename over the target
  // only once the file is complete: a failed or interrupted write never
  // destroys the file that was there, and the source of an in-place rewrite
  // stays intact until its replacement is whole.
  auto tmp = create_temp_beside(target);
  if (!tmp) return std::unexpected(tmp.error());
  auto [fd, tmp_path] = std::move(*tmp);
  const auto discard = [&](std::string msg) {
    fs::remove(tmp_path, ec);
    return std::unexpected(std::move(msg));
  };

  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!f) {
    ::close(fd);
    return discard(sf_strerror(nullptr));
  }
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

  const std::size_t ch = channels;
  const std::size_t usable = samples.size() / ch * ch;  // whole frames only
  // The writer takes whole frames only, so every chunk holds whole frames: 4,096
  // samples (8 KiB of 16-bit audio) rounded down to the channel count.
  constexpr std::size_t kBuf = 4096;
  const std::size_t chunk = std::max<std::size_t>(kBuf / ch, 1) * ch;
  std::string err;
  if (pcm16) {
    short buf[kBuf];
    for (std::size_t at = 0; at < usable && err.empty(); at += chunk) {
      const std::size_t m = std::min(chunk, usable - at);
      for (std::size_t k = 0; k < m; ++k) buf[k] = static_cast<short>(to_pcm16(samples[at + k], at + k));
      if (sf_write_short(f, buf, static_cast<sf_count_t>(m)) != static_cast<sf_count_t>(m)) err = sf_strerror(f);
    }
  } else {
    int buf[kBuf];
    for (std::size_t at = 0; at < usable && err.empty(); at += chunk) {
      const std::size_t m = std::min(chunk, usable - at);
      // libsndfile takes 24-bit values left-aligned in 32 bits.
      for (std::size_t k = 0; k < m; ++k)
        buf[k] = static_cast<int>(static_cast<std::uint32_t>(to_pcm24(samples[at + k])) << 8);
      if (sf_write_int(f, buf, static_cast<sf_count_t>(m)) != static_cast<sf_count_t>(m)) err = sf_strerror(f);
    }
  }
  if (err.empty() && sf_error(f) != SF_ERR_NO_ERROR) err = sf_strerror(f);
  if (sf_close(f) != 0 && err.empty()) err = "Failed to finish the WAV file";
  if (!err.empty()) return discard(err);

  if (before_publish) before_publish(tmp_path);
  fs::rename(tmp_path, target, ec);
  if (ec) return discard(ec.message());
  return {};
}

namespace {

// `dir` with ".", ".." and links resolved as far as it exists (lexically
// beyond that), so that the claim of a name and the write that follows see
// the folder the kernel writes into: "Outs/new/../mine.wav" is Outs/mine.wav
// whether or not "new" is made on the way. One pass leaves a link that
// stands after a part that does not exist yet and a ".." ("new/../link"
// becomes "link" unresolved); the next pass resolves it, and the one after
// finds nothing left to change.
std::expected<fs::path, std::string> resolve_folder(const fs::path& dir) {
  fs::path now = dir.empty() ? fs::path(".") : dir;
  for (int pass = 0; pass < 4; ++pass) {
    std::error_code ec;
    fs::path next = fs::weakly_canonical(now, ec);
    if (ec) return std::unexpected(fmt::format("Can't resolve the folder {}: {}", path_text(dir), ec.message()));
    if (!next.has_filename() && next.has_relative_path()) next = next.parent_path();  // a trailing separator
    if (next == now) break;
    now = std::move(next);
  }
  return now;
}

}  // namespace

std::expected<fs::path, std::string> tool_output_path(const fs::path& wanted, const std::set<fs::path>& taken) {
  const fs::path name = wanted.filename();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(fmt::format("{} names a folder, not a file to write", path_text(wanted)));
  auto folder = resolve_folder(wanted.parent_path());
  if (!folder) return std::unexpected(folder.error());
  return ownership::claim_output(*folder / name, taken);
}

std::expected<fs::path, std::string> requested_output(std::string_view text) {
  auto p = platform::path_from_text(text);
  if (!p) return std::unexpected(p.error().message());
  // The engine's working folder is nowhere the producer chose: a relative
  // path would put their sounds in a place they never see.
  if (p->is_relative())
    return std::unexpected(
        fmt::format("The output path \"{}\" is relative; give the full path of the folder or file to write", text));
  return std::move(*p);
}

void note_tool_output(const fs::path& target, const fs::path& finished) {
  // Without the note a later run writes beside this file instead of over it:
  // nothing is lost, so a failure here is no failure of the write.
  (void)ownership::note_output(target, finished);
}

std::expected<fs::path, std::string> save_tool_wav(const fs::path& wanted, std::span<const float> samples,
                                                   std::uint32_t sample_rate, std::uint16_t bit_depth,
                                                   std::uint16_t channels, const std::set<fs::path>& taken) {
  auto out = tool_output_path(wanted, taken);
  if (!out) return std::unexpected(out.error());
  const auto note = [&](const fs::path& finished) { note_tool_output(*out, finished); };
  if (auto w = save_wav(*out, samples, sample_rate, bit_depth, channels, note); !w) return std::unexpected(w.error());
  return out;
}

namespace {

// Measure the processed samples, write them in the source's format, and
// report both measurements.
std::expected<ProcessedSampleResult, std::string> finish_enhanced(const DecodedAudio& audio,
                                                                  std::span<const float> processed, SampleMetrics pre,
                                                                  const fs::path& input, const fs::path& output,
                                                                  const EnhancerParams& params,
                                                                  const BeforePublish& before_publish) {
  ProcessedSampleResult r;
  r.pre_metrics = std::move(pre);
  r.post_metrics = compute_metrics(processed, audio.sample_rate, audio.bit_depth, audio.channels);
  if (auto w = save_wav(output, processed, audio.sample_rate, audio.bit_depth, audio.channels, before_publish); !w)
    return std::unexpected(w.error());
  r.original_path = path_text(input);
  r.output_path = path_text(output);
  r.original_filename = path_text(input.filename());
  r.new_filename = path_text(output.filename());
  r.applied_params = params;
  return r;
}

}  // namespace

std::expected<ProcessedSampleResult, std::string> enhance_file(const fs::path& input, const fs::path& output,
                                                               const EnhancerParams& params,
                                                               const BeforePublish& before_publish) {
  auto audio = load_audio(input);
  if (!audio) return std::unexpected(audio.error());
  SampleMetrics pre = compute_metrics(audio->samples, audio->sample_rate, audio->bit_depth, audio->channels);
  // The decoded samples are ours alone: the chain writes over them rather
  // than into a second buffer the size of the file.
  detail::process_in_place(audio->samples, audio->sample_rate, audio->channels, params);
  return finish_enhanced(*audio, audio->samples, std::move(pre), input, output, params, before_publish);
}

std::expected<ProcessedSampleResult, std::string> enhance_decoded(const DecodedAudio& audio, SampleMetrics pre,
                                                                  const fs::path& input, const fs::path& output,
                                                                  const EnhancerParams& params,
                                                                  const BeforePublish& before_publish) {
  const std::vector<float> processed = process_buffer(audio.samples, audio.sample_rate, audio.channels, params);
  return finish_enhanced(audio, processed, std::move(pre), input, output, params, before_publish);
}

std::vector<float> pitch_shift_resample(std::span<const float> in, std::uint16_t channels, float semitones) {
  if (!(std::fabs(semitones) >= 0.001f)) return {in.begin(), in.end()};
  const std::size_t ch = std::max<std::size_t>(channels, 1);
  const std::size_t frames = in.size() / ch;
  if (frames <= 1) return {in.begin(), in.end()};
  const float ratio = std::pow(2.0f, semitones / 12.0f);
  const auto n =
      static_cast<std::size_t>(std::max(std::round(static_cast<double>(static_cast<float>(frames) / ratio)), 1.0));
  std::vector<float> out(n * ch);
  const std::size_t last = frames - 1;
  for (std::size_t j = 0; j < n; ++j) {
    const float pos = static_cast<float>(j) * ratio;
    const auto f0 = static_cast<std::size_t>(std::floor(pos));
    const float frac = pos - static_cast<float>(f0);
    const std::size_t i0 = std::min(f0, last);
    const std::size_t i1 = std::min(f0 + 1, last);
    for (std::size_t c = 0; c < ch; ++c) {
      const float a = in[i0 * ch + c];
      const float b = in[i1 * ch + c];
      out[j * ch + c] = a + (b - a) * frac;
    }
  }
  return out;
}

fs::path default_enhanced_path(const fs::path& input) {
  const std::string stem = detail::stem_or(input, "sample");
  std::string ext = input.has_extension() ? input.extension().native().substr(1) : std::string();
  // The output is always a WAV file: an AIFF source must not give a WAV
  // under an ".aif" name.
  if (ext.empty() || !detail::valid_utf8(ext) || text::to_lower(ext) != "wav") ext = "wav";
  return detail::beside(input, stem + "_enhanced." + ext);
}

fs::path default_round_robin_dir(const fs::path& input) { return detail::beside(input, "round_robin"); }

}  // namespace sample_enhancer

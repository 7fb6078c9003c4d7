// The pad sample writer: a byte copy when the source is already MPC-ready,
// otherwise a re-encode to 44.1/48 kHz and 16/24 bits, and, under the kit's
// curation settings, a cut with fades.
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <numbers>

#include "audio/wav_io.h"
#include "mpc_exporter/audio_io.h"
#include "mpc_exporter/internal.h"

namespace mpc_exporter {

std::vector<float> resample_linear(std::span<const float> samples, std::uint16_t channels, std::uint32_t from_rate,
                                   std::uint32_t to_rate) {
  const std::size_t ch = channels == 0 ? 1 : channels;
  const std::size_t frames = samples.size() / ch;
  if (from_rate == to_rate || frames < 2 || to_rate == 0 || from_rate == 0)
    return std::vector<float>(samples.begin(), samples.end());
  const double ratio = static_cast<double>(from_rate) / static_cast<double>(to_rate);
  const std::size_t out_frames =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(static_cast<double>(frames) / ratio)));
  std::vector<float> out(out_frames * ch);
  for (std::size_t i = 0; i < out_frames; ++i) {
    const double pos = static_cast<double>(i) * ratio;
    const std::size_t i0 = std::min(static_cast<std::size_t>(std::floor(pos)), frames - 1);
    const std::size_t i1 = std::min(i0 + 1, frames - 1);
    const float t = static_cast<float>(pos - static_cast<double>(i0));
    for (std::size_t c = 0; c < ch; ++c) {
      const float a = samples[i0 * ch + c];
      const float b = samples[i1 * ch + c];
      out[i * ch + c] = a + (b - a) * t;
    }
  }
  return out;
}

namespace {

// Whether two paths name one file: the same components, or (when both exist)
// the same file under another spelling.
bool same_file(const fs::path& a, const fs::path& b) {
  if (detail::same_path_components(a, b)) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Byte copy through a temporary name beside the destination. A failure names
// the file it failed on: the source when that cannot be read (one stale sound
// among many must be findable), else the pad file being written.
Status copy_file_atomic(const fs::path& source, const fs::path& dest) {
  const fs::path tmp = hidden_sibling(dest, "tess-tmp");
  std::error_code ec;
  fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    std::error_code sec;
    if (!fs::is_regular_file(fs::status(source, sec)) || ::access(source.c_str(), R_OK) != 0)
      return std::unexpected(
          fmt::format("Failed to read pad sample {}: {}", source.string(), detail::io_error_text(sec ? sec : ec)));
    return std::unexpected(fmt::format("Failed to write pad sample {}: {}", dest.string(), detail::io_error_text(ec)));
  }
  fs::rename(tmp, dest, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return std::unexpected(fmt::format("Failed to write pad sample {}: {}", dest.string(), detail::io_error_text(ec)));
  }
  return {};
}

bool mpc_ready(bool is_float, std::uint32_t rate, std::uint16_t bits) {
  return !is_float && (rate == 44100 || rate == 48000) && (bits == 16 || bits == 24);
}

}  // namespace

Status place_sample_unconverted(const fs::path& source, const fs::path& dest) {
  const auto refuse = [&](const std::string& why) -> Status {
    return std::unexpected(fmt::format("Cannot use {} as a sample: {}", source.filename().string(), why));
  };
  const auto probe = detail::probe_wav(source);
  const auto other = probe ? std::nullopt : detail::probe_other(source);
  const auto& shape = probe ? probe : other;
  if (!shape) {
    // Neither reader opens it: the decoder says why, and nothing is written.
    auto decoded = detail::decode_audio(source);
    if (!decoded) return refuse(decoded.error());
    return copy_file_atomic(source, dest);
  }
  if (auto too_long = wav_io::whole_decode_refusal(shape->total_samples, shape->sample_rate, shape->channels))
    return refuse(*too_long);
  if (probe && probe->repaired) return detail::copy_with_true_header(source, dest);
  return copy_file_atomic(source, dest);
}

Result<PadWriteOutcome> write_pad_sample(const fs::path& source, const fs::path& dest,
                                         std::optional<float> max_sample_sec, bool strict_trim) {
  const bool in_place = same_file(source, dest);
  if (in_place) {
    std::error_code ec;
    if (!fs::exists(source, ec)) return std::unexpected("Sample file not found: " + source.string());
  }
  const auto refuse = [&](const std::string& why) {
    return std::unexpected(fmt::format("Cannot put {} on a pad: {}", source.filename().string(), why));
  };

  // 1. Source format as the WAV reader sees it. A sound too long to open is
  // refused before a byte of it is copied.
  const auto probe = detail::probe_wav(source);
  // A sound in another format (AIFF, FLAC) that libsndfile opens.
  const auto other = probe ? std::nullopt : detail::probe_other(source);
  if (const auto& shape = probe ? probe : other)
    if (auto too_long = wav_io::whole_decode_refusal(shape->total_samples, shape->sample_rate, shape->channels))
      return refuse(*too_long);
  const bool is_float = probe && probe->is_float;
  const bool curate = max_sample_sec && *max_sample_sec > 0.05f;

  // 2. The file as it is, for a source already in the format: a byte copy, or,
  // when its header claims more than the file holds, the same samples under a
  // header that states what is there, so the pad reads back at its true length.
  const auto place_as_is = [&]() -> Status {
    if (in_place) return {};
    if (probe && probe->repaired) return detail::copy_with_true_header(source, dest);
    return copy_file_atomic(source, dest);
  };

  // A ready file without curation is placed as it is; its duration comes from
  // the header, so nothing is decoded.
  if (!curate && probe && mpc_ready(is_float, probe->sample_rate, probe->bits_per_sample)) {
    if (auto st = place_as_is(); !st) return std::unexpected(st.error());
    const std::uint64_t frames = probe->channels ? probe->total_samples / probe->channels : 0;
    if (probe->sample_rate == 0 || frames == 0) return PadWriteOutcome{};
    return PadWriteOutcome{static_cast<float>(static_cast<double>(frames) / probe->sample_rate), false};
  }

  // 3-4. Decode once. A sound no reader decodes is no pad: a copy of its
  // bytes would play as nothing, or as noise, under a name that says it is
  // the kit's.
  if (!in_place) {
    std::error_code ec;
    if (!fs::exists(source, ec))
      return std::unexpected(fmt::format("Failed to read pad sample {}: {}", source.string(),
                                         detail::io_error_text(std::make_error_code(std::errc::no_such_file_or_directory))));
  }
  auto decoded = detail::decode_audio(source);
  if (!decoded && other) {
    // Opened, but not by the decoder the cut and the conversion use: the
    // sound's own file goes in as it is, as the MPC reads such files itself.
    if (auto st = copy_file_atomic(source, dest); !st) return std::unexpected(st.error());
    const std::uint64_t frames = other->channels ? other->total_samples / other->channels : 0;
    if (other->sample_rate == 0 || frames == 0) return PadWriteOutcome{};
    return PadWriteOutcome{static_cast<float>(static_cast<double>(frames) / other->sample_rate), false};
  }
  if (!decoded) return refuse(decoded.error());
  const std::size_t ch = decoded->channels == 0 ? 1 : decoded->channels;
  const std::size_t frames = decoded->samples.size() / ch;
  const std::uint32_t rate = decoded->sample_rate;
  if (rate == 0 || frames == 0) {
    if (auto st = place_as_is(); !st) return std::unexpected(st.error());
    return PadWriteOutcome{};
  }

  // 5. Output format.
  const std::uint16_t bits = decoded->bits_per_sample;
  const bool needs_conversion = !mpc_ready(is_float, rate, bits);
  const std::uint32_t target_rate = rate == 48000 ? 48000 : 44100;
  const std::uint16_t target_bits = (!is_float && bits == 24) ? 24 : 16;
  const double source_duration = static_cast<double>(frames) / rate;
  const std::uint16_t out_channels = decoded->channels;

  auto convert_only = [&]() -> Result<PadWriteOutcome> {
    if (!needs_conversion) {
      if (auto st = place_as_is(); !st) return std::unexpected(st.error());
    } else {
      const auto out = resample_linear(decoded->samples, decoded->channels, rate, target_rate);
      // A failed re-encode must not pass for an exported pad.
      if (auto st = detail::save_pcm_wav(dest, out, target_rate, target_bits, out_channels); !st)
        return std::unexpected(fmt::format("Failed to write pad sample {}: {}", dest.string(), st.error()));
    }
    return PadWriteOutcome{static_cast<float>(source_duration), false};
  };

  // 6-8. Curation.
  if (!curate) return convert_only();
  const double max_sec = *max_sample_sec;
  if (!strict_trim && source_duration <= max_sec) return convert_only();

  const std::vector<float>& s = decoded->samples;
  float peak = 0.0f;
  for (std::size_t i = 0; i < frames * ch; ++i) peak = std::max(peak, std::fabs(s[i]));
  std::size_t lead_in = 0;
  if (peak > 0.0001f) {
    const float threshold = peak * (strict_trim ? 0.12f : 0.05f);
    for (std::size_t f = 0; f < frames; ++f) {
      float loudest = 0.0f;
      for (std::size_t c = 0; c < ch; ++c) loudest = std::max(loudest, std::fabs(s[f * ch + c]));
      if (loudest >= threshold) {
        const auto pre_roll = static_cast<std::size_t>(std::floor(0.002 * rate));
        lead_in = f > pre_roll ? f - pre_roll : 0;
        break;
      }
    }
  }
  const auto max_frames = static_cast<std::size_t>(std::llround(max_sec * rate));

  bool cut = false;
  if (source_duration - max_sec > 0.02)
    cut = true;
  else if (!strict_trim)
    cut = false;
  else
    cut = static_cast<double>(lead_in) / rate >= 0.015;
  if (!cut) return convert_only();

  // 10. Cut, fade and write.
  const std::size_t kept_len = std::min(max_frames, frames - lead_in);
  const std::size_t end = std::min(lead_in + std::max<std::size_t>(kept_len, 1), frames);
  const std::size_t kept = end - lead_in;
  std::vector<float> part(s.begin() + static_cast<std::ptrdiff_t>(lead_in * ch),
                          s.begin() + static_cast<std::ptrdiff_t>(end * ch));
  if (lead_in > 0 && kept >= 4) {
    const std::size_t n =
        std::min(std::max<std::size_t>(static_cast<std::size_t>(std::floor(0.0015 * rate)), 4), kept / 4);
    for (std::size_t j = 0; j < n; ++j) {
      const float g = static_cast<float>(j) / static_cast<float>(n);
      for (std::size_t c = 0; c < ch; ++c) part[j * ch + c] *= g;
    }
  }
  if (kept >= 3) {
    const std::size_t n =
        std::min(std::max<std::size_t>(static_cast<std::size_t>(std::floor(0.03 * rate)), 16), kept / 3);
    for (std::size_t u = 0; u < n; ++u) {
      const float g =
          (1.0f - std::cos(std::numbers::pi_v<float> * static_cast<float>(u) / static_cast<float>(n))) / 2.0f;
      const std::size_t f = kept - 1 - u;
      for (std::size_t c = 0; c < ch; ++c) part[f * ch + c] *= g;
    }
  }
  const auto out = resample_linear(part, decoded->channels, rate, target_rate);
  if (auto st = detail::save_pcm_wav(dest, out, target_rate, target_bits, out_channels); !st)
    return std::unexpected(fmt::format("Failed to write pad sample {}: {}", dest.string(), st.error()));
  const std::size_t written = out.size() / ch;
  return PadWriteOutcome{static_cast<float>(static_cast<double>(written) / target_rate), true};
}

}  // namespace mpc_exporter

/*
 * Reports the shape of a sound file, decodes it to floats, and writes sound either as newly
 * encoded PCM or as the stored samples under a rebuilt header. Both probes fill the same struct,
 * so a caller can try the WAV reader first and the wider one after it. Failures come back as
 * values: an empty optional from the probes, an error text from the rest.
 */
#include "mpc_exporter/audio_io.h"

#include "audio/audio_engine.h"
#include "audio/wav_io.h"
#include "audio/sink.h"
#include "audio/source.h"

#include <fmt/format.h>

#include <fstream>

namespace mpc_exporter::detail {

std::optional<WavProbe> probe_wav(const fs::path& path) {
  auto r = wav_io::open_wav_reader(path);
  if (!r) return std::nullopt;
  const auto& layout = r->layout();
  WavProbe p;
  p.is_float = layout.format == wav_io::SampleFormat::Float;
  p.sample_rate = layout.sample_rate;
  p.channels = layout.channels;
  p.bits_per_sample = layout.bits_per_sample;
  p.total_samples = r->total_samples();
  p.repaired = r->repaired();
  return p;
}

// `repaired` keeps its default of false here; only the WAV reader reports a mended header.
std::optional<WavProbe> probe_other(const fs::path& path) {
  const auto shape = audio_engine::probe_sound(path);
  if (!shape) return std::nullopt;
  WavProbe p;
  p.is_float = shape->layout.format == wav_io::SampleFormat::Float;
  p.sample_rate = shape->layout.sample_rate;
  p.channels = shape->layout.channels;
  p.bits_per_sample = shape->layout.bits_per_sample;
  p.total_samples = shape->total_samples;
  return p;
}

namespace {

// Least significant byte first, as RIFF wants: 300 in 2 bytes gives 2C 01. Higher bytes are
// dropped silently, so the caller checks the range.
void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

Status copy_with_true_header(const fs::path& source, const fs::path& dest) {
  const auto fail_read = [&](const std::string& why) {
    return std::unexpected(fmt::format("Failed to read pad sample {}: {}", source.string(), why));
  };
  auto r = wav_io::open_wav_reader(source);
  if (!r) return fail_read(r.error().fmt());
  const auto& l = r->layout();
  const std::uint64_t bytes_per_sample = r->bytes_per_sample();
  // The sample total already spans all channels, so the channel count is not multiplied in again.
  const std::uint64_t data = r->total_samples() * bytes_per_sample;
  // RIFF chunks take an even number of bytes. With 5 data bytes, one pad byte follows, the RIFF
  // size is 42 and the data size stays 5.
  const std::uint64_t pad = data & 1;
  // The 36 counts the header bytes after the RIFF size field, and the sum must fit that 32-bit
  // field. Format tag 1 below means integer PCM, so float is refused.
  if (l.format != wav_io::SampleFormat::Int || data + pad + 36 > 0xFFFFFFFFull)
    return fail_read("not a plain PCM sound");
  std::string head = "RIFF";
  put_le(head, 36 + data + pad, 4);
  head += "WAVEfmt ";
  put_le(head, 16, 4);
  put_le(head, 1, 2);
  put_le(head, l.channels, 2);
  put_le(head, l.sample_rate, 4);
  put_le(head, static_cast<std::uint64_t>(l.sample_rate) * l.channels * bytes_per_sample, 4);
  put_le(head, l.channels * bytes_per_sample, 2);
  put_le(head, l.bits_per_sample, 2);
  head += "data";
  put_le(head, data, 4);

  const fs::path tmp = hidden_sibling(dest, "tess-tmp");
  const auto fail_write = [&](const std::string& why) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return std::unexpected(fmt::format("Failed to write pad sample {}: {}", dest.string(), why));
  };
  {
    // The enclosing block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail_write("cannot create the file");
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::vector<std::uint8_t> buf(std::size_t{1} << 16);
    // Whole samples per read: 3-byte samples give 21845, using 65535 of the 65536 bytes.
    const std::size_t per_read = buf.size() / bytes_per_sample;
    std::uint64_t copied = 0;
    while (copied < r->total_samples()) {
      const std::size_t got = r->read_raw(buf.data(), per_read);
      if (got == 0) break;
      out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(got * bytes_per_sample));
      copied += got;
    }
    // The header already states the full length, so a short read discards the temporary file and
    // leaves `dest` as it was.
    if (copied != r->total_samples()) {
      std::error_code ignore;
      fs::remove(tmp, ignore);
      return fail_read("the file could not be read to its end");
    }
    if (pad) out.put('\0');
    out.flush();
    // Stream errors stick, so this one check after the flush covers every write above.
    if (!out) return fail_write("the disk refused the write");
  }
  std::error_code ec;
  fs::rename(tmp, dest, ec);
  if (ec) return fail_write(ec.message());
  return {};
}

Result<Decoded> decode_audio(const fs::path& path) {
  auto a = audio_io::read_sound(path);
  if (!a) return std::unexpected(a.error());
  Decoded d;
  d.samples = std::move(a->samples);
  d.sample_rate = a->sample_rate;
  d.channels = a->channels;
  d.bits_per_sample = a->bit_depth;
  return d;
}

Status save_pcm_wav(const fs::path& path, std::span<const float> samples, std::uint32_t sample_rate,
                    std::uint16_t bit_depth, std::uint16_t channels) {
  return audio_io::write_wav(path, samples, sample_rate, bit_depth, channels);
}

}  // namespace mpc_exporter::detail

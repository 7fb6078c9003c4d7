// The MPC 3 track-data file: a gzip member holding five header lines and one
// compact JSON document describing a drum track with 128 instruments.
//
// The document is rendered as text in a single pass. The blocks that every
// instrument carries unchanged (synth section, mixer strip, pad effects, the
// articulation block) are rendered once per file and pasted; the whole text is
// deflated once and written through a temporary file.
#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>

#include <unistd.h>

#include "audio/source.h"
#include "mpc_exporter/audio_io.h"
#include "mpc_exporter/blocks.h"
#include "mpc_exporter/internal.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "text/text.h"

namespace mpc_exporter {

using detail::JsonText;

namespace detail {

// Takes the name, or the file when the name is blank, keeps what follows the last slash or
// backslash, and drops one known sound extension. "Kicks/Deep.WAV" gives "Deep", and "a.wav.wav"
// gives "a.wav".
std::string track_display_name(std::string_view name, std::string_view file) {
  std::string_view t = trim_ws(name);
  if (t.empty()) t = trim_ws(file);
  if (auto cut = t.find_last_of("/\\"); cut != std::string_view::npos) t = t.substr(cut + 1);
  const std::string lower = text::to_lower(t);
  for (std::string_view ext : {".wav", ".aif", ".aiff", ".flac", ".mp3"}) {
    // The match runs on the lower-case copy, while the result is cut from the original, so the
    // name keeps its own capitals.
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) {
      const std::size_t dot = t.rfind('.');
      // A name that is nothing but an extension, such as ".wav", is kept whole rather than made
      // empty.
      if (dot == std::string_view::npos || dot == 0) return std::string(t);
      return std::string(t.substr(0, dot));
    }
  }
  return std::string(t);
}

}  // namespace detail

// Returns one entry per pad in the same order, each with its file reduced to the bare name. Pads
// without a file stay in as placeholders, because pad_layer_refs finds zones by position; dropping
// one would shift every pad after it.
std::vector<TrackDataPad> track_pad_entries(std::span<const TrackDataPad> pads) {
  std::vector<TrackDataPad> out;
  out.reserve(pads.size());
  for (const auto& p : pads) {
    std::string_view f = detail::trim_ws(p.file_name);
    if (auto cut = f.find_last_of("/\\"); cut != std::string_view::npos) f = f.substr(cut + 1);
    TrackDataPad entry = p;
    entry.file_name = std::string(f);
    out.push_back(std::move(entry));
  }
  return out;
}

// Gives 128 lists of indices into samples, one list per instrument, with an empty list for a pad
// without sound. Later code reads the samples through these indices, so it must be handed the same
// sequence.
std::vector<PadEntry> pad_layer_refs(std::span<const TrackDataPad> samples, bool is_64_zone, std::size_t pad_limit) {
  std::vector<PadEntry> entries(128);
  const std::size_t n = samples.size();
  // The bound is tested before the element is read, so callers may ask for positions past the end.
  auto has_file = [&](std::size_t i) { return i < n && !samples[i].file_name.empty(); };
  for (std::size_t i = 0; i < 128 && i < pad_limit; ++i) {
    // A 64-zone kit with fewer than 64 samples has no zones to group, so each pad repeats its one
    // sample on all four layers: pad 3 becomes {3, 3, 3, 3}.
    if (!is_64_zone || n < 64) {
      if (has_file(i)) {
        if (is_64_zone)
          entries[i].assign(4, i);
        else
          entries[i].push_back(i);
      }
      continue;
    }
    // Zones 4i..4i+3; an empty zone takes the first zone of the pad that has a
    // file.
    std::optional<std::size_t> first;
    // If pad 2 has files only in zones 9 and 11 of 8 to 11, first is 9 and the list becomes {9, 9,
    // 9, 11}. A pad that sounds at all thus has four layers.
    for (std::size_t q = 0; q < 4; ++q)
      if (has_file(4 * i + q)) {
        first = 4 * i + q;
        break;
      }
    if (!first) continue;
    for (std::size_t q = 0; q < 4; ++q) entries[i].push_back(has_file(4 * i + q) ? 4 * i + q : *first);
  }
  return entries;
}

namespace {

// Writes one object per distinct file name, in order of first use, and the first pad's display
// name stands for all that share the file. The caller opens and closes the array around it.
void render_track_samples(JsonText& w, std::span<const TrackDataPad> samples) {
  // The views point into samples, which stays unchanged while this runs.
  std::vector<std::string_view> seen;
  for (const auto& s : samples) {
    if (s.file_name.empty()) continue;
    if (std::find(seen.begin(), seen.end(), std::string_view(s.file_name)) != seen.end()) continue;
    seen.push_back(s.file_name);
    w.obj();
    w.k("version").i(1);
    w.k("name").s(detail::track_display_name(s.sample_name, s.file_name));
    w.k("path").s(s.file_name);
    w.k("loadImpl").i(0);
    w.end_obj();
  }
}

}  // namespace

// Goes through the same renderer as the file and parses the result, so both give the same list
// without a second set of rules for names and duplicates.
std::vector<boost::json::object> track_sample_json(std::span<const TrackDataPad> samples) {
  JsonText w;
  w.arr();
  render_track_samples(w, samples);
  w.end_arr();
  std::vector<boost::json::object> out;
  // The parsed value must outlive the loop: a range over a member of a
  // temporary would read freed memory.
  boost::json::value parsed = boost::json::parse(w.out);
  // Each object is moved out of the parsed array, which is not used again.
  for (auto& v : parsed.as_array()) out.push_back(std::move(v.as_object()));
  return out;
}

// ---------------------------------------------------------------------------
// Frame counts

namespace {

// Owns a stream for the probes below. A failed open leaves f null, and callers must test that
// before any read, seek or tell.
struct File {
  std::FILE* f = nullptr;
  // Only a regular file: a FIFO under a sample's name must not hold the export.
  explicit File(const fs::path& p) {
    if (auto opened = platform::open_regular_file(p)) {
      // release hands the descriptor over to this code. Once fdopen succeeds, fclose closes it;
      // when fdopen fails, nobody else would, hence the explicit close.
      const int fd = opened->release();
      f = ::fdopen(fd, "rb");
      if (!f) ::close(fd);
    }
  }
  ~File() {
    if (f) std::fclose(f);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // A short read counts as failure, which is how the chunk walks notice the end of the file.
  bool read(void* buf, std::size_t n) { return std::fread(buf, 1, n, f) == n; }
  // Seeking past the end is no error by itself; the next read then fails and ends the walk.
  bool seek(std::int64_t off, int whence) { return ::fseeko(f, static_cast<off_t>(off), whence) == 0; }
  std::int64_t tell() { return static_cast<std::int64_t>(::ftello(f)); }
};

// Each byte is widened to unsigned before the shift, since shifting a promoted int by 24 could
// reach its sign bit. RIFF stores its numbers in this order, AIFF and FLAC the other way round.
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Chunk walk over a RIFF/WAVE file the reader refused: channels and bits from
// "fmt ", the size of the (last) "data" chunk. Odd-sized chunks are followed by
// a pad byte, as RIFF prescribes.
std::optional<std::uint64_t> riff_walk_frames(const fs::path& path) {
  File file(path);
  if (!file.f) return std::nullopt;
  unsigned char head[12];
  if (!file.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // An unknown size must not reject the "fmt " chunk below, so the largest value stands in for it.
  const std::int64_t file_size = ec ? INT64_MAX : static_cast<std::int64_t>(size);
  // These values hold when no usable "fmt " chunk turns up: one channel of 16 bits.
  std::uint32_t channels = 1, bits = 16;
  std::optional<std::uint64_t> data_size;
  for (;;) {
    unsigned char ch[8];
    if (!file.read(ch, 8)) break;
    const std::uint32_t len = le32(ch + 4);
    const std::int64_t body = file.tell();
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (len >= 16 && body + static_cast<std::int64_t>(len) <= file_size && file.read(fmt, 16)) {
        // Within the "fmt " body the channel count sits at byte 2 and the bits per sample at byte
        // 14, so the first 16 bytes are enough for every variant.
        channels = le16(fmt + 2);
        bits = le16(fmt + 14);
      }
    } else if (std::memcmp(ch, "data", 4) == 0) {
      data_size = len;
    }
    // The jump is counted from the start of the body, so it lands right whether or not part of the
    // body was read. A 5-byte chunk moves on by 6.
    if (!file.seek(body + static_cast<std::int64_t>(len) + (len & 1), SEEK_SET)) break;
  }
  if (!data_size || *data_size == 0) return std::nullopt;
  // Depths of 8 bits or less, 0 included, count as one byte. With 24 bits and two channels a frame
  // takes 6 bytes, so 600 bytes of data are 100 frames.
  const std::uint64_t bytes_per_sample = bits >= 9 ? bits / 8 : 1;
  const std::uint64_t ch = channels == 0 ? 1 : channels;
  const std::uint64_t denom = bytes_per_sample * ch;
  if (denom == 0) return std::nullopt;
  return *data_size / denom;
}

// Reads the frame count out of the header without decoding. Neither format needs a division by
// channels, since both store the count per channel.
std::optional<std::uint64_t> flac_or_aiff_frames(const fs::path& path) {
  File file(path);
  if (!file.f) return std::nullopt;
  unsigned char head[12];
  if (!file.read(head, 12)) return std::nullopt;
  if (std::memcmp(head, "fLaC", 4) == 0) {
    unsigned char info[18];
    // Offset 8 skips the 4-byte marker and the 4-byte block header, which leads to the STREAMINFO
    // body.
    if (!file.seek(8, SEEK_SET) || !file.read(info, 18)) return std::nullopt;
    // The total is a 36-bit number: the low four bits of byte 13 are its top, bytes 14 to 17 the
    // rest. FLAC writes 0 for an unknown total, which the caller's test for two frames passes
    // over.
    return (std::uint64_t(info[13] & 0x0F) << 32) | be32(info + 14);
  }
  if (std::memcmp(head, "FORM", 4) == 0 &&
      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
    for (;;) {
      unsigned char ch[8];
      if (!file.read(ch, 8)) return std::nullopt;
      const std::uint32_t len = be32(ch + 4);
      if (std::memcmp(ch, "COMM", 4) == 0) {
        unsigned char comm[6];
        if (!file.read(comm, 6)) return std::nullopt;
        // The first two bytes of COMM are the channel count; the 32-bit frame count follows them.
        return be32(comm + 2);
      }
      // Only the 8-byte chunk header has been read at this point, so a relative seek over the body
      // and its pad byte reaches the next chunk.
      if (!file.seek(static_cast<std::int64_t>(len) + (len & 1), SEEK_CUR)) return std::nullopt;
    }
  }
  return std::nullopt;
}

constexpr std::uint64_t kUnknownFrames = 88199;  // last frame of two seconds at 44.1 kHz

}  // namespace

// Returns the index of the last frame and not the count: 44100 frames give 44099. The readers are
// tried in turn until one reports at least two frames, so the result is at least 1 even for a file
// none of them can read.
std::uint64_t sample_frame_count(const fs::path& path) {
  if (auto p = detail::probe_wav(path); p && p->channels != 0) {
    const std::uint64_t frames = p->total_samples / p->channels;
    if (frames >= 2) return frames - 1;
  }
  if (auto f = riff_walk_frames(path); f && *f >= 2) return *f - 1;
  if (auto f = flac_or_aiff_frames(path); f && *f >= 2) return *f - 1;
  // MP3, Ogg and the other kinds the probes above do not read: the decoder
  // counts them, so a pad's length is measured rather than assumed.
  if (auto source = audio_io::open_source(path); source && (*source)->format().frames() >= 2)
    return (*source)->format().frames() - 1;
  return kUnknownFrames;
}

// ---------------------------------------------------------------------------
// The document

namespace {

// Each layer adds 10 * instrument + layer to this base. With eight layers to an instrument the
// sums cannot meet: instrument 3, layer 2 gets 910367392.
constexpr std::uint64_t kLayerSeedBase = 910367360;
constexpr std::uint64_t kRandomPlaySeedBase = 913481;

// The choices that hold for one whole file, settled before rendering starts. The layout is
// borrowed and may be null.
struct Form {
  bool zones64 = false;
  std::uint32_t instrument_version = 15;
  const ProgramLayout* layout = nullptr;

  // What the layout sets for instrument i, when it sets anything.
  const PadPlay* pad(std::size_t i) const { return layout && i < 16 ? &layout->pads[i] : nullptr; }
};

// Frame counts measured once per file name within one write.
class FrameCounts {
 public:
  FrameCounts(std::optional<fs::path> parent, std::optional<fs::path> sample_folder)
      : parent_(std::move(parent)), sample_folder_(std::move(sample_folder)) {}

  std::uint64_t get(const std::string& file) {
    // A blank name means no sample, so it gets length 0 without a look at the disk.
    if (detail::trim_ws(file).empty()) return 0;
    if (auto it = cache_.find(file); it != cache_.end()) return it->second;
    const std::uint64_t n = measure(file);
    // The fallback length is stored too, so a missing file is looked up once, however many layers
    // name it.
    cache_.emplace(file, n);
    return n;
  }

 private:
  // The kit's own sample folder goes first, then the folder of the track file itself. Without a
  // parent folder, or with the file in neither place, the assumed length is used, so a missing
  // sample does not stop the export.
  std::uint64_t measure(const std::string& file) const {
    if (!parent_) return kUnknownFrames;
    std::error_code ec;
    if (sample_folder_) {
      const fs::path in_folder = *sample_folder_ / file;
      if (fs::exists(in_folder, ec)) return sample_frame_count(in_folder);
    }
    const fs::path beside = *parent_ / file;
    if (fs::is_regular_file(beside, ec)) return sample_frame_count(beside);
    return kUnknownFrames;
  }

  std::optional<fs::path> parent_;
  std::optional<fs::path> sample_folder_;
  std::unordered_map<std::string, std::uint64_t> cache_;
};

// Writes eight layers for each instrument: first the samples of the entry, then empty ones. Four
// zones leave four empty layers, a single sample leaves seven, and a silent pad has eight.
void render_layers(JsonText& w, std::size_t i, const PadEntry& entry, std::span<const TrackDataPad> samples,
                   const Form& form, FrameCounts& frames) {
  static constexpr double kPan[] = {0.5, 0.56, 0.44, 0.5};
  static constexpr std::int32_t kFine[] = {0, 2, -2, 3};
  static constexpr double kLevel[] = {1.0, 1.0, 0.95, 1.0};
  const PadPlay* play = form.pad(i);
  w.arr();
  std::size_t k = 0;
  for (; k < entry.size(); ++k) {
    const TrackDataPad& s = samples[entry[k]];
    double pan = 0.5, level = 1.0;
    std::int32_t fine = 0;
    // The first layer keeps the neutral values, and the upper bound keeps k inside the
    // four-element tables. On a snare pad layer 2 gets pan 0.44, fine tune -2 and level 0.95; on a
    // kick it stays at 0.5, 0 and 1.0.
    if (form.zones64 && k >= 1 && k <= 3) {
      // The low end stays centred and in tune; other zones spread a little.
      const auto family = pad_family(s);
      // A sound without a known family equals neither of the two, so its zones are spread as well.
      if (family != sound_identity::Family::Kick && family != sound_identity::Family::Bass) {
        pan = kPan[k];
        fine = kFine[k];
        level = kLevel[k];
      }
    }
    // Without zones from the layout the range keeps its default values.
    detail::LayerRange range;
    if (form.zones64 && play && play->zones && k < 4) {
      const ZoneRange& z = (*play->zones)[k];
      range = {z.vel_start, z.vel_end, z.active};
    }
    detail::render_layer(w, detail::track_display_name(s.sample_name, s.file_name), s.file_name,
                         frames.get(s.file_name), pan, fine, level, kLayerSeedBase + 10 * i + k, true, form.zones64,
                         range, s.root_note.value_or(0));
  }
  const bool has_sample = !entry.empty();
  // k goes on from the loop above, so seeds and positions continue without a gap.
  for (; k < 8; ++k)
    detail::render_layer(w, "", "", 0, 0.5, 0, 1.0, kLayerSeedBase + 10 * i + k, has_sample, form.zones64);
  w.end_arr();
}

// Finished JSON text, pasted into each instrument instead of being rendered 128 times. Nothing
// that depends on the instrument's number or sample may go in here.
struct SharedBlocks {
  std::string synth_section;
  std::string mixable;
  std::string pad_effects;
  std::string articulations;  // the four equal articulation blocks
  std::string chop_properties;
  std::string empty_link;
  std::string sampled_links;  // the two links of a sampled 64-zone instrument
};

SharedBlocks make_shared_blocks(const Form& form) {
  SharedBlocks b;
  {
    JsonText w;
    detail::render_synth_section(w, form.instrument_version, form.zones64);
    b.synth_section = std::move(w.out);
  }
  {
    JsonText w;
    detail::render_mixable(w, 0);
    b.mixable = std::move(w.out);
  }
  {
    JsonText w;
    detail::render_pad_effects(w);
    b.pad_effects = std::move(w.out);
  }
  // The one-sample form leaves these strings empty, and render_instrument pastes them only in its
  // 64-zone branch. The two conditions have to stay the same, or an empty string would stand where
  // a value belongs.
  if (form.zones64) {
    JsonText a;
    detail::render_articulation(a);
    JsonText w;
    w.obj();
    for (auto key : {"value0", "value1", "value2", "value3"}) w.k(key).raw(a.out);
    w.end_obj();
    b.articulations = std::move(w.out);
    JsonText c;
    detail::render_chop_properties(c);
    b.chop_properties = std::move(c.out);
    JsonText e;
    detail::render_empty_mod_link(e);
    b.empty_link = std::move(e.out);
  }
  return b;
}

// Writes one instrument: a common part, then the fields of the form in use. The shared blocks must
// come from the same form, because version and synth section belong together.
void render_instrument(JsonText& w, std::size_t i, const PadEntry& entry, std::span<const TrackDataPad> samples,
                       const Form& form, const SharedBlocks& shared, FrameCounts& frames) {
  const bool has_sample = !entry.empty();
  const PadPlay* play = form.pad(i);
  // The first sample speaks for the whole pad. A group from the layout replaces the derived one,
  // but a pad without a sample stays at 0.
  int mute = has_sample ? detail::mute_group(samples[entry[0]]) : 0;
  if (has_sample && play && play->mute_group) mute = *play->mute_group;
  // Sampled pads of the 64-zone form start from 3 and all others from 1; a play mode in the layout
  // then takes the place of the 3.
  int zone_play = form.zones64 && has_sample ? 3 : 1;
  if (form.zones64 && has_sample && play && play->play) zone_play = detail::zone_play_code(*play->play, false);
  w.obj();
  w.k("version").u(form.instrument_version);
  w.k("coarseTune").i(0);
  w.k("fineTune").i(0);
  w.k("monophonic").b(true);
  w.k("polyphony").i(1);
  w.k("lowNote").i(0);
  w.k("highNote").i(127);
  w.k("ignoreBaseNote").b(false);
  w.k("zonePlayTime").i(zone_play);
  w.k("whichMuteGroup").i(mute);
  w.k("muteTargets").raw(R"({"value0":0,"value1":0,"value2":0,"value3":0})");
  w.k("simultPlayTargets").raw(R"({"value0":0,"value1":0,"value2":0,"value3":0})");
  w.k("synthSection").raw(shared.synth_section);
  w.k("triggerMode").i(0);
  w.k("tempo").f(120.0);
  w.k("bpmLock").b(true);
  w.k("warpEnable").b(false);
  w.k("stretchPercentage").i(100);
  w.k("layersv");
  render_layers(w, i, entry, samples, form, frames);
  w.k("editAllLayers").b(false);
  if (!form.zones64) {
    w.k("articulationType").i(0);
    w.k("articulationSpeed").f(0.5);
    w.k("userSelectableWarpPoolIndex").i(0);
    w.k("mixable").raw(shared.mixable);
    w.k("padEffects").raw(shared.pad_effects);
  } else {
    w.k("articulationUseXY").b(false);
    w.k("articulations").raw(shared.articulations);
    w.k("userSelectableWarpPoolIndex").i(14);
    w.k("velocityScale").f(1.0);
    w.k("chopProperties").raw(shared.chop_properties);
    w.k("layerCrossfade").i(0);
    w.k("layerCrossfadeX").f(0.0);
    w.k("layerCrossfadeY").f(0.0);
    w.k("mixable").raw(shared.mixable);
    w.k("padEffects").raw(shared.pad_effects);
    w.k("noteCounters").raw(R"({"value0":2,"value1":2})");
    w.k("modLinks").arr();
    std::size_t links = 0;
    // The list has 32 links in either case: two real and 30 empty ones with a sample, 32 empty
    // ones without.
    if (has_sample) {
      detail::render_mod_link(w, 29, 153);
      detail::render_mod_link(w, 30, 154);
      links = 2;
    }
    for (; links < 32; ++links) w.raw(shared.empty_link);
    w.end_arr();
    // Each instrument gets a seed of its own, from 913481 for the first to 913608 for the last.
    w.k("randomPlaySeed").u(kRandomPlaySeedBase + i);
    w.k("midiOutChannel").i(0);
    w.k("midiOutNote").i(0);
    w.k("midiOutBehaviour").i(1);
  }
  w.end_obj();
}

// "value0" .. "value127" keys, built once.
const std::array<std::string, 128>& value_keys() {
  // A function-local static is built on the first call, safely even with several threads, and
  // lives until the program ends, so the reference may be kept.
  static const std::array<std::string, 128> keys = [] {
    std::array<std::string, 128> k;
    for (std::size_t i = 0; i < 128; ++i) k[i] = fmt::format("value{}", i);
    return k;
  }();
  return keys;
}

// Builds the shared blocks once and then writes all 128 instruments, so entries must hold 128
// lists, as pad_layer_refs returns them.
void render_drum(JsonText& w, const std::vector<PadEntry>& entries, std::span<const TrackDataPad> samples,
                 const Form& form, FrameCounts& frames) {
  const SharedBlocks shared = make_shared_blocks(form);
  const auto& keys = value_keys();
  w.obj();
  w.k("version").i(8);
  w.k("pitch").f(0.0);
  w.k("coarseTune").i(0);
  w.k("fineTune").i(0);
  w.k("monophonic").b(false);
  // This spelling is a key in the written document, so changing it changes the file.
  w.k("poliphony").i(0);
  w.k("portamentoTime").f(0.0);
  w.k("portamentoLegato").b(false);
  w.k("padGroup").obj();
  for (std::size_t i = 0; i < 128; ++i) w.k(keys[i]).i(0);
  w.end_obj();
  w.k("instruments").arr();
  for (std::size_t i = 0; i < 128; ++i) render_instrument(w, i, entries[i], samples, form, shared, frames);
  w.end_arr();
  w.k("driftSpeed").f(0.0);
  w.k("portamentoQuantised").b(false);
  w.k("monoRetrigger").b(false);
  JsonText lfo;
  detail::render_free_running_lfo(lfo);
  // Both oscillators start from the same settings, so one rendered text serves twice.
  w.k("freeRunningLfoData").obj().k("value0").raw(lfo.out).k("value1").raw(lfo.out).end_obj();
  if (form.zones64) w.k("drumVersion").i(12);
  w.end_obj();
}

// Writes the program around the drum: pad colours, note map and, for 64 zones, the extra
// controller blocks. Colours, notes and instruments all run over the same 128 positions and must
// keep that shared numbering.
void render_program(JsonText& w, const std::string& kit_name, const std::vector<PadEntry>& entries,
                    std::span<const TrackDataPad> samples, const Form& form, const std::string& midi_filter,
                    FrameCounts& frames) {
  const auto& keys = value_keys();
  JsonText macro;
  detail::render_macro_scene(macro);

  w.obj();
  w.k("version").i(form.zones64 ? 4 : 2);
  w.k("name").s(kit_name);
  w.k("type").i(0);
  w.k("programPads").obj();
  w.k("Universal").raw(R"({"value0":false})");
  w.k("Type").raw(R"({"value0":5})");
  w.k("universalPad").i(65280);
  w.k("pads").obj();
  for (std::size_t i = 0; i < 128; ++i) {
    std::uint32_t colour = 0;
    if (!entries[i].empty()) {
      const TrackDataPad& first = samples[entries[i][0]];
      // A sounding pad whose family is unknown takes the percussion colour here, so colour 0 from
      // this loop's start is left to pads without a sample.
      colour = pad_family(first) ? pad_colour(first) : pad_colour(sound_identity::Family::Percussion);
    }
    w.k(keys[i]).u(colour);
  }
  w.end_obj();
  w.k("UnusedPads").raw(R"({"value0":1})");
  w.k("PadsFollowTrackColour").raw(R"({"value0":false})");
  w.end_obj();
  w.k("customQLinks").empty_arr();
  w.k("transpose").i(0);
  w.k("midiKillGroup").i(-1);
  w.k("chainID").i(0);
  w.k("midiEventsFilter").raw(midi_filter);
  w.k("mixable");
  detail::render_mixable(w, 2);
  w.k("customisable").raw(R"({"mapping":[]})");
  w.k("renderable").raw(R"({"sendToCueBus":false})");
  w.k("xfaderRoute").i(0);
  w.k("padNoteMap").obj().k("noteForPad").obj();
  const auto notes = detail::pad_notes(form.layout);
  for (std::size_t i = 0; i < 128; ++i) w.k(keys[i]).u(notes[i]);
  w.end_obj().end_obj();
  w.k("drum");
  render_drum(w, entries, samples, form, frames);
  w.k("fxRackQLinks").empty_arr();
  w.k("customMacroSceneData").raw(macro.out);
  w.k("fxRackMacroSceneData").raw(macro.out);
  if (form.zones64) {
    for (std::string_view c : {"XFader", "XYPad1", "XYPad2", "XYPad3", "XYPad4", "PadGrid", "EnvFollower"}) {
      // Only the list keys use the plural, and only for XFader: "base.customXFaders" stands beside
      // "base.customXFaderMacroSceneData".
      const std::string_view plural = c == "XFader" ? std::string_view("XFaders") : c;
      w.k(fmt::format("base.custom{}", plural)).empty_arr();
      w.k(fmt::format("base.custom{}MacroSceneData", c)).raw(macro.out);
      w.k(fmt::format("base.fxRack{}", plural)).empty_arr();
      w.k(fmt::format("base.fxRack{}MacroSceneData", c)).raw(macro.out);
    }
    w.k("base.customPhysicalPadsAssignments").empty_arr();
    w.k("base.fxRackPhysicalPadsAssignments").empty_arr();
    w.k("base.assignablePhysicalPadsTrackModeSelectedPad").i(0);
    w.k("base.assignablePhysicalPadsFXModeSelectedPad").i(0);
  }
  w.end_obj();
}

// One gzip member, deflate level 6. The text (about 2.5 MB for a 64-zone kit)
// is cut into pieces that are deflated on all cores at once, each primed with
// the 32 KiB of text before it and ended with a sync flush, so the pieces
// join into a single deflate stream that any gzip reader takes.
constexpr std::size_t kPiece = 256 * 1024;
// Deflate cannot refer back further than 32 KiB, so a longer run-up would gain nothing.
constexpr std::size_t kWindow = 32 * 1024;

// Compresses text[begin, end) but takes the whole text, since it needs the bytes before begin as
// its dictionary and the total length to know the last piece.
Result<std::string> deflate_piece(std::string_view text, std::size_t begin, std::size_t end) {
  z_stream zs{};
  // The negative window size asks for raw deflate without zlib's own header and checksum;
  // gzip_text adds the gzip ones around the joined pieces.
  if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(std::string("Cannot start the gzip compressor"));
  if (begin > 0) {
    // The second piece begins at 262144 and is primed from 229376. A reader has already unpacked
    // those bytes when it gets there, so references across the joint resolve.
    const std::size_t from = begin > kWindow ? begin - kWindow : 0;
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(text.data() + from), static_cast<uInt>(begin - from));
  }
  const bool last = end == text.size();
  std::string out;
  // The extra bytes leave room for the marker of the sync flush, so that a single call can take in
  // the whole piece.
  out.resize(deflateBound(&zs, static_cast<uLong>(end - begin)) + 16);
  // zlib declares its input pointer without const but does not write through it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + begin));
  zs.avail_in = static_cast<uInt>(end - begin);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // Only the last piece may set the end-of-stream mark, or a reader would stop at the first joint.
  // A sync flush ends on a whole byte, which is what lets the pieces be appended as strings.
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t produced = out.size() - zs.avail_out;
  deflateEnd(&zs);
  // The two modes report success differently: finishing must return Z_STREAM_END, a flush Z_OK
  // with all input consumed. The stream is released before this test, so the error path does not
  // leak it.
  if (last ? rc != Z_STREAM_END : (rc != Z_OK || zs.avail_in != 0))
    return std::unexpected(std::string("Cannot compress the track data"));
  out.resize(produced);
  return out;
}

Result<std::string> gzip_text(std::string_view text) {
  // Rounds up, so 600000 bytes make three pieces. Empty text still makes one, because the stream
  // needs its end mark.
  const std::size_t pieces = std::max<std::size_t>(1, (text.size() + kPiece - 1) / kPiece);
  // Each task writes to its own slot, so no lock is needed and the order of finishing does not
  // matter.
  std::vector<Result<std::string>> parts(pieces, std::string());
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  platform::parallel_for(pieces, std::max(1u, std::thread::hardware_concurrency()), [&](std::size_t i) {
    parts[i] = deflate_piece(text, i * kPiece, std::min(text.size(), (i + 1) * kPiece));
  });

  // Header: no name, comment or extra field; modification time 0 and
  // operating system "unknown" (255), so two builds of a kit carry the same
  // header on every machine.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  for (auto& p : parts) {
    // One failed piece gives up the whole result, since a gap would break the stream.
    if (!p) return std::unexpected(p.error());
    out += *p;
  }
  // The gzip trailer holds the checksum and length of the uncompressed text, so both come from
  // text and not from the joined pieces.
  const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), text.size());
  const auto size = static_cast<std::uint32_t>(text.size());
  // Both numbers go out lowest byte first: a length of 2500000 (0x2625A0) becomes A0 25 26 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  return out;
}

// Declared ahead because the two public functions below call it before its definition. The default
// argument can stand in one place only, which is here.
Status write_track_form(std::string_view kit_name_in, std::span<const TrackDataPad> pads, const fs::path& path,
                        bool is_64_zone, bool one_per_pad, const ProgramLayout* layout,
                        const ownership::BeforePublish& before_publish = {});

}  // namespace

Status write_track_data(std::string_view kit_name_in, std::span<const TrackDataPad> pads, const fs::path& path,
                        bool is_64_zone, std::string_view /*target_os: the file does not depend on it*/,
                        const ProgramLayout* layout, const ownership::BeforePublish& before_publish) {
  return write_track_form(kit_name_in, pads, path, is_64_zone, false, layout, before_publish);
}

// Keeps the one-sample form even for 64 samples or more, where write_track_data would switch to
// zones.
Status write_track_data_one_per_pad(std::string_view kit_name, std::span<const TrackDataPad> pads,
                                    const fs::path& path) {
  return write_track_form(kit_name, pads, path, false, true, nullptr);
}

namespace {

Status write_track_form(std::string_view kit_name_in, std::span<const TrackDataPad> pads, const fs::path& path,
                        bool is_64_zone, bool one_per_pad, const ProgramLayout* layout,
                        const ownership::BeforePublish& before_publish) {
  // Kit name: the output file's stem when usable, else the sanitised caller
  // name.
  std::string kit_name;
  {
    const std::string file = path.filename().string();
    const auto se = detail::split_stem_ext(file);
    // A stem that is blank or not valid UTF-8 cannot serve as a name. The name chosen here goes
    // into the document and into the sample folder's name, so both always agree.
    if (!file.empty() && detail::valid_utf8(se.stem) && !detail::trim_ws(se.stem).empty())
      kit_name = std::string(se.stem);
    else
      kit_name = sanitize_kit_name(kit_name_in);
  }
  std::optional<fs::path> parent;
  std::optional<fs::path> sample_folder;
  // Without a file name there is no folder to search, and FrameCounts then falls back to the
  // assumed length.
  if (path.has_filename() && path != path.root_path()) {
    parent = path.parent_path();
    sample_folder = *parent / (kit_name + "_[TrackData]");
  }

  const std::vector<TrackDataPad> samples = track_pad_entries(pads);
  Form form;
  // An explicit request for zones wins whatever the number of samples; otherwise 64 samples switch
  // the form on unless one per pad is asked for.
  form.zones64 = is_64_zone || (!one_per_pad && samples.size() >= 64);
  form.instrument_version = form.zones64 ? 25 : 15;
  form.layout = layout;
  // Zones fill 16 pads. The other form uses as many pads as there are samples, and pad_layer_refs
  // stops at 128.
  const std::size_t pad_limit = form.zones64 ? 16 : samples.size();
  const std::vector<PadEntry> entries = pad_layer_refs(samples, form.zones64, pad_limit);
  FrameCounts frames(parent, sample_folder);

  JsonText filter;
  detail::render_midi_events_filter(filter);

  std::string textbuf;
  textbuf.reserve(form.zones64 ? 2'500'000 : 2'000'000);
  textbuf.append("ACVS\n");
  textbuf.append(form.zones64 ? "3.6.0.129\n" : "0.1.0.956\n");
  textbuf.append("SerialisableTrackData\njson\nWindows\n");

  JsonText w;
  // The writer takes over the buffer with the five header lines in it, so the JSON follows them
  // directly and the large text is not copied.
  w.out = std::move(textbuf);
  w.obj().k("data").obj();
  w.k("version").i(5);
  w.k("name").s(kit_name);
  w.k("volume").f(1.0);
  w.k("volumeKnown").b(false);
  w.k("pan").f(0.5);
  w.k("panKnown").b(false);
  w.k("mute").b(false);
  if (!form.zones64) w.k("solo").b(false);
  w.k("cvPort").i(0);
  w.k("gatePort").i(1);
  w.k("length").i(0);
  w.k("velocityScale").f(1.0);
  w.k("muteGroup").i(0);
  w.k("transposition").i(0);
  w.k("colour").i(2733428);
  w.k("padsFollowTrackColour").b(false);
  w.k("skipFromRowLaunch").b(false);
  w.k("samples").arr();
  // The list is built from the same samples as the layers, so the file names in both match.
  render_track_samples(w, samples);
  w.end_arr();
  w.k("program");
  render_program(w, kit_name, entries, samples, form, filter.out, frames);
  w.k("lengthFollowsSequenceLength").b(true);
  w.k("midiEventsFilter").raw(filter.out);
  w.k("arrangementClipMap").empty_arr();
  w.k("sharedClipMap").empty_arr();
  w.k("recordArm").b(true);
  w.k("midiBankAndProgramNumber")
      .raw(
          R"({"midiBankEnable":false,"midiBankMsb":0,"midiBankLsb":0,"midiProgramNumberEnable":false,"midiProgramNumber":0})");
  w.k("midiInputRoute")
      .raw(R"({"inputPort":{"type":0,"deviceName":"All Ports","deviceId":"","os":"Windows"},"inputChannel":0})");
  w.k("midiOutputRoute")
      .raw(R"({"outputPort":{"type":1,"deviceName":"<none>","deviceId":"","os":"Windows"},"outputChannel":0})");
  w.k("midiMonitorable").raw(R"({"state":2})");
  w.end_obj().end_obj();

  // Compression comes before any write, so a failure here leaves an existing file at path
  // untouched.
  auto gz = gzip_text(w.out);
  if (!gz) return std::unexpected(gz.error());
  return detail::write_file_atomic(path, *gz, before_publish);
}

}  // namespace

}  // namespace mpc_exporter

// The portable exporter: request checks, the kit's folder, conversion of
// every sound, the package files, the MPC program for the native kind and the
// swap that puts the kit in place.
//
// The kit's folder is one folder transaction: its name is reserved before any
// sound is converted (an empty folder made with no-replace semantics; a name
// under which anything exists, an empty folder included, is never taken), the
// kit is built in the transaction's stage and swapped in whole, and an export
// that fails or is cut short leaves no part of the kit behind.
#include <fcntl.h>
#include <fmt/core.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "audio/sink.h"
#include "json/writer.h"
#include "kit_formats/audio_internal.h"
#include "kit_formats/kit_formats.h"
#include "kit_formats/neighbours.h"
#include "kit_formats/text_paths.h"
#include "ownership/ownership.h"
#include "platform/parallel.h"
#include "text/text.h"
#include "text/utf8.h"

namespace kit_formats {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSounds = 128;
constexpr std::size_t kMaxNativeSounds = 16;
constexpr std::uint64_t kMaxKitBytes = 536'870'912;  // 512 MiB
constexpr double kMaxKitSeconds = 600.0;

using Fail = std::unexpected<std::string>;

std::uint64_t draw_stage_number() {
  std::random_device rd;
  return (static_cast<std::uint64_t>(rd()) << 32) ^ static_cast<std::uint64_t>(rd());
}

// The manifest's pad entry, kept as plain values until the file is written.
struct PadEntry {
  std::size_t slot = 0, bank = 0, pad = 0, note = 0;
  std::string name;
  std::string category;
  std::string file;
  double duration = 0.0;
  std::string converted_from;  // set when the sound came in a form the kit's own readers refuse
};

// The dither noise of a converted sound, drawn from the name of the file it
// goes to: the same kit exported again gives the same bytes, and no two
// sounds of one kit share a noise sequence.
std::uint64_t seed_of(std::string_view file_name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : file_name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h;
}

// The source file's last component for message prefixes (empty when none).
std::string source_label(std::string_view path) { return ::text::lossy_utf8(util::file_name(path).value_or("")); }

// Whether a sound is one of a package this exporter wrote: it lies in the
// package's Samples folder, beside which its kit.json stands.
bool in_written_package(std::string_view path) {
  const fs::path p{std::string(path)};
  const fs::path folder = p.parent_path();
  if (folder.filename() != "Samples") return false;
  std::error_code ec;
  return fs::is_regular_file(folder.parent_path() / "kit.json", ec);
}

std::string sound_name_of(std::string_view path) {
  auto stem = util::file_stem(path);
  if (!stem || !::text::valid_utf8(*stem)) return neighbours::sanitize_kit_name("Sound");
  // A package's sound carries the slot number it was written under; the sound
  // is named without it, so a kit taken in and sent out again does not pile
  // one number on another ("001_001_kick").
  const std::string_view s = *stem;
  if (s.size() > 4 && s[3] == '_' && std::isdigit(static_cast<unsigned char>(s[0])) &&
      std::isdigit(static_cast<unsigned char>(s[1])) && std::isdigit(static_cast<unsigned char>(s[2])) &&
      in_written_package(path))
    stem = s.substr(4);
  return neighbours::sanitize_kit_name(*stem);
}

// ---------------------------------------------------------------------------
// Package files.

// The destination's entry as an MPC package's texts give it, read from the
// programs at the top of its kit folder: the catalogue's words name a legacy
// .xpm beside the .xtd, which a 3.10 kit does not have, so its delivery and
// its instructions name the programs that are there. Every other destination
// is described as its entry says.
KitFormat as_written(const KitFormat& format, const fs::path& kit_root) {
  if (format.kind != "native") return format;
  bool xtd = false, xpm = false;
  std::error_code ec;
  for (auto it = fs::directory_iterator(kit_root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec)) continue;
    const std::string ext = ::text::to_lower(it->path().extension().string());
    xtd = xtd || ext == ".xtd";
    xpm = xpm || ext == ".xpm";
  }
  if (xtd == xpm) return format;  // both, as the entry says, or no program to go by
  const std::string programs = xtd ? "XTD" : "XPM";
  KitFormat out = format;
  out.delivery = programs + " expansion";
  constexpr std::string_view both = "XTD / XPM";
  if (const auto at = out.instructions.find(both); at != std::string::npos)
    out.instructions.replace(at, both.size(), programs);
  return out;
}

// The last component of a pad's "/"-separated file.
std::string_view file_name_of(std::string_view file) {
  const auto slash = file.rfind('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

std::string manifest_text(const std::string& kit_name, const KitFormat& format, const std::vector<PadEntry>& pads) {
  std::string o;
  o.reserve(512 + pads.size() * 256);
  const auto str = [&](std::string_view s) { json::append_string(o, s); };
  o += "{\n";
  o += "  \"schema_version\": 1,\n";
  o += "  \"kit_name\": ";
  str(kit_name);
  o += ",\n  \"format_id\": ";
  str(format.id);
  o += ",\n  \"delivery\": ";
  str(format.delivery);
  o += ",\n  \"sample_rate\": 44100,\n  \"bit_depth\": 16,\n  \"pads\": [";
  for (std::size_t i = 0; i < pads.size(); ++i) {
    const auto& p = pads[i];
    o += i ? ",\n" : "\n";
    o += fmt::format(
        "    {{\n      \"slot\": {},\n      \"bank\": {},\n      \"pad\": {},\n"
        "      \"suggested_midi_note\": {},\n      \"name\": ",
        p.slot, p.bank, p.pad, p.note);
    str(p.name);
    o += ",\n      \"category\": ";
    str(p.category);
    o += ",\n      \"file\": ";
    str(p.file);
    o += ",\n      \"duration_seconds\": ";
    json::append_double(o, p.duration);
    if (!p.converted_from.empty()) {
      o += ",\n      \"converted_from\": ";
      str(p.converted_from);
    }
    o += "\n    }";
  }
  o += pads.empty() ? "],\n" : "\n  ],\n";
  o += "  \"instructions\": ";
  str(format.instructions);
  o += ",\n  \"reference\": ";
  str(format.reference);
  o += ",\n  \"native_preset\": ";
  o += format.kind == "native" ? "true" : "false";
  o += "\n}";
  return o;
}

std::string pad_map_text(const std::vector<PadEntry>& pads) {
  std::string o = "slot,bank,pad,suggested_midi_note,file\n";
  for (const auto& p : pads) o += fmt::format("{},{},{},{},\"{}\"\n", p.slot, p.bank, p.pad, p.note, p.file);
  return o;
}

std::string notes_text(const std::string& kit_name, const KitFormat& format, const std::vector<PadEntry>& pads) {
  std::string o;
  o += kit_name;
  o += " \u2014 ";
  o += format.name;
  o += "\n";
  o += format.delivery;
  o += "\n\n";
  o += format.instructions;
  o += "\n\n44.1 kHz / 16-bit ";
  o += format.kind == "aiff" ? "mono AIFF" : "WAV";
  o += ". Numbered samples preserve selection order. Banks in pad-map.csv are organizational groups of 16, not "
       "automatic device bank assignments. Suggested MIDI notes are a guide; configure the target instrument as "
       "needed.\n\n";
  // Sounds that came in another form say what they were and what was done.
  std::string converted;
  for (const auto& p : pads)
    if (!p.converted_from.empty())
      converted += fmt::format("{}{} from {}", converted.empty() ? "" : "; ", file_name_of(p.file), p.converted_from);
  if (!converted.empty())
    o += "Converted for this package (resampled to 44.1 kHz where the rate differed, dithered to 16 bits, length "
         "kept): " +
         converted + ".\n\n";
  o += format.reference;
  o += "\n";
  return o;
}

std::expected<void, std::string> write_text_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(util::os_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Fail(util::os_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return Fail(util::os_text(errno));
  return {};
}

// Size of what the path names, following links.
std::expected<std::uint64_t, std::string> stat_size(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(util::os_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// One sound on its way into the kit: its source, its conversion, the file it
// goes to and what the pieces found.
struct SoundJob {
  std::unique_ptr<audio_io::Frames> source;
  std::unique_ptr<Conversion> conversion;
  std::string label;                   // the source's file name, for messages
  std::optional<std::string> refusal;  // over a length limit
  bool aiff = false;
  fs::path dest;
  std::unique_ptr<audio_io::Pcm16Sink> file;
  std::mutex write_mutex;
  std::optional<std::string> write_error;
  PieceFindings found;
  PadEntry pad;
  records::SampleInfo info;
  SampleSink sink = [this](std::uint64_t first, std::span<const std::int16_t> s) { put(first, s); };

  SoundJob() = default;
  SoundJob(const SoundJob&) = delete;
  SoundJob& operator=(const SoundJob&) = delete;

  void failed(std::string why) {
    found.no_output = true;
    const std::lock_guard lock(write_mutex);
    if (!write_error) write_error = std::move(why);
  }

  // Creates (or truncates) the converted file and writes its header, whose
  // sizes are known before any sample.
  void create_file() {
    auto f = audio_io::Pcm16Sink::create(dest, aiff ? audio_io::Container::Aiff : audio_io::Container::Wav, kTargetRate,
                                         conversion->out_channels(), conversion->out_frames());
    if (!f) return failed(std::move(f.error()));
    file = std::move(*f);
  }

  // Samples from output frame `first` on: little-endian in a WAV file,
  // big-endian in an AIFF file. A failed write stops the conversion; its
  // text comes out when the file is closed.
  void put(std::uint64_t first, std::span<const std::int16_t> s) {
    if (!file || found.no_output.load(std::memory_order_relaxed)) return;
    if (!file->write(first, s)) found.no_output = true;
  }

  // The sound's failure, checked in the order a sequential export checks:
  // reading, the values, the limits, then writing (closing included).
  std::optional<std::string> outcome() {
    if (found.unreadable) return label + ": " + kShortRead;
    const audio_io::Format& s = source->format();
    if (found.not_finite || s.total_samples == 0 || s.channels == 0 || s.total_samples % s.channels != 0)
      return std::string("Audio is empty, incomplete, or contains invalid values.");
    if (refusal) return refusal;
    if (file) {
      if (auto closed = file->close(); !closed) failed(std::move(closed.error()));
      file.reset();
    }
    if (write_error) return write_error;
    return std::nullopt;
  }
};

}  // namespace

std::expected<fs::path, std::string> write_portable_kit(const ExportContext& ctx) {
  const KitFormat& format = ctx.format;
  const bool native = format.kind == "native";
  const bool aiff = format.kind == "aiff";

  const fs::path samples_dir = ctx.staging_dir / "Samples";
  if (::mkdir(samples_dir.c_str(), 0777) != 0) return Fail(util::os_text(errno));

  std::vector<PadEntry> pads;
  std::vector<records::SampleInfo> infos;
  std::vector<fs::path> converted_paths;
  pads.reserve(ctx.sample_paths.size());
  double total_seconds = 0.0;

  // Sounds are opened one after another, in order, for their format and
  // length only, up to the first one the opening refuses or one over a limit;
  // their conversions are then cut into pieces that all cores share, a long
  // sound among many pieces. Outcomes are taken in order, each sound's in the
  // order its checks come, so the failure reported is always the one a
  // strictly sequential export would have met first.
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  TableCache tables;
  std::vector<std::unique_ptr<SoundJob>> jobs;
  std::optional<std::string> stop;
  bool over_limit = false;
  for (std::size_t i = 0; i < ctx.sample_paths.size() && !over_limit; ++i) {
    const std::string& source = ctx.sample_paths[i];
    const fs::path source_path(source);
    const auto prefixed = [&](std::string_view msg) { return source_label(source) + ": " + std::string(msg); };

    const auto size = stat_size(source_path);
    if (!size) {
      stop = prefixed(size.error());
      break;
    }
    if (*size > kMaxSoundBytes) {
      stop = prefixed("One sound exceeds the 64 MB import limit.");
      break;
    }
    const auto ext_bytes = util::extension(source);
    const std::string ext = ext_bytes && ::text::valid_utf8(*ext_bytes) ? ::text::to_lower(*ext_bytes) : std::string();
    std::expected<std::unique_ptr<audio_io::Frames>, std::string> opened;
    if (ext == "wav") {
      opened = open_wav_frames(source_path);
    } else if (ext == "aif" || ext == "aiff") {
      opened = open_aiff_frames(source_path);
    } else {
      opened = std::unexpected(std::string("Use WAV or uncompressed PCM AIFF. Convert other audio before exporting."));
    }
    const std::string sound_name = sound_name_of(source);
    const std::string file_name = fmt::format("{:03}_{}.{}", i + 1, sound_name, aiff ? "aif" : "wav");
    // What our own readers refuse, libsndfile may still decode: such a sound
    // is converted rather than refused, and only one that nothing decodes is
    // refused, in our readers' words.
    std::optional<OtherSound> other;
    if (!opened) {
      auto converted = convert_other(source_path, ext, aiff, seed_of(file_name));
      if (!converted) {
        stop = prefixed(opened.error());
        break;
      }
      if (!*converted) {
        stop = converted->error().prefixed ? prefixed(converted->error().message) : converted->error().message;
        break;
      }
      other = std::move(**converted);
      opened = std::move(other->frames);
    }

    auto job = std::make_unique<SoundJob>();
    job->source = std::move(*opened);
    job->label = source_label(source);
    job->aiff = aiff;
    const audio_io::Format& snd = job->source->format();
    const bool usable = snd.total_samples != 0 && snd.channels != 0 && snd.total_samples % snd.channels == 0;
    const double duration = other    ? other->source_seconds
                            : usable ? static_cast<double>(snd.total_samples) / static_cast<double>(snd.channels) /
                                           static_cast<double>(snd.sample_rate)
                                     : 0.0;
    if (!usable) {
      over_limit = true;  // refused whatever the pieces find
    } else if (duration > static_cast<double>(format.max_sample_seconds)) {
      job->refusal =
          fmt::format("{} exceeds the {}-second limit for {}. Trim it before export; source audio was preserved.",
                      source, format.max_sample_seconds, format.name);
      over_limit = true;
    } else if ((total_seconds += duration) > kMaxKitSeconds) {
      job->refusal = "A kit may contain at most 10 minutes of audio. Split this collection into kits.";
      over_limit = true;
    }
    // Past a limit the pieces only read and check the samples: a read
    // failure or a bad value would still be reported first.
    job->conversion = std::make_unique<Conversion>(*job->source, aiff, usable && !job->refusal);

    job->dest = samples_dir / file_name;
    if (usable && !job->refusal) job->create_file();

    PadEntry& p = job->pad;
    p.slot = i + 1;
    p.bank = i / 16 + 1;
    p.pad = i % 16 + 1;
    p.note = i % 16 + 36;
    p.name = sound_name;
    p.category = neighbours::classify_category(sound_name, "");
    p.file = "Samples/" + file_name;
    p.duration = duration;
    if (other) p.converted_from = std::move(other->from);

    records::SampleInfo& info = job->info;
    info.filepath = ::text::lossy_utf8(job->dest.native());
    info.filename = file_name;
    info.category_heuristic = p.category;
    info.duration = static_cast<float>(duration);
    info.sample_rate = kTargetRate;
    info.channels = job->conversion->out_channels();
    info.bit_depth = 16;
    jobs.push_back(std::move(job));
  }

  std::vector<std::pair<SoundJob*, std::size_t>> pieces;
  for (const auto& job : jobs)
    for (std::size_t k = 0; k < job->conversion->pieces(); ++k) pieces.emplace_back(job.get(), k);
  platform::parallel_for(pieces.size(), threads, [&](std::size_t n) {
    SoundJob& job = *pieces[n].first;
    job.conversion->run(pieces[n].second, tables, job.found, job.sink);
  });

  for (const auto& job : jobs) {
    if (auto failure = job->outcome()) return Fail(std::move(*failure));
    pads.push_back(std::move(job->pad));
    infos.push_back(std::move(job->info));
    converted_paths.push_back(job->dest);
  }
  if (stop) return Fail(std::move(*stop));

  fs::path kit_root = ctx.staging_dir;
  if (native) {
    auto expansion = neighbours::export_drum_kit(ctx.kit_name, infos, ctx.staging_dir);
    if (!expansion) return Fail(expansion.error());
    kit_root = *expansion;
    const std::string track_folder = ctx.kit_name + "_[TrackData]";
    for (std::size_t i = 0; i < pads.size(); ++i) {
      const std::string copy_name = neighbours::pad_sample_file_name(converted_paths[i], i);
      const auto copy_size = stat_size(kit_root / track_folder / copy_name);
      if (!copy_size) return Fail(copy_size.error());
      const auto converted_size = stat_size(converted_paths[i]);
      if (!converted_size) return Fail(converted_size.error());
      if (*copy_size != *converted_size) return Fail(std::string("MPC sample copy was incomplete."));
      pads[i].file = track_folder + "/" + copy_name;
    }
    const auto program_size = stat_size(kit_root / (ctx.kit_name + ".xtd"));
    if (!program_size) return Fail(program_size.error());
    if (*program_size == 0) return Fail(std::string("MPC xtd program is empty."));
  }

  const KitFormat written = as_written(format, kit_root);
  if (auto w = write_text_file(kit_root / "kit.json", manifest_text(ctx.kit_name, written, pads)); !w)
    return Fail(w.error());
  if (auto w = write_text_file(kit_root / "pad-map.csv", pad_map_text(pads)); !w) return Fail(w.error());
  if (auto w = write_text_file(kit_root / "IMPORT.txt", notes_text(ctx.kit_name, written, pads)); !w)
    return Fail(w.error());

  return kit_root;
}

namespace {

// The MPC exporter writes a kit folder of its own inside the folder it is
// given: that folder's entries become the stage's (its record aside, the
// commit writes the kit's), and the scratch folder with the converted sounds
// it copied from goes.
std::expected<void, std::string> lift_package(const fs::path& kit_root, const fs::path& scratch,
                                              const fs::path& stage) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(kit_root, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return Fail(util::os_text(ec));
  for (const auto& e : entries) {
    if (e.filename() == std::string(ownership::kRecordName)) continue;
    fs::rename(e, stage / e.filename(), ec);
    if (ec) return Fail(util::os_text(ec));
  }
  fs::remove_all(scratch, ec);
  return {};
}

records::KitExport export_result(const fs::path& target, const KitFormat& format, std::size_t sounds) {
  records::KitExport result;
  result.output_folder = ::text::lossy_utf8(target.native());
  result.format_id = format.id;
  const KitFormat written = as_written(format, target);
  result.delivery = written.delivery;
  result.native_preset = format.kind == "native";
  result.sample_count = static_cast<std::uint64_t>(sounds);
  result.instructions = written.instructions;
  // What the folder really holds, read back from disk, so a view names only
  // files that were written (an MPC package has a .xtd and no .xpm, whatever
  // the destination's description says). Folders end in "/". The engine's
  // record of what it wrote there is no file of the kit.
  std::error_code ec;
  for (auto it = fs::directory_iterator(target, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == std::string(ownership::kRecordName)) continue;
    std::error_code kind_ec;
    const bool folder = it->is_directory(kind_ec);
    result.files.push_back(::text::lossy_utf8(it->path().filename().native()) + (folder ? "/" : ""));
  }
  std::sort(result.files.begin(), result.files.end());
  return result;
}

}  // namespace

std::expected<records::KitExport, std::string> export_kit(records::ExportRequest req) {
  const auto format = find_format(req.format_id);
  if (!format) return Fail(std::string("Unknown kit format."));
  if (req.sample_paths.empty() || req.sample_paths.size() > kMaxSounds)
    return Fail(std::string("Select 1\u2013128 sounds. Split larger collections into kits."));
  if (format->kind == "native" && req.sample_paths.size() > kMaxNativeSounds)
    return Fail(
        std::string("For MPCe quadrants, use the existing MPC builder. This portable kit builder supports up "
                    "to 16 MPC pads."));

  // Sizes only: an oversized selection is refused before anything is created.
  std::uint64_t total_bytes = 0;
  for (const auto& p : req.sample_paths) {
    const auto size = stat_size(p);
    if (!size) return Fail(size.error());
    total_bytes += *size;
  }
  if (total_bytes > kMaxKitBytes) return Fail(std::string("Selected source audio exceeds the 512 MB kit limit."));

  const fs::path output_dir = ::text::trim(req.output_dir).empty()
                                  ? neighbours::default_expansions_root() / "Format Exports"
                                  : fs::path(req.output_dir);
  std::error_code ec;
  fs::create_directories(output_dir, ec);
  if (ec) return Fail(util::os_text(ec));

  const std::string kit_name = neighbours::sanitize_kit_name(req.kit_name);
  // An output folder the engine may not write is refused in the system's
  // words before any name is reserved in it.
  if (::faccessat(AT_FDCWD, output_dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return Fail(util::os_text(errno));

  // The kit's own name, or, when anything is there under it, the name with a
  // number drawn for this export; no further name is tried. The transaction
  // sweeps what exports whose engine was killed left, reserves the name and
  // keeps whatever the producer puts in the folder meanwhile; the producer's
  // file where the kit writes one of its own sends the kit to the second name.
  const std::uint64_t number = draw_stage_number();
  const std::string names[] = {kit_name + " - " + format->id,
                               fmt::format("{} - {} - {:x}", kit_name, format->id, number)};
  const bool native = format->kind == "native";
  std::string refusal = fmt::format("No free name for {} in {}", names[1], ::text::lossy_utf8(output_dir.native()));
  for (const std::string& name : names) {
    ownership::FolderPlan plan;
    plan.parent = output_dir;
    plan.name = name;
    plan.kit = kit_name;
    plan.fresh = true;
    plan.name_usable = [&](const std::string& candidate) {
      return candidate == name && !entry_exists(output_dir / candidate);
    };
    auto txn = ownership::FolderTransaction::begin(plan);
    if (!txn) {
      // Taken by anything at all, the kit's own name sends it to the second;
      // any other failure ends the export.
      if (&name == &names[0] && entry_exists(output_dir / name)) continue;
      return Fail(txn.error());
    }
    const fs::path stage = txn->stage();
    const fs::path work = native ? stage / ".scratch" : stage;
    if (native && ::mkdir(work.c_str(), 0777) != 0) return Fail(util::os_text(errno));
    const ExportContext ctx{work, req.sample_paths, *format, kit_name};
    auto kit_root = write_portable_kit(ctx);
    if (!kit_root) return Fail(kit_root.error());
    if (*kit_root != stage)
      if (auto lifted = lift_package(*kit_root, work, stage); !lifted) return Fail(lifted.error());
    const fs::path target = txn->destination();
    auto done = txn->commit();
    if (done) return export_result(target, *format, req.sample_paths.size());
    if (!done.error().clash) return Fail(done.error().text);
    refusal = done.error().text;
  }
  return Fail(refusal);
}

}  // namespace kit_formats

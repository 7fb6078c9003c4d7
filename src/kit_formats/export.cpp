// The portable exporter: request checks, the staging folder, conversion of
// every sound, the package files, the MPC program for the native kind and the
// final rename.
//
// Nothing becomes visible in the output folder until the kit is whole: the
// kit is built in ".kit-stage-<hex>" and published with one rename that never
// replaces an existing entry (not even an empty folder), and the stage folder
// is removed afterwards whatever happened.
#include <fcntl.h>
#include <fmt/core.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <future>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "json/writer.h"
#include "kit_formats/audio_internal.h"
#include "kit_formats/kit_formats.h"
#include "kit_formats/neighbours.h"
#include "kit_formats/text_paths.h"
#include "text/text.h"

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
};

// The source file's last component for message prefixes (empty when none).
std::string source_label(std::string_view path) { return util::lossy(util::file_name(path).value_or("")); }

std::string sound_name_of(std::string_view path) {
  const auto stem = util::file_stem(path);
  if (!stem || !util::is_valid_utf8(*stem)) return neighbours::sanitize_kit_name("Sound");
  return neighbours::sanitize_kit_name(*stem);
}

// ---------------------------------------------------------------------------
// Package files.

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

std::string notes_text(const std::string& kit_name, const KitFormat& format) {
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

// Removes the stage folder with everything in it when the export leaves,
// however it leaves; a failure of the removal is ignored.
struct StageRemoval {
  const fs::path& dir;
  explicit StageRemoval(const fs::path& d) : dir(d) {}
  StageRemoval(const StageRemoval&) = delete;
  StageRemoval& operator=(const StageRemoval&) = delete;
  ~StageRemoval() {
    try {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    } catch (...) {
    }
  }
};

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// One rename that refuses to replace anything at the target, empty folders
// included. On a file system without the no-replace flag the existence test
// just before stands alone.
std::expected<void, std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    if (entry_exists(to)) return Fail(util::os_text(EEXIST));
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    err = errno;
  }
  return Fail(util::os_text(err));
}

}  // namespace

std::expected<boost::json::object, std::string> write_portable_kit(const ExportContext& ctx) {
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

  // Sounds are checked one after another, in order, as they are decoded; the
  // conversion and the write of each then run beside the checks of the next
  // ones. At most one sound per core and 256 MiB of decoded samples are in
  // flight. Jobs are settled oldest first, so the failure reported is always
  // the one a strictly sequential export would have met first.
  struct Job {
    std::future<std::expected<void, std::string>> done;
    std::size_t bytes = 0;
  };
  std::deque<Job> in_flight;
  std::size_t in_flight_bytes = 0;
  std::optional<std::string> job_failure;
  const std::size_t max_jobs = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::size_t kMaxInFlightBytes = 268'435'456;
  const bool threads_per_sound = ctx.sample_paths.size() == 1;
  const auto settle_oldest = [&] {
    auto r = in_flight.front().done.get();
    in_flight_bytes -= in_flight.front().bytes;
    in_flight.pop_front();
    if (!r && !job_failure) job_failure = std::move(r.error());
  };
  const auto fail = [&](std::string message) -> std::unexpected<std::string> {
    while (!in_flight.empty()) settle_oldest();
    return Fail(job_failure ? *job_failure : std::move(message));
  };

  for (std::size_t i = 0; i < ctx.sample_paths.size(); ++i) {
    const std::string& source = ctx.sample_paths[i];
    const fs::path source_path(source);
    const auto prefixed = [&](std::string_view msg) { return fail(source_label(source) + ": " + std::string(msg)); };

    const auto size = stat_size(source_path);
    if (!size) return prefixed(size.error());
    if (*size > kMaxSoundBytes) return prefixed("One sound exceeds the 64 MB import limit.");

    const auto ext_bytes = util::extension(source);
    const std::string ext = ext_bytes && util::is_valid_utf8(*ext_bytes) ? ::text::to_lower(*ext_bytes) : std::string();
    std::expected<DecodedSound, std::string> decoded;
    if (ext == "wav") {
      decoded = decode_wav(source_path);
    } else if (ext == "aif" || ext == "aiff") {
      decoded = decode_aiff(source_path);
    } else {
      return prefixed("Use WAV or uncompressed PCM AIFF. Convert other audio before exporting.");
    }
    if (!decoded) return prefixed(decoded.error());

    DecodedSound& snd = *decoded;
    bool finite = true;
    for (const float v : snd.samples) finite &= std::isfinite(v);
    if (snd.samples.empty() || snd.channels == 0 || snd.samples.size() % snd.channels != 0 || !finite)
      return fail("Audio is empty, incomplete, or contains invalid values.");

    const double duration = static_cast<double>(snd.samples.size()) / static_cast<double>(snd.channels) /
                            static_cast<double>(snd.sample_rate);
    if (duration > static_cast<double>(format.max_sample_seconds))
      return fail(
          fmt::format("{} exceeds the {}-second limit for {}. Trim it before export; source audio was "
                      "preserved.",
                      source, format.max_sample_seconds, format.name));
    total_seconds += duration;
    if (total_seconds > kMaxKitSeconds)
      return fail("A kit may contain at most 10 minutes of audio. Split this collection into kits.");

    const std::string sound_name = sound_name_of(source);
    const std::string file_name = fmt::format("{:03}_{}.{}", i + 1, sound_name, aiff ? "aif" : "wav");
    const fs::path dest = samples_dir / file_name;
    const std::uint16_t out_channels = aiff ? 1 : snd.channels;

    // Convert to 44.1 kHz / 16-bit and write the file, beside the next checks.
    const std::size_t bytes = snd.samples.size() * sizeof(float);
    while (!in_flight.empty() && (in_flight.size() >= max_jobs || in_flight_bytes + bytes > kMaxInFlightBytes)) {
      settle_oldest();
      if (job_failure) return fail(*job_failure);
    }
    auto convert = [sound = std::move(snd), dest, aiff, threads_per_sound]() -> std::expected<void, std::string> {
      const ConvertedSound out = resample_sound(sound, aiff, threads_per_sound);
      return aiff ? write_aiff_mono16(dest, out) : write_wav16(dest, out);
    };
    Job job;
    job.bytes = bytes;
    try {
      job.done = std::async(std::launch::async, std::move(convert));
    } catch (const std::system_error&) {
      // No thread to be had: convert here and now.
      std::promise<std::expected<void, std::string>> now;
      now.set_value(convert());
      job.done = now.get_future();
    }
    in_flight_bytes += bytes;
    in_flight.push_back(std::move(job));

    PadEntry p;
    p.slot = i + 1;
    p.bank = i / 16 + 1;
    p.pad = i % 16 + 1;
    p.note = i % 16 + 36;
    p.name = sound_name;
    p.category = neighbours::classify_category(sound_name, "");
    p.file = "Samples/" + file_name;
    p.duration = duration;

    records::SampleInfo info;
    info.filepath = util::lossy(dest.native());
    info.filename = file_name;
    info.category_heuristic = p.category;
    info.duration = static_cast<float>(duration);
    info.sample_rate = kTargetRate;
    info.channels = out_channels;
    info.bit_depth = 16;
    infos.push_back(std::move(info));
    pads.push_back(std::move(p));
    converted_paths.push_back(dest);
  }
  while (!in_flight.empty()) settle_oldest();
  if (job_failure) return Fail(*job_failure);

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

  if (auto w = write_text_file(kit_root / "kit.json", manifest_text(ctx.kit_name, format, pads)); !w)
    return Fail(w.error());
  if (auto w = write_text_file(kit_root / "pad-map.csv", pad_map_text(pads)); !w) return Fail(w.error());
  if (auto w = write_text_file(kit_root / "IMPORT.txt", notes_text(ctx.kit_name, format)); !w) return Fail(w.error());

  fs::path target = ctx.output_dir / (ctx.kit_name + " - " + format.id);
  if (entry_exists(target))
    target = ctx.output_dir / fmt::format("{} - {} - {:x}", ctx.kit_name, format.id, ctx.stage_number);
  if (auto moved = rename_no_replace(kit_root, target); !moved) return Fail(moved.error());

  boost::json::object result;
  result["status"] = "success";
  result["output_folder"] = util::lossy(target.native());
  result["format_id"] = format.id;
  result["delivery"] = format.delivery;
  result["native_preset"] = native;
  result["sample_count"] = static_cast<std::uint64_t>(ctx.sample_paths.size());
  result["instructions"] = format.instructions;
  return result;
}

std::expected<boost::json::object, std::string> export_kit(records::ExportRequest req) {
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

  const std::uint64_t stage_number = draw_stage_number();
  const fs::path staging = output_dir / fmt::format(".kit-stage-{:x}", stage_number);
  if (::mkdir(staging.c_str(), 0777) != 0) return Fail(util::os_text(errno));

  // The stage folder goes on every way out, an exception (memory, threads)
  // included, not only on the returns below.
  const StageRemoval removal{staging};
  const ExportContext ctx{staging, req.sample_paths, *format, kit_name, output_dir, stage_number};
  return write_portable_kit(ctx);
}

}  // namespace kit_formats

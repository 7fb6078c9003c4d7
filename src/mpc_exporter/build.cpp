// The drum expansion folder of a kit, and the keygroup expansion of one
// tuned sample.
//
// A drum kit is built whole in a hidden stage folder beside its place and
// swapped in by one rename, so a crash or a failed step leaves the earlier
// kit as it was, never a program that names samples already deleted. Only a
// kit folder the engine wrote is rebuilt: one that holds the producer's own
// files (or is a file or a link of theirs) is left alone and the kit goes to
// the next free sibling name ("Deep House 2"). What the producer added to the
// engine's kit folder is carried into the new one under a second name before
// the swap; of the engine's own files only those the new kit still uses stay.
// Exports into one output folder are serialised, so concurrent builds of one
// kit each find a whole earlier kit and the last one wins whole.
//
// An output folder that cannot be used (a file, not writable) is an error
// naming it: nothing is written anywhere else.
//
// A folder that another kit's record names is never rebuilt for this one,
// whatever its name: a sibling name may be the real name of another kit. A
// new kit (DrumExpansionOptions::new_kit) takes only a folder that holds nothing.
//
// The keygroup expansion is staged and swapped in the same way, into a folder
// of its own name that the engine wrote, else the next free sibling name.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "mpc_exporter/internal.h"
#include "platform/paths.h"
#include "text/text.h"

namespace mpc_exporter {

namespace {

// Deletions that tidy a folder never fail the build.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}
void remove_all_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}
bool exists_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
fs::file_type own_type(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

// The output folder a build writes into, created with its parents; an error
// naming it when it is a file or cannot be made.
Result<fs::path> output_root(std::string_view output_dir) {
  if (detail::selects_default_root(output_dir)) return default_expansions_root();
  auto root = platform::path_from_text(output_dir);
  if (!root) return std::unexpected(fmt::format("Output folder cannot be used: {}", output_dir));
  std::error_code ec;
  const auto st = fs::status(*root, ec);
  if (fs::exists(st) && !fs::is_directory(st))
    return std::unexpected(fmt::format("Output folder is not a folder: {}", root->string()));
  fs::create_directories(*root, ec);
  if (ec) return std::unexpected(fmt::format("Cannot create the output folder {}: {}", root->string(), ec.message()));
  return *root;
}

// Pad file names begin with a number of at least three digits and "_".
bool pad_like(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits >= 3 && digits < name.size() && name[digits] == '_';
}

// The engine's record of a kit folder, or for a kit written before the record
// existed, what an export of that kit wrote there, file by file.
ownership::Record earlier_record(const fs::path& kit_dir) { return engine_files_of(kit_dir); }

// Whether a folder without a record holds only what an export of the kit
// `name` writes (see is_engine_kit_folder).
bool written_before_records(const fs::path& dir, const std::string& name) {
  {
    const fs::path xml = dir / "Expansion.xml";
    if (own_type(xml) != fs::file_type::regular) return false;
    std::ifstream in(xml, std::ios::binary);
    std::string head(8192, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.find("com.tessaloop.ai.") == std::string::npos) return false;
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    const auto type = own_type(it->path());
    if (is_write_leftover(file)) continue;
    if (type == fs::file_type::directory && file == name + "_[TrackData]") {
      std::error_code inner;
      for (fs::directory_iterator s(it->path(), inner), e; !inner && s != e; s.increment(inner))
        if (own_type(s->path()) != fs::file_type::regular && !is_write_leftover(s->path().filename().string()))
          return false;
      if (inner) return false;
      continue;
    }
    if (type != fs::file_type::regular) return false;
    if (file == "Expansion.xml" || file == name + ".xtd" || file == name + ".xpm" || pad_like(file)) continue;
    if (file.starts_with("com.tessaloop.ai.") && file.ends_with(".jpg")) continue;
    return false;
  }
  return !ec;
}

// The parts of a build that decide what of the earlier kit folder stays.
struct BuildNames {
  std::string name;                    // sanitised kit name
  std::string sample_folder;           // name + "_[TrackData]"
  std::set<std::string> pad_files;     // pad file names as written
  std::set<std::string> kept_lowered;  // the same, lower-cased
  std::set<std::string> sources;       // files of the earlier sample folder that records of this build read
  bool legacy = false;
  ownership::Record earlier;           // what of the earlier kit folder the engine wrote
};

// Whether an entry of the earlier sample folder would have survived an
// in-place rebuild: everything but regular files that are not pads of the new
// kit, and but the pads and links that the new kit writes anew. The
// producer's own files are carried whatever their kind.
bool keeps_sample_entry(const fs::path& entry, const BuildNames& b) {
  const std::string file = entry.filename().string();
  if (is_write_leftover(file) || b.pad_files.contains(file)) return false;
  // A sound that a pad of this build still plays from the sample folder (the
  // slices of a chopped loop are kept there) is a source, not a stale pad.
  if (b.sources.contains(file)) return true;
  if (own_type(entry) == fs::file_type::regular) return b.kept_lowered.contains(text::to_lower(file));
  return true;
}

// Whether an entry at the top of the earlier kit folder would have survived:
// not a file the build writes, not a picture, program, preview or track data
// that it replaces or removes.
bool keeps_top_entry(const fs::path& entry, const fs::path& stage, const BuildNames& b) {
  const std::string file = entry.filename().string();
  if (is_write_leftover(file) || file == ownership::kRecordName || exists_quietly(stage / file)) return false;
  if (file == "Artwork.jpg" || file == "[Previews]" || file == b.name + ".xtd" || file == b.sample_folder) return false;
  const auto type = own_type(entry);
  // A pad an earlier export left at the top (a legacy kit's loose pads) is
  // stale unless this build writes it again; its sound, when a record still
  // reads it, is in that record's new copy. Only the engine's own files reach
  // here: the producer's are carried whatever their names.
  if (type == fs::file_type::regular && pad_like(file)) return false;
  if (b.legacy) return true;
  if (type != fs::file_type::directory && detail::ascii_lower(entry.extension().string()) == ".xpm") return false;
  return true;
}

// Gives what an in-place rebuild of `kit_dir` would have kept of the engine's
// own files a name in the stage: those the new kit still uses (its cover, the
// sounds its records read from the sample folder). The producer's files are
// the folder transaction's to carry, as they are when it commits. Only a real
// kit folder is read; nothing under it changes.
Status carry_over(const fs::path& kit_dir, const fs::path& stage, const BuildNames& b) {
  if (own_type(kit_dir) != fs::file_type::directory) return {};
  auto engines = [&](const std::string& rel) {
    return b.earlier.folders.contains(rel) || ownership::unchanged_since_written(kit_dir, b.earlier, rel);
  };
  std::error_code ec;
  std::vector<fs::path> top;
  for (fs::directory_iterator it(kit_dir, ec), end; !ec && it != end; it.increment(ec)) top.push_back(it->path());
  if (ec) return std::unexpected(detail::io_error_text(ec) + ": " + kit_dir.string());
  for (const auto& entry : top) {
    const std::string file = entry.filename().string();
    if (!engines(file)) continue;  // the producer's: carried above
    if (file == b.sample_folder && !b.legacy && own_type(entry) == fs::file_type::directory) {
      std::vector<fs::path> inner;
      for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) inner.push_back(it->path());
      if (ec) return std::unexpected(detail::io_error_text(ec) + ": " + entry.string());
      for (const auto& e : inner)
        if (engines(b.sample_folder + "/" + e.filename().string()) && keeps_sample_entry(e, b))
          if (auto st = detail::link_tree(e, stage / b.sample_folder / e.filename()); !st) return st;
      continue;
    }
    if (keeps_top_entry(entry, stage, b))
      if (auto st = detail::link_tree(entry, stage / file); !st) return st;
  }
  return {};
}

// A pad of the earlier kit taken into the stage as it is: the pad file the
// earlier build wrote for this position, linked (no byte is copied) when it
// is still a copy of its source, that is, a regular file no older than the
// source (or the source itself). With the earlier build's trim settings the
// cut gives what it gave then: a record it cut names its copy, which a second
// cut leaves as it is, and a source it left whole it leaves whole again. A
// record that names a source longer than the cut allows did not come from
// that build and is written again. None when the pad is not taken over; it is
// then written as any other.
std::optional<PadWriteOutcome> reuse_pad(const fs::path& earlier, const fs::path& source, const fs::path& dest,
                                         float duration, std::optional<float> max_sample_sec) {
  if (duration <= 0.0f || own_type(earlier) != fs::file_type::regular) return std::nullopt;
  std::error_code ec;
  if (!fs::equivalent(source, earlier, ec)) {
    const bool curate = max_sample_sec && *max_sample_sec > 0.05f;
    if (curate && duration - *max_sample_sec > 0.02f) return std::nullopt;
    ec.clear();
    const auto source_time = fs::last_write_time(source, ec);
    if (ec) return std::nullopt;
    const auto pad_time = fs::last_write_time(earlier, ec);
    if (ec || pad_time < source_time) return std::nullopt;
  }
  ec.clear();
  fs::create_hard_link(earlier, dest, ec);
  if (ec) return std::nullopt;
  return PadWriteOutcome{duration, false};
}

// build_drum_expansion's work; the positions `unchanged` marks take their pad
// file from the earlier kit where reuse_pad finds it.
Result<ExportedKitPackage> build_drum(std::string_view kit_name, std::vector<records::SampleInfo>& samples,
                                      std::string_view output_dir, bool is_64_zone, std::string_view target_os,
                                      std::optional<float> max_sample_sec, bool strict_trim,
                                      const std::vector<bool>& unchanged, const records::PadTopographyPreset* layout,
                                      bool fresh) {
  auto root = output_root(output_dir);
  if (!root) return std::unexpected(root.error());
  const std::string base = sanitize_kit_name(kit_name);
  const bool legacy = !target_os.empty() && target_os.front() == '2';
  std::optional<ProgramLayout> play;
  if (layout) play = program_layout(*layout, is_64_zone);
  const ProgramLayout* play_layout = play ? &*play : nullptr;

  // The folder is reserved once and never chosen again; a build that finds
  // the producer's file where it writes one of its own goes to the next name.
  ownership::FolderPlan plan;
  plan.parent = *root;
  plan.name = base;
  // Two kits whose names clean to one folder name never share it: the record
  // keeps the kit's own name.
  plan.kit = std::string(kit_name);
  plan.older_kit_name = base;
  // Such a folder is this kit's when the kit titled it: the title keeps the
  // kit's own name where the record kept only the cleaned one.
  plan.older_kit_is_this = [title = std::string(kit_name)](const fs::path& dir) {
    return expansion_titled(dir, title);
  };
  plan.fresh = fresh;
  plan.adopt = [](const fs::path& dir) { return is_engine_kit_folder(dir); };
  plan.adopted_record = [](const fs::path& dir) { return earlier_record(dir); };
  for (;;) {
  auto txn = ownership::FolderTransaction::begin(plan);
  if (!txn) return std::unexpected(fmt::format("Cannot write to the output folder {}: {}", root->string(), txn.error()));
  BuildNames names;
  names.name = txn->folder_name();
  names.sample_folder = names.name + "_[TrackData]";
  names.legacy = legacy;
  const std::string& name = names.name;
  const unsigned attempt = txn->attempt();
  const fs::path kit_dir = txn->destination();
  names.earlier = txn->earlier();
  const fs::path stage = txn->stage();
  const fs::path sample_dir = kit_dir / names.sample_folder;  // where the pads end up
  const fs::path stage_samples = stage / names.sample_folder;
  // Any failure from here on leaves the earlier kit untouched (the
  // transaction's destructor removes the stage and a reservation).
  auto fail = [&](std::string why) -> Result<ExportedKitPackage> { return std::unexpected(std::move(why)); };
  {
    std::error_code ec;
    fs::create_directory(stage_samples, ec);
    if (ec) return fail(detail::io_error_text(ec));
  }
  // The producer's entries in the folder as it is now; one that arrives
  // later where the kit writes a file of its own sends the kit beside.
  std::set<std::string> theirs;
  for (auto& rel : txn->foreign_now()) theirs.insert(std::move(rel));
  auto theirs_at = [&](const std::string& pad_file) {
    return theirs.contains(names.legacy ? pad_file : names.sample_folder + "/" + pad_file);
  };
  std::vector<TrackDataPad> pads;
  std::vector<fs::path> written(samples.size());
  std::vector<std::pair<std::size_t, std::string>> cut_paths;  // records shortened, and their pad files
  std::size_t trimmed = 0;
  const std::size_t limit = std::min<std::size_t>(samples.size(), is_64_zone ? 64 : 16);
  pads.reserve(limit);
  for (std::size_t i = 0; i < limit; ++i) {
    records::SampleInfo& rec = samples[i];
    const auto last = detail::final_component(rec.filepath);
    if (!last || !detail::valid_utf8(*last)) {
      // The position is used up all the same: an empty entry keeps the later
      // records on their own pads and zones.
      pads.push_back({});
      continue;
    }
    const fs::path source(rec.filepath);
    std::string pad_name = pad_sample_file_name(source, i);
    // A file of the producer's at the pad's name stays: the pad goes beside
    // it, under the next free name.
    {
      const auto split = detail::split_stem_ext(pad_name);
      const std::string stem(split.stem), ext = split.ext ? "." + std::string(*split.ext) : std::string();
      // The producer's entries are finitely many: a free number always comes.
      for (unsigned n = 2; theirs_at(pad_name); ++n) pad_name = ownership::sibling_name(stem, n) + ext;
    }
    std::optional<PadWriteOutcome> reused;
    // Only a pad file the engine wrote, unchanged since, is taken over; a
    // file of the producer's under that name (or one they re-recorded) is
    // never linked in as the kit's own.
    const std::string pad_rel = names.legacy ? pad_name : names.sample_folder + "/" + pad_name;
    if (i < unchanged.size() && unchanged[i] && ownership::unchanged_since_written(kit_dir, names.earlier, pad_rel))
      reused = reuse_pad((names.legacy ? kit_dir : sample_dir) / pad_name, source, stage_samples / pad_name,
                         rec.duration, max_sample_sec);
    auto outcome = reused ? Result<PadWriteOutcome>(*reused)
                          : write_pad_sample(source, stage_samples / pad_name, max_sample_sec, strict_trim);
    if (!outcome) return fail(outcome.error());
    // A converted or cut sound is WAV data whatever its source was called
    // (an .aif or a .flac): the pad file takes the name of what it holds, and
    // the programs name it so.
    if (const auto kind = detail::extension_of_bytes(stage_samples / pad_name)) {
      const auto split = detail::split_stem_ext(pad_name);
      const std::string ext = split.ext ? detail::ascii_lower(*split.ext) : std::string();
      if (ext != *kind && !(*kind == "aif" && ext == "aiff")) {
        const std::string stem(split.stem), dot_kind = "." + std::string(*kind);
        std::string renamed = stem + dot_kind;
        for (unsigned n = 2; theirs_at(renamed) || names.pad_files.contains(renamed); ++n)
          renamed = ownership::sibling_name(stem, n) + dot_kind;
        std::error_code ec;
        fs::rename(stage_samples / pad_name, stage_samples / renamed, ec);
        if (ec) return fail(detail::io_error_text(ec));
        pad_name = std::move(renamed);
      }
    }
    if (outcome->trimmed) {
      rec.duration = outcome->duration;
      cut_paths.emplace_back(i, (sample_dir / pad_name).string());
      ++trimmed;
    } else if (outcome->duration > 0.0f && rec.duration <= 0.0f) {
      rec.duration = outcome->duration;
    }
    written[i] = (names.legacy ? kit_dir : sample_dir) / pad_name;
    names.pad_files.insert(pad_name);
    names.kept_lowered.insert(text::to_lower(pad_name));
    if (source.parent_path().lexically_normal() == sample_dir.lexically_normal())
      names.sources.insert(source.filename().string());
    std::string stem(detail::split_stem_ext(pad_name).stem);
    if (stem.empty()) stem = "sample";
    pads.push_back(track_pad_of(rec, std::move(stem), pad_name));
  }

  // A kit written again (a pad swapped, a sync, a new layout) keeps the cover
  // it has: the engine's own comes along with carry_over, one the producer
  // put there (or changed) is carried in by the transaction. Only a kit
  // without one gets the placeholder.
  if (own_type(kit_dir / cover_file_name(name)) == fs::file_type::not_found)
    if (auto st = write_placeholder_artwork(stage / cover_file_name(name)); !st) return fail(st.error());

  const fs::path xtd = stage / (name + ".xtd");
  if (auto st = write_track_data(name, pads, xtd, is_64_zone, target_os, play_layout); !st) return fail(st.error());

  if (names.legacy) {
    if (auto st = write_legacy_drum_program(name, pads, stage / (name + ".xpm"), target_os, play_layout); !st)
      return fail(st.error());
    for (const auto& p : pads) {
      if (p.file_name.empty()) continue;
      const fs::path from = stage_samples / p.file_name;
      if (!exists_quietly(from)) continue;
      std::error_code ec;
      fs::rename(from, stage / p.file_name, ec);
      if (ec) return fail(detail::io_error_text(ec));
    }
    remove_quietly(xtd);
    remove_all_quietly(stage_samples);
  }

  // A sibling kit is titled by its own name, so the two read apart in the
  // browser.
  const std::string title = attempt == 1 ? std::string(kit_name) : name;
  if (auto st = write_expansion_xml(name, title, stage / "Expansion.xml", "drum"); !st) return fail(st.error());

  if (auto st = carry_over(kit_dir, stage, names); !st) return fail(st.error());
  // The engine's part: what this build wrote and what it kept of its own.
  // A new kit is known by its folder from here on when that is a sibling's.
  ownership::Record mine = ownership::record_tree(stage);
  mine.kit = fresh && attempt > 1 ? name : std::string(kit_name);
  if (auto done = txn->commit(std::move(mine)); !done) {
    if (!done.error().clash) return fail(done.error().text);
    // The producer has a file where this kit writes one of its own: the kit
    // goes beside theirs instead.
    plan.first_attempt = attempt + 1;
    continue;
  }

  // The records learn where their shortened copies are once those exist.
  for (const auto& [i, path] : cut_paths) samples[i].filepath = path;
  // A record that named a file in the kit's sample folder names its copy: the
  // file it named may now carry another number, or hold another pad's sound
  // (and for a legacy target the sample folder is gone).
  // A record that named a loose pad at the kit's top (an earlier legacy
  // export's) names its copy too: that pad is gone or holds another sound.
  const std::string sample_dir_text = sample_dir.string();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto& rec = samples[i];
    const fs::path named(rec.filepath);
    const bool loose_pad = named.parent_path().lexically_normal() == kit_dir.lexically_normal() &&
                           pad_like(named.filename().string());
    if (!rec.filepath.starts_with(sample_dir_text) && !loose_pad) continue;
    if (!written[i].empty()) {
      rec.filepath = written[i].string();
    } else if (names.legacy) {
      const auto last = detail::final_component(rec.filepath);
      rec.filepath = (kit_dir / std::string(last.value_or(""))).string();
    }
  }
  return ExportedKitPackage{kit_dir, trimmed, std::move(written), play ? std::move(play->not_held)
                                                                        : std::vector<std::string>{}};
  }
}

}  // namespace

Result<ExportedKitPackage> build_drum_expansion(const std::vector<records::SampleInfo>& samples,
                                                const DrumExpansionOptions& o) {
  std::vector<records::SampleInfo> written = samples;
  auto pkg = build_drum(o.kit_name, written, o.output_dir, o.is_64_zone, o.target_os, o.max_sample_sec, o.strict_trim,
                        {}, o.layout, o.new_kit);
  if (pkg) pkg->samples = std::move(written);
  return pkg;
}

Result<ExportedKitPackage> rewrite_drum_pads(const std::vector<records::SampleInfo>& samples,
                                             std::span<const std::size_t> changed, const DrumExpansionOptions& o) {
  std::vector<bool> unchanged(samples.size(), true);
  for (const std::size_t i : changed)
    if (i < unchanged.size()) unchanged[i] = false;
  std::vector<records::SampleInfo> written = samples;
  auto pkg = build_drum(o.kit_name, written, o.output_dir, o.is_64_zone, o.target_os, o.max_sample_sec, o.strict_trim,
                        unchanged, o.layout, o.new_kit);
  if (pkg) pkg->samples = std::move(written);
  return pkg;
}

Result<ExportedKitPackage> export_drum_kit(std::string_view kit_name, const std::vector<records::SampleInfo>& samples,
                                           std::string_view output_dir, bool is_64_zone, std::string_view target_os,
                                           const records::PadTopographyPreset* layout) {
  std::vector<records::SampleInfo> list;
  if (is_64_zone && samples.size() >= 16 && samples.size() <= 63) {
    list.reserve(64);
    for (std::uint64_t p = 0; p < 16; ++p)
      for (std::uint64_t q = 0; q < 4; ++q) {
        records::SampleInfo s = samples[p];
        s.pad_index = p;
        s.quadrant_index = q;
        list.push_back(std::move(s));
      }
  } else {
    list = samples;
  }
  return build_drum_expansion(list, {.kit_name = kit_name,
                                     .output_dir = output_dir,
                                     .is_64_zone = is_64_zone,
                                     .target_os = target_os,
                                     .layout = layout});
}

bool is_engine_kit_folder(const fs::path& dir) {
  if (ownership::is_engine_folder(dir)) return true;
  if (own_type(dir) != fs::file_type::directory) return false;
  std::string name = dir.filename().string();
  if (written_before_records(dir, name)) return true;
  constexpr std::string_view kKeygroup = "_Keygroup";
  if (!name.ends_with(kKeygroup)) return false;
  name.resize(name.size() - kKeygroup.size());
  return written_before_records(dir, name);
}

Result<KeygroupExpansion> build_keygroup_expansion(std::string_view instrument_name, const fs::path& sample_path,
                                                   std::uint8_t root_note, float glide_sec,
                                                   std::string_view output_dir) {
  const std::string name = sanitize_kit_name(instrument_name);
  const std::string kit = name + "_Keygroup";
  auto base = output_root(output_dir);
  if (!base) return std::unexpected(base.error());
  const std::string sample_file = pad_sample_file_name(sample_path, 0);
  const auto se = detail::split_stem_ext(sample_file);
  const std::string sample_name = se.stem.empty() ? std::string("808") : std::string(se.stem);
  const std::string cover = cover_file_name(name);

  // Built whole in a stage and swapped in: an interrupted export leaves the
  // earlier folder as it was (or none), never a program without its
  // Expansion.xml.
  std::vector<FolderLeftAlone> passed;
  ownership::FolderPlan plan;
  plan.parent = *base;
  plan.name = kit;
  plan.kit = std::string(instrument_name) + "_Keygroup";
  plan.older_kit_name = kit;
  plan.fresh = false;
  plan.adopt = [](const fs::path& dir) { return is_engine_kit_folder(dir); };
  plan.adopted_record = [](const fs::path& dir) { return earlier_record(dir); };
  // Someone else's folders that the export passed are named in the reply.
  auto note_passed = [&](unsigned from, unsigned to) {
    for (unsigned n = from; n < to; ++n) {
      const fs::path dir = *base / ownership::sibling_name(kit, n);
      if (exists_quietly(dir))
        passed.push_back({dir, ownership::is_engine_folder(dir) ? "it holds another kit"
                                                                : "it holds files Tessaloop did not write"});
    }
  };
  for (;;) {
    auto txn = ownership::FolderTransaction::begin(plan);
    if (!txn) return std::unexpected(fmt::format("Cannot write to the output folder {}: {}", base->string(), txn.error()));
    note_passed(plan.first_attempt, txn->attempt());
    const fs::path dir = txn->destination();
    const fs::path stage = txn->stage();
    const ownership::Record& earlier = txn->earlier();
    auto fail = [&](std::string why) -> Result<KeygroupExpansion> { return std::unexpected(std::move(why)); };
    // In its own format, but as every kit's sample in one way: a sound no
    // reader opens is refused by name, and a header claiming more than the
    // file holds is written true.
    if (auto st = place_sample_unconverted(sample_path, stage / sample_file); !st) return fail(st.error());
    if (auto st = keygroup_program_xml(name, sample_file, sample_name, root_note, glide_sec, stage / (name + ".xpm"));
        !st)
      return fail(st.error());
    // A cover the engine gave the folder earlier (the producer's choice of
    // picture) stays; one the producer put there is carried in by the
    // transaction; otherwise the placeholder.
    const bool keep_cover = ownership::unchanged_since_written(dir, earlier, cover) &&
                            detail::link_tree(dir / cover, stage / cover);
    if (!keep_cover && own_type(dir / cover) == fs::file_type::not_found)
      if (auto st = write_placeholder_artwork(stage / cover); !st) return fail(st.error());
    if (auto st = write_expansion_xml(name, name + " Keygroup", stage / "Expansion.xml", "keygroup"); !st)
      return fail(st.error());
    if (auto done = txn->commit(); !done) {
      if (!done.error().clash) return fail(done.error().text);
      // The producer has a file where the export writes one: beside it instead.
      passed.push_back({dir, "it holds a file of the producer's where the keygroup writes one"});
      plan.first_attempt = txn->attempt() + 1;
      continue;
    }
    return KeygroupExpansion{dir, std::move(passed)};
  }
}

}  // namespace mpc_exporter

#include "ops/polish_kit.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kitgen/kit_editing.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ops/enhancer_files.h"
#include "ownership/ownership.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "sample_enhancer/sample_enhancer.h"
#include "text/utf8.h"

namespace ops {
namespace fs = std::filesystem;
namespace se = sample_enhancer;
using enhancer_files::file_key;
using enhancer_files::stem_or;
using enhancer_files::worker_count;
using records::SampleInfo;

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The last named component of the kit folder ("Kit" when it has none that is
// text): "/x/Boom Kit/" gives "Boom Kit".
std::string default_kit_name(const fs::path& kit) {
  fs::path p = kit;
  if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();
  const std::string last = p.filename().native();
  if (last.empty() || last == "." || last == ".." || !text::valid_utf8(last)) return "Kit";
  return last;
}

// A path from a record, or none when the text names no file at all.
std::optional<fs::path> existing_source(const std::string& text) {
  auto p = platform::path_from_text(text);
  if (!p) return std::nullopt;
  // A FIFO or device would block the reader or never end: it counts as absent.
  const auto kind = platform::file_kind(*p);
  if (kind != platform::FileKind::regular && kind != platform::FileKind::folder) return std::nullopt;
  return std::move(*p);
}

// Told of each finished pad file and where it goes in the kit (its place in
// the kit, and where the run writes it): puts it there and answers the file
// really written. Empty in a stage, which holds only the engine's files.
using PadPlace = std::function<std::expected<fs::path, std::string>(const fs::path& finished, const fs::path& write,
                                                                    const fs::path& dest)>;

// Byte copy through a temporary name beside the destination, then put in
// place: a failed copy never leaves a torn pad file. Answers the file really
// written (none on a failure, which is the caller's to ignore).
std::optional<fs::path> copy_over(const fs::path& from, const fs::path& to, const fs::path& dest,
                                  const PadPlace& place) {
  const fs::path tmp = ownership::short_hidden_file(to.parent_path(), true);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::nullopt;
  }
  if (place) {
    auto put = place(tmp, to, dest);
    if (put) return *put;
    return std::nullopt;
  }
  fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::nullopt;
  }
  return to;
}

// ---------------------------------------------------------------------------
// Kit polishing

// One source rendered once into one destination.
struct Render {
  fs::path source, dest;
  // Where `source` is read and `dest` written: themselves, or for files of
  // the kit their places in the kit's stage.
  fs::path read, write;
  bool pad = false;  // from `samples`: a failure is reported on standard error
  // The file really written when it is not `write` (the name was taken by a
  // save of someone else's as it moved in).
  fs::path written;
  std::optional<se::ProcessedSampleResult> result;
  std::string error;  // why it failed, when it did
};

// One record of the request and what happens to it.
struct Step {
  const SampleInfo* in = nullptr;
  bool pad = false;
  std::size_t position = 0;
  PolishedName name;
  fs::path dest;
  fs::path write;  // see Render::write
  enum Kind { missing, render, reuse } kind = missing;
  bool foreign = false;          // its pad file is the producer's: left as it is
  fs::path written;              // reuse: the file its copy really took, when not `write`
  std::size_t render_index = 0;  // render: its own; reuse: the earlier render whose result it takes
};

bool decodes(const fs::path& p) {
  return platform::file_kind(p) == platform::FileKind::regular && se::load_audio(p).has_value();
}

void run_render(Render& r, const records::EnhancerParams& params, const PadPlace& place) {
  try {
    auto res =
        place ? se::enhance_file_published(r.read, r.write, params,
                                           [&](const fs::path& finished) { return place(finished, r.write, r.dest); })
              : se::enhance_file(r.read, r.write, params);
    if (res) {
      if (place && fs::path(res->output_path) != r.write) r.written = res->output_path;
      r.result = std::move(*res);
      return;
    }
    r.error = res.error();
  } catch (const std::exception& e) {
    r.error = e.what();
  } catch (...) {
    r.error = "the sample could not be processed";
  }
  if (r.pad)
    std::fputs(fmt::format("Failed to polish sample {}: {}\n", se::path_text(r.source), r.error).c_str(), stderr);
  // The pad keeps a playable file: the source as it is, unless it is the pad
  // file itself. A source that does not decode is never copied in: a pad file
  // that is no sound is worse than the pad's current file.
  if (file_key(r.source) != file_key(r.dest) && decodes(r.read))
    if (const auto put = copy_over(r.read, r.write, r.dest, place); put && *put != r.write) r.written = *put;
}

// A reuse step whose destination differs from its render's gets a copy of
// what the render left: the polished file, or the source when the render
// failed and the source decodes.
void run_reuse(Step& s, const Render& r, const PadPlace& place) {
  if (file_key(s.dest) == file_key(r.dest)) return;
  const fs::path rendered = r.written.empty() ? r.write : r.written;
  std::optional<fs::path> put;
  if (r.result)
    put = copy_over(rendered, s.write, s.dest, place);
  else if (decodes(r.read))
    put = copy_over(r.read, s.write, s.dest, place);
  if (put && *put != s.write) s.written = *put;
}

// Where the polish writes a file of the kit while it runs, and where it reads
// one: the file itself, or its place in the kit's stage.
struct WorkPlaces {
  std::function<fs::path(const fs::path&)> write;
  std::function<fs::path(const fs::path&)> read;
};

class KitPolish {
 public:
  // `foreign` tells a pad file the producer put there (or changed since the
  // engine wrote it), which is never replaced. `place` puts each finished
  // pad file in place (empty: renamed over its place in a stage).
  KitPolish(const fs::path& track_dir, const records::EnhancerParams& params,
            std::function<bool(const fs::path&)> foreign, WorkPlaces work, PadPlace place)
      : track_dir_(track_dir),
        params_(params),
        foreign_(std::move(foreign)),
        work_(std::move(work)),
        place_(std::move(place)) {}

  void plan(const std::vector<SampleInfo>& list, bool pad) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      Step s;
      s.in = &list[i];
      s.pad = pad;
      s.position = i;
      s.name = polished_sample_name(fs::path(list[i].filepath), i);
      s.dest = track_dir_ / s.name.file_name;
      s.write = work_.write(s.dest);
      const std::string dest_key = file_key(s.dest);
      const auto source = existing_source(list[i].filepath);
      s.foreign = !done_.contains(dest_key) && foreign_(s.dest);
      if (source && !s.foreign) {
        const std::string source_key = file_key(*source);
        // A source this request already polished, or a file it already wrote,
        // is never polished a second time: the earlier result is reused.
        if (auto hit = done_.find(source_key); hit != done_.end()) {
          s.kind = Step::reuse;
          s.render_index = hit->second;
        } else {
          s.kind = Step::render;
          s.render_index = renders_.size();
          renders_.push_back({*source, s.dest, work_.read(*source), s.write, pad, {}, std::nullopt, {}});
          done_[source_key] = s.render_index;
        }
        done_[dest_key] = s.render_index;  // the last writer of a file is what it holds
      }
      steps_.push_back(std::move(s));
    }
  }

  // The files the run writes, for the check that none is the producer's, and
  // once it ran the files it really wrote.
  std::vector<fs::path> writes() const {
    std::vector<fs::path> out;
    for (const Step& s : steps_)
      if (s.kind != Step::missing) out.push_back(landed(s));
    return out;
  }

  // Where the pad file of a step really is in the kit: its place, or the
  // name beside it that its file took.
  fs::path landed(const Step& s) const {
    if (s.kind == Step::missing) return s.dest;
    const Render& r = renders_[s.render_index];
    const fs::path& moved = s.kind == Step::reuse && file_key(s.dest) != file_key(r.dest) ? s.written : r.written;
    return moved.empty() ? s.dest : s.dest.parent_path() / moved.filename();
  }

  void run() {
    if (independent()) {
      // Each render owns its slot and catches its own failures, so every
      // render runs and none ends the request.
      platform::parallel_for(renders_.size(), worker_count(),
                             [&](std::size_t i) { run_render(renders_[i], params_, place_); });
      for (Step& s : steps_)
        if (s.kind == Step::reuse) run_reuse(s, renders_[s.render_index], place_);
      return;
    }
    for (Step& s : steps_) {
      if (s.kind == Step::render) run_render(renders_[s.render_index], params_, place_);
      if (s.kind == Step::reuse) run_reuse(s, renders_[s.render_index], place_);
    }
  }

  // The output records and pad entries of one list, in its order. A record
  // that was not polished is returned unchanged and named in `failed`; its
  // pad keeps the pad file only when that file is a sound.
  // `polished`, when given, takes whether each record was.
  void results(bool pad, std::vector<SampleInfo>& out, std::vector<mpc_exporter::TrackDataPad>& entries,
               std::vector<PolishFailure>& failed, std::vector<bool>* polished = nullptr) const {
    for (const Step& s : steps_) {
      if (s.pad != pad) continue;
      SampleInfo rec = *s.in;
      const Render* r = s.kind == Step::missing ? nullptr : &renders_[s.render_index];
      // A save of someone else's under the pad's name as it moved in sent
      // the pad file beside it: the program and the record name that file.
      const fs::path dest = landed(s);
      const std::string file_name = se::path_text(dest.filename());
      const std::string sample_name = dest == s.dest ? s.name.name : se::path_text(dest.stem());
      mpc_exporter::TrackDataPad entry = mpc_exporter::track_pad_of(*s.in, sample_name, file_name);
      if (r && r->result) {
        rec.filepath = se::path_text(dest);
        rec.filename = file_name;
        rec.peak_db = r->result->post_metrics.peak_db;
        rec.rms_db = r->result->post_metrics.rms_db;
        rec.brightness = r->result->post_metrics.centroid_hz;
        if (pad) rec.pad_index = s.position;
        if (polished) polished->push_back(true);
      } else {
        if (polished) polished->push_back(false);
        failed.push_back({s.in->filepath, r           ? r->error
                                          : s.foreign ? fmt::format("its pad file {} was not written by Tessaloop "
                                                                    "and was left as it is",
                                                                    se::path_text(s.dest))
                                                      : std::string("source file not found")});
        if (!decodes(work_.read(s.dest))) entry.sample_name.clear(), entry.file_name.clear();
      }
      out.push_back(std::move(rec));
      entries.push_back(std::move(entry));
    }
  }

 private:
  // Whether the renders can run in any order: no file is written twice, and no
  // render reads a file that another step writes (reuse copies run after all
  // renders and read only their own render's output).
  bool independent() const {
    std::unordered_map<std::string, int> writes;
    for (const Step& s : steps_)
      if (s.kind == Step::render ||
          (s.kind == Step::reuse && file_key(s.dest) != file_key(renders_[s.render_index].dest)))
        if (++writes[file_key(s.dest)] > 1) return false;
    for (const Render& r : renders_) {
      const std::string src = file_key(r.source);
      if (src != file_key(r.dest) && writes.contains(src)) return false;
    }
    return true;
  }

  fs::path track_dir_;
  const records::EnhancerParams& params_;
  std::vector<Step> steps_;
  std::vector<Render> renders_;
  std::unordered_map<std::string, std::size_t> done_;  // file key -> render whose result it holds
  std::function<bool(const fs::path&)> foreign_;
  WorkPlaces work_;
  PadPlace place_;
};

// Deletes the regular files of the sample folder `folder` (at `rel` below the
// kit `root`) whose names are not kept and that the engine wrote, unchanged
// since. Folders and links stay, and a folder that is itself a link is left
// alone: what it points at is not this kit's. Without a record of the
// engine's files nothing goes.
void prune_track_folder(const fs::path& root, const fs::path& folder, const std::string& rel,
                        const std::unordered_set<std::string>& keep, const std::optional<ownership::Record>& mine) {
  if (!mine) return;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec))) return;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::string> doomed;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
    if (keep.contains(se::path_text(it->path().filename()))) continue;
    doomed.push_back(rel + "/" + it->path().filename().string());
  }
  for (const auto& d : doomed) ownership::remove_owned(root, *mine, d);
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Gives the stage a second name of each of the engine's own files of the kit
// as they are now (and its folders), so that the polished kit keeps what the
// polish does not rewrite. The producer's files, and the engine's files they
// changed since, are the folder transaction's to carry in at its commit.
ownership::Status link_engine_files(const fs::path& kit, const ownership::Record& mine, const fs::path& stage) {
  std::error_code ec;
  fs::permissions(stage, fs::status(kit, ec).permissions(), ec);
  for (const auto& d : mine.folders) {
    if (fs::symlink_status(kit / d, ec).type() != fs::file_type::directory) continue;
    fs::create_directories(stage / d, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", ec.message(), se::path_text(stage / d)));
    fs::permissions(stage / d, fs::status(kit / d, ec).permissions(), ec);
  }
  for (const auto& f : mine.files) {
    if (!entry_exists(kit / f) || !ownership::unchanged_since_written(kit, mine, f)) continue;
    fs::create_directories((stage / f).parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", ec.message(), se::path_text((stage / f).parent_path())));
    if (auto st = ownership::link_tree(kit / f, stage / f); !st) return st;
  }
  return {};
}

// The pad records of a 64-zone kit after its zones were polished: each pad
// names the polished file of the first of its zones that plays the pad's
// sound, else of its first zone (the pad plays its zones, and has no file of
// its own). `failed` counts the pads whose zone was not polished; such a pad
// stays as it came.
std::vector<SampleInfo> pads_of_zones(const std::vector<SampleInfo>& pads, const std::vector<SampleInfo>& sent_zones,
                                      const std::vector<SampleInfo>& zones, const std::vector<bool>& polished,
                                      std::size_t& failed) {
  std::vector<SampleInfo> out;
  out.reserve(pads.size());
  failed = 0;
  for (std::size_t p = 0; p < pads.size(); ++p) {
    SampleInfo rec = pads[p];
    std::optional<std::size_t> pick;
    for (std::size_t q = 0; q < 4 && !pick; ++q)
      if (p * 4 + q < sent_zones.size() && sent_zones[p * 4 + q].filepath == rec.filepath) pick = p * 4 + q;
    if (!pick && p * 4 < sent_zones.size()) pick = p * 4;
    if (pick && *pick < zones.size() && *pick < polished.size() && polished[*pick]) {
      const SampleInfo& z = zones[*pick];
      rec.filepath = z.filepath;
      rec.filename = z.filename;
      rec.peak_db = z.peak_db;
      rec.rms_db = z.rms_db;
      rec.brightness = z.brightness;
      rec.pad_index = p;
    } else {
      ++failed;
    }
    out.push_back(std::move(rec));
  }
  return out;
}

// The request as one polish works on it.
struct PolishJob {
  explicit PolishJob(const records::PolishKitRequest& r) : req(r) {}

  const records::PolishKitRequest& req;
  fs::path kit;     // as the request names it
  fs::path folder;  // the folder that is: links and "." resolved
  fs::path named;   // the request's path without "." parts or a trailing separator
  std::string kit_name, safe, vibe, target_os;
  records::EnhancerParams params;
  bool is_64_zone = false, legacy_os = false;
  fs::path track_dir, xtd, legacy;
  // The kit's own pad layout as the programs play it, when it has one, and
  // what of it they cannot hold (the lookup's sentences first).
  std::optional<mpc_exporter::ProgramLayout> layout;
  std::vector<std::string> layout_not_held;

  // The path under which a file of the kit stands in the kit's record.
  std::string rel(const fs::path& p) const { return ownership::relative_text(named, p.lexically_normal()); }
};

// What one polish made of the request's records.
struct Polished {
  std::vector<SampleInfo> pads, zones;
  std::vector<PolishFailure> failed;
  std::size_t pads_failed = 0;
};

// Where the polish writes and reads the files of the kit `kit`: with a stage,
// a file of the kit at its place in the stage; without one, the file itself.
WorkPlaces work_places(const fs::path& kit, const std::optional<fs::path>& stage) {
  WorkPlaces work;
  if (!stage) {
    work.write = work.read = [](const fs::path& p) { return p; };
    return work;
  }
  const auto staged = [kit_key = file_key(kit), stage = *stage](const fs::path& p) -> std::optional<fs::path> {
    const std::string key = file_key(p);
    if (key.size() > kit_key.size() + 1 && key.starts_with(kit_key) && key[kit_key.size()] == '/')
      return stage / key.substr(kit_key.size() + 1);
    return std::nullopt;
  };
  work.write = [staged](const fs::path& p) { return staged(p).value_or(p); };
  // The stage holds second names of the engine's files only: a file of the
  // producer's is read where it is.
  work.read = [staged](const fs::path& p) {
    const auto s = staged(p);
    return s && entry_exists(*s) ? *s : p;
  };
  return work;
}

// One polish of the kit: every record planned and rendered, the sample folder
// pruned, the programs written. With a `stage` (a kit of the engine's, in a
// folder transaction) every write goes there and the kit itself is only read.
// Without one (a folder of the producer's) the kit is written in place, and
// each file is noted in the folder's record just before the rename that
// publishes it: a polish cut short at any moment leaves a record that names
// every file it wrote, so the next polish may replace them. `mine` is what of
// the kit the engine wrote as the polish begins (none: nothing). A refusal or
// failure is its message.
std::expected<Polished, std::string> polish_run(const PolishJob& j, const std::optional<fs::path>& stage,
                                                const std::optional<ownership::Record>& mine) {
  const bool in_place = !stage;
  // A file of the kit is the producer's unless the engine wrote it and it is
  // unchanged since: a pad they re-recorded is theirs from then on.
  const auto theirs = [&](const fs::path& p) {
    if (platform::file_kind(p) == platform::FileKind::none) return false;
    return !(mine && ownership::unchanged_since_written(j.folder, *mine, j.rel(p)));
  };
  const WorkPlaces work = work_places(j.kit, stage);
  // In place, the folder is the producer's: its first note gives it a record
  // that says so and names only what the polish writes there. Without a note
  // the next polish leaves that file alone: nothing is lost, so a failure of
  // the note is no failure of the write.
  // In place, each pad file is published: it replaces only the engine's own
  // file of its name as that file is at the move (the record read then), and
  // a save of the producer's that landed there meanwhile stays, the pad
  // file going beside it.
  PadPlace place;
  if (in_place)
    place = [&j](const fs::path& finished, const fs::path&, const fs::path& dest) {
      ownership::PublishRules rules;
      rules.replaceable = [&j](const fs::path& at) {
        const auto now = ownership::read_record(j.folder);
        return now && ownership::unchanged_since_written(j.folder, *now, j.rel(at));
      };
      rules.before = [&j](const fs::path& content, const fs::path& target) {
        (void)ownership::note_coming(j.folder, j.rel(target), content, true);
      };
      return ownership::publish_file(finished, dest, rules);
    };
  const auto program_hook = [&](const fs::path& file) -> ownership::BeforePublish {
    if (!in_place) return {};
    return
        [&j, file](const fs::path& finished) { (void)ownership::note_coming(j.folder, j.rel(file), finished, true); };
  };

  // Only what the program plays is polished into the kit: the zones of a
  // 64-zone kit (its pads name the zone files that play their sounds), else
  // the pads. A list the program does not play puts no file in the kit.
  KitPolish job(j.track_dir, j.params, theirs, work, place);
  if (j.is_64_zone)
    job.plan(*j.req.quadrant_samples, false);
  else
    job.plan(j.req.samples, true);

  // A program of the producer's under the kit's name refuses the polish.
  for (const fs::path& w : {j.xtd, j.legacy}) {
    if (w == j.legacy && !j.legacy_os) continue;
    if (!theirs(w)) continue;
    return std::unexpected(
        fmt::format("Kit polish would replace {}, which Tessaloop did not write; nothing was changed. "
                    "Polish a kit Tessaloop exported, or move that file away.",
                    se::path_text(w)));
  }
  std::error_code ec;
  const bool track_dir_existed = platform::file_kind(j.track_dir) != platform::FileKind::none;
  // A kit of the engine's is rebuilt whole, its sample folder with it; a
  // sample folder of the producer's under the kit's name cannot be.
  if (stage && fs::symlink_status(j.track_dir, ec).type() == fs::file_type::directory &&
      !(mine && mine->folders.contains(j.rel(j.track_dir))))
    return std::unexpected(
        fmt::format("Kit polish would write its pads into {}, a folder Tessaloop did not make; nothing "
                    "was changed. Polish the kit under the name it was exported with, or move that folder "
                    "away.",
                    se::path_text(j.track_dir)));

  fs::create_directories(work.write(j.track_dir), ec);
  job.run();

  Polished out;
  std::vector<mpc_exporter::TrackDataPad> program;
  if (j.is_64_zone) {
    std::vector<bool> polished;
    job.results(false, out.zones, program, out.failed, &polished);
    out.pads = pads_of_zones(j.req.samples, *j.req.quadrant_samples, out.zones, polished, out.pads_failed);
  } else {
    job.results(true, out.pads, program, out.failed);
    out.pads_failed = out.failed.size();
    if (j.req.quadrant_samples) out.zones = *j.req.quadrant_samples;
  }

  // Noted before each rename under both stamps, the pad files now in place
  // keep the one they have.
  const auto settle = [&](const std::vector<fs::path>& files) {
    const auto now = ownership::read_record(j.folder);
    if (!now) return;
    std::vector<std::string> added;
    for (const fs::path& f : files)
      if (ownership::unchanged_since_written(j.folder, *now, j.rel(f))) added.push_back(j.rel(f));
    (void)ownership::note_entries(j.folder, added, {});
  };
  if (in_place) {
    settle(job.writes());
    // A sample folder polish made is its own; one the producer made is not.
    if (!track_dir_existed && platform::file_kind(j.track_dir) == platform::FileKind::folder)
      (void)ownership::note_entries(j.folder, {j.rel(j.track_dir)}, {});
  }

  // The pads of a 64-zone kit name zone files, so the program's files are
  // all that a record of the reply names.
  std::unordered_set<std::string> keep;
  for (const auto& e : program) keep.insert(e.file_name);
  // The stage mirrors the kit, so the record's names hold for it as they are.
  const fs::path root = stage ? *stage : j.folder;
  prune_track_folder(root, work.write(j.track_dir), j.rel(j.track_dir), keep, mine);

  const std::string left = in_place ? "its polished pad files are in place and its earlier programs were kept"
                                    : "the kit was left as it was";
  const mpc_exporter::ProgramLayout* play = j.layout ? &*j.layout : nullptr;
  if (auto st = mpc_exporter::write_track_data(j.safe, program, work.write(j.xtd), j.is_64_zone, j.target_os, play,
                                               program_hook(j.xtd));
      !st)
    return std::unexpected(
        fmt::format("Kit polish could not write {} ({}); {}.", se::path_text(j.xtd), st.error(), left));
  if (j.legacy_os)
    if (auto st = mpc_exporter::write_legacy_drum_program(j.safe, program, work.write(j.legacy), j.target_os, play,
                                                          program_hook(j.legacy));
        !st)
      return std::unexpected(
          fmt::format("Kit polish could not write {} ({}); {}.", se::path_text(j.legacy), st.error(), left));
  // Only what the engine wrote goes: the producer's previews and programs stay.
  const ownership::Record earlier = mine.value_or(ownership::Record{});
  if (!j.legacy_os) ownership::remove_owned(root, earlier, j.rel(j.legacy));
  ownership::remove_owned(root, earlier, "[Previews]");
  if (in_place) {
    std::vector<fs::path> programs{j.xtd};
    if (j.legacy_os) programs.push_back(j.legacy);
    settle(programs);
    // What the polish removed, or the producer deleted, is no longer the
    // engine's to claim.
    if (const auto now = ownership::read_record(j.folder)) {
      std::vector<std::string> gone;
      for (const auto* set : {&now->files, &now->folders})
        for (const auto& e : *set)
          if (!entry_exists(j.folder / e)) gone.push_back(e);
      if (!gone.empty()) (void)ownership::note_entries(j.folder, {}, gone);
    }
  }
  return out;
}

PolishKitOutcome failure(std::string message) {
  PolishKitOutcome o;
  o.error = std::move(message);
  return o;
}

PolishKitOutcome polished(const PolishJob& j, Polished p) {
  PolishKitOutcome o;
  o.kit_dir = j.req.kit_dir;
  o.kit_name = j.kit_name;
  o.vibe = j.vibe;
  o.requested_count = j.req.samples.size();
  o.polished_count = o.requested_count - p.pads_failed;
  o.pads = std::move(p.pads);
  o.zones = std::move(p.zones);
  o.failed = std::move(p.failed);
  o.layout_not_held = j.layout_not_held;
  return o;
}

// A kit of the engine's is polished in the folder transaction's stage and
// swapped in whole: a polish cut short leaves the kit as it was (and a stage
// the next writer sweeps), never some pads polished under an unchanged
// program. What the producer puts in the kit while it runs is carried along
// at the commit.
PolishKitOutcome polish_engine_kit(const PolishJob& j, const std::string& kit) {
  ownership::FolderPlan plan;
  plan.parent = j.folder.parent_path();
  plan.name = j.folder.filename().string();
  plan.kit = kit;
  plan.fresh = false;
  // A kit exported before records existed is known by what an export writes.
  plan.adopt = [](const fs::path& dir) { return mpc_exporter::is_engine_kit_folder(dir); };
  plan.adopted_record = [](const fs::path& dir) { return mpc_exporter::engine_files_of(dir); };
  // A polish works on the kit's own folder, never on a sibling name.
  plan.name_usable = [name = plan.name](const std::string& candidate) { return candidate == name; };
  // A clash means the producer put a file where the polish writes one of its
  // own while it ran: polished again, that file is theirs and stays.
  constexpr int kRounds = 3;
  for (int round = 1;; ++round) {
    auto txn = ownership::FolderTransaction::begin(plan);
    if (!txn)
      return failure(
          fmt::format("Kit polish could not prepare its work beside the kit ({}); nothing was changed.", txn.error()));
    const ownership::Record mine = txn->earlier();
    if (auto st = link_engine_files(j.folder, mine, txn->stage()); !st)
      return failure(
          fmt::format("Kit polish could not prepare its work beside the kit ({}); nothing was changed.", st.error()));
    auto done = polish_run(j, txn->stage(), mine);
    if (!done) return failure(std::move(done.error()));
    auto committed = txn->commit();
    if (committed) return polished(j, std::move(*done));
    if (!committed.error().clash || round == kRounds)
      return failure(fmt::format("Kit polish could not put the polished kit in place ({}).", committed.error().text));
  }
}

}  // namespace

PolishedName polished_sample_name(const fs::path& source, std::size_t position) {
  std::string stem = stem_or(source, "sample");
  constexpr std::string_view kSuffix = "_polished";
  while (stem.ends_with(kSuffix)) stem.resize(stem.size() - kSuffix.size());
  PolishedName n;
  if (stem.size() >= 5 && ascii_digit(stem[0]) && ascii_digit(stem[1]) && ascii_digit(stem[2]) && stem[3] == '_')
    n.name = stem;
  else
    n.name = fmt::format("{:03}_{}", position + 1, mpc_exporter::sanitize_kit_name(stem));
  n.file_name = n.name + ".wav";
  return n;
}

PolishKitOutcome polish_kit(const records::PolishKitRequest& req, const records::PadTopographyPreset* layout,
                            std::vector<std::string> layout_not_held) {
  const auto kit = platform::path_from_text(req.kit_dir);
  if (!kit || platform::file_kind(*kit) == platform::FileKind::none)
    return failure(fmt::format("Kit directory not found: {}", req.kit_dir));
  PolishJob j(req);
  j.kit = *kit;
  j.folder = platform::canonical_or_lexical(*kit);
  j.named = kit->lexically_normal();
  if (j.named.filename().empty() && j.named.has_parent_path()) j.named = j.named.parent_path();
  j.vibe = req.vibe.value_or("Modern Trap");
  j.params = req.params ? *req.params : se::preset_for_vibe(j.vibe);
  if (req.strict_mono_sub) j.params.strict_mono_sub = *req.strict_mono_sub;
  j.kit_name = req.kit_name ? *req.kit_name : default_kit_name(*kit);
  j.safe = mpc_exporter::sanitize_kit_name(j.kit_name);
  j.target_os = req.target_os.value_or("3.10");
  j.is_64_zone = req.quadrant_samples && req.quadrant_samples->size() >= 64;
  j.legacy_os = !j.target_os.empty() && j.target_os.front() == '2';
  j.layout_not_held = std::move(layout_not_held);
  if (layout) {
    j.layout = mpc_exporter::program_layout(*layout, j.is_64_zone);
    j.layout_not_held.insert(j.layout_not_held.end(), j.layout->not_held.begin(), j.layout->not_held.end());
  }

  // Without pads and without a 64-zone list nothing would be kept: the prune
  // would empty the sample folder and the programs would name no sound. Such a
  // request changes nothing.
  if (req.samples.empty() && !j.is_64_zone) {
    PolishKitOutcome o;
    o.kit_dir = req.kit_dir;
    o.kit_name = j.kit_name;
    o.vibe = j.vibe;
    o.zones = req.quadrant_samples.value_or(std::vector<SampleInfo>{});
    return o;
  }

  j.track_dir = *kit / (j.safe + "_[TrackData]");
  j.xtd = *kit / (j.safe + ".xtd");
  j.legacy = *kit / (j.safe + ".xpm");
  ownership::sweep_write_leftovers(j.folder);
  ownership::sweep_write_leftovers(j.track_dir);

  // A kit of the engine's is rebuilt beside itself and swapped in; a folder of
  // the producer's (one the engine only wrote some files in) is never
  // replaced, and is written in place. A kit named through a link is the
  // folder the link leads to.
  std::error_code ec;
  const auto rec = ownership::read_record(j.folder);
  const bool engine_kit = fs::symlink_status(j.folder, ec).type() == fs::file_type::directory &&
                          j.folder.has_parent_path() && j.folder != j.folder.root_path() &&
                          (rec ? !rec->producers_folder : mpc_exporter::is_engine_kit_folder(j.folder));
  if (engine_kit) return polish_engine_kit(j, rec ? rec->kit : std::string());

  // Exports into the same output folder wait for the polish, and it for them.
  ownership::FolderLock lock(j.named.parent_path());
  ownership::sweep_write_leftovers(j.named.parent_path());
  auto done = polish_run(j, std::nullopt, ownership::read_record(j.folder));
  if (!done) return failure(std::move(done.error()));
  return polished(j, std::move(*done));
}

PolishKitOutcome polish_kit(const records::PolishKitRequest& req, const db::LibraryDb& library,
                            const records::PadTopographyPreset& active) {
  const auto kit = platform::path_from_text(req.kit_dir);
  if (!kit) return polish_kit(req);
  const auto choice = kitgen::kit_layout_of(library, *kit, active);
  PolishKitOutcome done = polish_kit(req, choice.get(), choice.not_held);
  // Programs were written only where the outcome says what they hold.
  if (!done.error && done.layout_not_held)
    if (const auto failed = kitgen::remember_kit_layout(library, *kit, choice.get()))
      done.layout_not_held->push_back(*failed);
  return done;
}

}  // namespace ops

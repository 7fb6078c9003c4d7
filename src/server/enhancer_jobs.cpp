#include "server/enhancer_jobs.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/audio_engine.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ownership/ownership.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "sample_enhancer/sample_enhancer.h"
#include "text/text.h"

namespace server {
namespace fs = std::filesystem;
namespace se = sample_enhancer;
using records::SampleInfo;

namespace {

bool is_utf8(const std::string& s) { return se::path_text(fs::path(s)) == s; }

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The file stem of a path's last component (a trailing separator ignored), or
// `fallback` when there is none or it is not text.
std::string stem_or(const fs::path& p, const char* fallback) {
  const fs::path last = p.filename().empty() && p.has_parent_path() ? p.parent_path().filename() : p.filename();
  const std::string stem = last.stem().native();
  if (stem.empty() || last == "." || last == ".." || !is_utf8(stem)) return fallback;
  return stem;
}

// The last named component of the kit folder ("Kit" when it has none that is
// text): "/x/Boom Kit/" gives "Boom Kit".
std::string default_kit_name(const fs::path& kit) {
  fs::path p = kit;
  if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();
  const std::string last = p.filename().native();
  if (last.empty() || last == "." || last == ".." || !is_utf8(last)) return "Kit";
  return last;
}

// A path compared as the file it names: links and "." / ".." resolved as far
// as the path exists.
std::string file_key(const fs::path& p) { return platform::canonical_or_lexical(p).native(); }

// A path from a record, or none when the text names no file at all.
std::optional<fs::path> existing_source(const std::string& text) {
  auto p = platform::path_from_text(text);
  if (!p) return std::nullopt;
  // A FIFO or device would block the reader or never end: it counts as absent.
  const auto kind = platform::file_kind(*p);
  if (kind != platform::FileKind::regular && kind != platform::FileKind::folder) return std::nullopt;
  return std::move(*p);
}

// Byte copy through a temporary name beside the destination, renamed over it:
// a failed copy never leaves a torn pad file. Failures are the caller's to
// ignore.
void copy_over(const fs::path& from, const fs::path& to) {
  const fs::path tmp = ownership::short_hidden_file(to.parent_path(), true);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) fs::remove(tmp, ec);
}

std::size_t worker_count() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

// ---------------------------------------------------------------------------
// Kit polishing

// One source rendered once into one destination.
struct Render {
  fs::path source, dest;
  // Where `source` is read and `dest` written: themselves, or for files of
  // the kit their places in the kit's stage.
  fs::path read, write;
  bool pad = false;  // from `samples`: a failure is reported on standard error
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
  bool foreign = false;  // its pad file is the producer's: left as it is
  std::size_t render_index = 0;  // render: its own; reuse: the earlier render whose result it takes
};

// A record that was not polished, and why.
struct PolishFailure {
  std::string filepath, reason;
};

bool decodes(const fs::path& p) {
  return platform::file_kind(p) == platform::FileKind::regular && se::load_audio(p).has_value();
}

void run_render(Render& r, const records::EnhancerParams& params) {
  try {
    auto res = se::enhance_file(r.read, r.write, params);
    if (res) {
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
  if (file_key(r.source) != file_key(r.dest) && decodes(r.read)) copy_over(r.read, r.write);
}

// A reuse step whose destination differs from its render's gets a copy of
// what the render left: the polished file, or the source when the render
// failed and the source decodes.
void run_reuse(const Step& s, const Render& r) {
  if (file_key(s.dest) == file_key(r.dest)) return;
  if (r.result)
    copy_over(r.write, s.write);
  else if (decodes(r.read))
    copy_over(r.read, s.write);
}

class KitPolish {
 public:
  // `foreign` tells a pad file the producer put there, which is never replaced.
  // `work` maps a file of the kit to where it is written (and, for a source
  // inside the kit, read) while the polish runs.
  KitPolish(const fs::path& track_dir, const records::EnhancerParams& params,
            std::function<bool(const fs::path&)> foreign, std::function<fs::path(const fs::path&)> work)
      : track_dir_(track_dir), params_(params), foreign_(std::move(foreign)), work_(std::move(work)) {}

  void plan(const std::vector<SampleInfo>& list, bool pad) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      Step s;
      s.in = &list[i];
      s.pad = pad;
      s.position = i;
      s.name = polished_sample_name(fs::path(list[i].filepath), i);
      s.dest = track_dir_ / s.name.file_name;
      s.write = work_(s.dest);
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
          renders_.push_back({*source, s.dest, work_(*source), s.write, pad, std::nullopt, {}});
          done_[source_key] = s.render_index;
        }
        done_[dest_key] = s.render_index;  // the last writer of a file is what it holds
      }
      steps_.push_back(std::move(s));
    }
  }

  // The files the run will write, for the check that none is the producer's.
  std::vector<fs::path> writes() const {
    std::vector<fs::path> out;
    for (const Step& s : steps_)
      if (s.kind != Step::missing) out.push_back(s.dest);
    return out;
  }

  void run() {
    if (independent()) {
      // Each render owns its slot and catches its own failures, so every
      // render runs and none ends the request.
      platform::parallel_for(renders_.size(), worker_count(), [&](std::size_t i) { run_render(renders_[i], params_); });
      for (const Step& s : steps_)
        if (s.kind == Step::reuse) run_reuse(s, renders_[s.render_index]);
      return;
    }
    for (const Step& s : steps_) {
      if (s.kind == Step::render) run_render(renders_[s.render_index], params_);
      if (s.kind == Step::reuse) run_reuse(s, renders_[s.render_index]);
    }
  }

  // The output records and pad entries of one list, in its order. A record
  // that was not polished is returned unchanged and named in `failed`; its
  // pad keeps the pad file only when that file is a sound.
  void results(bool pad, std::vector<SampleInfo>& out, std::vector<mpc_exporter::TrackDataPad>& entries,
               std::vector<PolishFailure>& failed) const {
    for (const Step& s : steps_) {
      if (s.pad != pad) continue;
      SampleInfo rec = *s.in;
      mpc_exporter::TrackDataPad entry{s.name.name, s.name.file_name, s.in->category_heuristic};
      const Render* r = s.kind == Step::missing ? nullptr : &renders_[s.render_index];
      if (r && r->result) {
        rec.filepath = se::path_text(s.dest);
        rec.filename = s.name.file_name;
        rec.peak_db = r->result->post_metrics.peak_db;
        rec.rms_db = r->result->post_metrics.rms_db;
        rec.brightness = r->result->post_metrics.centroid_hz;
        if (pad) rec.pad_index = s.position;
      } else {
        failed.push_back({s.in->filepath, r              ? r->error
                                          : s.foreign    ? fmt::format("its pad file {} was not written by Tessaloop "
                                                                       "and was left as it is",
                                                                       se::path_text(s.dest))
                                                         : std::string("source file not found")});
        if (!decodes(s.write)) entry.sample_name.clear(), entry.file_name.clear();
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
  std::function<fs::path(const fs::path&)> work_;
};

// What of a kit folder the engine wrote: its record, or, for a kit an earlier
// version exported before records existed, everything in it. None for a folder
// the producer made: polish then removes nothing there.
std::optional<ownership::Record> engine_files(const fs::path& kit) {
  if (auto r = ownership::read_record(kit)) return r;
  if (mpc_exporter::is_engine_kit_folder(kit)) return ownership::record_tree(kit);
  return std::nullopt;
}

// Deletes the regular files of the folder whose names are not kept and that
// the engine wrote. Folders and links stay, and a folder that is itself a link
// is left alone: what it points at is not this kit's.
void prune_track_folder(const fs::path& kit, const fs::path& folder, const std::unordered_set<std::string>& keep,
                        const std::optional<ownership::Record>& mine) {
  if (!mine) return;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec))) return;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code sec;
    if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
    if (keep.contains(se::path_text(it->path().filename()))) continue;
    if (!mine->files.contains(ownership::relative_text(kit, it->path()))) continue;
    fs::remove(it->path(), sec);
  }
}

// `count` is the number of pad records polished; `failed` names every record
// of either list that was not.
boost::json::object polish_reply(const std::string& kit_dir, const std::string& kit_name, const std::string& vibe,
                                 std::size_t count, std::size_t requested, const std::vector<SampleInfo>& pads,
                                 const std::vector<SampleInfo>& zones, const std::vector<PolishFailure>& failed) {
  boost::json::array failures;
  for (const auto& f : failed) {
    boost::json::object o;
    o.emplace("filepath", f.filepath);
    o.emplace("reason", f.reason);
    failures.push_back(std::move(o));
  }
  boost::json::object o;
  o.reserve(11);
  o.emplace("status", failed.empty() ? "success" : count == 0 ? "error" : "partial");
  o.emplace("kit_dir", kit_dir);
  o.emplace("kit_name", kit_name);
  o.emplace("vibe", vibe);
  o.emplace("polished_count", count);
  o.emplace("selected_samples", records::serialize_samples(pads));
  o.emplace("quadrant_samples", records::serialize_samples(zones));
  if (failed.empty())
    o.emplace("message", fmt::format("Successfully polished {} samples with {} DSP mastering! Program files updated.",
                                     count, vibe));
  else
    o.emplace("message", fmt::format("Polished {} of {} samples with {} DSP mastering; {} could not be polished and "
                                     "kept their pad files (or left their pads empty). Program files updated.",
                                     count, requested, vibe, failed.size()));
  o.emplace("requested_count", requested);
  o.emplace("failed_count", failed.size());
  o.emplace("failed", std::move(failures));
  return o;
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

boost::json::object polish_kit_handler(const records::PolishKitRequest& req) {
  const auto kit = platform::path_from_text(req.kit_dir);
  if (!kit || platform::file_kind(*kit) == platform::FileKind::none) {
    boost::json::object o;
    o.emplace("status", "error");
    o.emplace("message", fmt::format("Kit directory not found: {}", req.kit_dir));
    return o;
  }
  const std::string vibe = req.vibe.value_or("Modern Trap");
  records::EnhancerParams params = req.params ? *req.params : se::preset_for_vibe(vibe);
  if (req.strict_mono_sub) params.strict_mono_sub = *req.strict_mono_sub;
  const std::string kit_name = req.kit_name ? *req.kit_name : default_kit_name(*kit);
  const std::string safe = mpc_exporter::sanitize_kit_name(kit_name);
  const std::string target_os = req.target_os.value_or("3.10");
  const bool is_64_zone = req.quadrant_samples && req.quadrant_samples->size() >= 64;

  // Without pads and without a 64-zone list nothing would be kept: the prune
  // would empty the sample folder and the programs would name no sound. Such a
  // request changes nothing.
  if (req.samples.empty() && !is_64_zone)
    return polish_reply(req.kit_dir, kit_name, vibe, 0, 0, {}, req.quadrant_samples.value_or(std::vector<SampleInfo>{}),
                        {});

  const fs::path track_dir = *kit / (safe + "_[TrackData]");
  // Exports into the same output folder wait for the polish, and it for them.
  ownership::FolderLock lock(kit->parent_path());
  const std::optional<ownership::Record> mine = engine_files(*kit);

  // Polish rewrites its pad files and the programs in place. A pad file the
  // producer put there is never replaced (that record is named as not
  // polished); a program of theirs under the kit's name refuses the polish.
  const auto theirs = [&](const fs::path& p) {
    if (platform::file_kind(p) == platform::FileKind::none) return false;
    return !(mine && mine->files.contains(ownership::relative_text(*kit, p)));
  };
  // A kit of the engine's is polished in a stage beside it (its files given
  // second names there, so nothing is copied) and swapped in whole: a polish
  // cut short leaves the kit as it was and a stage the next write sweeps,
  // never some pads polished under an unchanged program. In a folder of the
  // producer's, which is never replaced, polish writes in place.
  ownership::sweep_write_leftovers(kit->parent_path());
  ownership::sweep_write_leftovers(track_dir);
  std::optional<fs::path> stage;
  std::error_code kit_ec;
  // A kit named through a link is written where the link leads, in place: the
  // swap would put a folder where the link was.
  const bool real_folder = !kit->filename().empty() && kit->filename() != "." && kit->filename() != ".." &&
                           fs::symlink_status(*kit, kit_ec).type() == fs::file_type::directory;
  if (mine && real_folder) {
    auto made = ownership::make_stage_folder(kit->parent_path());
    if (made) {
      if (auto linked = ownership::link_tree(*kit, *made); linked) {
        stage = std::move(*made);
      } else {
        std::error_code ignore;
        fs::remove_all(*made, ignore);
        made = std::unexpected(linked.error());
      }
    }
    if (!made) {
      boost::json::object o;
      o.emplace("status", "error");
      o.emplace("message", fmt::format("Kit polish could not prepare its work beside the kit ({}); nothing was changed.",
                                       made.error()));
      return o;
    }
  }
  const fs::path work_kit = stage ? *stage : *kit;
  const std::string kit_key = file_key(*kit);
  const auto work = [&](const fs::path& p) -> fs::path {
    if (!stage) return p;
    const std::string key = file_key(p);
    if (key.size() > kit_key.size() + 1 && key.starts_with(kit_key) && key[kit_key.size()] == '/')
      return *stage / key.substr(kit_key.size() + 1);
    return p;
  };
  const auto abandon = [&](const std::string& why) {
    if (stage) {
      std::error_code ignore;
      fs::remove_all(*stage, ignore);
    }
    boost::json::object o;
    o.emplace("status", "error");
    o.emplace("message", why);
    return o;
  };
  KitPolish job(track_dir, params, theirs, work);
  job.plan(req.samples, true);
  if (req.quadrant_samples) job.plan(*req.quadrant_samples, false);

  const bool legacy_os = !target_os.empty() && target_os.front() == '2';
  const fs::path legacy = *kit / (safe + ".xpm");
  std::vector<fs::path> writes = job.writes();
  writes.push_back(*kit / (safe + ".xtd"));
  if (legacy_os) writes.push_back(legacy);
  for (const fs::path& w : {*kit / (safe + ".xtd"), legacy}) {
    if (w == legacy && !legacy_os) continue;
    if (!theirs(w)) continue;
    return abandon(fmt::format("Kit polish would replace {}, which Tessaloop did not write; nothing was changed. "
                               "Polish a kit Tessaloop exported, or move that file away.",
                               se::path_text(w)));
  }

  std::error_code ec;
  const bool track_dir_existed = platform::file_kind(track_dir) != platform::FileKind::none;
  fs::create_directories(work(track_dir), ec);
  job.run();

  std::vector<SampleInfo> pads, zones;
  std::vector<mpc_exporter::TrackDataPad> pad_entries, zone_entries;
  std::vector<PolishFailure> failed;
  job.results(true, pads, pad_entries, failed);
  const std::size_t pads_failed = failed.size();
  job.results(false, zones, zone_entries, failed);
  const auto& program = is_64_zone ? zone_entries : pad_entries;

  // The pad files of `samples` are kept in the 64-zone layout too, so that no
  // record of the reply names a deleted file.
  std::unordered_set<std::string> keep;
  for (const auto& e : program) keep.insert(e.file_name);
  if (is_64_zone)
    for (const auto& e : pad_entries) keep.insert(e.file_name);
  // The stage mirrors the kit, so the record's names hold for it as they are.
  prune_track_folder(work_kit, work(track_dir), keep, mine);

  const fs::path xtd = *kit / (safe + ".xtd");
  if (auto st = mpc_exporter::write_track_data(safe, program, work(xtd), is_64_zone, target_os); !st)
    return abandon(fmt::format("Kit polish could not write {} ({}); the kit was left as it was.", se::path_text(xtd),
                               st.error()));
  if (legacy_os)
    if (auto st = mpc_exporter::write_legacy_drum_program(safe, program, work(legacy), target_os); !st)
      return abandon(fmt::format("Kit polish could not write {} ({}); the kit was left as it was.",
                                 se::path_text(legacy), st.error()));
  // Only what the engine wrote goes: the producer's previews and programs stay.
  const ownership::Record earlier = mine.value_or(ownership::Record{});
  if (!legacy_os) ownership::remove_owned(work_kit, earlier, ownership::relative_text(*kit, legacy));
  ownership::remove_owned(work_kit, earlier, "[Previews]");
  // The record follows, in the producer's own kit folder too: what polish
  // wrote is the engine's (a second polish may replace it), what it removed is
  // gone, everything else stays the producer's.
  ownership::Record now = ownership::record_tree(work_kit);
  ownership::Record next;
  std::unordered_set<std::string> wrote;
  for (const fs::path& w : writes) wrote.insert(ownership::relative_text(*kit, w));
  if (!mine) {
    // A sample folder polish made is its own; one the producer made is not.
    if (!track_dir_existed) wrote.insert(ownership::relative_text(*kit, track_dir));
  } else {
    wrote.insert(ownership::relative_text(*kit, track_dir));
  }
  for (const auto& f : now.files)
    if (earlier.owns(f) || wrote.contains(f)) next.files.insert(f);
  for (const auto& d : now.folders)
    if (earlier.owns(d) || wrote.contains(d)) next.folders.insert(d);
  next.beside = earlier.beside;
  next.kit = earlier.kit;
  // A folder the producer made stays theirs: the record only lets a later
  // polish replace what this one wrote.
  next.producers_folder = !mine || earlier.producers_folder;
  if (auto st = ownership::write_record(work_kit, next); !st && stage)
    return abandon(fmt::format("Kit polish could not finish ({}); the kit was left as it was.", st.error()));
  if (stage)
    if (auto st = ownership::swap_in_folder(*stage, *kit); !st)
      return abandon(fmt::format("Kit polish could not put the polished kit in place ({}); the kit was left as it was.",
                                 st.error()));

  return polish_reply(req.kit_dir, kit_name, vibe, req.samples.size() - pads_failed, req.samples.size(), pads, zones,
                      failed);
}

// ---------------------------------------------------------------------------
// Batch

namespace {

// A source of the batch as a file, or why it is not one.
struct BatchSource {
  std::optional<fs::path> path;
  std::string fault;
};

BatchSource batch_source(const std::string& text) {
  auto p = platform::path_from_text(text);
  if (!p) return {std::nullopt, "the path's text names no file"};
  switch (platform::file_kind(*p)) {
    case platform::FileKind::none:
      return {std::nullopt, "file not found"};
    case platform::FileKind::folder:
      return {std::nullopt, "a folder, not an audio file"};
    case platform::FileKind::special:
      return {std::nullopt, "not a regular file"};
    case platform::FileKind::regular:
      break;
  }
  return {std::move(*p), {}};
}

// What the batch wrote and what it could not. A later input that takes an
// earlier one's output name replaces that file, so the earlier one counts as
// lost: the results name exactly the files the batch leaves on disk.
class BatchOutcome {
 public:
  void fail(const std::string& input, std::string reason) { failed_.push_back({input, std::move(reason)}); }

  void wrote(const std::string& input, const std::string& out_key, se::ProcessedSampleResult r) {
    if (auto earlier = by_output_.find(out_key); earlier != by_output_.end()) {
      Written& lost = written_[earlier->second];
      fail(lost.input, fmt::format("its output {} was replaced by the later input {}, which took the same name",
                                   lost.result->new_filename, input));
      lost.result.reset();
    }
    by_output_[out_key] = written_.size();
    written_.push_back({input, std::move(r)});
  }

  boost::json::object reply(const std::string& output_dir, std::size_t requested) const {
    boost::json::array results;
    for (const Written& w : written_)
      if (w.result) results.push_back(w.result->serialize());
    boost::json::array failed;
    for (const auto& [input, reason] : failed_) {
      boost::json::object f;
      f.emplace("filepath", input);
      f.emplace("reason", reason);
      failed.push_back(std::move(f));
    }
    const char* status = failed_.empty() ? "success" : results.empty() ? "error" : "partial";
    boost::json::object o;
    o.reserve(7);
    o.emplace("status", status);
    o.emplace("processed_count", results.size());
    o.emplace("results", std::move(results));
    o.emplace("output_dir", output_dir);
    o.emplace("requested_count", requested);
    o.emplace("failed_count", failed_.size());
    o.emplace("failed", std::move(failed));
    return o;
  }

 private:
  struct Written {
    std::string input;
    std::optional<se::ProcessedSampleResult> result;  // none once a later input replaced its file
  };
  std::vector<Written> written_;
  std::unordered_map<std::string, std::size_t> by_output_;
  std::vector<std::pair<std::string, std::string>> failed_;
};

// The role a sound's output is named after: the one its file name states as
// a word ("Snare_07.wav" is a snare), else (a name that tells nothing) the
// instrument its sound was measured as. The measurement alone takes many a
// snare for a hi-hat.
std::string sound_role(const fs::path& source, const std::string& measured) {
  if (auto named = audio_engine::named_role(se::path_text(source.filename()))) return std::string(*named);
  return measured;
}

}  // namespace

boost::json::object enhancer_batch(const records::EnhancerBatchPayload& req) {
  const std::string vibe = req.vibe.value_or("Modern Trap");
  const records::EnhancerParams params = req.params ? *req.params : se::preset_for_vibe(vibe);
  const std::string author = req.author.value_or("");
  const std::string kit = req.kit_name.value_or("Kit");
  const std::string tmpl = req.naming_template.value_or("{author}_{kit}_{instrument}_{n}");

  std::optional<fs::path> folder;
  std::string folder_fault;
  if (text::trim(req.output_dir).empty()) {
    folder = mpc_exporter::default_expansions_root() / "Enhanced_Samples";
  } else if (auto p = se::requested_output(req.output_dir)) {
    folder = std::move(*p);
  } else {
    folder_fault = fmt::format("the output folder cannot be used: {}", p.error());
  }
  std::error_code ec;
  if (folder) {
    fs::create_directories(*folder, ec);
    if (platform::file_kind(*folder) != platform::FileKind::folder)
      folder_fault = fmt::format("cannot create the output folder: {}", ec ? ec.message() : "it is not a folder");
  }

  // The sources as files, so that an output naming one of them (under any
  // spelling) is recognised and never written.
  std::vector<BatchSource> sources;
  std::unordered_set<std::string> source_keys;
  for (const std::string& text : req.filepaths) {
    sources.push_back(batch_source(text));
    if (sources.back().path) source_keys.insert(file_key(*sources.back().path));
  }

  // Each file's name hangs on its instrument and on how many files of that
  // instrument came before it, so the names are decided first, in request
  // order, from every file's measured instrument; then the files are
  // enhanced on the worker threads. The names, and so the output, are those
  // of one file after another. Each source is decoded for its measurement
  // and again for its rendering: holding every decoded file between the two
  // would hold the whole batch in memory.
  struct Item {
    std::optional<se::SampleMetrics> pre;  // none: the source could not be decoded
    fs::path out;
    std::string out_key;
    std::optional<std::string> fault;  // why the input was not written
    std::optional<se::ProcessedSampleResult> result;
  };
  std::vector<Item> items(sources.size());
  platform::parallel_for(sources.size(), worker_count(), [&](std::size_t i) {
    Item& item = items[i];
    if (!sources[i].path) {
      item.fault = sources[i].fault;
      return;
    }
    try {
      auto audio = se::load_audio(*sources[i].path);
      if (!audio) {
        item.fault = audio.error();
        return;
      }
      item.pre = se::compute_metrics(audio->samples, audio->sample_rate, audio->bit_depth, audio->channels);
    } catch (const std::exception& e) {
      item.fault = e.what();
    } catch (...) {
      item.fault = "the file could not be read";
    }
  });

  std::unordered_map<std::string, std::uint64_t> counters;
  std::map<fs::path, fs::path> claimed;  // the name an output wanted -> the name it got
  std::set<fs::path> claimed_paths;
  // Files that would write one name run one after another in request order,
  // so the last of them is what the folder holds, as when every file ran in
  // turn; files of distinct names run side by side.
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Item& item = items[i];
    if (!item.pre) continue;
    const std::string role = sound_role(*sources[i].path, item.pre->instrument);
    const std::uint64_t index = counters[role]++;
    const std::string stem = stem_or(*sources[i].path, "sample");
    const std::string name =
        se::format_output_name(tmpl, author, kit, role, stem, vibe, index, req.filepaths.size());
    if (!folder_fault.empty()) {
      item.fault = folder_fault;
      continue;
    }
    // A file of someone else's under the name stays; the output goes beside
    // it. Inputs that want one name share the name they were given.
    const fs::path wanted = *folder / (name + ".wav");
    auto given = claimed.find(wanted);
    if (given == claimed.end()) {
      auto out = se::tool_output_path(wanted, claimed_paths);
      if (!out) {
        item.fault = out.error();
        continue;
      }
      claimed_paths.insert(*out);
      given = claimed.emplace(wanted, std::move(*out)).first;
    }
    item.out = given->second;
    item.out_key = file_key(item.out);
    if (source_keys.contains(item.out_key)) {
      item.fault = fmt::format("its output {} would replace one of the batch's sources",
                               se::path_text(item.out.filename()));
      continue;
    }
    const auto [at, fresh] = group_of.try_emplace(item.out_key, groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(i);
  }

  platform::parallel_for(groups.size(), worker_count(), [&](std::size_t g) {
    for (const std::size_t i : groups[g]) {
      Item& item = items[i];
      try {
        auto audio = se::load_audio(*sources[i].path);
        if (!audio) {
          item.fault = audio.error();
          continue;
        }
        auto r = se::enhance_decoded(*audio, std::move(*item.pre), *sources[i].path, item.out, params,
                                     [&](const fs::path& finished) { se::note_tool_output(item.out, finished); });
        if (r)
          item.result = std::move(*r);
        else
          item.fault = r.error();
      } catch (const std::exception& e) {
        // One file that cannot be written (memory, a library fault) drops only itself.
        item.fault = e.what();
      } catch (...) {
        item.fault = "the file could not be written";
      }
    }
  });
  // The outcomes in request order, as when every file ran in turn: a later
  // input that took an earlier one's name is the one on disk.
  BatchOutcome done;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (item.result)
      done.wrote(req.filepaths[i], item.out_key, std::move(*item.result));
    else
      done.fail(req.filepaths[i], item.fault.value_or("the file could not be written"));
  }
  items.clear();
  // The batch decoded and rendered many files on threads that are gone now.
  platform::return_free_memory();
  return done.reply(req.output_dir, req.filepaths.size());
}

}  // namespace server

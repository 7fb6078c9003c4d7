#include "ops/enhance_batch.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "audio/audio_engine.h"
#include "mpc_exporter/mpc_exporter.h"
#include "ops/enhancer_files.h"
#include "platform/memory.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "sample_enhancer/sample_enhancer.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace ops {
namespace fs = std::filesystem;
namespace se = sample_enhancer;
using enhancer_files::file_key;
using enhancer_files::stem_or;
using enhancer_files::worker_count;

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
// lost: the outcome names exactly the files the batch leaves on disk.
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

  EnhanceBatchOutcome take(const std::string& output_dir, std::size_t requested) {
    EnhanceBatchOutcome o;
    o.output_dir = output_dir;
    o.requested_count = requested;
    for (Written& w : written_)
      if (w.result) o.results.push_back(std::move(*w.result));
    o.failed = std::move(failed_);
    return o;
  }

 private:
  struct Written {
    std::string input;
    std::optional<se::ProcessedSampleResult> result;  // none once a later input replaced its file
  };
  std::vector<Written> written_;
  std::unordered_map<std::string, std::size_t> by_output_;
  std::vector<BatchFailure> failed_;
};

// The role a sound's output is named after: what sound_identity says it is,
// by a role word of its file name ("Snare_07.wav" is a snare), else by what
// the scan measures of it, as the library stores it. `measured` (the
// enhancer's own reading of the bands) names only a sound the scan cannot
// read.
std::string sound_role(const fs::path& source, const std::string& measured) {
  using sound_identity::Family;
  const std::optional<sound_identity::Identity> id = audio_engine::file_identity(source);
  if (!id) return measured;
  switch (id->family) {
    case Family::ClosedHat:
    case Family::OpenHat:
      return "Hihat";
    case Family::Bass:
      return "808";
    default: {
      sound_identity::Stored stored = sound_identity::stored_as(*id);
      return stored.perc_type.value_or(stored.category);
    }
  }
}

// The folder the batch writes, created; or why it cannot be used.
struct OutputFolder {
  std::optional<fs::path> path;
  std::string fault;
};

OutputFolder output_folder(const std::string& text) {
  OutputFolder f;
  if (text::trim(text).empty()) {
    f.path = mpc_exporter::default_expansions_root() / "Enhanced_Samples";
  } else if (auto p = se::requested_output(text)) {
    f.path = std::move(*p);
  } else {
    f.fault = fmt::format("the output folder cannot be used: {}", p.error());
  }
  std::error_code ec;
  if (f.path) {
    fs::create_directories(*f.path, ec);
    if (platform::file_kind(*f.path) != platform::FileKind::folder)
      f.fault = fmt::format("cannot create the output folder: {}", ec ? ec.message() : "it is not a folder");
  }
  return f;
}

// One input of the batch on its way.
struct Item {
  std::optional<se::SampleMetrics> pre;  // none: the source could not be decoded
  fs::path out;
  std::string out_key;
  std::optional<std::string> fault;  // why the input was not written
  std::optional<se::ProcessedSampleResult> result;
};

// Each source decoded for its measurement. Each is decoded again for its
// rendering: holding every decoded file between the two would hold the whole
// batch in memory.
void measure(const std::vector<BatchSource>& sources, std::vector<Item>& items) {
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
}

// The batch's settings as the request gives them or their defaults.
struct BatchNaming {
  std::string vibe, author, kit, tmpl;
};

// Names every measured input, in request order, and groups the inputs by the
// file they would write: files of one name run one after another in request
// order, so the last of them is what the folder holds, as when every file ran
// in turn; groups run side by side.
std::vector<std::vector<std::size_t>> name_outputs(const records::EnhancerBatchPayload& req, const BatchNaming& n,
                                                   const OutputFolder& folder, const std::vector<BatchSource>& sources,
                                                   const std::unordered_set<std::string>& source_keys,
                                                   std::vector<Item>& items) {
  std::unordered_map<std::string, std::uint64_t> counters;
  std::map<fs::path, fs::path> claimed;  // the name an output wanted -> the name it got
  std::set<fs::path> claimed_paths;
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Item& item = items[i];
    if (!item.pre) continue;
    const std::string role = sound_role(*sources[i].path, item.pre->instrument);
    const std::uint64_t index = counters[role]++;
    const std::string stem = stem_or(*sources[i].path, "sample");
    const std::string name =
        se::format_output_name(n.tmpl, n.author, n.kit, role, stem, n.vibe, index, req.filepaths.size());
    if (!folder.fault.empty()) {
      item.fault = folder.fault;
      continue;
    }
    // A file of someone else's under the name stays; the output goes beside
    // it. Inputs that want one name share the name they were given.
    const fs::path wanted = *folder.path / (name + ".wav");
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
      item.fault =
          fmt::format("its output {} would replace one of the batch's sources", se::path_text(item.out.filename()));
      continue;
    }
    const auto [at, fresh] = group_of.try_emplace(item.out_key, groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  return groups;
}

void render(const std::vector<std::vector<std::size_t>>& groups, const std::vector<BatchSource>& sources,
            const records::EnhancerParams& params, std::vector<Item>& items) {
  platform::parallel_for(groups.size(), worker_count(), [&](std::size_t g) {
    for (const std::size_t i : groups[g]) {
      Item& item = items[i];
      try {
        auto audio = se::load_audio(*sources[i].path);
        if (!audio) {
          item.fault = audio.error();
          continue;
        }
        // Published at the move: a file saved under the name meanwhile stays,
        // and the item names the file really written.
        auto r = se::enhance_decoded_to_output(*audio, std::move(*item.pre), *sources[i].path, item.out, params);
        if (r) {
          if (!r->output_path.empty() && fs::path(r->output_path) != item.out) {
            item.out = fs::path(r->output_path);
            item.out_key = file_key(item.out);
          }
          item.result = std::move(*r);
        } else
          item.fault = r.error();
      } catch (const std::exception& e) {
        // One file that cannot be written (memory, a library fault) drops only itself.
        item.fault = e.what();
      } catch (...) {
        item.fault = "the file could not be written";
      }
    }
  });
}

}  // namespace

EnhanceBatchOutcome enhance_batch(const records::EnhancerBatchPayload& req) {
  BatchNaming naming;
  naming.vibe = req.vibe.value_or("Modern Trap");
  naming.author = req.author.value_or("");
  naming.kit = req.kit_name.value_or("Kit");
  naming.tmpl = req.naming_template.value_or("{author}_{kit}_{instrument}_{n}");
  const records::EnhancerParams params = req.params ? *req.params : se::preset_for_vibe(naming.vibe);
  const OutputFolder folder = output_folder(req.output_dir);

  // The sources as files, so that an output naming one of them (under any
  // spelling) is recognised and never written.
  std::vector<BatchSource> sources;
  std::unordered_set<std::string> source_keys;
  for (const std::string& text : req.filepaths) {
    sources.push_back(batch_source(text));
    if (sources.back().path) source_keys.insert(file_key(*sources.back().path));
  }

  std::vector<Item> items(sources.size());
  measure(sources, items);
  render(name_outputs(req, naming, folder, sources, source_keys, items), sources, params, items);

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
  return done.take(req.output_dir, req.filepaths.size());
}

}  // namespace ops

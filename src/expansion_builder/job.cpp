// The batch build: every kit of a source folder becomes one expansion folder in
// the target. The job runs on a blocking worker; the progress record is locked
// only for short updates, never across file-system work.
//
// The job never acts through a symbolic link, and never deletes or creates
// anything when an expansion folder would overlap its own kit or the source.
// A kit whose expansion folder is the kit itself is converted in place with
// nothing deleted: that folder is the producer's original.
#include "expansion_builder/builder_job.h"

#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"

#include "platform/paths.h"
#include "text/text.h"

#include <fmt/format.h>

#include <fstream>
#include <set>

namespace expansion_builder {

using namespace detail;
using records::BuildProgress;
using records::KitBuildSummary;

namespace {

void reset_locked(BuilderJob& job) {
  job.cancel.store(false, std::memory_order_relaxed);
  job.progress = BuildProgress{};
  job.progress.is_running = true;
}

void log_line(BuilderJob& job, std::string line) {
  std::lock_guard lock(job.mu);
  job.progress.logs.push_back(std::move(line));
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

void remove_all_quiet(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

void remove_file_quiet(const fs::path& p) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(p, ec)) || fs::is_symlink(fs::symlink_status(p, ec))) fs::remove(p, ec);
}

// Replaces the file whole through a temporary file beside it.
void write_text_file(const fs::path& path, const std::string& text_) {
  const fs::path tmp = temporary_sibling(path.parent_path(), ".Expansion");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    out.flush();
    if (!out) {
      out.close();
      remove_all_quiet(tmp);
      return;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) remove_all_quiet(tmp);
}

// Only Expansion.xml, the cover and the programs stay at the top; folders are
// left to the loose-file tidy.
void clean_top_level(const fs::path& folder, const fs::path& xml_file, const std::string& artwork_file) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<fs::path> doomed;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto st = it->symlink_status(sec);
    if (sec || fs::is_directory(st)) continue;
    const std::string name = it->path().filename().native();
    if (it->path() == xml_file || name == artwork_file) continue;
    // A second Expansion.xml in another letter case would leave the browser
    // two descriptions of one expansion, so only the one written stays.
    const auto ext = lower_extension(it->path());
    if (ext && is_program_extension(*ext)) continue;
    doomed.push_back(it->path());
  }
  for (const auto& p : doomed) fs::remove(p, ec);
}

}  // namespace

bool begin_build(BuilderJob& job) {
  std::lock_guard lock(job.mu);
  if (job.progress.is_running) return false;
  reset_locked(job);
  return true;
}

BuildProgress build_status(const BuilderJob& job) { return job.snapshot(); }

void request_cancel(BuilderJob& job) {
  job.cancel.store(true, std::memory_order_relaxed);
  std::lock_guard lock(job.mu);
  job.progress.cancel_requested = true;
}

std::vector<std::string> themed_names(const records::ThemeInfo& theme, std::size_t count) {
  std::vector<std::string> out;
  if (theme.names.empty()) return out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t pass = i / theme.names.size() + 1;
    const std::string& name = theme.names[i % theme.names.size()];
    out.push_back(pass == 1 ? name : fmt::format("{} {}", name, pass));
  }
  return out;
}

std::vector<std::string> destination_files(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  const fs::recursive_directory_iterator end;
  while (!ec && it != end) {
    std::error_code sec;
    if (fs::is_regular_file(it->symlink_status(sec)) && !sec)
      out.push_back(path_text(it->path().lexically_relative(folder)));
    it.increment(ec);
  }
  return out;
}

std::expected<BuildProgress, std::string> run_build(BuilderJob& job, const records::BuildOptions& options) {
  {
    std::lock_guard lock(job.mu);
    if (!job.progress.is_running) reset_locked(job);
  }
  auto fail = [&](std::string text_) -> std::expected<BuildProgress, std::string> {
    std::lock_guard lock(job.mu);
    job.progress.is_running = false;
    job.progress.error = text_;
    return std::unexpected(std::move(text_));
  };

  const auto source = platform::path_from_text(options.source);
  if (!source || platform::file_kind(*source) == platform::FileKind::none)
    return fail("Source kits folder does not exist.");
  const auto kits = discover_kits(*source);
  if (kits.empty()) return fail("No kits found in the specified source folder.");
  // A target that names no file (a NUL byte) has nowhere to put a kit.
  const auto target_path = platform::path_from_text(options.target);
  if (!target_path) return fail("Target folder is not a valid path.");
  const fs::path& target = *target_path;

  {
    std::lock_guard lock(job.mu);
    job.progress.total_kits = kits.size();
    job.progress.target_folder = path_text(target);
    job.progress.logs.push_back(fmt::format("Resolved {} kits in source folder.", kits.size()));
  }

  std::string manufacturer(text::trim(std::string_view(options.manufacturer.value_or(""))));
  if (manufacturer.empty()) manufacturer = "Custom";
  const auto source_picture = first_image_in_folder(*source);
  const std::string theme_text = options.theme.value_or("");
  const records::ThemeInfo theme = resolve_theme(theme_text);
  std::optional<std::vector<std::string>> themed;
  if (options.themed_naming.value_or(false) && !theme_text.empty()) themed = themed_names(theme, kits.size());
  std::set<std::string> used_ids;
  const bool overwrite = options.overwrite.value_or(true);
  const bool browser = options.browser_naming.value_or(true);
  const bool allow_generated =
      !options.artwork_choice || (*options.artwork_choice != "none" && *options.artwork_choice != "custom");
  const fs::path source_canon = platform::canonical_or_lexical(*source);
  bool any_in_place = false;

  for (std::size_t i = 0; i < kits.size(); ++i) {
    const auto& kit = kits[i];
    if (job.cancel.load(std::memory_order_relaxed)) break;
    {
      std::lock_guard lock(job.mu);
      job.progress.current_index = i + 1;
      job.progress.current_kit = kit.name;
      job.progress.logs.push_back(fmt::format("[{}/{}] Processing kit: {}", i + 1, kits.size(), kit.name));
    }
    const fs::path destination = target / kit.name;
    const auto kit_path = platform::path_from_text(kit.path);
    if (!kit_path) continue;
    const fs::path& kit_folder = *kit_path;

    const fs::path dest_canon = platform::canonical_or_lexical(destination);
    const fs::path kit_canon = platform::canonical_or_lexical(kit_folder);
    const bool same = dest_canon == kit_canon;
    if (!same && (platform::path_within(dest_canon, kit_canon) || platform::path_within(kit_canon, dest_canon) || platform::path_within(source_canon, dest_canon))) {
      log_line(job, fmt::format("Skipping {} (its expansion folder {} overlaps the kit or source folder)", kit.name,
                                path_text(destination)));
      continue;
    }
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(destination, ec))) {
      log_line(job, fmt::format("Skipping {} (its expansion folder {} is a symbolic link)", kit.name,
                                path_text(destination)));
      continue;
    }
    if (exists_no_follow(destination) && !overwrite) {
      std::lock_guard lock(job.mu);
      ++job.progress.skipped_count;
      job.progress.logs.push_back(fmt::format("Skipping {} (already exists)", kit.name));
      continue;
    }
    if (exists_no_follow(destination) && !same) remove_all_quiet(destination);
    fs::create_directories(destination, ec);

    if (!same) {
      auto copied = copy_dir_cancellable(kit_folder, destination, job.cancel);
      if (!copied) {
        if (job.cancel.load(std::memory_order_relaxed)) {
          remove_all_quiet(destination);
          break;
        }
        log_line(job, fmt::format("Error copying {}: {}", kit.name, copied.error()));
        continue;
      }
    } else {
      any_in_place = true;
    }
    const Deletes deletes = same ? Deletes::none : Deletes::allowed;
    const ConsistentFiles consistent;

    const std::string expansion_name = themed ? (*themed)[i] : kit.name;
    const std::string identifier = expansion_identifier(kit.name, manufacturer, used_ids);

    normalize_kit_programs(destination, deletes);
    std::uint64_t renamed = 0;
    if (browser)
      renamed = convert_kit(destination, destination_files(destination), deletes);
    else
      normalize_kit_programs(destination, deletes);

    const std::vector<std::string> files = destination_files(destination);
    const auto outcome = build_artwork(destination, files, expansion_name, identifier, source_picture,
                                       options.custom_image_path, allow_generated, !same);
    const std::string status = outcome ? outcome->status : std::string("none");
    const std::string artwork_file = outcome ? outcome->file_name : identifier + ".jpg";

    // The kit's own Expansion.xml is replaced whatever the case of its name,
    // so the expansion never carries two.
    const fs::path xml_file = find_expansion_xml(destination).value_or(destination / "Expansion.xml");
    write_text_file(xml_file, expansion_xml(expansion_name, manufacturer, identifier, artwork_file));

    if (!same) {
      if (artwork_file != "Artwork.jpg") remove_file_quiet(destination / "Artwork.jpg");
      const fs::path previews = destination / "[Previews]";
      if (exists_no_follow(previews)) remove_all_quiet(previews);
      clean_top_level(destination, xml_file, artwork_file);
      tidy_loose_files(destination);
    }

    const KitContentCounts counts = count_kit_contents(files);
    std::lock_guard lock(job.mu);
    ++job.progress.built_count;
    job.progress.renamed_count += renamed;
    job.progress.kit_summaries.push_back(KitBuildSummary{
        kit.name, expansion_name != kit.name ? std::optional<std::string>(expansion_name) : std::nullopt,
        counts.programs, counts.audio, counts.patterns, renamed, status});
  }

  // The target is the producer's own folder when a kit was converted in place.
  if (!any_in_place) remove_file_quiet(target / "Instructions.md");

  std::lock_guard lock(job.mu);
  job.progress.is_running = false;
  if (job.cancel.load(std::memory_order_relaxed)) {
    job.progress.message = fmt::format("Build cancelled after converting {} kits.", job.progress.built_count);
  } else {
    job.progress.message = fmt::format("Successfully converted {} kits into official MPC Expansions in {}",
                                       job.progress.built_count, path_text(target));
    job.progress.logs.push_back("All expansion conversions completed successfully!");
  }
  return job.progress;
}

}  // namespace expansion_builder

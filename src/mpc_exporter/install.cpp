// Installing a finished kit folder where an MPC finds it.
//
// The install never destroys its source: the destination is compared with the
// kit folder as canonical paths and refused when one lies inside the other;
// the new copy is staged beside the destination and swapped in by one
// exchange of names, so a failed copy leaves an earlier install untouched;
// only a folder the engine wrote is ever replaced, and what the producer added
// to it is carried into the new copy.
#include <fmt/format.h>

#include "platform/paths.h"
#include "mpc_exporter/internal.h"
#include "mpc_exporter/pad_room.h"
#include "mpc_exporter/target_install.h"
#include "platform/home.h"
#include "platform/launch.h"

namespace mpc_exporter {

namespace {

bool is_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end();
}

}  // namespace

bool is_mpc_kit_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end;) {
    const std::string name = detail::ascii_lower(it->path().filename().string());
    if (name == "expansion.xml" || name.ends_with(".xtd") || name.ends_with(".xpm")) return true;
    // An entry that cannot be read is skipped; a listing that cannot go on
    // ends the search.
    it.increment(ec);
    if (ec) break;
  }
  return false;
}

Status copy_dir_recursive(const fs::path& source, const fs::path& dest) {
  std::error_code ec;
  if (is_inside(platform::canonical_or_lexical(dest), platform::canonical_or_lexical(source)))
    return std::unexpected(std::string("Cannot copy a folder into itself"));
  fs::create_directories(dest, ec);
  if (ec) return std::unexpected(detail::io_error_text(ec));
  fs::directory_iterator it(source, ec), end;
  if (ec) return std::unexpected(detail::io_error_text(ec));
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(detail::io_error_text(ec));
    const fs::path from = it->path();
    const fs::path to = dest / from.filename();
    const auto link = it->symlink_status(ec);
    if (ec) return std::unexpected(detail::io_error_text(ec));
    const auto target = it->status(ec);
    ec.clear();
    if (link.type() == fs::file_type::symlink && target.type() == fs::file_type::directory) continue;
    if (link.type() == fs::file_type::directory) {
      if (auto st = copy_dir_recursive(from, to); !st) return st;
      continue;
    }
    if (auto st = replace_file_with_copy(from, to); !st) return st;
  }
  return {};
}

Result<records::MpcExportResult> export_kit_to_target(std::string_view kit_dir_text, std::string_view target_type,
                                                      const std::optional<std::string>& custom_dest,
                                                      const std::function<void(const fs::path&)>& tidy) {
  auto done = install_kit_to_target(kit_dir_text, target_type, custom_dest, tidy);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(done->result);
}

Result<TargetInstall> install_kit_to_target(std::string_view kit_dir_text, std::string_view target_type,
                                            const std::optional<std::string>& custom_dest,
                                            const std::function<void(const fs::path&)>& tidy) {
  const fs::path kit_dir(kit_dir_text);
  std::error_code ec;
  if (!fs::exists(kit_dir, ec)) return std::unexpected(std::string("Source kit directory does not exist"));

  const auto last = detail::final_component(kit_dir_text);
  const std::string kit_name = last && detail::valid_utf8(*last) ? std::string(*last) : std::string("DED_Ovo");

  // The destination root is created only once the destination has passed the
  // checks below: a refused install must leave the disk as it was.
  fs::path root;
  if (target_type == "custom") {
    if (!custom_dest) return std::unexpected(std::string("Custom destination path was not provided"));
    root = fs::path(*custom_dest);
  } else if (target_type == "hardware") {
    const auto audit = audit_mpc_hardware();
    std::optional<fs::path> chosen;
    for (const auto& v : audit.volumes_scanned) {
      if (v.is_mpc || fs::exists(fs::path(v.path) / "Expansions", ec)) {
        chosen = fs::path(v.path) / "Expansions";
        break;
      }
    }
    if (!chosen)
      return std::unexpected(
          std::string("No external MPC hardware USB drive or SD card detected. Connect your MPC drive or export to MPC "
                      "3 Desktop."));
    root = *chosen;
  } else if (target_type == "mpc3_desktop") {
    const fs::path base(platform::env_text("HOME").value_or(""));
    root = base / "Music" / "MPC Expansions";
  } else {
    return std::unexpected("Unknown target type: " + std::string(target_type));
  }

  const fs::path dest = root / kit_name;
  const fs::path src_c = platform::canonical_or_lexical(kit_dir);
  const fs::path dst_c = platform::canonical_or_lexical(dest);
  const bool same = detail::same_path_components(kit_dir, dest) || src_c == dst_c;
  if (!same) {
    if (is_inside(dst_c, src_c))
      return std::unexpected(fmt::format("Cannot install the kit inside its own folder: {}", dest.string()));
    if (is_inside(src_c, dst_c))
      return std::unexpected(fmt::format("Cannot install the kit over a folder that holds it: {}", dest.string()));
    if (!ownership::usable_folder(dest, is_engine_kit_folder))
      return std::unexpected(
          fmt::format("{} already exists and is not an installed kit; choose "
                      "another destination",
                      dest.string()));
  }

  // A folder that is no kit (a system folder, one of documents and songs)
  // would land among the MPC's expansions as if it were one.
  if (!is_mpc_kit_folder(kit_dir)) return std::unexpected(std::string(kNotAnMpcKit));

  // Only the installed copy is tidied; the kit folder the user gave is read,
  // and a kit that already is its own destination is left as it is. A file
  // no pad can hold stays behind: the MPC cannot load it, and it would cost
  // gigabytes of room and time.
  TargetInstall out;
  if (!same) {
    ownership::InstallPlan plan;
    plan.source = kit_dir;
    plan.parent = root;
    plan.name = kit_name;
    plan.tidy = tidy;
    plan.adopt = is_engine_kit_folder;
    plan.adopted_record = legacy_kit_record;
    plan.name_usable = [&](const std::string& candidate) { return candidate == kit_name; };
    plan.leave_out = [](const fs::path& file) { return no_pad_holds(file); };
    auto installed = ownership::install_copy(plan);
    if (!installed) return std::unexpected(fmt::format("Failed to copy kit into {}: {}", dest.string(), installed.error()));
    out.left_out = std::move(installed->left_out);
  }

  records::MpcExportResult& r = out.result;
  r.success = true;
  r.target_type = std::string(target_type);
  r.destination_path = dest.string();
  r.kit_name = kit_name;
  if (target_type == "hardware") {
    r.message = fmt::format("{} '{}' onto MPC hardware storage at {}",
                            out.left_out.empty() ? "Successfully loaded" : "Loaded", kit_name, r.destination_path);
  } else if (target_type == "mpc3_desktop") {
    const fs::path app = platform::mpc_desktop_application();
    if (fs::exists(app, ec)) (void)platform::open_application(app);
    r.message = fmt::format("Installed '{}' to MPC 3 Desktop at {}", kit_name, r.destination_path);
  } else {
    r.message = fmt::format("Exported '{}' to {}", kit_name, r.destination_path);
  }
  if (!out.left_out.empty()) {
    r.message += fmt::format(" without {} {} left out: {}", out.left_out.size(),
                             out.left_out.size() == 1 ? "file" : "files", named_left_out(out.left_out));
  }
  return out;
}

}  // namespace mpc_exporter

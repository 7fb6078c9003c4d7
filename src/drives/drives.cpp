#include "drives/drives.h"

#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <optional>

#include "audio/audio_engine.h"
#include "json/writer.h"
#include "mpc_exporter/mpc_exporter.h"
#include "mpc_exporter/pad_room.h"
#include "ownership/ownership.h"
#include "platform/drives.h"
#include "platform/home.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "text/utf8.h"

namespace drives {

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace {

std::unexpected<std::string> error(std::string message) { return std::unexpected(std::move(message)); }

// The path a request's text names; nothing when the text names no file (a NUL
// byte) or nothing exists there.
std::optional<fs::path> existing(std::string_view text) {
  auto p = platform::path_from_text(text);
  if (!p || platform::file_kind(*p) == platform::FileKind::none) return std::nullopt;
  return *p;
}

fs::path canonical_or_empty(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? fs::path() : c;
}

// A copy of the kit under `parent`, staged, tidied and swapped in beside
// whatever of someone else's stands there (ownership::install_copy).
// With `leave_big`, a file no pad can hold stays off the destination.
ownership::Result<ownership::Installed> install(const fs::path& kit, const fs::path& parent, const std::string& name,
                                                const TidyCopy& tidy, bool leave_big = false) {
  ownership::InstallPlan plan;
  plan.source = kit;
  plan.parent = parent;
  plan.name = name;
  plan.tidy = tidy;
  if (leave_big) plan.leave_out = [](const fs::path& file) { return mpc_exporter::no_pad_holds(file); };
  plan.adopt = mpc_exporter::is_engine_kit_folder;
  plan.adopted_record = mpc_exporter::legacy_kit_record;
  return ownership::install_copy(plan);
}

// The copy-failure reason when `dest` lies inside the kit (canonical paths,
// links resolved): a copy into the kit would change the user's folder and
// list itself while it fills.
std::optional<std::string> inside_kit(const fs::path& kit, const fs::path& dest) {
  const fs::path kc = canonical_or_empty(kit);
  if (kc.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path dc = fs::weakly_canonical(dest, ec);
  if (ec || dc == kc || !platform::path_within(dc, kc)) return std::nullopt;
  return "Cannot copy a folder into itself: " + dest.string() + " lies inside " + kit.string();
}

// Why a drive sub-folder cannot be used, or nothing when it is a plain
// relative path.
std::optional<std::string> subfolder_fault(const fs::path& sub) {
  if (sub.has_root_path()) return "the sub-folder must be relative to the drive: " + sub.string();
  for (const auto& c : sub)
    if (c == "..") return "the sub-folder must not leave the drive: " + sub.string();
  return std::nullopt;
}

}  // namespace

std::string kit_name_of(std::string_view path_text, std::string_view fallback) {
  const fs::path p{std::string(path_text)};
  std::optional<fs::path> last;
  for (const auto& c : p) {
    if (c.empty() || c == ".") continue;
    last = c;
  }
  if (!last || *last == ".." || *last == p.root_directory() || *last == p.root_name()) return std::string(fallback);
  std::string name = last->string();
  if (name.empty() || name.find('\0') != std::string::npos || !text::valid_utf8(name)) return std::string(fallback);
  return name;
}

std::expected<records::UploadCheckReply, std::string> upload_check(std::string_view kit_dir, bool target_drive_given) {
  const auto kit = existing(kit_dir);
  if (!kit) return error("Kit directory not found.");
  // A ready answer for something that is no kit would send the producer to
  // the card with nothing to load.
  if (platform::file_kind(*kit) != platform::FileKind::folder)
    return error(fmt::format("Not a kit folder: {} is a file, not a folder.", kit_dir));
  if (!mpc_exporter::is_mpc_kit_folder(*kit))
    return error(fmt::format("Not a kit folder: {} holds no Expansion.xml, .xtd or .xpm.", kit_dir));
  if (target_drive_given || !mpc_exporter::audit_mpc_hardware().mpc_hardware_detected.empty())
    return records::UploadCheckReply{"Ready to upload to detected MPC drive."};
  return error("No MPC hardware or SD card detected. Please connect your MPC in USB Storage mode.");
}

records::PrepareUsbReply prepare_usb(std::string_view volume_path) {
  records::PrepareUsbReply r;
  r.volume_path = volume_path;
  // The drive's own free space, or none when nothing is there to measure.
  const auto volume = existing(volume_path);
  const auto space = volume ? platform::volume_space(*volume) : std::nullopt;
  if (space) r.free_space_gb = static_cast<double>(space->free_bytes) / (1024.0 * 1024.0 * 1024.0);
  r.next_steps = {"1. Copy your firmware .img file to the root of this USB drive.",
                  "2. Connect directly to your MPC (mains power required).",
                  "3. On MPC navigate to: Menu > Preferences > Info > UPDATE > USB Drive Update."};
  return r;
}

std::expected<records::DriveSyncReply, std::string> sync_to_drive(std::string_view kit_folder_text,
                                                                  std::string_view drive_mount_text,
                                                                  const std::optional<std::string>& subfolder,
                                                                  const TidyCopy& tidy) {
  const auto kit = existing(kit_folder_text);
  if (!kit) return error(fmt::format("Kit folder does not exist: {}", kit_folder_text));
  const auto drive = existing(drive_mount_text);
  if (!drive) return error(fmt::format("Drive mount does not exist: {}", drive_mount_text));
  const std::string sub_text = subfolder.value_or("Expansions");
  auto sub = platform::path_from_text(sub_text);
  if (!sub) return error("Cannot write to target drive: " + sub.error().message());
  if (auto fault = subfolder_fault(*sub)) return error("Cannot write to target drive: " + *fault);

  // The destination must stay on the drive even where a link on the drive
  // points elsewhere: checked before anything is created and again after.
  const fs::path drive_c = canonical_or_empty(*drive);
  const fs::path root = *drive / *sub;
  const std::string name = kit_name_of(kit_folder_text, "MyKit");
  const fs::path dest = root / name;
  auto off_drive = [&](const fs::path& p) {
    std::error_code ec;
    const fs::path r = fs::weakly_canonical(p, ec);
    return ec || drive_c.empty() || !platform::path_within(r, drive_c);
  };
  if (off_drive(dest))
    return error("Cannot write to target drive: the destination leads off the drive: " + dest.string());
  // Refused before any folder is made: a copy into the kit itself.
  if (auto why = inside_kit(*kit, dest)) return error("Failed to copy kit files to drive: " + *why);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return error("Cannot write to target drive: " + ec.message());
  if (off_drive(dest))
    return error("Cannot write to target drive: the destination leads off the drive: " + dest.string());

  // The copy is staged on the drive with its programs after every sample and
  // tidied there, never the kit it came from; a copy that fails (a full card)
  // leaves nothing of itself, and an earlier copy stays whole.
  // A file no pad can hold would take the card's room and time for nothing
  // the MPC can load: it stays behind, and the reply names it.
  auto copied = install(*kit, root, name, tidy, true);
  if (!copied) return error("Failed to copy kit files to drive: " + copied.error());

  const std::string dest_text = audio_engine::path_text(copied->folder);
  records::DriveSyncReply r;
  r.synced_path = dest_text;
  r.drive_name = kit_name_of(drive_mount_text, "External Drive");
  r.subfolder = sub_text;
  const auto& left_out = copied->left_out;
  r.message = left_out.empty()
                  ? fmt::format("Successfully synced kit '{}' to {} on Standalone SD/USB Card!", name, dest_text)
                  : fmt::format("Synced kit '{}' to {} on Standalone SD/USB Card without {} {} left off the card: {}.",
                                name, dest_text, left_out.size(), left_out.size() == 1 ? "file" : "files",
                                mpc_exporter::named_left_out(left_out));
  r.left_out = records::left_out_files(left_out);
  return r;
}

std::expected<records::DesktopInstallReply, std::string> send_to_mpc3(std::string_view kit_path_text,
                                                                      const TidyCopy& tidy) {
  const auto kit = existing(kit_path_text);
  if (!kit) return error("Source kit directory not found");
  const fs::path home(platform::env_text("HOME").value_or(""));
  const fs::path expansions = home / "Music" / "MPC Expansions";
  const fs::path older = home / "Library" / "Application Support" / "Akai" / "MPC 3" / "Expansions";
  const std::string name = kit_name_of(kit_path_text, "Installed_Kit");
  const fs::path dest = expansions / name;

  if (auto why = inside_kit(*kit, dest)) return error("Failed to copy to MPC Expansions: " + *why);
  // Any other folder (a system folder, a folder of documents and songs)
  // would land in the MPC's expansions as if it were a kit.
  if (!mpc_exporter::is_mpc_kit_folder(*kit)) return error(std::string(mpc_exporter::kNotAnMpcKit));
  std::error_code ec;
  fs::create_directories(expansions, ec);
  // Only the engine's own copy is tidied: a kit that already lives there is
  // left as it is.
  // A file no pad can hold stays behind, as on a card: the desktop software
  // cannot load it either, and copying it costs gigabytes for nothing.
  auto copied = install(*kit, expansions, name, tidy, true);
  if (!copied) return error("Failed to copy to MPC Expansions: " + copied.error());
  std::optional<std::string> older_copy;
  if (fs::is_directory(older, ec))
    if (auto again = install(*kit, older, name, tidy, true)) older_copy = audio_engine::path_text(again->folder);

  // The desktop software's bundle exists only where it is installed (not on
  // Linux, unless a test places one); it opens through the platform launcher.
  // The reply says whether it was opened: where it is not installed, nothing
  // is, and the producer must not be told otherwise.
  const fs::path app = platform::mpc_desktop_application();
  std::optional<std::string> not_opened = "MPC 3 is not installed on this computer";
  if (fs::exists(app, ec)) {
    if (auto launched = platform::open_bundle("mpc3", app))
      not_opened.reset();
    else
      not_opened = "MPC 3 could not be started (" + launched.error() + ")";
  }

  const std::string dest_text = audio_engine::path_text(copied->folder);
  std::string message = fmt::format("Installed '{}' to {}", name, dest_text);
  if (older_copy) message += fmt::format(" and to {}", *older_copy);
  message += not_opened ? fmt::format(". Nothing was opened: {}.", *not_opened) : std::string(" and opened MPC 3.");
  if (!copied->left_out.empty())
    message += fmt::format(" {} {} left out: {}.", copied->left_out.size(),
                           copied->left_out.size() == 1 ? "file was" : "files were",
                           mpc_exporter::named_left_out(copied->left_out));
  records::DesktopInstallReply r;
  r.message = std::move(message);
  r.destination = dest_text;
  r.opened = !not_opened;
  r.left_out = records::left_out_files(copied->left_out);
  return r;
}

const std::string& mpc310_info_text() {
  static const std::string text = [] {
    bj::object o;
    o["version"] = "3.10";
    o["format_specification"] = "Standalone MPC 3.10 Standard";
    o["headline_features"] = bj::array{
        "8x8 Notes and 8x8 Clip Launch modes (64-zone matrix architecture)",
        "Enhanced Arrange Mode and Multi-zone Velocity Layers", "MPC 3 Desktop & Standalone Hardware Compatibility",
        "Dynamic Quadrant Articulations & Mute Groups", "Studio Hub Hardware & SD Card Preparation"};
    bj::object recovery;
    recovery["models"] = bj::array{"Standalone Hardware"};
    recovery["key_combo"] = "BANK C + FULL LEVEL + ERASE while powering on";
    o["emergency_recovery"] = std::move(recovery);
    o["follow_actions"] = bj::array{"None",
                                    "Go To Row",
                                    "To Previous",
                                    "To Previous or Last",
                                    "To Next",
                                    "To Next or First",
                                    "To Previously Playing",
                                    "To Random (Include This)",
                                    "To Random (Exclude This)",
                                    "Back to Arrange",
                                    "Stop"};
    return bj::serialize(o);
  }();
  return text;
}

}  // namespace drives

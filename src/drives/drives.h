// Kits onto drives and into the MPC desktop software.
//
// Every operation answers its typed reply (records/drive_outcomes.h), or the
// message of its refusal or failure, and never throws. The copies are staged beside their destination and
// swapped in (ownership::install_copy): the tidying runs on the fresh copy
// only, a kit folder given by the user is only read, a destination holding
// someone else's files gets the copy under a sibling name, and the reply names
// the folder really written.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/drive_outcomes.h"

namespace drives {

// How a fresh copy of a kit is tidied before it moves in. The handlers pass
// the expansion builder's program normalisation (and, for the desktop
// software, its pruning); nothing is tidied without one.
using TidyCopy = std::function<void(const std::filesystem::path&)>;

// Whether a kit can go to an MPC drive now; copies nothing. A path that is not
// a folder holding an MPC program is refused as no kit.
std::expected<records::UploadCheckReply, std::string> upload_check(std::string_view kit_dir, bool target_drive_given);

// The fixed firmware-update steps for a USB drive; looks at nothing.
records::PrepareUsbReply prepare_usb(std::string_view volume_path);

// Copies a kit folder onto a drive below `subfolder` ("Expansions" when not
// given) and tidies the copy. A file no pad can hold stays behind and is
// named in the reply.
std::expected<records::DriveSyncReply, std::string> sync_to_drive(std::string_view kit_folder,
                                                                  std::string_view drive_mount,
                                                                  const std::optional<std::string>& subfolder,
                                                                  const TidyCopy& tidy = {});

// Installs a kit into the desktop software's expansion folders below HOME and
// opens the software when its bundle is present. A file no pad can hold
// stays behind and is named in the reply.
std::expected<records::DesktopInstallReply, std::string> send_to_mpc3(std::string_view kit_path,
                                                                      const TidyCopy& tidy = {});

// The fixed summary of the MPC 3.10 target, as JSON text.
const std::string& mpc310_info_text();

// The last name of a path when it is a usable folder name, else `fallback`:
// "", ".", "..", a root and a name that is not valid UTF-8 never name a kit.
std::string kit_name_of(std::string_view path_text, std::string_view fallback);

}  // namespace drives

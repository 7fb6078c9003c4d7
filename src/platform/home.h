// Home folders of the user running the engine.
//
// The engine was designed around a Windows user profile. On Linux the profile
// is USERPROFILE when someone set it (tests do, and so does a Windows-style
// environment), else HOME. The well-known folders below it are plain names:
// Downloads, Music and Desktop; nothing is created here.
//
// Environment values count only when set, non-empty and valid UTF-8: an empty
// or garbled value would otherwise turn into a path relative to the working
// folder, and the engine must never scatter user files there by accident.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The value of an environment variable when it is set, non-empty and valid
// UTF-8; nothing otherwise.
std::optional<std::string> env_text(const char* name);

// The user's profile folder: USERPROFILE when usable, else HOME when usable.
std::optional<std::filesystem::path> home_dir();

// Folders below home_dir(); nothing when there is no home folder.
std::optional<std::filesystem::path> downloads_dir();
std::optional<std::filesystem::path> music_dir();
std::optional<std::filesystem::path> desktop_dir();

}  // namespace platform

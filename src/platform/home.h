// Home folders of the user running the engine.
//
// The engine was designed around a Windows user profile. On Linux the profile
// is USERPROFILE when someone set it (tests do, and so does a Windows-style
// environment), else HOME. The well-known folders below it are plain names:
// Downloads, Music and Desktop; nothing is created here.
//
// The engine's own per-user files (the default notes vault, the preview
// cache) live in the data folder that desktop Linux keeps for them, never in
// a layout another system uses.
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

// The user's data folder: XDG_DATA_HOME when it is usable and absolute (a
// relative value is ignored, as that convention asks), else home_dir()/.local/
// share; nothing when neither is there.
std::optional<std::filesystem::path> data_dir();

// The user's cache folder, for what can be made again: XDG_CACHE_HOME when it
// is usable and absolute, else home_dir()/.cache; nothing when neither is there.
std::optional<std::filesystem::path> cache_dir();

}  // namespace platform

// Files dropped on the window: which of them the page is told about. Only
// audio files are kept; a dropped folder contributes every audio file of its
// whole tree, in the order the walk yields them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_text.h"

namespace shell {

inline constexpr std::string_view kAudioDropExtensions[] = {"wav", "mp3", "aif", "aiff", "flac", "ogg", "snd"};

// True when the file name has an extension (text after its last dot, the
// name not being only a dot and the extension) that is an audio extension,
// compared in lower case.
bool has_audio_drop_extension(const std::filesystem::path& p);

// The kept paths, in drop order, not de-duplicated; unreadable or missing
// entries are skipped. Links inside a dropped folder are not followed into
// folders, but a link to a file is kept like the file.
std::vector<std::filesystem::path> collect_dropped_audio(const std::vector<std::filesystem::path>& dropped);

// The path as text for the page (platform/paths.h).
using platform::path_text;

// The diagnostic line written for every drop.
std::string drop_log_line(const std::vector<std::string>& kept);

}  // namespace shell

// Helpers shared by the exporter's .cpp files; not part of the module's
// interface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mpc_exporter/mpc_exporter.h"
#include "text/utf8.h"

namespace mpc_exporter::detail {

// The code point at byte i (i moves past it), or -1 for an ill-formed
// sequence (i moves past one byte).
std::int32_t next_code_point(std::string_view s, std::size_t& i);
using text::valid_utf8;

std::string ascii_lower(std::string_view s);

// The final component of a path text, splitting at '/' and '\' ("." parts
// skipped); nothing for an empty text, a root, or one ending in "..".
std::optional<std::string_view> final_component(std::string_view path);

// Stem and extension of a file name: split at the last '.', except that a
// name whose only dot is its first character has no extension.
struct StemExt {
  std::string_view stem;
  std::optional<std::string_view> ext;
};
StemExt split_stem_ext(std::string_view name);

// Whether two paths are equal compared component by component (lexically).
bool same_path_components(const fs::path& a, const fs::path& b);

// Output-folder rule shared by the drum and keygroup builders: empty text,
// "/", "\" or "." (by components) select the default root.
bool selects_default_root(std::string_view output_dir);

// Writes `data` to `path` through a temporary file in the same folder and a
// rename, so a failure leaves the old file (or none), never a torn one.
// `before_publish`, when given, is shown the finished temporary file just
// before it is renamed over `path` (a rename keeps its size and time).
Status write_file_atomic(const fs::path& path, std::string_view data,
                         const std::function<void(const fs::path&)>& before_publish = {});

using ownership::link_tree;

// The extension a sound file's own bytes call for: "wav" (RIFF WAVE), "aif"
// (FORM AIFF or AIFC) or "flac"; nothing for anything else. The name a pad
// file gets follows it, so no reader is handed one format under another's name.
std::optional<std::string_view> extension_of_bytes(const fs::path& path);

// Strips leading/trailing Unicode white space.
std::string_view trim_ws(std::string_view s);

// The OS error text for an error_code ("No such file or directory").
std::string io_error_text(const std::error_code& ec);

}  // namespace mpc_exporter::detail

namespace mpc_exporter::detail {

// The zone-play number of a program of the 2.x generation (legacy) or of the
// track data.
int zone_play_code(ZonePlay play, bool legacy);

// The note of each of the 128 pads: the layout's for the first 16, 36 + pad
// otherwise, moved to the next free note where the layout took it.
std::array<std::uint8_t, 128> pad_notes(const ProgramLayout* layout);

// Mute group of a pad by its first sound's family (sound_identity's choke
// group): hats 1, basses 2, vocals and loops 3, anything else (cymbals too) 0.
int mute_group(const TrackDataPad& pad);

// Display name of a sample for the track data: the trimmed name, else the
// trimmed file text; the part after the last '/' or '\'; without a .wav,
// .aif, .aiff, .flac or .mp3 extension.
std::string track_display_name(std::string_view name, std::string_view file);

}  // namespace mpc_exporter::detail

// The identity of a sound file outside the library (a batch's sources, the
// sounds of a kit the builder writes a program for): the scan's own answer,
// so that these name and colour a sound as the library would store it.
#include "audio/audio_engine.h"

namespace audio_engine {

std::optional<sound_identity::Identity> file_identity(const std::filesystem::path& path) {
  std::optional<sound_identity::Identity> id = sound_identity::identity_from_name(path_text(path.filename()));
  if (id && !sound_identity::kick_or_bass(*id)) return id;
  const ScannedFile scanned = scan_file(path);
  if (!scanned.readable) return id;
  sound_identity::Identity heard;
  heard.family = sound_identity::family_of(scanned.sample);
  heard.perc_type = scanned.sample.perc_type;
  return heard;
}

}  // namespace audio_engine

// Pad colours and the mute groups a pad takes from its sound: both follow
// what the sound is, as sound_identity answers it.
#include "audio/audio_engine.h"
#include "mpc_exporter/internal.h"

namespace mpc_exporter {

namespace {

using sound_identity::Family;

// The family a category text names: a role word first ("Crash" is a cymbal
// whatever it is filed under), then the stored category names.
std::optional<Family> family_of_text(std::string_view text) {
  if (auto named = sound_identity::identity_from_name(text)) return named->family;
  return sound_identity::family_from_text(text);
}

}  // namespace

std::uint32_t pad_colour(Family family) {
  switch (family) {
    case Family::Kick: return 0xFF2020;
    case Family::Snare:
    case Family::Rim: return 0xFF8C00;
    case Family::Clap: return 0xFFA500;
    case Family::ClosedHat:
    case Family::OpenHat:
    case Family::Cymbal: return 0xFFFF00;
    case Family::Bass: return 0x2255FF;
    case Family::Vocal: return 0xFF40FF;
    case Family::Tonal: return 0x00DDFF;
    case Family::Loop: return 0xA040FF;
    case Family::FX: return 0xFF4080;
    case Family::Tom:
    case Family::Percussion: return 0x00CC44;
  }
  return 0x00CC44;
}

std::uint32_t pad_colour(std::string_view category) {
  const std::string_view t = detail::trim_ws(category);
  if (t.empty()) return 0;
  return pad_colour(family_of_text(t).value_or(Family::Percussion));
}

std::uint32_t pad_colour(const TrackDataPad& pad) {
  const auto family = pad_family(pad);
  if (!family) return 0;
  if (*family == Family::Tonal &&
      (sound_identity::names_keys(pad.file_name) || sound_identity::names_keys(pad.category) ||
       sound_identity::names_keys(pad.sample_name)))
    return 0x20DDCC;
  return pad_colour(*family);
}

std::optional<Family> pad_family(const TrackDataPad& pad) {
  if (pad.family) return pad.family;
  if (detail::trim_ws(pad.file_name).empty() && detail::trim_ws(pad.category).empty()) return std::nullopt;
  // The file name's role word outranks the category, as for a library row.
  if (auto named = sound_identity::identity_from_name(pad.file_name)) return named->family;
  return family_of_text(detail::trim_ws(pad.category)).value_or(Family::Percussion);
}

TrackDataPad track_pad_of(const records::SampleInfo& rec, std::string sample_name, std::string file_name) {
  TrackDataPad pad{std::move(sample_name), std::move(file_name), rec.category_heuristic};
  pad.family = sound_identity::family_of(rec);
  if (rec.pitch_hz && *rec.pitch_hz > 0.0f) {
    sound_identity::Features measured;
    measured.duration = rec.duration;
    measured.peak_db = rec.peak_db;
    measured.rms_db = rec.rms_db;
    measured.pitch_hz = rec.pitch_hz;
    sound_identity::Identity id;
    id.family = *pad.family;
    if (sound_identity::shows_note(id, measured)) pad.root_note = audio_engine::midi_note_of(*rec.pitch_hz);
  }
  return pad;
}

namespace detail {

int mute_group(const TrackDataPad& pad) {
  const auto family = pad_family(pad);
  return family ? sound_identity::choke_group(*family) : 0;
}

}  // namespace detail
}  // namespace mpc_exporter

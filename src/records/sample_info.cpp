/*
 * Decodes and encodes the sound record. Requests are read through the schema, while replies leave
 * by one of two routes: serialize() builds an object to nest in other replies, and write() streams
 * text for long lists. The two routes spell out the keys separately, so a change to one needs the
 * same change in the other. The library listing shares the streaming route and adds one key of its
 * own.
 */
#include "records/sample_info.h"

#include "json/described.h"
#include "records/encode.h"
#include "records/listed_sample.h"

namespace records {

// The order here is also the order of the positional array form, where pitch_hz is the eleventh
// value and rating the fifteenth; moving a name would make positional requests fill the wrong
// fields. ac_rms_db is left out on purpose, which keeps it from being decoded.
BOOST_DESCRIBE_STRUCT(SampleInfo, (),
                      (filepath, filename, category_heuristic, perc_type, duration, sample_rate, channels, bit_depth,
                       bpm, note, pitch_hz, brightness, peak_db, rms_db, rating, pad_index, quadrant_index,
                       quadrant_code, quadrant_role, tags, sample_type, folder_path))

const json::RecordDesc& SampleInfo::schema() {
  using S = SampleInfo;
  static const json::FieldOpts usize{.int_word = "usize"};
  // The positional form must carry the first fifteen values (perc_type may be
  // null there but not missing); pitch_hz and the last seven may be passed
  // over, so they are declared defaulted to nothing rather than optional.
  static const auto d = json::described_record<SampleInfo>(
      "SampleInfo", {
                        json::defaulted("pitch_hz", &S::pitch_hz, std::nullopt),
                        json::defaulted("pad_index", &S::pad_index, std::nullopt, usize),
                        json::defaulted("quadrant_index", &S::quadrant_index, std::nullopt, usize),
                        json::defaulted("quadrant_code", &S::quadrant_code, std::nullopt),
                        json::defaulted("quadrant_role", &S::quadrant_role, std::nullopt),
                        json::defaulted("tags", &S::tags, std::nullopt),
                        json::defaulted("sample_type", &S::sample_type, std::nullopt),
                        json::defaulted("folder_path", &S::folder_path, std::nullopt),
                    });
  // Built on the first call and kept for the life of the program, so the reference stays valid for
  // callers.
  return d;
}

// Keys and their order must match write_members(), or a sound would read differently depending on
// which reply carries it.
boost::json::object SampleInfo::serialize() const {
  boost::json::object o;
  o.reserve(23);
  o.emplace("filepath", filepath);
  o.emplace("filename", filename);
  o.emplace("category_heuristic", category_heuristic);
  o.emplace("perc_type", opt_string(perc_type));
  o.emplace("duration", json::f32(duration));
  o.emplace("sample_rate", sample_rate);
  o.emplace("channels", channels);
  o.emplace("bit_depth", bit_depth);
  o.emplace("bpm", bpm);
  o.emplace("note", note);
  // A missing pitch drops the key from the middle of the object, so brightness then follows note
  // directly; readers must go by key, not by position.
  if (pitch_hz) o.emplace("pitch_hz", json::f32(*pitch_hz));
  o.emplace("brightness", json::f32(brightness));
  o.emplace("peak_db", json::f32(peak_db));
  o.emplace("rms_db", json::f32(rms_db));
  o.emplace("rating", rating);
  if (pad_index) o.emplace("pad_index", *pad_index);
  if (quadrant_index) o.emplace("quadrant_index", *quadrant_index);
  if (quadrant_code) o.emplace("quadrant_code", *quadrant_code);
  if (quadrant_role) o.emplace("quadrant_role", *quadrant_role);
  if (tags) o.emplace("tags", string_list(*tags));
  if (sample_type) o.emplace("sample_type", *sample_type);
  if (folder_path) o.emplace("folder_path", *folder_path);
  return o;
}

namespace {

// Writes the members without the enclosing braces, so that a caller can add keys of its own before
// closing the object.
void write_members(json::Writer& w, const SampleInfo& s) {
  w.member("filepath", s.filepath);
  w.member("filename", s.filename);
  w.member("category_heuristic", s.category_heuristic);
  w.key("perc_type");
  if (s.perc_type)
    w.string(*s.perc_type);
  else
    w.null();
  w.member("duration", s.duration);
  w.member("sample_rate", s.sample_rate);
  w.member("channels", s.channels);
  w.member("bit_depth", s.bit_depth);
  w.member("bpm", s.bpm);
  w.member("note", s.note);
  if (s.pitch_hz) w.member("pitch_hz", *s.pitch_hz);
  w.member("brightness", s.brightness);
  w.member("peak_db", s.peak_db);
  w.member("rms_db", s.rms_db);
  w.member("rating", s.rating);
  if (s.pad_index) w.member("pad_index", *s.pad_index);
  if (s.quadrant_index) w.member("quadrant_index", *s.quadrant_index);
  if (s.quadrant_code) w.member("quadrant_code", *s.quadrant_code);
  if (s.quadrant_role) w.member("quadrant_role", *s.quadrant_role);
  // An empty tag list is written as [], while absent tags leave the key out, so the two stay
  // distinct for the client.
  if (s.tags) {
    w.key("tags").begin_array();
    for (const auto& t : *s.tags) w.string(t);
    w.end_array();
  }
  if (s.sample_type) w.member("sample_type", *s.sample_type);
  if (s.folder_path) w.member("folder_path", *s.folder_path);
}

}  // namespace

void SampleInfo::write(json::Writer& w) const {
  w.begin_object();
  write_members(w, *this);
  w.end_object();
}

boost::json::array serialize_samples(const std::vector<SampleInfo>& samples) { return serialize_list(samples); }

// Opens and closes the object itself instead of calling write(), because the confidence has to
// land inside the same object, after the record's keys.
void write_listed(json::Writer& w, const SampleInfo& s, std::optional<float> family_confidence) {
  w.begin_object();
  write_members(w, s);
  if (family_confidence) w.member("family_confidence", *family_confidence);
  w.end_object();
}

void write_samples(json::Writer& w, const std::vector<SampleInfo>& samples) {
  w.begin_array();
  for (const auto& s : samples) s.write(w);
  w.end_array();
}

}  // namespace records

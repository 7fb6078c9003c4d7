// The fixed blocks of the track data: envelopes, filters, LFOs, modulation
// links, mixer strips, macro scenes, pad effects, layers. Apart from the named
// parameters every value is a constant of the format.
#include "mpc_exporter/blocks.h"

#include <boost/json/parse.hpp>

#include "mpc_exporter/internal.h"
#include "mpc_exporter/mpc_exporter.h"

namespace mpc_exporter::detail {

// Decay and its direction are the only values that vary. The synth section asks for 1.0 counted
// from the start for the amp envelope, and for the short decay counted from the end for the other
// three. The block's version is fixed at 2 and does not follow the version given to filters and
// LFOs.
void render_envelope(JsonText& w, double decay, bool decay_from_end) {
  w.obj();
  w.k("version").i(2);
  w.wf("Attack", 0.0);
  w.wf("VelocityToAttack", 0.0);
  w.wf("Decay", decay);
  w.wf("Sustain", 1.0);
  w.wf("Release", 0.0);
  w.wf("Hold", 0.0);
  w.wb("DecayFromEnd", decay_from_end);
  w.wb("AD", true);
  w.wb("OneShot", true);
  w.wf("AttackPhase", 0.0);
  w.wf("DecayPhase", 0.0);
  w.wi("DecayStart", 0);
  w.k("Type").i(0);
  w.wf("Delay", 0.0);
  w.wf("AttackCurve", 0.375);
  w.wf("DecayCurve", 0.375);
  w.wf("ReleaseCurve", 0.375);
  w.k("tempoSync").obj().k("value0").s("None").end_obj();
  w.wb("Looped", false);
  w.wf("TimeScaling", 0.5);
  w.end_obj();
}

// Only the type and version vary. The synth section writes two of these, type 2 and then type 0,
// with the same version.
void render_filter(JsonText& w, std::uint32_t filter_type, std::uint32_t version) {
  w.obj();
  w.k("version").u(version);
  w.k("filterKeytrack").f(0.0);
  w.k("filterType").u(filter_type);
  w.k("filterCutoff").f(1.0);
  w.k("filterResonance").f(0.0);
  w.k("filterEnvelopeAmount").f(0.0);
  w.k("afterTouchToFilter").f(0.0);
  w.k("filterVelocity").f(0.0);
  w.k("filterEnvelopeVelocity").f(0.0);
  w.k("cutoffRandom").f(0.0);
  w.k("resonanceRandom").f(0.0);
  w.k("outputLevel").f(1.0);
  w.k("pressureToFilter").f(0.0);
  w.end_obj();
}

// `reset` reaches only the last field. In the synth section the second LFO always sets it, the
// first only for a 64-zone program.
void render_lfo(JsonText& w, std::uint32_t version, bool reset) {
  w.obj();
  w.k("version").u(version);
  w.k("lfoPitch").f(0.0);
  w.k("lfoAmpLevel").f(0.0);
  w.k("lfoPan").f(0.0);
  w.k("lfoFilterCutOff").obj().k("value0").f(0.0).k("value1").f(0.0).end_obj();
  w.k("lfoDelay").f(0.0);
  w.k("lfoLevel").f(1.0);
  w.k("lfoFadein").f(0.0);
  w.k("lfoWaveformType").i(0);
  w.k("lfoRate").f(0.5);
  w.k("lfoSync").i(0);
  w.k("lfoFreeRunning").b(false);
  w.k("lfoDelaySync").i(0);
  w.k("lfoFadeinSync").i(0);
  w.k("lfoReset").b(reset);
  w.end_obj();
}

namespace {
// The common body of the used and the empty link, so both carry the same fields in the same order.
void render_link(JsonText& w, std::uint32_t source, std::uint32_t target, double amount, std::int64_t shaper,
                 bool bipolar) {
  w.obj();
  w.k("link.source").u(source);
  w.k("link.target").u(target);
  w.k("link.min").f(0.0);
  w.k("link.max").f(1.0);
  w.k("link.amount").f(amount);
  w.k("link.viaSource").i(0);
  w.k("link.viaAmount").f(1.0);
  w.k("link.shaper").i(shaper);
  w.k("link.shaperAmount").f(1.0);
  w.k("version").i(1);
  w.k("link.bipolar").b(bipolar);
  w.end_obj();
}
}  // namespace

// A link in use: amount -1.0, shaper 10, bipolar. Source and target are the caller's.
void render_mod_link(JsonText& w, std::uint32_t source, std::uint32_t target) {
  render_link(w, source, target, -1.0, 10, true);
}

// An empty slot is still a whole link object, with source and target 0, amount 1.0 and no bipolar
// flag.
void render_empty_mod_link(JsonText& w) { render_link(w, 0, 0, 1.0, 0, false); }

// The destination is the one value that varies. Four sends at zero and an empty effects list are
// written out rather than left off.
void render_mixable(JsonText& w, std::uint32_t destination) {
  w.obj();
  w.k("version").i(1);
  w.k("audioRoute").obj();
  w.k("destination").u(destination);
  w.k("audioRouteSubIndex").i(0);
  w.k("channelBitmap").obj().k("type").i(0).k("data").i(3).end_obj();
  w.end_obj();
  w.k("volume").f(kStripVolume);
  w.k("mute").b(false);
  w.k("solo").b(false);
  w.k("pan").f(0.5);
  w.k("automationFilter").i(1);
  w.k("sends").arr().f(0.0).f(0.0).f(0.0).f(0.0).end_arr();
  w.k("inserts").obj().k("insertsEnabled").b(true).k("effects").empty_arr().end_obj();
  w.end_obj();
}

void render_macro_scene(JsonText& w) {
  static constexpr std::string_view keys[] = {"value0", "value1", "value2", "value3",
                                              "value4", "value5", "value6", "value7"};
  w.obj();
  // The scene is an object with numbered keys, not an array; each entry has an empty string and an
  // empty list.
  for (auto key : keys) w.k(key).obj().k("first").s("").k("second").empty_arr().end_obj();
  w.end_obj();
}

// Puts the filter, LFO and envelope blocks together into one object. `version` goes to the section
// itself, both filters and both LFOs; `is_64_zone` changes nothing but the first LFO's reset flag.
void render_synth_section(JsonText& w, std::uint32_t version, bool is_64_zone) {
  w.obj();
  w.k("version").u(version);
  w.k("filterData").obj();
  // The key is written here and its value by the render call that follows, so nothing may be
  // written between the two. The same holds for each bare key below.
  w.k("value0");
  render_filter(w, 2, version);
  w.k("value1");
  render_filter(w, 0, version);
  w.end_obj();
  w.k("filterSerialRouting").b(false);
  w.k("filterBlend").f(0.5);
  w.k("lfoData").obj();
  w.k("value0");
  render_lfo(w, version, is_64_zone);
  w.k("value1");
  render_lfo(w, version, true);
  w.end_obj();
  w.k("velocityToStart").f(0.0);
  w.k("filterEnvelope");
  render_envelope(w, kShortDecay, true);
  w.k("ampEnvelope");
  render_envelope(w, 1.0, false);
  w.k("pitchEnvelope");
  render_envelope(w, kShortDecay, true);
  w.k("pitchEnvelopeAmount").f(0.5);
  w.k("randomisationScale").f(1.0);
  w.k("attackRandom").f(0.0);
  w.k("decayRandom").f(0.0);
  w.k("auxEnvelope");
  render_envelope(w, kShortDecay, true);
  w.k("auxEnvelopeAmount").f(1.0);
  w.k("rampData").obj().k("value0").f(0.0).k("value1").f(0.0).end_obj();
  w.k("driftSpeed").f(0.0);
  w.k("velocityToPitch").f(0.0);
  w.k("velocitySensitivity").f(1.0);
  w.k("velocityToPan").f(0.0);
  w.end_obj();
}

void render_pad_effects(JsonText& w) {
  static constexpr std::string_view keys[] = {"value0", "value1", "value2", "value3",
                                              "value4", "value5", "value6", "value7"};
  // Paired with `keys` by position: value0 gets type 0, value1 gets 9, value7 gets 13. The order
  // is not ascending and must not be sorted, and both tables need an entry for each of the loop's
  // eight steps.
  static constexpr int types[] = {0, 9, 1, 2, 3, 7, 4, 13};
  w.obj().k("padEffectsData").obj();
  for (int s = 0; s < 8; ++s) w.k(keys[s]).obj().k("fxType").i(types[s]).k("fxValue").f(0.0).end_obj();
  w.end_obj().end_obj();
}

// Takes no settings, so each call writes the same values; version 25 belongs to this block alone.
void render_articulation(JsonText& w) {
  w.obj();
  w.k("version").i(25);
  w.k("articulationType").i(0);
  w.k("articulationSpeed").f(0.5);
  w.k("articulationDynamics").f(0.5);
  w.k("articulationStereo").f(1.0);
  w.k("articulationSpeedScaling").i(1);
  w.end_obj();
}

void render_chop_properties(JsonText& w) {
  w.obj();
  w.k("version").i(1);
  w.k("chopMode").i(0);
  w.k("chopThreshold").i(65);
  w.k("chopMinSliceTime").i(100);
  w.k("chopRegions").i(16);
  w.k("chopBars").i(1);
  w.k("chopBeats").i(4);
  w.k("chopTimeSignature").i(2);
  w.end_obj();
}

// A shorter block than the one from render_lfo: it has no delay, fade-in or reset fields, and its
// version is fixed at 15.
void render_free_running_lfo(JsonText& w) {
  w.obj();
  w.k("version").i(15);
  w.k("lfoLevel").f(1.0);
  w.k("lfoWaveformType").i(0);
  w.k("lfoRate").f(0.5);
  w.k("lfoSync").i(0);
  w.end_obj();
}

void render_midi_events_filter(JsonText& w) {
  w.obj();
  w.k("channelFilterData").obj().k("channel").i(255).end_obj();
  w.k("velocityFilterData").obj().k("min").f(0.0).k("max").f(1.0).end_obj();
  // One character for each of the 128 MIDI notes, all set to '1'. The flags travel as a string,
  // not as a JSON array.
  w.k("noteFilterData")
      .obj()
      .k("noteRange")
      .obj()
      .k("type")
      .i(2)
      .k("data")
      .s(std::string(128, '1'))
      .end_obj()
      .end_obj();
  // The parentheses matter: with braces the string would hold two characters instead of 17 zeros.
  w.k("automationFilterData").obj().k("filteredParams").s(std::string(17, '0')).end_obj();
  w.end_obj();
}

// Writes one layer, with or without a sample. A blank file name decides the slice index and slice
// end, while `is_64_zone` decides the volume law, the version and the closing group of fields. The
// caller's range supplies the active flag and the velocity limits.
void render_layer(JsonText& w, std::string_view sample_name, std::string_view sample_file, std::uint64_t frame_count,
                  double pan, std::int32_t fine_tune, double level, std::uint64_t seed, bool has_sample,
                  bool is_64_zone, LayerRange range, std::uint8_t root_note) {
  // A name made only of white space counts as blank for the choices below, yet sampleFile still
  // gets the text as it was given.
  const bool blank_file = trim_ws(sample_file).empty();
  w.obj();
  w.k("active").b(range.active);
  // The same level goes into both gain fields, so a change to one needs the other changed too.
  w.k("volume").obj().k("gainCoefficient").f(level).k("controlValue").f(level).k("law").i(is_64_zone ? 1 : 0).end_obj();
  w.k("pan").f(pan);
  w.k("pitch").f(0.0);
  w.k("coarseTune").i(0);
  w.k("fineTune").i(fine_tune);
  w.k("velocityStart").u(range.vel_start);
  w.k("velocityEnd").u(range.vel_end);
  // Start and end stay 0 even for a real sample; its length is stated in sliceInfo below.
  w.k("sampleStart").i(0);
  w.k("sampleEnd").i(0);
  w.k("loop").b(false);
  w.k("loopStart").i(0);
  w.k("loopEnd").i(0);
  w.k("loopCrossfadeLength").i(0);
  w.k("loopFineTune").i(0);
  w.k("mute").b(false);
  w.k("rootNote").u(root_note);
  w.k("keyTrackEnable").b(false);
  w.k("sampleName").s(sample_name);
  w.k("sampleFile").s(sample_file);
  // 129 for every 64-zone layer, and for a layer that has a sample but a blank file name.
  // Otherwise 128: an ordinary layer naming kick.wav gets 128, and so does one with neither sample
  // nor file.
  w.k("sliceIndex").i(is_64_zone || (blank_file && has_sample) ? 129 : 128);
  w.k("direction").i(0);
  w.k("offset").i(0);
  w.k("sliceInfo").obj();
  w.k("Start").i(0);
  // A named file ends at its frame count but never below 1: 44100 stays 44100 and 0 becomes 1. A
  // blank name gives 0 whatever the count.
  w.k("End").u(blank_file ? 0 : std::max<std::uint64_t>(frame_count, 1));
  w.k("LoopStart").i(0);
  w.k("LoopMode").i(0);
  w.k("PulsePosition").i(0);
  w.k("LoopCrossfadeLength").i(0);
  w.k("LoopCrossfadeType").i(0);
  w.k("TailLength").f(0.0);
  w.k("TailLoopPosition").f(0.5);
  w.k("NumLoopRepeats").i(0);
  w.end_obj();
  w.k("version").i(is_64_zone ? 9 : 5);
  w.k("pitchRandom").f(0.0);
  w.k("VolumeRandom").f(0.0);
  w.k("PanRandom").f(0.0);
  w.k("OffsetRandom").f(0.0);
  w.k("sliceIncrement").i(0);
  w.k("sliceCycleLength").i(1);
  w.k("sliceIncrementRngSeed").u(seed);
  // The closing fields go with the version written above: version 9 has the playback and loop mode
  // fields, version 5 the oscillator ones. Change the two choices together.
  if (is_64_zone) {
    w.k("playbackOffset").f(0.0);
    w.k("layerLoopModeOverridesSliceLoopMode").b(false);
    w.k("loopMode").i(0);
  } else {
    w.k("oscillatorMode").b(false);
    w.k("oscillatorType").i(0);
    w.k("oscillatorDecay").f(1.0);
    w.k("oscillatorParams").arr().f(0.0).f(0.0).f(0.0).f(0.0).f(0.0).end_arr();
    w.k("oscillatorStartPhase").f(0.0);
  }
  w.end_obj();
}

}  // namespace mpc_exporter::detail

namespace mpc_exporter {

namespace {
// Builds the object by parsing the rendered text, so the text and object forms cannot drift apart.
// The callback must write exactly one JSON object; parse throws on malformed text.
template <class F>
boost::json::object parsed(F&& render) {
  detail::JsonText w;
  render(w);
  return boost::json::parse(w.out).as_object();
}
}  // namespace

boost::json::object mixable_json(std::uint32_t destination) {
  return parsed([&](detail::JsonText& w) { detail::render_mixable(w, destination); });
}
boost::json::object macro_scene_json() {
  return parsed([&](detail::JsonText& w) { detail::render_macro_scene(w); });
}
// Passes no range or root note, so the layer gets the defaults declared for render_layer.
boost::json::object layer_json(std::string_view sample_name, std::string_view sample_file, std::uint64_t frame_count,
                               double pan, std::int32_t fine_tune, double level, std::uint64_t seed, bool has_sample,
                               bool is_64_zone) {
  return parsed([&](detail::JsonText& w) {
    detail::render_layer(w, sample_name, sample_file, frame_count, pan, fine_tune, level, seed, has_sample, is_64_zone);
  });
}
boost::json::object envelope_json(double decay, bool decay_from_end) {
  return parsed([&](detail::JsonText& w) { detail::render_envelope(w, decay, decay_from_end); });
}
boost::json::object filter_json(std::uint32_t filter_type, std::uint32_t version) {
  return parsed([&](detail::JsonText& w) { detail::render_filter(w, filter_type, version); });
}
boost::json::object lfo_json(std::uint32_t version, bool reset) {
  return parsed([&](detail::JsonText& w) { detail::render_lfo(w, version, reset); });
}
// Gives the form for a link in use, with amount -1.0, not the empty slot.
boost::json::object mod_link_json(std::uint32_t source, std::uint32_t target) {
  return parsed([&](detail::JsonText& w) { detail::render_mod_link(w, source, target); });
}

}  // namespace mpc_exporter

// The one table of role words and the one rule from measures to a family.
//
// A name's role word decides (a producer's name is right far more often than
// any measure). A sound whose name says nothing is typed by a random forest
// over what the scan measures cheaply from the head it already reads (at
// most two seconds; the transforms cover only the onset frame and the body's
// seven frames after it, so the cost never follows the file's length):
//  - length, whether it holds a pitch (and which), zero crossings of the part
//    that sounds, attack, decay and fall times and when its energy lies;
//  - the onset frame's centroid, flatness and six band shares, the body's
//    (the quarter second after the onset) band shares, flatness and
//    centroid;
//  - the timbre (sound_identity/timbre.h): band cepstra of the onset and the body
//    (mel-like cepstra: the DCT of 16 log-spaced band energies), those log
//    band shares, the roll-offs, how far the lowest and highest bands fall
//    over the body, and the level 25 to 800 ms after the loudest moment;
//  - the shape figures for the confusions those leave: the bursts of the
//    first 60 ms in 1 ms blocks (a clap's several against a snare's one),
//    the fine levels just after the loudest moment (a shaker's soft rise, a
//    rim's short click), how long the ring lasts to 20, 30 and 50 dB under
//    it and how loud it still is 1.2 and 1.6 s on (a cymbal against an open
//    hat), how the body's colour changes, and how far a tone peak stands out
//    of the onset and the body (a rim's or a bell's ring against noise).
// Figures of the tail (its colour and tone peak at 300 and 800 ms, how soon
// the level and the high band first fall 10, 20 and 40 dB, how much energy
// comes late, how rough the fall is) were tried and left out: held out by
// kit they typed 1 to 2 % fewer sounds right over two seeds.
// Every one of these is measured at one analysis rate (audio/spectrum.h
// resamples a head at another rate first), so that one recording at 22.05,
// 48 or 96 kHz reads as it does at 44.1.
// Last come the gate's figures (timbre.h): how clearly the sound repeats at
// four moments, how its pitch moves, how many hits it holds, how late it is
// loudest and how much it has fallen 400 ms on. The gate reads them beside
// the forest: a held note, a chord, a voice, a swell, a riser or a loop is no
// drum, whatever its onset looks like, and the drum families' share moves to
// the family it heard.
// The votes' shares are calibrated (a floor and a temperature fitted on the
// recorded kits held out in turn) into probabilities that mean what they say.
// These are the spectral-shape and envelope features published drum-hit
// classifiers use (cepstra for the kind of drum, the envelope for open
// against closed, the roll-off and band shares for the cymbals). A forest of
// small trees was chosen over one tree: one tree learnt the kits it saw and
// typed barely half of an unseen kit's sounds right, while averaging trees
// grown on resampled sounds and random inputs generalises far better; trees
// need no scaling of the inputs and the forest stays a table of a few
// thousand nodes (measured_forest.inc). bench/train_identity.py grows it,
// with a fixed seed, from identity_bench's features of the synthetic corpus
// and the recorded drum kits (each recorded sound also pitched, resampled,
// quieter, cut short, in a little room, darker and brighter, so that a
// family is learnt rather than a kit's recording), and prints what it
// reaches on each recorded kit when that kit is left out of the training.
#include "sound_identity/sound_identity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "sound_identity/certainty.h"
#include "sound_identity/kit_root.h"
#include "sound_identity/name_reading.h"
#include "sound_identity/name_tokens.h"
#include "sound_identity/timbre.h"
#include "text/text.h"

namespace sound_identity {

namespace {

struct FamilyText {
  Family family;
  std::string_view name;
};

constexpr std::array<FamilyText, kFamilyCount> kNames = {{
    {Family::Kick, "kick"},
    {Family::Snare, "snare"},
    {Family::Clap, "clap"},
    {Family::Rim, "rim"},
    {Family::ClosedHat, "closed hat"},
    {Family::OpenHat, "open hat"},
    {Family::Cymbal, "cymbal"},
    {Family::Tom, "tom"},
    {Family::Percussion, "percussion"},
    {Family::Bass, "bass"},
    {Family::Tonal, "tonal"},
    {Family::Vocal, "vocal"},
    {Family::FX, "fx"},
    {Family::Loop, "loop"},
}};

// The inputs the trees split on, computed from the features as
// bench/train_identity.py computes them from the benchmark's table of
// features (same order, same formulas), then the timbre as measured.
std::vector<float> forest_inputs(const Features& f, std::span<const float> timbre) {
  const std::array<float, 6> b = f.band_share.value_or(std::array<float, 6>{});
  const std::array<float, 6> body = f.body_band_share.value_or(std::array<float, 6>{});
  const float pitch = f.pitch_hz.value_or(0.0f);
  std::vector<float> x = {
      std::log(std::max(f.duration, 1e-3f)),
      pitch > 0.0f ? 1.0f : 0.0f,
      pitch > 0.0f ? std::log(pitch) : 0.0f,
      std::log(std::max(f.brightness_hz, 1.0f)),
      f.flatness,
      f.zero_crossing_rate,
      std::log1p(f.attack_ms),
      std::log1p(f.decay_ms),
      b[0],
      b[1],
      b[2],
      b[3],
      b[4],
      b[5],
      b[0] + b[1],
      b[4] + b[5],
      body[0] + body[1],
      body[2] + body[3],
      body[4] + body[5],
      f.body_flatness,
      std::log(std::max(f.body_brightness_hz, 1.0f)),
      std::log1p(f.fall_ms),
      std::log1p(f.centroid_ms),
  };
  x.insert(x.end(), timbre.begin(), timbre.end());
  return x;
}

struct TreeNode {
  int input;  // -1: a leaf
  float threshold;
  int left, right;  // within the tree
  Family family;
  float share;  // of the training sounds at the leaf that are of its family
};

#include "sound_identity/measured_forest.inc"

// Below this a held tone may be a kick's, a tom's or an 808's body: the
// trees, not the gate, tell those from a bass note.
constexpr float kLowestTonalHz = 150.0f;

bool is_drum(Family f) { return static_cast<std::size_t>(f) <= static_cast<std::size_t>(Family::Percussion); }

// The trees' shares of the votes, each with a small floor (no family is
// ruled out by the trees alone) and sharpened or softened by the temperature
// the training found on kits it left out: of the sounds the forest then
// calls 80 to 90 % sure, about that share is right.
Probabilities calibrated(const Probabilities& votes) {
  Probabilities p{};
  double sum = 0.0;
  for (std::size_t k = 0; k < kFamilyCount; ++k) {
    const double v = std::pow(static_cast<double>(votes[k]) + kForestFloor, 1.0 / kForestTemperature);
    p[k] = static_cast<float>(v);
    sum += v;
  }
  if (sum <= 0.0) return votes;
  for (float& v : p) v = static_cast<float>(v / sum);
  return p;
}

// The drum families' share, all but a twentieth of it, moved to the family
// the gate heard: a held note is no hat however its onset measured.
Probabilities gated(Probabilities p, NotADrum heard, std::optional<float> pitch_hz) {
  if (heard == NotADrum::no) return p;
  const auto at = [&](Family f) -> float& { return p[static_cast<std::size_t>(f)]; };
  Family to = Family::FX;
  bool from_bass = false;
  if (heard == NotADrum::loop) {
    to = Family::Loop;
  } else if (heard == NotADrum::tonal) {
    // A low held note is a bass as the trees hear it; a high one never is.
    const bool low = pitch_hz && *pitch_hz < kLowestTonalHz;
    to = low && at(Family::Bass) >= at(Family::Tonal) ? Family::Bass
         : at(Family::Vocal) > at(Family::Tonal)      ? Family::Vocal
                                                      : Family::Tonal;
    from_bass = to != Family::Bass && !low;
  }
  float moved = 0.0f;
  for (std::size_t k = 0; k < kFamilyCount; ++k) {
    const Family f = static_cast<Family>(k);
    if (f == to || !(is_drum(f) || (from_bass && f == Family::Bass))) continue;
    moved += 0.95f * p[k];
    p[k] *= 0.05f;
  }
  at(to) += moved;
  return p;
}

}  // namespace

NotADrum gate(const Features& f, std::span<const float> timbre) {
  if (timbre.size() < kGateFigures || !f.band_share) return NotADrum::no;
  const auto g = [&](Gate which) { return gate_figure(timbre, which); };
  const float late_ms = std::expm1(g(Gate::loudest_log_ms));
  // Several hits over a second or more: a loop. A clap's bursts lie within
  // 30 ms and a flam's within 80, which count as one.
  if (g(Gate::hits) >= 4.0f && f.duration >= 1.0f) return NotADrum::loop;
  const bool clear = g(Gate::clarity_150ms) >= 0.8f && g(Gate::clarity_350ms) >= 0.8f;
  // A drum is loudest at once: one loudest a quarter second or more after it
  // begins swells (a riser, a pad fading in, a reversed sound).
  if (late_ms >= 250.0f && f.duration >= 0.5f)
    return clear && g(Gate::pitch_spread) <= 1.5f ? NotADrum::tonal : NotADrum::effect;
  // Held: within 6 dB of its loudest 400 ms after it begins (a tom ringing
  // long has fallen further), or, shorter than that, within 20 dB for most
  // of it.
  const float length_ms = 1000.0f * std::min(f.duration, 2.0f);
  const bool held = f.duration >= 0.5f ? g(Gate::held_db) >= -6.0f : f.fall_ms >= 0.8f * length_ms;
  if (!held || !clear || f.duration < 0.3f) return NotADrum::no;
  // A pitch that climbs over several semitones: a riser.
  if (g(Gate::pitch_spread) > 3.0f && g(Gate::pitch_climb) > 3.0f) return NotADrum::effect;
  if (g(Gate::pitch_spread) > 1.5f) return NotADrum::no;
  // A steady held tone: a note, unless it is low and its body lies low as a
  // kick's, a tom's or an 808's does (the trees tell those apart); a voice's
  // formants lie above 500 Hz whatever its pitch.
  const bool low = !f.pitch_hz || *f.pitch_hz < kLowestTonalHz;
  const auto& body = f.body_band_share.value_or(*f.band_share);
  const float above_500 = body[3] + body[4] + body[5];
  if (low && above_500 < 0.4f) return NotADrum::no;
  return NotADrum::tonal;
}

namespace {

// The answer from measures: the family with the most of the trees' votes, as
// sure as its share of the votes, held below a name's certainty. A sound
// with a tempo that lasts over two seconds is a loop.
// Measures without the body's (a loop's slice, typed by what it adds over the
// tail under it, has no quiet body of its own to measure): the forest was
// trained on the scan's whole set and does not apply to them, so these are
// typed by where the onset's energy lies, how long the hit rings and whether
// it holds a tone.
Identity coarse_answer(const Features& f) {
  Identity id;
  id.confidence = 0.4f;
  const auto& b = *f.band_share;
  const float low = b[0] + b[1], high = b[4] + b[5], mid_high = b[3] + b[4] + b[5];
  const float below_2k = b[0] + b[1] + b[2] + b[3];
  const bool tone = f.pitch_hz.has_value() || f.flatness < 0.2f;
  // A snare's body lies below 250 Hz too, but its rattle adds a good part
  // above 500 Hz, where a kick adds next to nothing (an 808 that rings on may
  // carry harmonics there); a short hat adds almost nothing below 2 kHz,
  // where a snare's noise still has a tenth or more.
  if (low >= 0.5f && (mid_high < 0.1f || f.duration > 0.8f)) {
    id.family = f.duration <= 0.8f ? Family::Kick : tone ? Family::Bass : Family::FX;
  } else if ((high >= 0.55f || f.brightness_hz >= 5000.0f) && (f.duration > 0.35f || below_2k < 0.08f)) {
    id.family = f.duration > 1.0f ? Family::Cymbal : f.duration > 0.35f ? Family::OpenHat : Family::ClosedHat;
  } else if (f.duration > 1.5f) {
    id.family = tone ? Family::Tonal : Family::FX;
  } else if (f.duration <= 0.8f && mid_high >= 0.1f && (f.flatness >= 0.1f || high >= 0.1f)) {
    id.family = Family::Snare;
  } else if (f.flatness < 0.1f && f.duration >= 0.3f) {
    id.family = Family::Tonal;
  } else {
    id.family = Family::Percussion;
    id.confidence = 0.2f;
  }
  if (f.bpm > 0 && f.duration > 2.0f) id.family = Family::Loop;
  id.probability = sure_of(id.family, id.confidence);
  return id;
}

std::optional<Identity> from_measures(const Features& f, std::span<const float> timbre) {
  if (!f.band_share) return std::nullopt;  // silence: nothing to measure
  // Without the body's measures (a loop's slice, typed by what it adds over
  // the tail under it, has no quiet body of its own) or the timbre the
  // forest, trained on the scan's whole set, does not apply.
  if (!f.body_band_share || timbre.empty()) return coarse_answer(f);
  const std::vector<float> x = forest_inputs(f, timbre);
  if (x.size() != kForestInputs) return coarse_answer(f);
  // Each tree votes for its leaf's family with the leaf's share.
  std::array<float, kFamilyCount> votes{};
  float all = 0.0f;
  for (const int root : kForestRoots) {
    const TreeNode* tree = kForest + root;
    int i = 0;
    while (tree[i].input >= 0)
      i = x[static_cast<std::size_t>(tree[i].input)] <= tree[i].threshold ? tree[i].left : tree[i].right;
    votes[static_cast<std::size_t>(tree[i].family)] += tree[i].share;
    all += tree[i].share;
  }
  Identity id;
  if (all > 0.0f)
    for (std::size_t k = 0; k < kFamilyCount; ++k) id.probability[k] = votes[k] / all;
  id.probability = calibrated(id.probability);
  id.probability = gated(id.probability, gate(f, timbre), f.pitch_hz);
  id.family =
      static_cast<Family>(std::max_element(id.probability.begin(), id.probability.end()) - id.probability.begin());
  // A sound with a tempo that lasts over two seconds is a loop, as sure as
  // the forest was of whatever it heard in it.
  if (f.bpm > 0 && f.duration > 2.0f) {
    id.probability = sure_of(Family::Loop, probability_of(id, id.family));
    id.family = Family::Loop;
  }
  id.confidence = probability_of(id, id.family);
  return id;
}

bool same_text(std::string_view a, std::string_view b) { return text::to_lower(a) == text::to_lower(b); }

}  // namespace

Probabilities sure_of(Family family, float sure) {
  Probabilities p{};
  const float rest = (1.0f - sure) / static_cast<float>(kFamilyCount - 1);
  for (std::size_t k = 0; k < kFamilyCount; ++k) p[k] = rest;
  p[static_cast<std::size_t>(family)] = sure;
  return p;
}

std::string_view family_name(Family f) { return kNames[static_cast<std::size_t>(f)].name; }

std::optional<Family> family_from_text(std::string_view t) {
  const std::string lower = text::to_lower(t);
  for (const FamilyText& n : kNames)
    if (lower == n.name) return n.family;
  if (lower == "hihat" || lower == "hi-hat" || lower == "hat" || lower == "closed hat") return Family::ClosedHat;
  if (lower == "synth" || lower == "melodic") return Family::Tonal;
  if (lower == "808") return Family::Bass;
  return std::nullopt;
}

namespace {

Identity identify_as_measured(std::string_view filename, std::string_view folder_name, const Features* measured,
                              std::span<const float> timbre) {
  if (auto named = identity_from_name(filename)) {
    if (!measured || !measures_decide(*named, *measured)) return *named;
    return settle_named(*named, from_measures(*measured, timbre), *measured);
  }
  if (measured)
    if (auto heard = from_measures(*measured, timbre)) return *heard;
  if (auto folder = identity_from_name(folder_name)) {
    folder->confidence = 0.5f;
    folder->from_name = false;
    folder->probability = sure_of(folder->family, folder->confidence);
    return *folder;
  }
  Identity unknown;
  unknown.confidence = 0.0f;
  return unknown;
}

}  // namespace

Identity identify(std::string_view filename, std::string_view folder_name, const Features* measured) {
  return identify_as_measured(filename, folder_name, measured, {});
}

Identity identify(std::string_view filename, std::string_view folder_name, const Features& measured,
                  std::span<const float> timbre) {
  return identify_as_measured(filename, folder_name, &measured, timbre);
}

Stored stored_as(const Identity& id) {
  Stored s;
  s.perc_type = id.perc_type;
  switch (id.family) {
    case Family::Kick:
      s.category = "Kick";
      break;
    case Family::Snare:
      s.category = "Snare";
      break;
    case Family::Clap:
      s.category = "Snare";
      if (!s.perc_type) s.perc_type = "Clap";
      break;
    case Family::Rim:
      s.category = "Snare";
      if (!s.perc_type) s.perc_type = "Rim";
      break;
    case Family::ClosedHat:
      s.category = "Hihat";
      break;
    case Family::OpenHat:
      s.category = "Hihat";
      if (!s.perc_type) s.perc_type = "Open Hat";
      break;
    case Family::Cymbal:
      s.category = "Hihat";
      if (!s.perc_type) s.perc_type = "Cymbal";
      break;
    case Family::Tom:
      s.category = "Percussion";
      if (!s.perc_type) s.perc_type = "Tom";
      break;
    case Family::Percussion:
      s.category = "Percussion";
      break;
    case Family::Bass:
      s.category = "Bass";
      break;
    case Family::Tonal:
      s.category = "Synth";
      break;
    case Family::Vocal:
      s.category = "Vocal";
      break;
    case Family::FX:
      s.category = "FX";
      break;
    case Family::Loop:
      s.category = "Loop";
      break;
  }
  return s;
}

Family family_of(const records::SampleInfo& s) { return row_identity(s).family; }

std::string kit_root_note(const std::vector<records::SampleInfo>& kit) {
  // A real 808 and a real kick by what the sounds are, never a tom or a kick
  // that a category text happens to call a bass.
  const records::SampleInfo* kick = nullptr;
  for (const auto& s : kit) {
    const Family f = family_of(s);
    if (f == Family::Bass) return s.note;
    if (!kick && f == Family::Kick) kick = &s;
  }
  return kick ? kick->note : std::string();
}

Family stored_family(std::string_view stored_category, const std::optional<std::string>& perc_type) {
  const std::string type = perc_type ? text::to_lower(*perc_type) : std::string();
  const std::string category = text::to_lower(stored_category);
  if (category == "snare") {
    if (type == "clap" || type == "snap") return Family::Clap;
    if (type == "rim") return Family::Rim;
    return Family::Snare;
  }
  if (category == "hihat" || category == "cymbal" || category == "hat") {
    if (type == "open hat") return Family::OpenHat;
    if (type == "cymbal" || type == "crash" || type == "ride" || type == "splash" || type == "china" ||
        category == "cymbal")
      return Family::Cymbal;
    return Family::ClosedHat;
  }
  if (category == "percussion" && type == "tom") return Family::Tom;
  if (category == "clap") return Family::Clap;
  if (auto f = family_from_text(category)) return *f;
  return Family::Percussion;
}

bool fits(Family pad, Family sound, bool related) {
  if (pad == sound) return true;
  if (!related) return false;
  switch (pad) {
    case Family::Snare:
      return sound == Family::Clap || sound == Family::Rim;
    case Family::Clap:
      return sound == Family::Snare;
    case Family::Rim:
      return sound == Family::Snare || sound == Family::Percussion;
    case Family::ClosedHat:
      return sound == Family::OpenHat;
    case Family::OpenHat:
      return sound == Family::ClosedHat || sound == Family::Cymbal;
    case Family::Cymbal:
      return sound == Family::OpenHat;
    case Family::Tom:
      return sound == Family::Percussion;
    case Family::Percussion:
      return sound == Family::Tom || sound == Family::Rim;
    case Family::Bass:
      return false;
    case Family::Tonal:
      return sound == Family::Vocal;
    case Family::Vocal:
      return false;
    case Family::FX:
      return sound == Family::Tonal || sound == Family::Vocal;
    default:
      return false;
  }
}

std::optional<Family> family_for_slot(std::string_view category, std::string_view role, std::string_view keyword_hint) {
  // The role and hint name the pad most precisely ("Open Hi-Hat" in
  // category Hihat, "Low Tom" in Percussion), but only within the category's
  // own family: the category of "Kick 2 / 808 Sub" (Bass) outranks the kick
  // its role names. A narrower family of the category ("Percussion" with the
  // hint "tom") wins over the category's own.
  const auto category_family = family_from_text(category);
  const std::string both = std::string(role) + " " + std::string(keyword_hint);
  const std::string_view texts[] = {both, role, keyword_hint};
  if (category_family)
    for (std::string_view text : texts)
      if (auto id = identity_from_name(text))
        if (id->family != *category_family && fits(*category_family, id->family, true)) return id->family;
  for (std::string_view text : texts)
    if (auto id = identity_from_name(text))
      if (!category_family || id->family == *category_family) return id->family;
  if (category_family) return *category_family;
  if (same_text(category, "any") || category.empty()) return std::nullopt;
  return std::nullopt;
}

std::uint8_t choke_group(Family f) {
  switch (f) {
    case Family::ClosedHat:
    case Family::OpenHat:
      return 1;
    case Family::Bass:
      return 2;
    case Family::Vocal:
    case Family::Loop:
      return 3;
    default:
      return 0;
  }
}

namespace {

// The floors, from the sound. A peak below -50 dBFS is nothing next to a
// drum. The level is the RMS of the loudest 50 ms with the offset taken out:
// a constant offset has none; noise of -48 dBFS RMS reaches -47.7 there,
// while the softest velocity layers of the recorded kits reach -46. A lone
// click (one sample) stands 33 dB above its loudest 50 ms, a real hit at most
// about 25 dB; the test is made on sounds no longer than the two seconds the
// level is measured over, whose peak lies in them.
constexpr float kPeakFloorDb = -50.0f;
constexpr float kLevelFloorDb = -47.0f;
constexpr float kClickCrestDb = 27.0f;
constexpr float kLevelSpan = 2.0f;

bool audible_levels(float peak_db, std::optional<float> level_db, float rms_db, float duration) {
  if (peak_db < kPeakFloorDb) return false;
  // Rows stored before the level was measured: the peak and RMS alone.
  if (!level_db) return rms_db >= kPeakFloorDb - 10.0f;
  if (*level_db < kLevelFloorDb) return false;
  return !(duration <= kLevelSpan && peak_db - *level_db > kClickCrestDb);
}

}  // namespace

bool audible(const Features& f) { return audible_levels(f.peak_db, f.ac_rms_db, f.rms_db, f.duration); }

bool audible(const records::SampleInfo& s) { return audible_levels(s.peak_db, s.ac_rms_db, s.rms_db, s.duration); }

namespace {

// The scan's band (of six) that holds a frequency.
std::size_t band_of(float hz) {
  static constexpr float kBandTops[5] = {60, 250, 500, 2000, 6000};  // the scan's band edges
  for (std::size_t b = 0; b < 5; ++b)
    if (hz < kBandTops[b]) return b;
  return 5;
}

}  // namespace

bool may_show_note(Family f) {
  switch (f) {
    case Family::ClosedHat:
    case Family::OpenHat:
    case Family::Cymbal:
    case Family::Snare:
    case Family::Clap:
    case Family::FX:
      return false;
    default:
      return true;
  }
}

bool note_turns_on_body(const Features& f) {
  if (!f.pitch_hz) return false;
  if (f.band_share && (*f.band_share)[band_of(*f.pitch_hz)] < 0.01f) return true;
  return f.flatness >= 0.3f;
}

bool shows_note(const Identity& id, const Features& f) {
  if (!f.pitch_hz) return false;
  // A period found where the sound holds next to no energy is no note: a
  // chord's notes share a long common period (A minor's is near D1) far below
  // anything it sounds.
  if (f.band_share) {
    const std::size_t band = band_of(*f.pitch_hz);
    // Both the attack and the body must be empty there: a kick sweeps down
    // to its pitch after the attack.
    const bool body_empty = !f.body_band_share || (*f.body_band_share)[band] < 0.01f;
    if ((*f.band_share)[band] < 0.01f && body_empty) return false;
  }
  // Noise holds no note, whatever period a detector finds in it.
  if (f.flatness >= 0.3f && (!f.body_band_share || f.body_flatness >= 0.3f)) return false;
  return may_show_note(id.family) && audible(f);
}

Needs measures_needed(const std::optional<Identity>& named) {
  // A lone 808 waits on the measures to say kick or bass. (A hit under a
  // loop's name is typed from the note's measures: they hold the onset's.)
  if (!named || kick_or_bass(*named)) return Needs::everything;
  return may_show_note(named->family) ? Needs::note : Needs::levels;
}

}  // namespace sound_identity

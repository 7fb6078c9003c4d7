// The one table of role words: what a file name says a sound is.
//
// Names are read as sample packs write them. The name is cut into words
// (name_tokens: "SnareRim_03-v2.wav" -> snare, rim, 03, v, 2, wav) and each
// word is matched whole: a short form ("bd", "sd", "hh", "oh", "cp") only as
// a word of its own, a full word with its plural ("kicks", "toms"), and only
// the words that nothing else begins with by their start ("kickdrum",
// "tambourine"). So "Abduction" holds no "bd", "Lowrider" no "ride",
// "System" no "stem", "Bloop" no "loop" and "Tomorrow" no "tom". Velocity and
// number words ("v1", "vel127", "soft", "hard", "01") are no role word and are
// passed over.
//
// The first role word decides, with the compounds packs write read as one
// word: "bass drum", "drum bass" and "kick drum" are kicks, a "cymbal" struck
// "closed" or with the "pedal" is a closed hat and an "open" one an open hat,
// and "808 Kick" or "808 Cowbell" is the drum machine's kick or cowbell. An
// "808" that names nothing after it is a kick or a bass: the name says so and
// what the sound measures decides which. A later word that names a type
// within the family is kept as the type ("Snare Rim" is a snare of type Rim).
//
// "loop", "stem" and "break" are read as whole words too, and a name that
// holds one states a loop; it is the family only when no other role word is
// there ("Kick Loop" is a kick, and a loop by its name), and what a sound
// measures overrules it where a caller has the measures: a hit shorter than a
// second is a one-shot whatever its name calls it.
#include <algorithm>
#include <array>

#include "sound_identity/name_reading.h"
#include "sound_identity/name_tokens.h"
#include "sound_identity/sound_identity.h"

namespace sound_identity {

namespace {

// How a word of the table matches a word of the name.
enum class Match : std::uint8_t {
  whole,   // the word alone ("bd", "oh", "808")
  plural,  // the word, or it with "s" or "es" ("tom", "toms")
  start,   // any word that begins with it ("kick", "kickdrum", "kicker")
  end,     // any word that begins or ends with it ("subkick", "jsnare")
};

struct RoleWord {
  std::string_view word;
  Family family;
  std::string_view perc_type = {};  // the stored type the word names, if any
  Match match = Match::plural;
};

// Tried on each word of the name in this order; longer words before the
// shorter ones they begin with, compounds a pack glues into one word before
// their parts ("hhopen" before "hh").
constexpr RoleWord kRoleWords[] = {
    {"kick", Family::Kick, {}, Match::end},
    {"kik", Family::Kick},
    {"kck", Family::Kick},
    {"bd", Family::Kick, {}, Match::whole},
    {"bassdrum", Family::Kick},
    {"snare", Family::Snare, {}, Match::end},
    {"snr", Family::Snare},
    {"sd", Family::Snare, {}, Match::whole},
    {"sn", Family::Snare, {}, Match::whole},
    {"handclap", Family::Clap, "Clap"},
    {"clap", Family::Clap, "Clap", Match::start},
    {"clp", Family::Clap, "Clap"},
    {"cp", Family::Clap, "Clap", Match::whole},
    {"fingersnap", Family::Clap, "Snap"},
    {"snap", Family::Clap, "Snap"},
    {"rimshot", Family::Rim, "Rim"},
    {"rim", Family::Rim, "Rim"},
    {"sidestick", Family::Rim, "Rim"},
    {"rs", Family::Rim, "Rim", Match::whole},
    {"stick", Family::Rim, "Rim"},  // a side stick
    {"openhat", Family::OpenHat, "Open Hat"},
    {"openhihat", Family::OpenHat, "Open Hat"},
    {"hhopen", Family::OpenHat, "Open Hat"},
    {"ohh", Family::OpenHat, "Open Hat", Match::whole},
    {"oh", Family::OpenHat, "Open Hat", Match::whole},
    {"closedhat", Family::ClosedHat, "Closed Hat"},
    {"closehat", Family::ClosedHat, "Closed Hat"},
    {"closedhihat", Family::ClosedHat, "Closed Hat"},
    {"closehihat", Family::ClosedHat, "Closed Hat"},
    {"hhclosed", Family::ClosedHat, "Closed Hat"},
    {"pedalhat", Family::ClosedHat},
    {"pedalhihat", Family::ClosedHat},
    {"hhpedal", Family::ClosedHat},
    {"chh", Family::ClosedHat, "Closed Hat", Match::whole},
    {"ch", Family::ClosedHat, {}, Match::whole},
    {"hihat", Family::ClosedHat, {}, Match::start},
    {"hhat", Family::ClosedHat},
    {"hat", Family::ClosedHat},
    {"hh", Family::ClosedHat, {}, Match::whole},
    {"cymbal", Family::Cymbal, "Cymbal", Match::start},
    {"cym", Family::Cymbal, "Cymbal"},
    {"crash", Family::Cymbal, "Crash", Match::start},
    {"crsh", Family::Cymbal, "Crash"},
    {"ride", Family::Cymbal, "Ride"},
    {"rc", Family::Cymbal, "Ride", Match::whole},
    {"rd", Family::Cymbal, "Ride", Match::whole},
    {"cc", Family::Cymbal, "Crash", Match::whole},
    {"splash", Family::Cymbal, "Splash", Match::start},
    {"china", Family::Cymbal, "China"},
    {"floortom", Family::Tom, "Tom"},
    {"tomhi", Family::Tom, "Tom"},
    {"tomhigh", Family::Tom, "Tom"},
    {"tommid", Family::Tom, "Tom"},
    {"tomlo", Family::Tom, "Tom"},
    {"tomlow", Family::Tom, "Tom"},
    {"tom", Family::Tom, "Tom"},
    {"tm", Family::Tom, "Tom", Match::whole},
    {"808", Family::Bass, {}, Match::whole},
    {"808s", Family::Bass, {}, Match::whole},
    {"bassline", Family::Bass},
    {"bass", Family::Bass},
    {"subbass", Family::Bass},
    {"sub", Family::Bass},
    {"vox", Family::Vocal, {}, Match::start},
    {"vocal", Family::Vocal, {}, Match::start},
    {"chant", Family::Vocal, {}, Match::start},
    {"adlib", Family::Vocal, {}, Match::start},
    {"voice", Family::Vocal},
    {"synth", Family::Tonal, {}, Match::start},
    {"lead", Family::Tonal},
    {"pad", Family::Tonal},
    {"pluck", Family::Tonal, {}, Match::start},
    {"keys", Family::Tonal, {}, Match::whole},
    {"chord", Family::Tonal},
    {"stab", Family::Tonal},
    {"piano", Family::Tonal},
    {"organ", Family::Tonal},
    {"guitar", Family::Tonal},
    {"riff", Family::Tonal},
    {"arp", Family::Tonal},
    {"shaker", Family::Percussion, "Shaker"},
    {"conga", Family::Percussion, "Conga"},
    {"bongo", Family::Percussion, "Bongo"},
    {"cowbell", Family::Percussion, "Cowbell"},
    {"clave", Family::Percussion, "Clave"},
    {"tamb", Family::Percussion, "Tambourine", Match::start},
    {"woodblock", Family::Percussion, "Woodblock"},
    {"block", Family::Percussion, "Woodblock"},
    {"triangle", Family::Percussion, "Triangle"},
    {"djembe", Family::Percussion, "Djembe"},
    {"timbale", Family::Percussion, "Timbale"},
    {"tabla", Family::Percussion, "Tabla"},
    {"belltree", Family::Percussion, "Bell"},
    {"bell", Family::Percussion, "Bell"},
    {"guiro", Family::Percussion, "Guiro"},
    {"agogo", Family::Percussion, "Agogo"},
    {"maraca", Family::Percussion, "Shaker"},
    {"cabasa", Family::Percussion, "Shaker"},
    {"cajon", Family::Percussion, "Cajon"},
    {"castanet", Family::Percussion, "Castanets"},
    {"whistle", Family::Percussion, "Whistle"},
    {"vibraslap", Family::Percussion},
    {"vibra", Family::Percussion, {}, Match::whole},
    {"cuica", Family::Percussion},
    {"quica", Family::Percussion},
    {"tumba", Family::Percussion, "Conga"},
    {"quinto", Family::Percussion, "Conga"},
    {"dununba", Family::Percussion},
    {"dunun", Family::Percussion},
    {"sangban", Family::Percussion},
    {"kenkeni", Family::Percussion},
    {"perc", Family::Percussion, {}, Match::start},
    {"fx", Family::FX, {}, Match::whole},
    {"sfx", Family::FX, {}, Match::whole},
    {"riser", Family::FX},
    {"sweep", Family::FX},
    {"impact", Family::FX},
    {"whoosh", Family::FX},
    {"noise", Family::FX},
};

// The words that call a sound a loop, whole or plural only.
constexpr std::string_view kLoopWords[] = {"loop", "stem", "break", "breakbeat"};

bool matches(std::string_view token, std::string_view word, Match how) {
  // Most words of the table are passed over at their first letter.
  if (token.size() < word.size() || (how != Match::end && token[0] != word[0])) return false;
  if (token == word) return true;
  switch (how) {
    case Match::whole:
      return false;
    case Match::start:
      return token.starts_with(word);
    case Match::end:
      return token.starts_with(word) || token.ends_with(word);
    case Match::plural:
      if (!token.starts_with(word)) return false;
      token.remove_prefix(word.size());
      return token == "s" || token == "es";
  }
  return false;
}

const RoleWord* role_word(std::string_view token) {
  for (const RoleWord& w : kRoleWords)
    if (matches(token, w.word, w.match)) return &w;
  return nullptr;
}

const RoleWord& word_of(Family f, std::string_view word) {
  for (const RoleWord& w : kRoleWords)
    if (w.family == f && w.word == word) return w;
  return kRoleWords[0];
}

bool loop_word(std::string_view token) {
  for (std::string_view w : kLoopWords)
    if (matches(token, w, Match::plural)) return true;
  return false;
}

Identity from_word(const RoleWord& w) {
  Identity id;
  id.family = w.family;
  if (!w.perc_type.empty()) id.perc_type = std::string(w.perc_type);
  id.confidence = 1.0f;
  id.from_name = true;
  id.probability = sure_of(w.family, id.confidence);
  return id;
}

// Words that say how a hat was struck: "Hat Open", "HH Op Dirty", "Hi-Hat
// Semiopen" ring as open hats, and so does "Hi Hat Free" (struck with the
// pedal let go: it rings for seconds); "Closed HH", "Pedal HH" are closed.
bool opens_a_hat(std::string_view t) {
  return t == "open" || t == "opened" || t == "op" || t == "semiopen" || t == "semi" || t == "half" || t == "free";
}
bool closes_a_hat(std::string_view t) { return t == "closed" || t == "close" || t == "pedal" || t == "foot"; }

// The makers of cymbals: their "Bell" is a ride's bell.
bool cymbal_maker(std::string_view t) { return t == "paiste" || t == "sabian" || t == "zildjian" || t == "meinl"; }

bool starts_drum(const std::string& t) { return t == "drum" || t == "drums"; }

// The identity one role word states, read with the words around it.
Identity read_word(const RoleWord& w, const std::vector<std::string>& tokens, std::size_t i) {
  const std::string& t = tokens[i];
  const bool next_drum = i + 1 < tokens.size() && starts_drum(tokens[i + 1]);
  const bool after_drum = i > 0 && starts_drum(tokens[i - 1]);
  // "Bass Drum" and "drum_bass" are kicks, not basses.
  if (w.family == Family::Bass && (t == "bass" || t == "basses") && (next_drum || after_drum))
    return from_word(word_of(Family::Kick, "kick"));
  // "Bell Ride" is the ride's bell, a cymbal as "Ride Bell" is; so is a
  // cymbal maker's "Bell".
  if (w.family == Family::Percussion && w.perc_type == "Bell") {
    if (i > 0 && tokens[i - 1] == "cow") return from_word(word_of(Family::Percussion, "cowbell"));
    if (i + 1 < tokens.size())
      if (const RoleWord* next = role_word(tokens[i + 1]); next && next->family == Family::Cymbal)
        return from_word(*next);
    if (std::any_of(tokens.begin(), tokens.end(), [](const std::string& x) { return cymbal_maker(x); }))
      return from_word(word_of(Family::Cymbal, "ride"));
  }
  Identity id = from_word(w);
  // A hat word names the hat, and so does a cymbal struck closed, with the
  // pedal or open; the words around it say whether it is open.
  const bool plain_cymbal = w.family == Family::Cymbal && w.perc_type == "Cymbal";
  if ((w.family == Family::ClosedHat && !id.perc_type) || plain_cymbal) {
    // A cymbal is open only when the name says so: "free" and "half" speak
    // of a hat's pedal.
    const bool open = std::any_of(tokens.begin(), tokens.end(), [&](const std::string& x) {
      return plain_cymbal ? x == "open" || x == "opened" : opens_a_hat(x);
    });
    const bool closed = std::any_of(tokens.begin(), tokens.end(), [](const std::string& x) { return closes_a_hat(x); });
    if (open) {
      id = from_word(word_of(Family::OpenHat, "openhat"));
    } else if (plain_cymbal && closed) {
      id = from_word(word_of(Family::ClosedHat, "hat"));
    }
  }
  return id;
}

// A later word that names a type within the family keeps that type: "Snare
// Rim" is a snare of type Rim, "Tom Conga" a tom of type Conga.
void keep_type(Identity& id, const std::vector<std::string>& tokens, std::size_t from) {
  if (id.perc_type) return;
  for (std::size_t k = from; k < tokens.size(); ++k)
    if (const RoleWord* w = role_word(tokens[k]); w && !w->perc_type.empty() && fits(id.family, w->family, true)) {
      id.perc_type = std::string(w->perc_type);
      return;
    }
}

}  // namespace

NameReading read_name(std::string_view filename) {
  const std::vector<std::string> tokens = name_tokens(filename);
  NameReading out;
  out.loop_word = std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return loop_word(t); });
  std::optional<std::size_t> at_808;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const RoleWord* w = role_word(tokens[i]);
    if (!w) continue;
    // "808 Kick" and "808 Cowbell" are the drum machine's sounds: a role word
    // after an 808 says which.
    if (w->word == "808" || w->word == "808s") {
      if (!at_808) at_808 = i;
      continue;
    }
    Identity id = read_word(*w, tokens, i);
    keep_type(id, tokens, i + 1);
    // An effect word before another role word says how the sound was
    // treated ("FX_Chh_01", "noise-tom"): the later word says what it is.
    if (id.family == Family::FX && !out.role) {
      out.role = id;
      continue;
    }
    if (out.role && out.role->family == Family::FX && id.family == Family::FX) continue;
    out.role = id;
    return out;
  }
  if (out.role) return out;
  if (at_808) {
    // The name says 808 and nothing else: a kick or a bass, the one as likely
    // as the other until the sound is measured (a bass until then).
    Identity id;
    id.family = Family::Bass;
    id.from_name = true;
    id.probability[static_cast<std::size_t>(Family::Kick)] = 0.5f;
    id.probability[static_cast<std::size_t>(Family::Bass)] = 0.5f;
    id.confidence = 0.5f;
    out.role = id;
    out.kick_or_bass = true;
  }
  return out;
}

std::optional<Identity> identity_from_name(std::string_view filename) {
  NameReading r = read_name(filename);
  if (r.role) return r.role;
  if (!r.loop_word) return std::nullopt;
  Identity id;
  id.family = Family::Loop;
  id.confidence = 1.0f;
  id.from_name = true;
  id.probability = sure_of(Family::Loop, 1.0f);
  return id;
}

namespace {

// Whether `word` stands anywhere in the name, in any case: every loop word
// holds one of these, and most names hold none, so the words need not be cut
// out of them (the kit's zone picks ask of every sound of the pool).
bool holds_letters(std::string_view name, std::string_view word) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i + word.size() <= name.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(name[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

}  // namespace

bool name_states_loop(std::string_view filename) {
  if (!holds_letters(filename, "loop") && !holds_letters(filename, "stem") && !holds_letters(filename, "break"))
    return false;
  const std::vector<std::string> tokens = name_tokens(filename);
  return std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return loop_word(t); });
}

bool one_shot_by_length(float duration_s) { return duration_s > 0.0f && duration_s < kOneShotLongest; }

bool loop_by_name(std::string_view filename, float duration_s) {
  return name_states_loop(filename) && !one_shot_by_length(duration_s);
}

bool names_keys(std::string_view text) {
  static constexpr std::string_view kKeys[] = {"key",  "keys",     "piano", "pianos",    "rhodes", "organ",
                                               "clav", "clavinet", "wurli", "wurlitzer", "epiano", "ep"};
  for (const std::string& t : name_tokens(text))
    if (std::ranges::find(kKeys, t) != std::end(kKeys)) return true;
  return false;
}

bool kick_or_bass(const Identity& id) {
  return id.from_name && id.family == Family::Bass && probability_of(id, Family::Kick) == 0.5f &&
         probability_of(id, Family::Bass) == 0.5f;
}

bool measures_decide(const Identity& named, const Features& f) {
  return kick_or_bass(named) || (named.family == Family::Loop && one_shot_by_length(f.duration));
}

Identity settle_named(const Identity& named, const std::optional<Identity>& heard, const Features& f) {
  if (named.family == Family::Loop && one_shot_by_length(f.duration)) {
    // A hit under a loop's name: what it measures says what it is.
    if (heard) return *heard;
    return named;
  }
  if (!kick_or_bass(named)) return named;
  float kick = heard ? probability_of(*heard, Family::Kick) : 0.0f;
  float bass = heard ? probability_of(*heard, Family::Bass) : 0.0f;
  if (kick + bass <= 0.0f || kick == bass) {
    // The measures lean to neither: a short hit is the kick, a long one
    // the bass that rings on.
    kick = f.duration <= 0.8f ? 1.0f : 0.0f;
    bass = 1.0f - kick;
  }
  Identity id = named;
  id.probability = {};
  id.probability[static_cast<std::size_t>(Family::Kick)] = kick / (kick + bass);
  id.probability[static_cast<std::size_t>(Family::Bass)] = bass / (kick + bass);
  id.family = kick > bass ? Family::Kick : Family::Bass;
  id.confidence = probability_of(id, id.family);
  return id;
}

}  // namespace sound_identity

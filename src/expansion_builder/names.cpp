// The builder's names: naming themes for whole builds, what its sounds are, keyword categories and
// the browser-style Type-Category-Name program names, kit content counts, and
// the identifier and text of the builder's Expansion.xml.
#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "audio/audio_engine.h"
#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"
#include "sound_identity/sound_identity.h"
#include "text/text.h"

namespace expansion_builder {

using namespace detail;

// ---------------------------------------------------------------------------
// Naming themes

std::vector<ThemeInfo> theme_catalog() {
  // Keywords are lower-case; the order decides ties, and "general" (no
  // keywords) is the fall-back, so it stays last.
  return {
      {"gift-of-god",
       "Gift of God",
       {"gift of god", "god's gift", "precious gift", "given by god", "blessing", "gift", "god given", "god-given"},
       {"Matthew",    "Matthias",  "Matteo",     "Mateus",   "Mathieu",      "Mattaniah", "Mattityahu", "Nathaniel",
        "Nathanael",  "Nethaneel", "Nataniel",   "Natanael", "Nataniela",    "Nathan",    "Natan",      "Elnathan",
        "Jonathan",   "Jonatan",   "Yehonatan",  "Johanan",  "Zebadiah",     "Zebedee",   "Zebada",     "Theodore",
        "Theodora",   "Teodoro",   "Teodor",     "Feodor",   "Fyodor",       "Todor",     "Tudor",      "Tewodros",
        "Theodosius", "Theodosia", "Dorothea",   "Dorothy",  "Dorothée",     "Doroteo",   "Dorotea",    "Bogdan",
        "Bohdan",     "Bohdana",   "Bogdana",    "Bozidar",  "Bozidara",     "Bozena",    "Deodat",     "Dieudonné",
        "Diosdado",   "Adeodatus", "Hibatullah", "Ataullah", "Atiyyatullah", "Mawhub",    "Khudadad",   "Khudabakhsh",
        "Devadatta"}},
      {"strength",
       "Strength & Courage",
       {"strength", "strong", "warrior", "brave", "courage", "valor", "valour", "mighty", "powerful", "bold"},
       {"Ethan",     "Boaz",     "Gideon",   "Matilda", "William", "Richard",   "Harold",  "Gerald", "Bernard",
        "Ferdinand", "Kendrick", "Griffith", "Duncan",  "Conan",   "Valentina", "Valeria", "Andrew", "Andrea",
        "Zorawar",   "Balwant",  "Baldev",   "Audra",   "Ingram",  "Osric",     "Alaric"}},
      {"light",
       "Light & Radiance",
       {"light", "radiant", "radiance", "shining", "shine", "bright", "luminous", "glow"},
       {"Lucas", "Lucia",  "Lucian", "Luciana", "Uriel",   "Nuri",    "Nur",   "Noor", "Roshan",
        "Ziya",  "Aurora", "Phoebe", "Photine", "Meira",   "Orly",    "Zohar", "Naor", "Anwar",
        "Munir", "Diya",   "Ushas",  "Deepak",  "Deepika", "Prakash", "Aloka"}},
      {"wisdom",
       "Wisdom & Knowledge",
       {"wisdom", "wise", "knowledge", "insight", "clever", "intellect"},
       {"Sophia", "Sophie", "Sofia", "Sonia", "Zsófia", "Minerva", "Athena", "Vidya", "Buddhi", "Prajna", "Hikmat",
        "Hakim", "Hakeem", "Rashid", "Aldous", "Alden", "Sage", "Metis"}},
      {"nature",
       "Nature & Earth",
       {"nature", "earth", "forest", "river", "mountain", "flower", "wild", "garden"},
       {"River",  "Forest", "Sylvia", "Sylvan", "Flora", "Iris", "Rose",  "Rosalind", "Laurel", "Hazel",
        "Willow", "Ivy",    "Aspen",  "Meadow", "Brook", "Skye", "Terra", "Gaia",     "Yuki",   "Sakura"}},
      {"royalty",
       "Royalty & Nobility",
       {"royal", "royalty", "king", "queen", "noble", "nobility", "prince", "princess", "crown"},
       {"Regina", "Rex", "Basil", "Kingsley", "Malik", "Malika", "Raja", "Rani", "Sarah", "Freya", "Aliyah", "Adele",
        "Adelaide", "Adelina"}},
      {"peace",
       "Peace & Harmony",
       {"peace", "peaceful", "calm", "serene", "tranquil", "harmony"},
       {"Salem", "Shalom", "Salim", "Salma", "Frieda", "Freda", "Winifred", "Irene", "Paz", "Selim"}},
      {"general", "Meaningful Names (general)", {}, {"Hope",      "Faith",   "Grace",    "Joy",   "Amara",
                                                     "Felix",     "Beatrix", "Beatrice", "Asher", "Zoe",
                                                     "Vera",      "Clara",   "Chiara",   "Ada",   "Nadia",
                                                     "Esperanza", "Amani",   "Felicity", "Selah", "Amity"}},
  };
}

// Each theme is scored against the lower-cased, trimmed text: 10 points if its label overlaps,
// plus 5 for each keyword that does. "gift" earns 10 from the label "Gift of God" and 5 each from
// "gift of god", "god's gift", "precious gift" and "gift", so that theme wins with 30.
ThemeInfo resolve_theme(std::string_view theme_text) {
  const std::string query = text::to_lower(text::trim(theme_text));
  std::vector<ThemeInfo> catalog = theme_catalog();
  // Blank text has to leave here: an empty query is found inside every string and would score on
  // all themes. The fall-back is taken by position, so "general" must stay last in the catalog.
  if (query.empty()) return std::move(catalog.back());

  auto overlaps = [&](std::string_view a) {
    // Containment counts in both directions, so a fragment of a keyword matches, and so does a
    // whole sentence with the keyword somewhere in it.
    return a.find(query) != std::string_view::npos || query.find(a) != std::string::npos;
  };
  // Starting at the last entry with a score of 0 means that text matching nothing resolves to
  // "general" without a separate case.
  std::size_t best = catalog.size() - 1;
  int best_score = 0;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const ThemeInfo& t = catalog[i];
    if (t.id == "general") continue;
    int score = overlaps(text::to_lower(t.label)) ? 10 : 0;
    for (const auto& k : t.keywords)
      if (overlaps(k)) score += 5;
    // Strictly greater, so on a tie the theme listed earlier in the catalog is kept.
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  return std::move(catalog[best]);
}

// ---------------------------------------------------------------------------
// Keyword categories and browser-style names

namespace {

// Words in these lists must be lower-case, because the lookup lowers only the name and then
// searches for each word as it stands.
constexpr std::string_view kProg1[] = {"drum",   "kit",     "perc",   "break", "shaker", "tamb",
                                       "conga",  "bongo",   "boom",   "bap",   "trap",   "drill",
                                       "hiphop", "hip hop", "groove", "vibe",  "beat",   "analog"};
constexpr std::string_view kProg2[] = {"fx", "impact", "riser", "sweep", "noise", "siren", "nuke", "tear", "scream"};
constexpr std::string_view kProg3[] = {"key",   "piano",   "rhodes", "organ", "epiano",
                                       "wurli", "wurlitz", "clav",   "chord"};
constexpr std::string_view kProg4[] = {"bell", "chime", "glock", "mallet"};
constexpr std::string_view kProg5[] = {"brass", "horn", "trumpet", "sax"};
constexpr std::string_view kProg6[] = {"choir", "vox", "vocal", "vowel", "chant"};
constexpr std::string_view kProg7[] = {"pad", "swell", "atmos", "drone", "wash", "bath", "nostalgia", "ambient"};
constexpr std::string_view kProg8[] = {"pluck"};
constexpr std::string_view kProg9[] = {"lead", "acid", "saw", "signal"};
constexpr std::string_view kProg10[] = {"bass", "sub",  "808",   "glide",  "slide",
                                        "wobb", "roll", "thump", "rumble", "low"};
// Words match anywhere in a name, so "Yellow" lands here through "low", while "Yellow Lead"
// becomes Lead because that row is tested first.
constexpr std::string_view kProg11[] = {"tape", "dust", "rust", "vinyl", "lofi", "grit", "crackle"};
// Row order is the priority between categories. "Sub Bass Pad" holds words of both Pad and Bass
// and becomes Pad, the earlier row; moving a row changes the names that programs get.
constexpr CategoryRow kProgTable[] = {
    {"Drums", kProg1}, {"FX", kProg2},    {"Keys", kProg3}, {"Bells", kProg4}, {"Brass", kProg5},    {"Vocal", kProg6},
    {"Pad", kProg7},   {"Pluck", kProg8}, {"Lead", kProg9}, {"Bass", kProg10}, {"Texture", kProg11},
};

}  // namespace

CategoryTable program_category_table() { return kProgTable; }

// The first row with any word found in the name wins, however many words a later row would match.
// An empty name, or one without any listed word, gets the default label.
std::string classify_by_keywords(std::string_view name, CategoryTable table, std::string_view default_label) {
  const std::string lower = text::to_lower(name);
  for (const CategoryRow& row : table)
    for (std::string_view k : row.keywords)
      if (lower.find(k) != std::string::npos) return std::string(row.label);
  return std::string(default_label);
}

// The name is asked first, and the file is measured only if the name gives no identity or one that
// could be kick or bass. When the measurement yields nothing, the identity from the name stands.
// Without a path the name alone decides.
SoundCategory sound_category(std::string_view name, const std::optional<fs::path>& sound) {
  using sound_identity::Family;
  std::optional<sound_identity::Identity> id = sound_identity::identity_from_name(name);
  // A name that says nothing, or only "808", is settled by what the sound
  // measures, as the library's scan stores it.
  if ((!id || sound_identity::kick_or_bass(*id)) && sound)
    if (auto heard = audio_engine::file_identity(*sound)) id = heard;
  // Unknown sounds carry a label but no family, so a caller can tell them from sounds identified
  // as percussion, whose label is the shorter "Perc".
  if (!id) return {"Percussion", std::nullopt};
  const auto label = [&]() -> std::string_view {
    // Several families share one label, such as Rim with Snare and both hats under Hat. The exact
    // family is returned beside the label, so that distinction is not lost.
    switch (id->family) {
      case Family::Kick:
        return "Kick";
      case Family::Snare:
      case Family::Rim:
        return "Snare";
      case Family::Clap:
        return "Clap";
      case Family::ClosedHat:
      case Family::OpenHat:
        return "Hat";
      case Family::Cymbal:
        return "Cymbal";
      case Family::Tom:
        return "Tom";
      case Family::Percussion:
        return "Perc";
      case Family::Bass:
        return "Bass";
      case Family::Tonal:
        return "Melodic";
      case Family::Vocal:
        return "Vocal";
      case Family::FX:
        return "FX";
      case Family::Loop:
        return "Loop";
    }
    return "Percussion";
  };
  return {std::string(label()), id->family};
}

// Builds Type-Category-Name. "Dusty_Vinyl" with "xtd" first classifies as Texture through "dust",
// is turned into Drums, and gives "Kit-Drums-Dusty Vinyl"; with "xty" it gives "Inst-Texture-Dusty
// Vinyl". The extension is compared exactly, so it must come in lower case and without its dot;
// anything else is typed "Prog".
std::string browser_name(std::string_view stem, std::string_view extension) {
  std::string_view type = "Prog";
  std::string category;
  if (extension == "xtd") {
    type = "Kit";
    category = classify_by_keywords(stem, kProgTable, "Drums");
    // A drum kit never files under Texture in the browser.
    if (category == "Texture") category = "Drums";
  } else {
    if (extension == "xty") type = "Inst";
    category = classify_by_keywords(stem, kProgTable, "Synth");
  }

  // Dashes separate the three parts of the result, so those inside the stem become spaces, as do
  // underscores. The keywords were already matched against the stem as it was given.
  std::string spaced(stem);
  for (char& c : spaced)
    if (c == '-' || c == '_') c = ' ';
  std::string cleaned;
  // Splitting and joining again collapses runs of blanks and trims the ends: "Deep__Sub - 01"
  // becomes "Deep Sub 01".
  for (std::string_view piece : split_white_space(spaced)) {
    if (!cleaned.empty()) cleaned.push_back(' ');
    cleaned.append(piece);
  }
  // A stem made only of separators, such as "--", leaves no pieces; it is then used unchanged so
  // that the name part is not blank.
  if (cleaned.empty()) cleaned = std::string(stem);
  return fmt::format("{}-{}-{}", type, category, cleaned);
}

// ---------------------------------------------------------------------------
// Kit content count

KitContentCounts count_kit_contents(const std::vector<std::string>& files) {
  KitContentCounts counts;
  for (const std::string& f : files) {
    const auto ext = lower_extension(fs::path(f));
    if (!ext) continue;
    // The tests form one chain, so a file adds to at most one count, and files of other kinds add
    // to none.
    if (is_program_extension(*ext))
      ++counts.programs;
    else if (is_sample_extension(*ext))
      ++counts.audio;
    else if (is_midi_extension(*ext))
      ++counts.patterns;
  }
  return counts;
}

// ---------------------------------------------------------------------------
// Builder Expansion.xml

namespace {

// Works on bytes with plain range checks, independent of the locale. Bytes of non-ASCII characters
// fall in no range and are dropped: "Café 88" becomes "caf88", and a name wholly in another script
// becomes empty.
std::string ascii_alnum_lower(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z')
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out.push_back(c);
  }
  return out;
}

}  // namespace

// The result is recorded in the caller's set, so identifiers are unique only among calls that
// share that set. With no manufacturer, "Dusty Kit" gives "com.custom.mpc.expansion.dustykit", and
// a second kit of that name gets "dustykit2" at the end.
std::string expansion_identifier(std::string_view name, std::string_view manufacturer, std::set<std::string>& used) {
  std::string maker = ascii_alnum_lower(manufacturer);
  if (maker.empty()) maker = "custom";
  std::string kit = ascii_alnum_lower(name);
  if (kit.empty()) kit = "expansion";
  const std::string base = fmt::format("com.{}.mpc.expansion.{}", maker, kit);
  std::string id = base;
  // Each numbered candidate is checked as well, since a kit called "Dusty Kit 2" may already have
  // taken "dustykit2"; the next one tried is then "dustykit3".
  for (unsigned n = 2; used.contains(id); ++n) id = fmt::format("{}{}", base, n);
  used.insert(id);
  return id;
}

// Each input character is handled once and the output is never scanned again, so the ampersands
// written here are not escaped a second time. Bytes of multi-byte UTF-8 characters pass through
// unchanged.
std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string expansion_xml(std::string_view title, std::string_view manufacturer, std::string_view identifier,
                          std::string_view artwork_file, std::string_view type) {
  // The placeholders are filled by position, and that order differs from the parameter order: the
  // identifier comes first and the artwork last. Keep the two in step when adding an element. The
  // plain <img> tag is also the exact text that named_cover searches for.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "\n"
      "<expansion version=\"1.0\">\n"
      "    <identifier>{}</identifier>\n"
      "    <title>{}</title>\n"
      "    <manufacturer>{}</manufacturer>\n"
      "    <version>1.0.0.0</version>\n"
      "    <type>{}</type>\n"
      "    <img>{}</img>\n"
      "    <directory></directory>\n"
      "    <separator>-</separator>\n"
      "</expansion>\n",
      xml_escape(identifier), xml_escape(title), xml_escape(manufacturer), xml_escape(type),
      xml_escape(artwork_file));
}

// The exact spelling is preferred; otherwise the folder is scanned for any casing of the name. If
// several casings exist, the first one the directory iteration yields is returned, and that order
// is unspecified. A folder that cannot be read gives no result.
std::optional<fs::path> find_expansion_xml(const fs::path& folder) {
  std::error_code ec;
  fs::path exact = folder / "Expansion.xml";
  // The status is that of the entry itself, so a symbolic link with this name is not accepted
  // here. A missing file simply fails the test and leads on to the scan.
  if (fs::is_regular_file(fs::symlink_status(exact, ec))) return exact;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!fs::is_regular_file(own_status(*it, sec)) || sec) continue;
    if (text::to_lower(lossy_utf8(it->path().filename().native())) == "expansion.xml") return it->path();
  }
  return std::nullopt;
}

// Gives the path the kit's Expansion.xml names as its cover, without checking that such a file
// exists. A missing or unreadable document, invalid UTF-8, or an absent or empty image element all
// give no result.
std::optional<fs::path> named_cover(const fs::path& folder) {
  const auto xml_path = find_expansion_xml(folder);
  if (!xml_path) return std::nullopt;
  std::ifstream in(*xml_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string xml = ss.str();
  if (in.bad() || !valid_utf8(xml)) return std::nullopt;
  const std::size_t open = xml.find("<img>");
  const std::size_t close = xml.find("</img>");
  // The 5 is the length of "<img>". In "<img>a.png</img>" the tags start at 0 and 10, so the text
  // is 10 - 0 - 5 = 5 characters long. A closing tag ahead of the opening one is rejected here, as
  // the subtraction below would wrap around.
  if (open == std::string::npos || close == std::string::npos || close < open + 5) return std::nullopt;
  const std::string_view inner = bare_file_name(std::string_view(xml).substr(open + 5, close - open - 5));
  if (inner.empty()) return std::nullopt;
  return folder / std::string(inner);
}

namespace detail {

// Reverses xml_escape in a single pass, so decoded text is not decoded again: "&amp;lt;" becomes
// "&lt;", not "<".
std::string xml_unescape(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(s.size());
  // The loop header has no increment because the step varies: a whole entity when one is
  // recognised, otherwise one byte.
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&')
      for (const auto& [entity, c] : kEntities)
        if (s.substr(i).starts_with(entity)) {
          out.push_back(c);
          i += entity.size();
          replaced = true;
          break;
        }
    // An ampersand that starts none of the five entities, as in "&#39;" or "R&B", is copied
    // literally.
    if (!replaced) out.push_back(s[i++]);
  }
  return out;
}

}  // namespace detail

}  // namespace expansion_builder

// The genre and kick-style catalogue: constants of the program, copied out
// whole on every call so that no caller's change reaches another.
#include <utility>

#include "auto_producer/auto_producer.h"

namespace auto_producer {

// Builds eight genre records in sequence, each inside its own brace block, and appends them to one
// vector that is returned by value. A block fills a fresh local record with its labels, tempo,
// kick styles, cover prompt and colours, then hands it over with a move. The order of the blocks
// is therefore the order callers see, and inserting one in the middle shifts every later index.
// Nothing is cached: each call rebuilds all the strings, so a caller that looks up several genres
// should hold one result. A reference into an unnamed result dangles once the full expression
// ends.
std::vector<GenreInfo> genre_catalog() {
  std::vector<GenreInfo> out;
  // Matches the eight blocks below, so the vector allocates once and no finished record is moved
  // again during growth. It is a hint and not a limit: a ninth genre would still be appended
  // correctly, at the cost of a reallocation.
  out.reserve(8);
  {
    // The braces around each block let every genre reuse the name g and start from an empty
    // record, so kick styles pushed for one genre can't carry over into the next.
    GenreInfo g;
    g.id = "afrobeat";
    g.name = "Afrobeats / Amapiano";
    g.badge = "AFROBEATS";
    // Adjacent string literals are joined with nothing between them, so the space before a closing
    // quote matters: here "deep log " and "drums." give "deep log drums.". Keep that space when
    // rewrapping long text.
    g.description =
        "Syncopated polyrhythms, organic wooden rimshots, crisp shakers, bouncy acoustic-hybrid kicks, and deep log "
        "drums.";
    // Low bound first, then high. Nothing here checks the order, or that the default tempo lies
    // between them; all eight genres keep both rules by hand, as with 98, 104 and 115 here.
    g.bpm_range = {98, 115};
    // Chosen by hand, not computed: the middle of 98 to 115 would be 106.5. Changing a range
    // therefore means looking at its default again.
    g.default_bpm = 104;
    // The values are positional: id, name, description, four floats, then a lower-case word.
    // Swapping two neighbours of the same type still compiles, so check the order when editing.
    // The first float follows the Hz figure in the description, here 60. Over the whole catalogue
    // the floats run 48 to 75, 2 to 8, 280 to 380 and 2.5 to 6.
    g.kick_styles.push_back({"punchy_afropop", "Punchy Afro-Pop Kick",
                             "Round 60Hz punch with crisp click, perfectly tucked under rolling shakers.", 60.0f, 5.0f,
                             320.0f, 4.5f, "tape"});
    // Where the description gives a band instead of one frequency, the number sits inside it: 48
    // within 45-52Hz.
    g.kick_styles.push_back({"amapiano_log", "Amapiano Log Kick",
                             "Heavy tuned sub-bass anchor (45-52Hz) with smooth wooden transient knock.", 48.0f, 3.5f,
                             300.0f, 4.0f, "tube"});
    g.kick_styles.push_back({"organic_wood", "Organic African Wooden Kick",
                             "Acoustic hardwood beater resonance, warm decay, and natural dynamic punch.", 68.0f, 4.0f,
                             350.0f, 5.0f, "clean"});
    g.kick_styles.push_back(
        {"afro_club_sub", "Modern Afro-Club Kick",
         "High-energy dancefloor thump with tight envelope and transparent brickwall limiter punch.", 55.0f, 6.5f,
         310.0f, 5.0f, "tape"});
    g.visual_prompt =
        "Afrobeats futuristic drum expansion cover art, glowing golden African tribal geometric patterns, emerald "
        "green and obsidian textures, 3D abstract wooden drums, cinematic studio lighting, 8k";
    // Three hex colours whose position matters: in every genre the third is the darkest, so a new
    // theme should keep that order.
    g.color_theme = {"#F59E0B", "#10B981", "#0F172A"};
    // The move hands over the strings and the style list instead of copying them. After it g has
    // no dependable contents, so this must stay the last statement of the block.
    out.push_back(std::move(g));
  }
  {
    GenreInfo g;
    g.id = "trap";
    g.name = "Modern Trap / Drill";
    g.badge = "TRAP";
    g.description = "Crushing tuned 808s, transient-clipped kicks, razor hi-hat rolls, and sharp snapping claps.";
    g.bpm_range = {130, 155};
    g.default_bpm = 140;
    g.kick_styles.push_back({"corvane_808_kick", "Hard Corvane 808 Kick",
                             "Classic clipping attack with high-pressure sub anchor tuned to slide over 808s.", 55.0f,
                             7.5f, 280.0f, 5.5f, "tape"});
    // The only style that uses "clip"; the others use "tape", "tube" or "clean". Code that
    // branches on this word needs a case for it even though one entry alone reaches it.
    g.kick_styles.push_back({"tight_puncher", "Short Punchy Puncher",
                             "Ultra-fast transient spike with zero unwanted sustain tail for modern hyper-speed beats.",
                             65.0f, 8.0f, 290.0f, 6.0f, "clip"});
    g.kick_styles.push_back({"drill_stomp", "Distorted Drill Stomp",
                             "Gritty odd-harmonic saturation with menacing low-end weight.", 50.0f, 6.0f, 310.0f, 4.0f,
                             "tube"});
    g.kick_styles.push_back({"tovrim_heavy", "Heavy Tovrim Thump",
                             "Deep 50Hz fundamental with aggressive presence snap for massive stadium punch.", 50.0f,
                             7.0f, 300.0f, 5.0f, "tape"});
    g.visual_prompt =
        "Modern dark trap drum machine expansion album art, obsidian black chrome, violet ultraviolet neon glow, "
        "metallic 808 speaker cone, cinematic smoke, hyper-detailed 8k";
    g.color_theme = {"#8B5CF6", "#06B6D4", "#09090B"};
    out.push_back(std::move(g));
  }
  {
    GenreInfo g;
    g.id = "boombap";
    g.name = "Boom Bap / Golden Era";
    g.badge = "BOOM BAP";
    g.description =
        "Warm tape compression, 12-bit gritty sampling crunch, dusty vinyl texture, and fat acoustic thumps.";
    g.bpm_range = {84, 96};
    g.default_bpm = 90;
    // Style ids are unique across the whole catalogue, not just within their genre, though nothing
    // enforces it. A new id should be compared with those of all genres.
    g.kick_styles.push_back({"halbrek_dusty", "Halbrek Dusty Thump",
                             "Heavy 75Hz acoustic body soaked in reel-to-reel magnetic tape saturation.", 75.0f, 4.5f,
                             360.0f, 3.5f, "tape"});
    g.kick_styles.push_back({"mpc3000_crunch", "MPC 3000 Classic Kick",
                             "Warm analog converter coloration with punchy mid-range knock that cuts any sample loop.",
                             70.0f, 5.0f, 340.0f, 4.0f, "tube"});
    g.kick_styles.push_back({"layered_acoustic", "Fat Layered Acoustic Kick",
                             "Deep live drum room thud combined with snappy leather beater attack.", 65.0f, 4.0f,
                             380.0f, 4.5f, "clean"});
    g.visual_prompt =
        "Classic 90s hip hop sampler cover art, vintage MPC drum pads, warm retro amber analog lighting, vinyl records "
        "texture, gritty studio atmosphere";
    g.color_theme = {"#D97706", "#78350F", "#18181B"};
    out.push_back(std::move(g));
  }
  {
    GenreInfo g;
    g.id = "rnb";
    // Display text: it holds a bare ampersand and slashes, so it needs escaping in XML and would
    // split a file path. The id has neither character.
    g.name = "R&B / Soul / Neo-Soul";
    g.badge = "R&B";
    g.description = "Plush pillowy kicks, velvet low end, acoustic rimshots, silky finger snaps, and organic shakers.";
    g.bpm_range = {72, 92};
    g.default_bpm = 82;
    // This genre and those after it have two styles each, while the earlier ones have three or
    // four, so a loop must go by the size of the list and not by a fixed count.
    g.kick_styles.push_back({"silky_heartbeat", "Silky Heartbeat Kick",
                             "Pillowy 58Hz sub warmth with ultra-smooth attack that leaves vocal space wide open.",
                             58.0f, 2.5f, 320.0f, 4.0f, "tube"});
    g.kick_styles.push_back({"plush_soul", "Plush Soul Kick",
                             "Warm wooden roundness, gentle even-harmonic richness, and velvety decay.", 62.0f, 3.0f,
                             340.0f, 3.5f, "clean"});
    g.visual_prompt =
        "Smooth R&B soul music album artwork, deep burgundy and warm gold gradients, velvet texture, neon typography, "
        "dusk studio lighting";
    g.color_theme = {"#EC4899", "#BE185D", "#1E1B4B"};
    out.push_back(std::move(g));
  }
  {
    GenreInfo g;
    g.id = "lofi";
    g.name = "Lo-Fi Hip-Hop";
    g.badge = "LO-FI";
    g.description = "Warm wow & flutter, bandpass filtered mellow kicks, cassette warmth, and relaxed swing.";
    g.bpm_range = {70, 85};
    g.default_bpm = 78;
    // Holds the catalogue's lowest second and fourth floats, 2.0 and 2.5. The 7kHz roll-off is
    // stated only in the description; no number in the entry carries it.
    g.kick_styles.push_back({"mellow_filtered", "Filtered Mellow Kick",
                             "Sub-heavy 50Hz thud with top-end rolled off above 7kHz for dreamy relaxation.", 50.0f,
                             2.0f, 350.0f, 2.5f, "tape"});
    g.kick_styles.push_back({"cassette_flutter", "Warm Cassette Kick",
                             "Gentle magnetic tape flutter with saturated low-mid harmonics.", 55.0f, 3.0f, 320.0f,
                             3.0f, "tape"});
    g.visual_prompt =
        "Lo-Fi chill beats cover art, cozy anime style dusk room, vintage cassette player, pastel purple and teal "
        "neon, raining window";
    g.color_theme = {"#A78BFA", "#6EE7B7", "#1F2937"};
    out.push_back(std::move(g));
  }
  {
    GenreInfo g;
    g.id = "pop_club";
    g.name = "Pop / Dance / Club";
    g.badge = "POP / CLUB";
    g.description =
        "Driving 4x4 or syncopated punch, maximum dynamic loudness, wide stereo claps, and radio-ready air.";
    g.bpm_range = {118, 128};
    g.default_bpm = 124;
    g.kick_styles.push_back(
        {"top40_driver", "Top 40 Driving Kick",
         "Pumping 62Hz dancefloor anchor with bright transient click that punches through dense synths.", 62.0f, 6.0f,
         290.0f, 5.5f, "clean"});
    // The 52 here is the entry's frequency, not the 300Hz of the description, which names a notch.
    // The equal 300 in the third place is no proof of a link, as other styles have it without
    // mentioning a notch.
    g.kick_styles.push_back({"club_pumper", "Club Sub Pumper",
                             "Extended low end with surgical 300Hz notch and brickwall limiter loudness.", 52.0f, 7.0f,
                             300.0f, 6.0f, "tape"});
    g.visual_prompt =
        "Modern pop EDM music festival artwork, iridescent holographic liquid chrome, bright laser beams, sleek "
        "typography, ultra-high resolution";
    g.color_theme = {"#3B82F6", "#F43F5E", "#030712"};
    out.push_back(std::move(g));
  }
  {
    GenreInfo g;
    g.id = "latin_dembow";
    g.name = "Latin / Reggaeton / Dembow";
    // The badge differs from the id, latin_dembow, so it can't be derived by upper-casing the id
    // and has to be set separately.
    g.badge = "REGGAETON";
    g.description = "High-octane dembow syncopation, punchy round kick stomps, piercing rimshots, and tropical energy.";
    // Ranges overlap between genres, so a tempo doesn't identify one: 92 fits this genre, boombap
    // and rnb alike.
    g.bpm_range = {90, 105};
    g.default_bpm = 96;
    g.kick_styles.push_back({"dembow_puncher", "Dembow Puncher",
                             "Fast 65Hz punch that drives the signature perreo bounce with zero muddiness.", 65.0f,
                             6.5f, 320.0f, 5.0f, "tape"});
    g.kick_styles.push_back({"perreo_heavy", "Heavy Perreo Kick",
                             "Sub-weighted stomp with immediate decay for massive club sound system pressure.", 52.0f,
                             5.5f, 300.0f, 4.5f, "tube"});
    g.visual_prompt =
        "Latin urban reggaeton cover art, vibrant tropical neon sunset, hot magenta and electric cyan, bold metallic "
        "lettering";
    g.color_theme = {"#F97316", "#06B6D4", "#18181B"};
    out.push_back(std::move(g));
  }
  {
    GenreInfo g;
    g.id = "house_garage";
    g.name = "House / UK Garage";
    g.badge = "HOUSE";
    g.description = "Classic 909 analog punch, swung 2-step 16th hats, snappy rim claps, and warm deep sub-bass.";
    g.bpm_range = {124, 134};
    g.default_bpm = 128;
    g.kick_styles.push_back({"classic_909", "Classic 909 Analog Kick",
                             "Authentic pitch-envelope drop with tuned analog body and tight transient snap.", 56.0f,
                             6.0f, 300.0f, 4.5f, "tape"});
    g.kick_styles.push_back({"garage_2step", "2-Step Swung Garage Kick",
                             "Bouncy transient with short decay tailored for fast swung shuffle rhythms.", 60.0f, 5.5f,
                             330.0f, 5.0f, "clean"});
    g.visual_prompt =
        "Underground club house music cover, warehouse rave laser lights, smoky atmosphere, industrial typography, "
        "dark neon aesthetic";
    g.color_theme = {"#84CC16", "#3B82F6", "#09090B"};
    out.push_back(std::move(g));
  }
  // Returning the local by name lets the vector be moved or built in place, so the records aren't
  // copied on the way out.
  return out;
}

}  // namespace auto_producer

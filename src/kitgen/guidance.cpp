// The drum-direction guidance that travels, unchanged, in every kit prompt.
// It is content for the model, never parsed by the engine. Its lines end in
// CR LF; it opens with a line feed so it starts on the line after the style,
// and one more line feed separates its four sections.
#include <string>
#include <string_view>

#include "kitgen/kitgen.h"

namespace kitgen {

namespace {

// clang-format off
const std::string_view kDrumDirection[] = {
    R"(# Drum direction)",
    R"()",
    R"(Meet the producer where they start. Some arrive with a fresh idea and only a mood, some name one specific sound they want to build around, and some ask for help choosing drums that complement a beat they already have. Turn everyday words such as dusty, hard, soft, warm and bouncy into a short sample-selection brief: dusty points to worn transients, vinyl noise and rounded highs; hard to fast attacks, loud peaks and a tight snare; soft to gentle attacks, brushed or muted hits and shorter tails; warm to full low mids, darker hats and a round kick; bouncy to short swung hats, ghost notes and percussion with a clear pulse. Say for each role which body, attack, length, brightness and room it should have, and which sounds should stay out of the kit. Keep the brief to a few concrete lines and let it decide every pick.)",
    R"()",
    R"(Choose one cohesive palette from the evidence in the list: file names, folders, categories, durations, notes, tempo and brightness. A standard kit needs a kick foundation, contrasting snare or clap, closed and open hats, and percussion that leaves space. Respect percussion-only requests. Prefer tonal drums whose notes are compatible with the kit's root, keep one clear low-end anchor, and avoid overlapping long low-end tails between the kick, the 808 and any bass or sub layer. Do not equate a shared genre with guaranteed compatibility. Two sounds from the same genre folder can still clash in key, in length or in the frequency range they fill, and two sounds from different folders can sit together perfectly; judge the pair, not the label. When the brief names a reference sound, build the rest of the kit around it rather than around the genre.)",
    R"()",
    R"(Use only real sample IDs from the supplied pool. Never invent files, listening results, measured quality or processing that did not happen; describe a sound only by what its listed data shows, and say so plainly when the data cannot answer a question. If the model is unavailable, return an actionable error rather than silently selecting the first files. Audit the kit before export: count the core roles, check tonal compatibility against the root and the kick and 808 pairing, and enforce strict matching whenever the user asked for it, refusing the kit instead of exporting a weaker one. After generation the user auditions the kit, rates sounds and replaces single pads or zones; leave them that room instead of presenting the kit as final, and treat a low rating as a reason to avoid that sound in the next kits.)",
    R"()",
    R"(Library statistics and model discovery are read-only: they report what the library and the language-model server hold and change nothing. Generation writes the kit to the output folder the user chose and to nothing else, and it records the kit in the history so that recently used sounds can rest. Installing a kit on a device needs the user's own choice of destination: never pick a drive or a software folder on their behalf. A host shell, web browsing and media-generation tools are not available in this context, so do not offer or plan steps that would need them.)",
};

// The thresholds below are prose, and this file computes nothing from them, so changing one here
// changes only what the model reads. Two rules are easy to mix up. The sub-bass rule needs both
// conditions: a layer 5 Hz away from Q0 lasting 0.5 seconds is to be replaced, while one 5 Hz away
// lasting 0.3 seconds, or 3 Hz away lasting 2 seconds, may stay. The harmonic floors also differ:
// 0.78 is too low for a tonal layer against its Q0, where the floor is 0.80, but enough for a
// tonal pad against the root, where it is 0.75.
const std::string_view kCurationGuard[] = {
    R"(# Sample Curation & Pre-Pad Anti-Clash Guard Skill)",
    R"()",
    R"(## Purpose)",
    R"()",
    R"(Curate the kit between picking the sounds and assigning them to pads. This guard enforces the duration policy of the chosen curation mode and the anti-clash rules below, so that no pad, and no layer of a pad, fights another for the same space in the mix. It runs on every generated kit, before the quality audit and before anything is written, and it reports each change it makes in one line.)",
    R"()",
    R"(## Duration modes)",
    R"()",
    R"(- short_one_shots (the default): one-shots of at most 2.0 seconds. Long loops and stems are excluded from the pool. A longer sample that must stay is transient-aligned and cut to 2.0 seconds with a 30 ms cosine fade-out on the exported copy; library files are never modified. This mode suits drum pads that are played as hits and keeps the kit small and punchy.)",
    R"(- extended_samples: sounds of up to 8.0 seconds for vocal phrases, chord swells, cymbal tails and 808 sustains of 1.5 to 8.0 seconds. Long sounds belong on melodic, cymbal and FX pads, while kick, snare, clap and closed-hat transients stay tight. Nothing is cut in this mode, so a pad keeps its full tail.)",
    R"(- loops_and_truncate: loops, breaks and stems are allowed. Each is aligned to its first strong onset and cut to max_duration_sec (2.0 seconds by default) with a 1.5 ms fade-in and a 30 ms cosine fade-out, so that a loop can be played as a phrase from one pad without a click at either end.)",
    R"()",
    R"(## Intra-pad guard (64-zone and multi-layer pads))",
    R"()",
    R"(- A kick pad's layers carry no 808, bass, vocal, synth or loop, and a bass pad's layers carry no kick.)",
    R"(- On kick and bass pads, layers Q1 to Q3 add no competing long sub-bass fundamental: a layer whose pitch lies more than 4 Hz from Q0 and that lasts longer than 0.45 seconds is replaced.)",
    R"(- Tonal layers of a pad keep a harmonic compatibility of at least 0.80 with Q0: unison, octave or fifth.)",
    R"(- Without four distinct non-clashing samples, reuse Q0 and shade it with velocity, filter or pitch instead of filling a zone with a clashing sound.)",
    R"(- Layer roles follow the quadrants: Q0 body or fundamental, Q1 open or sizzle, Q2 muted or ghost, Q3 accent or rim; a preset's own layer roles take precedence.)",
    R"()",
    R"(## Inter-pad curation)",
    R"()",
    R"(- Every pad 0 to 15 is checked against the role of its slot in the active pad preset, and a sound that does not fit the slot's role is replaced by one that does.)",
    R"(- A file that already sits on an earlier pad is replaced on the later pad, so the kit never repeats a sound.)",
    R"(- Pad 0 and the bass pad are checked against sub-band masking: the kick and the 808 must not sit on the same low fundamental.)",
    R"(- Tonal pads (bass, synth, vocal) are checked against the kit's root key and kept at a compatibility of at least 0.75.)",
    R"(- Replacements are taken from the same filtered pool the kit was chosen from; among fitting candidates the best-rated one wins, and a replacement never repeats a file that is already in the kit.)",
    R"(- A problem without a fitting replacement is left in place and shows in the quality report; never swap in a sound of another role just to silence a warning.)",
    R"()",
    R"(## Tool)",
    R"()",
    R"(POST /api/agent/curate-kit runs this curation pass and an optional truncation on a kit that the caller sends, and returns selected_samples, quadrant_samples, curation_report and quality_report. The curation report counts the role, harmonic, sub-bass, intra-pad and duplicate repairs and lists one action line per repair. When the exporter shortens samples, the report also carries the number of shortened samples and one more action line saying to which length they were cut.)",
    R"()",
    R"(Read the two reports together before describing a kit: the quality report gives the tonal root, the share of compatible tonal sounds, the category counts, the missing core categories and whether the kick and the 808 are decoupled; the curation report says what was already repaired. Describe remaining problems as suggestions for the user, such as adding sounds of a missing category to the library.)",
};

// The limits in this section overlap, so an edit to one should be weighed against the others.
// Eight source files of 64 MB already reach the 512 MB total, and five sounds of 120 seconds
// already reach the ten minutes of decoded audio, both far below the 128 sounds a package may
// hold. At sixteen pads to a bank, 128 sounds fill eight banks. The number of destinations is
// typed into the sentence and not derived from a list, so it has to be updated by hand when that
// number changes.
const std::string_view kDestinations[] = {
    R"(# Kit destinations and portable drum kits)",
    R"()",
    R"(Use the portable-kit tools when the user wants a kit for a destination other than an MPC program. There are 16 registered destinations, each with its delivery mode and its own per-device import instructions. Only the MPC destination has a native preset writer; every other destination receives sample imports, and the user saves the kit in the target product afterwards. Say which of the two applies before exporting, so the user knows what is left to do on the device.)",
    R"()",
    R"(Importing keeps the order of the kit manifest, checks for missing references and refuses any reference that points outside the chosen folder. A folder without a manifest is imported in file-name order. Imported sounds land on pads in that order, sixteen to a bank, and nothing is renamed in the source folder.)",
    R"()",
    R"(Destinations fall into a few delivery modes: a native program written by this application (MPC), a folder of numbered samples with a pad map that the target product imports, and a folder for devices that load one sound per slot. Each destination's IMPORT.txt tells the user, step by step, how to bring the kit into that product and where to save it there.)",
    R"()",
    R"(Exporting accepts mono or stereo WAV from 8 to 192 kHz and 16-bit PCM AIFF, converts every sound to 44.1 kHz 16-bit PCM, and writes numbered samples, kit.json, pad-map.csv and IMPORT.txt. A sound may last 12 seconds for OP-1 (mono AIFF), 20 seconds for OP-XY and 120 seconds elsewhere. Sounds are never trimmed or dropped silently: a sound that breaks a limit stops the export with a message that names it and the limit it broke.)",
    R"()",
    R"(Limits: 128 sounds per portable package, 16 for the simple MPC preset builder, 64 MB per source file, 512 MB total source audio, ten minutes decoded audio per kit.)",
    R"()",
    R"(Kit names stay within an 80-byte budget that never cuts a UTF-8 character; a name with nothing usable left becomes Untitled Kit.)",
    R"()",
    R"(MPC hardware and download compliance:)",
    R"(- A kit folder holds only Expansion.xml, the one cover image it names, the kit's .xtd file and its _[TrackData] folder.)",
    R"(- WAV files in the kit are 16-bit PCM at 44,100 or 48,000 Hz with one or two channels.)",
    R"(- The .xtd header and its version numbers follow the standard kit or the 64-zone kit exactly.)",
    R"(- Every layer of every pad is active.)",
    R"(- Sample references are bare file names, never paths.)",
    R"(- Every pad that carries a sound has a non-zero colour.)",
    R"(- Kits written by older versions are repaired when they are exported again.)",
    R"(- The download tool zips a kit into the user's Downloads folder.)",
};

// This section leans on terms that earlier ones introduce: the quadrants and Q0 are explained in
// kCurationGuard, and the brief comes from kDrumDirection. Renaming a term there means renaming it
// here too, or the model reads two words for one thing. The groove count is plain text beside the
// list of names, eleven of each, so adding or removing a groove means editing both. The two
// endpoint paths, here and in kCurationGuard, are also literal text, so the compiler cannot notice
// if they stop matching a route.
const std::string_view kAudition[] = {
    R"(# Continuous kit audition and matching pad replacement)",
    R"()",
    R"(The user interface plays 11 four-bar grooves to audition a kit: Boom Bap, Trap, Drill, Afrobeats, House, R&B, Lo-Fi, Pop/Club, Dembow, Garage and Amapiano. Each groove follows the tempo the user sets and loops cleanly after the final bar. Playback keeps running through hovering, rating and pad replacement until the user stops it, so the kit can be judged in context while it changes.)",
    R"()",
    R"(Pad replacement goes through POST /api/swap-pad. It chooses a same-category sound that the kit does not use yet, ranked by harmonic compatibility and by kick and bass compatibility. When no matching sound exists it says so instead of substituting another instrument. Playback is a capability of the user interface, not an HTTP audio transport: never offer to stream audio through the API.)",
    R"()",
    R"(While the groove plays, the user can trigger pads with the computer keys or a MIDI controller, rate the sound under the cursor and ask for a replacement of the pad that does not fit. A replacement keeps the pad's role and its place in the layout, so the groove goes on with the new sound on the next bar. In a 64-zone kit a single zone can be replaced the same way; the new zone keeps its quadrant and its articulation role, and a new Q0 also becomes the pad's main sound.)",
    R"()",
    R"(When advising on replacements:)",
    R"(- Name the pad and the reason the current sound does not sit well, in the words of the brief: too long, too bright, off key, masking the kick.)",
    R"(- Prefer sounds the user rated well and sounds that have rested for a few kits over sounds heard in the last kits.)",
    R"(- Keep the kick and the 808 decoupled after every change, and keep tonal pads in the kit's key.)",
    R"(- Suggest another groove when the current one hides the problem, for example a sparse Boom Bap pattern to judge a snare's tail or a busy Afrobeats pattern to judge percussion spacing.)",
    R"(- Once the kit sits well, remind the user that it is already written to the output folder and that an edited kit is written again when it is synced.)",
};

// clang-format on

template <std::size_t N>
void append_section(std::string& out, const std::string_view (&lines)[N]) {
  // N is deduced from the array passed in, so sections of different lengths share this function
  // and a row can be added without touching a count. Each row becomes one output line, and an
  // empty row becomes a blank one. The comma between rows matters: without it the compiler joins
  // the two neighbouring literals into a single row, with no error, and the line break between
  // them is lost. Copying a view into the loop variable copies a pointer and a length, not the
  // text.
  for (auto line : lines) {
    // The view knows its own length, so exactly the characters of the row are appended. Whatever
    // out already holds is kept, which lets the caller build the text section by section.
    out += line;
    // The ending is added here because the rows are raw literals, where a backslash sequence would
    // stay as visible characters. The last row gets it as well, so a section always finishes on a
    // complete line and the caller can add its separator directly. A row must therefore not carry
    // an ending of its own, or an extra blank line would appear.
    out += "\r\n";
  }
}

}  // namespace

// Returns the same string object on every call, so callers can hold the reference without copying
// for as long as static objects live. The string is const and takes no arguments, so nothing that
// varies from kit to kit can be put into it; such data has to be added by the caller to its own
// string.
const std::string& drum_guidance_text() {
  // The lambda runs once, on the first call, and C++ makes other threads that arrive during that
  // call wait until it has finished. It exists so that a const string can be built in several
  // steps. If an allocation throws, the static stays uninitialised and the next call builds it
  // again from the start.
  static const std::string text = [] {
    // This is a lone line feed without a carriage return, so the text begins with LF, then the
    // first heading, then CR LF.
    std::string t = "\n";
    append_section(t, kDrumDirection);
    // The previous section already ended its last line with CR LF, so this single line feed yields
    // one blank line before the next heading: the bytes run CR LF LF and then the # of the
    // heading. Dropping it would put the heading directly under the previous paragraph.
    t += "\n";
    append_section(t, kCurationGuard);
    t += "\n";
    append_section(t, kDestinations);
    t += "\n";
    // No separator follows the last section, so the text ends with the CR LF of its final row.
    // Anything a caller appends starts on a new line, but without a blank line in between.
    append_section(t, kAudition);
    return t;
  }();
  return text;
}

}  // namespace kitgen

// Polishing an exported kit: every pad the program plays is re-mastered into
// the kit's sample folder, files no pad uses any more are pruned, and the
// programs are rewritten to match. The polish is one operation a producer
// starts from the enhancer; the route only decodes the request, calls
// polish_kit and encodes the outcome.
//
// A kit of the engine's is rebuilt in a folder transaction and swapped in
// whole; a folder of the producer's is written in place, file by file, each
// noted as the engine's just before it is published. Each source is decoded
// once; files with distinct destinations that no other file of the request
// reads are rendered in parallel (the writer's dither depends only on the
// sample index, so the bytes are the same in any order).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/enhancer_job_replies.h"
#include "records/enhancer_requests.h"
#include "records/pad_preset.h"
#include "records/sample_info.h"

namespace db {
struct LibraryDb;
}

namespace ops {

struct PolishedName {
  std::string name;       // the pad's sample name
  std::string file_name;  // name + ".wav"
};

// The pad file of a source at a position (from 0): a stem that already starts
// with "NNN_" (after any "_polished" endings are removed) is kept, anything
// else becomes position + 1 in three digits, "_" and the sanitised stem.
PolishedName polished_sample_name(const std::filesystem::path& source, std::size_t position);

// A record that was not polished, and why.
using PolishFailure = records::FileFailure;
using PolishKitOutcome = records::PolishedKit;

// Re-masters the pads of the kit folder `req.kit_dir` into its track-data
// folder, prunes files that no pad uses, rewrites the .xtd, writes or removes
// the .xpm and removes the previews folder. A pad whose sound cannot be
// decoded keeps its pad file, or is left empty: a file that is no sound is
// never copied into the kit. A missing kit folder is an error.
// The programs play `layout` (the kit's own, none for the exporter's notes
// and groups); `layout_not_held` heads the outcome's list of what of it they
// cannot hold. Only the sounds the program plays go into the sample folder:
// the zones of a 64-zone kit (each pad then names its zone's file), else the
// pads.
PolishKitOutcome polish_kit(const records::PolishKitRequest& req, const records::PadTopographyPreset* layout = nullptr,
                            std::vector<std::string> layout_not_held = {});
// The same along the layout the kit was built with, as a sync does
// (kitgen::kit_layout_of): the active one only when the library kept none for
// its folder, and from then on the folder keeps that one. What of the kit's
// own layout could not be found heads layout_not_held, and a failure to keep
// the layout ends it.
PolishKitOutcome polish_kit(const records::PolishKitRequest& req, const db::LibraryDb& library,
                            const records::PadTopographyPreset& active);

}  // namespace ops

// The enhancer's two many-file jobs: polishing every pad of an exported kit in
// place (and bringing its programs and sample folder back in line), and
// enhancing a list of samples into named files of one folder.
//
// Both run inside the request and answer when every file is written. Each
// source is decoded once; files with distinct destinations that no other file
// of the request reads are rendered in parallel (the writer's dither depends
// only on the sample index, so the bytes are the same in any order).
#pragma once

#include <boost/json/object.hpp>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "records/enhancer_requests.h"
#include "records/pad_preset.h"

namespace server {

struct PolishedName {
  std::string name;       // the pad's sample name
  std::string file_name;  // name + ".wav"
};

// The pad file of a source at a position (from 0): a stem that already starts
// with "NNN_" (after any "_polished" endings are removed) is kept, anything
// else becomes position + 1 in three digits, "_" and the sanitised stem.
PolishedName polished_sample_name(const std::filesystem::path& source, std::size_t position);

// Re-masters the pads of the kit folder `req.kit_dir` into its track-data
// folder, prunes files that no pad uses, rewrites the .xtd, writes or removes
// the .xpm and removes the previews folder. The reply carries the updated
// sample records, counts the pads that were polished and names every record
// that was not ("partial"; "error" when no pad was). A pad whose sound cannot
// be decoded keeps its pad file, or is left empty: a file that is no sound is
// never copied into the kit. A missing kit folder answers an error.
// The programs play `layout` (the kit's own, none for the exporter's notes
// and groups); `layout_not_held` heads the reply's list of what of it they
// cannot hold. Only the sounds the program plays go into the sample folder:
// the zones of a 64-zone kit (each pad then names its zone's file), else the
// pads.
boost::json::object polish_kit_handler(const records::PolishKitRequest& req,
                                       const records::PadTopographyPreset* layout = nullptr,
                                       std::vector<std::string> layout_not_held = {});

// Enhances each existing, readable source into the output folder under a
// templated name numbered per instrument. Sources are never written: an
// output that names one of the request's sources is dropped. The reply names
// every input that was not written with its reason ("partial", or "error"
// when none was), and its results and count are the files left on disk.
boost::json::object enhancer_batch(const records::EnhancerBatchPayload& req);

}  // namespace server

// Which sound a kit record stands for. When the exporter shortens a sample it
// writes the cut version into the kit folder and the record takes that copy's
// path ("<Kit>/<Kit>_[TrackData]/NNN_<name>.<ext>", or "<Kit>/NNN_<name>.<ext>"
// for 2.x targets). The copy is still the same sound as its source: every rule
// that forbids repeating a sound in a kit looks through it to the source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/sample_info.h"

namespace kitgen::detail {

// The part of a pad copy's file name after its number prefix: a source and
// every pad copy made of it give the same text.
std::string copy_name_key(std::string_view filepath);

// Whether `filepath` names a pad copy in a kit folder: a file name of three or
// more digits and "_" before the rest, in a folder "<K>_[TrackData]" that lies
// in a folder "<K>", or, when `kit_folder` is given, directly in a folder of
// that name.
bool is_pad_copy(std::string_view filepath, std::string_view kit_folder = {});

// For each record, the path of the sound it stands for: its own path, or for a
// pad copy the path of the pool sound it was copied from when the pool holds
// one (a sound of the record's category first, else the first in pool order).
std::vector<std::string> sound_identities(const std::vector<records::SampleInfo>& records,
                                          const std::vector<records::SampleInfo>& pool,
                                          std::string_view kit_folder = {});

}  // namespace kitgen::detail

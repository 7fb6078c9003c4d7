// libFuzzer target for the two readers of track-data programs (.xtd): the
// importer of portable kits and the expansion builder's reader. The first
// byte chooses whether the rest is the file as it stands or a text that is
// compressed first, so that the header and JSON stages past the gzip layer
// are reached. Either reader fails with a message or gives what it promises;
// the importer lists only regular files inside the kit.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "expansion_builder/detail.h"
#include "kit_folder.h"
#include "kit_formats/kit_formats.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::KitFolder folder("Kit_[TrackData]");
  if (size == 0) return 0;
  const fs::path program = folder.kit / "Kit.xtd";
  if (data[0] & 1) {
    gzFile z = gzopen(program.c_str(), "wb1");
    gzwrite(z, data + 1, static_cast<unsigned>(size - 1));
    gzclose(z);
  } else {
    folder.write("Kit.xtd", data + 1, size - 1);
  }

  auto imported = kit_formats::import_folder(folder.kit.string());
  if (imported)
    folder.check_import(imported->serialize());
  else if (imported.error().empty())
    std::abort();

  auto track = expansion_builder::detail::read_track_file(program);
  if (track) {
    // The header is everything before the document's opening brace.
    if (track->header.find('{') != std::string::npos || !track->document.is_object()) std::abort();
  } else if (track.error().kind == expansion_builder::detail::ReadFailure::Io) {
    std::abort();  // the file is there and readable
  }
  return 0;
}

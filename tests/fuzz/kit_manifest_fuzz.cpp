// libFuzzer target for the portable-kit manifest: the bytes become kit.json in
// a real kit folder and the importer reads it back. Whatever the manifest says,
// the import either fails with a message or lists only regular files inside
// the kit, by their canonical paths; a reference that climbs out, an absolute
// path or a link out of the kit never gets through.
#include <cstdint>
#include <cstdlib>

#include "kit_folder.h"
#include "kit_formats/kit_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::KitFolder folder("Samples");
  folder.write("kit.json", data, size);
  auto r = kit_formats::import_folder(folder.kit.string());
  if (!r) {
    if (r.error().empty()) std::abort();
    return 0;
  }
  folder.check_import(r->serialize());
  return 0;
}

// Reply records of the portable kit package: the kit destinations of the
// catalogue, and what an export wrote or an import read back. The exporter and
// importer fill them; the HTTP routes and the command-line switches encode
// them with the same serialize().
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace records {

// One kit destination. `kind` is "native" (MPC drum expansion), "samples"
// (numbered WAV package) or "aiff" (numbered mono AIFF package).
struct KitFormat {
  std::string id;
  std::string name;
  std::string group;
  std::string kind;
  std::string delivery;
  std::string instructions;
  std::string reference;
  std::uint32_t max_sample_seconds = 0;

  // The eight keys in declaration order.
  boost::json::object serialize() const;
  bool operator==(const KitFormat&) const = default;
};

// {"status":"success","formats":[...]}.
struct KitFormatCatalog {
  std::vector<KitFormat> formats;

  boost::json::object serialize() const;
};

// A finished export: the kit's folder, what the destination takes it as, and
// the names the folder holds, read back from disk (folders end in "/").
struct KitExport {
  std::string output_folder;
  std::string format_id;
  std::string delivery;
  bool native_preset = false;
  std::uint64_t sample_count = 0;
  std::string instructions;
  std::vector<std::string> files;

  // status, output_folder, format_id, delivery, native_preset, sample_count,
  // instructions, files.
  boost::json::object serialize() const;
};

// A kit folder read back: status, kit_name, format_id, sample_paths.
struct KitImport {
  std::string kit_name;
  std::string format_id;
  std::vector<std::string> sample_paths;

  boost::json::object serialize() const;
};

}  // namespace records

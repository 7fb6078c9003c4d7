// Reply records of the expansion builder: naming themes, the kit folders found
// below a source folder, and the build job's progress with one summary per
// converted kit. BuildProgress is also the job's shared state, read by the
// status route and changed by the cancel route.
#pragma once

#include "records/encode.h"
#include "records/file_reasons.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct ThemeInfo {
  std::string id;
  std::string label;
  std::vector<std::string> keywords;
  std::vector<std::string> names;

  boost::json::object serialize() const;
  bool operator==(const ThemeInfo&) const = default;
};

struct KitSource {
  std::string name;
  std::string path;
  std::uint64_t sample_count = 0;
  std::uint64_t patch_count = 0;
  std::uint64_t midi_count = 0;

  boost::json::object serialize() const;
  bool operator==(const KitSource&) const = default;
};

// A program reference that the build could not bring into the expansion (a
// path to a file outside the kit) and left as it was.
struct UnresolvedReference {
  std::string program;    // the program file, relative to the expansion folder
  std::string reference;  // the reference as the program holds it

  boost::json::object serialize() const;
  bool operator==(const UnresolvedReference&) const = default;
};

// A program reference the build brought to a sound other than the one it
// named as written, and why: a sound copied in from outside the kit, or the
// kit's sound of that name in another letter case.
struct RelinkedReference {
  std::string program;    // the program file, relative to the expansion folder
  std::string reference;  // the reference as the kit's program held it
  std::string sample;     // the sound it plays now, relative to the expansion folder
  std::string reason;

  boost::json::object serialize() const;
  bool operator==(const RelinkedReference&) const = default;
};

// A file or folder of a kit that the expansion carries under another name,
// because a memory card cannot hold the name it had (text/card_names.h).
struct CardRename {
  std::string from;  // as the kit names it, relative to the kit folder
  std::string to;    // the name it has instead (the file may have moved, into a sample folder)

  boost::json::object serialize() const;
  bool operator==(const CardRename&) const = default;
};

// A kit the build could not finish, and why; nothing of it is left in the
// target.
struct KitFailure {
  std::string name;
  std::string reason;

  boost::json::object serialize() const;
  bool operator==(const KitFailure&) const = default;
};

// Something of a kit that is not in its expansion, or is there but on no pad,
// and why: a sound past the pad limit, a file that is not audio, an older
// copy of a program.
using LeftOutItem = LeftOutFile;

struct KitBuildSummary {
  std::string name;
  std::optional<std::string> display_name;  // only when it differs from name
  std::uint64_t programs = 0;
  std::uint64_t samples = 0;
  std::uint64_t midi = 0;
  std::uint64_t renamed = 0;
  std::string artwork_status;
  std::vector<UnresolvedReference> unresolved_references;
  // Samples a program names that are not in the expansion.
  std::vector<UnresolvedReference> missing_samples;
  std::vector<RelinkedReference> relinked_references;
  std::vector<LeftOutItem> left_out;
  // Why the cover the producer asked for is not the one written; none when it is.
  std::optional<std::string> artwork_note;
  // The side in pixels of the square cover written, as read back from it.
  std::optional<std::uint64_t> artwork_size;
  // Everything given a name a card can hold, each with the name it had.
  std::vector<CardRename> card_renames;

  boost::json::object serialize() const;
  bool operator==(const KitBuildSummary&) const = default;
};

struct BuildProgress {
  bool is_running = false;
  bool cancel_requested = false;
  std::string current_kit;
  std::uint64_t current_index = 0;
  std::uint64_t total_kits = 0;
  std::uint64_t built_count = 0;
  std::uint64_t skipped_count = 0;
  std::uint64_t renamed_count = 0;
  std::vector<std::string> logs;
  std::vector<KitBuildSummary> kit_summaries;
  std::optional<std::string> error;
  std::optional<std::string> message;
  std::optional<std::string> target_folder;
  std::uint64_t failed_count = 0;
  std::vector<KitFailure> failed_kits;  // in build order
  std::vector<KitFailure> skipped_kits;  // in build order, with why each was skipped

  boost::json::object serialize() const;
  bool operator==(const BuildProgress&) const = default;
};

}  // namespace records

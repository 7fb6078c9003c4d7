// A file named with why: the one record of every reply that lists files
// something passed over, left out or did not write, each with its reason.
#pragma once

#include <boost/json/object.hpp>

#include <string>
#include <utility>
#include <vector>

namespace records {

// A file by its full path, and why: a sound a kit or a swap passed over, an
// input a job did not write.
struct FileReason {
  std::string filepath, reason;

  boost::json::object serialize() const;
  bool operator==(const FileReason&) const = default;
};

// A file of a kit that was not carried along or is on no pad, relative to
// the kit folder, and why.
struct LeftOutFile {
  std::string file, reason;

  boost::json::object serialize() const;
  bool operator==(const LeftOutFile&) const = default;
};

// The (file, why) pairs a copy left out, as records.
std::vector<LeftOutFile> left_out_files(const std::vector<std::pair<std::string, std::string>>& left_out);

}  // namespace records

// The engine's record of a folder (".tessaloop-files") without its stamps:
// those are the files' modification times and content checks, which differ
// from run to run, so
// tests that compare whole folders compare the record by what it names.
#pragma once

#include <sstream>
#include <string>

namespace testsupport {

inline bool is_record_file(const std::string& file_name) { return file_name == ".tessaloop-files"; }

inline std::string record_without_stamps(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string kept, line;
  while (std::getline(in, line))
    if (!line.starts_with("t ") && !line.starts_with("h ")) kept += line + "\n";
  return kept;
}

}  // namespace testsupport

/*
 * Encodes the two file-with-reason records and turns plain pairs into LeftOutFile records.
 */
#include "records/file_reasons.h"

#include "records/encode.h"

namespace records {

RECORD_KEYS(FileReason, filepath, reason)

RECORD_KEYS(LeftOutFile, file, reason)

std::vector<LeftOutFile> left_out_files(const std::vector<std::pair<std::string, std::string>>& left_out) {
  std::vector<LeftOutFile> out;
  out.reserve(left_out.size());
  // Order and repeats are kept, and an empty input gives an empty list.
  for (const auto& [file, why] : left_out) out.push_back({file, why});
  return out;
}

}  // namespace records

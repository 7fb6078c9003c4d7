#include "records/file_reasons.h"

namespace records {

boost::json::object FileReason::serialize() const {
  boost::json::object o;
  o.reserve(2);
  o.emplace("filepath", filepath);
  o.emplace("reason", reason);
  return o;
}

boost::json::object LeftOutFile::serialize() const {
  boost::json::object o;
  o.reserve(2);
  o.emplace("file", file);
  o.emplace("reason", reason);
  return o;
}

std::vector<LeftOutFile> left_out_files(const std::vector<std::pair<std::string, std::string>>& left_out) {
  std::vector<LeftOutFile> out;
  out.reserve(left_out.size());
  for (const auto& [file, why] : left_out) out.push_back({file, why});
  return out;
}

}  // namespace records

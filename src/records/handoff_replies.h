// The reply of the suites route: every suite of the catalogue, checked now.
#pragma once

#include "records/handoff.h"

#include <boost/json/object.hpp>

#include <vector>

namespace records {

struct SuitesReply {
  std::vector<SuiteInfo> suites;

  boost::json::object serialize() const;  // status, suites
};

}  // namespace records

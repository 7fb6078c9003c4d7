// The replies of the loop and duplicate routes: the hits of a loop, the tweak
// vibes, and what resolving a duplicate did.
#pragma once

#include "records/duplicate_replies.h"
#include "records/enhancer_replies.h"
#include "records/sample_info.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

struct TransientsReply {
  std::string loop_path;
  std::vector<TransientCandidate> transients;

  boost::json::object serialize() const;  // "status":"ok" first
};

struct TweakVibesReply {
  std::vector<TweakVibeInfo> vibes;

  boost::json::object serialize() const;  // "status":"ok" first
};

// A duplicate swapped for a fresh sound of the library.
struct DuplicateSwapReply {
  SampleInfo replacement;
  std::optional<std::uint64_t> target_pad;  // null when the request named none

  boost::json::object serialize() const;  // status, action "swap", replacement, target_pad
};

// A duplicate deleted from the library or kept, said in words.
struct DuplicateActionReply {
  std::string action;
  std::string message;

  boost::json::object serialize() const;  // "status":"ok", action, message
};

}  // namespace records

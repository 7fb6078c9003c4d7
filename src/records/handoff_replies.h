// The replies of the hand-off routes: the offers sent, listed and accepted,
// and the suites of the catalogue, checked now. A hand-off is written as the
// manifest holds it (HandoffPayload), compact.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "records/handoff.h"

namespace records {

struct SuitesReply {
  std::vector<SuiteInfo> suites;

  boost::json::object serialize() const;  // status, suites
};

// POST /api/handoff/send: the offer as stored.
struct SentHandoffReply {
  HandoffPayload handoff;

  boost::json::object serialize() const;  // status, handoff
};

// GET /api/handoff/all: every offer of the manifest.
struct HandoffListReply {
  std::vector<HandoffPayload> handoffs;

  boost::json::object serialize() const;  // status, handoffs
};

// Why the manifest could not be read: its offers are not in the inbox.
struct UnreadableManifest {
  std::string reason;

  boost::json::object serialize() const;
};

// GET /api/handoff/pending: the offers waiting for a suite, how many, and
// whether the manifest held offers this version cannot read (null when not),
// so an inbox does not look empty when it is not.
struct PendingHandoffsReply {
  std::vector<HandoffPayload> pending;
  std::optional<UnreadableManifest> unreadable_manifest;

  boost::json::object serialize() const;  // status, pending, count, unreadable_manifest
};

// POST /api/handoff/accept: the offer holding only the files that exist, and
// the paths of those left out because they are gone.
struct AcceptedHandoffReply {
  HandoffPayload accepted;
  std::vector<std::string> missing_files;

  boost::json::object serialize() const;  // status, accepted, missing_files
};

}  // namespace records

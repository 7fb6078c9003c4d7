// The small replies many routes share: a status alone, a status with the
// reason or a message in words, an error text alone, a list of names.
#pragma once

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace records {

// {"status": <status>}.
struct StatusReply {
  std::string status;

  boost::json::object serialize() const;
};

// {"status": <status>, "detail": <why>}: a refusal or failure in words.
struct StatusDetailReply {
  std::string status;
  std::string detail;

  boost::json::object serialize() const;
};

// {"status": <status>, "message": <text>}.
struct StatusMessageReply {
  std::string status;
  std::string message;

  boost::json::object serialize() const;
};

// {"error": <why>}.
struct ErrorReply {
  std::string error;

  boost::json::object serialize() const;
};

// {"status":"success", <key>: [names...]}.
struct NamesReply {
  std::string key;
  std::vector<std::string> names;

  boost::json::object serialize() const;
};

}  // namespace records

// The reply of an operation's outcome: either of two records (a result or the
// refusal of one), each encoded by its own serialize(), so an outcome has no
// encoder of its own to keep in step with its records.
#pragma once

#include <boost/json/object.hpp>

#include <expected>
#include <variant>

namespace records {

template <class Done, class Refusal>
boost::json::object serialize(const std::expected<Done, Refusal>& outcome) {
  return outcome ? outcome->serialize() : outcome.error().serialize();
}

template <class... Records>
boost::json::object serialize(const std::variant<Records...>& outcome) {
  return std::visit([](const auto& record) { return record.serialize(); }, outcome);
}

}  // namespace records

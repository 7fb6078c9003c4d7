/*
 * Turns the outcomes of the kit polish and the batch enhancement into reply objects. Each public
 * function runs its operation and hands the outcome to its own encoder, and both encoders share
 * one helper for the failure list. Failures travel inside the reply as a status, counts and
 * reasons, and keys are emplaced in the order they are sent.
 */
#include "server/enhancer_jobs.h"

#include <fmt/format.h>

#include <boost/json/array.hpp>

#include "ops/enhance_batch.h"
#include "ops/polish_kit.h"
#include "records/encode.h"

namespace server {

namespace {

// Works for both operations' failure types, needing just filepath and reason; no failures give an
// empty array, not a missing key.
template <class Failure>
boost::json::array failures_json(const std::vector<Failure>& failed) {
  boost::json::array out;
  for (const auto& f : failed) {
    boost::json::object o;
    o.emplace("filepath", f.filepath);
    o.emplace("reason", f.reason);
    out.push_back(std::move(o));
  }
  return out;
}

boost::json::object polish_reply(const ops::PolishKitOutcome& p) {
  boost::json::object o;
  // A refused polish carries these two keys alone, so a reader must check status before using the
  // counts.
  if (p.error) {
    o.emplace("status", "error");
    o.emplace("message", *p.error);
    return o;
  }
  const std::size_t count = p.polished_count;
  o.reserve(12);
  // No failures means success even at a count of 0; with one failure, a count of 3 gives "partial"
  // and 0 gives "error".
  o.emplace("status", p.failed.empty() ? "success" : count == 0 ? "error" : "partial");
  o.emplace("kit_dir", p.kit_dir);
  o.emplace("kit_name", p.kit_name);
  o.emplace("vibe", p.vibe);
  o.emplace("polished_count", count);
  o.emplace("selected_samples", records::serialize_samples(p.pads));
  o.emplace("quadrant_samples", records::serialize_samples(p.zones));
  if (p.failed.empty())
    o.emplace("message", fmt::format("Successfully polished {} samples with {} DSP mastering! Program files updated.",
                                     count, p.vibe));
  else
    o.emplace("message", fmt::format("Polished {} of {} samples with {} DSP mastering; {} could not be polished and "
                                     "kept their pad files (or left their pads empty). Program files updated.",
                                     count, p.requested_count, p.vibe, p.failed.size()));
  o.emplace("requested_count", p.requested_count);
  o.emplace("failed_count", p.failed.size());
  o.emplace("failed", failures_json(p.failed));
  // Present only when the outcome sets it, unlike "failed", which is sent even when empty.
  if (p.layout_not_held) o.emplace("layout_not_held", records::string_list(*p.layout_not_held));
  return o;
}

boost::json::object batch_reply(const ops::EnhanceBatchOutcome& b) {
  boost::json::array results;
  for (const auto& r : b.results) results.push_back(r.serialize());
  const char* status = b.failed.empty() ? "success" : results.empty() ? "error" : "partial";
  boost::json::object o;
  o.reserve(7);
  o.emplace("status", status);
  // The size has to be read before the next line moves the array out.
  o.emplace("processed_count", results.size());
  o.emplace("results", std::move(results));
  o.emplace("output_dir", b.output_dir);
  o.emplace("requested_count", b.requested_count);
  o.emplace("failed_count", b.failed.size());
  o.emplace("failed", failures_json(b.failed));
  return o;
}

}  // namespace

boost::json::object polish_kit_handler(const records::PolishKitRequest& req, const records::PadTopographyPreset* layout,
                                       std::vector<std::string> layout_not_held) {
  return polish_reply(ops::polish_kit(req, layout, std::move(layout_not_held)));
}

boost::json::object enhancer_batch(const records::EnhancerBatchPayload& req) {
  return batch_reply(ops::enhance_batch(req));
}

}  // namespace server

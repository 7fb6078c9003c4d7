/*
 * Builds the replies of the kit polish and the batch by hand, since their status and counts are
 * worked out at writing time. Both derive "status" from whether anything failed and whether
 * anything was written.
 */
#include "records/enhancer_job_replies.h"

#include <string>

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

namespace {

// "success" when nothing failed, "error" when nothing was written, else "partial".
const char* job_status(bool any_failed, bool any_written) {
  // Failure is tested first, so a job with no failures and nothing written is still "success".
  // With 3 written and 2 failed the answer is "partial"; with 0 written and 2 failed it is
  // "error".
  return !any_failed ? "success" : !any_written ? "error" : "partial";
}

}  // namespace

boost::json::object PolishedKit::serialize() const {
  if (error) {
    boost::json::object o = status_object("error");
    o.emplace("message", *error);
    return o;
  }
  boost::json::object o = status_object(job_status(!failed.empty(), polished_count != 0), 12);
  o.emplace("kit_dir", kit_dir);
  o.emplace("kit_name", kit_name);
  o.emplace("vibe", vibe);
  o.emplace("polished_count", polished_count);
  o.emplace("selected_samples", serialize_samples(pads));
  o.emplace("quadrant_samples", serialize_samples(zones));
  // With 14 polished, 16 requested and 2 failed, the text reads "Polished 14 of 16 samples" and
  // then "2 could not be polished". The three numbers come from separate members, and nothing here
  // checks that they add up.
  if (failed.empty())
    o.emplace("message", "Successfully polished " + std::to_string(polished_count) + " samples with " + vibe +
                             " DSP mastering! Program files updated.");
  else
    o.emplace("message", "Polished " + std::to_string(polished_count) + " of " + std::to_string(requested_count) +
                             " samples with " + vibe + " DSP mastering; " + std::to_string(failed.size()) +
                             " could not be polished and kept their pad files (or left their pads empty). Program "
                             "files updated.");
  o.emplace("requested_count", requested_count);
  o.emplace("failed_count", failed.size());
  o.emplace("failed", serialize_list(failed));
  // Only an absent optional drops the key; a present but empty list is written as [].
  if (layout_not_held) o.emplace("layout_not_held", string_list(*layout_not_held));
  return o;
}

boost::json::object EnhancedBatch::serialize() const {
  boost::json::object o = status_object(job_status(!failed.empty(), !results.empty()), 7);
  o.emplace("processed_count", results.size());
  o.emplace("results", serialize_list(results));
  o.emplace("output_dir", output_dir);
  o.emplace("requested_count", requested_count);
  o.emplace("failed_count", failed.size());
  o.emplace("failed", serialize_list(failed));
  return o;
}

}  // namespace records

/*
 * Turns the outcomes of moving a kit somewhere into JSON replies. The plain ones are written
 * straight from their key lists; the three that copy files share one helper, which puts "status"
 * first, then the described members, then any left-out files.
 */
#include "records/drive_outcomes.h"

#include "records/encode.h"
#include "records/reply_object.h"

namespace records {

RECORD_KEYS_AFTER_STATUS(UploadCheckReply, "success", message)

RECORD_KEYS_AFTER_STATUS(PrepareUsbReply, "success", volume_path, free_space_gb, next_steps)

// The files a copy left out are named only when there are some.
template <class Reply>
boost::json::object copied_with_left_out(const Reply& r) {
  boost::json::object o = encode_fields(r, status_object("success"));
  emplace_unless_empty(o, "left_out", r.left_out);
  return o;
}

// left_out is kept out of this list on purpose of the helper: described here, it would be written
// even when empty, as [].
BOOST_DESCRIBE_STRUCT(DriveSyncReply, (), (synced_path, drive_name, subfolder, message))
boost::json::object DriveSyncReply::serialize() const { return copied_with_left_out(*this); }

BOOST_DESCRIBE_STRUCT(DesktopInstallReply, (), (message, destination, opened))
boost::json::object DesktopInstallReply::serialize() const { return copied_with_left_out(*this); }

BOOST_DESCRIBE_STRUCT(DownloadKitReply, (), (kit_name, downloads_dir, kit_folder, zip_path, message))
boost::json::object DownloadKitReply::serialize() const {
  // A set error wins over whatever the other members hold, and the HTTP `status` member is written
  // in neither branch.
  if (error) {
    boost::json::object o = status_object("error", 2);
    o.emplace("message", *error);
    return o;
  }
  return copied_with_left_out(*this);
}

}  // namespace records

// The frame's own endpoints: root, file playback, native pickers, session boot
// id, branding and the default output folder.
#pragma once

#include "http/response.h"
#include "server/query_records.h"

namespace server {

http::Response handle_root();
http::Response handle_play(PlayQuery q);
http::Response handle_pick_folder();
http::Response handle_pick_file(PickFileQuery q);
http::Response handle_pick_multiple_files();
http::Response handle_session_boot_id();
http::Response handle_studio_branding();
http::Response handle_default_output_dir();

}  // namespace server

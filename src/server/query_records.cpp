/*
 * Defines query_schema() for the query records, tying each parameter name to the member it fills.
 * Only the `path` of the folder details is required; the other fields may be absent.
 */
#include "server/query_records.h"

namespace server {

// Variadic because the commas between fields split them into separate macro arguments; __VA_ARGS__
// puts them back into one braced list. The static is built on the first call, and later calls
// return the same object.
#define TESS_QUERY(T, ...)                                        \
  const http::QueryDesc& T::query_schema() {                      \
    static const http::QueryDesc d = http::query_record<T>({__VA_ARGS__}); \
    return d;                                                     \
  }

// The quoted text is the name the URL carries, so renaming a member leaves the API as it is.
TESS_QUERY(PlayQuery, http::query_field("filepath", &PlayQuery::filepath))
TESS_QUERY(PickFileQuery, http::query_field("kind", &PickFileQuery::kind))
TESS_QUERY(MidiPollQuery, http::query_field("since", &MidiPollQuery::since),
           http::query_field("cursor", &MidiPollQuery::cursor))
TESS_QUERY(FolderDetailsQuery, http::query_required("path", &FolderDetailsQuery::path),
           http::query_field("limit", &FolderDetailsQuery::limit),
           http::query_field("offset", &FolderDetailsQuery::offset))
TESS_QUERY(DownloadKitQuery, http::query_field("kit_dir", &DownloadKitQuery::kit_dir))
TESS_QUERY(EnhancerPresetQuery, http::query_field("vibe", &EnhancerPresetQuery::vibe))
TESS_QUERY(EnhancerProcessQuery, http::query_field("preview", &EnhancerProcessQuery::preview))
TESS_QUERY(UploadSampleQuery, http::query_field("filename", &UploadSampleQuery::filename))
TESS_QUERY(PendingHandoffQuery, http::query_field("target_suite", &PendingHandoffQuery::target_suite))
TESS_QUERY(UploadArtworkQuery, http::query_field("x", &UploadArtworkQuery::x),
           http::query_field("y", &UploadArtworkQuery::y), http::query_field("size", &UploadArtworkQuery::size))

#undef TESS_QUERY

}  // namespace server

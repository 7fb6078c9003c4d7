// The back end's shared state: created once at start-up on the main thread, then
// moved into the back-end thread. Every part is reference-counted on its own, so a
// handler's copy costs one increment per part; parts that change guard themselves.
#pragma once

#include <memory>

namespace db { struct LibraryDb; }
namespace net { class HttpClient; }
namespace expansion_builder { struct BuilderJob; }
namespace handoff { class HandoffStore; }
namespace pad_presets { struct PadPresetStore; }
namespace native_midi { class NativeMidi; }
namespace kitgen { class RecentSampleRing; struct RecatalogJob; }

struct AppState {
  std::shared_ptr<const db::LibraryDb> db;                    // where the library database lives
  std::shared_ptr<net::HttpClient> http_client;               // language-model calls, 300 s overall
  std::shared_ptr<expansion_builder::BuilderJob> builder_job; // cancel flag + progress
  std::shared_ptr<handoff::HandoffStore> handoff_store;       // hand-off records of the manifest
  std::shared_ptr<pad_presets::PadPresetStore> preset_store;  // user layouts + active id
  std::shared_ptr<native_midi::NativeMidi> midi;              // MIDI input state
  std::shared_ptr<kitgen::RecentSampleRing> recent_samples;   // recently used sample paths
  std::shared_ptr<kitgen::RecatalogJob> recatalog_job;        // the library re-catalog's progress and cancel flag
};

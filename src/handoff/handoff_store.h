// The hand-off records shared between sibling suites, kept in a manifest file in
// the user's home folder. Loaded once at start-up.
#pragma once

#include <boost/json/value.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace handoff {

class HandoffStore {
 public:
  // Home folder (HOME, else USERPROFILE, else the current folder) followed by
  // ".mpc_suite_handoff"; the folder is created when missing (failures ignored)
  // and "handoff_manifest.json" in it is loaded. Never fails: a missing or
  // unreadable manifest gives an empty list.
  static std::shared_ptr<HandoffStore> create();

  const std::filesystem::path& manifest_path() const { return manifest_; }

  // A copy of the stored records, as the manifest holds them.
  std::vector<boost::json::value> records() const;

 private:
  std::filesystem::path manifest_;
  mutable std::mutex mu_;
  std::vector<boost::json::value> records_;
};

}  // namespace handoff

#include "handoff/handoff_store.h"

#include <boost/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace handoff {

namespace {

std::filesystem::path home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const char* u = std::getenv("USERPROFILE"); u && *u) return u;
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

}  // namespace

std::shared_ptr<HandoffStore> HandoffStore::create() {
  auto store = std::make_shared<HandoffStore>();
  const auto dir = home_folder() / ".mpc_suite_handoff";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  store->manifest_ = dir / "handoff_manifest.json";
  std::ifstream in(store->manifest_, std::ios::binary);
  if (!in) return store;
  std::stringstream ss;
  ss << in.rdbuf();
  boost::system::error_code jec;
  auto v = boost::json::parse(ss.str(), jec);
  if (jec) return store;
  const boost::json::array* arr = v.if_array();
  if (!arr) {
    if (auto* o = v.if_object())
      if (auto* h = o->if_contains("handoffs")) arr = h->if_array();
  }
  if (arr)
    for (const auto& r : *arr) store->records_.push_back(r);
  return store;
}

std::vector<boost::json::value> HandoffStore::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

}  // namespace handoff

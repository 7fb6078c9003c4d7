// One build through the API: started, then polled until it is over. The
// bound (ten minutes) only keeps a broken build from hanging the suite.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string_view>
#include <thread>

#include "api/harness.h"

namespace builder_test {

// A suite whose tests share one engine, started before its first test.
class EngineSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new api::Engine(); }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  static inline api::Engine* engine_ = nullptr;
};

inline boost::json::object run_build(const api::Engine& engine, const boost::json::object& opts) {
  EXPECT_EQ(engine.post_json("/api/builder/start", boost::json::serialize(opts)).json().at("status"), "started");
  boost::json::object st;
  for (int i = 0; i < 60000; ++i) {
    st = engine.get("/api/builder/status").json().as_object();
    if (!st.at("is_running").as_bool()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return st;
}

// The summary of one kit in a finished build's record.
inline const boost::json::object& summary_of(const boost::json::object& st, std::string_view kit) {
  for (const auto& s : st.at("kit_summaries").as_array())
    if (s.at("name").as_string() == kit) return s.as_object();
  static const boost::json::object none;
  ADD_FAILURE() << "no summary for " << kit << ": " << boost::json::serialize(st);
  return none;
}

}  // namespace builder_test

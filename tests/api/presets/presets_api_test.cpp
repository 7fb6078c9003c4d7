// The pad-layout routes against the real engine: listing, saving, deleting and
// choosing the active layout, and the refusals of the request decoder.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "api/harness.h"

namespace {

namespace bj = boost::json;

// Drives the pad-layout routes over HTTP and checks three things: what is listed, what a save,
// delete or choice changes, and how bad requests are refused. Helpers build a valid layout, which
// tests then damage in one place, and read back the listed ids to prove that state did or did not
// change. Refusals come in two kinds: the decoder answers 4xx for a body it cannot read, while a
// readable but unacceptable request gets 200 with status "error". This list is the expected order
// of the built-in layouts, which come before any saved ones.
const std::vector<std::string> kBuiltinIds = {"mpc-standard",       "mpc-808-adjacent", "fl-fpc-standard",
                                              "logic-dmd-standard", "live-drum-rack",   "trap-808-lead",
                                              "boombap-classic"};

// Pad indices count from 0 but names from 1: pad 0 gives "Pad 1" with gm_note 36, pad 15 gives
// "Pad 16" with 51. The optional fields keyword_hint, play_mode, layers and mute_group are left
// out on purpose, so a saved slot shows how absent ones come back.
bj::object slot_json(int pad) {
  return bj::object{{"pad_index", pad},
                    {"pad_name", "Pad " + std::to_string(pad + 1)},
                    {"role", "Role"},
                    {"category", "Any"},
                    {"gm_note", 36 + pad}};
}

// With the default 16 slots the pads run 0 to 15 and the layout is accepted. Other counts serve
// the refusal cases; 17 also yields a pad_index of 16 in the last slot.
bj::object preset_json(const std::string& id, int slots = 16) {
  bj::array s;
  for (int i = 0; i < slots; ++i) s.push_back(slot_json(i));
  return bj::object{
      {"id", id},  {"name", "Mine"}, {"platform", "mpc"}, {"description", "user layout"}, {"is_builtin", false},
      {"slots", s}};
}

std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> out;
  for (const auto& kv : o) out.emplace_back(kv.key());
  return out;
}

// Ids in the order the route lists them. A reply without "presets" makes at() throw, so a broken
// listing fails the test and cannot pass as an empty one.
std::vector<std::string> listed_ids(const api::Engine& e) {
  const auto list = e.get("/api/pad-presets").json();
  std::vector<std::string> out;
  for (const auto& p : list.at("presets").as_array()) out.emplace_back(p.at("id").as_string());
  return out;
}

// The expected listing when exactly these user layouts are stored. A layout left behind by an
// earlier test would break the comparison.
std::vector<std::string> with_builtins(std::vector<std::string> user) {
  auto all = kBuiltinIds;
  all.insert(all.end(), user.begin(), user.end());
  return all;
}

// One engine serves the whole suite, so saved layouts and the active choice carry over from one
// test to the next.
class PresetsApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = std::make_unique<api::Engine>(); }
  static void TearDownTestSuite() { engine_.reset(); }
  const api::Engine& e() const { return *engine_; }
  static std::unique_ptr<api::Engine> engine_;
};
std::unique_ptr<api::Engine> PresetsApi::engine_;

// Starts its own engine, since the shared one may already hold user layouts or another active
// choice. It has its own suite name because GoogleTest does not allow TEST and TEST_F in one
// suite.
TEST(PresetsApiFresh, ListsTheSevenBuiltinsWithTheStandardActive) {
  api::Engine engine;
  const auto r = engine.get("/api/pad-presets");
  ASSERT_EQ(r.status, 200);
  const auto j = r.json().as_object();
  EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "presets", "active_id", "active_preset"}));
  EXPECT_EQ(j.at("status"), "success");
  EXPECT_EQ(listed_ids(engine), kBuiltinIds);
  EXPECT_EQ(j.at("active_id"), "mpc-standard");
  // The active layout is sent as a full record, equal to its entry in the list, not just as an id.
  EXPECT_EQ(j.at("active_preset"), j.at("presets").as_array().at(0));

  // Every field of a built-in slot is written, absent ones as null.
  EXPECT_NE(r.body.find(R"({"pad_index":0,"pad_name":"Pad 1","role":"Main Foundation Kick","category":"Kick",)"
                        R"("keyword_hint":"kick","gm_note":36,"play_mode":null,"layers":null,"mute_group":null})"),
            std::string::npos);
  const auto& adjacent = j.at("presets").as_array().at(1).as_object();
  EXPECT_EQ(keys(adjacent), (std::vector<std::string>{"id", "name", "platform", "description", "is_builtin", "slots"}));
  // Group 0 is a real value and must not be written as null, which means no group.
  EXPECT_EQ(adjacent.at("slots").as_array().at(0).at("mute_group"), 0);
  EXPECT_EQ(j.at("presets").as_array().at(0).at("slots").as_array().at(8).at("mute_group"), 2);

  const auto active = engine.get("/api/pad-presets/active");
  ASSERT_EQ(active.status, 200);
  const auto a = active.json().as_object();
  EXPECT_EQ(keys(a), (std::vector<std::string>{"status", "preset"}));
  EXPECT_EQ(a.at("preset").at("id"), "mpc-standard");
}

TEST_F(PresetsApi, SaveStoresAUserLayoutAsNotBuiltin) {
  auto body = preset_json("save-me");
  // The client claims a built-in; the reply must say false all the same.
  body["is_builtin"] = true;
  // One slot with a layer that leaves out its defaulted fields.
  body["slots"].as_array()[0].as_object()["layers"] =
      bj::array{bj::object{{"layer_index", 0}, {"role", "Body"}, {"category", "any"}}};
  const auto r = e().post_json("/api/pad-presets", bj::serialize(body));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json().as_object();
  EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "preset"}));
  EXPECT_EQ(j.at("status"), "success");
  const auto& p = j.at("preset").as_object();
  EXPECT_EQ(p.at("is_builtin"), false);
  const auto& s0 = p.at("slots").as_array().at(0).as_object();
  EXPECT_TRUE(s0.at("keyword_hint").is_null());
  EXPECT_TRUE(s0.at("play_mode").is_null());
  EXPECT_TRUE(s0.at("mute_group").is_null());
  // Three fields were sent and seven come back: the hint as null, the velocity range as 0 to 127
  // and the layer as active.
  EXPECT_EQ(
      bj::serialize(s0.at("layers")),
      R"([{"layer_index":0,"role":"Body","category":"any","keyword_hint":null,"vel_start":0,"vel_end":127,"active":true}])");
  EXPECT_TRUE(p.at("slots").as_array().at(1).at("layers").is_null());

  const auto list = e().get("/api/pad-presets").json();
  // A new user layout goes to the end of the list, and the save reply must match what was stored.
  EXPECT_EQ(list.at("presets").as_array().back(), j.at("preset"));
  ASSERT_EQ(e().del("/api/pad-presets/save-me").json().at("status"), "success");
}

TEST_F(PresetsApi, WrongSlotCountsAndPadNumbersAreRefusedInTheReply) {
  const auto before = listed_ids(e());
  struct Case {
    bj::object body;
    std::string message;
  };
  // The 17-slot layout also holds a pad_index out of range, yet the count message is expected, so
  // the count is checked first.
  std::vector<Case> cases = {
      {preset_json("bad", 15), "A Pad Topography Preset must define exactly 16 pad slots."},
      {preset_json("bad", 17), "A Pad Topography Preset must define exactly 16 pad slots."},
  };
  {
    // The message counts slots from 1 but quotes pad_index as sent: array position 4 is "Slot 5".
    auto b = preset_json("bad");
    b["slots"].as_array()[4].as_object()["pad_index"] = 16;
    cases.push_back({b, "Slot 5 has pad_index 16. Pad indices run from 0 to 15."});
  }
  {
    // Still 16 slots, each index in range, but pad 0 appears twice and pad 4 not at all.
    auto b = preset_json("bad");
    b["slots"].as_array()[4].as_object()["pad_index"] = 0;
    cases.push_back({b, "Pad index 0 is given to more than one slot. Give each of the 16 pads one slot."});
  }
  {
    auto b = preset_json("bad");
    b["slots"].as_array()[1].as_object()["layers"] =
        bj::array{bj::object{{"layer_index", 4}, {"role", "Extra"}, {"category", "any"}}};
    cases.push_back({b, "Slot 2 has a layer with layer_index 4. Layer indices run from 0 to 3."});
  }
  for (const auto& c : cases) {
    const auto r = e().post_json("/api/pad-presets", bj::serialize(c.body));
    ASSERT_EQ(r.status, 200) << c.message;
    // Compares the whole body, so an extra field or another field order fails too.
    EXPECT_EQ(r.body, bj::serialize(bj::object{{"status", "error"}, {"message", c.message}}));
  }
  EXPECT_EQ(listed_ids(e()), before);
}

TEST_F(PresetsApi, BodiesThatDoNotFitTheRecordAreRefusedByTheDecoder) {
  // Taken before the requests and compared at the end, to show that no refused body was stored.
  const auto before = listed_ids(e());
  std::vector<std::pair<std::string, bj::object>> bodies;
  {
    auto b = preset_json("undecodable");
    b.erase("is_builtin");
    bodies.emplace_back("no is_builtin", b);
  }
  {
    auto b = preset_json("undecodable");
    b["slots"].as_array()[3].as_object().erase("gm_note");
    bodies.emplace_back("slot without gm_note", b);
  }
  {
    auto b = preset_json("undecodable");
    b["slots"].as_array()[3].as_object()["gm_note"] = 300;
    bodies.emplace_back("gm_note 300", b);
  }
  {
    // Unlike 16, which decodes and is refused later with a message, -1 already fails in the
    // decoder and gives 422.
    auto b = preset_json("undecodable");
    b["slots"].as_array()[3].as_object()["pad_index"] = -1;
    bodies.emplace_back("negative pad_index", b);
  }
  {
    auto b = preset_json("undecodable");
    b["slots"].as_array()[3].as_object()["layers"] = bj::array{bj::object{{"layer_index", 0}, {"role", "x"}}};
    bodies.emplace_back("layer without category", b);
  }
  for (const auto& [name, body] : bodies) {
    const auto r = e().post_json("/api/pad-presets", bj::serialize(body));
    EXPECT_EQ(r.status, 422) << name << ": " << r.body;
  }
  // The body is a valid layout, so only the content type can cause the 415.
  const auto not_json = e().request({.method = "POST",
                                     .target = "/api/pad-presets",
                                     .headers = {{"Content-Type", "text/plain"}},
                                     .body = bj::serialize(preset_json("undecodable"))});
  EXPECT_EQ(not_json.status, 415);
  EXPECT_EQ(listed_ids(e()), before);
}

TEST_F(PresetsApi, DeleteRemovesUserLayoutsOnly) {
  const auto builtin = e().del("/api/pad-presets/mpc-standard");
  ASSERT_EQ(builtin.status, 200);
  EXPECT_EQ(builtin.body, R"({"status":"error","message":"Builtin presets cannot be deleted."})");

  ASSERT_EQ(e().post_json("/api/pad-presets", bj::serialize(preset_json("doomed"))).json().at("status"), "success");
  EXPECT_EQ(listed_ids(e()), with_builtins({"doomed"}));
  const auto gone = e().del("/api/pad-presets/doomed");
  ASSERT_EQ(gone.status, 200);
  EXPECT_EQ(gone.body, R"({"status":"success","deleted_id":"doomed"})");
  EXPECT_EQ(listed_ids(e()), kBuiltinIds);
  // A second delete finds nothing, which shows that the first one really removed the layout.
  EXPECT_EQ(e().del("/api/pad-presets/doomed").body, R"({"status":"error","message":"Preset 'doomed' not found"})");
}

// Saving under a built-in id adds a second entry and does not replace the first. Lookup by id
// finds the built-in, while delete removes the user's copy first; only a further delete meets the
// built-in and is refused.
TEST_F(PresetsApi, SavingABuiltinIdKeepsTheBuiltinInFront) {
  ASSERT_EQ(e().post_json("/api/pad-presets", bj::serialize(preset_json("trap-808-lead"))).json().at("status"),
            "success");
  EXPECT_EQ(listed_ids(e()), with_builtins({"trap-808-lead"}));
  const auto set = e().post_json("/api/pad-presets/active", R"({"id":"trap-808-lead"})").json();
  EXPECT_EQ(set.at("preset").at("is_builtin"), true);
  EXPECT_EQ(e().del("/api/pad-presets/trap-808-lead").json().at("status"), "success");
  EXPECT_EQ(e().del("/api/pad-presets/trap-808-lead").json().at("message"), "Builtin presets cannot be deleted.");
  // Restores the shared engine's active layout, which other tests expect to be the standard one.
  ASSERT_EQ(e().post_json("/api/pad-presets/active", R"({"id":"mpc-standard"})").json().at("status"), "success");
}

TEST_F(PresetsApi, ActiveLayoutFollowsSetAndDelete) {
  const auto unknown = e().post_json("/api/pad-presets/active", R"({"id":"no-such-layout"})");
  ASSERT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, R"({"status":"error","message":"Preset 'no-such-layout' not found"})");
  // A failed choice leaves the previous active layout in place.
  EXPECT_EQ(e().get("/api/pad-presets/active").json().at("preset").at("id"), "mpc-standard");
  EXPECT_EQ(e().post_json("/api/pad-presets/active", R"({})").status, 422);

  ASSERT_EQ(e().post_json("/api/pad-presets", bj::serialize(preset_json("live-set"))).json().at("status"), "success");
  const auto set = e().post_json("/api/pad-presets/active", R"({"id":"live-set"})");
  ASSERT_EQ(set.status, 200);
  EXPECT_EQ(set.json().at("status"), "success");
  EXPECT_EQ(set.json().at("preset").at("id"), "live-set");
  // The set reply, the active route and the list must all show the same record.
  EXPECT_EQ(e().get("/api/pad-presets/active").json().at("preset"), set.json().at("preset"));
  const auto list = e().get("/api/pad-presets").json();
  EXPECT_EQ(list.at("active_id"), "live-set");
  EXPECT_EQ(list.at("active_preset"), set.json().at("preset"));

  // Deleting the layout in use makes the active choice fall back to mpc-standard, so it never
  // points at a missing layout.
  ASSERT_EQ(e().del("/api/pad-presets/live-set").json().at("status"), "success");
  EXPECT_EQ(e().get("/api/pad-presets/active").json().at("preset").at("id"), "mpc-standard");
  EXPECT_EQ(e().get("/api/pad-presets").json().at("active_id"), "mpc-standard");
}

// "/api/pad-presets/active" always means the active-layout routes, so a user
// layout named "active" cannot be deleted by path.
TEST_F(PresetsApi, TheActiveSegmentIsNotAnId) {
  ASSERT_EQ(e().post_json("/api/pad-presets", bj::serialize(preset_json("active"))).json().at("status"), "success");
  const auto r = e().del("/api/pad-presets/active");
  // Only rules out a successful delete and leaves the exact status open; the listing below proves
  // that the layout is still stored.
  EXPECT_NE(r.body, R"({"status":"success","deleted_id":"active"})");
  EXPECT_EQ(listed_ids(e()), with_builtins({"active"}));
}

}  // namespace

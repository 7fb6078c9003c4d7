// The language-model exchange against the fake server on loopback: the
// endpoint rules, the prompt and request body as sent, the status handling
// and the validation of the model's answer; and the model-list probe.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_llm_process.h"
#include "kitgen/kitgen.h"
#include "net/http_client.h"
#include "samples.h"

namespace {

namespace bj = boost::json;
using kittest::S;
using records::SampleInfo;
using testfake::chat;
using testfake::FakeLlm;
using testfake::route;
using testfake::script;
using testfake::status_only;

// The client is built on the first call and then shared by the tests here, so its 30 second limit
// is the outer bound on a request. SlowEndpointTimesOutAndTheNextAnswers relies on that limit
// being far longer than the one the model-list probe applies to an endpoint.
const net::HttpClient& client() {
  static const net::HttpClient c(std::chrono::seconds(30));
  return c;
}

// --- guidance and prompt -----------------------------------------------------

TEST(Guidance, ShapeOfTheText) {
  const std::string& g = kitgen::drum_guidance_text();
  // The exact byte count pins the whole text, so an edit to the guidance that keeps its headings
  // and quotes still fails here, and the number has to change together with the text.
  EXPECT_EQ(g.size(), 11698u);
  ASSERT_TRUE(g.starts_with("\n# Drum direction\r\n"));
  EXPECT_TRUE(g.ends_with(".\r\n"));
  // Every line ends in CR LF; the three bare line feeds are the section breaks.
  std::vector<std::size_t> bare;
  // The test for i == 0 comes first so that g[i - 1] is not read before the start of the string.
  // It also makes the line feed that opens the text count as bare.
  for (std::size_t i = 0; i < g.size(); ++i)
    if (g[i] == '\n' && (i == 0 || g[i - 1] != '\r')) bare.push_back(i);
  // Four are expected: the opening line feed at index 0 plus the three section breaks. The check
  // is an ASSERT because the loop below reads bare[0] to bare[3].
  ASSERT_EQ(bare.size(), 4u);
  const char* headings[] = {"# Drum direction\r\n", "# Sample Curation & Pre-Pad Anti-Clash Guard Skill\r\n",
                            "# Kit destinations and portable drum kits\r\n",
                            "# Continuous kit audition and matching pad replacement\r\n"};
  // A heading must start right after its bare line feed, hence bare[i] + 1, and the CR LF that
  // ends each expected string makes the match cover the whole heading line.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g.compare(bare[i] + 1, std::strlen(headings[i]), headings[i]), 0) << i;
  std::size_t level1 = 0;
  // Counting "\n# " over the whole text shows that the four headings above are the only top-level
  // ones. A deeper heading such as "## " does not match, since a space has to follow the first
  // hash, and ++at moves the search past the hit just counted.
  for (std::size_t at = 0; (at = g.find("\n# ", at)) != std::string::npos; ++at) ++level1;
  EXPECT_EQ(level1, 4u);
  for (const char* quote :
       {"a kick foundation, contrasting snare or clap, closed and open hats, and percussion that leaves space",
        "Respect percussion-only requests.", "Do not equate a shared genre with guaranteed compatibility.",
        "Use only real sample IDs from the supplied pool.",
        "If the model is unavailable, return an actionable error rather than silently selecting the first files.",
        "Limits: 128 sounds per portable package, 16 for the simple MPC preset builder, 64 MB per source file, 512 MB "
        "total source audio, ten minutes decoded audio per kit.",
        "POST /api/agent/curate-kit", "POST /api/swap-pad", "Untitled Kit"})
    EXPECT_NE(g.find(quote), std::string::npos) << quote;
}

// The candidate list {1, 0} turns the pool around, so ID 0 is the kick at pool position 1 and ID 1
// the snare at position 0. IDs in the prompt are therefore places in the candidate list, and an
// answer has to be mapped back through that list before it can index the pool.
TEST(Prompt, WholeTextForTwoCandidates) {
  const std::vector<SampleInfo> pool = {S("/a/snare.wav", "Snare", 0.3f).bright(3012.46f),
                                        S("/a/kick_01.wav", "Kick", 0.5f).note("C").bright(450)};
  std::vector<SampleInfo> p = pool;
  p[1].bpm = 120;
  const auto prompt = kitgen::build_kit_prompt(p, {1, 0}, "Dusty Soul", "standard", true);
  // The style and the guidance share one pair of quotes: the closing quote comes after the
  // guidance text, not after "Dusty Soul". The sound lines also pin the number formats: a duration
  // of 0.5 prints as 0.50s, a brightness of 3012.46 is rounded to 3012.5, and a missing note or
  // tempo reads none or unknown.
  const std::string want =
      "You are an expert music producer, drum programmer, and sample curator building an MPC kit.\n"
      "The user wants this style: \"Dusty Soul" +
      kitgen::drum_guidance_text() +
      "\"\n"
      "Kit architecture: 64-Zone MPCe 8x8 Mode (standard).\n"
      "\n"
      "Select EXACTLY 16 samples to build a cohesive, musically matched, non-clashing kit.\n"
      "Make sure to include foundational staples: at least 1 Kick, 1 Snare/Clap, 2 Hihats, and several Percussions.\n"
      "Prioritize crisp short one-shots (Dur <= 2.00s) for drum pads and avoid clashing instruments.\n"
      "Return strictly valid JSON with no markdown and no extra text:\n"
      "{\n"
      "  \"kit_name\": \"Two Word Name\",\n"
      "  \"selected_ids\": [16 integer IDs from the list below]\n"
      "}\n"
      "\n"
      "Available sounds:\n"
      "ID:0 | File:kick_01.wav | Cat:Kick | Dur:0.50s | Note:C | BPM:120 | B:450.0\n"
      "ID:1 | File:snare.wav | Cat:Snare | Dur:0.30s | Note:none | BPM:unknown | B:3012.5\n";
  EXPECT_EQ(prompt, want);
  // The last argument alone selects the architecture wording, 64-Zone for true and 16-Pad for
  // false, while the mode name is copied into the brackets.
  EXPECT_NE(kitgen::build_kit_prompt(p, {0}, "x", "percussion", false)
                .find("Kit architecture: 16-Pad Standard (percussion).\n"),
            std::string::npos);
  // A brightness not measured reaches the model as unknown, not as 0 Hz.
  p[0].brightness = 0.0f;
  EXPECT_NE(kitgen::build_kit_prompt(p, {0}, "x", "standard", false).find("| B:unknown\n"), std::string::npos);
}

// Both functions first strip surrounding blanks and trailing slashes from the base address. What
// they append then depends on whether the rest ends in a lower-case /v1.
TEST(Endpoints, ChatAndModelList) {
  EXPECT_EQ(kitgen::chat_endpoint("  http://h:1234/v1/ \n"), "http://h:1234/v1/chat/completions");
  // The /v1 suffix is matched by case, so /V1 counts as an ordinary path and gets a further /v1
  // behind it.
  EXPECT_EQ(kitgen::chat_endpoint("http://h:1234/V1"), "http://h:1234/V1/v1/chat/completions");
  EXPECT_EQ(kitgen::chat_endpoint("http://h:1234//"), "http://h:1234/v1/chat/completions");

  using V = std::vector<std::string>;
  EXPECT_EQ(
      kitgen::model_list_endpoints("http://localhost:11434/"),
      (V{"http://localhost:11434/v1/models", "http://localhost:11434/models", "http://localhost:11434/api/tags",
         "http://127.0.0.1:11434/v1/models", "http://127.0.0.1:11434/models", "http://127.0.0.1:11434/api/tags"}));
  // With /v1 already in the base there are two paths per host instead of three. The tag list is
  // asked for at the root, so /v1 is cut off before /api/tags is added.
  EXPECT_EQ(kitgen::model_list_endpoints("http://127.0.0.1:1234/v1"),
            (V{"http://127.0.0.1:1234/v1/models", "http://127.0.0.1:1234/api/tags", "http://localhost:1234/v1/models",
               "http://localhost:1234/api/tags"}));
  // For /api/tags every trailing /v1 is removed, not just one, while the models path keeps the
  // base as given. Host h has no loopback twin, so the list ends after two entries.
  EXPECT_EQ(kitgen::model_list_endpoints("http://h:1/v1/v1/"), (V{"http://h:1/v1/v1/models", "http://h:1/api/tags"}));
  // The host name is compared by case as well: LOCALHOST gets no second set of addresses.
  EXPECT_EQ(kitgen::model_list_endpoints("http://LOCALHOST:1"),
            (V{"http://LOCALHOST:1/v1/models", "http://LOCALHOST:1/models", "http://LOCALHOST:1/api/tags"}));
  // A base of nothing but blanks and slashes gives an empty list. For such input list_models
  // reports an empty URL, as the Failures test checks.
  EXPECT_TRUE(kitgen::model_list_endpoints(" \t/// ").empty());
}

// --- the chat exchange ------------------------------------------------------------

std::vector<SampleInfo> kit_pool() {
  // Forty sounds, four in each of ten categories. The index is part of the file name, as in
  // Bass_13.wav, so names are unique and a name read from the prompt identifies one pool entry.
  std::vector<SampleInfo> pool;
  const char* cats[] = {"Kick", "Snare", "Clap", "Bass", "Hihat", "Cymbal", "Percussion", "Vocal", "Synth", "Noise"};
  for (int i = 0; i < 40; ++i)
    pool.push_back(S("/lib/" + std::string(cats[i % 10]) + "_" + std::to_string(i) + ".wav", cats[i % 10]));
  return pool;
}

// Passing nullopt leaves the kit_name key out altogether, whereas an empty string keeps the key
// with an empty value. IdValidation needs both, because the two cases give different kit names.
std::string ids_reply(const std::vector<int>& ids, std::optional<std::string> name = "Night Drive") {
  bj::object o;
  if (name) o["kit_name"] = *name;
  bj::array a;
  for (int i : ids) a.push_back(i);
  o["selected_ids"] = a;
  return bj::serialize(o);
}

// The end is exclusive: range(0, 16) gives the 16 ids 0 to 15.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// ID -> file name, read back from the prompt the fake received.
std::map<int, std::string> prompt_ids(const bj::object& request) {
  const auto body = bj::parse(request.at("body").as_string()).as_object();
  const std::string prompt(body.at("messages").as_array()[1].at("content").as_string());
  std::map<int, std::string> out;
  // The marker includes the line feed, so only an ID at the start of a line counts. The offsets
  // are the marker lengths: "\nID:" has 4 characters and " | File:" has 8. For "\nID:7 |
  // File:Vocal_7.wav | Cat:Vocal" this stores 7 and Vocal_7.wav.
  for (std::size_t at = 0; (at = prompt.find("\nID:", at)) != std::string::npos; ++at) {
    const auto bar = prompt.find(" | File:", at);
    const auto end = prompt.find(" | Cat:", bar);
    out[std::stoi(prompt.substr(at + 4, bar - at - 4))] = prompt.substr(bar + 8, end - bar - 8);
  }
  return out;
}

// The suffix is appended to the fake's base address, which lets a test ask through a base that
// ends in /v1. A test that needs to look up the returned positions passes its own pool, since they
// index the pool handed in here.
std::expected<kitgen::LlmKitSelection, std::string> ask(const FakeLlm& llm, const std::string& base_suffix = "",
                                                        const std::vector<SampleInfo>& pool = kit_pool()) {
  const kitgen::LlmClient c{client(), llm.base_url() + base_suffix, "local-model:7b"};
  return c.generate_kit(pool, "Lo-Fi Boom Bap", "standard", true, {});
}

TEST(LlmChat, GoodReplyMapsIdsThroughTheCandidateList) {
  FakeLlm llm(script({route("POST", "/v1/chat/completions",
                            {chat(ids_reply({15, 3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}))})}));
  const auto pool = kit_pool();
  const auto sel = ask(llm, "", pool);
  ASSERT_TRUE(sel) << sel.error();
  EXPECT_EQ(sel->kit_name, "Night Drive");
  ASSERT_EQ(sel->positions.size(), 16u);
  const auto reqs = llm.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto ids = prompt_ids(reqs[0]);
  // Candidates may be listed in a different order from the pool, so position and ID cannot be
  // compared directly. The test goes through the file name: the model's first pick was ID 15, so
  // the first position must lead to the sound that the prompt listed as ID 15.
  EXPECT_EQ(pool[sel->positions[0]].filename, ids.at(15)) << "selection order is the model's order";
  EXPECT_EQ(pool[sel->positions[1]].filename, ids.at(3));
  EXPECT_EQ(ids.size(), 40u);

  // The request as sent: path, JSON content type, no authorisation, the exact body.
  EXPECT_EQ(reqs[0].at("path").as_string(), "/v1/chat/completions");
  std::map<std::string, std::string> headers;
  for (const auto& h : reqs[0].at("headers").as_array())
    headers[std::string(h.as_array()[0].as_string())] = std::string(h.as_array()[1].as_string());
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_FALSE(headers.contains("Authorization"));
  const std::string raw(reqs[0].at("body").as_string());
  // Comparing the raw text, not the parsed object, also fixes the key order and the absence of
  // spaces. The parsed size of 3 below then rules out further top-level keys.
  EXPECT_TRUE(raw.starts_with(
      R"({"model":"local-model:7b","messages":[{"role":"system","content":"You output strictly valid JSON objects."},{"role":"user","content":")"));
  EXPECT_TRUE(raw.ends_with(R"("}],"temperature":0.85})"));
  const auto body = bj::parse(raw).as_object();
  EXPECT_EQ(body.size(), 3u);
  const std::string prompt(body.at("messages").as_array()[1].at("content").as_string());
  // This search uses the parsed content because the raw body holds the quotes and line ends in
  // escaped form.
  EXPECT_NE(prompt.find("The user wants this style: \"Lo-Fi Boom Bap" + kitgen::drum_guidance_text() + "\"\n"),
            std::string::npos);
}

TEST(LlmChat, WrappedRepliesAreUsable) {
  const std::string good = ids_reply(range(0, 16));
  // The first reply has a decoy object inside its think block; if that were taken, the kit would
  // be called "no" and have no ids. The second is wrapped in prose and a code fence. The third
  // lacks its closing brace but has a complete id list, and is still accepted.
  FakeLlm llm(script({route("POST", "/v1/chat/completions",
                            {chat("<think>Kicks first. {\"kit_name\":\"no\"}</think>\n" + good),
                             chat("Here you go:\n```json\n" + good + "\n```"),
                             chat("{\n\"kit_name\": \"Trail\",\n\"selected_ids\": [" +
                                  std::string("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15") + "]")})}));
  for (int i = 0; i < 3; ++i) {
    const auto sel = ask(llm);
    ASSERT_TRUE(sel) << i << ": " << sel.error();
    EXPECT_EQ(sel->positions.size(), 16u);
    EXPECT_EQ(sel->kit_name, i < 2 ? "Night Drive" : "Trail");
  }
}

TEST(LlmChat, IdValidation) {
  struct Case {
    const char* label;
    std::string content;
    std::string want;  // kit name on success, "ERR:" + failure text otherwise
  };
  // Valid ids run from 0 to 39 for the pool of 40. The list has 19 entries; once the second 3, 40
  // and -1 are skipped, exactly 16 distinct ids remain, so the reply is accepted.
  auto with_extra = range(0, 16);
  with_extra.push_back(3);
  with_extra.push_back(40);  // the candidate count: out of range
  with_extra.push_back(-1);
  // Skipping bad ids does not relax the count: 17 good ids are refused, not cut to 16. A missing
  // or non-string kit name gets the fixed fallback, but an empty string is kept as given. A bare
  // array passes the search for JSON and fails on the ids, whereas prose fails the search itself.
  const Case cases[] = {
      {"repeats and out-of-range ids are skipped", ids_reply(with_extra), "Night Drive"},
      {"17 distinct ids", ids_reply(range(0, 17)), "ERR:Model must choose 16 distinct sample IDs"},
      {"15 ids", ids_reply(range(0, 15)), "ERR:Model must choose 16 distinct sample IDs"},
      {"ids as strings",
       R"({"kit_name":"A","selected_ids":["0","1","2","3","4","5","6","7","8","9","10","11","12","13","14","15"]})",
       "ERR:Model must choose 16 distinct sample IDs"},
      {"fractions and exponents", R"({"selected_ids":[0.0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,1e1]})",
       "ERR:Model must choose 16 distinct sample IDs"},
      {"no kit name", ids_reply(range(0, 16), std::nullopt), "Vivuz Ezezu"},
      {"numeric kit name", R"({"kit_name":7,"selected_ids":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})", "Vivuz Ezezu"},
      {"empty kit name", ids_reply(range(0, 16), ""), ""},
      {"an array instead of an object", "[0,1,2]", "ERR:Model must choose 16 distinct sample IDs"},
      {"prose", "I would pick the dusty ones.", "ERR:No JSON object or array found in output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeLlm llm(script({route("POST", "/v1/chat/completions", {chat(c.content)})}));
    const auto sel = ask(llm);
    if (c.want.starts_with("ERR:")) {
      // ASSERT stops the case before error() is read from a result that holds a value; substr(4)
      // drops the "ERR:" mark.
      ASSERT_FALSE(sel);
      EXPECT_EQ(sel.error(), c.want.substr(4));
    } else {
      ASSERT_TRUE(sel) << sel.error();
      EXPECT_EQ(sel->kit_name, c.want);
      EXPECT_EQ(sel->positions.size(), 16u);
    }
  }
}

TEST(LlmChat, StatusHandlingAndTheOneRetry) {
  const auto good = chat(ids_reply(range(0, 16)));
  {  // 404 without /v1: one more POST to /chat/completions, which counts.
    FakeLlm llm(script(
        {route("POST", "/v1/chat/completions", {status_only(404)}), route("POST", "/chat/completions", {good})}));
    const auto sel = ask(llm);
    ASSERT_TRUE(sel) << sel.error();
    EXPECT_EQ(llm.paths(), (std::vector<std::string>{"/v1/chat/completions", "/chat/completions"}));
    const auto reqs = llm.requests();
    EXPECT_EQ(reqs[0].at("body"), reqs[1].at("body")) << "the retry sends the same body";
  }
  {  // 404 twice.
    // With no routes the fake answers 404 to every path, so both the first POST and the retry fail
    // and the status of the retry is reported.
    FakeLlm llm(script({}));
    const auto sel = ask(llm);
    ASSERT_FALSE(sel);
    EXPECT_EQ(sel.error(), "LLM returned HTTP 404 Not Found");
    EXPECT_EQ(llm.paths().size(), 2u);
  }
  {  // A base ending in /v1: no retry.
    // The path without /v1 would give a good answer here, so a retry sent by mistake would show up
    // as a success as well as a second path.
    FakeLlm llm(script({route("POST", "/chat/completions", {good})}));
    const auto sel = ask(llm, "/v1/");
    ASSERT_FALSE(sel);
    EXPECT_EQ(sel.error(), "LLM returned HTTP 404 Not Found");
    EXPECT_EQ(llm.paths(), (std::vector<std::string>{"/v1/chat/completions"}));
  }
  {  // Any other status is not retried.
    FakeLlm llm(script({route("POST", "/v1/chat/completions", {status_only(500)})}));
    const auto sel = ask(llm);
    ASSERT_FALSE(sel);
    EXPECT_EQ(sel.error(), "LLM returned HTTP 500 Internal Server Error");
    EXPECT_EQ(llm.paths().size(), 1u);
  }
  {
    // 599 has no standard reason phrase, so a placeholder takes its place in the message.
    FakeLlm llm(script({route("POST", "/v1/chat/completions", {status_only(599)})}));
    EXPECT_EQ(ask(llm).error(), "LLM returned HTTP 599 <unknown status code>");
  }
}

TEST(LlmChat, UnusableBodies) {
  const std::pair<bj::object, std::string> cases[] = {
      {{{"body", "<html>busy</html>"}}, ""},  // the JSON reader's own text, whatever it says
      {{{"json", bj::object{{"choices", bj::array{}}}}}, "Empty response from LLM"},
      {{{"json", bj::object{{"choices", bj::array{bj::object{{"message", bj::object{{"content", 5}}}}}}}}},
       "Empty response from LLM"},
      {{{"json", bj::object{{"result", "x"}}}}, "Empty response from LLM"},
  };
  for (const auto& [reply, want] : cases) {
    FakeLlm llm(script({route("POST", "/v1/chat/completions", {reply})}));
    const auto sel = ask(llm);
    ASSERT_FALSE(sel);
    // An empty expectation means that the wording is left open: the text comes from the JSON
    // library and only has to be non-empty.
    if (!want.empty()) {
      EXPECT_EQ(sel.error(), want);
    }
    EXPECT_FALSE(sel.error().empty());
  }
}

TEST(LlmChat, NoCandidatesNoRequestAndDeadServers) {
  FakeLlm llm(script({}));
  const kitgen::LlmClient c{client(), llm.base_url(), "m"};
  // An empty pool is refused before anything is sent, which the empty request log below confirms.
  const auto none = c.generate_kit({}, "x", "standard", true, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No eligible samples available for LLM selection");
  EXPECT_TRUE(llm.requests().empty());

  // In a chat exchange a failed connection keeps an error text that names the host, unlike the
  // model list, which replaces it with fixed advice.
  const kitgen::LlmClient dead{client(), "http://127.0.0.1:9", "m"};
  const auto r = dead.generate_kit(kit_pool(), "x", "standard", true, {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
  // An address that cannot be used comes back as an error value, not as an exception.
  const kitgen::LlmClient bad{client(), "not a url at all", "m"};
  EXPECT_FALSE(bad.generate_kit(kit_pool(), "x", "standard", true, {}));
}

// --- model listing --------------------------------------------------------------------

bj::object models_json(bj::value v) { return {{"json", std::move(v)}}; }

// Names keep the order of first appearance, so the second "a" is dropped. The bare 7 is skipped,
// and so is the entry whose name is 3: a name of the wrong type does not fall back to the model
// key, or "x" would be in the result.
TEST(ModelList, OllamaTagsDeduplicated) {
  FakeLlm llm(
      script({route("GET", "/api/tags",
                    {models_json(bj::object{{"models", bj::array{bj::object{{"name", "a"}, {"model", "z"}},
                                                                 bj::object{{"name", "b"}}, bj::object{{"name", "a"}},
                                                                 7, bj::object{{"name", 3}, {"model", "x"}}}}})})}));
  const auto r = kitgen::list_models(client(), "http://localhost:" + std::to_string(llm.port()) + "/");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(llm.paths(), (std::vector<std::string>{"/v1/models", "/models", "/api/tags"}));
}

TEST(ModelList, OpenAiListAndMixedReplies) {
  {
    FakeLlm llm(script(
        {route("GET", "/v1/models",
               {models_json(bj::object{{"data", bj::array{bj::object{{"id", "m1"}}, bj::object{{"id", "m2"}}}}})})}));
    const auto r = kitgen::list_models(client(), llm.base_url() + "/v1");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(llm.paths(), (std::vector<std::string>{"/v1/models"}));
  }
  {  // An empty list goes on; data comes before models.
    // Both lists of one reply are merged: "d" from data, then "x" from models. The second "d" is
    // dropped across the two lists, and an entry with no name key is known by its model key.
    FakeLlm llm(script({route("GET", "/v1/models", {models_json(bj::object{{"data", bj::array{}}})}),
                        route("GET", "/models",
                              {models_json(bj::object{
                                  {"data", bj::array{bj::object{{"id", "d"}}}},
                                  {"models", bj::array{bj::object{{"model", "x"}}, bj::object{{"name", "d"}}}}})})}));
    const auto r = kitgen::list_models(client(), llm.base_url());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (std::vector<std::string>{"d", "x"}));
  }
}

TEST(ModelList, Failures) {
  EXPECT_EQ(kitgen::list_models(client(), "   ").error(), "LLM URL cannot be empty");
  EXPECT_EQ(kitgen::list_models(client(), " /// ").error(), "LLM URL cannot be empty");
  {  // 404 everywhere: the last endpoint is named.
    // Three paths on each of the two loopback names make six requests. Each failure replaces the
    // one before, so the message names the last, /api/tags on localhost.
    FakeLlm llm(script({}));
    const auto r = kitgen::list_models(client(), llm.base_url());
    EXPECT_EQ(r.error(),
              "Endpoint http://localhost:" + std::to_string(llm.port()) + "/api/tags returned HTTP 404 Not Found");
    EXPECT_EQ(llm.paths().size(), 6u);
  }
  {  // 2xx without names, or not JSON, is never recorded: six such answers
     // (127.0.0.1, then localhost) give the fixed message.
    FakeLlm llm(
        script({route("GET", "/v1/models", {{{"body", "nope"}}}), route("GET", "/models", {models_json(bj::object{})}),
                route("GET", "/api/tags", {models_json(bj::object{{"models", bj::array{}}})})}));
    const auto r = kitgen::list_models(client(), llm.base_url());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Unable to reach LLM server. Ensure LM Studio or Ollama is running and has a model loaded.");
    EXPECT_EQ(r.error().size(), 89u);
    EXPECT_EQ(llm.paths().size(), 6u);
  }
  {  // A 404 first, then name-less answers: the 404 stays the last recorded failure.
    // Only /v1/models lacks a route, so it gives 404 on both hosts, as requests 1 and 4 of the
    // six. Requests 5 and 6 succeed without names and leave the record alone, so the message names
    // the localhost address from request 4.
    FakeLlm llm(script(
        {route("GET", "/models", {models_json(bj::object{})}), route("GET", "/api/tags", {{{"body", "nope"}}})}));
    const auto r = kitgen::list_models(client(), llm.base_url());
    EXPECT_EQ(r.error(),
              "Endpoint http://localhost:" + std::to_string(llm.port()) + "/v1/models returned HTTP 404 Not Found");
  }
  {  // Nothing listens: the refused connection says what to do, not the transfer library's text.
    const auto r = kitgen::list_models(client(), "http://127.0.0.1:9");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Unable to reach LLM server. Ensure LM Studio or Ollama is running and has a model loaded.");
  }
}

TEST(ModelList, SlowEndpointTimesOutAndTheNextAnswers) {
  // The delayed first endpoint would answer "late" if the probe waited for it. The shared client
  // allows 30 seconds, so getting "quick" shows that the probe sets a shorter limit of its own and
  // treats a timeout as a reason to go on, not to stop.
  FakeLlm llm(
      script({route("GET", "/v1/models",
                    {{{"delay", 6}, {"json", bj::object{{"data", bj::array{bj::object{{"id", "late"}}}}}}}}),
              route("GET", "/models", {models_json(bj::object{{"data", bj::array{bj::object{{"id", "quick"}}}}})})}));
  const auto r = kitgen::list_models(client(), llm.base_url());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{"quick"}));
}

}  // namespace

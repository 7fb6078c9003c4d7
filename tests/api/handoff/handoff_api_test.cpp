// The hand-off routes against the real engine in a temporary HOME: the store's
// defaults and the manifest on disk, the pending alias, accept and dismiss,
// launching and the suite list with fake programs first on PATH, and the
// notification to a Python stand-in for the enhancer sibling.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"
#include "fakes/fake_sibling_process.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

// Reads the file as raw bytes, so comparisons see line ends and encoding as they stand. A file
// that cannot be opened gives an empty string rather than an exception; a comparison with expected
// text then fails at the point of use.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Plants a file as another program would, creating its folders first. An existing file is
// truncated and its permissions are replaced by `perms`, owner read and write unless told
// otherwise.
void write_file(const fs::path& p, const std::string& text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so it is flushed and closed at the semicolon, before the
  // permissions change and before the caller lets an engine look at the file.
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, perms);
}

// The tests both read this path, to see what the engine stored, and write it, to play another
// suite sharing the folder.
fs::path manifest(const api::Engine& e) { return e.home() / ".mpc_suite_handoff" / "handoff_manifest.json"; }

// Checks the HTTP status and leaves the `status` inside the body to the caller, because the store
// reports its own refusals in the reply's JSON.
bj::object send(const api::Engine& e, const std::string& body) {
  auto r = e.post_json("/api/handoff/send", body);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json().as_object();
}

// Sends a minimal offer and returns the id it was stored under. With no `id` the key is left out
// of the body altogether, so the engine has to make one up. The tests also call it from several
// threads at once.
std::string send_to(const api::Engine& e, const std::string& target, const std::string& id = "") {
  bj::object b{{"source_suite", "Tessaloop"}, {"target_suite", target}, {"title", "Kit for " + target}};
  if (!id.empty()) b["id"] = id;
  auto r = send(e, bj::serialize(b));
  EXPECT_EQ(r.at("status"), "success") << bj::serialize(r);
  return std::string(r.at("handoff").at("id").as_string());
}

// The ids of a reply's list, in order.
std::vector<std::string> ids(const bj::value& list) {
  std::vector<std::string> out;
  for (const auto& h : list.as_array()) out.emplace_back(h.at("id").as_string());
  return out;
}

// A Boost.JSON object keeps its keys in insertion order, so comparing this vector pins the order
// of the keys in a reply and not just their presence.
std::vector<std::string> keys(const bj::object& o) {
  std::vector<std::string> out;
  for (const auto& kv : o) out.emplace_back(kv.key());
  return out;
}

// Uses the system clock because the ids and timestamps the engine makes are compared with it as
// wall time since the epoch.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// PATH for the engines started while it lives (the harness hands the engine
// this process's environment).
class ScopedPath {
 public:
  // Changes the environment of the whole test process, so an engine must be constructed while this
  // object lives to get the new PATH. If PATH was unset, the destructor leaves it set to an empty
  // string.
  explicit ScopedPath(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// An executable shell script.
void write_script(const fs::path& p, const std::string& body) {
  // The owner's execute bit is what lets a PATH search or a shell run the script; the default
  // permissions of `write_file` would not.
  write_file(p, "#!/bin/sh\n" + body, fs::perms::owner_all);
}

using Env = std::vector<std::pair<std::string, std::string>>;

// The engine under test learns through this variable which local port to treat as the sibling's.
// Tests pass either a live fake's port or one that nothing listens on.
Env sibling_env(int port) { return {{"TESSALOOP_TEST_SIBLING_PORT", std::to_string(port)}}; }
Env sibling_env(const testfake::FakeSibling& s) { return sibling_env(s.port()); }

// A loopback port with nothing on it (bound, then let go), so that no engine
// of these tests talks to whatever may listen on 8000 here.
int dead_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialising leaves `sin_port` at 0, which asks the kernel to pick a free port at the
  // bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // `getsockname` reads this length as the buffer size and writes the real size back. The call is
  // needed because the port chosen at the bind is known to the kernel alone until then.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The port is held in network byte order and must be turned round before it is printed into the
  // environment variable.
  return ntohs(a.sin_port);
}
Env no_sibling() { return sibling_env(dead_port()); }

// The order matters: the reply is compared with this as a sequence, so a new key in the entry has
// to be added here at its right place.
const std::vector<std::string> kHandoffKeys = {"id",           "timestamp", "source_suite", "target_suite",
                                               "payload_type", "title",     "author",       "kit_name",
                                               "vibe",         "files",     "status"};

TEST(HandoffSend, ThreeKeysGetTheStoresDefaultsAndTheManifestIsPythonsIndentedDump) {
  testfake::FakeSibling sibling;
  api::Engine e(sibling_env(sibling));
  // The clock is read on both sides of the request, so the id and the timestamp the engine makes
  // in between must fall within the two readings, however slow the machine is.
  const std::uint64_t before = now_ms();
  auto r = send(e, R"({"source_suite":"Lustrebox","target_suite":"Tessaloop","title":"Enhanced"})");
  const std::uint64_t after = now_ms();
  ASSERT_EQ(keys(r), (std::vector<std::string>{"status", "handoff"}));
  const auto& h = r.at("handoff").as_object();
  EXPECT_EQ(keys(h), kHandoffKeys);
  const std::string id(h.at("id").as_string());
  ASSERT_TRUE(id.starts_with("handoff-")) << id;
  // Skips the eight characters of "handoff-"; the rest must be the creation time in milliseconds.
  EXPECT_GE(std::stoull(id.substr(8)), before);
  EXPECT_LE(std::stoull(id.substr(8)), after);
  // The timestamp counts whole seconds. Dividing both bounds down keeps the check valid across a
  // second's edge: with before at 1999 ms and after at 2001 ms, either 1 or 2 passes.
  EXPECT_GE(h.at("timestamp").to_number<std::uint64_t>(), before / 1000);
  EXPECT_LE(h.at("timestamp").to_number<std::uint64_t>(), after / 1000);
  EXPECT_EQ(h.at("payload_type"), "sample_batch");
  EXPECT_EQ(h.at("status"), "pending");
  EXPECT_TRUE(h.at("author").is_null());
  EXPECT_TRUE(h.at("files").as_array().empty());

  // File names from either separator, "sample.wav" when there is none;
  // non-ASCII, quotes and control characters on the way to the file.
  auto k = send(e, R"({"source_suite":"Tessaloop","target_suite":"Lustrebox","title":"Kit \"Ä\"\n\u0001/",)"
                   R"("payload_type":"staged_kit","files":[{"filepath":"C:\\Kits\\kick.wav","pad_index":0},)"
                   R"({"filepath":"/x/Snares/"},{"filepath":""},{"filepath":"a/.."},)"
                   R"({"filepath":"/x/y.wav","filename":"Shown","instrument":"Kick"}]})");
  std::vector<std::string> names;
  for (const auto& f : k.at("handoff").at("files").as_array()) names.emplace_back(f.at("filename").as_string());
  // The backslash path gives its last part, the trailing slash is dropped to give "Snares", and
  // both the empty path and "a/.." fall back to "sample.wav". In the last entry the given
  // `filename` wins over the "y.wav" of its path.
  EXPECT_EQ(names, (std::vector<std::string>{"kick.wav", "Snares", "sample.wav", "sample.wav", "Shown"}));

  const std::string text = slurp(manifest(e));
  // Python loads the engine's file and dumps it again with a two-space indent and non-ASCII
  // characters kept. Equal bytes show that escapes, spacing and the lack of a final newline all
  // agree with Python's own output.
  const auto python = testtool::run(
      {"python3", "-c",
       "import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), indent=2, "
       "ensure_ascii=False))",
       manifest(e).string()});
  ASSERT_EQ(python.code, 0) << python.out;
  EXPECT_EQ(text, python.out);
  // Newest first, and what the replies said is what the file holds.
  auto on_disk = bj::parse(text);
  // Whole entries are compared, so a default filled in for the reply but not stored, or the other
  // way round, would fail here.
  EXPECT_EQ(on_disk.as_array()[0], k.at("handoff"));
  EXPECT_EQ(on_disk.as_array()[1], r.at("handoff"));
}

TEST(HandoffSend, RefusedBodiesStoreNothing) {
  api::Engine e(no_sibling());
  // In turn: no title, a file without `filepath`, a negative timestamp, and the key `title` given
  // twice. The last one shows that a duplicate key is refused rather than settled by taking one of
  // the two values.
  for (const char* body : {R"({"source_suite":"a","target_suite":"b"})",
                           R"({"source_suite":"a","target_suite":"b","title":"t","files":[{"filename":"x"}]})",
                           R"({"source_suite":"a","target_suite":"b","title":"t","timestamp":-1})",
                           R"({"source_suite":"a","target_suite":"b","title":"t","title":"u"})"}) {
    auto r = e.post_json("/api/handoff/send", body);
    EXPECT_EQ(r.status, 422) << body << " " << r.body;
  }
  // The file must not exist at all, not even as an empty list: a refused body is turned away
  // before the store writes anything.
  EXPECT_FALSE(fs::exists(manifest(e)));
  EXPECT_EQ(e.get("/api/handoff/all").body, R"({"status":"success","handoffs":[]})");
}

TEST(HandoffPending, DefaultNameEarlierNameAndEmptyName) {
  api::Engine e(no_sibling());
  // Checks the shape of the reply at every call, including that `count` agrees with the list, and
  // returns just the ids. The cases below can then be read as a query and its answer.
  auto pending = [&](const std::string& query) {
    auto r = e.get("/api/handoff/pending" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    auto o = r.json().as_object();
    EXPECT_EQ(keys(o), (std::vector<std::string>{"status", "pending", "count", "unreadable_manifest"}));
    EXPECT_EQ(o.at("status"), "success");
    EXPECT_EQ(o.at("count").to_number<std::uint64_t>(), o.at("pending").as_array().size());
    return ids(o.at("pending"));
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(pending(""), V{});

  send_to(e, "Pellucine", "p");
  EXPECT_EQ(pending(""), V{"p"});  // nothing for Tessaloop: the earlier name answers
  EXPECT_EQ(pending("?target_suite=Pellucine"), V{"p"});
  EXPECT_EQ(pending("?target_suite=Tessaloop"), V{"p"});

  send_to(e, "Tessaloop", "t");
  // Once Tessaloop has an offer of its own the alias is no longer consulted, so "p" drops out
  // although it is still pending.
  EXPECT_EQ(pending(""), V{"t"});
  EXPECT_EQ(pending("?target_suite=Pellucine"), V{"p"});
  ASSERT_EQ(e.post_json("/api/handoff/dismiss", R"({"id":"p"})").body, R"({"status":"success"})");
  EXPECT_EQ(pending("?target_suite=Pellucine"), V{"t"});  // nothing for Pellucine: Tessaloop answers

  send_to(e, "Cratewright", "c");
  EXPECT_EQ(pending("?target_suite="), (V{"c", "t"}));  // present but empty: every pending one
  EXPECT_EQ(pending("?target_suite=Lustrebox"), V{});   // no alias for other names
  // Target names are matched without regard to case, since the offer was stored for "Cratewright".
  EXPECT_EQ(pending("?target_suite=cratewright"), V{"c"});
  // A repeated parameter is refused instead of letting the first or the last value win.
  EXPECT_EQ(e.get("/api/handoff/pending?target_suite=a&target_suite=b").status, 400u);
  // The full list keeps the dismissed "p", because dismissing marks an entry and does not remove
  // it.
  EXPECT_EQ(ids(e.get("/api/handoff/all").json().at("handoffs")), (V{"c", "t", "p"}));
}

TEST(HandoffAcceptDismiss, UnknownDismissedAndAcceptedIdsAndFilesLeftAlone) {
  api::Engine e(no_sibling());
  // An offered file that would leave a mark if anything ran or copied it, and
  // names that a shell would act on.
  const fs::path offered = e.root() / "offer" / "run-me.sh";
  const fs::path marker = e.root() / "marker";
  write_script(offered, "touch '" + marker.string() + "'\n");
  const std::string before = slurp(offered);
  // The shell commands sit in the source name and the title, and the script is offered as a file.
  // Whichever of them were run, the same marker file would appear.
  bj::object body{{"id", "h1"},
                  {"source_suite", "$(touch " + marker.string() + ")"},
                  {"target_suite", "Tessaloop"},
                  {"title", "`touch " + marker.string() + "`"},
                  {"files", bj::array{bj::object{{"filepath", offered.string()}}}}};
  ASSERT_EQ(send(e, bj::serialize(body)).at("status"), "success");

  auto unknown = e.post_json("/api/handoff/accept", R"({"id":"nope"})");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, R"({"status":"error","message":"Handoff with id 'nope' not found"})");
  // Dismissing an id that is not there succeeds, while accepting it is an error: the first leaves
  // nothing to do, the second has no entry to hand back.
  EXPECT_EQ(e.post_json("/api/handoff/dismiss", R"({"id":"nope"})").body, R"({"status":"success"})");

  EXPECT_EQ(e.post_json("/api/handoff/dismiss", R"({"id":"h1"})").body, R"({"status":"success"})");
  // A dismissal is not final: the entry is still in the manifest, and accepting it afterwards
  // works as for a pending one.
  auto accepted = e.post_json("/api/handoff/accept", R"({"id":"h1"})").json().as_object();
  EXPECT_EQ(keys(accepted), (std::vector<std::string>{"status", "accepted", "missing_files"}));
  EXPECT_EQ(accepted.at("missing_files"), bj::array{});
  EXPECT_EQ(accepted.at("accepted").at("status"), "accepted");
  EXPECT_EQ(accepted.at("accepted").at("id"), "h1");
  // Accepting twice also succeeds, so a repeated request does no harm to the caller.
  auto again = e.post_json("/api/handoff/accept", R"({"id":"h1"})").json();
  EXPECT_EQ(again.at("status"), "success");
  EXPECT_EQ(bj::parse(slurp(manifest(e))).as_array()[0].at("status"), "accepted");
  EXPECT_EQ(e.post_json("/api/handoff/dismiss", R"({"id":"h1"})").body, R"({"status":"success"})");
  EXPECT_EQ(bj::parse(slurp(manifest(e))).as_array()[0].at("status"), "dismissed");

  EXPECT_EQ(e.post_json("/api/handoff/accept", "{}").status, 422u);
  EXPECT_EQ(e.post_json("/api/handoff/dismiss", R"({"id":5})").status, 422u);

  // Checked after all the accepts and dismissals, so it covers every route used above.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(slurp(offered), before);
  std::size_t entries = 0;
  for (auto it = fs::directory_iterator(offered.parent_path()); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 1u);  // nothing copied beside it either
}

TEST(HandoffAcceptDismiss, FilesThatAreGoneAreLeftOutAndNamedAndAnOfferOfNothingStaysPending) {
  api::Engine e(no_sibling());
  const fs::path there = e.root() / "offer" / "kick.wav";
  write_file(there, "RIFF");
  const fs::path gone = e.root() / "offer" / "snare.wav";
  const fs::path also_gone = e.root() / "offer" / "hat.wav";
  // Builds an offer from plain paths. The `ASSERT_EQ` inside leaves just this lambda when it
  // fails, not the test around it.
  auto offer = [&](const std::string& id, std::vector<fs::path> files) {
    bj::array list;
    // `list.size()` is taken before the push, so it equals the file's own position: the first file
    // gets pad 0, the second pad 1.
    for (const auto& f : files) list.push_back(bj::object{{"filepath", f.string()}, {"pad_index", list.size()}});
    bj::object body{{"id", id}, {"source_suite", "Lustrebox"}, {"target_suite", "Tessaloop"}, {"title", "Polished"},
                    {"files", list}};
    ASSERT_EQ(send(e, bj::serialize(body)).at("status"), "success");
  };
  offer("some", {there, gone});
  offer("none", {gone, also_gone});

  // Part of it is gone: accepted with the file that exists, the other named.
  auto some = e.post_json("/api/handoff/accept", R"({"id":"some"})").json().as_object();
  ASSERT_EQ(some.at("status"), "success") << bj::serialize(some);
  const auto& files = some.at("accepted").at("files").as_array();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].at("filepath"), bj::value(there.string()));
  // The file that remains keeps the pad number it was offered with.
  EXPECT_EQ(files[0].at("pad_index"), 0);
  EXPECT_EQ(some.at("missing_files"), (bj::array{gone.string()}));

  // All of it is gone: refused with the names, and it stays pending on disk.
  const std::string before = slurp(manifest(e));
  auto none = e.post_json("/api/handoff/accept", R"({"id":"none"})").json().as_object();
  EXPECT_EQ(none.at("status"), "error");
  const std::string message(none.at("message").as_string());
  EXPECT_NE(message.find(gone.string()), std::string::npos) << message;
  EXPECT_NE(message.find(also_gone.string()), std::string::npos) << message;
  EXPECT_NE(message.find("stays pending"), std::string::npos) << message;
  // Byte equality says more than an unchanged status: the refused accept did not rewrite the
  // manifest in any way.
  EXPECT_EQ(slurp(manifest(e)), before);
  // "some" was accepted above and so has left the pending list; "none" is still there to be tried
  // again once its files are back.
  EXPECT_EQ(ids(e.get("/api/handoff/pending").json().at("pending")), std::vector<std::string>{"none"});
}

TEST(HandoffStore, AnUnreadableManifestIsRefusedByEveryWriteTheInboxIsToldAndTheFolderIsUntouched) {
  api::Engine e(no_sibling());
  // The engine has to know an entry before the file is damaged, because the reads below are
  // expected to go on answering with it.
  send_to(e, "Tessaloop", "mine");
  EXPECT_TRUE(e.get("/api/handoff/pending").json().at("unreadable_manifest").is_null());
  // Another version of a suite writes the file in a form this one cannot read.
  const std::string theirs = "[{\"title\": \"torn";
  write_file(manifest(e), theirs);
  const auto folder = manifest(e).parent_path();
  // A digest of the whole folder, so a backup, a renamed copy or a left-over temporary file would
  // show as well as a change to the manifest.
  const auto before = testtool::sha256_tree(folder);
  // The list is answered from what the engine last read well, even though the file itself cannot
  // be parsed now.
  EXPECT_EQ(ids(e.get("/api/handoff/all").json().at("handoffs")), std::vector<std::string>{"mine"});
  auto pending = e.get("/api/handoff/pending").json();
  EXPECT_EQ(pending.at("count").to_number<std::uint64_t>(), 1u);
  const auto& told = pending.at("unreadable_manifest");
  ASSERT_TRUE(told.is_object()) << bj::serialize(pending);
  EXPECT_EQ(keys(told.as_object()), std::vector<std::string>{"reason"});
  const std::string reason(told.at("reason").as_string());
  EXPECT_FALSE(reason.empty());

  // Sending, accepting and dismissing cannot change a file they cannot read:
  // each is refused in the same words, and nothing in the folder changes.
  const std::string refusal = "The hand-off manifest cannot be read (" + reason + "); nothing was changed";
  const std::vector<std::pair<std::string, std::string>> writes = {
      {"/api/handoff/send", R"({"source_suite":"Tessaloop","target_suite":"Lustrebox","title":"next","id":"next"})"},
      {"/api/handoff/accept", R"({"id":"mine"})"},
      {"/api/handoff/dismiss", R"({"id":"mine"})"},
  };
  for (const auto& [route, body] : writes) {
    const auto r = e.post_json(route, body).json();
    EXPECT_EQ(r.at("status"), "error") << route;
    EXPECT_EQ(r.at("message"), bj::value(refusal)) << route;
    EXPECT_EQ(testtool::sha256_tree(folder), before) << route;
  }
  EXPECT_EQ(slurp(manifest(e)), theirs);
  // The refused accept and dismiss must not have changed the engine's own view either: "mine" is
  // still pending there.
  EXPECT_EQ(ids(e.get("/api/handoff/pending").json().at("pending")), std::vector<std::string>{"mine"});
}

TEST(HandoffStore, TwentyConcurrentSendsAndAnotherSuitesOffer) {
  api::Engine e(no_sibling());
  std::vector<std::string> got(20);
  std::vector<std::thread> threads;
  // `i` is captured by value because the loop goes on changing it. Each thread writes its own
  // element of a vector that is not resized, so no lock is needed.
  for (int i = 0; i < 20; ++i) threads.emplace_back([&, i] { got[i] = send_to(e, "Lustrebox"); });
  for (auto& t : threads) t.join();
  const std::set<std::string> distinct(got.begin(), got.end());
  // The sends may well fall within one millisecond, so ids made from the clock alone would
  // collide. Twenty different ones show that the engine keeps them apart.
  EXPECT_EQ(distinct.size(), 20u);
  const auto stored = ids(bj::parse(slurp(manifest(e))));
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), distinct);

  // Another suite adds its offer between two of ours, writing the file its own way.
  auto list = bj::parse(slurp(manifest(e))).as_array();
  // This entry has neither `status` nor `timestamp` and carries a key of its own. The engine must
  // keep it and, as the last check shows, count it as pending.
  list.insert(list.begin(), bj::object{{"id", "theirs"},
                                       {"source_suite", "Lustrebox"},
                                       {"target_suite", "Tessaloop"},
                                       {"title", "Enhanced"},
                                       {"is_polished", true}});
  write_file(manifest(e), bj::serialize(list));
  send_to(e, "Lustrebox", "ours");
  const auto after = ids(bj::parse(slurp(manifest(e))));
  // Twenty from the threads, one from the other suite and "ours". Counting the list also catches
  // an entry stored twice, which the comparison of sets above would hide.
  ASSERT_EQ(after.size(), 22u);
  EXPECT_EQ(after[0], "ours");
  EXPECT_EQ(after[1], "theirs");
  EXPECT_EQ(ids(e.get("/api/handoff/pending").json().at("pending")), std::vector<std::string>{"theirs"});
}

// Two engines on one home, each sending from many threads at once, over a
// manifest that holds another suite's offer with keys of its own: every offer
// is kept, and so is every key the engines do not know.
TEST(HandoffStore, FortyConcurrentSendsFromTwoEnginesKeepEveryOfferAndOtherSuitesKeys) {
  api::Engine a(no_sibling());
  // The second engine is pointed at the first one's home, so two processes share one manifest and
  // no lock inside a single process could keep them in order.
  Env same_home = no_sibling();
  same_home.emplace_back("-HOME", "");
  same_home.emplace_back("HOME", a.home().string());
  api::Engine b(same_home);
  // Unknown keys stand both on the entry and on its file, with nested, whole and fractional
  // values, so dropping or reshaping any of them can be seen later.
  const bj::object theirs = bj::parse(R"({"id": "theirs", "timestamp": 5, "source_suite": "Lustrebox",
      "target_suite": "Tessaloop", "payload_type": "sample_batch", "title": "Enhanced", "author": null,
      "kit_name": null, "vibe": null, "name": "Their Kit", "their_meta": {"k": [1, 2.5, "x"]},
      "files": [{"filepath": "/nowhere/a.wav", "filename": "a.wav", "instrument": null, "category": null,
                 "pad_index": 3, "is_polished": true, "gain_db": -3.5}],
      "status": "pending", "is_polished": false})").as_object();
  write_file(manifest(a), bj::serialize(bj::array{theirs}));

  std::vector<std::string> got(40);
  std::vector<std::thread> threads;
  // Even numbers go to `a` and odd ones to `b`, twenty each, all started together.
  for (int i = 0; i < 40; ++i) threads.emplace_back([&, i] { got[i] = send_to(i % 2 ? b : a, "Lustrebox"); });
  for (auto& t : threads) t.join();
  const std::set<std::string> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), 40u);
  auto stored = ids(bj::parse(slurp(manifest(a))));
  // Forty sent plus the one planted. The size is checked on the vector because the set comparison
  // below would pass with duplicates.
  EXPECT_EQ(stored.size(), 41u);
  std::set<std::string> want = distinct;
  want.insert("theirs");
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), want);

  // A dismissal rewrites the entry itself: only its status changes.
  EXPECT_EQ(b.post_json("/api/handoff/dismiss", R"({"id":"theirs"})").body, R"({"status":"success"})");
  const auto list = bj::parse(slurp(manifest(a))).as_array();
  const bj::object* kept = nullptr;
  // `kept` points into `list`, which is not changed afterwards, so the pointer stays good for the
  // checks that follow.
  for (const auto& h : list)
    if (h.at("id") == "theirs") kept = &h.as_object();
  ASSERT_NE(kept, nullptr);
  bj::object expected = theirs;
  expected["status"] = "dismissed";
  // Compared key by key, so the order of the keys may differ; the size check after it makes sure
  // that no key was added.
  for (const auto& m : expected) EXPECT_EQ(kept->at(m.key()), m.value()) << m.key();
  EXPECT_EQ(kept->size(), expected.size()) << bj::serialize(*kept);
}

// Another suite rewrites the manifest in place and is seen half-way: the
// send waits for the whole file instead of refusing it.
TEST(HandoffStore, AManifestSeenHalfWrittenIsReadAgainBeforeItIsRefused) {
  api::Engine e(no_sibling());
  const std::string whole = bj::serialize(bj::array{bj::object{
      {"id", "theirs"}, {"source_suite", "Lustrebox"}, {"target_suite", "Tessaloop"}, {"title", "Whole"}}});
  // Half of the text is broken JSON, so an engine that read it once and judged at once would
  // refuse the send.
  write_file(manifest(e), whole.substr(0, whole.size() / 2));
  // The pause has to be long enough for the send to meet the half file and shorter than the time
  // the engine goes on trying. Changing either side's timing can break this test.
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Opening with both `in` and `out` does not truncate. The bytes are laid over the old ones
    // from the start, and since the first half is the same, the file just grows to its full text
    // and is at no moment empty.
    std::ofstream(manifest(e), std::ios::binary | std::ios::in | std::ios::out) << whole;
  });
  send_to(e, "Lustrebox", "ours");
  finisher.join();
  EXPECT_EQ(ids(bj::parse(slurp(manifest(e)))), (std::vector<std::string>{"ours", "theirs"}));
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(manifest(e).parent_path())) names.push_back(f.path().filename().string());
  // The engine's own temporary file must be gone, and the half-written text must not have been set
  // aside as a second file.
  EXPECT_EQ(names, std::vector<std::string>{"handoff_manifest.json"});
}

// A sibling that takes the folder's lock for each rewrite, as this engine
// does: it reads the file, changes it with `edit` and renames its own file
// over it before letting go. What `edit` removes it notes in `removed`.
void locked_rewrite(const fs::path& manifest, const std::function<void(bj::array&)>& edit) {
  // The lock is taken on the folder and not on the manifest, because the rename puts a new file in
  // the manifest's place and a lock on the old one would guard nothing. `O_CLOEXEC` keeps a
  // started program from inheriting the descriptor and with it the lock.
  const int dir = ::open(manifest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  bj::array list;
  if (fs::exists(manifest)) list = bj::parse(slurp(manifest)).as_array();
  edit(list);
  // Written in the same folder so that the rename stays within one file system and swaps the file
  // in a single step; a reader sees the old list or the new one.
  const fs::path tmp = manifest.parent_path() / ".sibling-writing.json";
  write_file(tmp, bj::serialize(list));
  // Must come before the close, which lets go of the lock: otherwise an engine could read the old
  // list in between and write it back.
  ASSERT_EQ(::rename(tmp.c_str(), manifest.c_str()), 0);
  ::close(dir);
}

// Keeps the remaining entries in their order, which the expected id lists rely on.
template <class Pred>
void erase_where(bj::array& list, Pred pred) {
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// Like the offers another suite writes, it has no `status`; the title repeats the id.
bj::object sibling_offer(const std::string& id) {
  return bj::object{{"id", id}, {"source_suite", "Lustrebox"}, {"target_suite", "Tessaloop"}, {"title", id}};
}

// What a sibling removes under the lock is gone for good: an engine offer it
// handled and took out, a list it emptied. Sequentially first, each case
// followed by every kind of engine write; then the sibling and three request
// threads at once, where every "success" must be on disk at the end unless
// the sibling removed it after seeing it.
TEST(HandoffStore, WhatASiblingRemovesUnderTheLockStaysRemoved) {
  api::Engine e(no_sibling());
  const fs::path m = manifest(e);
  struct Case {
    const char* name;
    std::function<void(bj::array&)> edit;
    std::vector<std::string> after;  // ids after the engine's next write, a send of "next"
  };
  const std::vector<Case> cases = {
      {"removes two it handled",
       [](bj::array& l) {
         // Five sends leave o4, o3, o2, o1, o0, newest first. Taking out o1 and o3 leaves o4, o2,
         // o0, and the next send goes in front.
         erase_where(l, [](const bj::value& h) { return h.at("id") == "o1" || h.at("id") == "o3"; });
       },
       {"next", "o4", "o2", "o0"}},
      {"empties the list", [](bj::array& l) { l.clear(); }, {"next"}},
      {"puts its own offer in place of all of ours",
       [](bj::array& l) { l = bj::array{sibling_offer("theirs")}; },
       {"next", "theirs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One engine runs all three cases, so an entry it remembered from an earlier case and wrote
    // back would show up in a later one.
    write_file(m, "[]");
    for (int i = 0; i < 5; ++i) send_to(e, "Lustrebox", "o" + std::to_string(i));
    locked_rewrite(m, c.edit);
    send_to(e, "Lustrebox", "next");
    EXPECT_EQ(ids(bj::parse(slurp(m))), c.after);
    // Accepting and dismissing rewrite the file too, and bring nothing back.
    EXPECT_EQ(e.post_json("/api/handoff/dismiss", R"({"id":"next"})").body, R"({"status":"success"})");
    // "o1" is gone from the file in all three cases, so the engine must answer from the file and
    // not from its memory of having stored it.
    EXPECT_EQ(e.post_json("/api/handoff/accept", R"({"id":"o1"})").json().at("message"),
              "Handoff with id 'o1' not found");
    EXPECT_EQ(ids(bj::parse(slurp(m))), c.after);
  }

  // A 60-entry manifest of the sibling's own after it took all of ours out.
  write_file(m, "[]");
  for (int i = 0; i < 23; ++i) send_to(e, "Lustrebox", "old" + std::to_string(i));
  locked_rewrite(m, [](bj::array& l) {
    l.clear();
    for (int i = 0; i < 60; ++i) l.push_back(sibling_offer("s" + std::to_string(i)));
  });
  send_to(e, "Lustrebox", "one");
  const auto after = ids(bj::parse(slurp(m)));
  // The sibling's sixty and the one just sent. Any of the 23 old offers coming back would raise
  // the number.
  ASSERT_EQ(after.size(), 61u);
  EXPECT_EQ(after[0], "one");
  EXPECT_EQ(after[60], "s59");

  // All at once.
  write_file(m, "[]");
  // Guards the three sets below. The sibling takes it while it holds the folder lock; the senders
  // take it after their reply has come and hold no folder lock of their own, so the two cannot
  // wait on each other.
  std::mutex mu;
  std::set<std::string> succeeded, removed, sibling_kept;
  std::atomic<bool> done{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        // Ids such as "c1-7" are unique over the 36 sends, and their last digit decides below
        // whether the sibling handles them.
        const std::string id = "c" + std::to_string(t) + "-" + std::to_string(i);
        bj::object b{{"id", id}, {"source_suite", "Tessaloop"}, {"target_suite", "Lustrebox"}, {"title", "Kit"}};
        auto r = e.post_json("/api/handoff/send", bj::serialize(b));
        if (r.status == 200 && r.json().at("status") == "success") {
          std::lock_guard lock(mu);
          succeeded.insert(id);
        }
      }
    });
  std::thread sibling([&] {
    // Runs for as long as the senders do and for at least 30 rounds, so the two sides overlap on a
    // slow machine and the sibling gets enough turns on a fast one.
    for (int round = 0; !done || round < 30; ++round) {
      locked_rewrite(m, [&](bj::array& l) {
        // Held for the whole edit, so `removed` and `sibling_kept` change together with the list
        // they describe.
        std::lock_guard lock(mu);
        // Every third round it empties the list; otherwise it takes out the
        // engine's offers it has handled (every other one) and adds its own.
        for (const auto& h : l) {
          const std::string id(h.at("id").as_string());
          const bool ours = h.at("source_suite") == "Tessaloop";
          // "c0-10" ends in 0 and is taken out in any round; "c2-7" ends in 7 and stays until a
          // round with remainder 2, such as 2 or 5, clears the list. The digit is looked at just
          // for the engine's offers.
          if (round % 3 == 2 || (ours && (id.back() - '0') % 2 == 0)) {
            removed.insert(id);
            // A clearing round takes the sibling's own earlier offers too, so they must stop
            // counting as ones that have to survive.
            sibling_kept.erase(id);
          }
        }
        erase_where(l, [&](const bj::value& h) { return removed.contains(std::string(h.at("id").as_string())); });
        const std::string mine = "sib-" + std::to_string(round);
        l.insert(l.begin(), sibling_offer(mine));
        sibling_kept.insert(mine);
      });
    }
  });
  for (auto& t : senders) t.join();
  // Set after the senders have been joined, so the sibling keeps rewriting until the last send has
  // been answered.
  done = true;
  sibling.join();
  // All writers have ended here, so the file can be read without the folder lock.
  const auto final_ids = ids(bj::parse(slurp(m)));
  const std::set<std::string> on_disk(final_ids.begin(), final_ids.end());
  EXPECT_EQ(on_disk.size(), final_ids.size()) << "an id stands twice";
  for (const auto& id : removed) EXPECT_FALSE(on_disk.contains(id)) << id << " came back after its removal";
  for (const auto& id : sibling_kept) EXPECT_TRUE(on_disk.contains(id)) << "the sibling's " << id << " was lost";
  // An id can stand in both sets, when the send succeeded and the sibling then took the offer out.
  // Just those it did not remove must still be on disk.
  for (const auto& id : succeeded)
    if (!removed.contains(id)) {
      EXPECT_TRUE(on_disk.contains(id)) << id << " was answered success but is not on disk";
    }
  // Without one success the loop above would check nothing and pass.
  EXPECT_FALSE(succeeded.empty());
}

TEST(HandoffNotify, OneBodilessPostForEitherExactName) {
  testfake::FakeSibling sibling;
  api::Engine e(sibling_env(sibling));
  send_to(e, "LUSTREBOX");
  send_to(e, "any");
  send_to(e, "Lustrebox");
  send_to(e, "lustrebox");
  // Builds a predicate that holds once at least `n` requests have arrived. Notifications may come
  // after the reply to the send, so the test has to wait for them rather than look once.
  auto requests = [](std::size_t n) {
    return [n](const testfake::FakeSibling::Events& ev) {
      std::size_t k = 0;
      for (const auto& x : ev) k += x.at("event") == "request";
      return k >= n;
    };
  };
  ASSERT_TRUE(sibling.wait_until(requests(2)));
  // One more, sent after the capitals: had those notified, it would show by now.
  send_to(e, "lustrebox");
  ASSERT_TRUE(sibling.wait_until(requests(3)));
  const auto got = sibling.events("request");
  // Five sends gave three notifications: "Lustrebox" once and "lustrebox" twice. The names
  // "LUSTREBOX" and "any" gave none.
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) {
    EXPECT_EQ(r.at("method"), "POST");
    EXPECT_EQ(r.at("path"), "/api/handoff/notify");
    EXPECT_EQ(r.at("body_length").as_int64(), 0);
    for (const auto& h : r.at("headers").as_array()) {
      const std::string name(h.as_array()[0].as_string());
      // With no body there is nothing for a content type to describe, so the header must be left
      // out.
      EXPECT_NE(name, "Content-Type");
      if (name == "Host") {
        EXPECT_EQ(h.as_array()[1].as_string(), "127.0.0.1:" + std::to_string(sibling.port()));
      }
    }
  }
}

TEST(HandoffNotify, ASiblingThatNeverAnswersDelaysNothingAndIsHungUpOn) {
  testfake::FakeSibling silent(/*silent=*/true);
  api::Engine e(sibling_env(silent));
  send_to(e, "lustrebox", "quiet");
  // The reply came while the engine still waits on the sibling.
  EXPECT_TRUE(silent.events("hangup").empty());
  // The hang-up comes from the engine's side when it gives up waiting, since the fake keeps the
  // connection without answering.
  ASSERT_TRUE(silent.wait_until([](const auto& ev) {
    for (const auto& x : ev)
      if (x.at("event") == "hangup") return true;
    return false;
  }));
  // Giving up is not followed by a second attempt.
  EXPECT_EQ(silent.events("request").size(), 1u);
  EXPECT_EQ(ids(e.get("/api/handoff/all").json().at("handoffs")), std::vector<std::string>{"quiet"});
}

TEST(HandoffSuites, ListWithAndWithoutTheSiblingListening) {
  {
    testfake::FakeSibling sibling;
    api::Engine e(sibling_env(sibling));
    auto r = e.get("/api/handoff/suites").json().as_object();
    EXPECT_EQ(keys(r), (std::vector<std::string>{"status", "suites"}));
    const auto& s = r.at("suites").as_array();
    ASSERT_EQ(s.size(), 5u);
    // No bundle was created in this engine's home, so the sibling is counted as available because
    // it is listening.
    EXPECT_EQ(s[1].at("is_available"), true);
    EXPECT_EQ(s[1].at("is_running"), true);
  }
  api::Engine e(no_sibling());
  const auto r = e.get("/api/handoff/suites").json();
  const auto& s = r.at("suites").as_array();
  std::vector<std::string> suite_ids;
  for (const auto& x : s) suite_ids.emplace_back(x.at("id").as_string());
  // The order is part of the contract; the checks in this test address the suites by their index.
  EXPECT_EQ(suite_ids,
            (std::vector<std::string>{"mpc_pellucine", "lustrebox", "expansion_builder", "mpc3", "external_editor"}));
  const std::string home = e.home().string();
  // Serialising the parsed entry keeps the order of its keys, so this compares names, order and
  // values at once.
  EXPECT_EQ(bj::serialize(s[1]),
            R"({"id":"lustrebox","name":"Lustrebox","description":"Resonance Notching, Mud Removal, Transient )"
            R"(Shaping & Vibe Mastering","is_available":false,"is_running":false,"port":8000,"app_path":")" +
                home + R"(/Applications/Lustrebox.app"})");
  EXPECT_EQ(s[0].at("port"), 8001);
  EXPECT_EQ(s[2].at("app_path").as_string(), home + "/Desktop/Cratewright.app");
  // This path is absolute and does not move with the temporary home, so the next check relies on
  // the test machine having no such application installed.
  EXPECT_EQ(s[3].at("app_path"), "/Applications/MPC 3.app");
  EXPECT_EQ(s[3].at("is_available"), false);
  EXPECT_TRUE(s[4].at("app_path").is_null());
  EXPECT_TRUE(s[4].at("port").is_null());
}

TEST(HandoffLaunch, Texts) {
  api::Engine e(no_sibling());
  struct Case {
    const char* id;
    const char* status;
    const char* message;
  };
  // Ids are matched exactly, capitals included. "mpc_pellucine" stands in the suite list and still
  // cannot be launched. The two embedded suites succeed here because their bundles are missing
  // from the fresh home; the next test covers a bundle that exists.
  const Case cases[] = {
      {"mpc_pellucine", "error", "Unknown suite id 'mpc_pellucine'"},
      {"", "error", "Unknown suite id ''"},
      {"MPC3", "error", "Unknown suite id 'MPC3'"},
      {"lustrebox", "success", "Lustrebox is embedded directly in this application"},
      {"expansion_builder", "success", "Cratewright is embedded directly in this application"},
      {"mpc3", "error", "MPC 3.app not found in /Applications"},
      {"external_editor", "error", "No dedicated external editor found; can open files directly with system default"},
  };
  for (const auto& c : cases) {
    auto r = e.post_json("/api/handoff/launch", bj::serialize(bj::object{{"suite_id", c.id}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, bj::serialize(bj::object{{"status", c.status}, {"message", c.message}})) << c.id;
  }
  EXPECT_EQ(e.post_json("/api/handoff/launch", "{}").status, 422u);
}

TEST(HandoffLaunch, FakeXdgOpenAndPgrepFirstOnPath) {
  testfake::FakeSibling sibling;
  // The time in the name keeps runs apart, so the argument files of an earlier run cannot be taken
  // for this one's.
  const fs::path bin = fs::temp_directory_path() / ("tess-handoff-bin-" + std::to_string(now_ms()));
  // Appears under this name just after the script has finished writing and renames its ".part"
  // file, so the wait below cannot read half of it.
  const fs::path args = bin / "xdg-open.args";
  const fs::path pgrep_args = bin / "pgrep.args";
  // Each argument on a line of its own after the count.
  write_script(bin / "xdg-open", "{ echo $#; for a in \"$@\"; do echo \"$a\"; done; } > '" + args.string() +
                                     ".part' && mv '" + args.string() + ".part' '" + args.string() + "'\n");
  // Written straight to its final name, since the file is read after the suite list has been
  // answered. The echoed line imitates a process id and name, and is what makes the engine report
  // the program as running.
  write_script(bin / "pgrep", "{ echo $#; for a in \"$@\"; do echo \"$a\"; done; } > '" + pgrep_args.string() +
                                  "'\necho '4242 MPC 3'\n");
  {
    // The fakes go in front and the old PATH stays behind them, because the scripts themselves
    // need `mv`.
    ScopedPath path(bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    api::Engine e(sibling_env(sibling));
    const fs::path bundle = e.home() / "Applications" / "Lustrebox.app";
    // The existing folder is what turns the answer from "embedded" into a real launch.
    fs::create_directories(bundle);
    EXPECT_EQ(e.post_json("/api/handoff/launch", R"({"suite_id":"lustrebox"})").body,
              R"({"status":"success","message":"Launched Lustrebox"})");
    // The reply does not wait for the started program, so the test polls, for up to 3000 times 10
    // ms, or 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A count of 1 shows that the whole path arrived as one argument, with nothing else beside it.
    EXPECT_EQ(slurp(args), "1\n" + bundle.string() + "\n");

    const auto suites = e.get("/api/handoff/suites").json().at("suites");
    EXPECT_EQ(suites.as_array()[3].at("is_running"), true);
    // Two arguments, with "MPC 3" as a single one: the space did not split it, as it would in an
    // unquoted shell command.
    EXPECT_EQ(slurp(pgrep_args), "2\n-fl\nMPC 3\n");
  }
  {
    // No xdg-open and no pgrep anywhere on PATH.
    const fs::path empty = bin / "empty";
    fs::create_directories(empty);
    // Replaces the whole PATH instead of extending it, so the machine's own programs cannot be
    // found either.
    ScopedPath path(empty.string());
    api::Engine e(sibling_env(sibling));
    fs::create_directories(e.home() / "Applications" / "Lustrebox.app");
    EXPECT_EQ(e.post_json("/api/handoff/launch", R"({"suite_id":"lustrebox"})").body,
              R"({"status":"error","message":"Failed to launch Lustrebox: Cannot start xdg-open: program not found"})");
    const auto suites = e.get("/api/handoff/suites").json().at("suites");
    // A missing `pgrep` makes the program count as not running; the list is still answered.
    EXPECT_EQ(suites.as_array()[3].at("is_running"), false);
    EXPECT_EQ(suites.as_array()[1].at("is_available"), true);  // its bundle is there
  }
  std::error_code ec;
  // The overload with an error code does not throw, so trouble in clearing up does not fail the
  // test.
  fs::remove_all(bin, ec);
}

}  // namespace

// The MIDI routes on the test engine with ports of our own: notes are pushed
// through a named pipe as a driver would deliver them, then read back by
// polling and from the live event stream's raw bytes.
#include "api/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

const char* kPorts = "MiniLab mkII|Akai MPD218|?";

std::filesystem::path fifo_path() {
  static const auto p = std::filesystem::temp_directory_path() / ("tess-midi-" + std::to_string(::getpid()) + ".fifo");
  return p;
}

api::Engine& engine() {
  static api::Engine* e = [] {
    std::filesystem::remove(fifo_path());
    ::mkfifo(fifo_path().c_str(), 0600);
    return new api::Engine({{"TESSALOOP_TEST_MIDI_PORTS", kPorts}, {"TESSALOOP_TEST_MIDI_FIFO", fifo_path().string()}});
  }();
  return *e;
}

// Delivers "PORT HEX HEX ..." lines on the engine's fake ports.
void inject(const std::string& lines) {
  std::ofstream(fifo_path()) << lines;
}

// Waits until the poll holds `count` events after `since`; the pipe is read by
// the engine's own thread.
boost::json::array poll_until(std::size_t count, std::uint64_t since = 0) {
  boost::json::array events;
  for (int i = 0; i < 500; ++i) {
    auto r = engine().get("/api/midi/poll?since=" + std::to_string(since));
    events = r.json().at("events").as_array();
    if (events.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return events;
}

// A raw connection to the event stream, read as bytes.
class Stream {
 public:
  explicit Stream(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect";
    const std::string req = "GET /api/midi/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    (void)!::write(fd_, req.data(), req.size());
  }
  ~Stream() { ::close(fd_); }
  // Reads until `needle` is in the bytes read so far or `limit` passes.
  bool read_until(const std::string& needle, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (bytes_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      bytes_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  int fd_ = -1;
  std::string bytes_;
};

}  // namespace

TEST(MidiApi, DevicesAndSelectionsTable) {
  auto devs = engine().get("/api/midi/devices");
  ASSERT_EQ(devs.status, 200);
  EXPECT_EQ(devs.body,
            R"({"status":"success","devices":[)"
            R"({"id":"0","name":"MiniLab mkII","manufacturer":"Arturia","is_connected":true},)"
            R"({"id":"1","name":"Akai MPD218","manufacturer":"MPC Hardware","is_connected":true},)"
            R"({"id":"2","name":"MIDI Port 2","manufacturer":"Hardware MIDI","is_connected":true}],)"
            R"("active_filter":"all"})");

  struct Case {
    const char* body;
    int count;
    const char* filter;
  };
  const Case cases[] = {
      {"{}", 3, "all"},
      {R"({"device_id":null})", 3, "all"},
      {R"({"device_id":"0"})", 1, "0"},
      {R"({"device_id":"+1"})", 1, "+1"},
      {R"({"device_id":"port 2"})", 1, "port 2"},  // the unreadable name matches as "Port 2"
      {R"({"device_id":""})", 3, ""},
      {R"({"device_id":" mini"})", 0, " mini"},  // used untrimmed
      {R"({"device_id":"99"})", 0, "99"},
      {R"({"device_id":"keyboard","other":1})", 0, "keyboard"},
  };
  for (const auto& c : cases) {
    auto r = engine().post_json("/api/midi/select", c.body);
    ASSERT_EQ(r.status, 200) << c.body;
    EXPECT_EQ(r.body, std::string(R"({"status":"success","connected_count":)") + std::to_string(c.count) +
                          R"(,"active_filter":)" + boost::json::serialize(boost::json::value(c.filter)) + "}")
        << c.body;
  }
  // after "keyboard" every port is still listed and the filter is reported
  devs = engine().get("/api/midi/devices");
  EXPECT_EQ(devs.json().at("devices").as_array().size(), 3u);
  EXPECT_EQ(devs.json().at("active_filter"), "keyboard");

  // a refused body touches nothing
  EXPECT_EQ(engine().post_json("/api/midi/select", R"({"device_id":5})").status, 422);
  EXPECT_EQ(engine().post_json("/api/midi/select", "not json").status, 400);
  EXPECT_EQ(engine().get("/api/midi/devices").json().at("active_filter"), "keyboard");
  engine().post_json("/api/midi/select", "{}");
}

TEST(MidiApi, PollReturnsQueuedEventsStrictlyAfterSince) {
  engine().post_json("/api/midi/select", "{}");
  const auto before = poll_until(0).size();
  inject("0 90 24 64\n1 99 26 00\n0 b0 40 7f\n0 c0 05\n0 e0 00 40\n0 f8\n");
  auto events = poll_until(before + 3);
  ASSERT_EQ(events.size(), before + 3);
  const auto& on = events[before].as_object();
  EXPECT_EQ(boost::json::serialize(events[before]).find(R"({"event_type":"note_on","note":36,"velocity":100,"channel":1,"device_name":"MiniLab mkII","timestamp_ms":)"), 0u);
  EXPECT_EQ(events[before + 1].at("event_type"), "note_off");
  EXPECT_EQ(events[before + 1].at("channel"), 10);
  EXPECT_EQ(events[before + 1].at("device_name"), "Akai MPD218");
  EXPECT_EQ(events[before + 2].at("event_type"), "cc");
  EXPECT_EQ(events[before + 2].at("velocity"), 127);

  const auto newest = events.back().at("timestamp_ms").to_number<std::uint64_t>();
  const auto cursor = events.back().at("seq").to_number<std::uint64_t>();
  const std::string empty = R"({"status":"success","events":[],"cursor":)" + std::to_string(cursor) + "}";
  EXPECT_EQ(engine().get("/api/midi/poll?since=" + std::to_string(newest)).body, empty);
  // Stamps are the clock's, so events of one millisecond share theirs and
  // `since` passes over all of them; the cursor tells them apart.
  const auto first = on.at("timestamp_ms").to_number<std::uint64_t>();
  const auto first_seq = on.at("seq").to_number<std::uint64_t>();
  EXPECT_LE(first, newest);
  const auto later = [](const std::string& q) {
    return engine().get("/api/midi/poll?" + q).json().at("events").as_array().size();
  };
  EXPECT_EQ(later("cursor=" + std::to_string(first_seq)), 2u);
  EXPECT_EQ(later("since=%2B" + std::to_string(first - 1) + "&cursor=" + std::to_string(first_seq)), 2u);
  // A "+" written as it is reads as a space, which no number holds.
  const auto plus = engine().get("/api/midi/poll?since=+" + std::to_string(first - 1));
  EXPECT_EQ(plus.status, 400);
  EXPECT_EQ(plus.body, "Failed to deserialize query string: invalid digit found in string");
  EXPECT_EQ(later("since=" + std::to_string(first)),
            later("since=" + std::to_string(first) + "&cursor=" + std::to_string(first_seq)));
  // polling removes nothing
  EXPECT_EQ(engine().get("/api/midi/poll").json().at("events").as_array().size(), events.size());
  EXPECT_EQ(engine().get("/api/midi/poll?since=18446744073709551615").body, empty);
}

TEST(MidiApi, PollByCursorGivesEachEventOnceAndStampsNeverLeadTheClock) {
  engine().post_json("/api/midi/select", "{}");
  auto r = engine().get("/api/midi/poll");
  ASSERT_EQ(r.status, 200);
  auto cursor = r.json().at("cursor").to_number<std::uint64_t>();
  const auto wall = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };
  // A burst far denser than one event per millisecond.
  std::string burst;
  for (int i = 0; i < 600; ++i) burst += "0 90 " + std::to_string(10 + i % 50) + " 40\n";
  inject(burst);
  // Polled while it arrives: the queue holds the last 100, so polls may miss
  // some, but none may come twice or out of order.
  const std::uint64_t last = cursor + 600;
  std::vector<std::uint64_t> seen;
  for (int i = 0; i < 1000 && cursor < last; ++i) {
    r = engine().get("/api/midi/poll?cursor=" + std::to_string(cursor));
    const auto j = r.json().as_object();
    const std::uint64_t answered = wall();
    for (const auto& e : j.at("events").as_array()) {
      seen.push_back(e.at("seq").to_number<std::uint64_t>());
      EXPECT_LE(e.at("timestamp_ms").to_number<std::uint64_t>(), answered) << "a stamp ahead of the clock";
    }
    const auto next = j.at("cursor").to_number<std::uint64_t>();
    EXPECT_GE(next, cursor);
    cursor = next;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(cursor, last);
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_EQ(seen.back(), last);
  EXPECT_TRUE(engine().get("/api/midi/poll?cursor=" + std::to_string(cursor)).json().at("events").as_array().empty());

  for (const char* q : {"cursor=-1", "cursor=x", "cursor=1&cursor=2"})
    EXPECT_EQ(engine().get(std::string("/api/midi/poll?") + q).status, 400) << q;
}

TEST(MidiApi, PollRefusesSinceThatIsNotAnUnsignedNumber) {
  for (const char* q : {"since=-5", "since=abc", "since=1.5", "since=18446744073709551616", "since=1&since=2",
                        "since=+", "since=++5", "since=5+", "since=%2B+5"}) {
    auto r = engine().get(std::string("/api/midi/poll?") + q);
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(r.header("content-type").value_or("").rfind("text/plain", 0), 0u) << q;
  }
}

TEST(MidiApi, StreamSendsOnlyLaterNotesAsDataMessages) {
  engine().post_json("/api/midi/select", "{}");
  inject("0 90 01 01\n0 90 02 01\n0 90 03 01\n");
  poll_until(3);
  Stream s(engine().port());
  ASSERT_TRUE(s.read_until("\r\n\r\n", std::chrono::seconds(10)));
  const std::string head = s.bytes();
  EXPECT_NE(head.find("200"), std::string::npos);
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  EXPECT_NE(head.find("Cache-Control: no-cache"), std::string::npos) << head;

  // the stream subscribes when the route runs: wait until a note sent now arrives
  std::string got;
  for (int i = 0; i < 100 && !s.read_until("\"note\":99", std::chrono::milliseconds(100)); ++i) inject("1 9a 63 50\n");
  ASSERT_NE(s.bytes().find("\"note\":99"), std::string::npos);
  const auto data = s.bytes().find("data: {\"event_type\":\"note_on\",\"note\":99,\"velocity\":80,\"channel\":11,"
                                   "\"device_name\":\"Akai MPD218\",\"timestamp_ms\":");
  ASSERT_NE(data, std::string::npos) << s.bytes();
  EXPECT_NE(s.bytes().find("}\n\n", data), std::string::npos);
  // nothing replayed from before the subscription, no event names or ids
  EXPECT_EQ(s.bytes().find("\"note\":1,"), std::string::npos);
  EXPECT_EQ(s.bytes().find("\"note\":3,"), std::string::npos);
  EXPECT_EQ(s.bytes().find("event:"), std::string::npos);
  EXPECT_EQ(s.bytes().find("id:"), std::string::npos);
}

TEST(MidiApi, IdleStreamWritesAKeepAliveComment) {
  Stream s(engine().port());
  ASSERT_TRUE(s.read_until("\r\n\r\n", std::chrono::seconds(10)));
  // 15 s of silence; the limit only bounds a broken engine
  EXPECT_TRUE(s.read_until(":\n\n", std::chrono::seconds(30))) << s.bytes();
}

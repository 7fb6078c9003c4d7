// The MIDI input service on ports of our own: decoding, device filters, maker
// guesses, the polling queue, the broadcast to live subscribers, and callbacks
// arriving on several threads while selections and readers run.
#include "native_midi/native_midi.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "json/writer.h"

using namespace native_midi;

namespace {

using Bytes = std::vector<unsigned char>;

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

struct Fixture {
  std::shared_ptr<FakeMidiBackend> backend;
  std::shared_ptr<NativeMidi> midi;
  explicit Fixture(std::vector<std::optional<std::string>> names, std::vector<std::size_t> refusing = {})
      : backend(std::make_shared<FakeMidiBackend>(std::move(names), std::move(refusing))),
        midi(NativeMidi::create(backend)) {}
};

// The sequencer's state on this machine: 0 when it opens, else ALSA's error.
int sequencer_status() {
  snd_lib_error_set_handler(&quiet_alsa);
  snd_seq_t* seq = nullptr;
  const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
  if (rc >= 0) snd_seq_close(seq);
  return rc < 0 ? rc : 0;
}

}  // namespace

TEST(NativeMidiDecode, NotesAndControllersOnlyTable) {
  struct Case {
    Bytes bytes;
    const char* type;  // nullptr: no event
    int note, velocity, channel;
  };
  const Case cases[] = {
      {{0x90, 36, 100}, "note_on", 36, 100, 1},
      {{0x90, 36, 0}, "note_off", 36, 0, 1},
      {{0x9F, 60, 1}, "note_on", 60, 1, 16},
      {{0x80, 40, 64}, "note_off", 40, 64, 1},
      {{0x8F, 40, 0}, "note_off", 40, 0, 16},
      {{0xB0, 64, 127}, "cc", 64, 127, 1},
      {{0xBF, 1, 2}, "cc", 1, 2, 16},
      {{0xC0, 5}, nullptr, 0, 0, 0},        // program change: two bytes
      {{0xE0, 0, 64}, nullptr, 0, 0, 0},    // pitch bend
      {{0xA0, 36, 10}, nullptr, 0, 0, 0},   // polyphonic pressure
      {{0xF0, 1, 2, 0xF7}, nullptr, 0, 0, 0},  // system exclusive
      {{0xF8}, nullptr, 0, 0, 0},           // timing clock
      {{0x90, 36}, nullptr, 0, 0, 0},       // truncated note
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto ev = decode_message(c.bytes.data(), c.bytes.size());
    if (!c.type) {
      EXPECT_FALSE(ev);
      continue;
    }
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->event_type, c.type);
    EXPECT_EQ(ev->note, c.note);
    EXPECT_EQ(ev->velocity, c.velocity);
    EXPECT_EQ(ev->channel, c.channel);
  }
}

TEST(NativeMidiDecode, JsonFormKeepsItsKeyOrder) {
  NativeMidiEvent ev{"note_on", 36, 100, 10, "Pad \"A\"", 1700000000123, 42};
  EXPECT_EQ(
      ev.to_json_text(),
      R"({"event_type":"note_on","note":36,"velocity":100,"channel":10,"device_name":"Pad \"A\"","timestamp_ms":1700000000123,"seq":42})");
  EXPECT_EQ(json::serialize(NativeMidiDevice{"2", "MPD", "MPC Hardware", true}.serialize()),
            R"({"id":"2","name":"MPD","manufacturer":"MPC Hardware","is_connected":true})");
}

TEST(NativeMidiDevices, ManufacturerGuessesTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"MINILAB mkII MPC", "Arturia"},  // minilab wins over mpc
      {"Arturia KeyStep", "Arturia"},
      {"MPC One moog", "MPC Hardware"},
      {"AKAI MPK mini", "MPC Hardware"},
      {"DSI Prophet", "Dave Smith Instruments"},
      {"Tetra", "Dave Smith Instruments"},
      {"Moog Sub 37", "Moog"},
      {"Network Session 1", "Apple Network MIDI"},
      {"Midi Through Port-0", "Hardware MIDI"},
      {"", "Hardware MIDI"},
  };
  for (const auto& [name, maker] : cases) EXPECT_EQ(guess_manufacturer(name), maker) << name;
}

TEST(NativeMidiDevices, ListsEveryPortAndNamesAnUnreadableOne) {
  Fixture f({"MiniLab mkII", std::nullopt, "Midi Through"});
  f.midi->connect("keyboard");  // nothing open: still listed, still "connected"
  const auto devs = f.midi->list_devices();
  ASSERT_EQ(devs.size(), 3u);
  EXPECT_EQ(devs[0].id, "0");
  EXPECT_EQ(devs[0].manufacturer, "Arturia");
  EXPECT_EQ(devs[1].id, "1");
  EXPECT_EQ(devs[1].name, "MIDI Port 1");
  EXPECT_EQ(devs[2].manufacturer, "Hardware MIDI");
  for (const auto& d : devs) EXPECT_TRUE(d.is_connected);
  EXPECT_EQ(f.midi->selected_device(), "keyboard");

  // connect matches the unreadable port as "Port 1", not "MIDI Port 1"
  EXPECT_EQ(f.midi->connect("port 1"), 1u);
  EXPECT_EQ(f.midi->connect("midi port"), 0u);
}

TEST(NativeMidiConnect, FiltersTable) {
  struct Case {
    const char* filter;
    std::size_t opened;
  };
  const Case cases[] = {
      {"all", 3}, {"", 3},  {"ALL", 1},  // only "Small Pads" holds the letters all
      {"1", 1},   {"+1", 1}, {"01", 1},   {"-1", 1},  // "-1" is a name filter: "Port-1"
      {"mini", 1}, {"99", 0}, {"18446744073709551616", 0}, {"keyboard", 0},
  };
  Fixture f({"MiniLab", "Small Pads", "Port-1 Thru"});
  EXPECT_EQ(f.backend->open_count(), 3u);  // start-up opens every port
  for (const auto& c : cases) {
    EXPECT_EQ(f.midi->connect(c.filter), c.opened) << c.filter;
    EXPECT_EQ(f.backend->open_count(), c.opened) << c.filter;  // the previous inputs were closed
    EXPECT_EQ(f.midi->selected_device(), c.filter);
  }
  // the number selects by position only, even where a name holds the digit
  f.midi->connect("1");
  EXPECT_FALSE(f.backend->push(2, {0x90, 36, 1}));
  EXPECT_TRUE(f.backend->push(1, {0x90, 36, 1}));
}

TEST(NativeMidiConnect, RefusedPortIsLeftOutAndClientsAreNamedByIndex) {
  Fixture f({"A", "B", "C"}, {1});
  EXPECT_EQ(f.midi->connect("all"), 2u);
  const auto names = f.backend->client_names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "Tessaloop In 0");
  EXPECT_EQ(names[1], "Tessaloop In 2");
}

TEST(NativeMidiQueue, KeepsTheLastHundredStampedByTheClockAndNumberedInArrivalOrder) {
  // A clock that moves one millisecond every second event.
  std::atomic<std::uint64_t> reads{0};
  auto backend = std::make_shared<FakeMidiBackend>(std::vector<std::optional<std::string>>{"Pads"});
  auto midi = NativeMidi::create(backend, [&] { return 5000 + reads++ / 2; });
  for (int i = 1; i <= 101; ++i) backend->push(0, {0xB0, static_cast<unsigned char>(i), 1});
  const auto all = midi->events_since(0);
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front().note, 2);
  EXPECT_EQ(all.back().note, 101);
  EXPECT_EQ(all.front().device_name, "Pads");
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::uint64_t n = i + 2;  // the event's number
    EXPECT_EQ(all[i].seq, n);
    EXPECT_EQ(all[i].timestamp_ms, 5000 + (n - 1) / 2) << "the clock as read, never ahead of it";
  }

  // strictly after: every event stamped `since` is excluded, nothing is removed
  const auto after = midi->events_since(5025);  // events 51 and 52 carry 5025
  ASSERT_EQ(after.size(), 49u);
  EXPECT_EQ(after.front().note, 53);
  EXPECT_TRUE(midi->events_since(all.back().timestamp_ms).empty());
  EXPECT_EQ(midi->events_since(0).size(), 100u);

  // the cursor: each event once, those that share a millisecond with the last
  // one seen included
  auto p = midi->poll(0, 51);
  EXPECT_EQ(p.cursor, 101u);
  ASSERT_EQ(p.events.size(), 50u);
  EXPECT_EQ(p.events.front().seq, 52u);
  EXPECT_EQ(p.events.front().timestamp_ms, all[49].timestamp_ms);
  EXPECT_TRUE(midi->poll(0, p.cursor).events.empty());
  EXPECT_EQ(midi->poll(5049, 90).events.size(), 1u) << "both conditions hold";
  backend->push(0, {0x90, 60, 1});
  p = midi->poll(0, p.cursor);
  ASSERT_EQ(p.events.size(), 1u);
  EXPECT_EQ(p.events[0].note, 60);
  EXPECT_EQ(p.cursor, 102u);

  // a selection keeps the queue
  midi->connect("nothing");
  EXPECT_EQ(midi->events_since(0).size(), 100u);
}

TEST(NativeMidiQueue, ABurstNeverRunsAheadOfTheWallClock) {
  Fixture f({"Pads"});
  EXPECT_EQ(f.midi->poll(0, 0).cursor, 0u);
  const std::uint64_t before = system_clock_ms();
  for (int i = 0; i < 5000; ++i) f.backend->push(0, {0x90, static_cast<unsigned char>(i % 128), 100});
  const std::uint64_t after = system_clock_ms();
  const auto p = f.midi->poll(0, 0);
  ASSERT_EQ(p.events.size(), 100u);
  EXPECT_EQ(p.cursor, 5000u);
  for (std::size_t i = 0; i < p.events.size(); ++i) {
    EXPECT_GE(p.events[i].timestamp_ms, before);
    EXPECT_LE(p.events[i].timestamp_ms, after);
    EXPECT_EQ(p.events[i].seq, 4901 + i);
  }
}

TEST(NativeMidiBroadcast, SubscribersSeeOnlyLaterEventsAndALaggardGoesOnFromTheOldestHeld) {
  Fixture f({"Pads"});
  f.backend->push(0, {0x90, 1, 1});  // before anyone listens: queued, not broadcast
  auto live = f.midi->subscribe();
  auto behind = f.midi->subscribe();
  EXPECT_EQ(f.midi->subscriber_count(), 2u);
  EXPECT_EQ(live->recv(std::chrono::milliseconds(0)), nullptr);

  f.backend->push(0, {0x90, 36, 100});
  auto first = live->recv(std::chrono::milliseconds(1000));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->event.note, 36);
  EXPECT_EQ(first->json, first->event.to_json_text());

  // `behind` has not read: 300 events later it goes on from the oldest still held
  for (int i = 2; i <= 300; ++i) f.backend->push(0, {0xB0, static_cast<unsigned char>(i % 128), static_cast<unsigned char>(i / 128)});
  auto next = behind->recv(std::chrono::milliseconds(1000));
  ASSERT_TRUE(next);
  // events 1..300 were sent after subscribing; 256 are held, so the oldest is number 45
  EXPECT_EQ(next->event.note, 45);
  EXPECT_EQ(next->event.velocity, 0);
  int count = 1;
  while (behind->recv(std::chrono::milliseconds(0))) ++count;
  EXPECT_EQ(count, 256);

  live.reset();
  EXPECT_EQ(f.midi->subscriber_count(), 1u);
}

TEST(NativeMidiConcurrency, CallbacksOnFourThreadsWhileSelectionsAndReadersRun) {
  Fixture f({"A", "B", "C", "D"});
  auto rx = f.midi->subscribe();
  std::atomic<bool> stop{false};
  std::atomic<int> received{0};
  std::thread reader([&] {
    while (!stop) {
      if (rx->recv(std::chrono::milliseconds(5))) ++received;
      f.midi->events_since(0);
    }
  });
  std::thread selector([&] {
    const char* filters[] = {"all", "0", "b", "", "keyboard", "3"};
    for (int i = 0; !stop; ++i) f.midi->connect(filters[i % 6]);
  });
  std::vector<std::thread> drivers;
  for (std::size_t port = 0; port < 4; ++port)
    drivers.emplace_back([&, port] {
      for (int i = 0; i < 2000; ++i) f.backend->push(port, {0x90, static_cast<unsigned char>(i % 128), 100});
    });
  for (auto& t : drivers) t.join();
  stop = true;
  selector.join();
  reader.join();

  const auto all = f.midi->events_since(0);
  EXPECT_LE(all.size(), NativeMidi::kQueueSize);
  // numbered under the queue's lock: the queue holds a run without gaps
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].seq, all[i - 1].seq + 1);
  // every open connection after the last selection belongs to a matching port
  f.midi->connect("all");
  EXPECT_EQ(f.backend->open_count(), 4u);
}


TEST(NativeMidiSystem, WithoutASequencerNoPortIsListedAndNothingOpens) {
  if (sequencer_status() == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  auto midi = NativeMidi::create(make_rtmidi_backend());
  EXPECT_TRUE(midi->list_devices().empty());
  EXPECT_EQ(midi->connect("all"), 0u);
  EXPECT_EQ(midi->selected_device(), "all");
}

TEST(NativeMidiSystem, AVirtualAlsaPortIsListedOpenedAndDecoded) {
  const int rc = sequencer_status();
  if (rc == -ENOENT) GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq absent)";
  ASSERT_EQ(rc, 0) << snd_strerror(rc);

  RtMidiOut out(RtMidi::LINUX_ALSA, "Tessaloop Test Out");
  out.openVirtualPort("MiniLab Test Port");
  auto midi = NativeMidi::create(make_rtmidi_backend());
  std::optional<NativeMidiDevice> port;
  for (const auto& d : midi->list_devices())
    if (d.name.find("MiniLab Test Port") != std::string::npos) port = d;
  ASSERT_TRUE(port) << "virtual port not listed";
  EXPECT_EQ(port->manufacturer, "Arturia");
  ASSERT_EQ(midi->connect(port->id), 1u);

  auto rx = midi->subscribe();
  const std::vector<unsigned char> note{0x99, 36, 100};
  out.sendMessage(&note);
  auto got = rx->recv(std::chrono::seconds(5));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->event.event_type, "note_on");
  EXPECT_EQ(got->event.channel, 10);
  EXPECT_EQ(got->event.device_name, port->name);
  const auto queued = midi->events_since(0);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].note, 36);
}

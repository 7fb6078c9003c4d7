// Internal to http: the open connections and the socket reads and writes that
// never wait longer than the connection limits allow.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "http/limits.h"

namespace http::detail {

using Clock = std::chrono::steady_clock;

// Where a connection stands. A connection with no request under way (waiting
// for a head, or part-way through one) may be closed to make room, and so may
// one whose handler is still waiting for the request's body; one whose handler
// works or answers is not.
enum class Phase { Waiting, Head, Request, Body };

struct Slot {
  int fd = -1;
  Phase phase = Phase::Waiting;
  Clock::time_point since;  // when the phase began
  bool served = false;      // a request has come on it: waiting now means kept-alive idle
  // Bytes of the head or body under way received so far (written by the
  // connection's thread, read by whoever makes room).
  std::atomic<std::uint64_t> received{0};
  std::atomic<bool> evicted{false};
};

// Whether a head or body that began `age` ago with `received` bytes so far
// keeps the minimum average rate.
bool keeps_rate(std::uint64_t received, Clock::duration age, const ConnectionLimits& limits);

// The registry of open connections. A connection's socket is shut down only
// under the lock and closed only after it left the registry, so the registry
// never touches a descriptor number that was already reused.
class ConnectionPool {
 public:
  explicit ConnectionPool(const ConnectionLimits& limits) : limits_(limits) {}

  const ConnectionLimits& limits() const { return limits_; }

  // The cap for now: the configured one, and half of what the open-file limit
  // leaves after the engine's own reserve.
  std::size_t cap() const;

  std::shared_ptr<Slot> add(int fd);
  // Leaves the registry; the caller closes the descriptor afterwards.
  void remove(const std::shared_ptr<Slot>& slot);
  // `received` counts bytes of the new phase already in hand.
  void set_phase(Slot& slot, Phase phase, std::uint64_t received = 0);
  std::size_t size() const;

  // Before accepting: blocks until there is room for one more connection,
  // closing one without a request under way when the pool is full (see
  // ConnectionLimits::max_connections for which), else waiting for a busy one
  // to end.
  void make_room();
  // After accept() ran out of descriptors: closes a connection without a
  // request under way if there is one and waits for it to go, else waits up to
  // `wait` for any connection to end.
  void relieve(std::chrono::milliseconds wait);

 private:
  // Shuts the connection first in line to be shed down; false when there is none.
  bool evict_locked();
  void shut(Slot& slot);

  const ConnectionLimits limits_;
  std::size_t closing_ = 0;  // shut down, not yet gone
  mutable std::mutex mu_;
  std::condition_variable ended_;
  std::list<std::shared_ptr<Slot>> slots_;
};

// A blocking socket whose every read and write is bounded by the limit of the
// connection's phase. It is a synchronous read and write stream for Beast; a
// wait that runs out fails with `timed_out`.
class TimedSocket {
 public:
  TimedSocket(int fd, ConnectionPool& pool, Slot& slot, const ConnectionLimits& limits)
      : fd_(fd), pool_(pool), slot_(slot), limits_(limits) {}

  int native_handle() const { return fd_; }

  // Before each request head. `buffered` counts bytes of it already in hand
  // (pipelining); when there are some, the head's clock starts at once.
  void await_head(std::size_t buffered);
  // The head is complete: the request is under way until its answer is written.
  void begin_request() { set_phase(Phase::Request); }
  // The handler reads the body, of which `buffered` bytes came with the head: it
  // must keep the minimum rate and all arrive within the whole-body limit.
  void begin_body(std::size_t buffered);
  // The body is in hand (or refused): the request is under way again.
  void end_body() { set_phase(Phase::Request); }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() > 0) return read_into(b.data(), b.size(), ec);
    }
    ec = {};
    return 0;
  }
  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    return or_throw([&](boost::system::error_code& ec) { return read_some(buffers, ec); });
  }

  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
    iovec iov[16];
    int count = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && count < 16; ++it) {
      boost::asio::const_buffer b = *it;
      if (b.size() == 0) continue;
      iov[count].iov_base = const_cast<void*>(b.data());
      iov[count].iov_len = b.size();
      ++count;
    }
    if (count == 0) {
      ec = {};
      return 0;
    }
    return write_from(iov, count, ec);
  }
  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers) {
    return or_throw([&](boost::system::error_code& ec) { return write_some(buffers, ec); });
  }

 private:
  // The throwing forms that a stream must also offer (the server uses the others).
  template <class F>
  static std::size_t or_throw(F&& f) {
    boost::system::error_code ec;
    const std::size_t n = f(ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  void set_phase(Phase p, std::size_t received = 0);
  // When the next byte of a head or body must have come to keep the minimum rate.
  Clock::time_point rate_deadline() const;
  std::size_t read_into(void* data, std::size_t size, boost::system::error_code& ec);
  std::size_t write_from(iovec* iov, int count, boost::system::error_code& ec);
  // Waits for `events` until `deadline`; false on time-out (ec set) or error.
  bool wait(short events, Clock::time_point deadline, boost::system::error_code& ec);

  int fd_;
  ConnectionPool& pool_;
  Slot& slot_;
  const ConnectionLimits& limits_;
  Phase phase_ = Phase::Waiting;
  Clock::time_point phase_start_;
  std::uint64_t received_ = 0;  // of the head or body under way
  Clock::time_point deadline_;  // of the idle wait, of the head or of the whole body
};

}  // namespace http::detail

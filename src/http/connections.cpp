// The open connections and their bounded reads and writes. See connections.h.
#include "http/connections.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace http::detail {

namespace {

// Descriptors kept for the engine itself: the listener, the library database
// with its log (three per open connection to it), the sounds a scan's workers
// read at once, the model server's sockets, MIDI ports.
constexpr rlim_t kReservedFiles = 64;

boost::system::error_code errno_code(int e) { return {e, boost::system::system_category()}; }

// How long a head or body is watched before its rate counts when room is made,
// and how long a new connection may stay silent before it counts as idle. A
// real client has sent its request well within it; judging sooner would shed a
// body whose next packet is merely on its way.

}  // namespace

bool keeps_rate(std::uint64_t received, Clock::duration age, const ConnectionLimits& limits) {
  if (limits.min_rate == 0) return true;
  const double seconds = std::chrono::duration<double>(age).count();
  return static_cast<double>(received) >= seconds * static_cast<double>(limits.min_rate);
}

std::size_t ConnectionPool::cap() const {
  std::size_t cap = limits_.max_connections;
  if (limits_.cap_by_open_files) {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
      // A request may open a few files of its own besides its socket.
      const rlim_t room = rl.rlim_cur > kReservedFiles ? (rl.rlim_cur - kReservedFiles) / 2 : 0;
      cap = std::min<std::size_t>(cap, static_cast<std::size_t>(std::max<rlim_t>(room, 4)));
    }
  }
  return std::max<std::size_t>(cap, 1);
}

std::shared_ptr<Slot> ConnectionPool::add(int fd) {
  auto slot = std::make_shared<Slot>();
  slot->fd = fd;
  slot->since = Clock::now();
  std::lock_guard lock(mu_);
  slots_.push_back(slot);
  return slot;
}

void ConnectionPool::remove(const std::shared_ptr<Slot>& slot) {
  {
    std::lock_guard lock(mu_);
    auto it = std::find(slots_.begin(), slots_.end(), slot);
    if (it == slots_.end()) return;
    if ((*it)->evicted) --closing_;
    slots_.erase(it);
  }
  ended_.notify_all();
}

void ConnectionPool::set_phase(Slot& slot, Phase phase, std::uint64_t received) {
  std::lock_guard lock(mu_);
  slot.phase = phase;
  slot.since = Clock::now();
  slot.received = received;
  if (phase == Phase::Request) slot.served = true;
}

std::size_t ConnectionPool::size() const {
  std::lock_guard lock(mu_);
  return slots_.size();
}

namespace {

// Which connections are shed first, lowest rank first, the oldest first within
// a rank; -1 for one that is not shed:
//   0  a head or body that falls behind the minimum rate
//   1  silent since it arrived
//   2  idle, kept alive after a request
//   3  a head or body only just begun that is behind the minimum rate already
//   4  just arrived, nothing sent yet
//   5  a head or body under way at the minimum rate
// and after all of them a waiting connection with bytes of a request already
// at hand (see evict_locked). A sender that holds its connection with a trickle
// goes first, however often it comes back; a client whose request has come is
// served before anything that has sent nothing, so new requests are answered
// whoever else connects. A connection that has carried a request belongs to a
// client that will send another on it: it outranks one that never sent a
// byte, however long ago either went quiet, and only a crowd of connections
// that have just arrived pushes it out. A trickle that has just begun goes
// before a connection that has sent nothing yet: on a busy machine a client's
// request can follow its connect by a while, and a crowd of returning
// tricklers would otherwise always outrank it.
int shed_rank(const Slot& s, Clock::time_point now, const ConnectionLimits& limits) {
  const auto age = now - s.since;
  const bool settled = age >= limits.settle;
  switch (s.phase) {
    case Phase::Head:
    case Phase::Body:
      if (keeps_rate(s.received.load(std::memory_order_relaxed), age, limits)) return 5;
      return settled ? 0 : 3;
    case Phase::Waiting:
      if (s.served) return 2;
      return settled ? 1 : 4;
    default: return -1;
  }
}

// Whether bytes from the client wait in the socket, unread.
bool bytes_waiting(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

}  // namespace

bool ConnectionPool::evict_locked() {
  const auto now = Clock::now();
  struct Candidate {
    int rank;
    Clock::time_point since;
    Slot* slot;
  };
  std::vector<Candidate> line;
  line.reserve(slots_.size());
  for (const auto& s : slots_) {
    if (s->evicted) continue;
    const int rank = shed_rank(*s, now, limits_);
    if (rank >= 0) line.push_back({rank, s->since, s.get()});
  }
  if (line.empty()) return false;
  std::sort(line.begin(), line.end(), [](const Candidate& a, const Candidate& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.since < b.since;
  });
  // A waiting connection whose request has arrived but whose thread has not
  // read it yet (a busy machine, or many connections coming at once) is a
  // client about to be served, not an idle one: it goes last.
  for (const auto& c : line) {
    if (c.slot->phase == Phase::Waiting && bytes_waiting(c.slot->fd)) continue;
    shut(*c.slot);
    return true;
  }
  shut(*line.front().slot);
  return true;
}

void ConnectionPool::shut(Slot& s) {
  // Marked first: the thread that wakes closes its socket at once.
  s.evicted = true;
  // Wakes the connection's thread, which then closes its socket.
  ::shutdown(s.fd, SHUT_RDWR);
  ++closing_;
}

void ConnectionPool::make_room() {
  std::unique_lock lock(mu_);
  while (true) {
    const std::size_t limit = cap();
    if (slots_.size() < limit) return;
    // Connections already shut down are on their way out; close another only
    // when those will not be enough.
    if (slots_.size() - closing_ >= limit) evict_locked();
    // Woken when any connection ends; the time-out picks up a changed limit.
    ended_.wait_for(lock, std::chrono::seconds(1));
  }
}

void ConnectionPool::relieve(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  const std::size_t before = slots_.size();
  if (closing_ == 0) evict_locked();
  ended_.wait_for(lock, wait, [&] { return slots_.size() < before; });
}

void TimedSocket::set_phase(Phase p, std::size_t received) {
  phase_ = p;
  phase_start_ = Clock::now();
  received_ = received;
  pool_.set_phase(slot_, p, received);
}

void TimedSocket::await_head(std::size_t buffered) {
  if (buffered > 0) {
    set_phase(Phase::Head, buffered);
    deadline_ = Clock::now() + limits_.head;
  } else {
    set_phase(Phase::Waiting);
    deadline_ = Clock::now() + limits_.idle;
  }
}

void TimedSocket::begin_body(std::size_t buffered) {
  set_phase(Phase::Body, buffered);
  deadline_ = Clock::now() + limits_.body_whole;
}

Clock::time_point TimedSocket::rate_deadline() const {
  if (limits_.min_rate == 0) return Clock::time_point::max();
  // The bytes in hand cover this long at the minimum rate.
  const auto covered = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(received_) / static_cast<double>(limits_.min_rate)));
  return phase_start_ + std::max<Clock::duration>(limits_.rate_grace, covered);
}

bool TimedSocket::wait(short events, Clock::time_point deadline, boost::system::error_code& ec) {
  while (true) {
    const auto now = Clock::now();
    if (now >= deadline) {
      ec = boost::asio::error::timed_out;
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    pollfd p{fd_, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    // Readiness, a hang-up or an error: the read or write that follows says which.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) {
      ec = errno_code(errno);
      return false;
    }
  }
}

std::size_t TimedSocket::read_into(void* data, std::size_t size, boost::system::error_code& ec) {
  while (true) {
    // A body must keep coming and be whole within its own limit; the idle wait
    // and the head have a fixed end; a head and a body must keep the minimum rate.
    const auto deadline = phase_ == Phase::Request ? Clock::now() + limits_.body_stall
                          : phase_ == Phase::Body
                              ? std::min({Clock::now() + limits_.body_stall, deadline_, rate_deadline()})
                          : phase_ == Phase::Head ? std::min(deadline_, rate_deadline())
                                                  : deadline_;
    if (!wait(POLLIN, deadline, ec)) return 0;
    const ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (n > 0) {
      if (phase_ == Phase::Waiting) {
        set_phase(Phase::Head);
        deadline_ = Clock::now() + limits_.head;
      }
      received_ += static_cast<std::uint64_t>(n);
      slot_.received.store(received_, std::memory_order_relaxed);
      ec = {};
      return static_cast<std::size_t>(n);
    }
    if (n == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    ec = errno_code(errno);
    return 0;
  }
}

std::size_t TimedSocket::write_from(iovec* iov, int count, boost::system::error_code& ec) {
  while (true) {
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      ec = {};
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait(POLLOUT, Clock::now() + limits_.write_stall, ec)) return 0;
      continue;
    }
    ec = errno_code(errno);
    return 0;
  }
}

}  // namespace http::detail

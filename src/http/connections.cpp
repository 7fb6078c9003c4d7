// The open connections and their bounded reads and writes. See connections.h.
#include "http/connections.h"

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace http::detail {

namespace {

// Descriptors kept for the engine itself: the listener, the library database
// with its log (three per open connection to it), the sounds a scan's workers
// read at once, the model server's sockets, MIDI ports.
constexpr rlim_t kReservedFiles = 64;

boost::system::error_code errno_code(int e) { return {e, boost::system::system_category()}; }

}  // namespace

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

void ConnectionPool::set_phase(Slot& slot, Phase phase) {
  std::lock_guard lock(mu_);
  slot.phase = phase;
  slot.since = Clock::now();
}

std::size_t ConnectionPool::size() const {
  std::lock_guard lock(mu_);
  return slots_.size();
}

namespace {

// Which connection is shed first: one merely waiting, then one part-way through
// a head, then one whose handler still waits for its body.
int shed_rank(Phase p) {
  switch (p) {
    case Phase::Waiting: return 0;
    case Phase::Head: return 1;
    case Phase::Body: return 2;
    default: return -1;
  }
}

}  // namespace

bool ConnectionPool::evict_oldest_locked() {
  Slot* best = nullptr;
  for (const auto& s : slots_) {
    const int rank = shed_rank(s->phase);
    if (s->evicted || rank < 0) continue;
    const int best_rank = best ? shed_rank(best->phase) : 0;
    if (!best || rank < best_rank || (rank == best_rank && s->since < best->since)) best = s.get();
  }
  if (!best) return false;
  // Wakes the connection's thread, which then closes its socket.
  ::shutdown(best->fd, SHUT_RDWR);
  best->evicted = true;
  ++closing_;
  return true;
}

void ConnectionPool::make_room() {
  std::unique_lock lock(mu_);
  while (true) {
    const std::size_t limit = cap();
    if (slots_.size() < limit) return;
    // Connections already shut down are on their way out; close another only
    // when those will not be enough.
    if (slots_.size() - closing_ >= limit) evict_oldest_locked();
    // Woken when any connection ends; the time-out picks up a changed limit.
    ended_.wait_for(lock, std::chrono::seconds(1));
  }
}

void ConnectionPool::relieve(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  const std::size_t before = slots_.size();
  if (closing_ == 0) evict_oldest_locked();
  ended_.wait_for(lock, wait, [&] { return slots_.size() < before; });
}

void TimedSocket::set_phase(Phase p) {
  phase_ = p;
  pool_.set_phase(slot_, p);
}

void TimedSocket::await_head(bool buffered) {
  if (buffered) {
    set_phase(Phase::Head);
    deadline_ = Clock::now() + limits_.head;
  } else {
    set_phase(Phase::Waiting);
    deadline_ = Clock::now() + limits_.idle;
  }
}

void TimedSocket::begin_body() {
  set_phase(Phase::Body);
  deadline_ = Clock::now() + limits_.body_whole;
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
    // and the head have a fixed end.
    const auto deadline = phase_ == Phase::Request ? Clock::now() + limits_.body_stall
                          : phase_ == Phase::Body  ? std::min(Clock::now() + limits_.body_stall, deadline_)
                                                   : deadline_;
    if (!wait(POLLIN, deadline, ec)) return 0;
    const ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (n > 0) {
      if (phase_ == Phase::Waiting) {
        set_phase(Phase::Head);
        deadline_ = Clock::now() + limits_.head;
      }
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

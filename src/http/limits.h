// How long the server waits on a client, and how many connections it keeps.
//
// Every connection has a thread of its own, so a client that connects and then
// says nothing, or stops half-way through a request, would hold a thread and a
// file handle for as long as it likes. These bounds give each back.
#pragma once

#include <chrono>
#include <cstddef>

namespace http {

struct ConnectionLimits {
  // An open connection with no request under way: before its first request and
  // between keep-alive requests. Browsers reopen a closed idle connection on
  // their own, so a minute costs the user nothing.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // From the first byte of a request head to its blank line. A real client sends
  // a head in one go; half a head after this long is not coming.
  std::chrono::milliseconds head{std::chrono::seconds(30)};
  // The longest wait for the next byte of a request body that has started.
  std::chrono::milliseconds body_stall{std::chrono::seconds(30)};
  // The whole body, from the handler's first read to its last byte. A client
  // on this machine sends even the largest allowed body in a few seconds; one
  // that trickles a byte now and then would otherwise hold its connection for
  // as long as it likes.
  std::chrono::milliseconds body_whole{std::chrono::seconds(60)};
  // A head or a body must come at this average rate at least, counted from the
  // head's first byte or the handler's first read of the body, once `rate_grace`
  // has passed since then. A client on this machine
  // sends far faster; one that trickles a byte now and then only to hold its
  // connection (and the connection's thread) is closed, and while the server is
  // full such a connection is closed first.
  std::size_t min_rate = 1024;  // bytes per second; 0 for no rate
  std::chrono::milliseconds rate_grace{std::chrono::seconds(5)};
  // The longest wait for the client to take the next bytes of a reply. Long
  // enough for a paused audio element that stops reading a file for a while.
  std::chrono::milliseconds write_stall{std::chrono::seconds(120)};
  // Open connections at most. Beyond it one connection without a request under
  // way is closed: first a head or body that falls behind the minimum rate, then
  // one silent since it arrived, then the oldest kept alive after a request,
  // then one that has only just arrived, then the oldest head
  // or body under way (a handler that waits for a body does no work yet), and a
  // request that has come but is not read yet last; when every one is busy
  // handling, new clients wait in the listen backlog until one ends.
  std::size_t max_connections = 256;
  // How long a connection counts as just arrived (or a head or body as just
  // begun) when one has to be closed for room: long enough for a client on a
  // busy machine to send its request after connecting.
  std::chrono::milliseconds settle{std::chrono::seconds(1)};
  // Also keep the number of connections to half of the open-file limit left
  // after a reserve for the engine's own files, so that requests can still open
  // the library and the sounds they need.
  bool cap_by_open_files = true;
};

}  // namespace http

// A TCP connection to a server, with every wait bounded by a deadline.
//
// The socket is non-blocking from the start: connecting, reading and writing
// wait for readiness only until the caller's deadline, so a silent peer ends
// in a failure value and never in a hung thread.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "runtime/text.h"

namespace rt {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The deadline `milliseconds` from now; the earlier of two deadlines.
Deadline deadlineIn(long long milliseconds);
Deadline earlier(Deadline a, Deadline b);

class TcpConnection {
 public:
  TcpConnection();
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Resolves host (name or literal, IPv4 and IPv6) and tries each address in
  // the resolver's order, each for at most perAddressMilliseconds and all
  // before `deadline`, until one connects. On failure *reason (when given)
  // tells why, and nothing stays open.
  bool open(const Text& host, int port, long long perAddressMilliseconds, Deadline deadline,
            Text* reason = nullptr);
  bool isOpen() const;
  void close();

  enum : int { kClosed = 0, kTimedOut = -1, kFailed = -2 };
  // Waits until some bytes arrive or the deadline passes; reads at most size.
  // Returns the count (> 0), kClosed when the peer closed, kTimedOut, kFailed.
  int receive(void* buffer, std::size_t size, Deadline deadline);
  // Writes all bytes before the deadline.
  bool sendAll(const void* data, std::size_t size, Deadline deadline);

 private:
  std::intptr_t socket_;
  bool started_ = false;  // Windows Sockets started by this connection
};

}  // namespace rt

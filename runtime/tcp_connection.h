// A TCP connection to a server, with every wait bounded by a deadline.
//
// The socket is non-blocking from the start: connecting, reading and writing
// wait for readiness only until the caller's deadline, so a silent peer ends
// in a failure value and never in a hung thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/deadline.h"
#include "runtime/text.h"

namespace rt {

class TcpConnection {
 public:
  TcpConnection();
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Why the last open failed.
  enum class Failure { None, Lookup, Refused, TimedOut, Other };

  // What the last open did, for the operator's log.
  struct Trace {
    long long lookupMilliseconds = -1;   // -1: the look-up did not run
    std::vector<Text> addresses;         // numeric, in the resolver's order
    Text peerAddress;                    // the address connected to; "" when none
    long long connectMilliseconds = -1;  // from the look-up's end to the connection or the failure
  };

  // Resolves host (name or literal, IPv4 and IPv6; the look-up too ends at
  // the deadline) and tries each address in the resolver's order, each for at
  // most perAddressMilliseconds and all before `deadline`, until one
  // connects. On failure *reason (when given) tells why, failure() says what
  // kind of failure it was, and nothing stays open.
  bool open(const Text& host, int port, long long perAddressMilliseconds, Deadline deadline,
            Text* reason = nullptr);
  bool isOpen() const;
  void close();
  Failure failure() const { return failure_; }
  const Trace& trace() const { return trace_; }
  // The local end of the open connection as a numeric address ("192.168.1.12",
  // "fe80::1", without a zone); "" when closed. ipv6 tells the family.
  Text localAddress(bool* ipv6 = nullptr) const;

  enum : int { kClosed = 0, kTimedOut = -1, kFailed = -2 };
  // Waits until some bytes arrive or the deadline passes; reads at most size.
  // Returns the count (> 0), kClosed when the peer closed, kTimedOut, kFailed.
  int receive(void* buffer, std::size_t size, Deadline deadline);
  // Writes all bytes before the deadline.
  bool sendAll(const void* data, std::size_t size, Deadline deadline);

 private:
  std::intptr_t socket_;
  bool started_ = false;  // Windows Sockets started by this connection
  Failure failure_ = Failure::None;
  Trace trace_;
};

}  // namespace rt

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/address_lookup.h"
#include "runtime/tcp_connection.h"

namespace rt {
namespace {

constexpr std::intptr_t kNoSocket = -1;

int millisecondsUntil(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

// 1 ready, 0 timed out, -1 failed.
int waitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, millisecondsUntil(deadline));
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

Text describe(int error) { return std::strerror(error); }

}  // namespace

TcpConnection::TcpConnection() : socket_(kNoSocket) {}
TcpConnection::~TcpConnection() { close(); }

bool TcpConnection::isOpen() const { return socket_ != kNoSocket; }

void TcpConnection::close() {
  if (socket_ != kNoSocket) ::close(static_cast<int>(socket_));
  socket_ = kNoSocket;
}

bool TcpConnection::open(const Text& host, int port, long long perAddressMilliseconds, Deadline deadline,
                         Text* reason) {
  close();
  failure_ = Failure::None;
  trace_ = Trace();
  Text why;
  auto fail = [&](Failure kind, const Text& text) {
    failure_ = kind;
    if (reason) *reason = text;
    return false;
  };
  if (host.empty()) return fail(Failure::Lookup, "没有服务器名");
  if (port <= 0 || port > 65535) return fail(Failure::Other, "端口超出范围");

  const Clock::time_point lookupStart = Clock::now();
  const LookupResult found = lookUpAddresses(host, port, deadline);
  trace_.lookupMilliseconds = millisecondsSince(lookupStart);
  for (const SocketAddress& a : found.addresses) trace_.addresses.push_back(numericAddress(a));
  if (found.status == LookupStatus::TimedOut)
    return fail(Failure::TimedOut, "无法解析 " + host + "：" + found.reason);
  if (found.status != LookupStatus::Found) return fail(Failure::Lookup, "无法解析 " + host + "：" + found.reason);

  const Clock::time_point connectStart = Clock::now();
  Failure kind = Failure::Other;
  for (const SocketAddress& a : found.addresses) {
    if (Clock::now() >= deadline) {
      why = "超时";
      kind = Failure::TimedOut;
      break;
    }
    int fd = ::socket(a.family, a.socketType | SOCK_CLOEXEC | SOCK_NONBLOCK, a.protocol);
    if (fd < 0) {
      why = describe(errno);
      continue;
    }
    Deadline attempt = earlier(deadline, deadlineIn(perAddressMilliseconds));
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(a.bytes.data()), static_cast<socklen_t>(a.bytes.size()));
    int error = r == 0 ? 0 : errno;
    if (r != 0 && error == EINPROGRESS) {
      int w = waitFor(fd, POLLOUT, attempt);
      if (w == 1) {
        error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        r = error == 0 ? 0 : -1;
        why = error ? describe(error) : Text();
      } else {
        why = w == 0 ? "连接超时" : describe(errno);
        error = w == 0 ? ETIMEDOUT : errno;
        r = -1;
      }
    } else if (r != 0) {
      why = describe(error);
    }
    if (r == 0) {
      // Commands and replies go in lock-step: a short write must not wait for
      // the peer's delayed acknowledgement.
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      socket_ = fd;
      trace_.peerAddress = numericAddress(a);
      break;
    }
    kind = error == ECONNREFUSED ? Failure::Refused : error == ETIMEDOUT ? Failure::TimedOut : Failure::Other;
    ::close(fd);
  }
  trace_.connectMilliseconds = millisecondsSince(connectStart);
  if (socket_ == kNoSocket) return fail(kind, "无法连接 " + host + "：" + why);
  return true;
}

Text TcpConnection::localAddress(bool* ipv6) const {
  if (socket_ == kNoSocket) return Text();
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&local), &length) != 0) return Text();
  char text[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&local), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return Text();
  if (ipv6) *ipv6 = local.ss_family == AF_INET6;
  Text address = text;
  return address.substr(0, address.find('%'));  // no zone
}

int TcpConnection::receive(void* buffer, std::size_t size, Deadline deadline) {
  if (socket_ == kNoSocket) return kFailed;
  int fd = static_cast<int>(socket_);
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return kFailed;
    int w = waitFor(fd, POLLIN, deadline);
    if (w == 0) return kTimedOut;
    if (w < 0) return kFailed;
  }
}

bool TcpConnection::sendAll(const void* data, std::size_t size, Deadline deadline) {
  if (socket_ == kNoSocket) return false;
  int fd = static_cast<int>(socket_);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (waitFor(fd, POLLOUT, deadline) != 1) return false;
  }
  return true;
}

}  // namespace rt

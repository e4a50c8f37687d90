#include "runtime/winsock_api.h"

#include "runtime/address_lookup.h"
#include "runtime/system_error_text.h"
#include "runtime/tcp_connection.h"

namespace rt {
namespace {

constexpr std::intptr_t kNoSocket = static_cast<std::intptr_t>(INVALID_SOCKET);

timeval timeLeft(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left < 0) left = 0;
  if (left > 86400LL * 1000000) left = 86400LL * 1000000;  // select takes a 32-bit count of seconds
  timeval tv;
  tv.tv_sec = static_cast<long>(left / 1000000);
  tv.tv_usec = static_cast<long>(left % 1000000);
  return tv;
}

// 1 ready, 0 timed out, -1 failed. For writing, a failed connect shows in the
// exception set.
int waitFor(SOCKET s, bool forWriting, Deadline deadline) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval tv = timeLeft(deadline);
  int r = forWriting ? ws::select(0, nullptr, &ready, &failed, &tv) : ws::select(0, &ready, nullptr, &failed, &tv);
  if (r == SOCKET_ERROR) return -1;
  if (r == 0) return 0;
  // select leaves in each set only the sockets that are ready: here the one or none.
  if (ready.fd_count != 0) return 1;
  return forWriting ? -1 : 1;  // a read reports the error itself
}

Text describe(int error) { return systemErrorText(static_cast<unsigned long>(error)); }

}  // namespace

TcpConnection::TcpConnection() : socket_(kNoSocket) {}
TcpConnection::~TcpConnection() { close(); }

bool TcpConnection::isOpen() const { return socket_ != kNoSocket; }

void TcpConnection::close() {
  if (socket_ != kNoSocket) ws::closesocket(static_cast<SOCKET>(socket_));
  socket_ = kNoSocket;
  if (started_) ws::WSACleanup();
  started_ = false;
}

bool TcpConnection::open(const Text& host, int port, long long perAddressMilliseconds, Deadline deadline,
                         Text* reason) {
  close();
  failure_ = Failure::None;
  trace_ = Trace();
  Text why;
  auto fail = [&](Failure kind, const Text& text) {
    if (reason) *reason = text;
    close();
    failure_ = kind;
    return false;
  };
  if (host.empty()) return fail(Failure::Lookup, "没有服务器名");
  if (port <= 0 || port > 65535) return fail(Failure::Other, "端口超出范围");
  WSADATA data;
  if (ws::WSAStartup(MAKEWORD(2, 2), &data) != 0) return fail(Failure::Other, "Windows Sockets 2.2 不可用");
  started_ = true;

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
    SOCKET s = ws::socket(a.family, a.socketType, a.protocol);
    if (s == INVALID_SOCKET) {
      why = describe(ws::WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    ws::ioctlsocket(s, FIONBIO, &nonBlocking);
    Deadline attempt = earlier(deadline, deadlineIn(perAddressMilliseconds));
    int r = ws::connect(s, reinterpret_cast<const sockaddr*>(a.bytes.data()), static_cast<int>(a.bytes.size()));
    int error = r == 0 ? 0 : ws::WSAGetLastError();
    if (r != 0 && error == WSAEWOULDBLOCK) {
      int w = waitFor(s, true, attempt);
      error = 0;
      int length = sizeof error;
      ws::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      if (w == 1 && error == 0) {
        r = 0;
      } else {
        if (w == 0) error = WSAETIMEDOUT;
        else if (!error) error = ws::WSAGetLastError();
        why = w == 0 ? Text("连接超时") : describe(error);
        r = -1;
      }
    } else if (r != 0) {
      why = describe(error);
    }
    if (r == 0) {
      // Commands and replies go in lock-step: a short write must not wait for
      // the peer's delayed acknowledgement.
      BOOL on = TRUE;
      ws::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      socket_ = static_cast<std::intptr_t>(s);
      trace_.peerAddress = numericAddress(a);
      break;
    }
    kind = error == WSAECONNREFUSED ? Failure::Refused : error == WSAETIMEDOUT ? Failure::TimedOut : Failure::Other;
    ws::closesocket(s);
  }
  trace_.connectMilliseconds = millisecondsSince(connectStart);
  if (socket_ == kNoSocket) return fail(kind, "无法连接 " + host + "：" + why);
  return true;
}

Text TcpConnection::localAddress(bool* ipv6) const {
  if (socket_ == kNoSocket) return Text();
  sockaddr_storage local{};
  int length = sizeof local;
  if (ws::getsockname(static_cast<SOCKET>(socket_), reinterpret_cast<sockaddr*>(&local), &length) != 0) return Text();
  char text[NI_MAXHOST] = {};
  if (ws::getnameinfo(reinterpret_cast<sockaddr*>(&local), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return Text();
  if (ipv6) *ipv6 = local.ss_family == AF_INET6;
  Text address = text;
  return address.substr(0, address.find('%'));  // no zone
}

int TcpConnection::receive(void* buffer, std::size_t size, Deadline deadline) {
  if (socket_ == kNoSocket) return kFailed;
  SOCKET s = static_cast<SOCKET>(socket_);
  int want = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  for (;;) {
    int n = ws::recv(s, static_cast<char*>(buffer), want, 0);
    if (n > 0) return n;
    if (n == 0) return kClosed;
    if (ws::WSAGetLastError() != WSAEWOULDBLOCK) return kFailed;
    int w = waitFor(s, false, deadline);
    if (w == 0) return kTimedOut;
    if (w < 0) return kFailed;
  }
}

bool TcpConnection::sendAll(const void* data, std::size_t size, Deadline deadline) {
  if (socket_ == kNoSocket) return false;
  SOCKET s = static_cast<SOCKET>(socket_);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    int chunk = size > 0x100000 ? 0x100000 : static_cast<int>(size);
    int n = ws::send(s, p, chunk, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == SOCKET_ERROR && ws::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (waitFor(s, true, deadline) != 1) return false;
  }
  return true;
}

}  // namespace rt

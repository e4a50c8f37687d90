#include "runtime/winsock_api.h"

#include <mutex>

#include "runtime/host_name.h"
#include "runtime/text_encoding.h"

namespace rt {
namespace {

// Windows Sockets stays started for the rest of the run once a name was asked for.
void startSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ws::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

Text hostNameInto(int size) {
  startSockets();
  char buffer[256] = {};
  if (ws::gethostname(buffer, size) != 0) return Text();
  buffer[size - 1] = '\0';
  return buffer;
}

}  // namespace

Text localHostName() { return hostNameInto(256); }

Text resolveHost(const Text& name) {
  startSockets();
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  ADDRINFOW* result = nullptr;
  if (name.empty() || ws::GetAddrInfoW(wideText(name).c_str(), nullptr, &hints, &result) != 0 || !result) return Text();
  wchar_t dotted[INET_ADDRSTRLEN] = {};
  auto* address = reinterpret_cast<sockaddr_in*>(result->ai_addr);
  DWORD size = sizeof dotted / sizeof dotted[0];
  sockaddr_in copy = *address;
  copy.sin_port = 0;
  ws::WSAAddressToStringW(reinterpret_cast<sockaddr*>(&copy), sizeof copy, nullptr, dotted, &size);
  ws::FreeAddrInfoW(result);
  return textOfWide(dotted);
}

}  // namespace rt

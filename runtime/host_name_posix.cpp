#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include "runtime/host_name.h"

namespace rt {
namespace {

Text hostNameInto(std::size_t size) {
  char buffer[256] = {};
  if (gethostname(buffer, size) != 0) return Text();
  if (buffer[size - 1] != '\0') return Text();  // did not fit
  return buffer;
}

}  // namespace

Text localHostName() { return hostNameInto(256); }

Text resolveHost(const Text& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return Text();
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr, dotted, sizeof dotted);
  freeaddrinfo(result);
  return dotted;
}

}  // namespace rt

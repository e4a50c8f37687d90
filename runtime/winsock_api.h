// The Windows Sockets functions the runtime calls, bound by name from the
// system's ws2_32.dll at their first call, so that a program does not load
// Windows Sockets when it starts, only when it first uses the network.
// Windows only.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include "runtime/external_function.h"

namespace rt {
namespace ws {

#define QP_WINSOCK_FUNCTION(name) inline const ExternalFunction<decltype(&::name)> name{"ws2_32.dll", #name};
QP_WINSOCK_FUNCTION(WSAStartup)
QP_WINSOCK_FUNCTION(WSACleanup)
QP_WINSOCK_FUNCTION(WSAGetLastError)
QP_WINSOCK_FUNCTION(WSAAddressToStringW)
QP_WINSOCK_FUNCTION(socket)
QP_WINSOCK_FUNCTION(closesocket)
QP_WINSOCK_FUNCTION(connect)
QP_WINSOCK_FUNCTION(ioctlsocket)
QP_WINSOCK_FUNCTION(getsockopt)
QP_WINSOCK_FUNCTION(setsockopt)
QP_WINSOCK_FUNCTION(getsockname)
QP_WINSOCK_FUNCTION(select)
QP_WINSOCK_FUNCTION(send)
QP_WINSOCK_FUNCTION(recv)
QP_WINSOCK_FUNCTION(GetAddrInfoW)
QP_WINSOCK_FUNCTION(FreeAddrInfoW)
QP_WINSOCK_FUNCTION(getnameinfo)
QP_WINSOCK_FUNCTION(gethostname)
#undef QP_WINSOCK_FUNCTION

}  // namespace ws
}  // namespace rt

// The few libcurl entry points the robots' posts use, bound by library and
// function name at run time: libcurl.dll from the program's folder on Windows
// (built by scripts/deps.sh against the program's own OpenSSL DLLs), the
// system's libcurl.so.4 elsewhere. Unlike OpenSSL for the mail, a missing
// library or function is a value: the robots then report it and the mail
// goes on. The handle types stay opaque; the option and information numbers
// are libcurl's own (curl/curl.h), which never change for a given name.
#pragma once
#include <cstddef>
#include <ctime>

#include "runtime/text.h"

namespace notify::curl {

struct Easy;   // CURL
struct Slist;  // struct curl_slist

#ifdef _WIN32
inline constexpr const char* kLibrary = "libcurl.dll";
#else
inline constexpr const char* kLibrary = "libcurl.so.4";
#endif

enum : int {
  kOk = 0,
  kUnsupportedProtocol = 1,
  kUrlMalformat = 3,
  kNotBuiltIn = 4,
  kCouldntResolveProxy = 5,
  kCouldntResolveHost = 6,
  kCouldntConnect = 7,
  kWriteError = 23,
  kOperationTimedOut = 28,
  kSslConnectError = 35,
  kGotNothing = 52,
  kSendError = 55,
  kRecvError = 56,
  kPeerFailedVerification = 60,
};

// CURLoption: the type's base plus the option's number.
enum Option : int {
  kOptWriteData = 10001,
  kOptUrl = 10002,
  kOptProxy = 10004,
  kOptErrorBuffer = 10010,
  kOptPostFields = 10015,
  kOptUserAgent = 10018,
  kOptHttpHeader = 10023,
  kOptHeaderData = 10029,
  kOptSslVersion = 32,
  kOptPost = 47,
  kOptFollowLocation = 52,
  kOptPostFieldSize = 60,
  kOptSslVerifyPeer = 64,
  kOptSslVerifyHost = 81,
  kOptHttpVersion = 84,
  kOptNoSignal = 99,
  kOptTimeoutMs = 155,
  kOptConnectTimeoutMs = 156,
  kOptWriteFunction = 20011,
  kOptHeaderFunction = 20079,
  kOptSslCtxFunction = 20108,
  kOptSslCtxData = 10109,
  kOptProtocolsStr = 10318,
  kOptRedirProtocolsStr = 10319,
};

enum : long {
  kSslVersionTls12 = 6,     // CURL_SSLVERSION_TLSv1_2: 1.2 or later
  kHttpVersion11 = 2,       // CURL_HTTP_VERSION_1_1
  kGlobalAll = 3,           // CURL_GLOBAL_SSL | CURL_GLOBAL_WIN32
};

// CURLINFO: the type's base plus the number.
enum Info : int {
  kInfoResponseCode = 0x200000 + 2,
};

inline constexpr int kErrorSize = 256;  // CURL_ERROR_SIZE

using WriteCallback = std::size_t (*)(char* data, std::size_t size, std::size_t count, void* user);
using SslContextCallback = int (*)(void* easy, void* sslContext, void* user);

using MallocCallback = void* (*)(std::size_t size);
using FreeCallback = void (*)(void* block);
using ReallocCallback = void* (*)(void* block, std::size_t size);
using StrdupCallback = char* (*)(const char* text);
using CallocCallback = void* (*)(std::size_t count, std::size_t size);

struct Api {
  int (*global_init_mem)(long flags, MallocCallback, FreeCallback, ReallocCallback, StrdupCallback, CallocCallback);
  Easy* (*easy_init)();
  int (*easy_setopt)(Easy*, Option, ...);
  int (*easy_perform)(Easy*);
  int (*easy_getinfo)(Easy*, Info, ...);
  void (*easy_cleanup)(Easy*);
  const char* (*easy_strerror)(int);
  Slist* (*slist_append)(Slist*, const char*);
  void (*slist_free_all)(Slist*);
  std::time_t (*getdate)(const char*, const std::time_t*);
  const char* (*version)();
};

// The bound functions, libcurl initialised once for the whole process
// (OpenSSL first, without its configuration file, as the mail does it), its
// memory wiped whenever it gives a block back (its copies of an address hold
// the robot's key); null with *reason telling which file or function is
// missing. libcurl is not loaded at all while the program's OpenSSL libraries
// are unusable (mail::ossl::unavailableLibraries, whose words *reason then
// holds); a failure is tried again at the next call.
const Api* api(rt::Text* reason);

}  // namespace notify::curl

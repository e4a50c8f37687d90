#include "notify/curl_api.h"

#include <malloc.h>  // _msize (Windows), malloc_usable_size (glibc)

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "mail/openssl_api.h"
#include "runtime/external_function.h"
#include "runtime/secret_wipe.h"

namespace notify::curl {
namespace {

struct Loaded {
  Api api{};
  bool ok = false;
  rt::Text reason;
};

template <typename Pointer>
bool bind(Pointer* to, const char* function, rt::Text* reason) {
  void* p = rt::tryBindExternal(kLibrary, function);
  if (!p) {
    if (reason->empty()) *reason = rt::Text("无法使用 ") + kLibrary + "（缺少它或它的输出命令 " + function + "）";
    return false;
  }
  *to = reinterpret_cast<Pointer>(p);
  return true;
}

// libcurl's memory: every block wiped as it is given back, a grown one as it
// is left (the address of each post, the request made of it, hold the key).
std::size_t blockSize(void* block) {
#ifdef _WIN32
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

void* wipedMalloc(std::size_t size) { return std::malloc(size); }

void wipedFree(void* block) {
  if (!block) return;
  rt::wipeMemory(block, blockSize(block));
  std::free(block);
}

void* wipedRealloc(void* block, std::size_t size) {
  if (!block) return std::malloc(size);
  void* grown = std::malloc(size ? size : 1);
  if (!grown) return nullptr;
  const std::size_t old = blockSize(block);
  std::memcpy(grown, block, old < size ? old : size);
  wipedFree(block);
  return grown;
}

char* wipedStrdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

void* wipedCalloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

Loaded load() {
  Loaded l;
  Api& a = l.api;
  rt::Text& why = l.reason;
  // libcurl.dll imports the OpenSSL DLLs: without the program's own a search
  // for them would take any copy the system folder holds, which the
  // program's own calls into OpenSSL then could not find. Nothing is loaded
  // then, and the robots report it.
  why = mail::ossl::unavailableLibraries();
  if (!why.empty()) return l;
  // They are set up here first, so that no configuration file is read
  // whoever starts them, and libcurl's imports find them loaded.
  mail::ossl::initialise();
  // Every binding is tried, so that the reason names the first that failed.
  bool ok = bind(&a.global_init_mem, "curl_global_init_mem", &why);
  ok = bind(&a.easy_init, "curl_easy_init", &why) && ok;
  ok = bind(&a.easy_setopt, "curl_easy_setopt", &why) && ok;
  ok = bind(&a.easy_perform, "curl_easy_perform", &why) && ok;
  ok = bind(&a.easy_getinfo, "curl_easy_getinfo", &why) && ok;
  ok = bind(&a.easy_cleanup, "curl_easy_cleanup", &why) && ok;
  ok = bind(&a.easy_strerror, "curl_easy_strerror", &why) && ok;
  ok = bind(&a.slist_append, "curl_slist_append", &why) && ok;
  ok = bind(&a.slist_free_all, "curl_slist_free_all", &why) && ok;
  ok = bind(&a.getdate, "curl_getdate", &why) && ok;
  ok = bind(&a.version, "curl_version", &why) && ok;
  if (!ok) return l;
  const int code = a.global_init_mem(kGlobalAll, &wipedMalloc, &wipedFree, &wipedRealloc, &wipedStrdup, &wipedCalloc);
  if (code != kOk) {
    why = rt::Text(kLibrary) + " 初始化失败（curl_global_init_mem " + std::to_string(code) + "）";
    return l;
  }
  l.ok = true;
  return l;
}

}  // namespace

const Api* api(rt::Text* reason) {
  // curl_global_init is not safe to run twice at once: one load at a time,
  // and none after one succeeded. A failed one is tried again at the next
  // post (the operator may have put the files back meanwhile).
  static std::mutex mutex;
  static Loaded loaded;
  std::lock_guard<std::mutex> lock(mutex);
  if (!loaded.ok) loaded = load();
  if (loaded.ok) return &loaded.api;
  if (reason) *reason = loaded.reason;
  return nullptr;
}

}  // namespace notify::curl

#include "mail/openssl_api.h"

#include <atomic>
#include <vector>

#include "runtime/files.h"

namespace mail::ossl {

#define QP_OPENSSL_DEFINE(library, name, ...) \
  rt::ExternalFunction<__VA_ARGS__> name{k##library##Library, #name};
QP_OPENSSL_FUNCTIONS(QP_OPENSSL_DEFINE)
#undef QP_OPENSSL_DEFINE

namespace {

struct EntryPoint {
  const char* library;
  const char* function;
};

// Every entry point above: a library that lacks one is not the one the
// program was built for.
std::vector<EntryPoint> allEntryPoints() {
#define QP_OPENSSL_ENTRY(library, name, ...) EntryPoint{k##library##Library, #name},
  return {QP_OPENSSL_FUNCTIONS(QP_OPENSSL_ENTRY)};
#undef QP_OPENSSL_ENTRY
}

rt::Text joinedLines(const std::vector<rt::Text>& lines) {
  rt::Text text;
  for (const rt::Text& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  return text;
}

}  // namespace

rt::Text unavailableLibraries() {
  static std::atomic<bool> usable{false};
  if (usable.load(std::memory_order_acquire)) return rt::Text();
  // libcrypto first: libssl does not load without it.
  const struct {
    const char* library;
    const char* anchor;  // an entry point every build of the library has
  } libraries[] = {{kCryptoLibrary, "OPENSSL_init_crypto"}, {kSslLibrary, "OPENSSL_init_ssl"}};
  std::vector<rt::Text> problems;
#ifdef _WIN32
  // They come from the program's folder and nowhere else.
  for (const auto& l : libraries)
    if (!rt::fileExists(rt::runDirectory() + "\\" + l.library))
      problems.push_back(rt::Text("找不到 ") + l.library + "（程序文件夹里没有这个文件）");
  if (!problems.empty()) return joinedLines(problems);
#endif
  for (const auto& l : libraries)
    if (!rt::tryBindExternal(l.library, l.anchor))
      problems.push_back(rt::Text(l.library) + " 无法载入（文件已损坏，或者不是本程序包里的那一份）");
  if (!problems.empty()) return joinedLines(problems);
  for (const EntryPoint& e : allEntryPoints())
    if (!rt::tryBindExternal(e.library, e.function))
      problems.push_back(rt::Text(e.library) + " 里没有 " + e.function + "（不是本程序包里的那一份）");
  if (problems.empty()) usable.store(true, std::memory_order_release);
  return joinedLines(problems);
}

void initialise() {
  // libssl first: a program without the libraries names libssl-3.dll. Both
  // calls carry the flag, so whichever runs first marks the configuration as
  // done without reading it.
  OPENSSL_init_ssl(kInitNoLoadConfig | kInitLoadSslStrings, nullptr);
  OPENSSL_init_crypto(kInitNoLoadConfig | kInitLoadCryptoStrings, nullptr);
}

}  // namespace mail::ossl

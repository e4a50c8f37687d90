// shippedversions: what shipped Windows files say about their own versions,
// read through Windows itself, for the package tests. Output is UTF-8.
//
//   shippedversions openssl DLL   loads that libcrypto-3.dll and prints
//                                 OpenSSL_version() of the version text and the
//                                 three folders compiled in:
//                                   version=... dir=... engines=... modules=...
//   shippedversions resource FILE prints the version resource's numbers and the
//                                 strings of its first translation:
//                                   fixed=a.b.c.d  Name=value ...
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/handle.h"

namespace {

std::wstring wide(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  return out;
}

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

int showOpenSsl(const char* dll) {
  rt::ModuleHandle library(LoadLibraryExW(wide(dll).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!library) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", dll, GetLastError());
    return 1;
  }
  using VersionFunction = const char* (*)(int);
  const auto version = reinterpret_cast<VersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(library.get(), "OpenSSL_version")));
  if (!version) {
    std::fprintf(stderr, "%s has no OpenSSL_version\n", dll);
    return 1;
  }
  // OPENSSL_VERSION, OPENSSL_DIR, OPENSSL_ENGINES_DIR, OPENSSL_MODULES_DIR
  std::printf("version=%s\ndir=%s\nengines=%s\nmodules=%s\n", version(0), version(4), version(5), version(8));
  return 0;
}

int showResource(const char* file) {
  const std::wstring path = wide(file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
    std::fprintf(stderr, "%s has no version resource (error %lu)\n", file, GetLastError());
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) return 1;
  std::printf("fixed=%lu.%lu.%lu.%lu\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    std::fprintf(stderr, "%s has no translation entry\n", file);
    return 1;
  }
  std::printf("translation=%04x%04x\n", translation->language, translation->codePage);
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                              L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    wchar_t query[128];
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t* value = nullptr;
    if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) && value)
      std::printf("%s=%s\n", utf8(name).c_str(), utf8(value).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "openssl") return showOpenSsl(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "resource") return showResource(argv[2]);
  std::fprintf(stderr, "usage: shippedversions openssl DLL | shippedversions resource FILE\n");
  return 2;
}

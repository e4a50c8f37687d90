#include "tests/support/planted_libraries.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/test_support.h"

namespace qptest {
namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace

const std::vector<std::string> kPlantableLibraries = {"gdiplus.dll", "msimg32.dll", "crypt32.dll", "comctl32.dll",
                                                      "mpr.dll",     "bcrypt.dll"};

bool plantLibraries(const std::string& folder, const std::vector<std::string>& names) {
  const std::string source = binDir() + "\\planted_library.dll";
  for (const std::string& name : names)
    if (!CopyFileA(source.c_str(), (folder + "\\" + name).c_str(), FALSE)) return false;
  return true;
}

std::vector<std::string> plantedLibrariesRun(const std::string& folder) {
  std::vector<std::string> run;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*.loaded").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return run;
  do {
    std::string name = found.cFileName;
    run.push_back(name.substr(0, name.size() - std::strlen(".loaded")));
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return run;
}

SearchLikeWindows::SearchLikeWindows(const std::string& programName, const std::vector<std::string>& names) {
  if (!underWine()) return;
  // Wine's load order of one program: "native,builtin" takes a file that the
  // search finds first and Wine's own library only when there is none.
  key_ = "Software\\Wine\\AppDefaults\\" + programName;
  HKEY overrides = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &overrides, nullptr) != ERROR_SUCCESS)
    return;
  static const char kNativeFirst[] = "native,builtin";
  for (const std::string& name : names)
    RegSetValueExA(overrides, name.substr(0, name.rfind('.')).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(kNativeFirst), sizeof kNativeFirst);
  RegCloseKey(overrides);
}

SearchLikeWindows::~SearchLikeWindows() {
  if (!key_.empty()) RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
}

std::vector<std::string> importedLibraries(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto at = [&](std::size_t offset, std::size_t size) -> const char* {
    return offset <= image.size() && size <= image.size() - offset ? image.data() + offset : nullptr;
  };
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS32 nt;
  if (!at(0, sizeof dos)) return {};
  std::memcpy(&dos, image.data(), sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || !at(dos.e_lfanew, sizeof nt)) return {};
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return {};
  // Relative addresses in the image to offsets in the file, through the sections.
  const std::size_t sections = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                               nt.FileHeader.SizeOfOptionalHeader;
  auto offsetOf = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      const char* p = at(sections + i * sizeof s, sizeof s);
      if (!p) break;
      std::memcpy(&s, p, sizeof s);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return image.size();
  };
  std::vector<std::string> names;
  const DWORD directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  if (directory == 0) return names;
  for (std::size_t entry = offsetOf(directory);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR d;
    const char* p = at(entry, sizeof d);
    if (!p) break;
    std::memcpy(&d, p, sizeof d);
    if (d.Name == 0) break;
    const std::size_t name = offsetOf(d.Name);
    if (!at(name, 1)) break;
    names.emplace_back(image.data() + name, strnlen(image.data() + name, image.size() - name));
  }
  return names;
}

bool isKnownLibrary(const std::string& name) {
  // On the list of Windows 7 and of every later Windows.
  static const char* const kKnown[] = {"advapi32.dll", "clbcatq.dll",  "comdlg32.dll", "difxapi.dll",
                                       "gdi32.dll",    "imagehlp.dll", "imm32.dll",    "kernel32.dll",
                                       "msctf.dll",    "msvcrt.dll",   "normaliz.dll", "nsi.dll",
                                       "ole32.dll",    "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",
                                       "sechost.dll",  "setupapi.dll", "shell32.dll",  "shlwapi.dll",
                                       "user32.dll",   "wldap32.dll",  "ws2_32.dll"};
  const std::string n = lower(name);
  return std::any_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return n == k; });
}

}  // namespace qptest

// holdfile FILE RELEASE [MOST_MS]: opens FILE with no sharing at all, as a
// copy tool or a sync client does, prints "held", and keeps it until the file
// RELEASE exists (or MOST_MS milliseconds have passed, 120000 by default).
// For the end-to-end tests of a Guest.ini that another program holds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: holdfile FILE RELEASE [MOST_MS]\n");
    return 2;
  }
  const DWORD most = argc > 3 ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)) : 120000;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "holdfile: cannot open %s (%lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  const DWORD start = GetTickCount();
  while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < most) Sleep(50);
  CloseHandle(file);
  return 0;
}

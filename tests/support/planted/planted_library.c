/* A look-alike library that tests put beside a program under the name of a
   system library. Loading it runs its code, as a planted library's would: it
   leaves "<its path>.loaded" and refuses to stay loaded. It uses no C runtime,
   so nothing but kernel32 is needed for that code to run. */
#include <windows.h>

BOOL WINAPI plantedEntry(HINSTANCE self, DWORD reason, LPVOID reserved) {
  char path[MAX_PATH + 8];
  DWORD n;
  HANDLE marker;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    lstrcatA(path, ".loaded");
    marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  }
  return FALSE;
}

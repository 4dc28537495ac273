/* A DLL planted beside a program under the name of a system DLL. When anything loads it, it appends
   its file name to the file %SK_PLANT_LOG% and refuses to load (FALSE from DllMain), so the loader
   goes on as if it were missing and the test sees in the log that it was reached. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    char log[MAX_PATH], name[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("SK_PLANT_LOG", log, sizeof log);
    DWORD nameLength = GetModuleFileNameA(instance, name, sizeof name);
    if (length > 0 && length < sizeof log && nameLength > 0) {
      HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(file, name, nameLength, &written, NULL);
        WriteFile(file, "\r\n", 2, &written, NULL);
        CloseHandle(file);
      }
    }
    return FALSE;
  }
  return TRUE;
}

/* Stand-ins for kernel32's critical-section functions that record how they were called. */
#include <windows.h>

static DWORD g_initCalls;
static DWORD g_lastSpinCount;
static BOOL g_failInit;
static UINT g_errorModeAtLoad;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    /* What the loading thread runs under: the process's mode and, where Windows has one, the thread's. */
    typedef DWORD(WINAPI * GetThreadErrorModeFn)(void);
    GetThreadErrorModeFn threadMode =
        (GetThreadErrorModeFn)(void (*)(void))GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadErrorMode");
    g_errorModeAtLoad = GetErrorMode() | (threadMode ? threadMode() : 0);
  }
  return TRUE;
}

BOOL WINAPI FakeInitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  ++g_initCalls;
  g_lastSpinCount = spinCount;
  if (g_failInit) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return InitializeCriticalSectionAndSpinCount(section, spinCount);
}

DWORD WINAPI FakeSetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  return SetCriticalSectionSpinCount(section, spinCount);
}

BOOL WINAPI FakeTryEnterCriticalSection(LPCRITICAL_SECTION section) { return TryEnterCriticalSection(section); }

/* What the tests read back and set. */
DWORD WINAPI FakeInitCalls(void) { return g_initCalls; }
DWORD WINAPI FakeLastSpinCount(void) { return g_lastSpinCount; }
UINT WINAPI FakeErrorModeAtLoad(void) { return g_errorModeAtLoad; }
/* From now on the spin-count initialisation fails (nonzero) or works (0); the counters restart. */
void WINAPI FakeFailInit(BOOL fail) {
  g_failInit = fail;
  g_initCalls = 0;
  g_lastSpinCount = 0;
}

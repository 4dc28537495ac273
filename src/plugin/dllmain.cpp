// Library entry point: records the module handle and nothing else.
#include "plugin/frame.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  g_hInstance = instance;
  return TRUE;
}

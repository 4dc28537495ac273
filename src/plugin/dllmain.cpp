// Library entry point: records the module handle and nothing else. In particular nothing is torn
// down at detach, under the loader lock: the plug-in's teardown runs from the installer's unload
// callback (plugin/stack.h).
#include "plugin/frame.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  g_hInstance = instance;
  return TRUE;
}

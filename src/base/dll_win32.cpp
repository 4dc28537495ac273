// Late loading of system libraries.
#include "base/dll.h"

HMODULE LoadSystemLibrary(const char* name) {
  if (!name) return nullptr;
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(name);
  SetErrorMode(previous);
  return module;
}

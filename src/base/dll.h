// Loading system libraries late, without system error dialogs.
#pragma once
#include <windows.h>

// LoadLibraryA under error mode 0x8000 (no open-file error box), the previous mode restored.
// A null name gives null without touching the error mode.
HMODULE LoadSystemLibrary(const char* name);

// A looked-up function as its real type (through void(*)(), the cast the compiler accepts).
template <typename Fn>
Fn ProcAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

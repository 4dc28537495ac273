// Loading system libraries late, without system error dialogs, and the tables of functions looked up in them.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <windows.h>

#include <new>

#include "base/mem.h"

// LoadLibraryA under error mode 0x8000 (no open-file error box), the previous mode restored.
// A null name gives null without touching the error mode.
HMODULE LoadSystemLibrary(const char* name);

// A looked-up function as its real type (through void(*)(), the cast the compiler accepts).
template <typename Fn>
Fn ProcAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// Base of every table of functions looked up at run time in a DLL. The table owns one reference
// to its module (null when the DLL did not load) and frees it on destruction. A derived table
// looks its functions up in its constructor, in its fixed order, and sets available only when
// every required one was found; the lookup stops at the first missing required function, leaving
// the fields after it null. Optional fields may be null in an available table. A table is never
// rebuilt. Derived tables take the module name, so a table can be built on any DLL.
class CADllApi : public CAHeapObject {
 public:
  uint8_t available = 0;
  HMODULE module = nullptr;

  explicit CADllApi(const char* moduleName) : module(LoadSystemLibrary(moduleName)) {}
  virtual ~CADllApi();
  CADllApi(const CADllApi&) = delete;
  CADllApi& operator=(const CADllApi&) = delete;

 protected:
  // Looks name up in the module into field; false (and a null field) when it is missing.
  template <typename Fn>
  bool Bind(Fn& field, const char* name) {
    field = module ? ProcAs<Fn>(GetProcAddress(module, name)) : nullptr;
    return field != nullptr;
  }
};

// The one process-wide T, built in static storage at the first call; its destruction is put on the
// run-time library's exit list at that moment (for a DLL, its own list, run when it is unloaded).
// The first call must not race with another.
template <typename T>
T& ProcessTable() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* instance = nullptr;
  if (!instance) {
    instance = new (storage) T();
    atexit([] { instance->~T(); });
  }
  return *instance;
}

// kernel32's critical sections with a spin count (InitializeCriticalSectionAndSpinCount and
// SetCriticalSectionSpinCount required, TryEnterCriticalSection optional).
class CWin32CriticalSection : public CADllApi {
 public:
  BOOL(WINAPI* InitializeCriticalSectionAndSpinCount)(LPCRITICAL_SECTION section, DWORD spinCount) = nullptr;
  DWORD(WINAPI* SetCriticalSectionSpinCount)(LPCRITICAL_SECTION section, DWORD spinCount) = nullptr;
  BOOL(WINAPI* TryEnterCriticalSection)(LPCRITICAL_SECTION section) = nullptr;

  explicit CWin32CriticalSection(const char* moduleName = "kernel32.dll");
};
CWin32CriticalSection& GetCriticalSectionApi();

// Initialises section with a spin count through the table when it is available, else (or when
// that initialisation fails) with plain InitializeCriticalSection; the section works either way.
// Returns section; null gives null.
LPCRITICAL_SECTION InitCriticalSectionSpin(LPCRITICAL_SECTION section, DWORD spinCount,
                                           const CWin32CriticalSection& api = GetCriticalSectionApi());

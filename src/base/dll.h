// Loading system libraries late, without system error dialogs, and the tables of functions looked up in them.
#pragma once
#include <stdint.h>
#include <windows.h>

#include <new>

#include "base/mem.h"
#include "base/teardown.h"

// A system DLL from the system folder only, under error mode 0x8000 (no open-file error box), the
// previous mode restored. A bare name is never searched for along the program's own folder or the
// path, where a planted DLL of that name would answer: LoadLibraryExA with
// LOAD_LIBRARY_SEARCH_SYSTEM32 where the system knows the flag, else LoadLibraryA of the full path
// in GetSystemDirectory. A name with a folder in it (a test's stand-in) is loaded as it is given.
// A null or empty name gives null without touching the error mode.
HMODULE LoadSystemLibrary(const char* name);

// The calls behind LoadSystemLibrary, so tests can stand in for a system without the search flag.
struct CWLibraryLoadApi {
  HMODULE(WINAPI* LoadLibraryExA)(LPCSTR name, HANDLE reserved, DWORD flags);
  HMODULE(WINAPI* LoadLibraryA)(LPCSTR name);
  UINT(WINAPI* GetSystemDirectoryA)(LPSTR buffer, UINT size);
  // Whether LoadLibraryExA takes the LOAD_LIBRARY_SEARCH_* flags (Windows 8 and later, or 7 and
  // Vista with their update: kernel32 then exports AddDllDirectory).
  bool (*searchFlagsKnown)();
};
const CWLibraryLoadApi& Win32LibraryLoadApi();
HMODULE LoadSystemLibrary(const char* name, const CWLibraryLoadApi& api);

// Restricts the DLL search of the whole process to the system folder (SetDefaultDllDirectories
// with LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has it) and takes the current folder out of it
// (SetDllDirectoryA("") where that exists). For a program that owns its process, as its first step;
// a DLL in another program's process changes no process-wide state. True when the search was
// restricted to the system folder.
bool RestrictDllSearchToSystem();

// A looked-up function as its real type (through void(*)(), the cast the compiler accepts).
template <typename Fn>
Fn ProcAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// An export of kernel32, which every process has loaded (no load, no reference taken), or null
// where this system's kernel32 lacks it: the lookup of a function that older systems do not have.
FARPROC Kernel32Proc(const char* name);
template <typename Fn>
Fn Kernel32Function(const char* name) {
  return ProcAs<Fn>(Kernel32Proc(name));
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

// The one process-wide table T (ProcessObject of base/teardown.h): built at the first call, freed by
// the library's teardown and built again by the next call after it.
template <typename T>
T& ProcessTable() {
  return ProcessObject<T>();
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

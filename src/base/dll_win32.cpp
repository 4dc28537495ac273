// Late loading of system libraries and the critical-section table.
#include "base/dll.h"

HMODULE LoadSystemLibrary(const char* name) {
  if (!name) return nullptr;
  UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(name);
  SetErrorMode(previous);
  return module;
}

CADllApi::~CADllApi() {
  if (module) FreeLibrary(module);
  module = nullptr;
}

CWin32CriticalSection::CWin32CriticalSection(const char* moduleName) : CADllApi(moduleName) {
  if (!Bind(InitializeCriticalSectionAndSpinCount, "InitializeCriticalSectionAndSpinCount")) return;
  if (!Bind(SetCriticalSectionSpinCount, "SetCriticalSectionSpinCount")) return;
  Bind(TryEnterCriticalSection, "TryEnterCriticalSection");
  available = 1;
}

CWin32CriticalSection& GetCriticalSectionApi() { return ProcessTable<CWin32CriticalSection>(); }

LPCRITICAL_SECTION InitCriticalSectionSpin(LPCRITICAL_SECTION section, DWORD spinCount,
                                           const CWin32CriticalSection& api) {
  if (!section) return nullptr;
  // Before Vista the spin-count form can fail for want of memory and leave the section unusable.
  if (api.available && api.InitializeCriticalSectionAndSpinCount(section, spinCount)) return section;
  InitializeCriticalSection(section);
  return section;
}

// Late loading of system libraries and the critical-section table.
#include "base/dll.h"

#include "base/file.h"

namespace {
const DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// A colon counts too, so a drive-relative name such as "c:x.dll" is loaded as given.
bool HasFolder(const char* name) {
  for (const char* at = name; *at; ++at) {
    if (*at == '\\' || *at == '/' || *at == ':') return true;
  }
  return false;
}

bool KernelKnowsSearchFlags() { return Kernel32Proc("AddDllDirectory") != nullptr; }

// The initialisers are positional and must follow the field order of CWLibraryLoadApi.
const CWLibraryLoadApi kWin32LoadApi = {LoadLibraryExA, LoadLibraryA, GetSystemDirectoryA, KernelKnowsSearchFlags};

// The full path of a system DLL into path; false when it does not fit or the folder is unknown.
bool SystemPath(const char* name, char* path, uint32_t size, const CWLibraryLoadApi& api) {
  UINT folder = api.GetSystemDirectoryA(path, size);
  // GetSystemDirectoryA returns the length without the terminator on success but the size it needs
  // when the buffer is too small, so a result of size or more means path holds no usable folder.
  if (folder == 0 || folder >= size) return false;
  uint32_t length = folder;
  if (path[length - 1] != '\\') path[length++] = '\\';
  for (const char* at = name; *at; ++at) {
    // Keeps one place for the terminator. LoadSystemLibrary refuses empty names, so this check
    // runs at least once before the terminator is stored.
    if (length + 1 >= size) return false;
    path[length++] = *at;
  }
  path[length] = 0;
  return true;
}
}  // namespace

FARPROC Kernel32Proc(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel && name ? GetProcAddress(kernel, name) : nullptr;
}

const CWLibraryLoadApi& Win32LibraryLoadApi() { return kWin32LoadApi; }

HMODULE LoadSystemLibrary(const char* name) { return LoadSystemLibrary(name, kWin32LoadApi); }

HMODULE LoadSystemLibrary(const char* name, const CWLibraryLoadApi& api) {
  if (!name || !*name) return nullptr;
  CAErrorModeScope quiet(SetCallerErrorMode, kErrorModeNoOpenFileBox);  // this thread's, the caller's bits kept
  HMODULE module = nullptr;
  if (HasFolder(name)) {
    module = api.LoadLibraryA(name);
  } else if (api.searchFlagsKnown()) {
    module = api.LoadLibraryExA(name, nullptr, kSearchSystem32);
  } else {
    char path[MAX_PATH + 1];
    if (SystemPath(name, path, sizeof path, api)) module = api.LoadLibraryA(path);
  }
  return module;
}

bool RestrictDllSearchToSystem() {
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR folder);
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD flags);
  // Without the default directories, at least the current folder leaves the search.
  auto setDllDirectory = Kernel32Function<SetDllDirectoryFn>("SetDllDirectoryA");
  if (setDllDirectory) setDllDirectory("");
  auto setDefault = Kernel32Function<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  return setDefault && setDefault(kSearchSystem32);
}

CADllApi::~CADllApi() {
  // Function pointers looked up through this table must not be called after this, as the DLL may
  // be unloaded.
  if (module) FreeLibrary(module);
  module = nullptr;
}

CWin32CriticalSection::CWin32CriticalSection(const char* moduleName) : CADllApi(moduleName) {
  // An early return leaves available at 0, which makes InitCriticalSectionSpin use the plain
  // initialisation.
  if (!Bind(InitializeCriticalSectionAndSpinCount, "InitializeCriticalSectionAndSpinCount")) return;
  if (!Bind(SetCriticalSectionSpinCount, "SetCriticalSectionSpinCount")) return;
  // The result is ignored because this function is optional: callers must test the pointer even
  // when available is 1.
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

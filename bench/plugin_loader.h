// The plug-ins as built, for the rows that call them through their exports, and the installer's side
// of a call: its stack entries, execution flags and extra parameters.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

#include <string>

namespace bench {

// The export name of build/plugins/<folder>/setupkit.dll, found from the bench's own folder (the
// nearest plugins folder above it: build/bench of the 32-bit build, build/amd64/bench of the 64-bit
// one), or null (with a message) when the DLL does not load.
inline FARPROC LoadPluginExport(const char* folder, const char* name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length), dll;
  for (int up = 0; up < 3; ++up) {
    dir = dir.substr(0, dir.find_last_of("\\/"));
    dll = dir + "\\plugins\\" + folder + "\\setupkit.dll";
    if (GetFileAttributesA(dll.c_str()) != INVALID_FILE_ATTRIBUTES) break;
  }
  HMODULE module = LoadLibraryA(dll.c_str());
  if (!module) {
    fprintf(stderr, "cannot load %s (error %lu)\n", dll.c_str(), GetLastError());
    return nullptr;
  }
  return GetProcAddress(module, name);
}

template <typename Fn>
Fn LoadPluginFunction(const char* folder, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(LoadPluginExport(folder, name)));
}

const int32_t kSlotSize = 1024;  // what NSIS passes

struct Entry {
  Entry* next;
};
typedef void(__cdecl* OperationFn)(HWND, int32_t, void*, Entry**, void*);
typedef UINT_PTR(__cdecl* PluginCallbackFn)(int32_t message);

// The execution flags and extra parameters of an installer that keeps plug-ins loaded.
struct ExecFlags {
  int32_t values[14];
};
struct Extra {
  ExecFlags* flags;
  void* executeCodeSegment;
  void* validateFilename;
  int(__stdcall* registerPluginCallback)(HMODULE, PluginCallbackFn);
};
// Flags of the plug-in interface version that has the callback registration.
inline ExecFlags PluginApiFlags() {
  ExecFlags flags = {};
  flags.values[7] = 0x00010000;
  return flags;
}

// An entry of the slot size for an argument, as the installer pushes it, and the pop of a result
// (its first character, for the rows' checksums).
template <typename Char>
void PushText(Entry** top, const Char* text) {
  Entry* entry = static_cast<Entry*>(GlobalAlloc(GPTR, sizeof(Entry) + (kSlotSize + 1) * sizeof(Char)));
  Char* slot = reinterpret_cast<Char*>(entry + 1);
  for (int32_t i = 0; text[i] && i < kSlotSize - 1; ++i) slot[i] = text[i];
  entry->next = *top;
  *top = entry;
}
template <typename Char>
uint64_t PopText(Entry** top) {
  Entry* entry = *top;
  if (!entry) return 0;
  *top = entry->next;
  uint64_t first = reinterpret_cast<Char*>(entry + 1)[0];
  GlobalFree(entry);
  return first;
}

}  // namespace bench

// The plug-ins as built, for the rows that call them through their exports.
#pragma once
#include <stdio.h>
#include <windows.h>

#include <string>

namespace bench {

// The export name of build/plugins/<folder>/setupkit.dll, found from the bench's own folder, or
// null (with a message) when the DLL does not load.
inline FARPROC LoadPluginExport(const char* folder, const char* name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  for (int up = 0; up < 2; ++up) dir = dir.substr(0, dir.find_last_of("\\/"));
  std::string dll = dir + "\\plugins\\" + folder + "\\setupkit.dll";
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

}  // namespace bench

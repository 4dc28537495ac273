// The full path of a file beside the running test program: how tests name the stand-in DLLs built
// there, since the library loads a bare DLL name from the system folder only.
#pragma once
#include <windows.h>

#include <string>

inline std::string BesideProgram(const char* file) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string beside(path, length);
  return beside.replace(beside.find_last_of('\\') + 1, std::string::npos, file);
}

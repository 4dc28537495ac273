// Exits with 0 when a process-wide table freed its module from the exit list, 2 when the module
// was still loaded after the exit list ran, 3 when the list never ran, 1 when the module did not load.
#include <stdlib.h>
#include <windows.h>

#include "base/dll.h"

namespace {
// Beside this program, named by full path: a bare name is looked for in the system folder only.
char kModule[MAX_PATH];

bool FindModule() {
  DWORD length = GetModuleFileNameA(nullptr, kModule, sizeof(kModule));
  char* name = kModule + length;
  while (name > kModule && name[-1] != '\\') --name;
  const char file[] = "fake_cs_no_try.dll";
  if (static_cast<size_t>(name - kModule) + sizeof(file) > sizeof(kModule)) return false;
  for (size_t i = 0; i < sizeof(file); ++i) name[i] = file[i];
  return true;
}

class ProbeTable : public CADllApi {
 public:
  ProbeTable() : CADllApi(kModule) {}
};

// Registered before the table, so it runs after the table's destruction.
void CheckModuleFreed() { ExitProcess(GetModuleHandleA(kModule) ? 2 : 0); }
}  // namespace

int main() {
  if (!FindModule()) return 1;
  atexit(CheckModuleFreed);
  if (!ProcessTable<ProbeTable>().module) return 1;
  return 3;
}

// Exits with 0 when a process-wide table freed its module from the exit list, 2 when the module
// was still loaded after the exit list ran, 3 when the list never ran, 1 when the module did not load.
#include <stdlib.h>
#include <windows.h>

#include "base/dll.h"

namespace {
const char kModule[] = "fake_cs_no_try.dll";

class ProbeTable : public CADllApi {
 public:
  ProbeTable() : CADllApi(kModule) {}
};

// Registered before the table, so it runs after the table's destruction.
void CheckModuleFreed() { ExitProcess(GetModuleHandleA(kModule) ? 2 : 0); }
}  // namespace

int main() {
  atexit(CheckModuleFreed);
  if (!ProcessTable<ProbeTable>().module) return 1;
  return 3;
}

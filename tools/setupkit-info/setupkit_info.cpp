// setupkit-info: prints what the setupkit library sees on this machine, as text or as JSON.
#include "base/dll.h"
#include "base/teardown.h"
#include "info/info_program.h"

int main(int argc, char** argv) {
  // The program owns its process: before anything loads a DLL, only the system folder answers.
  RestrictDllSearchToSystem();
  int status = RunInfoConsole(argc, argv, Win32InfoSourceApi());
  TearDownProcessObjects();
  return status;
}

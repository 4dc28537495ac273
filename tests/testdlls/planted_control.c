/* The control of the planted-DLL tests: loads each DLL named on the command line by its bare name,
   as code that trusts the search order does, so a test can show that the plants beside it are
   reachable at all. Exits with 0. */
#include <windows.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) LoadLibraryA(argv[i]);
  return 0;
}

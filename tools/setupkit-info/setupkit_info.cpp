// setupkit-info: prints what the setupkit library sees on this machine, as text or as JSON.
#include "info/info_program.h"

int main(int argc, char** argv) { return RunInfoConsole(argc, argv, Win32InfoSourceApi()); }

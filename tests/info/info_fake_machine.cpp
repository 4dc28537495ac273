// setupkit-info on invented machines, for the end-to-end checks of its two outputs:
//   info_fake_machine awkward [options]   texts with quotes, backslashes, control and non-ASCII characters
//   info_fake_machine failing [options]   every source fails
#include <string.h>

#include "awkward_machine.h"
#include "info/info_program.h"

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  const CWInfoSourceApi& sources = strcmp(argv[1], "failing") == 0 ? awkward::kFailingSources : awkward::kSources;
  // The machine's name takes the place of the program's, which RunInfo skips.
  return RunInfoConsole(argc - 1, argv + 1, sources);
}

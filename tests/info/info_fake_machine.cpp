// setupkit-info on invented machines, for the end-to-end checks of its two outputs:
//   info_fake_machine awkward [options]   texts with quotes, backslashes, control and non-ASCII characters
//   info_fake_machine failing [options]   every source fails
#include <string.h>

#include "info/info_program.h"

namespace {
// U+00E9, a quote, a backslash, a tab, U+0001, U+20AC, U+1F600 as a surrogate pair and a lone
// surrogate, which becomes U+FFFD.
const char16_t kAwkwardName[] = u"Win\u00e9 \"Q\" C:\\x\ty\u0001 \u20ac \U0001F600 \xD800!";

bool WindowsAwkward(CAWinVersionInfo* info, char* servicePack) {
  memcpy(info->name, kAwkwardName, sizeof(kAwkwardName));
  info->isNT = 1;
  info->major = 6;
  info->minor = 1;
  info->build = 7601;
  info->spMajor = 1;
  info->kind = 7;
  info->comctlMajor = 6;
  info->comctlMinor = 16;
  strcpy(servicePack, "Pack \xe9\\\x7f");  // code page 1252
  return true;
}

bool WindowsFails(CAWinVersionInfo*, char*) { return false; }

const CWInfoSourceApi kAwkward = {WindowsAwkward};
const CWInfoSourceApi kFailing = {WindowsFails};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  const CWInfoSourceApi& sources = strcmp(argv[1], "failing") == 0 ? kFailing : kAwkward;
  // The machine's name takes the place of the program's, which RunInfo skips.
  return RunInfoConsole(argc - 1, argv + 1, sources);
}

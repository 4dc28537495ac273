// The platform facts the file and registry wrappers decide on: NT, the wide API, WOW64.
#pragma once
#include <stdint.h>

// What the running system is, as far as base's wrappers need to know. The flags are 0 or 1;
// hasWideApi always equals isNT, and isWow64 is only ever set on the NT family.
struct CASystemFacts {
  uint8_t isNT;
  uint8_t hasWideApi;
  uint8_t isWow64;
};

// The process-wide facts, asked of the system on the first call (which must not race with another:
// base/first_use.h) and unchanged afterwards: the one answer of the process, which the Windows
// version record (os/win_version.h) holds and os's IsWow64 gives.
const CASystemFacts& GetSystemFacts();

// The facts from the system's answers: the platform id of GetVersionExA when versionQueried, else
// the NT bit of the GetVersion word (its high bit clear), and IsWow64Process's answer.
void ComposeSystemFacts(bool versionQueried, uint32_t platformId, uint32_t versionWord, bool wow64,
                        CASystemFacts* facts);

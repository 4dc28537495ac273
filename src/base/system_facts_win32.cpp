// Asking the running system for the platform facts.
#include <string.h>
#include <windows.h>

#include "base/dll.h"
#include "base/first_use.h"
#include "base/system_facts.h"

namespace {
typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE process, PBOOL wow64);

bool AskIsWow64() {
  auto isWow64Process = Kernel32Function<IsWow64ProcessFn>("IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}
}  // namespace

const CASystemFacts& GetSystemFacts() {
  static CASystemFacts facts;
  static bool built = false;
  SETUPKIT_FIRST_USE("the platform facts");
  if (!built) {
    SETUPKIT_FIRST_USE_BUILD();
    built = true;
    // The plain record: every system that knows the extended one answers this one the same way.
    OSVERSIONINFOA query;
    memset(&query, 0, sizeof(query));
    query.dwOSVersionInfoSize = sizeof(query);
    bool queried = GetVersionExA(&query) != FALSE;
    DWORD word = queried ? 0 : GetVersion();
    ComposeSystemFacts(queried, query.dwPlatformId, word, false, &facts);
    if (facts.isNT) facts.isWow64 = AskIsWow64();
  }
  return facts;
}

// Deciding the platform facts from the system's answers.
#include "base/system_facts.h"

namespace {
const uint32_t kPlatformNT = 2;  // VER_PLATFORM_WIN32_NT
}  // namespace

void ComposeSystemFacts(bool versionQueried, uint32_t platformId, uint32_t versionWord, bool wow64,
                        CASystemFacts* facts) {
  if (!facts) return;
  facts->isNT = versionQueried ? platformId == kPlatformNT : (versionWord & 0x80000000u) == 0;
  facts->hasWideApi = facts->isNT;
  facts->isWow64 = facts->isNT && wow64;
}

// The list of teardown steps of the library's process-wide objects.
#include "base/teardown.h"

#include <stdlib.h>

#include "base/platform.h"

namespace {
const uint32_t kMaxSteps = 32;
void (*g_steps[kMaxSteps])();
uint32_t g_stepCount;
bool g_atExitAsked;
}  // namespace

bool AddProcessTeardown(void (*step)()) {
  if (!step || g_stepCount >= kMaxSteps) return false;
  // A program's exit list is a safe place; a DLL's is not (see teardown.h).
  if (!g_atExitAsked && PlatformLibraryInProgramImage()) {
    g_atExitAsked = true;
    atexit(TearDownProcessObjects);
  }
  g_steps[g_stepCount++] = step;
  return true;
}

void TearDownProcessObjects() {
#if defined(SETUPKIT_FIRST_USE_CHECK)
  // Every object it destroys counts as being built until it ends.
  CAFirstUseBuild tearing(TeardownFirstUseMark());
#endif
  // A step may build and register something anew; that registration is kept for the next teardown.
  while (g_stepCount > 0) {
    void (*step)() = g_steps[--g_stepCount];
    step();
  }
}

uint32_t ProcessTeardownCount() { return g_stepCount; }

// The one teardown of the library's process-wide objects (late-bound tables, the COM record, the CRC
// table cache): each registers here when it is built, and all go together.
//
// Who runs the teardown depends on where the library lives. Linked into a program, it runs from the
// program's exit list (exit() on the main thread, outside the loader lock), as before. Linked into a
// DLL, nothing runs it by itself: a DLL's exit list runs inside DLL_PROCESS_DETACH, under the loader
// lock, where freeing libraries and tearing COM down can hang the process. The DLL's owner calls
// TearDownProcessObjects at a safe moment instead (the plug-in does so from the installer's unload
// callback); a DLL that never does keeps its objects until the process ends, which loses nothing.
#pragma once
#include <stdint.h>

#include <new>

#include "base/first_use.h"

// Registers a teardown step; steps run last registered first. False when the list is full: that
// object then lives until the process ends.
bool AddProcessTeardown(void (*step)());

// Runs every registered step, last registered first, and forgets them. An object torn down is built
// again by its next use, and registers again. Must not race with a first use on another thread
// (checked in debug and test builds: base/first_use.h).
void TearDownProcessObjects();

// Steps registered and not yet run (for tests).
uint32_t ProcessTeardownCount();

// The one process-wide T, built in static storage at the first call; its destruction is registered
// as a teardown step, after which the next call builds it again. The first call must not race with
// another (checked in debug and test builds: base/first_use.h).
template <typename T>
T& ProcessObject() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* instance = nullptr;
  SETUPKIT_FIRST_USE_TORN(__PRETTY_FUNCTION__);
  if (!instance) {
    SETUPKIT_FIRST_USE_BUILD();
    instance = new (storage) T();
    AddProcessTeardown([] {
      instance->~T();
      instance = nullptr;
    });
  }
  return *instance;
}

// A busy-wait lock word for short steps on structures shared between threads.
#pragma once
#include <stdint.h>

#include "base/platform.h"

// 0 when free. Acquire spins on a compare-exchange from 0 to 1 without pausing or yielding; the
// lock is not reentrant and is held only for a few instructions' worth of work.
struct CASpinLock {
  volatile uint32_t word = 0;

  void Acquire() {
    while (PlatformInterlockedCompareExchange(&word, 1, 0) != 0) {
    }
  }
  // A store with release order: on x86 a plain store, where a locked exchange would be a second
  // full barrier that holds back the loads after it (the next lookup's misses) for nothing.
  void Release() { __atomic_store_n(&word, 0u, __ATOMIC_RELEASE); }
};

// Holds a CASpinLock for the lifetime of the guard.
class CASpinLockGuard {
 public:
  explicit CASpinLockGuard(CASpinLock& lock) : lock_(lock) { lock_.Acquire(); }
  ~CASpinLockGuard() { lock_.Release(); }
  CASpinLockGuard(const CASpinLockGuard&) = delete;
  CASpinLockGuard& operator=(const CASpinLockGuard&) = delete;

 private:
  CASpinLock& lock_;
};

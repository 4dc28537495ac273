// Heap-failure runs: a body is run with its n-th heap allocation failing, for n = 1, 2, ... until
// a run in which the armed failure never fired (the body did all its work untouched); that run is
// the last. Reaching the cap with every run faulted fails the test, so that a body that takes more
// blocks than the cap allows is never checked only in part.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "base/mem.h"

// Handed to the body: Arm() just before the code under test (Arm(true): that allocation and every
// later one fail), Disarm() right after it (it gives whether the failure fired), then the checks,
// which run with the heap working again.
class HeapFault {
 public:
  explicit HeapFault(uint32_t n) : n_(n) {}
  uint32_t n() const { return n_; }
  void Arm(bool persistent = false) { MemFaultAfter(n_, persistent); }
  bool Disarm() {
    if (!disarmed_) hit_ = MemFaultHit();
    disarmed_ = true;
    MemFaultAfter(0);
    return hit_;
  }
  bool hit() const { return hit_; }

 private:
  uint32_t n_;
  bool hit_ = false;
  bool disarmed_ = false;
};

// Runs body(fault) for n = 1 up to cap, as above; stops early at a fatal failure inside the body.
// Gives the number of runs.
template <class Body>
uint32_t ForEachHeapFault(Body body, uint32_t cap = 1000) {
  for (uint32_t n = 1; n <= cap; ++n) {
    SCOPED_TRACE("heap failure at allocation " + std::to_string(n));
    HeapFault fault(n);
    body(fault);
    fault.Disarm();
    if (::testing::Test::HasFatalFailure()) return n;
    if (!fault.hit()) return n;
  }
  ADD_FAILURE() << "every one of " << cap << " runs met a heap failure: the body was never run to its end";
  return cap;
}

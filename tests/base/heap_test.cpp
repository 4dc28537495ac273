// Heap functions and the owned block types.
#include <gtest/gtest.h>

#include "base/mem.h"

TEST(Heap, Smoke) {
  void* p = MemAlloc(10);
  ASSERT_NE(p, nullptr);
  MemFree(p);
}

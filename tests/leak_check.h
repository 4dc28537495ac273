// Fixture for tests of code that allocates: disarms heap faults and checks that no block is leaked.
#pragma once
#include <gtest/gtest.h>

#include "base/mem.h"

class LeakCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemFaultAfter(0);
    liveAtStart_ = MemLiveBlocks();
  }
  void TearDown() override {
    MemFaultAfter(0);
    EXPECT_EQ(MemLiveBlocks(), liveAtStart_) << "heap blocks leaked (or freed twice) by this test";
  }
  // Blocks taken since the test started.
  int32_t LiveSinceStart() const { return MemLiveBlocks() - liveAtStart_; }

 private:
  int32_t liveAtStart_ = 0;
};

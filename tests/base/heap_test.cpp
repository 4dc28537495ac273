// Heap functions, their fault injection, and the owned block types CABuffer and CAAlignedBuffer.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include "base/mem.h"
#include "heap_faults.h"
#include "leak_check.h"

namespace {

// A size no 32-bit heap can grant. A 64-bit process has the room: its heap grants the block
// (reserved, and committed as pages are touched), so there no 32-bit size is refused for its size.
const uint32_t kHugeSize = 0xFFFFFFF0u;
// Pointer width picks which of two tests below does its work. With 4-byte pointers
// HeapRefusalIsANullResultNotAnException runs and HugeSizeIsGrantedInA64BitProcess skips; with
// 8-byte pointers it is the other way round.
const bool kHugeSizeRefused = sizeof(void*) == 4;

class Heap : public LeakCheckTest {};

TEST_F(Heap, AllocFreeCountsOneLiveBlock) {
  void* block = MemAlloc(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LiveSinceStart(), 1);
  // A nonzero result means that the block was freed.
  EXPECT_NE(MemFree(block), 0);
  EXPECT_EQ(LiveSinceStart(), 0);
  MemFree(nullptr);  // the heap accepts it; it must not hide a live block from the count
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(Heap, BlocksComeFromTheProcessHeap) {
  // Blocks are freed far from where they were taken, so they must be process-heap blocks.
  void* block = MemAlloc(40);
  ASSERT_NE(block, nullptr);
  // HeapSize gives back the size that was requested, so exactly 40 also shows that MemAlloc passes
  // the request on without a header or padding of its own.
  SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
  EXPECT_EQ(size, 40u) << "HeapSize on the process heap gave " << size;
  MemFree(block);
}

TEST_F(Heap, HeapRefusalIsANullResultNotAnException) {
  if (!kHugeSizeRefused) GTEST_SKIP() << "a 64-bit heap grants every 32-bit size (HugeSizeIsGrantedInA64BitProcess)";
  EXPECT_EQ(MemAlloc(kHugeSize), nullptr);
  void* block = MemAlloc(8);
  ASSERT_NE(block, nullptr);
  // Seven digits and the terminator fill the 8 bytes, so the block can be compared as a string
  // after the refused call.
  memcpy(block, "1234567", 8);
  // A refused reallocation leaves the old block with the caller. The null result must not be
  // stored in block, or the only pointer to it would be lost.
  EXPECT_EQ(MemRealloc(block, kHugeSize), nullptr);
  EXPECT_STREQ(static_cast<char*>(block), "1234567") << "the refused block changed";
  MemFree(block);
}

TEST_F(Heap, HugeSizeIsGrantedInA64BitProcess) {
  if (kHugeSizeRefused) GTEST_SKIP() << "a 32-bit heap refuses it (HeapRefusalIsANullResultNotAnException)";
  // The size travels whole to the heap: a block of exactly that size, usable at both ends.
  char* block = static_cast<char*>(MemAlloc(kHugeSize));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), static_cast<SIZE_T>(kHugeSize));
  block[0] = 'a';
  // The index is 0xFFFFFFEF, worked out in unsigned 32-bit arithmetic, so it stays a forward
  // offset of almost 4 GB. Only the touched pages at both ends need memory behind them.
  block[kHugeSize - 1] = 'z';
  EXPECT_EQ(block[0] + block[kHugeSize - 1], 'a' + 'z');
  MemFree(block);
}

TEST_F(Heap, FaultAfterNFailsOnlyTheNthCall) {
  // MemAlloc and MemRealloc share one count. The calls below are MemAlloc (1), MemRealloc (2),
  // MemAlloc (3, fails) and MemAlloc (4, works again).
  MemFaultAfter(3);
  void* first = MemAlloc(4);
  // Once this succeeds, first is no longer a pointer to use or free. It is merely compared with
  // null below, and second is the one to free.
  void* second = MemRealloc(first, 8);
  EXPECT_FALSE(MemFaultHit()) << "fault reported before the armed call";
  void* third = MemAlloc(4);
  EXPECT_TRUE(MemFaultHit());
  void* fourth = MemAlloc(4);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr) << "the third call was armed to fail";
  EXPECT_NE(fourth, nullptr) << "a non-persistent fault fails one call only";
  if (second) MemFree(second);
  if (fourth) MemFree(fourth);
}

TEST_F(Heap, PersistentFaultFailsEveryLaterCall) {
  // The second argument keeps the fault in force from the second call on. Call 1 yields first, the
  // loop makes calls 2 to 5, and the MemRealloc after it is refused as well.
  MemFaultAfter(2, true);
  void* first = MemAlloc(4);
  ASSERT_NE(first, nullptr);
  for (int call = 2; call <= 5; ++call) EXPECT_EQ(MemAlloc(4), nullptr) << "call " << call;
  EXPECT_EQ(MemRealloc(first, 16), nullptr);
  EXPECT_TRUE(MemFaultHit());
  // Zero disarms the fault. Without it the next MemAlloc would still be refused.
  MemFaultAfter(0);
  EXPECT_FALSE(MemFaultHit()) << "disarming clears the hit flag";
  void* after = MemAlloc(4);
  EXPECT_NE(after, nullptr) << "disarmed heap still failing";
  MemFree(first);
  if (after) MemFree(after);
}

// The heap-failure runs end at the first run the failure missed, and a cap that every run hits
// fails the test instead of passing with the body never run to its end.
TEST_F(Heap, HeapFaultRunsEndWhenAFailureMissesAndFailAtTheirCap) {
  struct Case {
    uint32_t blocks, cap, runs;
    bool fails;
  } cases[] = {{0, 5, 1, false}, {3, 5, 4, false}, {3, 4, 4, false}, {3, 3, 3, true}, {40, 10, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    uint32_t runs = 0, granted = 0;
    auto body = [&](HeapFault& fault) {
      ++runs;
      fault.Arm();
      for (uint32_t i = 0; i < c.blocks; ++i) {
        void* block = MemAlloc(8);
        granted += block != nullptr;
        MemFree(block);
      }
      fault.Disarm();
    };
    if (c.fails) {
      EXPECT_NONFATAL_FAILURE(ForEachHeapFault(body, c.cap), "runs met a heap failure");
    } else {
      EXPECT_EQ(ForEachHeapFault(body, c.cap), c.runs);
    }
    EXPECT_EQ(runs, c.runs);
    // Run n is granted every block but its n-th; the last run (when it ends) all of them.
    const uint32_t faulted = c.fails ? c.runs : c.runs - 1;
    EXPECT_EQ(granted, c.runs * c.blocks - faulted);
  }
}

TEST_F(Heap, FailedReallocLeavesTheBlockIntactAndOwned) {
  char* block = static_cast<char*>(MemAlloc(16));
  ASSERT_NE(block, nullptr);
  memcpy(block, "fifteen chars..", 16);
  // Counting starts when the fault is armed, so the MemAlloc above does not count and the next
  // MemRealloc is call 1.
  MemFaultAfter(1);
  EXPECT_EQ(MemRealloc(block, 64), nullptr);
  EXPECT_TRUE(MemFaultHit());
  EXPECT_STREQ(block, "fifteen chars..");
  EXPECT_EQ(LiveSinceStart(), 1);

  // Still a valid heap block: it can grow afterwards and keeps its content.
  char* grown = static_cast<char*>(MemRealloc(block, 64));
  // The one-time fault was spent on the first MemRealloc, so the same request goes through now.
  // The block may have moved, so only grown is used from here on.
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(grown, "fifteen chars..");
  EXPECT_EQ(LiveSinceStart(), 1) << "a reallocation is not a new block";
  MemFree(grown);
}

class CABufferTest : public LeakCheckTest {};

TEST_F(CABufferTest, ConstructedWithASizeHoldsThatManyBytes) {
  {
    // The inner scope makes the destructor run before the count is read a second time.
    CABuffer buffer(100);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 100u);
    memset(buffer.data, 0xA5, buffer.size);
    EXPECT_EQ(LiveSinceStart(), 1);
  }
  EXPECT_EQ(LiveSinceStart(), 0) << "the destructor did not free the block";
}

TEST_F(CABufferTest, AllocateZeroSucceedsAndStaysEmpty) {
  CABuffer buffer;
  // Zero bytes is a valid request: the result is true although data stays null. A caller must
  // therefore judge by the result, not by the pointer.
  EXPECT_TRUE(buffer.Allocate(0));
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(CABufferTest, RefusedAllocationFailsAndLeavesItEmpty) {
  CABuffer buffer;
  MemFaultAfter(1);
  EXPECT_FALSE(buffer.Allocate(64));
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 0u);

  // The one-time fault is spent by now, so this refusal is the heap's own. A constructor returns
  // nothing, which leaves null data and size 0 as the signs of failure.
  if (kHugeSizeRefused) {
    CABuffer huge(kHugeSize);  // refused by the heap itself
    EXPECT_EQ(huge.data, nullptr);
    EXPECT_EQ(huge.size, 0u);
  }
}

TEST_F(CABufferTest, ResetReplacesTheBlock) {
  CABuffer buffer(16);
  ASSERT_NE(buffer.data, nullptr);
  // Reset is a replacement, not a resize: nothing here expects the first 16 bytes to be carried
  // over.
  EXPECT_TRUE(buffer.Reset(4096));
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 4096u);
  memset(buffer.data, 0, buffer.size);
  EXPECT_EQ(LiveSinceStart(), 1) << "the old block was not freed";

  EXPECT_TRUE(buffer.Reset(0));
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(CABufferTest, FailedResetLeavesItEmptyNotHoldingTheOldBlock) {
  CABuffer buffer(16);
  ASSERT_NE(buffer.data, nullptr);
  // Armed after the constructor has taken its 16 bytes, so the fault hits the request that Reset
  // makes. A caller cannot fall back on the old content after a failed Reset.
  MemFaultAfter(1);
  EXPECT_FALSE(buffer.Reset(32));
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_EQ(LiveSinceStart(), 0) << "the old block is still allocated";
}

TEST_F(CABufferTest, FreeIsRepeatable) {
  CABuffer buffer(8);
  // Free clears both fields, so the second call and the destructor find nothing left to release.
  buffer.Free();
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  buffer.Free();
  EXPECT_EQ(LiveSinceStart(), 0);
}

class CAAlignedBufferTest : public LeakCheckTest {};

TEST_F(CAAlignedBufferTest, StartIsAlignedWithSizeBytesInsideTheRawBlock) {
  // 3, 24 and 100 are not powers of two, so rounding with a bit mask would fail here; the start
  // has to be a true multiple of the alignment.
  const uint32_t alignments[] = {0, 1, 2, 3, 8, 16, 24, 64, 100, 4096};
  const uint32_t sizes[] = {1, 7, 100, 5000};
  for (uint32_t alignment : alignments) {
    for (uint32_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "alignment " << alignment << ", size " << size);
      // Alignment 0 counts as 1, which also keeps the modulo operations below from dividing by
      // zero.
      uint32_t effective = alignment ? alignment : 1;
      // Declared inside the loop, so each of the 40 rounds frees its block before the next one and
      // the live count is 1 every time.
      CAAlignedBuffer buffer;
      ASSERT_TRUE(buffer.Allocate(size, alignment));
      ASSERT_NE(buffer.raw, nullptr);
      EXPECT_EQ(buffer.size, size);
      uintptr_t raw = reinterpret_cast<uintptr_t>(buffer.raw);
      uintptr_t aligned = reinterpret_cast<uintptr_t>(buffer.aligned);
      EXPECT_EQ(aligned % effective, 0u) << "aligned start 0x" << std::hex << aligned;
      ASSERT_GE(aligned, raw);
      // For alignment 100 and a raw block at 4104, the next multiple is 4200: a gap of 96, which
      // is below 100.
      EXPECT_LT(aligned - raw, effective) << "start rounded up further than needed";
      if (raw % effective == 0) {
        EXPECT_EQ(aligned, raw) << "an aligned raw block must be used as is";
      }
      // The raw block must hold the gap and the payload. A gap of 96 and a size of 100 need at
      // least 196 bytes.
      SIZE_T rawSize = HeapSize(GetProcessHeap(), 0, buffer.raw);
      EXPECT_GE(rawSize, (aligned - raw) + size) << "only " << rawSize << " bytes in the raw block";
      memset(buffer.aligned, 0x5A, size);
      EXPECT_EQ(LiveSinceStart(), 1);
    }
  }
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(CAAlignedBufferTest, AlignmentZeroActsAsOne) {
  CAAlignedBuffer buffer(33, 0);
  ASSERT_NE(buffer.raw, nullptr);
  EXPECT_EQ(buffer.aligned, buffer.raw);
  EXPECT_EQ(buffer.size, 33u);
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, buffer.raw), 33u) << "alignment 0 must not pad the block";
}

TEST_F(CAAlignedBufferTest, SizeZeroSucceedsAndStaysEmpty) {
  CAAlignedBuffer buffer;
  EXPECT_TRUE(buffer.Allocate(0, 16));
  EXPECT_EQ(buffer.raw, nullptr);
  EXPECT_EQ(buffer.aligned, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(CAAlignedBufferTest, RefusedAllocationFailsAndLeavesItEmpty) {
  CAAlignedBuffer buffer;
  MemFaultAfter(1);
  EXPECT_FALSE(buffer.Allocate(64, 16));
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(buffer.raw, nullptr);
  EXPECT_EQ(buffer.aligned, nullptr);
  EXPECT_EQ(buffer.size, 0u);
}

// Rounding up can use alignment - 1 extra bytes. In 32 bits, size + alignment - 1 wraps to 0xEF
// for the first case and to 0 for the other two, whose true sum is exactly 0x100000000. A block of
// the wrapped size would be far smaller than the size reported with it, so Allocate has to refuse
// before it asks the heap.
TEST_F(CAAlignedBufferTest, PaddedSizeThatWrapsIsRefusedNotUnderAllocated) {
  struct Case {
    uint32_t size, alignment;
  } cases[] = {{0xFFFFFFF0u, 0x100}, {0xFFFFFFFFu, 2}, {0x80000000u, 0x80000001u}};
  for (const Case& c : cases) {
    CAAlignedBuffer buffer;
    EXPECT_FALSE(buffer.Allocate(c.size, c.alignment))
        << "size 0x" << std::hex << c.size << ", alignment 0x" << c.alignment << " gave " << buffer.size << " bytes";
    EXPECT_EQ(buffer.raw, nullptr);
    EXPECT_EQ(buffer.aligned, nullptr);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(LiveSinceStart(), 0);
  }
}

TEST_F(CAAlignedBufferTest, FreeZeroesAllFields) {
  CAAlignedBuffer buffer(10, 16);
  ASSERT_NE(buffer.raw, nullptr);
  buffer.Free();
  EXPECT_EQ(buffer.raw, nullptr);
  EXPECT_EQ(buffer.aligned, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_EQ(LiveSinceStart(), 0);
  // Freeing an empty buffer must do no harm; the destructor then meets the same empty state.
  buffer.Free();
}

}  // namespace

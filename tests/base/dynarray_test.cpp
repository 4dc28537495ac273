// Dynamic arrays: growth, block moves, the inserting and removing operations, failure atomicity.
#include "base/dynarray.h"

#include <gtest/gtest.h>
#include <stddef.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "heap_faults.h"
#include "leak_check.h"

// Every member compiled for the element kinds the library uses.
template class CADynArray<uint8_t>;
template class CADynArray<char16_t>;
template class CADynArray<uint32_t>;
template class CADynArray<void*>;

namespace {

typedef CADynArray<uint32_t> U32Array;
typedef CADynArray<uint8_t> ByteArray;

// A size that does not divide 1 MiB or 1 GiB evenly, to pin down how the thresholds are rounded.
struct BigRecord {
  char bytes[3000];
};

template <size_t kSize>
struct Element {
  uint8_t bytes[kSize];
};

// Owners read the three fields directly, so their places are part of the interface.
static_assert(offsetof(U32Array, data) == 0, "data starts the object");
// With 8-byte pointers the fields lie at 0, 8 and 12 in 16 bytes, with 4-byte pointers at 0, 4 and
// 8 in 12 bytes.
static_assert(offsetof(U32Array, count) == sizeof(void*), "count follows data");
static_assert(offsetof(U32Array, capacity) == sizeof(void*) + sizeof(unsigned int), "capacity follows count");
static_assert(sizeof(U32Array) == sizeof(void*) + 2 * sizeof(unsigned int), "no hidden members");
// A virtual function would put a hidden pointer into the object and move data away from offset 0.
static_assert(!std::is_polymorphic<U32Array>::value, "no virtual functions in the chain");

// Copies the counted elements only, not the spare room behind them. An empty array without a block
// gives an empty vector, since both ends of the range are then null.
template <class T>
std::vector<T> Contents(const CADynArray<T>& a) {
  return std::vector<T>(a.data, a.data + a.count);
}

// Fills an array with 0, 1, ... n - 1 in a block of exactly the given capacity.
template <class T>
void FillSequence(CADynArray<T>& a, uint32_t n) {
  // Appends behind whatever is there, so the array holds 0 to n - 1 only if it started empty.
  // Capacity follows the normal growth: five appends to an array without a block leave 8, while a
  // block reserved beforehand is kept if it is large enough.
  for (uint32_t i = 0; i < n; ++i) {
    T value = static_cast<T>(i);
    ASSERT_TRUE(a.Append(&value)) << "append " << i;
  }
}

// What a failed call must leave behind: the same block, fields and element bytes.
struct Snapshot {
  // Kept for its address alone and never read through; the element values are compared through the
  // separate copy in contents.
  const void* data;
  uint32_t count;
  uint32_t capacity;
  std::vector<uint32_t> contents;

  explicit Snapshot(const U32Array& a) : data(a.data), count(a.count), capacity(a.capacity), contents(Contents(a)) {}
  void ExpectSame(const U32Array& a) const {
    EXPECT_EQ(a.data, data) << "block changed";
    EXPECT_EQ(a.count, count);
    EXPECT_EQ(a.capacity, capacity);
    EXPECT_EQ(Contents(a), contents);
  }
};

class DynArray : public LeakCheckTest {};

// Both arguments count elements, not bytes. For uint32_t, 1 MiB is 262144 elements: a capacity of
// 262143 doubles to 524286, while 262144 grows by half to 393216.
template <class T>
void ExpectGrowthThresholds(uint32_t oneMiB, uint32_t oneGiB) {
  typedef CADynArray<T> A;
  SCOPED_TRACE(testing::Message() << "element size " << sizeof(T));
  EXPECT_EQ(A::GrowCapacity(oneMiB - 1, oneMiB), 2 * (oneMiB - 1)) << "doubles below 1 MiB";
  EXPECT_EQ(A::GrowCapacity(oneMiB, oneMiB + 1), oneMiB + oneMiB / 2) << "+50 % from 1 MiB";
  EXPECT_EQ(A::GrowCapacity(oneGiB - 1, oneGiB), (oneGiB - 1) + (oneGiB - 1) / 2) << "+50 % below 1 GiB";
  EXPECT_EQ(A::GrowCapacity(oneGiB, oneGiB + 1), oneGiB + oneGiB / 4) << "+25 % from 1 GiB";
  // Growing by half would give only 1.5 times oneMiB, less than the 3 times that is needed.
  EXPECT_EQ(A::GrowCapacity(oneMiB, 3 * oneMiB), 3 * oneMiB) << "the needed count wins when larger";
}

TEST(DynArrayGrowth, ThresholdsAreOneMiBAndOneGiBOfElements) {
  ExpectGrowthThresholds<uint8_t>(0x100000, 0x40000000);
  ExpectGrowthThresholds<char16_t>(0x80000, 0x20000000);
  ExpectGrowthThresholds<uint32_t>(0x40000, 0x10000000);
  ExpectGrowthThresholds<uint64_t>(0x20000, 0x8000000);
  ExpectGrowthThresholds<BigRecord>(1048576 / 3000, 1073741824 / 3000);
  // Sizes that do not divide 1 MiB round their thresholds down to whole elements.
  ExpectGrowthThresholds<Element<12>>(87381, 89478485);
  ExpectGrowthThresholds<Element<24>>(43690, 44739242);
  ExpectGrowthThresholds<Element<4096>>(256, 262144);
}

TEST(DynArrayGrowth, ByteArrayExamples) {
  // Doubling 0 gives 0, so the needed count is what gets an empty array started.
  EXPECT_EQ(ByteArray::GrowCapacity(0, 1), 1u);
  EXPECT_EQ(ByteArray::GrowCapacity(0x100000, 0x100001), 0x180000u);
  EXPECT_EQ(ByteArray::GrowCapacity(0x40000000, 0x40000001), 0x50000000u);
  // Doubling would reach only 8. The same numbers return in the insertion test, where ten elements
  // join three.
  EXPECT_EQ(U32Array::GrowCapacity(4, 13), 13u);
}

TEST_F(DynArray, ConstructedEmptyWithoutBlock) {
  U32Array a;
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.capacity, 0u);
  // An explicit capacity of 0 must behave like the default constructor and ask the heap for
  // nothing.
  U32Array none(0);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.capacity, 0u);
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(DynArray, InitialCapacityAllocatesExactlyThatMuch) {
  U32Array a(10);
  ASSERT_NE(a.data, nullptr);
  EXPECT_EQ(a.capacity, 10u);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(LiveSinceStart(), 1);
  uint32_t* block = a.data;
  FillSequence(a, 10);
  EXPECT_EQ(a.data, block) << "the reserved room was not used";
}

TEST_F(DynArray, InitialCapacityRefusedByTheHeapLeavesTheArrayEmpty) {
  // Makes the next heap call fail. The constructor has no result to report that with, so its
  // caller can tell only from the null data and the zero capacity; MemFaultHit confirms that the
  // heap was really asked.
  MemFaultAfter(1);
  U32Array a(10);
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0u);
  EXPECT_EQ(a.count, 0u);
}

TEST_F(DynArray, AppendDoublesFromOneAndMovesOnlyWhenGrowing) {
  U32Array a;
  // Indexed by the append: the fifth finds 4 of 4 used and doubles to 8, the ninth finds 8 of 8
  // used and doubles to 16.
  const uint32_t expectedCapacity[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(testing::Message() << "append " << i);
    const uint32_t* before = a.data;
    // Has to be worked out before the append, which changes both fields.
    const bool grows = a.count == a.capacity;
    ASSERT_TRUE(a.Append(&i));
    EXPECT_EQ(a.capacity, expectedCapacity[i]);
    // Small arrays always take a fresh block while the old one is still live, so it differs.
    if (grows)
      EXPECT_NE(a.data, before);
    else
      EXPECT_EQ(a.data, before);
  }
  EXPECT_EQ(Contents(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(LiveSinceStart(), 1) << "old blocks were not freed";
}

TEST_F(DynArray, ClearKeepsAndReusesTheBlock) {
  U32Array a;
  FillSequence(a, 5);
  const uint32_t* block = a.data;
  a.Clear();
  EXPECT_EQ(a.count, 0u);
  // Five appends grew the block through 1, 2 and 4 to 8. Clear resets the count only, so the eight
  // appends below fit exactly.
  EXPECT_EQ(a.capacity, 8u);
  EXPECT_EQ(a.data, block);
  FillSequence(a, 8);
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.capacity, 8u);
}

TEST_F(DynArray, InsertCopyPlacesTheRunAndKeepsTheOthersInOrder) {
  struct Case {
    const char* name;
    // Three of the slots are used. In a block of 4, two more elements need 5 and doubling gives 8;
    // ten more need 13, which beats the doubled 8. In a block of 8, three more fit and nothing
    // moves.
    uint32_t capacity;  // of a block holding 1, 2, 3
    uint32_t position;
    uint32_t n;
    std::vector<uint32_t> expected;
    uint32_t expectedCapacity;
    bool moves;
  };
  const std::vector<Case> cases = {
      {"ten at the front of a full-ish block",
       4,
       0,
       10,
       {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 1, 2, 3},
       13,
       true},
      {"one in the middle, in place", 4, 1, 1, {1, 100, 2, 3}, 4, false},
      {"one at the end, in place", 4, 3, 1, {1, 2, 3, 100}, 4, false},
      {"two in the middle of a new block", 4, 1, 2, {1, 100, 101, 2, 3}, 8, true},
      {"two at the end of a new block", 4, 3, 2, {1, 2, 3, 100, 101}, 8, true},
      {"at the front, in place", 8, 0, 3, {100, 101, 102, 1, 2, 3}, 8, false},
  };
  const uint32_t source[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
  const uint32_t initial[] = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    U32Array a(c.capacity);
    // Fits into the block reserved by the constructor, so the capacity is still the case's own
    // when the insertion starts.
    ASSERT_TRUE(a.AppendCopy(initial, 3));
    const uint32_t* before = a.data;
    ASSERT_TRUE(a.InsertCopy(source, c.position, c.n));
    EXPECT_EQ(Contents(a), c.expected);
    EXPECT_EQ(a.capacity, c.expectedCapacity);
    EXPECT_EQ(a.data != before, c.moves);
  }
  // Each array went away at the end of its round. The vectors of the cases are still alive here,
  // so the count covers the library's own heap calls and not those of the standard containers.
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(DynArray, InsertingRefusesBadPositionsAndNullSources) {
  U32Array a;
  FillSequence(a, 3);
  const Snapshot before(a);
  const uint32_t value = 7;
  // The count is 3, so position 3 would still be valid and mean the end; 4 is the first position
  // refused.
  EXPECT_FALSE(a.InsertGap(4, 1, false)) << "gap beyond count";
  EXPECT_FALSE(a.InsertCopy(&value, 4, 1)) << "copy beyond count";
  EXPECT_FALSE(a.InsertFill(&value, 4, 1)) << "fill beyond count";
  EXPECT_FALSE(a.InsertCopy(nullptr, 0, 1)) << "null source";
  EXPECT_FALSE(a.AppendCopy(nullptr, 2)) << "null source";
  EXPECT_FALSE(a.InsertFill(nullptr, 0, 1)) << "null value";
  EXPECT_FALSE(a.Append(nullptr)) << "null element";
  before.ExpectSame(a);
  // Nothing to insert is a success, even from nowhere.
  EXPECT_TRUE(a.InsertGap(1, 0, false));
  // A count of 0 is accepted before the source matters, so a null pointer is no error here.
  EXPECT_TRUE(a.InsertCopy(nullptr, 1, 0));
  EXPECT_TRUE(a.AppendCopy(nullptr, 0));
  EXPECT_TRUE(a.InsertFill(&value, 3, 0));
  before.ExpectSame(a);
}

TEST_F(DynArray, ReserveOnlyWorksOnlyOnAnEmptyArrayAtTheFront) {
  U32Array a;
  // With the third argument true only room is made: capacity becomes 100 and count stays 0, so the
  // elements must still be appended.
  ASSERT_TRUE(a.InsertGap(0, 100, true));
  EXPECT_EQ(a.capacity, 100u);
  EXPECT_EQ(a.count, 0u);
  ASSERT_NE(a.data, nullptr);
  const uint32_t* block = a.data;
  EXPECT_FALSE(a.InsertGap(1, 10, true)) << "position other than 0";
  EXPECT_TRUE(a.InsertGap(0, 50, true)) << "room already there";
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.capacity, 100u);
  FillSequence(a, 100);
  EXPECT_EQ(a.data, block) << "the reserved room was not used";
  const Snapshot full(a);
  EXPECT_FALSE(a.InsertGap(0, 10, true)) << "non-empty array";
  // The ordinary form accepts a gap of 0 elements, but reserving insists on an empty array first.
  EXPECT_FALSE(a.InsertGap(100, 0, true)) << "non-empty array, even for nothing";
  full.ExpectSame(a);
}

TEST_F(DynArray, InsertFillRepeatsTheValue) {
  ByteArray bytes;
  ASSERT_TRUE(bytes.AppendCopy(reinterpret_cast<const uint8_t*>("abc"), 3));
  const uint8_t x = 'x';
  ASSERT_TRUE(bytes.InsertFill(&x, 1, 3));
  EXPECT_EQ(std::string(bytes.data, bytes.data + bytes.count), "axxxbc");
  // Position 6 equals the count after the first fill, so this one lands at the end.
  ASSERT_TRUE(bytes.InsertFill(&x, 6, 2));
  EXPECT_EQ(std::string(bytes.data, bytes.data + bytes.count), "axxxbcxx");

  U32Array words;
  FillSequence(words, 2);
  // Four different bytes, so that a fill repeating a single byte instead of the whole element
  // would show.
  const uint32_t value = 0x11223344;
  ASSERT_TRUE(words.InsertFill(&value, 1, 3));
  EXPECT_EQ(Contents(words), (std::vector<uint32_t>{0, value, value, value, 1}));
}

TEST_F(DynArray, RemoveClosesTheRangeOrRefusesIt) {
  struct Case {
    // The check must not rely on position + n: 1 + 0xFFFFFFFF wraps to 0 and 0xFFFFFFFF + 2 wraps
    // to 1, both of which look like valid ends in an array of 5.
    uint32_t position, n;
    bool result;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {1, 2, true, {0, 3, 4}},
      {3, 2, true, {0, 1, 2}},
      {0, 5, true, {}},
      {4, 2, false, {0, 1, 2, 3, 4}},
      {6, 1, false, {0, 1, 2, 3, 4}},
      {2, 0, true, {0, 1, 2, 3, 4}},
      {1, 0xFFFFFFFFu, false, {0, 1, 2, 3, 4}},  // position + n wraps around to below count
      {0xFFFFFFFFu, 2, false, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Remove(" << c.position << ", " << c.n << ")");
    U32Array a;
    FillSequence(a, 5);
    const uint32_t* block = a.data;
    EXPECT_EQ(a.Remove(c.position, c.n), c.result);
    EXPECT_EQ(Contents(a), c.expected);
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.capacity, 8u) << "the block keeps its size";
  }
}

TEST_F(DynArray, MoveShiftsOverlappingRangesInsideTheBlock) {
  struct Case {
    // Overlapping moves must act as if the source were read completely first. Moving 0, 1, 2, 3 up
    // by two gives 0, 1, 0, 1, 2, 3; copying forwards one by one would overwrite 2 and 3 before
    // they were read.
    uint32_t destination, source, n;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {2, 0, 4, {0, 1, 0, 1, 2, 3, 6, 7}},  // up, overlapping
      {0, 2, 4, {2, 3, 4, 5, 4, 5, 6, 7}},  // down, overlapping
      {6, 0, 2, {0, 1, 2, 3, 4, 5, 0, 1}},
      {3, 3, 4, {0, 1, 2, 3, 4, 5, 6, 7}},
      {0, 5, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {7, 0, 2, {0, 1, 2, 3, 4, 5, 6, 7}},  // would write past the block: ignored
      {0, 7, 2, {0, 1, 2, 3, 4, 5, 6, 7}},  // would read past the block: ignored
      {0, 1, 0xFFFFFFFFu, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Move(" << c.destination << ", " << c.source << ", " << c.n << ")");
    U32Array a;
    FillSequence(a, 8);
    // The limit of Move is the block, so the out-of-range cases work only with exactly 8 slots: 7
    // + 2 = 9 passes the end.
    ASSERT_EQ(a.capacity, 8u);
    // Move returns nothing; a refused range can be told only by the unchanged contents.
    a.Move(c.destination, c.source, c.n);
    EXPECT_EQ(Contents(a), c.expected);
  }
}

TEST_F(DynArray, MoveReachesTheRoomBeyondCount) {
  U32Array a(6);
  FillSequence(a, 3);
  a.Move(3, 0, 3);
  // Move checks against the capacity and leaves the count alone. Slots 3 to 5 were written while
  // outside the count, and setting the field is what makes them elements.
  a.count = 6;
  EXPECT_EQ(Contents(a), (std::vector<uint32_t>{0, 1, 2, 0, 1, 2}));
}

TEST_F(DynArray, FindReturnsTheFirstMatchAtOrAfterStart) {
  U32Array a;
  const uint32_t values[] = {5, 7, 5, 9, 0x105};
  ASSERT_TRUE(a.AppendCopy(values, 5));
  struct Case {
    // A miss returns the count, here 5, and so does a start at or beyond the end.
    uint32_t value, start, expected;
  };
  const Case cases[] = {
      {5, 0, 0}, {5, 1, 2}, {5, 3, 5},   {9, 0, 3},
      {8, 0, 5}, {5, 5, 5}, {5, 100, 5}, {0x105, 0, 4},  // compared as a whole element, not by its low byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Find(" << c.value << ", " << c.start << ")");
    EXPECT_EQ(a.Find(c.value, c.start), c.expected);
  }
  U32Array empty;
  // The result 0 means "not found" here because the count is 0. Callers must compare with the
  // count and not test for zero.
  EXPECT_EQ(empty.Find(5, 0), 0u);
}

// An element that owns a heap block through a plain pointer and counts its destruction.
struct OwningRecord {
  void* block;
  int* destroyed;
  // Runs only for records the array still counts when it is destroyed. Both fields must be filled
  // in by then, as the destructor uses them unchecked.
  ~OwningRecord() {
    MemFree(block);
    ++*destroyed;
  }
};

TEST_F(DynArray, DestructionDestroysTheCountedElementsAfterTheyMoved) {
  int destroyed = 0;
  {
    CADynArray<OwningRecord> a;
    for (int i = 0; i < 20; ++i) {  // several block moves on the way
      // Makes room without taking a value; the lines below fill in both fields before the array
      // can reach its destructor.
      ASSERT_TRUE(a.InsertGap(a.count, 1, false));
      // Good until the next InsertGap only, since growing may move the block.
      OwningRecord* slot = &a[a.count - 1];
      slot->block = MemAlloc(16);
      slot->destroyed = &destroyed;
    }
    // Capacity went through 1, 2, 4, 8 and 16 to 32. Elements change blocks without their
    // destructors running; otherwise the heap blocks they own would be freed while still in use.
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 20);
}

TEST_F(DynArray, RemoveAndClearDoNotDestroyElements) {
  int destroyed = 0;
  void* removed = nullptr;
  {
    CADynArray<OwningRecord> a;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.InsertGap(a.count, 1, false));
      a[a.count - 1].block = MemAlloc(16);
      a[a.count - 1].destroyed = &destroyed;
    }
    // Saved before the removal, which moves the next record over this slot and so drops the
    // array's only pointer to the block.
    removed = a[0].block;
    ASSERT_TRUE(a.Remove(0, 1));
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 2) << "only the counted elements are destroyed";
  MemFree(removed);  // the removed element's block stayed its owner's
}

// With MemFaultAfter(1), a growth that tries MemRealloc first survives (it falls back to MemAlloc),
// while one that goes straight to MemAlloc fails: that tells the two paths apart.
TEST_F(DynArray, ReallocationInPlaceOnlyAtTheEndAndFromCapacity257) {
  // What decides is the new capacity, not the old one, together with the position. 100 + 156 = 256
  // still takes a fresh block and 100 + 157 = 257 reallocates. An insertion before the end never
  // does, nor does an array without a block, whatever its size.
  struct Case {
    const char* name;
    uint32_t capacity;  // of a full byte array
    uint32_t position;
    uint32_t n;
    uint32_t expectedCapacity;
    bool reallocates;
  };
  const Case cases[] = {
      {"end, new capacity 256", 100, 100, 156, 256, false},   {"end, new capacity 257", 100, 100, 157, 257, true},
      {"end, doubling to 256", 128, 128, 1, 256, false},      {"end, doubling to 512", 256, 256, 1, 512, true},
      {"middle, new capacity 512", 256, 100, 1, 512, false},  {"front, new capacity 512", 256, 0, 1, 512, false},
      {"empty array without a block", 0, 0, 300, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteArray a(c.capacity);
    // Filled completely, so that the insertion below has to grow the block.
    for (uint32_t i = 0; i < c.capacity; ++i) {
      const uint8_t byte = static_cast<uint8_t>(i * 7);
      ASSERT_TRUE(a.Append(&byte));
    }
    ASSERT_EQ(a.capacity, c.capacity);
    const std::vector<uint8_t> before = Contents(a);
    // Armed only after the filling, so the first heap call of the growth itself is the one that
    // fails.
    MemFaultAfter(1);
    const bool grown = a.InsertGap(c.position, c.n, false);
    EXPECT_TRUE(MemFaultHit());
    EXPECT_EQ(grown, c.reallocates);
    if (grown) {
      EXPECT_EQ(a.capacity, c.expectedCapacity);
      EXPECT_EQ(a.count, c.capacity + c.n);
      // Only the old elements are compared, as the gap behind them has not been given values.
      EXPECT_EQ(std::vector<uint8_t>(a.data, a.data + c.capacity), before) << "contents lost in the fallback";
    } else {
      EXPECT_EQ(a.capacity, c.capacity);
      EXPECT_EQ(Contents(a), before);
    }
    MemFaultAfter(0);
    // Unarmed, every case grows to the same capacity.
    if (!grown) {
      // Repeats the insertion that just failed, which also shows that the failure left the array
      // usable.
      ASSERT_TRUE(a.InsertGap(c.position, c.n, false));
      EXPECT_EQ(a.capacity, c.expectedCapacity);
    }
  }
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(DynArray, LargeArrayGrowingAtTheEndKeepsItsContents) {
  ByteArray a;
  std::vector<uint8_t> model;
  for (uint32_t i = 0; i < 5000; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i * 13 + 1);
    ASSERT_TRUE(a.Append(&byte));
    model.push_back(byte);
  }
  // 5000 elements need the 13th doubling of 1, and 4096 would be too few. The way there passes
  // from fresh blocks to reallocation once the new capacity exceeds 256.
  EXPECT_EQ(a.capacity, 8192u);
  EXPECT_EQ(Contents(a), model);
  EXPECT_EQ(LiveSinceStart(), 1);
}

// Every growing operation, on a small array (fresh block) and a large one (MemRealloc, then
// MemAlloc), when the heap refuses everything.
TEST_F(DynArray, FailedGrowthLeavesTheArrayUnchanged) {
  const uint32_t source[600] = {};
  const uint32_t value = 42;
  struct Operation {
    const char* name;
    std::function<bool(U32Array&)> run;
  };
  const Operation operations[] = {
      {"Append", [&](U32Array& a) { return a.Append(&value); }},
      {"InsertGap at end", [&](U32Array& a) { return a.InsertGap(a.count, 1, false); }},
      {"InsertGap at front", [&](U32Array& a) { return a.InsertGap(0, 1, false); }},
      {"InsertCopy in middle", [&](U32Array& a) { return a.InsertCopy(source, a.count / 2, 3); }},
      {"AppendCopy", [&](U32Array& a) { return a.AppendCopy(source, 600); }},
      {"InsertFill", [&](U32Array& a) { return a.InsertFill(&value, 1, 2); }},
  };
  // A full array of 4 appends one element into a fresh block of 8, while 256 and 300 grow to 512
  // and 600 and try MemRealloc first. Insertions before the end take a fresh block at each size.
  const uint32_t sizes[] = {4, 256, 300};
  for (uint32_t size : sizes) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(testing::Message() << op.name << " on a full array of " << size);
      U32Array a(size);
      FillSequence(a, size);
      const Snapshot before(a);
      // The second argument keeps the heap failing after the first refusal. With a single failure
      // the fallback from MemRealloc to MemAlloc would succeed and the array would grow.
      MemFaultAfter(1, true);
      EXPECT_FALSE(op.run(a));
      EXPECT_TRUE(MemFaultHit());
      MemFaultAfter(0);
      before.ExpectSame(a);
    }
  }
  U32Array empty;
  MemFaultAfter(1, true);
  EXPECT_FALSE(empty.InsertGap(0, 100, true));
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.capacity, 0u);
}

// The bytes of element i of an array of kSize-byte elements: every byte differs from its neighbours
// and from the same byte of the next elements, so that a run placed a byte or an element off shows.
template <size_t kSize>
Element<kSize> Numbered(uint32_t i) {
  Element<kSize> e;
  for (size_t k = 0; k < kSize; ++k) e.bytes[k] = static_cast<uint8_t>(i * 7 + k * 13 + (i >> 8));
  return e;
}

template <size_t kSize>
std::vector<uint8_t> BytesOf(const CADynArray<Element<kSize>>& a) {
  const uint8_t* bytes = a.data ? a.data[0].bytes : nullptr;
  return std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(a.count) * kSize);
}

// A run of n numbered elements inserted at the front, in the middle or at the end of a full array,
// for one element size: the new capacity, where the run and the old elements land, and what a heap
// that refuses the first allocation (MemRealloc is then the only way, and falls back to MemAlloc) or
// every allocation leaves behind.
template <size_t kSize>
void ExpectGrowthOfElements() {
  typedef Element<kSize> E;
  SCOPED_TRACE(testing::Message() << "element size " << kSize);
  enum Heap { kWorking, kFirstRefused, kAllRefused };
  struct Case {
    uint32_t capacity;
    uint32_t position;  // 0, capacity / 2 or capacity
    uint32_t n;
    uint32_t expectedCapacity, expectedCapacityOf4096;  // from 256 elements of 4096 bytes on: +50 %
  };
  const Case cases[] = {
      {3, 0, 1, 6, 6},           {3, 1, 7, 10, 10},         {3, 3, 1, 6, 6},           {255, 255, 1, 510, 510},
      {256, 0, 1, 512, 384},     {256, 128, 7, 512, 384},   {256, 256, 1, 512, 384},   {300, 0, 1, 600, 450},
      {300, 150, 7, 600, 450},   {300, 300, 1, 600, 450},   {300, 300, 400, 700, 700},
  };
  std::vector<E> run;
  for (uint32_t i = 0; i < 400; ++i) run.push_back(Numbered<kSize>(1000 + i));
  for (const Case& c : cases) {
    const uint32_t expectedCapacity = kSize == 4096 ? c.expectedCapacityOf4096 : c.expectedCapacity;
    for (Heap heap : {kWorking, kFirstRefused, kAllRefused}) {
      SCOPED_TRACE(testing::Message() << c.n << " at " << c.position << " of " << c.capacity << ", heap " << heap);
      CADynArray<E> a(c.capacity);
      for (uint32_t i = 0; i < c.capacity; ++i) {
        const E e = Numbered<kSize>(i);
        ASSERT_TRUE(a.Append(&e));
      }
      ASSERT_EQ(a.capacity, c.capacity);
      const std::vector<uint8_t> before = BytesOf(a);
      const void* block = a.data;
      std::vector<uint8_t> expected = before;
      expected.insert(expected.begin() + static_cast<size_t>(c.position) * kSize,
                      reinterpret_cast<const uint8_t*>(run.data()),
                      reinterpret_cast<const uint8_t*>(run.data()) + static_cast<size_t>(c.n) * kSize);
      // Only a growth at the end to 257 elements or more may extend its block.
      const bool reallocates = c.position == c.capacity && expectedCapacity >= 257;
      if (heap != kWorking) MemFaultAfter(1, heap == kAllRefused);
      const bool inserted = a.InsertCopy(run.data(), c.position, c.n);
      const bool hit = MemFaultHit();
      MemFaultAfter(0);
      if (heap == kWorking || (heap == kFirstRefused && reallocates)) {
        EXPECT_TRUE(inserted);
        EXPECT_EQ(hit, heap != kWorking);
        EXPECT_EQ(a.capacity, expectedCapacity);
        EXPECT_EQ(a.count, c.capacity + c.n);
        EXPECT_TRUE(BytesOf(a) == expected) << "elements misplaced";
      } else {
        EXPECT_FALSE(inserted);
        EXPECT_TRUE(hit);
        EXPECT_EQ(a.data, block);
        EXPECT_EQ(a.capacity, c.capacity);
        EXPECT_EQ(a.count, c.capacity);
        EXPECT_TRUE(BytesOf(a) == before) << "a refused growth changed the elements";
      }
    }
  }
}

// The smallest count whose bytes pass 2^32 - 1 (for 4096-byte elements exactly 2^32, a block of 0
// bytes once wrapped), reached by every growing operation on an array of one element: refused
// before the heap is asked, the array as it was.
template <size_t kSize>
void ExpectWrappedSizesRefused() {
  typedef Element<kSize> E;
  SCOPED_TRACE(testing::Message() << "element size " << kSize);
  const uint32_t needed = static_cast<uint32_t>((uint64_t(1) << 32) / kSize + ((uint64_t(1) << 32) % kSize != 0));
  ASSERT_GT(uint64_t(needed) * kSize, uint64_t(UINT32_MAX));
  CADynArray<E> a;
  const E one = Numbered<kSize>(1);
  ASSERT_TRUE(a.Append(&one));
  const void* block = a.data;
  // Read back through a volatile, so that the compiler does not warn of the copies it cannot reach.
  volatile uint32_t count = needed - 1;
  const uint32_t n = count;
  const std::function<bool()> operations[] = {
      [&] { return a.InsertGap(1, n, false); },     [&] { return a.InsertGap(0, n, false); },
      [&] { return a.InsertFill(&one, 1, n); },     [&] { return a.InsertCopy(&one, 0, n); },
  };
  for (const auto& operation : operations) {
    MemFaultAfter(1);
    EXPECT_FALSE(operation());
    EXPECT_FALSE(MemFaultHit()) << "the heap was asked";
    MemFaultAfter(0);
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(a.capacity, 1u);
    EXPECT_EQ(memcmp(a.data, &one, kSize), 0);
  }
  MemFaultAfter(1);
  CADynArray<E> constructed(needed);
  EXPECT_FALSE(MemFaultHit()) << "the heap was asked";
  MemFaultAfter(0);
  EXPECT_EQ(constructed.data, nullptr);
  EXPECT_EQ(constructed.capacity, 0u);
}

TEST_F(DynArray, ByteSizesBeyond32BitsAreRefusedForEveryElementSize) {
  ExpectWrappedSizesRefused<12>();
  ExpectWrappedSizesRefused<24>();
  ExpectWrappedSizesRefused<4096>();
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(DynArray, GrowthPlacesElementsOfEverySize) {
  ExpectGrowthOfElements<1>();
  ExpectGrowthOfElements<2>();
  ExpectGrowthOfElements<12>();
  ExpectGrowthOfElements<24>();
  ExpectGrowthOfElements<4096>();
  EXPECT_EQ(LiveSinceStart(), 0);
}

// A run of operations with the heap failing at each call in turn: every call either does its
// work or changes nothing, so the array always matches a model that applies only the successes.
TEST_F(DynArray, EveryHeapFailureInARunIsHarmless) {
  ForEachHeapFault([&](HeapFault& fault) {
    U32Array a;
    std::vector<uint32_t> model;
    fault.Arm();
    for (uint32_t i = 0; i < 400; ++i) {
      const uint32_t run[3] = {i, i + 1, i + 2};
      bool done;
      switch (i % 4) {
        case 0:
          done = a.Append(&i);
          if (done) model.push_back(i);
          break;
        case 1:
          done = a.InsertCopy(run, a.count / 2, 3);
          if (done) model.insert(model.begin() + model.size() / 2, run, run + 3);
          break;
        case 2:
          done = a.InsertFill(&i, 0, 2);
          if (done) model.insert(model.begin(), 2, i);
          break;
        default:
          done = a.Remove(1, 2);
          if (done) model.erase(model.begin() + 1, model.begin() + 3);
          break;
      }
      ASSERT_EQ(Contents(a), model) << "after operation " << i;
    }
    fault.Disarm();
  });
}

// Sizes whose byte count does not fit 32 bits are refused before the heap is asked, instead of
// allocating a wrapped-around, much smaller block.
TEST_F(DynArray, ByteSizesBeyond32BitsAreRefusedWithoutAllocating) {
  CADynArray<uint64_t> a;
  const uint64_t one = 1;
  ASSERT_TRUE(a.Append(&one));
  const void* block = a.data;
  // Four elements only, although the call below names 0x20000000: the size must be refused before
  // the source is read.
  const uint64_t source[4] = {};
  const uint32_t huge = 0x20000000;  // 0x20000001 elements of 8 bytes wrap to 8 bytes
  struct Case {
    const char* name;
    std::function<bool()> run;
  };
  const Case cases[] = {
      {"InsertGap", [&] { return a.InsertGap(1, huge, false); }},
      {"InsertGap at front", [&] { return a.InsertGap(0, huge, false); }},
      {"AppendCopy", [&] { return a.AppendCopy(source, huge); }},
      {"InsertFill", [&] { return a.InsertFill(&one, 0, huge); }},
      {"count + n wraps", [&] { return a.InsertGap(1, 0xFFFFFFFFu, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Serves as a detector: a heap call would trip the fault, so MemFaultHit staying false proves
    // that none was made.
    MemFaultAfter(1);
    EXPECT_FALSE(c.run());
    EXPECT_FALSE(MemFaultHit()) << "the heap was asked";
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(a.capacity, 1u);
    EXPECT_EQ(a[0], 1u);
  }
  // Doubling 1 gives 2, so the needed count is returned as it is. The limit on bytes therefore has
  // to be enforced where the block is allocated, as the next line checks.
  EXPECT_EQ(CADynArray<uint64_t>::GrowCapacity(1, huge + 1), huge + 1) << "growth itself is not capped";
  EXPECT_EQ(a.AllocateBlock(huge, false), nullptr) << "0x20000000 elements make exactly 4 GiB";

  // Armed once for both the constructor and the reserving call below; neither may reach the heap.
  MemFaultAfter(1);
  CADynArray<uint64_t> constructed(huge);
  EXPECT_FALSE(MemFaultHit()) << "the heap was asked";
  EXPECT_EQ(constructed.data, nullptr);
  EXPECT_EQ(constructed.capacity, 0u);
  CADynArray<uint64_t> empty;
  EXPECT_FALSE(empty.InsertGap(0, huge, true));
  EXPECT_FALSE(MemFaultHit());
}

TEST_F(DynArray, AllocateBlockReallocatesOnlyWhenAllowed) {
  ByteArray a(16);
  uint8_t* original = a.data;
  // The fresh block belongs to the caller, who has to copy the elements and free one of the two
  // blocks.
  uint8_t* fresh = a.AllocateBlock(32, false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, original);
  EXPECT_EQ(a.data, original) << "a fresh block does not become data";
  MemFree(fresh);
  // From here on the address in original must not be used, since the reallocation may have moved
  // the block and released the old one.
  uint8_t* resized = a.AllocateBlock(1024, true);
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(a.data, resized) << "a reallocated block becomes data at once";
  // AllocateBlock replaces data but leaves the capacity to its caller, so the test records the new
  // size itself.
  a.capacity = 1024;
  MemFaultAfter(1, true);
  EXPECT_EQ(a.AllocateBlock(4096, true), nullptr);
  // A failed reallocation leaves the old block valid and still owned by the array.
  EXPECT_EQ(a.data, resized);
}

}  // namespace

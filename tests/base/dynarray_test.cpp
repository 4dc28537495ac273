// Dynamic arrays: growth, block moves, the inserting and removing operations, failure atomicity.
#include "base/dynarray.h"

#include <gtest/gtest.h>

#include "leak_check.h"

// Every member compiled for the element kinds the library uses.
template class CADynArray<uint8_t>;
template class CADynArray<char16_t>;
template class CADynArray<uint32_t>;
template class CADynArray<void*>;

namespace {

class DynArray : public LeakCheckTest {};

TEST_F(DynArray, AppendGrowsOneTwoFourEight) {
  CADynArray<uint32_t> a;
  for (uint32_t i = 0; i < 9; ++i) ASSERT_TRUE(a.Append(&i));
  EXPECT_EQ(a.count, 9u);
  EXPECT_EQ(a.capacity, 16u);
}

}  // namespace

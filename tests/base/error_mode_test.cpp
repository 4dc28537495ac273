// The error-mode scope against a recording setter: which modes it sets, in which order, and what it restores.
#include "base/error_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
uint32_t g_mode = 0;
std::vector<uint32_t> g_sets;

uint32_t RecordingSetter(uint32_t mode) {
  g_sets.push_back(mode);
  const uint32_t previous = g_mode;
  g_mode = mode;
  return previous;
}

TEST(ErrorModeScope, AddsItsBitsKeepsTheCallersAndRestoresTheMode) {
  struct Case {
    const char* name;
    uint32_t before;
    uint32_t bits;
    std::vector<uint32_t> setsInside;  // the calls the constructor makes
  } cases[] = {
      {"no bits before", 0, kErrorModeQuiet, {kErrorModeQuiet}},
      {"the same bits before", kErrorModeQuiet, kErrorModeQuiet, {kErrorModeQuiet}},
      {"a part of them before", kErrorModeNoOpenFileBox, kErrorModeQuiet, {kErrorModeQuiet}},
      // Other bits of the caller's: set a second time with them, so they hold inside the scope too.
      {"other bits before", 0x0002, kErrorModeQuiet, {kErrorModeQuiet, 0x0002 | kErrorModeQuiet}},
      {"other and the same", 0x0003, kErrorModeNoOpenFileBox, {kErrorModeNoOpenFileBox, 0x8003}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_mode = c.before;
    g_sets.clear();
    {
      CAErrorModeScope scope(RecordingSetter, c.bits);
      EXPECT_EQ(g_sets, c.setsInside);
      EXPECT_EQ(scope.Previous(), c.before);
      EXPECT_EQ(g_mode, c.before | c.bits);
    }
    EXPECT_EQ(g_sets.size(), c.setsInside.size() + 1);
    EXPECT_EQ(g_sets.back(), c.before) << "the previous mode comes back";
    EXPECT_EQ(g_mode, c.before);
  }
}

TEST(ErrorModeScope, NestedScopesUnwindInOrder) {
  g_mode = 0x0004;
  g_sets.clear();
  {
    CAErrorModeScope outer(RecordingSetter, kErrorModeNoOpenFileBox);
    {
      CAErrorModeScope inner(RecordingSetter, kErrorModeQuiet);
      EXPECT_EQ(g_mode, 0x0004u | kErrorModeQuiet);
    }
    EXPECT_EQ(g_mode, 0x0004u | kErrorModeNoOpenFileBox);
  }
  EXPECT_EQ(g_mode, 0x0004u);
}
}  // namespace

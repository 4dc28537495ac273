// The positional formatter, its sink, the bounded integer printers and the bounded printf wrapper.
#include "base/fmt.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

// msvcrt's _vsnprintf semantics, which callers that size or append rely on.
TEST(FormatPrintf, FollowsTheRunTimeLibrarysBoundedPrintf) {
  struct Case {
    int32_t capacity;
    int32_t expected;
    bool terminated;
  } cases[] = {
      {32, 16, true},  {16, 16, false},  // exact fit: no terminator
      {15, -1, false},                   // overflow: capacity characters, no terminator
      {5, -1, false},  {0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    char buffer[40];
    memset(buffer, '#', sizeof buffer);
    int32_t result = FormatPrintfA(buffer, c.capacity, "Windows NT %d.%d %s", 6, 1, "x");
    if (c.expected < 0) {
      EXPECT_LT(result, 0);
    } else {
      EXPECT_EQ(result, c.expected);
    }
    int32_t written = c.capacity < 16 ? c.capacity : 16;
    EXPECT_EQ(std::string(buffer, written), std::string("Windows NT 6.1 x").substr(0, written));
    EXPECT_EQ(buffer[written], c.terminated ? '\0' : '#') << "byte after the text";
  }
}

TEST(FormatPrintf, FormatsIntegersTextsDoublesAnd64BitValues) {
  char buffer[64];
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, " Build %d", 7601), 11);
  EXPECT_STREQ(buffer, " Build 7601");
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, "SELECT * FROM %s", "Win32_BIOS"), 24);
  EXPECT_STREQ(buffer, "SELECT * FROM Win32_BIOS");
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, "%.2f", 3.14159), 4);
  EXPECT_STREQ(buffer, "3.14");
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, "%I64u|%I64d", 18446744073709551615ull, -5ll), 23);
  EXPECT_STREQ(buffer, "18446744073709551615|-5");
  EXPECT_EQ(FormatPrintfA(buffer, sizeof buffer, "%d%%", -3), 3);
  EXPECT_STREQ(buffer, "-3%");
}

TEST(FormatPrintf, NullBufferOrFormatGivesZeroWithoutFormatting) {
  char buffer[8] = "keep";
  EXPECT_EQ(FormatPrintfA(nullptr, 8, "%d", 12345), 0);
  EXPECT_EQ(FormatPrintfA(buffer, 8, nullptr), 0);
  EXPECT_EQ(FormatPrintfA(buffer, -1, "%d", 12345), 0);
  EXPECT_STREQ(buffer, "keep");
}

}  // namespace

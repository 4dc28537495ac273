// Decimal and hexadecimal number parsing and the number printers.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "base/str.h"

namespace {

const uint8_t kUnset = 7;  // a success flag value neither parser writes

TEST(ParseDecU64, DigitsAccumulateAndOtherCharactersEndOrAreSkipped) {
  struct Case {
    const char* text;
    // Counts the characters looked at, not the digits found: "1x2" with 2 reads the 1 and the x
    // and gives 1. A negative value reads up to the terminator.
    int32_t maxChars;
    // Passing a flag changes how the text is parsed. Without one, other characters are skipped and
    // "1a2" gives 12; with one, parsing stops at the first of them and gives 1.
    uint64_t withoutFlag;  // result when no success flag is given
    uint64_t withFlag;
    // 1 needs at least one digit and no other character among those read. "7x" therefore gives the
    // value 7 with flag 0, and an overflow does not clear the flag.
    uint8_t flag;
  } cases[] = {
      {"123", -1, 123, 123, 1},
      {"1a2", -1, 12, 1, 0},
      {"12 34", -1, 1234, 12, 0},
      {"a1", -1, 1, 0, 0},
      {"7x", -1, 7, 7, 0},
      {"", -1, 0, 0, 0},
      {"12345", 3, 123, 123, 1},
      {"12345", 0, 0, 0, 0},
      {"12345", 9, 12345, 12345, 1},
      {"1x2", 2, 1, 1, 0},
      {"007", -1, 7, 7, 1},
      {"18446744073709551615", -1, UINT64_MAX, UINT64_MAX, 1},
      {"18446744073709551616", -1, 0, 0, 1},  // overflow wraps
      {"18446744073709551617", -1, 1, 1, 1},
      {"\xB1\xB2", -1, 0, 0, 0},  // high bytes are no digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" max " << c.maxChars);
    EXPECT_EQ(ParseDecU64(c.text, c.maxChars, nullptr), c.withoutFlag) << "without a flag";
    // Starts at a value the parser does not write, so a flag left untouched would be noticed.
    uint8_t flag = kUnset;
    EXPECT_EQ(ParseDecU64(c.text, c.maxChars, &flag), c.withFlag) << "with a flag";
    EXPECT_EQ(flag, c.flag);
  }
  uint8_t flag = kUnset;
  EXPECT_EQ(ParseDecU64(nullptr, -1, &flag), 0u);
  EXPECT_EQ(flag, 0);
}

TEST(ParseDecI64, LeadingMinusNegatesAndCountsAgainstTheMaximum) {
  struct Case {
    const char* text;
    // The minus sign uses up one character: "-15" with 2 gives -1, and with 1 no digit is left, so
    // the result is 0 with flag 0.
    int32_t maxChars;
    // The magnitude of INT64_MIN is one more than INT64_MAX, so the digits cannot be gathered in a
    // signed 64-bit value before the sign is applied.
    int64_t expected;
    uint8_t flag;
  } cases[] = {
      {"-15", -1, -15, 1},
      {"15", -1, 15, 1},
      {"-", -1, 0, 0},
      {"-15", 2, -1, 1},
      {"-15", 1, 0, 0},
      {"-15", 0, 0, 0},
      {"1-5", -1, 1, 0},
      {"-9223372036854775808", -1, INT64_MIN, 1},
      {"9223372036854775807", -1, INT64_MAX, 1},
      {"-0", -1, 0, 1},
  };
  for (const Case& c : cases) {
    uint8_t flag = kUnset;
    EXPECT_EQ(ParseDecI64(c.text, c.maxChars, &flag), c.expected) << '"' << c.text << "\" max " << c.maxChars;
    EXPECT_EQ(flag, c.flag) << '"' << c.text << "\" max " << c.maxChars;
  }
  EXPECT_EQ(ParseDecI64("-1 5", -1, nullptr), -15) << "without a flag, non-digits are skipped";
  uint8_t flag = kUnset;
  EXPECT_EQ(ParseDecI64(nullptr, -1, &flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST(ParseHexU64, HexDigitsAccumulateAndEverythingElseIsSkipped) {
  struct Case {
    const char* text;
    int32_t maxChars;
    // Each digit shifts the result by 4 bits, so with 17 digits the first falls out at the top. In
    // "0x1F" the 0 adds nothing and the x is skipped, so a prefix needs no special case.
    uint64_t expected;
  } cases[] = {
      {"0x1F", -1, 0x1F},
      {"DeadBeef", -1, 0xDEADBEEF},
      {"ff:ff", -1, 0xFFFF},
      {"abcd", 2, 0xAB},
      {"abcd", 0, 0},
      {"", -1, 0},
      {"ghij", -1, 0},
      {"123456789abcdef01", -1, 0x23456789ABCDEF01},  // only the last 16 digits survive
      {"ffffffffffffffff", -1, UINT64_MAX},
      {"1\xC1\xB0\xE6"
       "2",
       -1, 0x12},  // 'A', '0' and 'f' with the high bit set are no digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHexU64(c.text, c.maxChars), c.expected) << '"' << c.text << "\" max " << c.maxChars;
  }
  EXPECT_EQ(ParseHexU64(nullptr, -1), 0u);
}

TEST(HexDigitValue, HexDigitsOnlyAndLowByte255Otherwise) {
  // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (uint32_t unit = 0; unit < 0x10000; ++unit) {
    uint32_t expected = 255;
    if (unit >= '0' && unit <= '9') expected = unit - '0';
    if (unit >= 'a' && unit <= 'f') expected = unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F') expected = unit - 'A' + 10;
    uint32_t value = HexDigitValue(static_cast<char16_t>(unit));
    // For a unit that is no digit, the low byte alone is fixed at 255 and the higher bits are left
    // open. For a digit the whole value must match.
    if (expected == 255) {
      // Units such as U+0130 or U+FF41 share a low byte with a digit; they are still no digits.
      ASSERT_EQ(value & 0xFF, 255u) << "unit U+" << std::hex << unit << " gave 0x" << value;
    } else {
      ASSERT_EQ(value, expected) << "unit U+" << std::hex << unit;
    }
  }
}

// Prints into a buffer with a canary behind the room the printers ask for (64 digits, sign, NUL).
struct Printed {
  // 64 digits, a sign and the terminator take 66 bytes, which leaves 6 canary bytes behind the
  // longest text.
  char buffer[72];
  // The filler is neither a digit nor a terminator, so the end of the string has to come from the
  // printer.
  Printed() { memset(buffer, 0x7F, sizeof buffer); }
  bool CanaryIntact() const {
    size_t end = strlen(buffer) + 1;
    for (size_t i = end; i < sizeof buffer; ++i) {
      if (buffer[i] != 0x7F) return false;
    }
    return true;
  }
};

TEST(NumberText, I64ToTextSignsOnlyInBaseTen) {
  struct Case {
    int64_t value;
    // In base 10 the value is printed with its sign, in other bases as its 64-bit pattern. In base
    // 8, -1 has 22 digits: 21 groups of three bits and one bit left over, hence the leading 1.
    uint32_t base;
    const char* expected;
  } cases[] = {
      {-255, 16, "ffffffffffffff01"},
      {-255, 10, "-255"},
      {255, 16, "ff"},
      {0, 10, "0"},
      {0, 2, "0"},
      {7, 10, "7"},
      {1234567890, 10, "1234567890"},
      {INT64_MIN, 10, "-9223372036854775808"},
      {INT64_MAX, 10, "9223372036854775807"},
      {-1, 8, "1777777777777777777777"},
      {-1, 2, "1111111111111111111111111111111111111111111111111111111111111111"},
      {35, 36, "z"},
      {36, 36, "10"},
  };
  for (const Case& c : cases) {
    Printed out;
    EXPECT_EQ(I64ToText(c.value, out.buffer, c.base), out.buffer);
    EXPECT_STREQ(out.buffer, c.expected) << "value " << c.value << ", base " << c.base;
    EXPECT_TRUE(out.CanaryIntact()) << "value " << c.value << ", base " << c.base << ": wrote past the terminator";
  }
}

TEST(NumberText, U64ToTextPrintsDigitsAndOptionalSign) {
  struct Case {
    uint64_t value;
    uint32_t base;
    // Prints a minus and the two's complement negation of the value. 2^64 - 5 gives "-5", while 5
    // gives a minus and 2^64 - 5.
    bool negative;
    const char* expected;
  } cases[] = {
      {UINT64_MAX, 10, false, "18446744073709551615"},
      {UINT64_MAX, 16, false, "ffffffffffffffff"},
      {UINT64_MAX, 2, false, "1111111111111111111111111111111111111111111111111111111111111111"},
      {uint64_t(0) - 5, 10, true, "-5"},
      {5, 10, true, "-18446744073709551611"},  // the value is negated, whatever it was
      {0x8000000000000000u, 2, true,
       "-1000000000000000000000000000000000000000000000000000000000000000"},  // sign and 64 digits fit
      {10, 11, false, "a"},
  };
  for (const Case& c : cases) {
    Printed out;
    EXPECT_EQ(U64ToText(c.value, out.buffer, c.base, c.negative), out.buffer);
    EXPECT_STREQ(out.buffer, c.expected) << "value " << c.value << ", base " << c.base;
    EXPECT_TRUE(out.CanaryIntact()) << "value " << c.value << ", base " << c.base;
  }
}

TEST(NumberText, InvalidBaseGivesEmptyText) {
  // Valid bases run from 2 to 36, the number of symbols in 0-9 and a-z. Any other base gives an
  // empty, terminated string, and the buffer is still returned.
  const uint32_t bases[] = {0, 1, 37, 1000};
  for (uint32_t base : bases) {
    Printed out;
    EXPECT_EQ(U64ToText(42, out.buffer, base, false), out.buffer);
    EXPECT_STREQ(out.buffer, "") << "base " << base;
    EXPECT_TRUE(out.CanaryIntact()) << "base " << base;
  }
  EXPECT_EQ(U64ToText(42, nullptr, 10, false), nullptr);
  EXPECT_EQ(I64ToText(42, nullptr, 10), nullptr);
}

}  // namespace

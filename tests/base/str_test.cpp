// Null-tolerant string functions and the narrow character classes.
#include "base/str.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "guard_page.h"

namespace {

// Text placed so that it ends exactly at an inaccessible page: reading one character past it faults.
class GuardedText {
 public:
  // Tests assert this before calling Place, which writes into the guard page's memory without
  // checking that it was set up.
  bool ok() const { return guard_.ok(); }
  // count bytes of c, not terminated, ending at the guard page.
  char* Place(char c, size_t count) {
    // With count 6 the last byte lies at End() - 1, so reading index 6 faults. Each call fills up
    // to the same end, so a later text overwrites an earlier one.
    char* start = reinterpret_cast<char*>(guard_.End()) - count;
    memset(start, c, count);
    return start;
  }

 private:
  GuardPage guard_;
};

// Widens each char by value, so it suits ASCII only: where char is signed, a byte from 0x80 up
// would become 0xFF80 and above. strlen needs a non-null argument, which callers have to check.
std::u16string Wide(const char* ascii) { return std::u16string(ascii, ascii + strlen(ascii)); }

TEST(StrLen, CountsUpToTheTerminatorAndZeroForNull) {
  EXPECT_EQ(StrLenA(nullptr), 0);
  EXPECT_EQ(StrLenA(""), 0);
  // The literal goes on after its embedded 0, so 3 shows that counting ends at the first
  // terminator.
  EXPECT_EQ(StrLenA("abc\0def"), 3);
  // Bytes that are negative as signed char must not be taken for an end.
  EXPECT_EQ(StrLenA("\xFF\x80\x01"), 3);
  EXPECT_EQ(StrLenW(nullptr), 0);
  EXPECT_EQ(StrLenW(u""), 0);
  EXPECT_EQ(StrLenW(u"ab\xFFFF\xD800"), 4) << "every non-zero unit counts";
}

TEST(StrNLen, StopsAtTheTerminatorOrTheLimit) {
  struct Case {
    const char* text;
    // Unsigned: the row with 0xFFFFFFFF must act as a huge limit and give 3, not as -1.
    uint32_t limit;
    int32_t expected;
  } cases[] = {
      {nullptr, 5, 0}, {"abc", 0, 0}, {"abc", 2, 2}, {"abc", 3, 3}, {"abc", 10, 3}, {"", 4, 0}, {"abc", 0xFFFFFFFF, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrNLenA(c.text, c.limit), c.expected) << '"' << (c.text ? c.text : "(null)") << "\" limit " << c.limit;
    // Wide cannot take null, so an empty string stands in here and the call below passes nullptr
    // itself.
    std::u16string wide = c.text ? Wide(c.text) : u"";
    EXPECT_EQ(StrNLenW(c.text ? wide.c_str() : nullptr, c.limit), c.expected)
        << "wide \"" << (c.text ? c.text : "(null)") << "\" limit " << c.limit;
  }
}

TEST(StrNLen, ReadsNoCharacterBeyondTheLimit) {
  GuardedText guarded;
  ASSERT_TRUE(guarded.ok());
  // The limit equals the placed length and no terminator follows, so testing the character before
  // the limit would read a seventh byte and fault.
  EXPECT_EQ(StrNLenA(guarded.Place('x', 6), 6), 6);
  // Eight bytes of 0x01 form four units of 0x0101, none of them zero, ending exactly at the page.
  char16_t* wide = reinterpret_cast<char16_t*>(guarded.Place('\x01', 8));
  EXPECT_EQ(StrNLenW(wide, 4), 4);
}

// Runs one copy case through StrCopyA or StrCopyW on an 8-character buffer filled with 'x'.
template <typename Char, typename Copy>
void CheckCopy(Copy copy, const char* source, int32_t capacity, const char* expectedBuffer, bool expectNull) {
  Char buffer[8];
  // The filler makes every character the copy did not write recognisable afterwards.
  for (Char& c : buffer) c = 'x';
  std::basic_string<Char> wideSource;
  if (source) wideSource.assign(source, source + strlen(source));
  Char* result = copy(buffer, source ? wideSource.c_str() : nullptr, capacity);
  // Takes exactly 8 characters, embedded 0s included, so each expected literal must supply that
  // many.
  std::basic_string<Char> expected(expectedBuffer, expectedBuffer + 8);
  std::basic_string<Char> seen(buffer, buffer + 8);
  EXPECT_EQ(result, expectNull ? nullptr : buffer);
  EXPECT_TRUE(seen == expected) << "source \"" << (source ? source : "(null)") << "\" capacity " << capacity
                                << ": buffer " << testing::PrintToString(std::string(seen.begin(), seen.end()));
}

TEST(StrCopy, CopiesBelowCapacityAndAlwaysTerminates) {
  struct Case {
    const char* source;
    // Counts the terminator: capacity 4 turns "abcdef" into "abc" and a 0. What follows keeps its
    // 'x', as the copy does not pad. Zero or negative capacity writes nothing, yet still returns
    // the buffer.
    int32_t capacity;
    const char* buffer;  // all 8 characters after the call
    bool null;
  } cases[] = {
      {"abc", 8, "abc\0xxxx", false}, {"abcdefghij", 8, "abcdefg\0", false}, {"abcdef", 4, "abc\0xxxx", false},
      {"abc", 4, "abc\0xxxx", false}, {"abc", 1, "\0xxxxxxx", false},        {"abc", 0, "xxxxxxxx", false},
      {"abc", -1, "xxxxxxxx", false}, {"", 8, "\0xxxxxxx", false},           {nullptr, 8, "xxxxxxxx", true},
  };
  for (const Case& c : cases) {
    CheckCopy<char>(StrCopyA, c.source, c.capacity, c.buffer, c.null);
    CheckCopy<char16_t>(StrCopyW, c.source, c.capacity, c.buffer, c.null);
  }
  EXPECT_EQ(StrCopyA(nullptr, "abc", 8), nullptr);
  EXPECT_EQ(StrCopyW(nullptr, u"abc", 8), nullptr);
}

TEST(StrCat, AppendsWithinCapacity) {
  struct Case {
    const char* before;  // 8 characters
    const char* source;
    // The size of the whole destination, not the room left: with capacity 5, "ab" takes only "cd"
    // from "cdefghij", then the terminator.
    int32_t capacity;
    const char* after;  // 8 characters
  } cases[] = {
      {"ab\0xxxxx", "cd", 8, "abcd\0xxx"}, {"\0xxxxxxx", "cd", 8, "cd\0xxxxx"},
      {"ab\0xxxxx", "", 8, "ab\0xxxxx"},   {"ab\0xxxxx", "cdefghij", 5, "abcd\0xxx"},  // cut to capacity
      {"abc\0xxxx", "d", 4, "abc\0xxxx"},                                              // room for the terminator only
      {"abcd\0xxx", "z", 4, "abcd\0xxx"},                                              // no terminator within capacity
      {"abcdefgh", "z", 8, "abcdefgh"},                                                // no terminator at all
      {"ab\0xxxxx", "cd", 0, "ab\0xxxxx"},
  };
  for (const Case& c : cases) {
    char buffer[8];
    // memcpy rather than a string copy, because the bytes behind the terminator matter and one row
    // has no terminator at all.
    memcpy(buffer, c.before, 8);
    EXPECT_EQ(StrCatA(buffer, c.source, c.capacity), buffer);
    EXPECT_EQ(std::string(buffer, 8), std::string(c.after, 8))
        << "appending \"" << c.source << "\" to " << testing::PrintToString(std::string(c.before, 8))
        << " with capacity " << c.capacity;
  }
  char buffer[8] = "ab";
  EXPECT_EQ(StrCatA(buffer, nullptr, 8), nullptr);
  EXPECT_EQ(StrCatA(nullptr, "ab", 8), nullptr);
  // The refused null source must leave the destination as it was.
  EXPECT_STREQ(buffer, "ab");
}

TEST(StrCat, ReadsNoDestinationByteBeyondCapacity) {
  GuardedText guarded;
  ASSERT_TRUE(guarded.ok());
  // Six characters without a terminator: the search for the end must give up at capacity 6, since
  // looking at a seventh byte faults.
  char* full = guarded.Place('x', 6);
  EXPECT_EQ(StrCatA(full, "z", 6), full);
  EXPECT_EQ(std::string(full, 6), "xxxxxx");
}

TEST(StrNCmpA, ComparesSignedBytesUpToCountOrTerminator) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t count;
    // Exactly -1, 0 or 1, not just a sign. Bytes compare as signed, unlike strncmp: "\xFF" is -1
    // and sorts below even the terminator. A null on either side gives 1, so two nulls do not
    // compare equal.
    int expected;
  } cases[] = {
      {"abc", "abc", 3, 0},    {"abc", "abd", 3, -1},    {"abd", "abc", 3, 1},    {"abc", "abd", 2, 0},
      {"a", "z", 1, -1},       {"z", "a", 1, 1},         {"ab", "abc", 5, -1},    {"abc", "ab", 5, 1},
      {"abc", "ABC", 3, 1},    {"ab\0x", "ab\0y", 4, 0}, {"abc", "xyz", 0, 0},    {"", "", 9, 0},
      {"\x80", "a", 1, -1},    {"a", "\x80", 1, 1},      {"\xFF", "\x01", 1, -1}, {"\xFF", "", 1, -1},
      {"\x80", "\xFF", 1, -1}, {nullptr, "a", 1, 1},     {"a", nullptr, 1, 1},    {nullptr, nullptr, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrNCmpA(c.a, c.b, c.count), c.expected)
        << testing::PrintToString(c.a ? c.a : "(null)") << " vs " << testing::PrintToString(c.b ? c.b : "(null)")
        << " over " << c.count;
  }
}

TEST(StrNCmpW, ComparesUnsignedUnits) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    uint32_t count;
    // Here 0xFFFF sorts above the terminator, the reverse of "\xFF" in the narrow test. Surrogates
    // are ordered by plain unit value, so 0xD800 is below 0xE000.
    int expected;
  } cases[] = {
      {u"abc", u"abc", 3, 0},  {u"abc", u"abd", 3, -1},  {u"abd", u"abc", 2, 0},        {u"ab", u"abc", 5, -1},
      {u"\x8000", u"a", 1, 1}, {u"a", u"\xFFFF", 1, -1}, {u"\xD800", u"\xE000", 1, -1}, {u"\xFFFF", u"", 1, 1},
      {u"x", u"y", 0, 0},      {nullptr, u"a", 1, 1},    {u"a", nullptr, 1, 1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(StrNCmpW(c.a, c.b, c.count), c.expected) << "case " << i;
  }
}

TEST(StrStrA, FindsTheFirstOccurrence) {
  struct Case {
    const char* text;
    const char* pattern;
    int offset;  // -1: not found
  } cases[] = {
      {"hello", "l", 2},
      {"hello", "lo", 3},
      {"hello", "hello", 0},
      {"hello", "o", 4},
      {"hello", "", 0},
      {"", "", 0},
      {"", "a", -1},
      {"hello", "hello!", -1},
      {"hello", "xyz", -1},
      {"aab", "ab", 1},
      {"xxab", "abc", -1},
      {"abcab", "cab", 2},
      {"a\x80"
       "b",
       "\x80", 1},
      {"abc", "ABC", -1},
  };
  for (const Case& c : cases) {
    const char* found = StrStrA(c.text, c.pattern);
    // EXPECT_EQ on char pointers compares addresses, so the result must point into the text
    // itself. In "aab" the pattern "ab" fails at 0 after one matching character and must be tried
    // again at 1.
    const char* expected = c.offset < 0 ? nullptr : c.text + c.offset;
    EXPECT_EQ(found, expected) << '"' << c.pattern << "\" in \"" << c.text << "\" found at "
                               << (found ? found - c.text : -1);
  }
  EXPECT_EQ(StrStrA(nullptr, "a"), nullptr);
  EXPECT_EQ(StrStrA("abc", nullptr), nullptr);
  // A null text wins over the rule that an empty pattern matches at offset 0.
  EXPECT_EQ(StrStrA(nullptr, ""), nullptr);
}

TEST(StrStrW, FindsTheFirstOccurrence) {
  struct Case {
    const char16_t* text;
    // The pattern 0x0161 has the low byte of 'a', so a search comparing only low bytes would
    // wrongly find it in "abc". Some literals are split because a 'b' right after a hex escape
    // would be read as another digit of it.
    const char16_t* pattern;
    int offset;
  } cases[] = {
      {u"hello", u"l", 2},
      {u"hello", u"lo", 3},
      {u"hello", u"", 0},
      {u"hello", u"hello!", -1},
      {u"aab", u"ab", 1},
      {u"a\xFFFF"
       u"b",
       u"\xFFFF"
       u"b",
       1},
      {u"", u"a", -1},
      {u"abc", u"\x0161", -1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    const char16_t* found = StrStrW(c.text, c.pattern);
    EXPECT_EQ(found, c.offset < 0 ? nullptr : c.text + c.offset)
        << "case " << i << " found at " << (found ? found - c.text : -1);
  }
  EXPECT_EQ(StrStrW(nullptr, u"a"), nullptr);
  EXPECT_EQ(StrStrW(u"abc", nullptr), nullptr);
}

TEST(CharClass, AsciiLettersAndDigitsOnlyForEveryByte) {
  // An int counter can reach 256 and end the loop, and it keeps the expectations below free of the
  // sign of char.
  for (int value = 0; value < 256; ++value) {
    char c = static_cast<char>(value);
    bool upper = value >= 'A' && value <= 'Z';
    bool lower = value >= 'a' && value <= 'z';
    bool digit = value >= '0' && value <= '9';
    // 32 is the ASCII distance between the cases: 'a' is 97, 'A' is 65. Bytes from 0x80 up must
    // come back unchanged, whatever the locale.
    char toUpper = lower ? static_cast<char>(value - 32) : c;
    char toLower = upper ? static_cast<char>(value + 32) : c;
    EXPECT_EQ(CharToUpperA(c), toUpper) << "byte 0x" << std::hex << value;
    EXPECT_EQ(CharToLowerA(c), toLower) << "byte 0x" << std::hex << value;
    EXPECT_EQ(CharIsDigitA(c), digit) << "byte 0x" << std::hex << value;
    EXPECT_EQ(CharIsAlnumA(c), upper || lower || digit) << "byte 0x" << std::hex << value;
    const bool spaceOrTab = value == ' ' || value == '\t';
    EXPECT_EQ(CharIsSpaceOrTabA(c), spaceOrTab) << "byte 0x" << std::hex << value;
    // Blank adds line feed and carriage return to space and tab; vertical tab and form feed belong
    // to neither class.
    EXPECT_EQ(CharIsBlankA(c), spaceOrTab || value == '\n' || value == '\r') << "byte 0x" << std::hex << value;
  }
}

}  // namespace

// Splitting lists of terminated UTF-16 texts, and the UTF-16 pattern matcher with classes and captures.
#include "volumes/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "leak_check.h"

namespace {
using Strings = std::vector<std::u16string>;

// Copies each slice by its stored length, because a slice is a view into the source text and need
// not end at a terminator.
Strings Texts(const CATextSlicesW& slices) {
  Strings out;
  for (uint32_t i = 0; i < slices.count; ++i) out.emplace_back(slices[i].text, slices[i].length);
  return out;
}

// Makes patterns and texts readable in trace messages: printable ASCII stays, and any other unit
// becomes its hex value in angle brackets.
std::string Show(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      // The longest result, four hex digits between two brackets, takes seven bytes with its
      // terminator.
      char hex[8];
      snprintf(hex, sizeof(hex), "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

class WideTextTest : public LeakCheckTest {};

// Each terminator closes one entry, and text left after the last terminator is an entry too. A
// closing terminator opens no further entry, so the 13 units of the first row give two paths and
// one empty entry. Empty input still gives one empty entry.
TEST_F(WideTextTest, SplitMultiStringCutsAtEveryTerminator) {
  struct Case {
    std::u16string text;
    Strings entries;
  } cases[] = {
      {std::u16string(u"C:\\\0D:\\mnt\\\0\0", 13), {u"C:\\", u"D:\\mnt\\", u""}},
      {std::u16string(u"a\0b", 3), {u"a", u"b"}},
      {std::u16string(u"ab", 2), {u"ab"}},
      {std::u16string(u"\0", 1), {u""}},
      {std::u16string(u"\0\0a\0", 4), {u"", u"", u"a"}},
      {std::u16string(), {u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.text));
    CATextSlicesW slices;
    ASSERT_TRUE(SplitMultiString(slices, c.text.data(), static_cast<int32_t>(c.text.size())));
    EXPECT_EQ(Texts(slices), c.entries);
    // The slices must point into the source instead of at copies. The end address itself is
    // allowed, since an empty slice may sit there.
    for (uint32_t i = 0; i < slices.count; ++i)
      EXPECT_TRUE(slices[i].text >= c.text.data() && slices[i].text <= c.text.data() + c.text.size());
  }
  // A refused call must also empty the list, so the stale slice added here has to be gone
  // afterwards.
  CATextSlicesW slices;
  CATextSliceW stale = {u"x", 1};
  slices.Append(&stale);
  EXPECT_FALSE(SplitMultiString(slices, nullptr, 3));
  EXPECT_EQ(slices.count, 0u);
  EXPECT_FALSE(SplitMultiString(slices, u"a", -1));
  CATextSlicesW fresh;
  MemFaultAfter(1);
  EXPECT_FALSE(SplitMultiString(fresh, u"a", 1));
  EXPECT_EQ(fresh.count, 0u);
}

// Only the first of these five codes captures: the matching rows below yield the path alone,
// although both numbers must be present for a match.
const std::u16string kPageFile = {0x1A, 0x02, 0x03, 0x02, 0x03};

// A capturing run inside the pattern stops as soon as the rest can match, while a final one takes
// all it can: on "a=b=c" the two runs give "a" and "b=c". A run needs at least one character, so
// on "12x" the code 0x03 takes "1" and leaves "2" to the capture, but on "1x" nothing is left and
// the match fails.
TEST_F(WideTextTest, MatchPatternWTable) {
  struct Case {
    std::u16string pattern;
    std::u16string text;
    bool matches;
    Strings captures;
  } cases[] = {
      {kPageFile, u"c:\\pagefile.sys 1024 4096 tail", true, {u"c:\\pagefile.sys"}},
      {kPageFile, u"c:\\pagefile.sys 1024 4096", true, {u"c:\\pagefile.sys"}},
      {kPageFile, u"c:\\pagefile.sys\t0 0", true, {u"c:\\pagefile.sys"}},
      {kPageFile, u"c:\\pagefile.sys", false, {}},
      {kPageFile, u"?:\\pagefile.sys", false, {}},
      {kPageFile, u"c:\\p.sys 1024", false, {}},
      {kPageFile, u"c:\\p.sys 1024 x", false, {}},
      {{0x13}, u"123abc", true, {u"123"}},
      {{0x13}, u"abc", false, {}},
      {u"ab", u"a", false, {}},                   // longer than the text
      {{0x01, 0x01, 0x01}, u"ab", false, {}},     // classes that could match still fail at once
      {u"ab", u"abX", true, {}},                  // a prefix is enough
      {u"aB", u"ab", false, {}},                  // literals are case-sensitive
      {{u'x', 0x16, u'y'}, u"xy...", true, {u""}},  // optional blank absent, captured empty
      {{u'x', 0x16, u'y'}, u"x y", true, {u" "}},
      {{0x14, u'-', 0x14}, u"ab-cd-ef", true, {u"ab", u"cd"}},  // lazy inner, greedy final
      {{0x15, 0x1B}, u"beef cafe", true, {u"b", u"eef cafe"}},   // the first run as short as possible
      {{0x11, u'=', 0x11}, u"a=b=c", true, {u"a", u"b=c"}},
      {{0x08}, {0x08, u'x'}, true, {}},           // class numbers 0 and 7 are literals
      {{0x0F, 0x17}, {0x0F, 0x17, u'x'}, true, {}},
      {{0x1D}, u"xyz0", true, {u"xyz"}},           // negated hex... x, y, z are not hex digits
      {{0x03, 0x13, u'x'}, u"12x", true, {u"2"}},
      {{0x03, 0x13, u'x'}, u"1x", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.pattern) + " on " + Show(c.text));
    CATextSlicesW captures;
    // The matcher has to drop earlier captures whether or not it matches, so this slice must not
    // show up in any row.
    CATextSliceW stale = {u"stale", 5};
    captures.Append(&stale);
    CATextSliceW text = {c.text.c_str(), -1};
    CATextSliceW pattern = {c.pattern.data(), static_cast<int32_t>(c.pattern.size())};
    EXPECT_EQ(MatchPatternW(captures, text, pattern), c.matches);
    EXPECT_EQ(Texts(captures), c.captures);
  }
}

TEST_F(WideTextTest, MatchPatternWViewsAndExhaustedMemory) {
  CATextSlicesW captures;
  // A length bounds the text; null texts have length 0.
  EXPECT_FALSE(MatchPatternW(captures, {u"abc", 2}, {u"abc", -1}));
  EXPECT_TRUE(MatchPatternW(captures, {u"abc", 2}, {u"ab", -1}));
  EXPECT_TRUE(MatchPatternW(captures, {nullptr, 5}, {nullptr, 0}));
  EXPECT_FALSE(MatchPatternW(captures, {nullptr, 5}, {u"a", -1}));
  // In the table this code captures a run of digits. Here storing the capture fails, and the call
  // must then report no match instead of a match with its capture missing.
  const char16_t digits[] = {0x13, 0};
  MemFaultAfter(1, true);
  EXPECT_FALSE(MatchPatternW(captures, {u"12", -1}, {digits, -1}));
  EXPECT_EQ(captures.count, 0u);
}
}  // namespace

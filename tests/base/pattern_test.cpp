// The pattern matcher and its text slices, narrow and UTF-16: unit tests, the class rules, lazy and greedy runs, captures and heap failure.
#include "base/pattern.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "heap_faults.h"
#include "leak_check.h"
#include "text_slices.h"

namespace {
using text_slices::Join;
using text_slices::Show;
using text_slices::Texts;

using Strings = std::vector<std::u16string>;

class PatternWideTest : public LeakCheckTest {};

TEST(TextSlice, LengthCountsToTheTerminatorOnlyWhenNegative) {
  EXPECT_EQ((CATextSlice{nullptr, 5}.Length()), 0);
  EXPECT_EQ((CATextSlice{"abc", -1}.Length()), 3);
  EXPECT_EQ((CATextSlice{"abc", 2}.Length()), 2);
  EXPECT_EQ((CATextSlice{"a\0b", 3}.Length()), 3) << "an explicit length passes terminators";
}

TEST(MatchPatternUnit, LiteralsAndClassesByTheirBits) {
  struct Case {
    char text, pattern;
    bool matched, isClass, capture, optional;
  } cases[] = {
      {'a', 'a', true, false, false, false},
      {'A', 'a', false, false, false, false},
      {'\x07', '\x07', true, false, false, false},  // class number 7: a literal
      {'\x08', '\x08', true, false, false, false},  // class number 0: a literal
      {'\x87', '\x87', true, false, false, false},
      {'\x80', '\x80', true, false, false, false},
      {'z', '\x01', true, true, false, false},
      {'z', '\x09', false, true, false, false},  // "any", negated: nothing
      {'\t', '\x02', true, true, false, false},
      {'x', '\x0A', true, true, false, false},  // non-blank
      {'7', '\x13', true, true, true, false},
      {'a', '\x03', false, true, false, false},
      {'q', '\x14', true, true, true, false},
      {'-', '\x14', false, true, true, false},
      {'F', '\x15', true, true, true, false},
      {'g', '\x15', false, true, true, false},
      {' ', '\x06', true, true, false, false},
      {'x', '\x06', false, true, false, true},  // optional blank that did not match
      {'x', '\x16', false, true, true, true},
      {'x', '\x0E', true, true, false, false},  // optional non-blank matched
      {' ', '\x0E', false, true, false, true},
      {'\xC1', '\x81', false, false, false, false},  // bytes from 0x80 are literals, as in UTF-16
      {'\x81', '\x81', true, false, false, false},
      {'\xC1', '\x01', true, true, false, false},  // a byte from 0x80 is any character
      {'\xC1', '\x04', false, true, false, false},  // but no letter: the classes test ASCII only
  };
  for (const Case& c : cases) {
    CAPatternUnitMatch r = MatchPatternUnit(c.text, c.pattern);
    SCOPED_TRACE(testing::Message() << "text 0x" << std::hex << (c.text & 0xFF) << " pattern 0x" << (c.pattern & 0xFF));
    EXPECT_EQ(r.matched, c.matched);
    EXPECT_EQ(r.isClass, c.isClass);
    EXPECT_EQ(r.capture, c.capture);
    EXPECT_EQ(r.optional, c.optional);
  }
}

TEST(MatchPattern, LazyInnerGreedyFinalOptionalAndCaptures) {
  struct Case {
    const char* text;
    const char* pattern;
    bool matched;
    const char* captures;
  } cases[] = {
      {"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_\x14&PID_\x14", true, "[0781][5567]"},
      {"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_\x14&PID_\x14&REV_\x14", true, "[0781][5567][0100]"},
      {"USB\\VID_0781&PID_5567", "USB\\VID_\x14&PID_\x14&REV_\x14", false, ""},
      {"ab", "\x01\x01\x01", false, ""},  // longer than the text, though each class takes any character
      {"abc", "", true, ""},
      {"", "a", false, ""},
      {"abcdef", "abc", true, ""},  // a prefix is enough
      {"xaab", "\x11" "ab", true, "[xa]"},  // lazy: the shortest run after which the rest matches
      {"12ab34", "\x13\x14", true, "[1][2ab34]"},
      {"1234 rest", "\x03", true, ""},
      {"1234 rest", "\x13 \x13", false, ""},
      {"key = value", "\x14\x06=\x06\x14", true, "[key][value]"},
      {"key=value", "\x14\x16=\x16\x14", true, "[key][][][value]"},
      {"key =value", "\x14\x16=\x16\x14", true, "[key][ ][][value]"},
      {"k", "\x16k", false, ""},  // longer than the text, though the class may match nothing
      {"kk", "\x16k", true, "[]"},
      {"a-b", "\x14-\x14", true, "[a][b]"},
      {"ab-cd-ef", "\x11-\x14", true, "[ab][cd]"},  // the first '-' that lets the rest match
      {"ab!cd", "\x14-", false, ""},
      {"USB\\VID_0781&PID_5567\\4C53 0012", "\x01\\VID_\x14&PID_\x14\\\x1A", true, "[0781][5567][4C53]"},
      // A failed attempt's captures are dropped: the first '&' gives an inner run that fails later.
      {"a&b&c=d", "\x11&\x14=\x14", true, "[a&b][c][d]"},
  };
  for (const Case& c : cases) {
    CATextSlices captures;
    SCOPED_TRACE(c.text);
    bool matched = MatchPattern(captures, c.text, c.pattern);
    EXPECT_EQ(matched, c.matched);
    EXPECT_EQ(Join(Texts(captures)), c.captures);
  }
}

TEST(MatchPattern, EmptiesTheListFirstAndLeavesItEmptyOnFailure) {
  CATextSlices captures;
  ASSERT_TRUE(MatchPattern(captures, "AB12", "\x14"));
  ASSERT_EQ(captures.count, 1u);
  EXPECT_FALSE(MatchPattern(captures, "AB12&", "\x14-"));
  EXPECT_EQ(captures.count, 0u);
  EXPECT_FALSE(MatchPattern(captures, nullptr, "a"));
  EXPECT_TRUE(MatchPattern(captures, nullptr, nullptr));
}

TEST(MatchPattern, SlicesBoundTheTextAndThePattern) {
  CATextSlices captures;
  EXPECT_TRUE(MatchPattern(captures, CATextSlice{"0781&PID", 4}, CATextSlice{"\x15", -1}));
  EXPECT_EQ(Join(Texts(captures)), "[0781]");
  EXPECT_FALSE(MatchPattern(captures, CATextSlice{"abc", 2}, CATextSlice{"abc", -1}));
  EXPECT_TRUE(MatchPattern(captures, CATextSlice{"abc", 2}, CATextSlice{"abX", 2}));
}

TEST(MatchPattern, AHeapFailureIsAFailedMatchNotAShiftedCapture) {
  CATextSlices captures;
  ForEachHeapFault([&](HeapFault& fault) {
    fault.Arm(true);
    bool matched = MatchPattern(captures, "USB\\VID_0781&PID_5567", "USB\\VID_\x14&PID_\x14");
    if (fault.Disarm()) {
      EXPECT_FALSE(matched);
      EXPECT_EQ(captures.count, 0u);
    } else {
      EXPECT_TRUE(matched);
      EXPECT_EQ(Join(Texts(captures)), "[0781][5567]");
    }
  });
}

const std::u16string kPageFile = {0x1A, 0x02, 0x03, 0x02, 0x03};

TEST_F(PatternWideTest, MatchPatternTable) {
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
    CATextSliceW stale = {u"stale", 5};
    captures.Append(&stale);
    CATextSliceW text = {c.text.c_str(), -1};
    CATextSliceW pattern = {c.pattern.data(), static_cast<int32_t>(c.pattern.size())};
    EXPECT_EQ(MatchPattern(captures, text, pattern), c.matches);
    EXPECT_EQ(Texts(captures), c.captures);
  }
}

TEST_F(PatternWideTest, MatchPatternViewsAndExhaustedMemory) {
  CATextSlicesW captures;
  // A length bounds the text; null texts have length 0.
  EXPECT_FALSE(MatchPattern(captures, {u"abc", 2}, {u"abc", -1}));
  EXPECT_TRUE(MatchPattern(captures, {u"abc", 2}, {u"ab", -1}));
  EXPECT_TRUE(MatchPattern(captures, {nullptr, 5}, {nullptr, 0}));
  EXPECT_FALSE(MatchPattern(captures, {nullptr, 5}, {u"a", -1}));
  const char16_t digits[] = {0x13, 0};
  MemFaultAfter(1, true);
  EXPECT_FALSE(MatchPattern(captures, {u"12", -1}, {digits, -1}));
  EXPECT_EQ(captures.count, 0u);
}
}  // namespace

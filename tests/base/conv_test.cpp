// Narrow/wide conversions: into a buffer, allocating, and the CATmpStrA/CATmpStrW holders.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

#include "base/mem.h"
#include "base/str.h"
#include "hex_dump.h"
#include "leak_check.h"

namespace {

// The test prefix runs with ANSI code page 1252 and OEM code page 437.
TEST(ConvToWide, ConvertsThroughTheCodePageOfTheKind) {
  // Length -1 converts up to and including the terminator, so "abc" gives 4 units; an explicit
  // length converts exactly that many bytes and adds no terminator. The codec combines a kind with
  // a replacement character in its low byte. Byte 0x82 tells the kinds apart: U+201A in code page
  // 1252, U+00E9 in 437.
  struct Case {
    const char* source;
    int32_t length;
    TextCodec codec;
    std::u16string expected;  // every unit written, terminator included when converted
  } cases[] = {
      {"abc", -1, kCodecAnsi, std::u16string(u"abc", 4)},
      {"abc", 2, kCodecAnsi, u"ab"},
      {"\x82", 1, kCodecAnsi, u"\x201A"},
      {"\x82", 1, kCodecOem, u"\x00E9"},
      {"\xE9", 1, kCodecAnsi, u"\x00E9"},
      {"\xE9", 1, kCodecOem, u"\x0398"},
      {"\x80", 1, kCodecAnsi | '?', u"\x20AC"},
      {"\x82", 1, 0, u"\x201A"},      // kind 0 is taken as ANSI
      {"\x82", 1, 0x800, u"\x201A"},  // so is any unknown kind
      {"\xC3\xA9", 2, kCodecUtf8, u"\x00E9"},
      {"\xC3\xA9", -1, kCodecUtf8, std::u16string(u"\x00E9", 2)},
      {"\xF0\x9F\x98\x80", 4, kCodecUtf8 | '?', u"\xD83D\xDE00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << HexBytes(c.source, StrLenA(c.source)) << ", length " << c.length
                                    << ", codec 0x" << std::hex << c.codec);
    // A null destination with capacity 0 asks for the size needed. It must equal what the real
    // conversion then writes, or callers that size a buffer this way would get it wrong.
    int32_t needed = ConvToWide(c.source, c.length, nullptr, 0, c.codec);
    EXPECT_EQ(needed, static_cast<int32_t>(c.expected.size())) << "counting mode";
    char16_t buffer[16];
    int32_t written = ConvToWide(c.source, c.length, buffer, 16, c.codec);
    // A negative count must not reach the dump below. Zero passes here and shows up there as a
    // mismatch.
    ASSERT_GE(written, 0);
    // Comparing hex dumps with explicit lengths covers embedded terminators and makes unprintable
    // units readable in a failure.
    EXPECT_EQ(HexUnits(buffer, written), HexUnits(c.expected.data(), static_cast<int32_t>(c.expected.size())));
  }
}

TEST(ConvToNarrow, ConvertsThroughTheCodePageOfTheKind) {
  // The same rules in the other direction, plus replacement: U+4E00 has no form in 1252 or 437, so
  // the low byte of the codec takes its place, as in "a?z".
  struct Case {
    const char16_t* source;
    int32_t length;
    TextCodec codec;
    std::string expected;
  } cases[] = {
      {u"abc", -1, kCodecAnsi, std::string("abc", 4)},
      {u"abc", 2, kCodecAnsi, "ab"},
      {u"\x00E9", 1, kCodecAnsi, "\xE9"},
      {u"\x00E9", 1, kCodecOem, "\x82"},
      {u"\x201A", 1, kCodecAnsi, "\x82"},
      {u"\x4E00", 1, kCodecAnsi, " "},  // no 1252 form, replacement byte 0 means a space
      {u"a\x4E00z", 3, kCodecAnsi | '?', "a?z"},
      {u"\x4E00", 1, kCodecOem | '*', "*"},
      {u"\x4E00", 1, 0x800 | '#', "#"},
      {u"\x00E9", 1, kCodecUtf8, "\xC3\xA9"},
      {u"\x00E9", -1, kCodecUtf8 | '?', std::string("\xC3\xA9", 3)},
      {u"\x4E00", 1, kCodecUtf8 | '?', "\xE4\xB8\x80"},  // UTF-8 needs no replacement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << HexUnits(c.source, StrLenW(c.source)) << ", length " << c.length
                                    << ", codec 0x" << std::hex << c.codec);
    int32_t needed = ConvToNarrow(c.source, c.length, nullptr, 0, c.codec);
    EXPECT_EQ(needed, static_cast<int32_t>(c.expected.size())) << "counting mode";
    char buffer[16];
    int32_t written = ConvToNarrow(c.source, c.length, buffer, 16, c.codec);
    ASSERT_GE(written, 0);
    EXPECT_EQ(HexBytes(buffer, written), HexBytes(c.expected.data(), static_cast<int32_t>(c.expected.size())));
  }
}

TEST(Conv, CompositeBitDecomposesAndRecomposes) {
#ifndef _WIN32
  GTEST_SKIP() << "composition is the system's; the host stand-in of the code pages has no composition tables";
#endif
  // Eight units leave room for growth: one byte becomes two units when the accent is split off.
  char16_t wide[8];
  int32_t units = ConvToWide("\xE9", 1, wide, 8, kCodecAnsi | kCodecComposite);
  EXPECT_EQ(HexUnits(wide, units), "0065 0301") << "MB_COMPOSITE not passed";
  units = ConvToWide("\xE9", 1, wide, 8, kCodecAnsi);
  EXPECT_EQ(HexUnits(wide, units), "00E9") << "MB_PRECOMPOSED not passed";

  char narrow[8];
  // The letter and the combining accent are two units that must merge into the single byte E9;
  // 1252 has no byte for the accent alone.
  int32_t bytes = ConvToNarrow(u"e\x0301", 2, narrow, 8, kCodecAnsi | kCodecComposite);
  EXPECT_EQ(HexBytes(narrow, bytes), "E9") << "WC_COMPOSITECHECK not passed";
}

TEST(Conv, NullSourceOrNullDestinationWithCapacityGivesZero) {
  const TextCodec codecs[] = {kCodecAnsi, kCodecOem, kCodecUtf8};
  for (TextCodec codec : codecs) {
    // The filler shows whether a refused call wrote to the destination.
    char16_t wide[4] = {u'x', u'x', u'x', u'x'};
    char narrow[4] = {'x', 'x', 'x', 'x'};
    // Refused without asking the system, which would set the last error.
#ifdef _WIN32
    SetLastError(0xdeadbeef);
#endif
    EXPECT_EQ(ConvToWide(nullptr, -1, wide, 4, codec), 0) << "codec 0x" << std::hex << codec;
    // A null source is refused in counting mode too, so a size of 0 means failure, not an empty
    // text.
    EXPECT_EQ(ConvToWide(nullptr, -1, nullptr, 0, codec), 0) << "codec 0x" << std::hex << codec;
    // Null with a capacity of 4 contradicts itself and is refused. Null with capacity 0 is the
    // counting request.
    EXPECT_EQ(ConvToWide("abc", -1, nullptr, 4, codec), 0) << "codec 0x" << std::hex << codec;
    EXPECT_EQ(ConvToNarrow(nullptr, -1, narrow, 4, codec), 0) << "codec 0x" << std::hex << codec;
    EXPECT_EQ(ConvToNarrow(u"abc", -1, nullptr, 4, codec), 0) << "codec 0x" << std::hex << codec;
#ifdef _WIN32
    // The marker set above survives just when no system call has replaced the last error.
    EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "codec 0x" << std::hex << codec << ": a system call was made";
#endif
    EXPECT_EQ(wide[0], u'x');
    EXPECT_EQ(narrow[0], 'x');
  }
}

// The fixture supplies LiveSinceStart, which the tests use to count the blocks still allocated
// since the test began.
class ConvDup : public LeakCheckTest {};

// The maximum counts source units, not output bytes: two U+00E9 with maximum 1 give one character,
// which is two bytes in UTF-8. A maximum of -1 sets no limit, and one beyond the text, such as 5
// for "ab", changes nothing.
TEST_F(ConvDup, NarrowResultIsTerminatedAndSized) {
  struct Case {
    const char16_t* source;
    int32_t length, maxLength;
    TextCodec codec;
    const char* expected;
  } cases[] = {
      {u"", -1, -1, kCodecAnsi, ""},
      {u"abc", -1, -1, kCodecAnsi, "abc"},
      {u"abcdef", -1, 3, kCodecAnsi, "abc"},
      {u"abcdef", 6, 3, kCodecAnsi, "abc"},
      {u"ab", -1, 5, kCodecAnsi, "ab"},
      {u"abc", 3, 3, kCodecAnsi, "abc"},
      {u"abcdef", 2, -1, kCodecAnsi, "ab"},  // no terminator in the source: one is added
      {u"abc", 4, -1, kCodecAnsi, "abc"},    // the terminator converted: not added twice
      {u"\x00E9\x4E00", -1, -1, kCodecOem, "\x82 "},
      {u"\x00E9", -1, -1, kCodecUtf8, "\xC3\xA9"},
      {u"\x00E9\x00E9", 2, 1, kCodecUtf8, "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << HexUnits(c.source, StrLenW(c.source)) << ", length " << c.length
                                    << ", max " << c.maxLength << ", codec 0x" << std::hex << c.codec);
    // A value that no conversion returns, so a size left unwritten is noticed.
    int32_t size = -7;
    char* text = ConvDupNarrow(c.source, c.length, c.codec, &size, 0, c.maxLength);
    ASSERT_NE(text, nullptr);
    // The size includes the terminator whether it was converted or added: "abc" with length 3 and
    // with length 4 both report 4.
    int32_t expectedSize = StrLenA(c.expected) + 1;
    EXPECT_EQ(size, expectedSize);
    EXPECT_EQ(HexBytes(text, expectedSize), HexBytes(c.expected, expectedSize));
    // Exactly one block may be alive: the result itself, with no temporary left behind. The caller
    // owns it and releases it with MemFree.
    EXPECT_EQ(LiveSinceStart(), 1);
    MemFree(text);
    // The size out is optional.
    text = ConvDupNarrow(c.source, c.length, c.codec, nullptr, 0, c.maxLength);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.expected);
    MemFree(text);
  }
}

// Here the maximum counts source bytes and the size counts UTF-16 units. The four-byte UTF-8
// character becomes a surrogate pair, so its size is 3 with the terminator.
TEST_F(ConvDup, WideResultIsTerminatedAndSized) {
  struct Case {
    const char* source;
    int32_t length, maxLength;
    TextCodec codec;
    const char16_t* expected;
  } cases[] = {
      {"", -1, -1, kCodecAnsi, u""},
      {"abcdef", -1, 3, kCodecAnsi, u"abc"},
      {"abcdef", 2, -1, kCodecAnsi, u"ab"},
      {"abc", 4, -1, kCodecAnsi, u"abc"},
      {"\x82\x82", -1, -1, kCodecOem, u"\x00E9\x00E9"},
      {"\x82\x82", -1, 1, kCodecAnsi, u"\x201A"},
      {"\xF0\x9F\x98\x80", -1, -1, kCodecUtf8, u"\xD83D\xDE00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << HexBytes(c.source, StrLenA(c.source)) << ", length " << c.length
                                    << ", max " << c.maxLength << ", codec 0x" << std::hex << c.codec);
    int32_t size = -7;
    char16_t* text = ConvDupWide(c.source, c.length, c.codec, &size, 0, c.maxLength);
    ASSERT_NE(text, nullptr);
    int32_t expectedSize = StrLenW(c.expected) + 1;
    EXPECT_EQ(size, expectedSize) << "size counts units";
    EXPECT_EQ(HexUnits(text, expectedSize), HexUnits(c.expected, expectedSize));
    MemFree(text);
  }
}

// Length 0 is a failure, unlike an empty text with length -1, which gives an allocated "" of size
// 1. Callers with a possibly empty counted text must expect null.
TEST_F(ConvDup, FailureGivesNullAndLeavesTheSizeUntouched) {
  struct Case {
    const char* what;
    const char16_t* wideSource;
    const char* narrowSource;
    int32_t length, maxLength;
  } cases[] = {
      {"null source", nullptr, nullptr, -1, -1},
      {"maximum 0", u"abc", "abc", -1, 0},
      {"length 0", u"abc", "abc", 0, -1},
  };
  for (const Case& c : cases) {
    int32_t size = -7;
    EXPECT_EQ(ConvDupNarrow(c.wideSource, c.length, kCodecAnsi, &size, 0, c.maxLength), nullptr) << c.what;
    EXPECT_EQ(ConvDupWide(c.narrowSource, c.length, kCodecAnsi, &size, 0, c.maxLength), nullptr) << c.what;
    // The size is written on success alone, so callers must test the pointer before using it.
    EXPECT_EQ(size, -7) << c.what;
  }
}

TEST_F(ConvDup, AllocationFailureGivesNullWithNothingLeaked) {
  const TextCodec codecs[] = {kCodecAnsi, kCodecUtf8};
  for (TextCodec codec : codecs) {
    int32_t size = -7;
    // Makes the next allocation fail. It is armed again before the second call, and MemFaultHit
    // confirms that the call did reach an allocation; otherwise null could have come from another
    // cause.
    MemFaultAfter(1);
    EXPECT_EQ(ConvDupNarrow(u"abc", -1, codec, &size, 0, -1), nullptr) << "codec 0x" << std::hex << codec;
    EXPECT_TRUE(MemFaultHit());
    MemFaultAfter(1);
    EXPECT_EQ(ConvDupWide("abc", -1, codec, &size, 0, -1), nullptr) << "codec 0x" << std::hex << codec;
    EXPECT_TRUE(MemFaultHit());
    EXPECT_EQ(size, -7);
    EXPECT_EQ(LiveSinceStart(), 0);
  }
}

class TmpStr : public LeakCheckTest {};

TEST_F(TmpStr, ConvertedTextIsOwnedAndFreed) {
  {
    // The inner block ends the holders' lives before the final count, which is how the test sees
    // their destructors free the text.
    CATmpStrA narrow(u"h\x00E9llo", -1, kCodecAnsi);
    ASSERT_NE(narrow.text, nullptr);
    EXPECT_STREQ(narrow.text, "h\xE9llo");
    // Size counts the terminator and Length does not: five characters give 6 and 5.
    EXPECT_EQ(narrow.Size(), 6);
    EXPECT_EQ(narrow.Length(), 5);
    CATmpStrW wide("\x82t\x82", -1, kCodecOem);
    ASSERT_NE(wide.text, nullptr);
    EXPECT_EQ(HexUnits(wide.text, 4), "00E9 0074 00E9 0000");
    EXPECT_EQ(wide.Size(), 4);
    EXPECT_EQ(wide.Length(), 3);
    // The last argument is the maximum, which keeps two of the six source units.
    CATmpStrA cut(u"abcdef", -1, kCodecAnsi, 0, 2);
    EXPECT_STREQ(cut.text, "ab");
    EXPECT_EQ(cut.Length(), 2);
    // Three converting holders are alive, each owning one block.
    EXPECT_EQ(LiveSinceStart(), 3);
  }
  EXPECT_EQ(LiveSinceStart(), 0) << "converted holders did not free their text";
}

TEST_F(TmpStr, WrappedTextIsBorrowed) {
  // The text is put in a counted block so that a holder freeing it would change the live count.
  char* block = static_cast<char*>(MemAlloc(8));
  ASSERT_NE(block, nullptr);
  memcpy(block, "ab\0\0\0\0\0\0", 8);
  {
    // Without a size the holder measures the text itself: two characters and a terminator make 3.
    CATmpStrA computed(block);
    EXPECT_EQ(computed.text, block);
    EXPECT_EQ(computed.Size(), 3);
    EXPECT_EQ(computed.Length(), 2);
    // Size returns the 8 it was given, while Length drops the NULs at the end and gives 2.
    CATmpStrA given(block, 8);  // trailing NULs are not part of the length
    EXPECT_EQ(given.Size(), 8);
    EXPECT_EQ(given.Length(), 2);
  }
  EXPECT_EQ(LiveSinceStart(), 1) << "a wrapping holder freed the borrowed text";
  // Ownership stayed with the test through both holders, so it must free the block here.
  MemFree(block);

  char16_t wideText[] = u"wide";
  CATmpStrW wide(wideText);
  EXPECT_EQ(wide.text, wideText);
  // The size of wide text is in units, so four letters and the terminator give 5, not 10 bytes.
  EXPECT_EQ(wide.Size(), 5);
  EXPECT_EQ(wide.Length(), 4);
}

TEST_F(TmpStr, NullTextHasSizeAndLengthZero) {
  // The cast selects the constructor: a bare nullptr would not say whether the source is narrow or
  // wide.
  CATmpStrA converted(static_cast<const char16_t*>(nullptr), -1, kCodecAnsi);
  EXPECT_EQ(converted.text, nullptr);
  EXPECT_EQ(converted.Size(), 0);
  EXPECT_EQ(converted.Length(), 0);
  CATmpStrW wrapped(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(wrapped.Size(), 0);
  EXPECT_EQ(wrapped.Length(), 0);
  // The literal holds four NULs, its own terminator included. Dropping NULs from the end must stop
  // at the start of the text and give 0.
  CATmpStrA all0(static_cast<const char*>("\0\0\0"), 4);
  EXPECT_EQ(all0.Length(), 0);
  // A size given with a null text is not read through.
  CATmpStrA nullWithSize(static_cast<const char*>(nullptr), 5);
  EXPECT_EQ(nullWithSize.Length(), 0);
  CATmpStrW wideNullWithSize(static_cast<const char16_t*>(nullptr), 5);
  EXPECT_EQ(wideNullWithSize.Length(), 0);
}

// A constructor returns no result, so a null text is the sign of failure that users of a holder
// have to check. Size and Length remain callable and give 0.
TEST_F(TmpStr, FailedConversionHoldsNullWithLengthZero) {
  MemFaultAfter(1);
  CATmpStrA narrow(u"abc", -1, kCodecAnsi);
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(narrow.text, nullptr);
  EXPECT_EQ(narrow.Length(), 0);
  EXPECT_EQ(narrow.Size(), 0);
  // The fault is armed anew so that the wide holder fails by itself, this time through UTF-8.
  MemFaultAfter(1);
  CATmpStrW wide("abc", -1, kCodecUtf8);
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(wide.text, nullptr);
  EXPECT_EQ(wide.Length(), 0);
  // Checked while both holders still exist, so a failed conversion must have left no block behind
  // even before their destructors run.
  EXPECT_EQ(LiveSinceStart(), 0);
}

}  // namespace

// Text conversions and cuts on systems whose ANSI code page is UTF-8 or double-byte, through the
// code-page seam with Windows' recorded answers (tests/code_page_fake.h), and the rules of which
// arguments each code page takes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/mem.h"
#include "base/str.h"
#include "code_page_fake.h"

namespace {
// With length -1 the terminator is converted and counted, so one is subtracted: "abc" returns 4
// and yields three characters. An empty text returns 1 and yields "", which keeps it distinct from
// a failed conversion.
std::string Narrow(const char16_t* text, TextCodec codec) {
  char buffer[256];
  int32_t bytes = ConvToNarrow(text, -1, buffer, sizeof buffer, codec);
  return bytes > 0 ? std::string(buffer, static_cast<size_t>(bytes - 1)) : "(failed)";
}
// The counterpart for the other direction; the capacity and the result count UTF-16 units, not
// bytes.
std::u16string Wide(const char* text, TextCodec codec) {
  char16_t buffer[256];
  int32_t units = ConvToWide(text, -1, buffer, 256, codec);
  return units > 0 ? std::u16string(buffer, static_cast<size_t>(units - 1)) : u"(failed)";
}

// The table pins the edges of the special cases: 57002 and 57011 lose their flags while 57012
// keeps them. Flags and default character are separate rules, as 54936 shows: it drops the flag
// but still takes the default.
TEST(CodePageCall, EachCodePageGetsTheArgumentsItTakes) {
  // These are the Windows values of MB_PRECOMPOSED, WC_COMPOSITECHECK and WC_NO_BEST_FIT_CHARS.
  const uint32_t kPrecomposed = 1, kCompositeCheck = 0x200, kNoBestFit = 0x400;
  struct Case {
    uint32_t codePage, flags;
    uint32_t expectedFlags;
    bool withDefault;
  } cases[] = {
      {1252, kPrecomposed, kPrecomposed, true},
      {1252, kNoBestFit | kCompositeCheck, kNoBestFit | kCompositeCheck, true},
      {932, kNoBestFit, kNoBestFit, true},
      {936, kPrecomposed, kPrecomposed, true},
      {65001, kPrecomposed, 0, false},
      {65001, kNoBestFit | kCompositeCheck, 0, false},
      {65001, 0x80, 0x80, false},  // WC_ERR_INVALID_CHARS stays
      {65000, kNoBestFit, 0, false},
      {54936, kNoBestFit, 0, true},
      {50220, kPrecomposed, 0, true},
      {50229, kPrecomposed, 0, true},
      {52936, kNoBestFit, 0, true},
      {57002, kPrecomposed, 0, true},
      {57011, kNoBestFit, 0, true},
      {42, kPrecomposed, 0, true},
      {57012, kPrecomposed, kPrecomposed, true},
  };
  for (const Case& c : cases) {
    CACodePageCall call = CodePageCallOf(c.codePage, c.flags);
    EXPECT_EQ(call.flags, c.expectedFlags) << "code page " << c.codePage << ", flags " << c.flags;
    EXPECT_EQ(call.withDefault, c.withDefault) << "code page " << c.codePage;
  }
}

TEST(CodePageSystems, TheFakeRefusesWhatWindowsRefuses) {
  // What the conversions used to pass on a UTF-8 system: the default character and the flag.
  FakeCodePageSystem utf8;
  // From here CodePageApi() answers from the fake, and refusals are counted in utf8.
  ScopedCodePageSystem scope(utf8);
  const CWCodePageApi& api = CodePageApi();
  char out[16];
  int32_t used = 0;
  // Code page 0 is CP_ACP, which this fake resolves to UTF-8. UTF-8 accepts neither a default
  // character nor the used-default output, so the call returns 0.
  EXPECT_EQ(api.wideToMultiByte(0, 0, u"x", -1, out, sizeof out, "?", &used), 0);
  EXPECT_EQ(api.lastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  char16_t wide[16];
  EXPECT_EQ(api.multiByteToWide(0, MB_PRECOMPOSED, "x", -1, wide, 16), 0);
  EXPECT_EQ(api.lastError(), static_cast<uint32_t>(ERROR_INVALID_FLAGS));
  // Both calls above must be counted, because later tests rely on this counter to prove that a
  // conversion made no refused call.
  EXPECT_EQ(utf8.refused, 2);
}

TEST(CodePageSystems, ConversionsWorkWhereTheAnsiCodePageIsUtf8) {
  FakeCodePageSystem utf8;
  ScopedCodePageSystem scope(utf8);
  // The text mixes characters of one, two, three and four UTF-8 bytes; the last is a surrogate
  // pair, so it takes two units here.
  const char16_t text[] = u"\u0141\u00f3d\u017a \u65e5\u672c \U0001F600";
  // The literal is split before "d" because a hex escape takes in every hex digit that follows,
  // and d is one.
  const std::string bytes = "\xc5\x81\xc3\xb3" "d\xc5\xba \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  for (TextCodec codec : {TextCodec(kCodecAnsi), TextCodec(kCodecOem), kCodecAnsi | TextCodec('?'), kCodecAnsi | kCodecNoBestFit | TextCodec('?'),
                          kCodecAnsi | kCodecComposite}) {
    SCOPED_TRACE(codec);
    // Each codec must give the same bytes: UTF-8 can encode the whole text, so the replacement,
    // no-best-fit and composite settings have nothing to change.
    EXPECT_EQ(Narrow(text, codec), bytes);
    EXPECT_TRUE(Wide(bytes.c_str(), codec) == text);
  }
  int32_t size = 0;
  char* dup = ConvDupNarrow(text, -1, kCodecAnsi, &size, 0, -1);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(std::string(dup), bytes);
  // The text takes 19 bytes, so the reported size is 20 with the terminator.
  EXPECT_EQ(size, static_cast<int32_t>(bytes.size()) + 1);
  MemFree(dup);
  CATmpStrW back(bytes.c_str(), -1, kCodecAnsi);
  ASSERT_NE(back.text, nullptr);
  EXPECT_TRUE(std::u16string(back.text) == text);
  EXPECT_EQ(utf8.refused, 0) << "a call the system refuses";
  // Without this check, zero refusals would also pass if the conversions had bypassed the fake.
  EXPECT_GT(utf8.calls, 0) << "the conversions did not go through the seam";
}

TEST(CodePageSystems, DoubleByteCodePagesAndSystemsWithoutTheNoBestFitFlag) {
  struct Case {
    uint32_t codePage;
    const char16_t* text;
    std::string bytes;
  } cases[] = {
      {932, u"\u65e5\u672c\u8a9e", "\x93\xfa\x96\x7b\x8c\xea"},
      {936, u"\u4e2d\u6587", "\xd6\xd0\xce\xc4"},
      {949, u"\ud55c\uad6d", "\xc7\xd1\xb1\xb9"},
      {950, u"\u4e2d\u6587", "\xa4\xa4\xa4\xe5"},
  };
  // Each code page runs twice, the second time on a system that rejects the no-best-fit flag,
  // where the conversion must still succeed.
  for (bool flagKnown : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.codePage) + (flagKnown ? "" : " without the no-best-fit flag"));
      FakeCodePageSystem system;
      system.ansi = c.codePage;
      system.noBestFitFlag = flagKnown;
      ScopedCodePageSystem scope(system);
      EXPECT_EQ(Narrow(c.text, kCodecAnsi | kCodecNoBestFit | '?'), c.bytes);
      EXPECT_TRUE(Wide(c.bytes.c_str(), kCodecAnsi) == c.text);
      // The one refusal comes from the narrowing call with the unknown flag. As its bytes are
      // still right, the conversion must have asked again without the flag; the widening call sets
      // no such flag.
      EXPECT_EQ(system.refused, flagKnown ? 0 : 1);
    }
  }
  // No best fit: a letter the code page lacks is '?', not its look-alike.
  FakeCodePageSystem sjis;
  sjis.ansi = 932;
  ScopedCodePageSystem scope(sjis);
  EXPECT_EQ(Narrow(u"\u0141x", kCodecAnsi | kCodecNoBestFit | '?'), "?x");
}

TEST(CodePageSystems, CutsFallBetweenWholeCharacters) {
  struct Case {
    uint32_t codePage;
    std::string text;
    uint32_t limit;
    int32_t length;
  } cases[] = {
      {1252, "ab\xe9\xe9", 3, 3},
      {932, "ab\x93\xfa\x96\x7b", 5, 4},       // not between the lead and trail byte of the second
      {932, "ab\x93\xfa\x96\x7b", 3, 2},
      {932, "ab\x93\xfa\x96\x7b", 6, 6},
      {932, "ab\x93\xfa\x96\x7b", 100, 6},
      {932, "\x82\xa0\x93\x93" "A", 4, 4},  // 0x93 as a trail byte is no lead byte
      {932, "\x82\xa0\x93\x93" "A", 3, 2},
      {932, "ab\xb1\xb2", 3, 3},          // half-width katakana are single bytes
      {932, "ab\x93", 3, 3},              // a lead byte before the terminator: nothing is cut
      {936, "\xd6\xd0\xce\xc4", 3, 2},
      {949, "a\xc7\xd1", 2, 1},
      {950, "\xa4\xa4\xa4\xe5", 1, 0},
      {65001, "a\xc3\xa9", 2, 1},
      {65001, "a\xe6\x97\xa5" "b", 3, 1},
      {65001, "a\xe6\x97\xa5" "b", 4, 4},
      {65001, "\xf0\x9f\x98\x80", 3, 0},
      {65001, "\x80\x80\x80\x80\x80", 3, 3},  // no sequence to keep whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code page " + std::to_string(c.codePage) + ", limit " + std::to_string(c.limit));
    FakeCodePageSystem system;
    system.ansi = c.codePage;
    ScopedCodePageSystem scope(system);
    // The limit is in bytes and the result is the longest prefix of whole characters within it.
    // For "ab" and two double-byte characters with limit 5, the first pair ends at 4 and the
    // second would end at 6, so the answer is 4.
    EXPECT_EQ(StrWholeLengthA(c.text.c_str(), c.limit), c.length);
    char copy[16];
    // The filler makes a missing terminator or a stray byte show up in the string comparison
    // below.
    memset(copy, '#', sizeof copy);
    // Capacity includes the terminator, hence limit + 1, and is capped at the 16 bytes of copy. A
    // limit of 5 gives 6; a limit of 100 gives 16.
    int32_t capacity = static_cast<int32_t>(c.limit < 15 ? c.limit + 1 : 16);
    // A cut that stops short of the capacity is the same for the copy. Otherwise the length is
    // taken again for the room available, one byte less than the capacity.
    int32_t expected = c.length < capacity - 1 ? c.length : StrWholeLengthA(c.text.c_str(), capacity - 1);
    EXPECT_EQ(StrCopyWholeA(copy, c.text.c_str(), capacity), expected);
    EXPECT_EQ(std::string(copy), c.text.substr(0, static_cast<size_t>(expected)));
  }
  EXPECT_EQ(StrWholeLengthA(nullptr, 5), 0);
  char untouched[4] = "xyz";
  // With capacity 0 there is no room even for a terminator, so the destination must stay as it
  // was.
  EXPECT_EQ(StrCopyWholeA(untouched, "abc", 0), 0);
  EXPECT_STREQ(untouched, "xyz");
  EXPECT_EQ(StrCopyWholeA(nullptr, "abc", 4), 0);
}
}  // namespace

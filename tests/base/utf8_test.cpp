// UTF-8 codec: the documented cases, the conversions that reach it, and the ASCII word path against the character path.
#include "base/utf8.h"
#include "base/utf8_blocks.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "base/str.h"
#include "guard_page.h"
#include "hex_dump.h"
#include "leak_check.h"
#include "utf8_paths.h"

namespace {

const char16_t kGuardUnit = 0xCDCD;
const char kGuardByte = '\xCD';
const int32_t kGuards = 16;

// Source texts are placed at an offset inside an 8-byte aligned block, so that a case sees every
// alignment the word path distinguishes; the word path needs a run of eight ASCII characters first.
// A text given with its length is followed by ASCII letters, not by a terminator, so that a word
// read past the length shows in the output.
template <typename Unit>
class Placed {
 public:
  Placed(const std::basic_string<Unit>& text, size_t offsetBytes, bool terminated) {
    const size_t kTrail = 8;
    store_.resize((text.size() + kTrail) * sizeof(Unit) + offsetBytes + 8);
    uintptr_t base = reinterpret_cast<uintptr_t>(store_.data());
    uint8_t* start = store_.data() + ((8 - base % 8) % 8) + offsetBytes;
    std::basic_string<Unit> placed = text + std::basic_string<Unit>(kTrail, static_cast<Unit>('Z'));
    if (terminated) placed[text.size()] = 0;
    memcpy(start, placed.data(), placed.size() * sizeof(Unit));
    text_ = reinterpret_cast<const Unit*>(start);
  }
  const Unit* get() const { return text_; }

 private:
  std::vector<uint8_t> store_;
  const Unit* text_ = nullptr;
};

const std::string kAscii24 = "abcdefghijklmnopqrstuvwx";

// Every case runs through every path, at every source alignment, in counting mode and into a buffer
// of the given capacity with guard units behind it.
TEST(Utf8Decode, GivesTheDocumentedUnitsAndCounts) {
  struct Case {
    std::string source;
    int32_t length;  // -1: up to and including the terminator
    int32_t capacity;
    std::u16string expected;  // every unit written
    int32_t counted;          // counting mode
  } cases[] = {
      {"A", -1, 8, std::u16string(u"A", 2), 2},
      {"\xE2\x82\xAC", 3, 8, u"\x20AC", 1},
      {"\xE2\x82\xAC", -1, 8, std::u16string(u"\x20AC", 2), 2},
      {"\xF0\x9F\x98\x80", 4, 8, u"\xD83D\xDE00", 2},
      {"\xC3\xA9", 2, 8, u"\x00E9", 1},
      {"\x41\xFF\x42", 3, 8, u"A", 1},  // an invalid lead byte ends decoding
      {"\x41\x80\x42", 3, 8, u"A", 1},  // so does a following byte in lead position
      {"\x41\xF8\x42", 3, 8, u"A", 1},
      {"\xC3", 1, 8, u"", 0},              // truncated sequence
      {"ab\xE2\x82", 4, 8, u"ab", 2},      // truncated at the end of the given length
      {"ab\xE2\x41\xAC", 5, 8, u"ab", 2},  // following byte outside 80-BF
      {"abcde", 5, 2, u"ab", 5},
      {"\xF0\x9F\x98\x80", 4, 1, u"\xD83D", 2},              // a pair cut by the capacity keeps its high unit
      {"\xC0\x80\x41", 3, 8, std::u16string(u"\0A", 2), 2},  // overlong forms decode as they come
      {"\xED\xA0\x80", 3, 8, u"\xD800", 1},                  // an encoded surrogate passes
      {"\xF4\x8F\xBF\xBF", 4, 8, u"\xDBFF\xDFFF", 2},
      {"\xF4\x90\x80\x81", 4, 8, u"\x0001", 1},  // above U+10FFFF: its low 16 bits
      {"\xF7\xBF\xBF\xBF", 4, 8, u"\xFFFF", 1},
      {std::string("ab\0cd", 5), 5, 8, std::u16string(u"ab\0", 3), 3},  // a 0 byte ends decoding
      {kAscii24 + std::string("\0yz", 3), 27, 40, std::u16string(u"abcdefghijklmnopqrstuvwx\0", 25), 25},
      {kAscii24 + "\xC3\xA9" + kAscii24, -1, 60,
       u"abcdefghijklmnopqrstuvwx\x00E9"
       u"abcdefghijklmnopqrstuvwx" +
           std::u16string(1, 0),
       50},
      {kAscii24, 24, 13, u"abcdefghijklm", 24},  // capacity cut inside an ASCII run
      {kAscii24 + "\xFF" + kAscii24, 49, 60, u"abcdefghijklmnopqrstuvwx", 24},
      {"", -1, 8, std::u16string(1, 0), 1},
      {"abc", 0, 8, u"", 0},
  };
  for (const Case& c : cases) {
    for (const DecodePath& path : DecodePaths()) {
      for (size_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(testing::Message() << path.name << " of " << HexBytes(c.source) << ", length " << c.length
                                        << ", capacity " << c.capacity << ", offset " << offset);
        Placed<char> source(c.source, offset, c.length < 0);
        EXPECT_EQ(path.decode(source.get(), c.length, nullptr, 0, kCodecUtf8), c.counted) << "counting mode";
        std::vector<char16_t> buffer(c.capacity + kGuards, kGuardUnit);
        int32_t written = path.decode(source.get(), c.length, buffer.data(), c.capacity, kCodecUtf8);
        ASSERT_GE(written, 0);
        ASSERT_LE(written, c.capacity);
        EXPECT_EQ(HexUnits(buffer.data(), written), HexUnits(c.expected));
        for (size_t k = written; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], kGuardUnit) << "unit " << k << " written";
      }
    }
  }
}

TEST(Utf8Encode, GivesTheDocumentedBytesAndCounts) {
  std::u16string ascii24(kAscii24.begin(), kAscii24.end());
  struct Case {
    std::u16string source;
    int32_t length;
    int32_t capacity;
    std::string expected;
    int32_t counted;
  } cases[] = {
      {u"A", -1, 8, std::string("A", 2), 2},
      {u"\x00E9", 1, 8, "\xC3\xA9", 2},
      {u"\x07FF\x0800", 2, 8, "\xDF\xBF\xE0\xA0\x80", 5},
      {u"\x20AC\xFFFF", 2, 8, "\xE2\x82\xAC\xEF\xBF\xBF", 6},
      {u"\xD83D\xDE00", 2, 8, "\xF0\x9F\x98\x80", 4},
      {u"\xDBFF\xDFFF", 2, 8, "\xF4\x8F\xBF\xBF", 4},
      {u"\xDC00", 1, 8, "\xED\xB0\x80", 3},  // a lone low surrogate stands alone
      {u"\xD83D\x0041", 2, 8, "A", 1},       // a lone high surrogate is dropped
      {u"\xD83D\xE000", 2, 8, "\xEE\x80\x80", 3},
      {u"\xD7FF\xDBFF\xDC00\xE000", 4, 16, "\xED\x9F\xBF\xF4\x8F\xB0\x80\xEE\x80\x80", 10},  // the ends of the ranges
      {u"\xD83D\xD83D\xDE00", 3, 8, "\xF0\x9F\x98\x80", 4},  // only the last of two highs pairs
      {u"a\xD83D", 2, 8, "a", 1},
      {u"\x00E9", 1, 1, "", 2},  // a sequence that does not fit ends it
      {u"ab\x20AC", 3, 4, "ab", 5},
      {u"\xD83D\xDE00", 2, 3, "", 4},
      {u"abc", -1, 3, "abc", 4},                                        // no room for the terminator
      {std::u16string(u"ab\0cd", 5), 5, 8, std::string("ab\0", 3), 3},  // a 0 unit ends encoding
      {ascii24 + std::u16string(u"\0yz", 3), 27, 40, kAscii24 + std::string(1, 0), 25},
      {ascii24 + u"\x00E9" + ascii24, -1, 60, kAscii24 + "\xC3\xA9" + kAscii24 + std::string(1, 0), 51},
      {ascii24, 24, 13, "abcdefghijklm", 24},
      {ascii24 + u"\xD83D" + ascii24, 49, 60, kAscii24 + kAscii24, 48},
      {u"", -1, 8, std::string(1, 0), 1},
      {u"abc", 0, 8, "", 0},
  };
  for (const Case& c : cases) {
    for (const EncodePath& path : EncodePaths()) {
      for (size_t offset = 0; offset < 8; offset += sizeof(char16_t)) {
        SCOPED_TRACE(testing::Message() << path.name << " of " << HexUnits(c.source) << ", length " << c.length
                                        << ", capacity " << c.capacity << ", offset " << offset);
        Placed<char16_t> source(c.source, offset, c.length < 0);
        EXPECT_EQ(path.encode(source.get(), c.length, nullptr, 0, kCodecUtf8), c.counted) << "counting mode";
        std::vector<char> buffer(c.capacity + kGuards, kGuardByte);
        int32_t written = path.encode(source.get(), c.length, buffer.data(), c.capacity, kCodecUtf8);
        ASSERT_GE(written, 0);
        ASSERT_LE(written, c.capacity);
        EXPECT_EQ(HexBytes(buffer.data(), written), HexBytes(c.expected));
        for (size_t k = written; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], kGuardByte) << "byte " << k << " written";
      }
    }
  }
}

// The replacing form: each ill-formed sequence is one U+FFFD for its first byte and decoding goes
// on at the next byte; a 0 byte, the end and a full destination end it as in the plain form.
TEST(Utf8Decode, ReplacesIllFormedSequencesWhenTheCodecAsks) {
  const TextCodec codec = kCodecUtf8 | kCodecReplaceIllFormed;
  struct Case {
    std::string source;
    int32_t length;  // -1: up to and including the terminator
    int32_t capacity;
    std::u16string expected;
    int32_t counted;
  } cases[] = {
      {"\xC0\x80" "A", 3, 8, u"\xFFFD\xFFFD" u"A", 3},      // an overlong form: each byte replaced
      {"\xED\xA0\x80", 3, 8, u"\xFFFD\xFFFD\xFFFD", 3},    // an encoded surrogate
      {"\xF4\x90\x80\x81", 4, 8, u"\xFFFD\xFFFD\xFFFD\xFFFD", 4},  // above U+10FFFF
      {"ab\xE2\x82", 4, 8, u"ab\xFFFD\xFFFD", 4},            // truncated at the given length
      {"\xE2" "A\xAC", 3, 8, u"\xFFFD" u"A\xFFFD", 3},        // a following byte missing
      {"\x41\xFF\xF8\x42", 4, 8, u"A\xFFFD\xFFFD" u"B", 4},  // leads no sequence has
      {"\xF0\x9F\x98\x80\xC3\xA9", 6, 8, u"\xD83D\xDE00\x00E9", 3},  // well-formed text as it is
      {"\xF0\x9F\x98\x80", 4, 1, u"\xD83D", 2},           // a pair cut by the capacity keeps its high unit
      {"\xFF\xFF\xFF", 3, 2, u"\xFFFD\xFFFD", 3},
      {std::string("a\xFF\0b", 4), 4, 8, std::u16string(u"a\xFFFD\0", 3), 3},  // a 0 byte still ends it
      {"\xFF", -1, 8, std::u16string(u"\xFFFD\0", 2), 2},
      {kAscii24 + "\xFF" + kAscii24, 49, 60, u"abcdefghijklmnopqrstuvwx\xFFFD" u"abcdefghijklmnopqrstuvwx", 49},
      {"abc", 0, 8, u"", 0},
  };
  for (const Case& c : cases) {
    for (const DecodePath& path : DecodePaths()) {
      SCOPED_TRACE(testing::Message() << path.name << " of " << HexBytes(c.source) << ", length " << c.length
                                      << ", capacity " << c.capacity);
      Placed<char> source(c.source, 1, c.length < 0);
      EXPECT_EQ(path.decode(source.get(), c.length, nullptr, 0, codec), c.counted) << "counting mode";
      std::vector<char16_t> buffer(c.capacity + kGuards, kGuardUnit);
      int32_t written = path.decode(source.get(), c.length, buffer.data(), c.capacity, codec);
      EXPECT_EQ(HexUnits(buffer.data(), written), HexUnits(c.expected));
      for (size_t k = written; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], kGuardUnit) << "unit " << k << " written";
    }
  }
}

TEST(Utf8DecodeScalar, WellFormedSequencesOrOneReplacedByte) {
  struct Case {
    std::string bytes;
    uint32_t available;
    uint32_t value;
    uint32_t used;
  } cases[] = {
      {"", 0, 0xFFFD, 1},
      {"A", 1, 0x41, 1},
      {std::string(1, '\0'), 1, 0, 1},
      {"\xC2\x80", 2, 0x80, 2},
      {"\xC1\xBF", 2, 0xFFFD, 1},  // overlong
      {"\xE0\x9F\xBF", 3, 0xFFFD, 1},
      {"\xEF\xBF\xBF", 3, 0xFFFF, 3},
      {"\xED\x9F\xBF", 3, 0xD7FF, 3},
      {"\xED\xA0\x80", 3, 0xFFFD, 1},  // a surrogate
      {"\xF0\x90\x80\x80", 4, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
      {"\xF4\x90\x80\x80", 4, 0xFFFD, 1},
      {"\xF5\x80\x80\x80", 4, 0xFFFD, 1},
      {"\xE2\x82\xAC", 2, 0xFFFD, 1},  // the third byte is beyond what is available
      {"\xE2\x82\x41", 3, 0xFFFD, 1},
      {"\x80", 1, 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexBytes(c.bytes));
    uint32_t used = 99;
    EXPECT_EQ(Utf8DecodeScalar(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.available, &used), c.value);
    EXPECT_EQ(used, c.used);
  }
}

TEST(Utf8Encode, ReplacesLoneSurrogatesWhenTheCodecAsks) {
  const TextCodec codec = kCodecUtf8 | kCodecReplaceLoneSurrogates;
  struct Case {
    std::u16string source;
    int32_t capacity;
    std::string expected;
    int32_t counted;
  } cases[] = {
      {u"\xDC00", 8, "\xEF\xBF\xBD", 3},                       // a lone low surrogate
      {u"\xD83D\x0041", 8, "\xEF\xBF\xBD" "A", 4},              // a high one before a character
      {u"a\xD83D", 8, "a\xEF\xBF\xBD", 4},                     // a high one at the end
      {u"\xD83D\xD83D\xDE00", 8, "\xEF\xBF\xBD\xF0\x9F\x98\x80", 7},  // the first of two highs
      {u"\xDE00\xD83D", 8, "\xEF\xBF\xBD\xEF\xBF\xBD", 6},       // low before high: two lone ones
      {u"\xD83D\xDE00", 8, "\xF0\x9F\x98\x80", 4},               // a pair stays a pair
      {u"\xD7FF\xE000\xFFFD", 16, "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD", 9},  // beside the range
      {u"ab\xD83D", 4, "ab", 5},                                // a replacement that does not fit ends it
      {u"\xDC00" + std::u16string(24, u'x') + u"\xD800", 40,
       "\xEF\xBF\xBD" + std::string(24, 'x') + "\xEF\xBF\xBD", 30},  // around the ASCII words
  };
  for (const Case& c : cases) {
    for (const EncodePath& path : EncodePaths()) {
      SCOPED_TRACE(testing::Message() << path.name << " of " << HexUnits(c.source) << ", capacity " << c.capacity);
      const int32_t length = static_cast<int32_t>(c.source.size());
      EXPECT_EQ(path.encode(c.source.data(), length, nullptr, 0, codec), c.counted) << "counting mode";
      std::vector<char> buffer(c.capacity + kGuards, kGuardByte);
      int32_t written = path.encode(c.source.data(), length, buffer.data(), c.capacity, codec);
      ASSERT_GE(written, 0);
      EXPECT_EQ(HexBytes(buffer.data(), written), HexBytes(c.expected));
      for (size_t k = written; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], kGuardByte) << "byte " << k << " written";
    }
  }
}

TEST(Utf8, NullArgumentsGiveZero) {
  char16_t wide[4] = {kGuardUnit, kGuardUnit, kGuardUnit, kGuardUnit};
  char narrow[4] = {kGuardByte, kGuardByte, kGuardByte, kGuardByte};
  for (const DecodePath& path : DecodePaths()) {
    EXPECT_EQ(path.decode(nullptr, -1, wide, 4, kCodecUtf8), 0) << path.name;
    EXPECT_EQ(path.decode(nullptr, 5, nullptr, 0, kCodecUtf8), 0) << path.name;
    EXPECT_EQ(path.decode("abc", -1, nullptr, 4, kCodecUtf8), 0) << path.name << ": null destination, capacity 4";
  }
  for (const EncodePath& path : EncodePaths()) {
    EXPECT_EQ(path.encode(nullptr, -1, narrow, 4, kCodecUtf8), 0) << path.name;
    EXPECT_EQ(path.encode(nullptr, 5, nullptr, 0, kCodecUtf8), 0) << path.name;
    EXPECT_EQ(path.encode(u"abc", -1, nullptr, 4, kCodecUtf8), 0) << path.name << ": null destination, capacity 4";
  }
  EXPECT_EQ(HexUnits(wide, 4), "CDCD CDCD CDCD CDCD");
  EXPECT_EQ(HexBytes(narrow, 4), "CD CD CD CD");
}

// A negative capacity is refused like a null destination with room: 0, with nothing written.
TEST(Utf8, NegativeCapacityGivesZeroAndWritesNothing) {
  for (int32_t capacity : {-1, -8}) {
    char16_t wide[8];
    char narrow[8];
    for (char16_t& unit : wide) unit = kGuardUnit;
    memset(narrow, kGuardByte, sizeof narrow);
    for (const DecodePath& path : DecodePaths()) {
      SCOPED_TRACE(testing::Message() << path.name << ", capacity " << capacity);
      EXPECT_EQ(path.decode("abc\xC3\xA9", -1, wide, capacity, kCodecUtf8), 0);
      EXPECT_EQ(path.decode("abc\xC3\xA9", -1, nullptr, capacity, kCodecUtf8), 0) << "not a count";
    }
    for (const EncodePath& path : EncodePaths()) {
      SCOPED_TRACE(testing::Message() << path.name << ", capacity " << capacity);
      EXPECT_EQ(path.encode(u"abc\x00E9", -1, narrow, capacity, kCodecUtf8), 0);
      EXPECT_EQ(path.encode(u"abc\x00E9", -1, nullptr, capacity, kCodecUtf8), 0) << "not a count";
    }
    EXPECT_EQ(HexUnits(wide, 8), "CDCD CDCD CDCD CDCD CDCD CDCD CDCD CDCD");
    EXPECT_EQ(HexBytes(narrow, 8), "CD CD CD CD CD CD CD CD");
  }
}

// Only -1 means "up to the terminator"; other negative lengths convert nothing and measure nothing.
// The texts end at an inaccessible page without a terminator, so a length scan would fault.
TEST(Utf8, LengthsBelowMinusOneGiveZeroWithoutReading) {
  GuardPage guard;
  ASSERT_TRUE(guard.ok());
  char* narrowText = reinterpret_cast<char*>(guard.End()) - 3;
  memcpy(narrowText, "abc", 3);
  char16_t wide[8];
  char narrow[8];
  for (int32_t length : {-2, -100, INT32_MIN}) {
    for (const DecodePath& path : DecodePaths()) {
      EXPECT_EQ(path.decode(narrowText, length, nullptr, 0, kCodecUtf8), 0) << path.name << ", length " << length;
      EXPECT_EQ(path.decode(narrowText, length, wide, 8, kCodecUtf8), 0) << path.name << ", length " << length;
    }
  }
  char16_t* wideText = reinterpret_cast<char16_t*>(guard.End()) - 3;
  for (int k = 0; k < 3; ++k) wideText[k] = u'a';
  for (int32_t length : {-2, -100, INT32_MIN}) {
    for (const EncodePath& path : EncodePaths()) {
      EXPECT_EQ(path.encode(wideText, length, nullptr, 0, kCodecUtf8), 0) << path.name << ", length " << length;
      EXPECT_EQ(path.encode(wideText, length, narrow, 8, kCodecUtf8), 0) << path.name << ", length " << length;
    }
  }
}

// Runs of ASCII that end at an inaccessible page: a word read past the given length faults.
TEST(Utf8, WordPathReadsNothingPastTheGivenLength) {
  GuardPage guard;
  ASSERT_TRUE(guard.ok());
  char16_t wide[64];
  char narrow[64];
  for (int32_t length = 1; length <= 40; ++length) {
    char* text = reinterpret_cast<char*>(guard.End() - length);
    memset(text, 'a', length);
    EXPECT_EQ(Utf8Decode(text, length, nullptr, 0, kCodecUtf8), length);
    EXPECT_EQ(Utf8Decode(text, length, wide, 64, kCodecUtf8), length);
    if (length % 2 == 0) {
      char16_t* units = reinterpret_cast<char16_t*>(guard.End() - length);
      for (int32_t k = 0; k < length / 2; ++k) units[k] = u'a';
      EXPECT_EQ(Utf8Encode(units, length / 2, nullptr, 0, kCodecUtf8), length / 2);
      EXPECT_EQ(Utf8Encode(units, length / 2, narrow, 64, kCodecUtf8), length / 2);
    }
  }
}

class Utf8Conv : public LeakCheckTest {};

// A text long enough for the word path, with every width of sequence, through the public conversions.
TEST_F(Utf8Conv, ConversionsOfKindUtf8UseTheCodec) {
  const std::string narrow =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln, long enough to be read in words: \xE6\x9D\xB1\xE4\xBA\xAC "
      "\xF0\x9F\x98\x80 and the end";
  const std::u16string wide =
      u"Gr\x00FC\x00DF"
      "e aus K\x00F6ln, long enough to be read in words: \x6771\x4EAC \xD83D\xDE00 and the end";
  const int32_t narrowLength = static_cast<int32_t>(narrow.size());
  const int32_t wideLength = static_cast<int32_t>(wide.size());

  ASSERT_EQ(ConvToWide(narrow.c_str(), -1, nullptr, 0, kCodecUtf8), wideLength + 1);
  std::vector<char16_t> units(wideLength + 1 + kGuards, kGuardUnit);
  ASSERT_EQ(ConvToWide(narrow.c_str(), narrowLength, units.data(), wideLength, kCodecUtf8), wideLength);
  EXPECT_EQ(HexUnits(units.data(), wideLength), HexUnits(wide));
  EXPECT_EQ(units[wideLength], kGuardUnit) << "no terminator without one in the source";

  ASSERT_EQ(ConvToNarrow(wide.c_str(), -1, nullptr, 0, kCodecUtf8 | '?'), narrowLength + 1);
  std::vector<char> bytes(narrowLength + 1 + kGuards, kGuardByte);
  ASSERT_EQ(ConvToNarrow(wide.c_str(), -1, bytes.data(), narrowLength + 1, kCodecUtf8), narrowLength + 1);
  EXPECT_EQ(HexBytes(bytes.data(), narrowLength + 1), HexBytes(narrow.c_str(), narrowLength + 1));
  EXPECT_EQ(bytes[narrowLength + 1], kGuardByte);

  int32_t size = -7;
  char16_t* dupWide = ConvDupWide(narrow.c_str(), -1, kCodecUtf8, &size, 0, -1);
  ASSERT_NE(dupWide, nullptr);
  EXPECT_EQ(size, wideLength + 1);
  EXPECT_EQ(HexUnits(dupWide, size), HexUnits(wide.c_str(), wideLength + 1));
  MemFree(dupWide);

  size = -7;
  dupWide = ConvDupWide(narrow.c_str(), narrowLength, kCodecUtf8, &size, 0, 14);  // cuts the sequence of U+00F6
  ASSERT_NE(dupWide, nullptr);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(HexUnits(dupWide, size), HexUnits(wide.substr(0, 11) + std::u16string(1, 0)));
  MemFree(dupWide);

  size = -7;
  char* dupNarrow = ConvDupNarrow(wide.c_str(), wideLength, kCodecUtf8, &size, 0, -1);
  ASSERT_NE(dupNarrow, nullptr);
  EXPECT_EQ(size, narrowLength + 1);
  EXPECT_EQ(HexBytes(dupNarrow, size), HexBytes(narrow.c_str(), narrowLength + 1));
  MemFree(dupNarrow);
}

// Random texts made of the pieces that matter to the word path: ASCII runs of every length around
// the word and run thresholds, 2-, 3- and 4-byte sequences, and now and then an invalid or
// truncated sequence or a 0 byte.
std::string RandomNarrow(std::mt19937& random) {
  std::string text;
  const int pieces = std::uniform_int_distribution<int>(1, 8)(random);
  for (int p = 0; p < pieces; ++p) {
    const int kind = std::uniform_int_distribution<int>(0, 99)(random);
    if (kind < 45) {
      const int run = std::uniform_int_distribution<int>(1, 24)(random);
      for (int k = 0; k < run; ++k) text += static_cast<char>(std::uniform_int_distribution<int>(1, 0x7F)(random));
    } else if (kind < 60) {
      const uint32_t value = std::uniform_int_distribution<uint32_t>(0x80, 0x7FF)(random);
      text += static_cast<char>(0xC0 | (value >> 6));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else if (kind < 75) {
      const uint32_t value = std::uniform_int_distribution<uint32_t>(0x800, 0xFFFF)(random);
      text += static_cast<char>(0xE0 | (value >> 12));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else if (kind < 88) {
      // Now and then above U+10FFFF, which decodes to its low 16 bits.
      const uint32_t value = std::uniform_int_distribution<uint32_t>(0x10000, 0x13FFFF)(random);
      text += static_cast<char>(0xF0 | (value >> 18));
      text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else if (kind < 93) {
      const char invalid[] = {'\x80', '\xBF', '\xF8', '\xFF'};
      text += invalid[std::uniform_int_distribution<int>(0, 3)(random)];
    } else if (kind < 97) {
      text += "\xE2\x82";
      if (kind & 1) text += 'a';  // a following byte outside 80-BF
    } else {
      text += '\0';
    }
  }
  return text;
}

std::u16string RandomWide(std::mt19937& random) {
  std::u16string text;
  const int pieces = std::uniform_int_distribution<int>(1, 8)(random);
  for (int p = 0; p < pieces; ++p) {
    const int kind = std::uniform_int_distribution<int>(0, 99)(random);
    if (kind < 45) {
      const int run = std::uniform_int_distribution<int>(1, 24)(random);
      for (int k = 0; k < run; ++k) text += static_cast<char16_t>(std::uniform_int_distribution<int>(1, 0x7F)(random));
    } else if (kind < 60) {
      text += static_cast<char16_t>(std::uniform_int_distribution<int>(0x80, 0x7FF)(random));
    } else if (kind < 75) {
      char16_t unit;
      do {
        unit = static_cast<char16_t>(std::uniform_int_distribution<int>(0x800, 0xFFFF)(random));
      } while (unit >= 0xD800 && unit <= 0xDFFF);
      text += unit;
    } else if (kind < 88) {
      const uint32_t value = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(random);
      text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else if (kind < 93) {
      text += static_cast<char16_t>(std::uniform_int_distribution<int>(0xD800, 0xDBFF)(random));  // lone high
    } else if (kind < 97) {
      text += static_cast<char16_t>(std::uniform_int_distribution<int>(0xDC00, 0xDFFF)(random));  // lone low
    } else {
      text += u'\0';
    }
  }
  return text;
}

// Plain models of the two conversions as described, written for clarity, not speed: decoding goes
// through a queue of up to four units between reading and output.
int32_t ModelDecode(const char* source, int32_t length, char16_t* destination, int32_t capacity, TextCodec) {
  if (!source) return 0;
  if (length < 0) length = static_cast<int32_t>(strlen(source)) + 1;
  if (!destination) {
    if (capacity > 0) return 0;
    capacity = 0x7FFFFFFF;
  }
  if (length < 1) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(source);
  std::vector<char16_t> queue;
  int32_t position = 0, count = 0;
  bool reading = true;
  for (;;) {
    while (reading && position < length && queue.size() < 4) {
      const uint32_t lead = bytes[position];
      if (lead == 0) {
        queue.push_back(0);
        reading = false;
        break;
      }
      int32_t following = lead < 0x80 ? 0 : lead < 0xC0 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : -1;
      if (following < 0 || following > length - position - 1) {
        reading = false;
        break;
      }
      uint32_t value = following == 0 ? lead : lead & (0x3F >> following);
      bool valid = true;
      for (int32_t k = 1; k <= following; ++k) {
        valid = valid && (bytes[position + k] & 0xC0) == 0x80;
        value = (value << 6) | (bytes[position + k] & 0x3F);
      }
      if (!valid) {
        reading = false;
        break;
      }
      position += following + 1;
      if (value >= 0x10000 && value <= 0x10FFFF) {
        queue.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
        queue.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
      } else {
        queue.push_back(static_cast<char16_t>(value));
      }
    }
    if (queue.empty()) return count;
    for (char16_t unit : queue) {
      if (count == capacity) return count;
      if (destination) destination[count] = unit;
      ++count;
    }
    queue.clear();
  }
}

// With kCodecReplaceLoneSurrogates a lone surrogate of either kind is U+FFFD; without it a lone
// high one is dropped and a lone low one written as its own three bytes.
int32_t ModelEncode(const char16_t* source, int32_t length, char* destination, int32_t capacity, TextCodec codec) {
  if (!source) return 0;
  if (length < 0) length = static_cast<int32_t>(std::u16string(source).size()) + 1;
  if (!destination) {
    if (capacity > 0) return 0;
    capacity = 0x7FFFFFFF;
  }
  if (length < 1) return 0;
  const bool replace = (codec & kCodecReplaceLoneSurrogates) != 0;
  auto three = [](uint32_t unit) {
    return std::string{static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (unit & 0x3F))};
  };
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (count >= capacity) return count;
    const uint32_t unit = source[i];
    if (unit == 0) {
      if (destination) destination[count] = 0;
      return count + 1;
    }
    std::string bytes;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const uint32_t next = i + 1 < length ? source[i + 1] : 0;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        const uint32_t value = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        bytes = {static_cast<char>(0xF0 | (value >> 18)), static_cast<char>(0x80 | ((value >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((value >> 6) & 0x3F)), static_cast<char>(0x80 | (value & 0x3F))};
        if (static_cast<int32_t>(bytes.size()) > capacity - count) return count;
        ++i;
      } else if (replace) {
        bytes = three(0xFFFD);
      } else {
        continue;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      bytes = three(replace ? 0xFFFD : unit);
    } else if (unit < 0x80) {
      bytes = {static_cast<char>(unit)};
    } else if (unit < 0x800) {
      bytes = {static_cast<char>(0xC0 | (unit >> 6)), static_cast<char>(0x80 | (unit & 0x3F))};
    } else {
      bytes = three(unit);
    }
    if (static_cast<int32_t>(bytes.size()) > capacity - count) return count;
    if (destination) memcpy(destination + count, bytes.data(), bytes.size());
    count += static_cast<int32_t>(bytes.size());
  }
  return count;
}

const uint32_t kSeed = 20240611;
const int kRandomTexts = 400;

// Every path and the model into identically guarded buffers: same count,
// same units, nothing past the capacity.
void ExpectSameDecoding(const char* source, int32_t length, int32_t capacity) {
  std::vector<char16_t> expected(capacity + kGuards, kGuardUnit);
  const int32_t count = ModelDecode(source, length, expected.data(), capacity, kCodecUtf8);
  for (const DecodePath& path : DecodePaths()) {
    std::vector<char16_t> buffer(capacity + kGuards, kGuardUnit);
    ASSERT_EQ(path.decode(source, length, buffer.data(), capacity, kCodecUtf8), count)
        << path.name << ", capacity " << capacity;
    if (memcmp(buffer.data(), expected.data(), buffer.size() * sizeof(char16_t)) != 0) {
      FAIL() << path.name << ", capacity " << capacity << ": " << HexUnits(buffer.data(), capacity + kGuards)
             << ", expected " << HexUnits(expected.data(), capacity + kGuards);
    }
  }
  for (int32_t k = capacity; k < capacity + kGuards; ++k) ASSERT_EQ(expected[k], kGuardUnit) << "the model";
}

void ExpectSameEncoding(const char16_t* source, int32_t length, int32_t capacity, TextCodec codec = kCodecUtf8) {
  std::vector<char> expected(capacity + kGuards, kGuardByte);
  const int32_t count = ModelEncode(source, length, expected.data(), capacity, codec);
  for (const EncodePath& path : EncodePaths()) {
    std::vector<char> buffer(capacity + kGuards, kGuardByte);
    ASSERT_EQ(path.encode(source, length, buffer.data(), capacity, codec), count)
        << path.name << ", capacity " << capacity << ", codec " << codec;
    if (memcmp(buffer.data(), expected.data(), buffer.size()) != 0) {
      FAIL() << path.name << ", capacity " << capacity << ": " << HexBytes(buffer.data(), capacity + kGuards)
             << ", expected " << HexBytes(expected.data(), capacity + kGuards);
    }
  }
  for (int32_t k = capacity; k < capacity + kGuards; ++k) ASSERT_EQ(expected[k], kGuardByte) << "the model";
}

TEST(Utf8Decode, WordAndCharacterPathsMatchTheModelOnRandomTexts) {
  std::mt19937 random(kSeed);
  for (int n = 0; n < kRandomTexts; ++n) {
    const std::string text = RandomNarrow(random);
    const int32_t length = static_cast<int32_t>(text.size());
    for (size_t offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", text " << n << ": " << HexBytes(text) << ", offset "
                                      << offset);
      for (int32_t given : {length, -1}) {
        Placed<char> source(text, offset, given < 0);
        const int32_t counted = ModelDecode(source.get(), given, nullptr, 0, kCodecUtf8);
        ASSERT_EQ(Utf8Decode(source.get(), given, nullptr, 0, kCodecUtf8), counted)
            << "counting mode, length " << given;
        ASSERT_EQ(Utf8DecodeByCharacter(source.get(), given, nullptr, 0, kCodecUtf8), counted)
            << "counting mode, length " << given;
        for (int32_t capacity = 0; capacity <= counted + 1; ++capacity) {
          ASSERT_NO_FATAL_FAILURE(ExpectSameDecoding(source.get(), given, capacity)) << "length " << given;
        }
      }
    }
  }
}

TEST(Utf8Encode, WordAndCharacterPathsMatchTheModelOnRandomTexts) {
  std::mt19937 random(kSeed);
  for (int n = 0; n < kRandomTexts; ++n) {
    const std::u16string text = RandomWide(random);
    const int32_t length = static_cast<int32_t>(text.size());
    // A UTF-16 text starts at an even address: these are all the positions it can take to an 8-byte boundary.
    for (size_t offset = 0; offset < 8; offset += sizeof(char16_t)) {
      SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", text " << n << ": " << HexUnits(text) << ", offset "
                                      << offset);
      for (int32_t given : {length, -1}) {
        Placed<char16_t> source(text, offset, given < 0);
        for (TextCodec codec : {TextCodec(kCodecUtf8), TextCodec(kCodecUtf8 | kCodecReplaceLoneSurrogates)}) {
          const int32_t counted = ModelEncode(source.get(), given, nullptr, 0, codec);
          ASSERT_EQ(Utf8Encode(source.get(), given, nullptr, 0, codec), counted)
              << "counting mode, length " << given << ", codec " << codec;
          ASSERT_EQ(Utf8EncodeByCharacter(source.get(), given, nullptr, 0, codec), counted)
              << "counting mode, length " << given << ", codec " << codec;
          for (int32_t capacity = 0; capacity <= counted + 1; ++capacity) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameEncoding(source.get(), given, capacity, codec)) << "length " << given;
          }
        }
      }
    }
  }
}

// Long texts of the characters the block paths take (1 to 3 bytes) in runs of one width and mixed,
// broken now and then by what they leave to the scalar steps: a 4-byte sequence, an invalid or
// truncated one, a 0. The breaks fall at every place of a block, and the capacity ends anywhere.
std::string LongNarrow(std::mt19937& random) {
  std::string text;
  const int characters = std::uniform_int_distribution<int>(16, 120)(random);
  const int mix = std::uniform_int_distribution<int>(0, 3)(random);  // ASCII, 2-byte, 3-byte, all
  for (int c = 0; c < characters; ++c) {
    const int width = mix == 3 ? std::uniform_int_distribution<int>(1, 3)(random) : mix + 1;
    const int rare = std::uniform_int_distribution<int>(0, 199)(random);
    if (rare < 4) {
      const uint32_t value = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(random);
      text += static_cast<char>(0xF0 | (value >> 18));
      text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else if (rare == 4) {
      const char broken[] = {'\x80', '\xFF', '\xC3', '\0'};  // stray following byte, invalid, truncated, 0
      text += broken[std::uniform_int_distribution<int>(0, 3)(random)];
    } else if (width == 1) {
      text += static_cast<char>(std::uniform_int_distribution<int>(1, 0x7F)(random));
    } else if (width == 2) {
      const uint32_t value = std::uniform_int_distribution<uint32_t>(0x80, 0x7FF)(random);
      text += static_cast<char>(0xC0 | (value >> 6));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      const uint32_t value = std::uniform_int_distribution<uint32_t>(0x800, 0xFFFF)(random);  // surrogates too
      text += static_cast<char>(0xE0 | (value >> 12));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  // Overlong forms decode as they come: the blocks take them as well.
  if (std::uniform_int_distribution<int>(0, 7)(random) == 0) text.insert(text.size() / 2, "\xC0\x80\xE0\x80\x80");
  return text;
}

std::u16string LongWide(std::mt19937& random) {
  std::u16string text;
  const int units = std::uniform_int_distribution<int>(8, 100)(random);
  const int mix = std::uniform_int_distribution<int>(0, 3)(random);
  const uint32_t low[] = {1, 0x80, 0x800}, high[] = {0x7F, 0x7FF, 0xFFFF};
  for (int u = 0; u < units; ++u) {
    const int width = mix == 3 ? std::uniform_int_distribution<int>(0, 2)(random) : mix;
    const int rare = std::uniform_int_distribution<int>(0, 99)(random);
    if (rare < 3) {
      const uint32_t value = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(random);
      text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else if (rare == 3) {
      const char16_t broken[] = {0xD800, 0xDBFF, 0xDC00, 0};  // lone high, lone low, 0
      text += broken[std::uniform_int_distribution<int>(0, 3)(random)];
    } else {
      char16_t unit;
      do {
        unit = static_cast<char16_t>(std::uniform_int_distribution<uint32_t>(low[width], high[width])(random));
      } while (unit >= 0xD800 && unit <= 0xDFFF);
      text += unit;
    }
  }
  return text;
}

TEST(Utf8Decode, EveryPathMatchesTheModelOnLongTexts) {
  std::mt19937 random(kSeed + 1);
  for (int n = 0; n < kRandomTexts / 4; ++n) {
    const std::string text = LongNarrow(random);
    const int32_t length = static_cast<int32_t>(text.size());
    for (size_t offset : {0, 1, 7}) {
      SCOPED_TRACE(testing::Message() << "text " << n << ": " << HexBytes(text) << ", offset " << offset);
      for (int32_t given : {length, -1}) {
        Placed<char> source(text, offset, given < 0);
        const int32_t counted = ModelDecode(source.get(), given, nullptr, 0, kCodecUtf8);
        for (const DecodePath& path : DecodePaths())
          ASSERT_EQ(path.decode(source.get(), given, nullptr, 0, kCodecUtf8), counted)
              << path.name << ", counting mode, length " << given;
        for (int32_t capacity = 0; capacity <= counted + 1; ++capacity) {
          ASSERT_NO_FATAL_FAILURE(ExpectSameDecoding(source.get(), given, capacity)) << "length " << given;
        }
      }
    }
  }
}

TEST(Utf8Encode, EveryPathMatchesTheModelOnLongTexts) {
  std::mt19937 random(kSeed + 1);
  for (int n = 0; n < kRandomTexts / 4; ++n) {
    const std::u16string text = LongWide(random);
    const int32_t length = static_cast<int32_t>(text.size());
    for (size_t offset : {0, 2, 6}) {
      SCOPED_TRACE(testing::Message() << "text " << n << ": " << HexUnits(text) << ", offset " << offset);
      for (int32_t given : {length, -1}) {
        Placed<char16_t> source(text, offset, given < 0);
        for (TextCodec codec : {TextCodec(kCodecUtf8), TextCodec(kCodecUtf8 | kCodecReplaceLoneSurrogates)}) {
          const int32_t counted = ModelEncode(source.get(), given, nullptr, 0, codec);
          for (const EncodePath& path : EncodePaths())
            ASSERT_EQ(path.encode(source.get(), given, nullptr, 0, codec), counted)
                << path.name << ", counting mode, length " << given << ", codec " << codec;
          for (int32_t capacity = 0; capacity <= counted + 1; ++capacity) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameEncoding(source.get(), given, capacity, codec)) << "length " << given;
          }
        }
      }
    }
  }
}

// Texts that end at an inaccessible page, converted into destinations that end at another one with
// exactly the room they need: a block that reads past the source or touches the destination past
// its capacity faults.
TEST(Utf8, EveryPathStaysWithinTheSourceAndTheDestination) {
  GuardPage sourcePage, destinationPage;
  ASSERT_TRUE(sourcePage.ok() && destinationPage.ok());
  const std::string piece = "a\xC3\xA9\xE2\x82\xAC";  // a, U+00E9, U+20AC
  const std::u16string wide = u"a\x00E9\x20AC";
  for (int32_t repeats = 1; repeats <= 24; ++repeats) {
    std::string narrow;
    std::u16string units;
    for (int32_t r = 0; r < repeats; ++r) narrow += piece, units += wide;
    const int32_t bytes = static_cast<int32_t>(narrow.size()), count = static_cast<int32_t>(units.size());
    char* text = reinterpret_cast<char*>(sourcePage.End()) - bytes;
    memcpy(text, narrow.data(), bytes);
    char16_t* out = reinterpret_cast<char16_t*>(destinationPage.End()) - count;
    for (const DecodePath& path : DecodePaths()) {
      ASSERT_EQ(path.decode(text, bytes, out, count, kCodecUtf8), count) << path.name << ", " << repeats;
      EXPECT_EQ(HexUnits(out, count), HexUnits(units)) << path.name;
    }
    char16_t* source = reinterpret_cast<char16_t*>(sourcePage.End()) - count;
    memcpy(source, units.data(), count * sizeof(char16_t));
    char* narrowOut = reinterpret_cast<char*>(destinationPage.End()) - bytes;
    for (const EncodePath& path : EncodePaths()) {
      ASSERT_EQ(path.encode(source, count, narrowOut, bytes, kCodecUtf8), bytes) << path.name << ", " << repeats;
      EXPECT_EQ(HexBytes(narrowOut, bytes), HexBytes(narrow)) << path.name;
    }
  }
}

// A conversion that ends right after a block (at a 0, or at what the decoder cannot read) leaves
// every unit and byte after its result as it was, whatever the block wrote while it worked.
TEST(Utf8, EveryPathLeavesTheDestinationAfterItsResultAlone) {
  const char* narrowPieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC"};
  const char16_t widePieces[] = {u'a', 0x00E9, 0x20AC};
  const char* narrowEnds[] = {"", "\xFF", "\x80", "\xC3"};
  for (int width = 0; width < 3; ++width) {
    for (int32_t characters = 6; characters <= 40; ++characters) {
      std::string narrow;
      std::u16string wide;
      for (int32_t c = 0; c < characters; ++c)
        narrow += narrowPieces[(c * width + c / 3) % 3], wide += widePieces[(c * width + c / 3) % 3];
      for (const char* end : narrowEnds) {
        const std::string text = narrow + end + std::string(1, '\0') + "tail and more after the end";
        ExpectSameDecoding(text.data(), static_cast<int32_t>(text.size()), 200);
      }
      const std::u16string units = wide + std::u16string(1, 0) + u"tail and more after the end";
      ExpectSameEncoding(units.data(), static_cast<int32_t>(units.size()), 200);
    }
  }
}

// The characters of 1 to 3 bytes (and the units of 1 to 3 bytes) in every order a block can meet
// them, so that every shape a block gathers by (where the characters of 16 bytes start, how wide
// each of 8 units becomes) is converted once, each character a value of its own place, and each
// result compared with the model's.
void AppendNarrow(std::string& text, int width, int place) {
  if (width == 1) {
    text += static_cast<char>('a' + place);
  } else if (width == 2) {
    const uint32_t value = 0x80 + 37 * place;
    text += static_cast<char>(0xC0 | (value >> 6));
    text += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    const uint32_t value = 0x800 + 0x9F1 * place;  // below the surrogates for every place of a block
    text += static_cast<char>(0xE0 | (value >> 12));
    text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (value & 0x3F));
  }
}

void ExpectEveryStartShapeDecoded(std::string& text, int place) {
  if (text.size() >= 16) {
    const std::string placed = text + "ABCDEFGHIJKLMNOPQRSTUVWX";
    const int32_t length = static_cast<int32_t>(placed.size());
    const int32_t needed = ModelDecode(placed.data(), length, nullptr, 0, kCodecUtf8);
    // Room for a block however few units the text makes.
    ASSERT_NO_FATAL_FAILURE(ExpectSameDecoding(placed.data(), length, needed + kDecodeBlockRoom)) << HexBytes(placed);
    return;
  }
  for (int width = 1; width <= 3; ++width) {
    const size_t size = text.size();
    AppendNarrow(text, width, place);
    ExpectEveryStartShapeDecoded(text, place + 1);
    text.resize(size);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(Utf8Decode, EveryPathDecodesEveryPlacingOfCharacterStartsInABlock) {
  std::string text;
  ExpectEveryStartShapeDecoded(text, 0);
}

TEST(Utf8Encode, EveryPathEncodesEveryMixOfWidthsInABlock) {
  for (int mix = 0; mix < 6561; ++mix) {  // 3^8: the width of each of 8 units
    std::u16string units;
    for (int k = 0, rest = mix; k < 8; ++k, rest /= 3) {
      const char16_t values[] = {static_cast<char16_t>('A' + k), static_cast<char16_t>(0x100 + 0x51 * k),
                                 static_cast<char16_t>(0x1000 + 0x1234 * k)};
      units += values[rest % 3];
    }
    units += u"abcdefgh";
    const int32_t length = static_cast<int32_t>(units.size());
    const int32_t needed = ModelEncode(units.data(), length, nullptr, 0, kCodecUtf8);
    ASSERT_NO_FATAL_FAILURE(ExpectSameEncoding(units.data(), length, needed + kEncodeBlockRoom)) << HexUnits(units);
  }
}

// One piece (a 4-byte character, a sequence the decoder stops at, a lone or paired surrogate) at
// every place of 70 characters, across the 16-, 32- and 64-byte (8-unit) edges of the blocks: every
// path counts as the model does, with either lone-surrogate setting (which decoding ignores), and
// converts as it does into every capacity up to one past the count, so that a pair meets a full
// destination on every side of every edge.
TEST(Utf8, EveryPathTakesAPieceAtEveryPlaceAcrossTheBlockEdges) {
  const int32_t kCharacters = 70;
  const TextCodec codecs[] = {kCodecUtf8, kCodecUtf8 | kCodecReplaceLoneSurrogates};
  const char* narrowPieces[] = {"\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xF0\x9F\x98", "\xC0\x80",
                                "\xE0\x80\xAF",     "\xED\xA0\x80",     "\xF4\x90\x80\x80", "\x80",
                                "\xF8\x88\x80\x80\x80", "\xE2\x82\xAC\xC3"};
  for (const char* piece : narrowPieces) {
    for (int32_t place = 0; place + static_cast<int32_t>(strlen(piece)) <= kCharacters; ++place) {
      std::string text(static_cast<size_t>(place), 'x');
      text += piece;
      text.resize(kCharacters, 'y');
      SCOPED_TRACE(testing::Message() << HexBytes(text));
      const int32_t counted = ModelDecode(text.data(), kCharacters, nullptr, 0, kCodecUtf8);
      for (TextCodec codec : codecs)
        for (const DecodePath& path : DecodePaths())
          ASSERT_EQ(path.decode(text.data(), kCharacters, nullptr, 0, codec), counted) << path.name << ", counting";
      for (int32_t capacity = 0; capacity <= counted + 1; ++capacity)
        ASSERT_NO_FATAL_FAILURE(ExpectSameDecoding(text.data(), kCharacters, capacity));
    }
  }
  const std::u16string widePieces[] = {u"\xD83D\xDE00", u"\xDBFF\xDFFF", u"\xD800", u"\xDFFF",
                                       u"\xDC00\xD800", u"\x20AC\xDBFF"};
  for (const std::u16string& piece : widePieces) {
    for (int32_t place = 0; place + static_cast<int32_t>(piece.size()) <= kCharacters; ++place) {
      std::u16string units(static_cast<size_t>(place), u'x');
      units += piece;
      units.resize(kCharacters, u'y');
      SCOPED_TRACE(testing::Message() << HexUnits(units));
      for (TextCodec codec : codecs) {
        const int32_t counted = ModelEncode(units.data(), kCharacters, nullptr, 0, codec);
        for (const EncodePath& path : EncodePaths())
          ASSERT_EQ(path.encode(units.data(), kCharacters, nullptr, 0, codec), counted)
              << path.name << ", counting, codec " << codec;
        for (int32_t capacity = 0; capacity <= counted + 1; ++capacity)
          ASSERT_NO_FATAL_FAILURE(ExpectSameEncoding(units.data(), kCharacters, capacity, codec));
      }
    }
  }
}

// Several threads start their first block conversions at the same moment; each must see the block
// paths' tables whole. Run alone, as the test runner runs every test in a process of its own, these
// are the process's first block conversions (the expected results come from the scalar path only).
TEST(Utf8, FirstBlockConversionsOnSeveralThreadsAtOnceMatchTheScalarPath) {
  std::mt19937 random(kSeed + 2);
  std::string narrow;
  std::u16string wide;
  while (narrow.size() < 4000) narrow += LongNarrow(random);
  while (wide.size() < 2000) wide += LongWide(random);
  for (char& c : narrow) c = c ? c : 'z';  // no 0 to end a conversion early
  for (char16_t& u : wide) u = u ? u : u'z';
  const int32_t narrowLength = static_cast<int32_t>(narrow.size()), wideLength = static_cast<int32_t>(wide.size());
  std::vector<char16_t> decoded(narrow.size() + 1);
  std::vector<char> encoded(wide.size() * 3 + 1);
  const int32_t units =
      Utf8DecodeOnPath(kUtf8Scalar, narrow.data(), narrowLength, decoded.data(), narrowLength + 1, kCodecUtf8);
  const int32_t bytes =
      Utf8EncodeOnPath(kUtf8Scalar, wide.data(), wideLength, encoded.data(), wideLength * 3 + 1, kCodecUtf8);
  ASSERT_GT(units, 0);
  ASSERT_GT(bytes, 0);

  std::vector<Utf8Path> paths;
  for (Utf8Path path : {kUtf8Ssse3, kUtf8Sse2})
    if (Utf8HasPath(path)) paths.push_back(path);
  if (paths.empty()) GTEST_SKIP() << "no block paths on this processor";
  const int kThreads = 8;
  std::atomic<int> waiting(kThreads);
  bool wrong[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Utf8Path path = paths[t % paths.size()];
      std::vector<char16_t> units16(decoded.size());
      std::vector<char> bytes8(encoded.size());
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      // Half the threads decode first, half encode first: both kinds of entry race for the tables.
      for (int round = 0; round < 2; ++round) {
        if ((t / paths.size() + round) % 2 == 0) {
          const int32_t n = Utf8DecodeOnPath(path, narrow.data(), narrowLength, units16.data(),
                                             static_cast<int32_t>(units16.size()), kCodecUtf8);
          if (n != units || memcmp(units16.data(), decoded.data(), n * sizeof(char16_t)) != 0) wrong[t] = true;
        } else {
          const int32_t n = Utf8EncodeOnPath(path, wide.data(), wideLength, bytes8.data(),
                                             static_cast<int32_t>(bytes8.size()), kCodecUtf8);
          if (n != bytes || memcmp(bytes8.data(), encoded.data(), n) != 0) wrong[t] = true;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_FALSE(wrong[t]) << "thread " << t;
}

}  // namespace

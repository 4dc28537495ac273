// Hexadecimal characters, the bounded byte writer, hex text of bytes, and GUID text.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "base/str.h"

namespace {

// Gives two lower-case digits per byte, so {0x0A, 0xFF} becomes "0aff" and a mismatch is readable
// in the test log. It goes through snprintf rather than BytesToHex, which keeps the expected
// values independent of the code under test.
std::string HexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  char one[4];
  for (uint8_t b : bytes) {
    snprintf(one, sizeof one, "%02x", b);
    text += one;
  }
  return text;
}

TEST(Hex, CharOfValue) {
  const char lower[] = "0123456789abcdef";
  const char upper[] = "0123456789ABCDEF";
  for (uint32_t value = 0; value < 16; ++value) {
    EXPECT_EQ(HexCharOf(value, false), static_cast<uint8_t>(lower[value])) << "value " << value;
    EXPECT_EQ(HexCharOf(value, true), static_cast<uint8_t>(upper[value])) << "value " << value;
  }
  // 255 is the mark for no character. 0x100 shows that the whole 32-bit value is checked: cut down
  // to a byte it would be 0 and give '0'.
  const uint32_t tooBig[] = {16, 255, 0x100, 0xFFFFFFFF};
  for (uint32_t value : tooBig) {
    EXPECT_EQ(HexCharOf(value, false), 255) << "value " << value;
    EXPECT_EQ(HexCharOf(value, true), 255) << "value " << value;
  }
}

TEST(Hex, ValueOfEveryByte) {
  // Where char is signed, the bytes from 0x80 up arrive as negative values. They must give 255
  // like any other character that is not a digit.
  for (int byte = 0; byte < 256; ++byte) {
    uint8_t expected = 255;
    if (byte >= '0' && byte <= '9') expected = static_cast<uint8_t>(byte - '0');
    if (byte >= 'a' && byte <= 'f') expected = static_cast<uint8_t>(byte - 'a' + 10);
    if (byte >= 'A' && byte <= 'F') expected = static_cast<uint8_t>(byte - 'A' + 10);
    EXPECT_EQ(HexValueOf(static_cast<char>(byte)), expected) << "byte 0x" << std::hex << byte;
  }
}

TEST(ByteWriter, PutStopsAtCapacity) {
  // The fourth byte lies behind the capacity of 3 and serves as a canary.
  uint8_t bytes[4] = {0, 0, 0, 0xEE};
  CAByteWriter writer{bytes, 3, 0};
  EXPECT_TRUE(writer.Put(1));
  EXPECT_TRUE(writer.Put(2));
  EXPECT_TRUE(writer.Put(3));
  EXPECT_FALSE(writer.Put(4));
  // position doubles as the number of bytes written, so a refused Put must leave it alone.
  EXPECT_EQ(writer.position, 3u);
  EXPECT_EQ(bytes[3], 0xEE) << "wrote past capacity";
  EXPECT_EQ(HexOf({bytes[0], bytes[1], bytes[2]}), "010203");

  CAByteWriter null{nullptr, 10, 0};
  EXPECT_FALSE(null.Put(1));
  EXPECT_EQ(null.position, 0u);
  CAByteWriter past{bytes, 2, 5};  // position already beyond capacity
  // The test for room has to be "position at or above capacity". Checking for equality would let
  // position 5 through with capacity 2 and write outside the four bytes.
  EXPECT_FALSE(past.Put(9));
  EXPECT_EQ(past.position, 5u);
}

TEST(Hex, TextToBytes) {
  struct Case {
    const char* text;
    // -1 reads up to the terminator, any other value caps the characters read. "abcd" with 3 reads
    // a, b and c, writes the pair ab and drops the c.
    int32_t length;
    // A strict call fails at the first character that is not hex and keeps the bytes written so
    // far, so "0a:ff" leaves 0a. Otherwise such characters are skipped.
    bool strict;
    uint32_t capacity;
    // No input at all is a failure, whether from an empty text or a length of 0. Text with nothing
    // usable in it, such as "zz", still succeeds with no bytes when the call is not strict.
    bool ok;
    const char* written;  // bytes the writer holds afterwards, as hex
  } cases[] = {
      {"0aFf", -1, true, 8, true, "0aff"},
      {"0aFf", -1, false, 8, true, "0aff"},
      {"0a:ff", -1, true, 8, false, "0a"},
      {"0a:ff", -1, false, 8, true, "0aff"},
      {"0 a f f", -1, false, 8, true, "0aff"},  // pairs form across skipped characters
      {"abc", -1, true, 8, true, "ab"},         // odd trailing character dropped
      {"abcd", 2, true, 8, true, "ab"},
      {"abcd", 3, true, 8, true, "ab"},
      {"abcdef", -1, true, 2, false, "abcd"},  // full writer
      {"abcd", -1, true, 2, true, "abcd"},
      {"zz", -1, false, 8, true, ""},
      {"zz", -1, true, 8, false, ""},
      {"\xC1\xC1", -1, false, 8, true, ""},  // 'A' with the high bit set is no hex character
      {"", -1, false, 8, false, ""},
      {"ab", 0, false, 8, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.capacity, 0xEE);
    CAByteWriter writer{bytes.data(), c.capacity, 0};
    bool ok = HexToBytes(c.text, c.length, writer, c.strict);
    // Drops the unused 0xEE filler, so exactly the bytes that the writer counted are compared.
    bytes.resize(writer.position);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << "\" length " << c.length << (c.strict ? " strict" : "");
    EXPECT_EQ(HexOf(bytes), c.written) << '"' << c.text << "\" length " << c.length << (c.strict ? " strict" : "");
  }
  uint8_t byte;
  // The writer has room, so the null text is the sole reason for the refusal.
  CAByteWriter writer{&byte, 1, 0};
  EXPECT_FALSE(HexToBytes(nullptr, -1, writer, false));
}

TEST(Hex, BytesToText) {
  const uint8_t bytes[] = {0xDE, 0xAD, 0x0B, 0xEF};
  struct Case {
    uint32_t count, capacity;
    // Running out of room does not undo what was written. With capacity 7, four bytes give
    // "dead0be", half of the last byte included, and the result is false.
    bool upper, ok;
    const char* written;
  } cases[] = {
      {4, 16, true, true, "DEAD0BEF"},
      {4, 8, false, true, "dead0bef"},  // no terminator: exactly 8 bytes suffice
      {4, 7, false, false, "dead0be"},
      {0, 0, false, true, ""},
  };
  for (const Case& c : cases) {
    char text[16];
    memset(text, '#', sizeof text);
    CAByteWriter writer{reinterpret_cast<uint8_t*>(text), c.capacity, 0};
    EXPECT_EQ(BytesToHex(bytes, c.count, writer, c.upper), c.ok) << "count " << c.count << ", capacity " << c.capacity;
    EXPECT_EQ(std::string(text, writer.position), c.written);
    // The longest text here has 8 characters, so this index stays inside the 16 bytes.
    EXPECT_EQ(text[writer.position], '#') << "wrote a terminator";
  }
  char text[4];
  CAByteWriter writer{reinterpret_cast<uint8_t*>(text), 4, 0};
  EXPECT_FALSE(BytesToHex(nullptr, 1, writer, false));
}

// Bytes 0x00, 0x11, ... 0xFF.
struct SampleGuid {
  uint8_t bytes[16];
  SampleGuid() {
    // Byte i has the value i in both of its digits. All 16 differ, so any swapped pair shows up in
    // the text.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 0x11);
  }
};

TEST(Guid, TextLayouts) {
  struct Case {
    // The Windows layout reverses the bytes within the first three groups (4, 2 and 2 bytes) and
    // keeps the last eight in order: 00 11 22 33 is printed as "33221100".
    int layout;
    const char* text;
  } cases[] = {
      {kGuidWindows, "33221100-5544-7766-8899-aabbccddeeff"},
      {kGuidTextOrder, "00112233-4455-6677-8899-aabbccddeeff"},
      {2, "00112233-4455-6677-8899-aabbccddeeff"},  // any other layout keeps text order
  };
  for (const Case& c : cases) {
    SampleGuid guid;
    char text[40];
    memset(text, '#', sizeof text);
    // 37 is the 36 characters and the terminator. The buffer is larger, so text[37] can show a
    // write beyond the stated size.
    ASSERT_TRUE(GuidToText(guid.bytes, text, 37, c.layout)) << "layout " << c.layout;
    EXPECT_STREQ(text, c.text) << "layout " << c.layout;
    EXPECT_EQ(text[37], '#') << "layout " << c.layout << " wrote past 37 bytes";

    // Reads the expected text back with the same layout, which must restore the original bytes.
    uint8_t back[16];
    memset(back, 0xEE, sizeof back);
    ASSERT_TRUE(GuidFromText(back, c.text, -1, c.layout)) << "layout " << c.layout;
    EXPECT_EQ(HexOf(std::vector<uint8_t>(back, back + 16)), HexOf(std::vector<uint8_t>(guid.bytes, guid.bytes + 16)))
        << "layout " << c.layout;
  }
}

#ifdef _WIN32
using GuidStruct = GUID;
#else
// The system's GUID structure, for the host build: the same fields, in little-endian memory.
struct GuidStruct {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
#endif

TEST(Guid, WindowsLayoutMatchesTheGuidStructure) {
  // In little-endian memory Data1 is stored as 67 E9 36 4D. Reversing the group prints it as
  // "4d36e967", the way the number is written.
  const GuidStruct disk = {0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
  char text[37];
  ASSERT_TRUE(GuidToText(reinterpret_cast<const uint8_t*>(&disk), text, sizeof text, kGuidWindows));
  EXPECT_STREQ(text, "4d36e967-e325-11ce-bfc1-08002be10318");
  GuidStruct parsed;
  ASSERT_TRUE(
      GuidFromText(reinterpret_cast<uint8_t*>(&parsed), "4D36E967-E325-11CE-BFC1-08002BE10318", -1, kGuidWindows))
      << "upper-case hex is accepted";
  // The fields add up to 16 bytes without padding, so the whole structure can be compared at once.
  EXPECT_EQ(memcmp(&parsed, &disk, sizeof disk), 0);
}

TEST(Guid, FromTextRejectsMalformedText) {
  struct Case {
    const char* what;
    const char* text;
    // The "length 35" row has a well-formed text; it fails because the cap hides its last
    // character.
    int32_t length;
  } cases[] = {
      {"space for the first '-'", "33221100 5544-7766-8899-aabbccddeeff", -1},
      {"space for the last '-'", "33221100-5544-7766-8899 aabbccddeeff", -1},
      {"braces", "{33221100-5544-7766-8899-aabbccddeeff}", -1},
      {"35 characters", "33221100-5544-7766-8899-aabbccddeef", -1},
      {"length 35", "33221100-5544-7766-8899-aabbccddeeff", 35},
      {"non-hex character", "33221100-5544-7766-8899-aabbccddeefg", -1},
      {"non-hex in a reversed group", "3322110x-5544-7766-8899-aabbccddeeff", -1},
      {"groups shifted", "332211005-544-7766-8899-aabbccddeeff", -1},
      {"empty", "", -1},
  };
  const int layouts[] = {kGuidWindows, kGuidTextOrder};
  for (const Case& c : cases) {
    for (int layout : layouts) {
      uint8_t guid[16];
      EXPECT_FALSE(GuidFromText(guid, c.text, c.length, layout)) << c.what << ", layout " << layout;
    }
  }
  uint8_t guid[16];
  EXPECT_FALSE(GuidFromText(guid, nullptr, -1, kGuidWindows));
}

// Parsing ends after 36 characters, so a closing brace is ignored. An opening brace shifts each
// character by one and is refused in the test above.
TEST(Guid, FromTextIgnoresCharactersAfterThe36th) {
  const char* texts[] = {"00112233-4455-6677-8899-aabbccddeeff}", "00112233-4455-6677-8899-aabbccddeeff zz",
                         "00112233-4455-6677-8899-aabbccddeeffXYZ"};
  for (const char* text : texts) {
    uint8_t guid[16];
    ASSERT_TRUE(GuidFromText(guid, text, -1, kGuidTextOrder)) << text;
    EXPECT_EQ(HexOf(std::vector<uint8_t>(guid, guid + 16)), "00112233445566778899aabbccddeeff") << text;
  }
  uint8_t guid[16];
  EXPECT_TRUE(GuidFromText(guid, "00112233-4455-6677-8899-aabbccddeeffXYZ", 36, kGuidTextOrder));
}

TEST(Guid, ToTextNeedsRoomFor37Bytes) {
  SampleGuid guid;
  // With a size of at least 1 the failed call leaves an empty string; with 0 or less it must not
  // touch the buffer at all.
  const int32_t sizes[] = {36, 1, 0, -1};
  for (int32_t size : sizes) {
    char text[40];
    memset(text, '#', sizeof text);
    EXPECT_FALSE(GuidToText(guid.bytes, text, size, kGuidWindows)) << "size " << size;
    EXPECT_EQ(text[0], size > 0 ? '\0' : '#') << "size " << size;
    // Even with 36 bytes, one short of enough, no partial text is written.
    EXPECT_EQ(text[1], '#') << "size " << size;
  }
  EXPECT_FALSE(GuidToText(guid.bytes, nullptr, 37, kGuidWindows));
}

}  // namespace

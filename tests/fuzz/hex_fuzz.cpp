// Hex text and bytes: HexToBytes against a model, BytesToHex bounds, round trips, HexCharOf/HexValueOf.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/str.h"

namespace {
const uint8_t kUnwritten = 0xEE;

int ModelValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A writer of the given capacity whose buffer ends where its malloc block ends, so the sanitizer
// reports any byte written past the capacity; the bytes in front of the start position are
// checked afterwards for being left alone.
struct TestWriter {
  uint8_t* block;
  CAByteWriter writer;

  TestWriter(uint32_t capacity, uint32_t start) {
    block = static_cast<uint8_t*>(malloc(capacity ? capacity : 1));
    memset(block, kUnwritten, capacity ? capacity : 1);
    writer = {capacity ? block : block + 1, capacity, start};
  }
  ~TestWriter() { free(block); }
  TestWriter(const TestWriter&) = delete;
  TestWriter& operator=(const TestWriter&) = delete;

  // The bytes from start to the position; the rest of the buffer must be untouched.
  std::string Written(uint32_t start) const {
    if (writer.position < start || writer.position > writer.capacity) abort();
    for (uint32_t i = 0; i < writer.capacity; ++i) {
      if ((i < start || i >= writer.position) && writer.buffer[i] != kUnwritten) abort();
    }
    return std::string(reinterpret_cast<const char*>(writer.buffer) + start, writer.position - start);
  }
};

// HexToBytes by its documented rules: pairs of hex characters make bytes, a non-hex character
// fails in strict mode and is skipped otherwise, a pair that finds the writer full fails, an odd
// trailing character is dropped, and an empty text fails.
bool ModelHexToBytes(const uint8_t* text, size_t length, bool strict, uint32_t room, std::string* bytes) {
  if (length == 0) return false;
  int high = -1;
  for (size_t i = 0; i < length; ++i) {
    int value = ModelValue(text[i]);
    if (value < 0) {
      if (strict) return false;
      continue;
    }
    if (high < 0) {
      high = value;
      continue;
    }
    if (bytes->size() >= room) return false;
    *bytes += static_cast<char>(high * 16 + value);
    high = -1;
  }
  return true;
}

void CheckHexToBytes(const uint8_t* data, size_t size, uint8_t mode, uint32_t capacity, uint32_t start) {
  bool strict = mode & 1;
  // The text ends where its block ends: terminated for length -1, unterminated for a given length.
  int32_t length;
  size_t textLength = size;
  bool terminated = (mode & 6) == 0;
  if (terminated) {
    length = -1;
    textLength = strnlen(reinterpret_cast<const char*>(data), size);
  } else if ((mode & 6) == 2) {
    length = static_cast<int32_t>(size);
  } else {
    textLength = size / ((mode & 6) == 4 ? 2 : 3);
    length = static_cast<int32_t>(textLength);
  }
  char* text = static_cast<char*>(malloc(terminated ? textLength + 1 : size ? size : 1));
  memcpy(text, data, terminated ? textLength : size);
  if (terminated) text[textLength] = 0;

  std::string expected;
  bool expectedOk = ModelHexToBytes(data, textLength, strict, capacity - start, &expected);
  TestWriter out(capacity, start);
  bool ok = HexToBytes(text, length, out.writer, strict);
  if (ok != expectedOk || out.Written(start) != expected) abort();
  free(text);
}

void CheckBytesToHex(const uint8_t* bytes, uint32_t count, uint32_t capacity, uint32_t start, bool upper) {
  TestWriter out(capacity, start);
  bool ok = BytesToHex(bytes, count, out.writer, upper);
  std::string all;
  for (uint32_t i = 0; i < count; ++i) {
    all += static_cast<char>(HexCharOf(bytes[i] >> 4, upper));
    all += static_cast<char>(HexCharOf(bytes[i] & 15, upper));
  }
  uint32_t room = capacity - start;
  if (ok != (all.size() <= room)) abort();
  if (out.Written(start) != all.substr(0, room)) abort();
}

// Bytes to hex text and back: strict parsing of the exact text gives the bytes, and so does lenient
// parsing with a separator after every character.
void CheckRoundTrip(const uint8_t* bytes, uint32_t count, bool upper, uint8_t separator) {
  if (count == 0) return;
  TestWriter hex(2 * count, 0);
  if (!BytesToHex(bytes, count, hex.writer, upper) || hex.writer.position != 2 * count) abort();
  std::string text = hex.Written(0);
  for (char c : text) {
    if (ModelValue(static_cast<uint8_t>(c)) < 0) abort();
    if (upper ? (c >= 'a' && c <= 'f') : (c >= 'A' && c <= 'F')) abort();
  }
  TestWriter back(count, 0);
  if (!HexToBytes(text.c_str(), static_cast<int32_t>(text.size()), back.writer, true)) abort();
  if (back.Written(0) != std::string(reinterpret_cast<const char*>(bytes), count)) abort();

  if (ModelValue(separator) >= 0 || separator == 0) return;
  std::string spaced;
  for (char c : text) {
    spaced += c;
    spaced += static_cast<char>(separator);
  }
  TestWriter lenient(count, 0);
  if (!HexToBytes(spaced.c_str(), -1, lenient.writer, false)) abort();
  if (lenient.Written(0) != std::string(reinterpret_cast<const char*>(bytes), count)) abort();
  TestWriter strictOne(count, 0);
  if (HexToBytes(spaced.c_str(), -1, strictOne.writer, true) || !strictOne.Written(0).empty()) abort();
}

void CheckChars(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    int expected = ModelValue(data[i]);
    if (HexValueOf(static_cast<char>(data[i])) != (expected < 0 ? 255 : expected)) abort();
  }
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t value;
    memcpy(&value, data + i, 4);
    if (i == 0) value &= 0x1F;  // small values, the interesting ones, at least once per input
    for (bool upper : {false, true}) {
      uint8_t c = HexCharOf(value, upper);
      if (value >= 16) {
        if (c != 255) abort();
        continue;
      }
      if (HexValueOf(static_cast<char>(c)) != value) abort();
      bool letter = value >= 10;
      if (letter && (upper ? !(c >= 'A' && c <= 'F') : !(c >= 'a' && c <= 'f'))) abort();
    }
  }
}
}  // namespace

// Input: a mode byte (bit 0 strict, bits 1-2 how the length is given, bit 3 upper case, bits 4-7
// the start position within the writer), a capacity byte, a separator byte, then the text, which
// also serves as the bytes of BytesToHex.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t mode = data[0];
  uint32_t capacity = data[1];
  uint32_t start = (mode >> 4) <= capacity ? (mode >> 4) : capacity;
  uint8_t separator = data[2];
  bool upper = mode & 8;
  const uint8_t* text = data + 3;
  size_t textSize = size - 3;

  CheckHexToBytes(text, textSize, mode, capacity, start);
  uint32_t count = static_cast<uint32_t>(textSize);
  CheckBytesToHex(text, count, capacity, start, upper);
  CheckRoundTrip(text, count, upper, separator);
  CheckChars(data, size);

  // Null text, null bytes and a null writer buffer fail without writing.
  TestWriter none(capacity, start);
  if (HexToBytes(nullptr, -1, none.writer, false)) abort();
  if (BytesToHex(nullptr, count, none.writer, upper)) abort();
  none.Written(start);
  CAByteWriter nowhere{nullptr, capacity, 0};
  bool anyPair = textSize >= 2 && ModelValue(text[0]) >= 0 && ModelValue(text[1]) >= 0;
  if (anyPair && HexToBytes(reinterpret_cast<const char*>(text), 2, nowhere, true)) abort();
  if (count > 0 && BytesToHex(text, count, nowhere, upper)) abort();
  if (nowhere.position != 0) abort();
  return 0;
}

// GUID text: GuidFromText against a model in both layouts, GuidToText round trips and its size bound.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/str.h"

namespace {
const size_t kGuidTextLength = 36;
const uint8_t kUnwritten = 0xEE;
// The layouts a caller may pass: 1 reverses the first three groups, every other value keeps text order.
const int kLayouts[8] = {kGuidTextOrder, kGuidWindows, 2, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0x101, 3};

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the first three groups' bytes go in Windows layout: reversed within each group.
size_t WindowsIndex(size_t i) {
  if (i < 4) return 3 - i;
  if (i < 6) return 9 - i;
  if (i < 8) return 13 - i;
  return i;
}

// The 36 characters 8-4-4-4-12, hex digits of either case and dashes; what follows is not read.
bool ModelFromText(const uint8_t* text, size_t length, int layout, uint8_t guid[16]) {
  if (length < kGuidTextLength) return false;
  uint8_t ordered[16];
  size_t byte = 0;
  for (size_t i = 0; i < kGuidTextLength;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    ordered[byte++] = static_cast<uint8_t>(high * 16 + low);
    i += 2;
  }
  for (size_t i = 0; i < 16; ++i) guid[layout == kGuidWindows ? WindowsIndex(i) : i] = ordered[i];
  return true;
}

// GuidToText into a block of exactly destinationSize bytes (one byte when the size is not
// positive, which must stay untouched): below 37 it fails, writing at most a terminator at the
// start; from 37 up it writes the text and its terminator and nothing after. Returns the text.
bool ToText(const uint8_t guid[16], int32_t destinationSize, int layout, char text[37]) {
  size_t blockSize = destinationSize > 0 ? static_cast<size_t>(destinationSize) : 1;
  uint8_t* block = static_cast<uint8_t*>(malloc(blockSize));
  memset(block, kUnwritten, blockSize);
  bool ok = GuidToText(guid, reinterpret_cast<char*>(block), destinationSize, layout);
  if (ok != (destinationSize >= 37)) abort();
  if (!ok) {
    if (block[0] != (destinationSize > 0 ? 0 : kUnwritten)) abort();
    for (size_t i = 1; i < blockSize; ++i) {
      if (block[i] != kUnwritten) abort();
    }
    free(block);
    return false;
  }
  for (size_t i = 37; i < blockSize; ++i) {
    if (block[i] != kUnwritten) abort();
  }
  memcpy(text, block, 37);
  free(block);
  // Lower-case hex digits in groups 8-4-4-4-12 and the terminator.
  if (text[36] != 0) abort();
  for (size_t i = 0; i < kGuidTextLength; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) abort();
  }
  return true;
}

// The GUID's text gives the same bytes back, in either length form, and the other layout's
// text holds the same bytes in its own order.
void CheckRoundTrip(const uint8_t guid[16], int layout) {
  char text[37];
  if (!ToText(guid, 37, layout, text)) abort();
  for (int32_t length : {-1, 36, 37}) {
    uint8_t back[16];
    memset(back, kUnwritten, sizeof back);
    if (!GuidFromText(back, text, length, layout) || memcmp(back, guid, 16) != 0) abort();
  }
  uint8_t model[16];
  if (!ModelFromText(reinterpret_cast<const uint8_t*>(text), kGuidTextLength, layout, model) ||
      memcmp(model, guid, 16) != 0)
    abort();
  int other = layout == kGuidWindows ? kGuidTextOrder : kGuidWindows;
  char otherText[37];
  if (!ToText(guid, 37, other, otherText)) abort();
  uint8_t reordered[16];
  if (!GuidFromText(reordered, otherText, -1, layout)) abort();
  for (size_t i = 0; i < 16; ++i) {
    if (reordered[WindowsIndex(i)] != guid[i]) abort();
  }
}
}  // namespace

// Input: a mode byte (bits 0-2 the layout, bits 3-4 how the length is given), a destination size
// byte for GuidToText, then the text, whose first 16 bytes also serve as a GUID.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int layout = kLayouts[data[0] & 7];
  uint32_t lengthForm = (data[0] >> 3) & 3;
  int32_t destinationSize = static_cast<int8_t>(data[1]);
  const uint8_t* input = data + 2;
  size_t inputSize = size - 2;

  // The text ends where its block ends: terminated for length -1, unterminated for a given one.
  bool terminated = lengthForm == 0;
  size_t textLength = terminated ? strnlen(reinterpret_cast<const char*>(input), inputSize) : inputSize;
  if (lengthForm == 2 && textLength > kGuidTextLength) textLength = kGuidTextLength;
  if (lengthForm == 3) textLength = textLength / 2;  // a length short of the text given
  size_t blockSize = terminated ? textLength + 1 : inputSize;
  char* text = static_cast<char*>(malloc(blockSize ? blockSize : 1));
  if (inputSize) memcpy(text, input, terminated ? textLength : inputSize);
  if (terminated) text[textLength] = 0;
  int32_t length = terminated ? -1 : static_cast<int32_t>(textLength);

  uint8_t expected[16];
  bool expectedOk = ModelFromText(input, textLength, layout, expected);
  uint8_t guid[16];
  memset(guid, kUnwritten, sizeof guid);
  bool ok = GuidFromText(guid, text, length, layout);
  if (ok != expectedOk) abort();
  if (ok) {
    if (memcmp(guid, expected, 16) != 0) abort();
    // The text of the parsed GUID is the accepted part of the input, letter case aside.
    char again[37];
    if (!ToText(guid, 37, layout, again)) abort();
    for (size_t i = 0; i < kGuidTextLength; ++i) {
      if (tolower(static_cast<unsigned char>(text[i])) != again[i]) abort();
    }
    CheckRoundTrip(guid, layout);
  }
  free(text);
  if (GuidFromText(nullptr, reinterpret_cast<const char*>(input), static_cast<int32_t>(inputSize), layout)) abort();
  if (GuidFromText(guid, nullptr, -1, layout)) abort();

  // Any 16 bytes make a text that parses back, and a destination below 37 bytes fails.
  uint8_t bytes[16] = {0};
  memcpy(bytes, input, inputSize < 16 ? inputSize : 16);
  CheckRoundTrip(bytes, layout);
  char shown[37];
  ToText(bytes, destinationSize, layout, shown);
  if (GuidToText(nullptr, shown, 37, layout) || shown[0] != 0) abort();
  if (GuidToText(bytes, nullptr, 37, layout)) abort();
  return 0;
}

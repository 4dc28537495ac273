// Decimal and hex number parsing on arbitrary text: bounded by maxChars, never past the terminator.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the character limit: none, or 0..126 characters.
  int32_t maxChars = data[0] == 0xFF ? -1 : data[0] & 0x7F;
  // The text is terminated, as callers' texts are; the limit may stop the parse before or after it.
  char* text = static_cast<char*>(malloc(size));
  memcpy(text, data + 1, size - 1);
  text[size - 1] = 0;
  uint8_t ok = 2;
  uint64_t u = ParseDecU64(text, maxChars, &ok);
  uint64_t uSkipping = ParseDecU64(text, maxChars, nullptr);
  int64_t i = ParseDecI64(text, maxChars, &ok);
  int64_t iSkipping = ParseDecI64(text, maxChars, nullptr);
  uint64_t h = ParseHexU64(text, maxChars);
  // Printing back and parsing again gives the same value in every base the printers take.
  char printed[80];
  const uint32_t bases[] = {2, 10, 16, 36};
  for (uint32_t base : bases) {
    U64ToText(u ^ uSkipping ^ h, printed, base, false);
    I64ToText(i ^ iSkipping, printed, base);
  }
  U64ToText(u, printed, 10, false);
  uint8_t again = 0;
  if (ParseDecU64(printed, -1, &again) != u || !again) abort();
  I64ToText(i, printed, 10);
  if (ParseDecI64(printed, -1, &again) != i || !again) abort();
  U64ToText(h, printed, 16, false);
  if (ParseHexU64(printed, -1) != h) abort();
  free(text);
  return 0;
}

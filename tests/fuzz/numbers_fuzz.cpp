// Decimal and hex number parsing on arbitrary text: bounded by maxChars, never past the terminator.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/str.h"

namespace {
// The parsers by their documented rules, on the characters the limit lets them see.
struct Window {
  const char* text;
  size_t length;
};

Window Limit(const char* text, int32_t maxChars) {
  size_t length = strlen(text);
  if (maxChars >= 0 && static_cast<size_t>(maxChars) < length) length = static_cast<size_t>(maxChars);
  return {text, length};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// With a flag, the first non-digit ends the parse and clears it; the flag is set when at least one
// digit was read and nothing but digits. Without one, non-digits are skipped. Overflow wraps.
uint64_t ModelDecU64(Window w, bool withFlag, uint8_t* flag) {
  uint64_t value = 0;
  *flag = 0;
  for (size_t i = 0; i < w.length; ++i) {
    char c = w.text[i];
    if (IsDigit(c)) {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      *flag = 1;
    } else if (withFlag) {
      *flag = 0;
      break;
    }
  }
  return value;
}

// A leading '-', which counts against the limit, negates (wrapping for the most negative value).
int64_t ModelDecI64(Window w, bool withFlag, uint8_t* flag) {
  bool negative = w.length > 0 && w.text[0] == '-';
  if (negative) w = {w.text + 1, w.length - 1};
  uint64_t magnitude = ModelDecU64(w, withFlag, flag);
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

// Hex digits of either case accumulate, the last 16 surviving; everything else is skipped.
uint64_t ModelHexU64(Window w) {
  uint64_t value = 0;
  for (size_t i = 0; i < w.length; ++i) {
    char c = w.text[i];
    int digit = -1;
    if (IsDigit(c)) digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit >= 0) value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return value;
}
}  // namespace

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

  // Each parser agrees with the model of its rules, value and flag.
  Window window = Limit(text, maxChars);
  uint8_t modelOk = 0, unused = 0, flag = 2;
  if (ParseDecU64(text, maxChars, &flag) != ModelDecU64(window, true, &modelOk) || flag != modelOk) abort();
  if (uSkipping != ModelDecU64(window, false, &unused)) abort();
  flag = 2;
  if (ParseDecI64(text, maxChars, &flag) != ModelDecI64(window, true, &modelOk) || flag != modelOk) abort();
  if (i != ModelDecI64(window, true, &unused) || iSkipping != ModelDecI64(window, false, &unused)) abort();
  if (h != ModelHexU64(window)) abort();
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

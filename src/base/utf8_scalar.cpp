// UTF-8 one scalar value at a time: the strict decoder that replaces what is ill-formed, built for
// size (the hot paths of base/utf8.cpp convert well-formed text in bulk).
#include "base/utf8.h"

uint32_t Utf8DecodeScalar(const uint8_t* text, uint32_t available, uint32_t* used) {
  const uint32_t kReplacement = 0xFFFD;
  *used = 1;
  if (available == 0) return kReplacement;
  const uint8_t lead = text[0];
  if (lead < 0x80) return lead;
  uint32_t length, value, lowest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return kReplacement;
  }
  if (available < length) return kReplacement;
  for (uint32_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return kReplacement;
    value = (value << 6) | (text[i] & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  *used = length;
  return value;
}

// An ill-formed sequence gives U+FFFD for its first byte; a 0 byte is converted and ends the
// input; a full destination ends it too, a pair possibly cut after its high unit.
int32_t Utf8DecodeReplacing(const uint8_t* p, const uint8_t* end, char16_t* q, int32_t capacity) {
  int32_t room = capacity;
  while (p < end && room > 0) {
    uint32_t used;
    uint32_t value = Utf8DecodeScalar(p, static_cast<uint32_t>(end - p), &used);
    if (value >= 0x10000) {
      if (q) *q++ = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      if (--room == 0) break;
      value = 0xDC00 + (value & 0x3FF);
    }
    if (q) *q++ = static_cast<char16_t>(value);
    --room;
    if (value == 0) break;
    p += used;
  }
  return capacity - room;
}

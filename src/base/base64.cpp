// Base64 decoding.
#include "base/base64.h"

namespace {
// 0..63 for an alphabet character, 64 for any other.
uint32_t SextetOf(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 64;
}
}  // namespace

uint32_t Base64Decode(const char* text, uint32_t length, uint8_t* destination, uint32_t capacity) {
  if (!text) return 0;
  uint32_t written = 0;
  uint32_t bits = 0;
  uint32_t bitCount = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '=' || c == 0) break;
    uint32_t sextet = SextetOf(c);
    if (sextet == 64) continue;
    bits = (bits << 6) | sextet;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      if (destination) {
        if (written >= capacity) break;
        destination[written] = static_cast<uint8_t>(bits >> bitCount);
      }
      ++written;
      bits &= (1u << bitCount) - 1;
    }
  }
  return written;
}

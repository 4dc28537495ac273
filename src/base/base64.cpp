// Base64 text: decoding and encoding.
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
    // Line breaks and other stray characters give 64 and are skipped without touching the bits
    // gathered so far.
    uint32_t sextet = SextetOf(c);
    if (sextet == 64) continue;
    bits = (bits << 6) | sextet;
    bitCount += 6;
    // At most 6 bits wait between characters, so a character completes at most one byte. For "TQ",
    // 19 and 16 make 1232 in 12 bits; shifting by 4 gives 77, 'M', and the 4 bits left over are
    // never written.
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

uint32_t Base64Encode(const uint8_t* bytes, uint32_t size, char* destination, uint32_t capacity) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The size limit keeps the 32-bit arithmetic from wrapping: 0xBFFFFFFC bytes need 0xFFFFFFFC
  // characters.
  if (!bytes || size == 0 || size > 0xBFFFFFFCu) return 0;
  uint32_t needed = (size + 2) / 3 * 4;
  // Nothing is written in part, so a first call with a null destination gives the size to
  // allocate.
  if (!destination || capacity < needed) return needed;
  char* out = destination;
  uint32_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  if (i < size) {
    // One or two bytes remain, and missing ones count as zero bits: the single byte 0x4D gives
    // sextets 19 and 16, then padding, "TQ==".
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 | (i + 1 < size ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0);
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  return needed;
}

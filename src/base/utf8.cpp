// UTF-8 decoding to UTF-16 and encoding from it, with a word-at-a-time path for runs of ASCII.
#include "base/utf8.h"

#include <string.h>

namespace {
const int32_t kCountingCapacity = 0x7FFFFFFF;
// The word-at-a-time path starts after this many ASCII characters in a row.
const int32_t kAsciiRunBeforeWords = 8;

// Writes (or only counts) one unit; false once the capacity is reached.
inline bool PutUnit(char16_t* destination, int32_t capacity, int32_t& count, uint32_t unit) {
  if (count >= capacity) return false;
  if (destination) destination[count] = static_cast<char16_t>(unit);
  ++count;
  return true;
}

// Non-zero when one of the four bytes is 0 or 0x80 and above. Without a byte from 0x80 up, the
// subtraction borrows only out of a 0 byte, so the first 0 byte sets its top bit.
inline uint32_t BytesLeaveAscii(uint32_t bytes) { return ((bytes - 0x01010101u) | bytes) & 0x80808080u; }
// The same for two UTF-16 units: non-zero when one is 0 or 0x80 and above.
inline uint32_t UnitsLeaveAscii(uint32_t units) { return ((units - 0x00010001u) | units) & 0xFF80FF80u; }

// Converts ASCII four bytes at a time from an aligned position while all four are 1..0x7F and both
// sides have room for them. A 0 byte is left to the caller, which ends the conversion there.
inline void DecodeAsciiWords(const uint8_t* bytes, int32_t length, int32_t& i, char16_t* destination, int32_t capacity,
                             int32_t& count) {
  while (length - i >= 4 && capacity - count >= 4) {
    uint32_t word;
    memcpy(&word, bytes + i, 4);
    if (BytesLeaveAscii(word)) break;
    if (destination) {
      // Little-endian: byte k of the word becomes unit k.
      uint32_t low = (word & 0xFFu) | ((word & 0xFF00u) << 8);
      uint32_t high = ((word >> 16) & 0xFFu) | ((word >> 8) & 0xFF0000u);
      memcpy(destination + count, &low, 4);
      memcpy(destination + count + 2, &high, 4);
    }
    i += 4;
    count += 4;
  }
}

// Converts ASCII four units at a time from an 8-byte aligned position, likewise.
inline void EncodeAsciiWords(const char16_t* source, int32_t length, int32_t& i, uint8_t* out, int32_t capacity,
                             int32_t& count) {
  while (length - i >= 4 && capacity - count >= 4) {
    uint32_t low, high;
    memcpy(&low, source + i, 4);
    memcpy(&high, source + i + 2, 4);
    if (UnitsLeaveAscii(low) | UnitsLeaveAscii(high)) break;
    if (out) {
      uint32_t word = (low & 0xFFu) | ((low >> 8) & 0xFF00u) | ((high & 0xFFu) << 16) | ((high << 8) & 0xFF000000u);
      memcpy(out + count, &word, 4);
    }
    i += 4;
    count += 4;
  }
}

inline bool IsAligned(const void* p, uintptr_t alignment) {
  return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0;
}

template <bool kAsciiWords>
int32_t Decode(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity) {
  if (!source) return 0;
  if (sourceLength < 0) sourceLength = StrLenA(source) + 1;
  if (!destination) {
    if (capacity > 0) return 0;
    capacity = kCountingCapacity;
  }
  if (sourceLength < 1) return 0;

  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(source);
  int32_t count = 0;
  int32_t i = 0;
  int32_t asciiRun = 0;
  while (i < sourceLength) {
    uint32_t lead = bytes[i];
    if (lead - 1 < 0x7F) {
      if (!PutUnit(destination, capacity, count, lead)) break;
      ++i;
      if (kAsciiWords && ++asciiRun >= kAsciiRunBeforeWords && IsAligned(bytes + i, 4)) {
        DecodeAsciiWords(bytes, sourceLength, i, destination, capacity, count);
      }
      continue;
    }
    asciiRun = 0;
    if (lead == 0) {
      PutUnit(destination, capacity, count, 0);
      break;
    }
    uint32_t value;
    int32_t following;
    if (lead < 0xC0) {
      break;
    } else if (lead < 0xE0) {
      value = lead & 0x1F;
      following = 1;
    } else if (lead < 0xF0) {
      value = lead & 0x0F;
      following = 2;
    } else if (lead < 0xF8) {
      value = lead & 0x07;
      following = 3;
    } else {
      break;
    }
    if (following > sourceLength - i - 1) break;
    bool valid = true;
    for (int32_t k = 1; k <= following; ++k) {
      uint32_t next = bytes[i + k];
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      value = (value << 6) | (next & 0x3F);
    }
    if (!valid) break;
    i += following + 1;
    if (value >= 0x10000 && value <= 0x10FFFF) {
      if (!PutUnit(destination, capacity, count, 0xD800 + ((value - 0x10000) >> 10))) break;
      if (!PutUnit(destination, capacity, count, 0xDC00 + (value & 0x3FF))) break;
    } else if (!PutUnit(destination, capacity, count, value & 0xFFFF)) {
      break;
    }
  }
  return count;
}

template <bool kAsciiWords>
int32_t Encode(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity) {
  if (!source) return 0;
  if (sourceLength < 0) sourceLength = StrLenW(source) + 1;
  if (!destination) {
    if (capacity > 0) return 0;
    capacity = kCountingCapacity;
  }
  if (sourceLength < 1) return 0;

  uint8_t* out = reinterpret_cast<uint8_t*>(destination);
  int32_t count = 0;
  uint32_t heldHigh = 0;
  int32_t asciiRun = 0;
  int32_t i = 0;
  while (i < sourceLength) {
    if (count >= capacity) return count;
    uint32_t unit = source[i++];
    if (unit - 1 < 0x7F) {
      if (out) out[count] = static_cast<uint8_t>(unit);
      ++count;
      heldHigh = 0;
      if (kAsciiWords && ++asciiRun >= kAsciiRunBeforeWords && IsAligned(source + i, 8)) {
        EncodeAsciiWords(source, sourceLength, i, out, capacity, count);
      }
      continue;
    }
    asciiRun = 0;
    if (unit == 0) {
      if (out) out[count] = 0;
      return count + 1;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      heldHigh = unit;  // a high surrogate already held is dropped
      continue;
    }
    uint32_t value = unit;
    int32_t width;
    if (heldHigh && unit >= 0xDC00 && unit <= 0xDFFF) {
      value = 0x10000 + ((heldHigh - 0xD800) << 10) + (unit - 0xDC00);
      width = 4;
    } else {
      width = unit < 0x800 ? 2 : 3;
    }
    heldHigh = 0;
    if (width > capacity - count) return count;
    if (out) {
      uint8_t* p = out + count;
      switch (width) {
        case 2:
          p[0] = static_cast<uint8_t>(0xC0 | (value >> 6));
          p[1] = static_cast<uint8_t>(0x80 | (value & 0x3F));
          break;
        case 3:
          p[0] = static_cast<uint8_t>(0xE0 | (value >> 12));
          p[1] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
          p[2] = static_cast<uint8_t>(0x80 | (value & 0x3F));
          break;
        default:
          p[0] = static_cast<uint8_t>(0xF0 | ((value >> 18) & 0x7));
          p[1] = static_cast<uint8_t>(0x80 | ((value >> 12) & 0x3F));
          p[2] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
          p[3] = static_cast<uint8_t>(0x80 | (value & 0x3F));
          break;
      }
    }
    count += width;
  }
  return count;
}
}  // namespace

int32_t Utf8Decode(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity, TextCodec) {
  return Decode<true>(source, sourceLength, destination, capacity);
}

int32_t Utf8Encode(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity, TextCodec) {
  return Encode<true>(source, sourceLength, destination, capacity);
}

int32_t Utf8DecodeByCharacter(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity,
                              TextCodec) {
  return Decode<false>(source, sourceLength, destination, capacity);
}

int32_t Utf8EncodeByCharacter(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity,
                              TextCodec) {
  return Encode<false>(source, sourceLength, destination, capacity);
}

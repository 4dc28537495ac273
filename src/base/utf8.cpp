// UTF-8 decoding to UTF-16 and encoding from it.
#include "base/utf8.h"

namespace {
const int32_t kCountingCapacity = 0x7FFFFFFF;

// Writes (or only counts) one unit; false once the capacity is reached.
inline bool PutUnit(char16_t* destination, int32_t capacity, int32_t& count, uint32_t unit) {
  if (count >= capacity) return false;
  if (destination) destination[count] = static_cast<char16_t>(unit);
  ++count;
  return true;
}
}  // namespace

int32_t Utf8Decode(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity, TextCodec) {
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
  while (i < sourceLength) {
    uint32_t lead = bytes[i];
    if (lead == 0) {
      PutUnit(destination, capacity, count, 0);
      break;
    }
    uint32_t value;
    int32_t following;
    if (lead < 0x80) {
      value = lead;
      following = 0;
    } else if (lead < 0xC0) {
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

int32_t Utf8Encode(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity, TextCodec) {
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
  for (int32_t i = 0; i < sourceLength; ++i) {
    if (count >= capacity) return count;
    uint32_t unit = source[i];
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
      width = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    heldHigh = 0;
    if (width > capacity - count) return count;
    if (out) {
      uint8_t* p = out + count;
      switch (width) {
        case 1:
          p[0] = static_cast<uint8_t>(value);
          break;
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

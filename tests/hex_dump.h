// Hex dumps of UTF-16 units and bytes, so that a failed check shows exactly what was seen.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>

// Turns UTF-16 units or bytes into space-separated uppercase hex; the string overloads pass data
// and size, so embedded zeros are dumped too.
inline std::string HexUnits(const char16_t* units, int32_t count) {
  std::string text;
  char one[8];
  for (int32_t i = 0; i < count; ++i) {
    snprintf(one, sizeof one, i ? " %04X" : "%04X", static_cast<unsigned>(units[i]));
    text += one;
  }
  return text;
}
inline std::string HexUnits(const std::u16string& units) {
  return HexUnits(units.data(), static_cast<int32_t>(units.size()));
}

inline std::string HexBytes(const char* bytes, int32_t count) {
  std::string text;
  char one[8];
  for (int32_t i = 0; i < count; ++i) {
    // Where char is signed, byte 0xE9 without the uint8_t cast would widen to FFFFFFE9 and be cut
    // by the buffer.
    snprintf(one, sizeof one, i ? " %02X" : "%02X", static_cast<unsigned>(static_cast<uint8_t>(bytes[i])));
    text += one;
  }
  return text;
}
inline std::string HexBytes(const std::string& bytes) {
  return HexBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

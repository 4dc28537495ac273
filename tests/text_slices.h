// The tests' view of lists of text slices (base/pattern.h): as strings, joined for one comparison,
// and UTF-16 shown with its non-ASCII units in hex.
#pragma once
#include <stdio.h>

#include <string>
#include <vector>

#include "base/pattern.h"

namespace text_slices {

inline std::vector<std::string> Texts(const CATextSlices& slices) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < slices.count; ++i)
    out.push_back(std::string(slices[i].text, static_cast<size_t>(slices[i].Length())));
  return out;
}

inline std::vector<std::u16string> Texts(const CATextSlicesW& slices) {
  std::vector<std::u16string> out;
  for (uint32_t i = 0; i < slices.count; ++i) out.emplace_back(slices[i].text, slices[i].length);
  return out;
}

// "[a][b]" for the parts a and b.
inline std::string Join(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) all += "[" + p + "]";
  return all;
}

// The text with every unit outside printable ASCII as <XX>.
inline std::string Show(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof(hex), "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace text_slices

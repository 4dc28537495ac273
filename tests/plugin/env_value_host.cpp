// Host stand-ins of the environment lookups: getenv itself, and for UTF-16 names getenv of the name
// in UTF-8 with the value given back in UTF-16, as a UTF-16 copy of the environment would hold it.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "plugin/plugin_text.h"

namespace {
std::string ToUtf8(const char16_t* text) {
  std::string out;
  for (const char16_t* at = text; *at; ++at) {
    uint32_t c = *at;
    if (c >= 0xD800 && c <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (at[1] - 0xDC00);
      ++at;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Bytes that are no valid UTF-8 become U+FFFD, as a converted environment would show them.
std::u16string ToUtf16(const char* text) {
  std::u16string out;
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (*at) {
    uint32_t c = *at, extra = 0;
    if (c >= 0xF0 && c < 0xF5) {
      c &= 0x07, extra = 3;
    } else if (c >= 0xE0 && c < 0xF0) {
      c &= 0x0F, extra = 2;
    } else if (c >= 0xC2 && c < 0xE0) {
      c &= 0x1F, extra = 1;
    } else if (c >= 0x80) {
      c = 0xFFFD;
    }
    ++at;
    for (uint32_t i = 0; i < extra; ++i, ++at) {
      if ((*at & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (*at & 0x3F);
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}
}  // namespace

namespace {
// The value into buffer under the lookups' contract: its length when it fits, the size it needs
// when not, -1 when unset.
template <typename Char>
int32_t Give(const std::basic_string<Char>& value, Char* buffer, int32_t capacity) {
  const int32_t length = static_cast<int32_t>(value.size());
  if (!buffer || length >= capacity) return length + 1;
  for (int32_t i = 0; i < length; ++i) buffer[i] = value[static_cast<size_t>(i)];
  buffer[length] = 0;
  return length;
}
}  // namespace

CAEnvScratch::~CAEnvScratch() {}

int32_t EnvLookupA(const char* name, char* buffer, int32_t capacity, CAEnvScratch*) {
  // As on Windows, a name never holds '=' past its first character.
  if (!name || !*name || strchr(name + 1, '=')) return -1;
  const char* value = getenv(name);
  return value ? Give(std::string(value), buffer, capacity) : -1;
}

int32_t EnvLookupW(const char16_t* name, char16_t* buffer, int32_t capacity, CAEnvScratch*) {
  if (!name || !*name) return -1;
  for (const char16_t* c = name + 1; *c; ++c)
    if (*c == u'=') return -1;
  const char* value = getenv(ToUtf8(name).c_str());
  return value ? Give(ToUtf16(value), buffer, capacity) : -1;
}

void EnvScanByUnitsForTesting(bool) {}

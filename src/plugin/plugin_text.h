// The two widths of installer text: 8-bit ANSI text for x86-ansi installers, UTF-16 for x86-unicode
// ones. The frame and the operations are written once over the character type; what differs
// between the widths is gathered here.
#pragma once
#include <stdint.h>

#include "base/str.h"

// The value of an environment variable in the run-time library's environment, or null: what getenv
// (EnvValueA) and _wgetenv (EnvValueW) give, letter case of names ignored. The text stays valid
// until the environment changes.
const char* EnvValueA(const char* name);
const char16_t* EnvValueW(const char16_t* name);

// Bounded UTF-16 copy that never splits a surrogate pair: at most capacity - 1 units, one fewer
// when the last of them would be the first half of a pair, and always a terminator. Capacity 0 or
// less, or a null argument, writes nothing. Gives the units copied.
int32_t StrCopyWholeW(char16_t* destination, const char16_t* source, int32_t capacity);

template <typename Char>
struct CTPluginText;

template <>
struct CTPluginText<char> {
  static int32_t Length(const char* text) { return StrLenA(text); }
  static int32_t LengthWithin(const char* text, uint32_t limit) { return StrNLenA(text, limit); }
  static bool IsAsciiAlnum(char c) { return CharIsAlnumA(c); }
  // Bytes cut anywhere: every ANSI character of the code pages in use is one byte.
  static void CopyBounded(char* destination, const char* source, int32_t capacity) {
    StrCopyA(destination, source, capacity);
  }
};

template <>
struct CTPluginText<char16_t> {
  static int32_t Length(const char16_t* text) { return StrLenW(text); }
  static int32_t LengthWithin(const char16_t* text, uint32_t limit) { return StrNLenW(text, limit); }
  static bool IsAsciiAlnum(char16_t c) { return c < 0x80 && CharIsAlnumA(static_cast<char>(c)); }
  static void CopyBounded(char16_t* destination, const char16_t* source, int32_t capacity) {
    StrCopyWholeW(destination, source, capacity);
  }
};

// The two widths of installer text: 8-bit ANSI text for x86-ansi installers, UTF-16 for x86-unicode
// ones. The frame and the operations are written once over the character type; what differs
// between the widths is gathered here.
#pragma once
#include <stdint.h>

#include "base/str.h"

// The value of an environment variable in the process environment as it is now (the installer sets
// variables for the programs it starts, after the run-time library took its copy), letter case of
// names ignored as the run-time library's getenv ignores it (ASCII letters; the first entry whose
// name matches). Writes the value and a terminator into buffer and gives its length when it fits
// in capacity characters; gives the capacity it needs (more than capacity) when it does not;
// kEnvUnset (-1) when the variable is not set, or for a null or empty name or a name of 32767
// characters or more. The narrow form takes the name in the ANSI code page and gives the value in
// it, '?' for what the code page lacks (no best-fit look-alikes, as the stack operations promise).
enum : int32_t { kEnvUnset = -1, kEnvLookupNoMemory = -2 };  // the second: out of heap, not unset
// The UTF-16 block the ANSI lookup reads a long name or value through, kept by the caller over the
// lookups of one expansion so that long values take one block between them, not one each.
struct CAEnvScratch {
  char16_t* text = nullptr;
  int32_t capacity = 0;
  CAEnvScratch() = default;
  ~CAEnvScratch();
  CAEnvScratch(const CAEnvScratch&) = delete;
  CAEnvScratch& operator=(const CAEnvScratch&) = delete;
};
int32_t EnvLookupA(const char* name, char* buffer, int32_t capacity, CAEnvScratch* scratch = nullptr);
int32_t EnvLookupW(const char16_t* name, char16_t* buffer, int32_t capacity, CAEnvScratch* scratch = nullptr);
// For tests: the lookups pass over the entries a unit at a time instead of with vectors (where the
// processor has SSE2), so that both ways are checked on one machine.
void EnvScanByUnitsForTesting(bool byUnits);

template <typename Char>
struct CTPluginText;

template <>
struct CTPluginText<char> {
  static int32_t Length(const char* text) { return StrLenA(text); }
  static int32_t LengthWithin(const char* text, uint32_t limit) { return StrNLenA(text, limit); }
  static bool IsAsciiAlnum(char c) { return CharIsAlnumA(c); }
  // Cut between whole characters of the ANSI code page, never between a lead and a trail byte.
  static int32_t WholeLengthWithin(const char* text, uint32_t limit) { return StrWholeLengthA(text, limit); }
  static void CopyBounded(char* destination, const char* source, int32_t capacity) {
    StrCopyWholeA(destination, source, capacity);
  }
};

template <>
struct CTPluginText<char16_t> {
  static int32_t Length(const char16_t* text) { return StrLenW(text); }
  static int32_t LengthWithin(const char16_t* text, uint32_t limit) { return StrNLenW(text, limit); }
  static bool IsAsciiAlnum(char16_t c) { return c < 0x80 && CharIsAlnumA(static_cast<char>(c)); }
  static int32_t WholeLengthWithin(const char16_t* text, uint32_t limit) { return StrWholeLengthW(text, limit); }
  static void CopyBounded(char16_t* destination, const char16_t* source, int32_t capacity) {
    StrCopyWholeW(destination, source, capacity);
  }
};

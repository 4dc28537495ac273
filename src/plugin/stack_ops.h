// The arguments and results of the stack operations in each width: a fact as an operation pushes
// it, and the pops and pushes of one installer width (operation.h gives them to the operations).
#pragma once
#include <stdint.h>

// A fact as an operation pushes it.
enum CAFactKind : uint8_t { kFactAbsent = 0, kFactNumber, kFactBool, kFactTextUtf8, kFactTextW, kFactTextAnsi };
struct CAFact {
  CAFactKind kind;
  uint64_t number;       // kFactNumber; kFactBool: 0 or 1
  const char* utf8;      // kFactTextUtf8: length bytes of UTF-8; kFactTextAnsi: of the ANSI code page
  const char16_t* wide;  // kFactTextW: length units of UTF-16
  int32_t length;        // -1: up to the terminator
};
inline CAFact FactAbsent() { return CAFact{kFactAbsent, 0, nullptr, nullptr, 0}; }
inline CAFact FactNumber(uint64_t value) { return CAFact{kFactNumber, value, nullptr, nullptr, 0}; }
inline CAFact FactBool(bool value) { return CAFact{kFactBool, value ? 1u : 0u, nullptr, nullptr, 0}; }
inline CAFact FactUtf8(const char* text, int32_t length) { return CAFact{kFactTextUtf8, 0, text, nullptr, length}; }
inline CAFact FactAnsi(const char* text, int32_t length) { return CAFact{kFactTextAnsi, 0, text, nullptr, length}; }
inline CAFact FactWide(const char16_t* text, int32_t length) { return CAFact{kFactTextW, 0, nullptr, text, length}; }

// Argument and result helpers of one width.
template <typename Char>
struct CTStackOps {
  // Pops an argument that names something (a field): ASCII text of at most capacity - 1 characters
  // into name. False for an empty stack; a name with a character outside ASCII, or longer than the
  // buffer, comes back as the empty text, which names nothing.
  static bool PopName(char* name, int32_t capacity);
  // Pops a 0-based index in decimal digits (at most 4294967295). False for an empty stack; *valid
  // tells whether the text popped was such an index.
  static bool PopIndex(uint32_t* index, bool* valid);
  // Pops an argument of up to one variable's size (stringSize units) that names a path: its UTF-16
  // form in a MemAlloc block the caller frees, or null for an empty stack, an empty text or a heap
  // failure (the argument is popped whatever happens).
  static char16_t* PopPath(int32_t stringSize);
  // Pushes the fact in the installer's width; false when it could not be pushed.
  static bool PushFact(const CAFact& fact);
  // The failure of an operation: the error flag and an empty text.
  static void Fail();
};
extern template struct CTStackOps<char>;
extern template struct CTStackOps<char16_t>;

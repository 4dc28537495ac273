// %NAME% references to environment variables: finding and expanding them, in 8-bit ANSI text and
// in UTF-16 text alike.
#pragma once
#include <stdint.h>

// The reference rules over one character type: char (names looked up with getenv) or char16_t
// (looked up in the UTF-16 environment, EnvValueW of plugin_text.h). The functions below are its
// two widths under their own names.
template <typename Char>
struct CTEnvRefs {
  static bool IsNameChar(Char c);
  static int32_t Find(const Char* text, uint32_t* referenceLength);
  static Char* DupSized(const Char* text, int32_t capacity);
  static Char* Expand(const Char* text);
};
extern template struct CTEnvRefs<char>;
extern template struct CTEnvRefs<char16_t>;

// ASCII letters, digits and the underscore.
bool IsRefNameChar(char c);
bool IsRefNameCharW(char16_t c);

// Offset of the first complete reference in text, or -1. A reference is %NAME% with name
// characters, or the open form %<any text% whose name keeps the '<'. %% is plain text.
// referenceLength receives the length with both percent signs; it is untouched for a null or
// empty text. Offsets and lengths count characters (UTF-16 units in the wide form).
int32_t FindEnvRef(const char* text, uint32_t* referenceLength);
int32_t FindEnvRefW(const char16_t* text, uint32_t* referenceLength);

// A new MemAlloc block of (capacity >= 0 ? capacity : length) + 1 characters holding the start of
// text (null counts as empty) and a terminator; character capacity is a terminator too. Null when
// the allocation fails.
char* StrDupSized(const char* text, int32_t capacity);
char16_t* StrDupSizedW(const char16_t* text, int32_t capacity);

// A new text, owned by the caller, with every reference replaced by the variable's value (getenv,
// letter case ignored) and references to undefined variables removed. Null only when even an
// empty text cannot be allocated. A failure to grow the output gives an empty text; a failure to
// copy a name ends the expansion there, giving the text expanded so far.
char* ExpandEnvRefs(const char* text);
char16_t* ExpandEnvRefsW(const char16_t* text);

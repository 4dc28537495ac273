// %NAME% references to environment variables: finding and expanding them.
#pragma once
#include <stdint.h>

// ASCII letters, digits and the underscore.
bool IsRefNameChar(char c);

// Offset of the first complete reference in text, or -1. A reference is %NAME% with name
// characters, or the open form %<any text% whose name keeps the '<'. %% is plain text.
// referenceLength receives the length with both percent signs; it is untouched for a null or
// empty text.
int32_t FindEnvRef(const char* text, uint32_t* referenceLength);

// A new MemAlloc block of (capacity >= 0 ? capacity : length) + 1 bytes holding the start of text
// (null counts as empty) and a terminator; byte capacity is a terminator too. Null when the
// allocation fails.
char* StrDupSized(const char* text, int32_t capacity);

// A new text, owned by the caller, with every reference replaced by the variable's value (getenv,
// letter case ignored) and references to undefined variables removed. Null only when even an
// empty text cannot be allocated. A failure to grow the output gives an empty text; a failure to
// copy a name ends the expansion there, giving the text expanded so far.
char* ExpandEnvRefs(const char* text);

// Lists of terminated UTF-16 texts and the UTF-16 pattern matcher with character classes and captures.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"

// A part of a UTF-16 text, not necessarily terminated: its first unit and its length in units,
// -1 meaning up to the terminator. The text must outlive the slice.
struct CATextSliceW {
  const char16_t* text;
  int32_t length;

  // 0 for a null text, the length when it is not negative, else the text's length to its terminator.
  int32_t Length() const;
};
typedef CADynArray<CATextSliceW> CATextSlicesW;

// Cuts length units of text at every terminator: each terminator ends one entry, which may be
// empty; units after the last terminator form a final entry when there are any; an empty text
// gives one empty entry. The slices point into text. False (with the list emptied) for a null
// text, a negative length or exhausted memory.
bool SplitMultiString(CATextSlicesW& entries, const char16_t* text, int32_t length);

// Pattern units. A unit of 32 or more, or one whose class number (bits 0-2) is 0 or 7, is a literal
// that matches one equal text unit. Any other unit is a class: 1 any unit, 2 blank (space, tab,
// line feed, carriage return), 3 decimal digit, 4 ASCII letter or digit, 5 hexadecimal digit,
// 6 blank that may be absent; 0x08 negates it, 0x10 captures the run it matches.
enum : char16_t {
  kPatAny = 1,
  kPatBlank = 2,
  kPatDigit = 3,
  kPatAlnum = 4,
  kPatHex = 5,
  kPatOptionalBlank = 6,
  kPatNegate = 0x08,
  kPatCapture = 0x10,
};

// Whether the pattern matches the start of the text. A class followed by more pattern takes the
// shortest run after which the rest matches; a class at the end takes the longest run; a pattern
// longer than the text fails at once. On success captures holds one slice per capturing class
// that matched, in pattern order, pointing into the text; it is emptied first and left empty on
// failure (exhausted memory counts as failure).
bool MatchPatternW(CATextSlicesW& captures, CATextSliceW text, CATextSliceW pattern);

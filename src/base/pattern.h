// Text slices and the pattern matcher with character classes and captures, for narrow and UTF-16 text.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"

// A part of a text, not necessarily terminated: its first unit and its length in units, a negative
// length meaning up to the terminator. The text must outlive the slice.
template <typename Char>
struct CATextSliceOf {
  const Char* text;
  int32_t length;

  // 0 for a null text, the length when it is not negative, else the text's length to its terminator.
  int32_t Length() const;
};
typedef CATextSliceOf<char> CATextSlice;
typedef CATextSliceOf<char16_t> CATextSliceW;
template <>
int32_t CATextSlice::Length() const;
template <>
int32_t CATextSliceW::Length() const;
// Captures and tokens: slices into the matched or split text, which must outlive them.
typedef CADynArray<CATextSlice> CATextSlices;
typedef CADynArray<CATextSliceW> CATextSlicesW;

// Pattern units, the same for both widths. A unit of 32 or more (a narrow byte taken unsigned), or
// one whose class number (bits 0-2) is 0 or 7, is a literal that matches one equal text unit. Any
// other unit is a class of ASCII tests: 1 any unit, 2 blank (space, tab, line feed, carriage
// return), 3 decimal digit, 4 letter or digit, 5 hexadecimal digit, 6 blank that may be absent;
// 0x08 negates it, 0x10 captures the run it matches.
enum : uint8_t {
  kPatAny = 1,
  kPatBlank = 2,
  kPatDigit = 3,
  kPatAlnum = 4,
  kPatHex = 5,
  kPatOptionalBlank = 6,
  kPatNegate = 0x08,
  kPatCapture = 0x10,
};

// One text unit against one pattern unit.
struct CAPatternUnitMatch {
  bool matched;
  bool isClass;
  bool capture;   // a class with 0x10
  bool optional;  // class 6 that did not match: it stands for no unit at all
};
CAPatternUnitMatch MatchPatternUnit(char16_t textUnit, char16_t patternUnit);
inline CAPatternUnitMatch MatchPatternUnit(char textUnit, char patternUnit) {
  return MatchPatternUnit(static_cast<char16_t>(static_cast<uint8_t>(textUnit)),
                          static_cast<char16_t>(static_cast<uint8_t>(patternUnit)));
}

// Whether the pattern matches the start of the text. A class followed by more pattern takes the
// shortest run after which the rest matches; a class at the end takes the longest run (the text
// after it is ignored); an optional blank may match nothing; a pattern longer than the text fails
// at once. The captures list is emptied, then receives one slice per capturing class, in pattern
// order, pointing into the text; a failed match (exhausted memory counts as one) leaves it empty.
bool MatchPattern(CATextSlices& captures, const CATextSlice& text, const CATextSlice& pattern);
bool MatchPattern(CATextSlicesW& captures, const CATextSliceW& text, const CATextSliceW& pattern);
// Both texts to their terminators.
inline bool MatchPattern(CATextSlices& captures, const char* text, const char* pattern) {
  return MatchPattern(captures, CATextSlice{text, -1}, CATextSlice{pattern, -1});
}

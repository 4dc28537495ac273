// Strings, character classes, text conversion, number parsing and printing, hex and GUID text.
//
// Narrow text is 8-bit (ANSI, OEM or UTF-8), wide text is UTF-16 (char16_t units). A length counts
// characters without the terminator, a size counts them with it; a negative length or size means
// "NUL-terminated, compute it". Every function accepts null pointers and gives its neutral result.
#pragma once
#include <stdint.h>

// Names an encoding: bits 0-7 the replacement character (0 = space), bits 8-23 the code-page kind,
// bit 24 compose, bit 25 composite (decomposed) characters, bit 26 no best fit: a wide character
// the code page lacks becomes the replacement character, never a look-alike of another (so that a
// path never names another folder); bit 27, for UTF-8 output, lone surrogates replaced: a high
// surrogate without its low one, or a low one on its own, becomes U+FFFD instead of being dropped
// (high) or written as the three bytes of its unit (low), so that the output is well-formed UTF-8;
// bit 28, for UTF-8 input, ill-formed sequences replaced: each becomes U+FFFD and decoding goes on
// at its next byte, instead of ending there (Utf8DecodeScalar of base/utf8.h gives the rule).
typedef uint32_t TextCodec;
enum : TextCodec {
  kCodecAnsi = 0x100,
  kCodecOem = 0x200,
  kCodecUtf8 = 0x400,
  kCodecKindMask = 0xFFFF00,
  kCodecCompose = 0x1000000,
  kCodecComposite = 0x2000000,
  kCodecNoBestFit = 0x4000000,
  kCodecReplaceLoneSurrogates = 0x8000000,
  kCodecReplaceIllFormed = 0x10000000,
};

int32_t StrLenA(const char* text);
int32_t StrLenW(const char16_t* text);
int32_t StrNLenA(const char* text, uint32_t limit);
int32_t StrNLenW(const char16_t* text, uint32_t limit);
// Copies at most capacity - 1 characters and always terminates; capacity 0 (or less) leaves the
// destination untouched. Null destination or source gives null.
char* StrCopyA(char* destination, const char* source, int32_t capacity);
char16_t* StrCopyW(char16_t* destination, const char16_t* source, int32_t capacity);
// Appends within capacity; a destination with no terminator inside capacity is left untouched.
char* StrCatA(char* destination, const char* source, int32_t capacity);
// -1, 0 or 1; narrow characters compare as signed bytes, wide ones as unsigned units.
// Null a or b gives 1, count 0 gives 0.
int StrNCmpA(const char* a, const char* b, uint32_t count);
int StrNCmpW(const char16_t* a, const char16_t* b, uint32_t count);
// First occurrence of pattern in text; an empty pattern gives text, a null argument null.
const char* StrStrA(const char* text, const char* pattern);
const char16_t* StrStrW(const char16_t* text, const char16_t* pattern);

// ASCII classes; bytes from 0x80 up belong to no class and map to themselves.
char CharToUpperA(char c);
char CharToLowerA(char c);
bool CharIsDigitA(char c);
bool CharIsAlnumA(char c);
// Blank: space, tab, line feed, carriage return. CharIsSpaceOrTabA is the narrower set of texts
// that stay on one line (identity texts collapse runs of those only).
bool CharIsBlankA(char c);
bool CharIsSpaceOrTabA(char c);
// The case table behind CharToLowerW (base/case_table.cpp): the runs of code points that change,
// cut at the 256-code-point pages, in ascending order. Page p holds runs kLowerPageRuns[p] to
// kLowerPageRuns[p + 1] - 1. Code points in no run map to themselves.
struct CALowerRun {
  uint8_t gap;     // code points from the one after the page's previous run (or the page's first) to its first
  uint8_t span;    // bits 0-6 its code points less one; bit 7 set when it takes every second code point
  uint16_t delta;  // what each of its code points adds for its lower-case form (modulo 2^16)
};
enum : uint32_t { kLowerRunCount = 174 };
extern const uint8_t kLowerPageRuns[257];
extern const CALowerRun kLowerRuns[kLowerRunCount];

// Simple lower-case mapping of the Basic Multilingual Plane, by the runs of the unit's page: ASCII
// and Latin-1 pass at most three, the page of most Latin Extended letters up to 49.
char16_t CharToLowerW(char16_t c);

// Conversions into a caller's buffer: units (or bytes) written, or needed when the destination is
// null and the capacity 0. A source length of -1 converts and counts the terminator. The system
// kinds (ANSI, OEM) go through the code-page seam (CodePageApi of base/platform.h) in the form the
// active code page accepts (CodePageCallOf): where it is UTF-8, as Windows 10 and 11 can be set to
// run, without flags and without a default character, which such a system refuses.
int32_t ConvToWide(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity, TextCodec codec);
int32_t ConvToNarrow(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity,
                     TextCodec codec);
// What a code page accepts of a conversion's arguments, as Windows answers: UTF-7 and UTF-8 take
// neither a default character nor a used-default flag (ERROR_INVALID_PARAMETER otherwise); they and
// the code pages that convert through tables of their own (42, 50220 to 50229, 52936, 54936, 57002
// to 57011) take no flags beside the invalid-character ones (ERROR_INVALID_FLAGS otherwise).
struct CACodePageCall {
  uint32_t flags;
  bool withDefault;
};
CACodePageCall CodePageCallOf(uint32_t codePage, uint32_t flags);

// Bytes of text up to its terminator, at most limit, never ending inside a character of the ANSI
// code page: between the lead and trail byte of a double-byte code page (932, 936, 949, 950), nor
// inside a UTF-8 sequence where the code page is UTF-8. 0 for null text.
int32_t StrWholeLengthA(const char* text, uint32_t limit);
// Units of UTF-16 text up to its terminator, at most limit, one fewer when the last of them would be
// the first half of a surrogate pair. 0 for null text.
int32_t StrWholeLengthW(const char16_t* text, uint32_t limit);
// StrCopyA and StrCopyW that cut only between whole characters (StrWholeLengthA, StrWholeLengthW):
// at most capacity - 1 characters and a terminator. Give the characters copied; capacity 0 or
// less, or a null argument, writes nothing.
int32_t StrCopyWholeA(char* destination, const char* source, int32_t capacity);
int32_t StrCopyWholeW(char16_t* destination, const char16_t* source, int32_t capacity);

// Allocating conversions: a terminated MemAlloc block owned by the caller, or null. sizeOut
// (optional) receives the size with the terminator on success and is untouched on failure.
// reserved is ignored; maxLength >= 0 cuts the source to that many characters.
char16_t* ConvDupWide(const char* source, int32_t sourceLength, TextCodec codec, int32_t* sizeOut, uint32_t reserved,
                      int32_t maxLength);
char* ConvDupNarrow(const char16_t* source, int32_t sourceLength, TextCodec codec, int32_t* sizeOut, uint32_t reserved,
                    int32_t maxLength);

// A narrow text held for a short time: borrowed (wrap) or owned (converted, freed on destruction).
// size and length are -1 until Size() and Length() compute them.
class CATmpStrA {
 public:
  char* text;
  int32_t size;
  int32_t length;
  uint8_t owned;

  CATmpStrA(const char16_t* source, int32_t sourceLength, TextCodec codec, uint32_t reserved = 0,
            int32_t maxLength = -1);
  explicit CATmpStrA(const char* borrowed, int32_t borrowedSize = -1);
  ~CATmpStrA();
  CATmpStrA(const CATmpStrA&) = delete;
  CATmpStrA& operator=(const CATmpStrA&) = delete;

  int32_t Size();
  // Characters before the trailing NUL bytes; 0 for a failed conversion.
  int32_t Length();
};

// The UTF-16 twin of CATmpStrA; size counts units.
class CATmpStrW {
 public:
  char16_t* text;
  int32_t size;
  int32_t length;
  uint8_t owned;

  CATmpStrW(const char* source, int32_t sourceLength, TextCodec codec, uint32_t reserved = 0, int32_t maxLength = -1);
  explicit CATmpStrW(const char16_t* borrowed, int32_t borrowedSize = -1);
  ~CATmpStrW();
  CATmpStrW(const CATmpStrW&) = delete;
  CATmpStrW& operator=(const CATmpStrW&) = delete;

  int32_t Size();
  int32_t Length();
};

// Decimal parsing. With a success flag, the first non-digit ends the parse (flag 0); without one,
// non-digits are skipped. maxChars < 0 means no limit. Overflow wraps.
uint64_t ParseDecU64(const char* text, int32_t maxChars, uint8_t* success);
int64_t ParseDecI64(const char* text, int32_t maxChars, uint8_t* success);
// Hex digits accumulate (only the last 16 survive), everything else is skipped.
uint64_t ParseHexU64(const char* text, int32_t maxChars);
// 0..15, or a value whose low byte is 255.
uint32_t HexDigitValue(char16_t unit);
// The buffer must hold 64 digits, a sign and the terminator. Digits above 9 are lower-case letters.
// A null buffer gives null; a base outside 2..36 writes an empty text.
char* U64ToText(uint64_t value, char* buffer, uint32_t base, bool negative);
// Only base 10 prints a sign; other bases print the 64-bit pattern.
char* I64ToText(int64_t value, char* buffer, uint32_t base);

// '0'..'9', 'A'..'F' or 'a'..'f'; 255 above 15.
uint8_t HexCharOf(uint32_t value, bool upper);
// 0..15, or 255 for a non-hex character.
uint8_t HexValueOf(char c);

// A bounded output cursor for the hex and GUID writers.
struct CAByteWriter {
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t position;

  bool Put(uint8_t byte);
};

// Pairs of hex characters to bytes; strict mode fails on a non-hex character, otherwise it is skipped.
// A full writer fails; an odd trailing character is dropped. Empty text fails.
bool HexToBytes(const char* text, int32_t length, CAByteWriter& writer, bool strict);
// Two hex characters per byte, no terminator.
bool BytesToHex(const uint8_t* bytes, uint32_t count, CAByteWriter& writer, bool upper);

// GUID text: 8-4-4-4-12 lower-case hex characters, no braces. Layout 1 keeps the first three
// groups in reversed byte order (a Windows GUID in memory); any other layout keeps text order.
enum : int { kGuidTextOrder = 0, kGuidWindows = 1 };
bool GuidFromText(uint8_t* guid16, const char* text, int32_t length, int layout);
// destinationSize must be at least 37.
bool GuidToText(const uint8_t* guid16, char* destination, int32_t destinationSize, int layout);

// The library's own UTF-8 decoder and encoder (code-page kind 0x400 of the text conversions).
#pragma once
#include <stdint.h>

#include "base/str.h"

// Both take arguments as their system counterparts do: a length of -1 converts and counts the
// terminator; a null destination with capacity 0 counts; a negative capacity, a null destination
// with a positive capacity, a null source or a length below 1 gives 0. A full destination ends the
// conversion without a terminator. Decoding stops at the first invalid or truncated sequence (with
// kCodecReplaceIllFormed: turns each ill-formed one into U+FFFD, by Utf8DecodeScalar, and goes on),
// and either direction at a 0 byte or unit, which is converted and counted. On the scalar path, after
// eight ASCII characters in a row, aligned ASCII is converted four characters at a time, with the
// same result. The encoder drops a lone high surrogate and writes a lone low one as the three bytes
// of its unit, unless the codec holds kCodecReplaceLoneSurrogates: then either becomes U+FFFD.
int32_t Utf8Decode(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity, TextCodec codec);
int32_t Utf8Encode(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity, TextCodec codec);

// The scalar value of the UTF-8 sequence at text (at most available bytes) and its length in
// *used: a well-formed sequence (no overlong form, no surrogate, nothing above U+10FFFF) gives its
// value; anything else, an empty text included, gives U+FFFD with *used = 1, so that decoding
// resumes at the next byte. The replacement rule of kCodecReplaceIllFormed and of the fact sheet.
uint32_t Utf8DecodeScalar(const uint8_t* text, uint32_t available, uint32_t* used);
// The decoder of kCodecReplaceIllFormed on the bytes from p to end (at least one), by scalar
// values, into capacity units at q (null: only counted): the units it gives.
int32_t Utf8DecodeReplacing(const uint8_t* p, const uint8_t* end, char16_t* q, int32_t capacity);

// The paths of the two conversions: the scalar one everywhere, and blocks of 16 bytes or 8 units
// with SSE2, or with SSSE3's byte shuffle, where the processor has them (cpuid, asked once). All
// give the same result for every input; Utf8Decode and Utf8Encode take the fastest one there is.
enum Utf8Path : uint32_t { kUtf8Scalar, kUtf8Sse2, kUtf8Ssse3 };
bool Utf8HasPath(Utf8Path path);
Utf8Path Utf8BestPath();
// The conversions on the given path; one the processor lacks takes the scalar path.
int32_t Utf8DecodeOnPath(Utf8Path path, const char* source, int32_t sourceLength, char16_t* destination,
                         int32_t capacity, TextCodec codec);
int32_t Utf8EncodeOnPath(Utf8Path path, const char16_t* source, int32_t sourceLength, char* destination,
                         int32_t capacity, TextCodec codec);

// The same conversions one character at a time, without the ASCII word path; tests compare the two.
int32_t Utf8DecodeByCharacter(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity,
                              TextCodec codec);
int32_t Utf8EncodeByCharacter(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity,
                              TextCodec codec);

// Vector block converters of the UTF-8 codec (SSE2, SSSE3), used by base/utf8.cpp only.
#pragma once
#include <stdint.h>

// Each converts whole blocks from the source position while the source and the room allow a block
// and the block holds only what it can take at once; then it stops, at a character boundary, and
// the scalar steps go on from there. A block converts exactly what the scalar steps would, writes
// nothing past the units or bytes it converts, and reads nothing past the source's end.
//
// Decoding takes 16 bytes of characters of 1 to 3 bytes (a character may end up to 2 bytes past the
// block) while kDecodeBlockInput bytes remain and, when writing, kDecodeBlockRoom units of room;
// it stops before a 0 byte, a lead byte from F0 up or an invalid sequence. Encoding takes 8 units
// below the surrogates' range or above it while kEncodeBlockInput units remain and, when writing,
// kEncodeBlockRoom bytes of room; it stops before a 0 unit or a surrogate. The SSE2 entries also
// count, with a null destination: the room then goes down by the count (the same as SSSE3's, which
// need a destination). Not built where the target has no SSE2.
const int32_t kDecodeBlockInput = 18;
const int32_t kDecodeBlockRoom = 24;
const int32_t kEncodeBlockInput = 8;
const int32_t kEncodeBlockRoom = 40;

#if defined(__i386__) || defined(__x86_64__)
#define SETUPKIT_UTF8_BLOCKS 1

void Utf8DecodeBlocksSse2(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room);
void Utf8DecodeBlocksSsse3(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room);
void Utf8EncodeBlocksSse2(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room);
void Utf8EncodeBlocksSsse3(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room);
#endif

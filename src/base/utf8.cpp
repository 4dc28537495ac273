// UTF-8 decoding to UTF-16 and encoding from it: the scalar path (a word at a time for runs of ASCII)
// and the choice of the block paths of base/utf8_blocks.cpp by the processor.
#include "base/utf8.h"

#include <stddef.h>
#include <string.h>

#include "base/processor.h"
#include "base/utf8_blocks.h"

// The scalar loops start on a 64-byte line of their own: the one-unit loop's speed otherwise
// changes by up to a sixth with where the linker happens to place it.
#define SETUPKIT_UTF8_LOOP __attribute__((aligned(64)))

namespace {
const int32_t kCountingCapacity = 0x7FFFFFFF;
// The word-at-a-time path starts at an aligned position after this many ASCII characters in a row.
const int32_t kAsciiRunBeforeWords = 8;

// Non-zero when one of the four bytes is 0 or 0x80 and above. Without a byte from 0x80 up, the
// subtraction borrows only out of a 0 byte, so the first 0 byte sets its top bit.
inline uint32_t BytesLeaveAscii(uint32_t bytes) { return ((bytes - 0x01010101u) | bytes) & 0x80808080u; }
// The same for two UTF-16 units: non-zero when one is 0 or 0x80 and above.
inline uint32_t UnitsLeaveAscii(uint32_t units) { return ((units - 0x00010001u) | units) & 0xFF80FF80u; }

inline bool IsFollowing(uint32_t byte) { return (byte & 0xC0) == 0x80; }

inline bool IsAligned(const void* p, uintptr_t alignment) {
  return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0;
}

// Converts ASCII four bytes at a time from an aligned position while all four are 1..0x7F and both
// sides have room for them. A 0 byte is left to the caller, which ends the conversion there.
inline void DecodeAsciiWords(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room, ptrdiff_t step) {
  while (end - p >= 4 && room >= 4) {
    uint32_t word;
    memcpy(&word, p, 4);
    if (BytesLeaveAscii(word)) break;
    // Little-endian: byte k of the word becomes unit k.
    uint32_t low = (word & 0xFFu) | ((word & 0xFF00u) << 8);
    uint32_t high = ((word >> 16) & 0xFFu) | ((word >> 8) & 0xFF0000u);
    memcpy(q, &low, 4);
    memcpy(q + 2, &high, 4);
    q += 4 * step;
    p += 4;
    room -= 4;
  }
}

// Converts ASCII four units at a time from an 8-byte aligned position, likewise.
inline void EncodeAsciiWords(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room, ptrdiff_t step) {
  while (end - p >= 4 && room >= 4) {
    uint32_t low, high;
    memcpy(&low, p, 4);
    memcpy(&high, p + 2, 4);
    if (UnitsLeaveAscii(low) | UnitsLeaveAscii(high)) break;
    uint32_t word = (low & 0xFFu) | ((low >> 8) & 0xFF00u) | ((high & 0xFFu) << 16) | ((high << 8) & 0xFF000000u);
    memcpy(q, &word, 4);
    q += 4 * step;
    p += 4;
    room -= 4;
  }
}

// One character at p (below end), checking the source's end and the room at every unit: false
// when the conversion ends there. Each case reads its following bytes only after checking that they
// are within the source.
inline bool DecodeOne(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room, ptrdiff_t step) {
  uint32_t lead = *p;
  if (lead - 1 < 0x7F) {
    if (room == 0) return false;
    *q = static_cast<char16_t>(lead);
    q += step;
    --room;
    ++p;
    return true;
  }
  uint32_t value;
  if (lead - 0xC0 < 0x20) {
    if (end - p < 2 || !IsFollowing(p[1])) return false;
    value = ((lead & 0x1F) << 6) | (p[1] & 0x3F);
    p += 2;
  } else if (lead - 0xE0 < 0x10) {
    if (end - p < 3 || !IsFollowing(p[1]) || !IsFollowing(p[2])) return false;
    value = ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    p += 3;
  } else if (lead - 0xF0 < 0x08) {
    if (end - p < 4 || !IsFollowing(p[1]) || !IsFollowing(p[2]) || !IsFollowing(p[3])) return false;
    value = ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    p += 4;
    if (value >= 0x10000 && value <= 0x10FFFF) {
      // The pair goes out unit by unit: a full destination may keep only the high one.
      if (room == 0) return false;
      *q = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      q += step;
      --room;
      value = 0xDC00 + (value & 0x3FF);
    }
  } else {
    // A 0 byte is converted and ends the input; a following byte or F8-FF as lead ends it as it is.
    if (lead == 0 && room > 0) {
      *q = 0;
      --room;
    }
    return false;
  }
  if (room == 0) return false;
  *q = static_cast<char16_t>(value);
  q += step;
  --room;
  return true;
}

// The decoder proper, for a source of at least one byte; the result is capacity minus the room
// left. The destination moves on by step for each unit: 0 counts, writing into scratch units at q
// (at most four at a time, all at q). Each case reads its following bytes only
// after checking that they are within the source.
template <bool kAsciiWords>
SETUPKIT_UTF8_LOOP int32_t DecodeUnits(const uint8_t* p, const uint8_t* end, char16_t* q, int32_t capacity,
                                       ptrdiff_t step) {
  int32_t asciiRun = 0;
  int32_t room = capacity;
  // While four bytes remain and two units fit, a sequence is read as one little-endian word (byte k
  // in bits 8k..8k+7), and its following bytes are checked at once.
  while (end - p >= 4 && room >= 2) {
    uint32_t word;
    memcpy(&word, p, 4);
    uint32_t lead = word & 0xFF;
    if (lead - 1 < 0x7F) {
      *q = static_cast<char16_t>(lead);
      q += step;
      --room;
      ++p;
      if (kAsciiWords && ++asciiRun >= kAsciiRunBeforeWords && IsAligned(p, 4)) {
        DecodeAsciiWords(p, end, q, room, step);
      }
      continue;
    }
    asciiRun = 0;
    uint32_t value;
    if (lead - 0xC0 < 0x20) {
      if ((word & 0xC000) != 0x8000) return capacity - room;
      value = ((lead & 0x1F) << 6) | ((word >> 8) & 0x3F);
      p += 2;
    } else if (lead - 0xE0 < 0x10) {
      if ((word & 0xC0C000) != 0x808000) return capacity - room;
      value = ((lead & 0x0F) << 12) | ((word >> 2) & 0xFC0) | ((word >> 16) & 0x3F);
      p += 3;
    } else if (lead - 0xF0 < 0x08) {
      if ((word & 0xC0C0C000) != 0x80808000) return capacity - room;
      value = ((lead & 0x07) << 18) | ((word << 4) & 0x3F000) | ((word >> 10) & 0xFC0) | ((word >> 24) & 0x3F);
      p += 4;
      if (value >= 0x10000 && value <= 0x10FFFF) {
        *q = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
        q += step;
        --room;
        value = 0xDC00 + (value & 0x3FF);
      }
    } else {
      // A 0 byte is converted and ends the input; a following byte or F8-FF as lead ends it as it is.
      if (lead == 0) {
        *q = 0;
        --room;
      }
      return capacity - room;
    }
    *q = static_cast<char16_t>(value);
    q += step;
    --room;
  }
  // The last bytes, or a destination about to be full: every step checks both.
  while (p < end) {
    const bool ascii = *p - 1u < 0x7F;
    if (!DecodeOne(p, end, q, room, step)) break;
    if (!ascii) {
      asciiRun = 0;
    } else if (kAsciiWords && ++asciiRun >= kAsciiRunBeforeWords && IsAligned(p, 4)) {
      DecodeAsciiWords(p, end, q, room, step);
    }
  }
  return capacity - room;
}

// One unit, or a surrogate pair, at p (below end) while there is room: false when the conversion
// ends there. replaceLone writes U+FFFD for a lone surrogate of either kind; it is a run-time flag
// (one code for both codecs) because only a surrogate consults it.
inline bool EncodeOne(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room, ptrdiff_t step,
                      bool replaceLone) {
  uint32_t unit = *p++;
  if (unit - 1 < 0x7F) {
    *q = static_cast<uint8_t>(unit);
    q += step;
    --room;
    return true;
  }
  if (unit < 0x800) {
    if (unit == 0) {
      *q = 0;
      --room;
      return false;
    }
    if (room < 2) return false;
    q[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
    q[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    q += 2 * step;
    room -= 2;
  } else if (unit - 0xD800 >= 0x400) {
    // Everything else of the plane, a lone low surrogate included.
    if (room < 3) return false;
    if (replaceLone && unit - 0xDC00 < 0x400) unit = 0xFFFD;
    q[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
    q[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
    q[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    q += 3 * step;
    room -= 3;
  } else {
    // A high surrogate pairs with a low one right after it; otherwise it is dropped (or replaced)
    // and the next unit is taken on its own.
    if (p == end || *p - 0xDC00u >= 0x400) {
      if (!replaceLone) return true;
      if (room < 3) return false;
      q[0] = 0xEF, q[1] = 0xBF, q[2] = 0xBD;
      q += 3 * step;
      room -= 3;
      return true;
    }
    if (room < 4) return false;
    uint32_t value = 0x10000 + ((unit - 0xD800) << 10) + (*p++ - 0xDC00u);
    q[0] = static_cast<uint8_t>(0xF0 | (value >> 18));
    q[1] = static_cast<uint8_t>(0x80 | ((value >> 12) & 0x3F));
    q[2] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
    q[3] = static_cast<uint8_t>(0x80 | (value & 0x3F));
    q += 4 * step;
    room -= 4;
  }
  return true;
}

template <bool kAsciiWords>
SETUPKIT_UTF8_LOOP int32_t EncodeUnits(const char16_t* p, const char16_t* end, uint8_t* q, int32_t capacity,
                                       ptrdiff_t step, bool replaceLone) {
  int32_t asciiRun = 0;
  int32_t room = capacity;
  while (p < end && room > 0) {
    const bool ascii = *p - 1u < 0x7F;
    if (!EncodeOne(p, end, q, room, step, replaceLone)) break;
    if (!ascii) {
      asciiRun = 0;
    } else if (kAsciiWords && ++asciiRun >= kAsciiRunBeforeWords && IsAligned(p, 8)) {
      EncodeAsciiWords(p, end, q, room, step);
    }
  }
  return capacity - room;
}

// The ways to convert: the scalar path (ASCII in words) and the two block paths.
enum class Way { kScalar, kSse2, kSsse3 };

#ifdef SETUPKIT_UTF8_BLOCKS
typedef void (*DecodeBlocksFn)(const uint8_t*&, const uint8_t*, char16_t*&, int32_t&);
typedef void (*EncodeBlocksFn)(const char16_t*&, const char16_t*, uint8_t*&, int32_t&);

// Blocks while they take the text; a block they refuse goes character by character, then blocks
// again; the scalar path takes the last bytes and a destination about to be full. The blocks count
// with a null destination where the steps here write into the scratch units (step 0).
int32_t DecodeWithBlocks(DecodeBlocksFn blocks, const uint8_t* p, const uint8_t* end, char16_t* q, int32_t capacity,
                         ptrdiff_t step) {
  int32_t room = capacity;
  for (;;) {
    char16_t* out = step ? q : nullptr;
    blocks(p, end, out, room);
    if (step) q = out;
    if (end - p < kDecodeBlockInput || room < kDecodeBlockRoom) break;
    for (const uint8_t* until = p + 16; p < until;)
      if (!DecodeOne(p, end, q, room, step)) return capacity - room;
  }
  return capacity - room + DecodeUnits<true>(p, end, q, room, step);
}

int32_t EncodeWithBlocks(EncodeBlocksFn blocks, const char16_t* p, const char16_t* end, uint8_t* q, int32_t capacity,
                         ptrdiff_t step, bool replaceLone) {
  int32_t room = capacity;
  for (;;) {
    uint8_t* out = step ? q : nullptr;
    blocks(p, end, out, room);
    if (step) q = out;
    if (end - p < kEncodeBlockInput || room < kEncodeBlockRoom) break;
    // At most 36 bytes for 8 units: the room never runs out here.
    for (const char16_t* until = p + 8; p < until;)
      if (!EncodeOne(p, end, q, room, step, replaceLone)) return capacity - room;
  }
  return capacity - room + EncodeUnits<true>(p, end, q, room, step, replaceLone);
}
#endif

// The checks both directions start with: false when the result is 0. A length of -1 becomes the
// text's with its terminator; other lengths below 1 give 0, and so does a negative capacity (the
// last steps take the destination as full only at room 0) or a null destination with room.
inline int32_t TextLength(const char* text) { return StrLenA(text); }
inline int32_t TextLength(const char16_t* text) { return StrLenW(text); }
template <class Char>
inline bool TakeArguments(const Char* source, int32_t& sourceLength, const void* destination, int32_t capacity) {
  if (!source) return false;
  if (sourceLength == -1) sourceLength = TextLength(source) + 1;
  if (capacity < 0 || (!destination && capacity > 0)) return false;
  return sourceLength >= 1;
}

// Counting runs the same steps as converting, writing every unit or byte into a few scratch ones
// that the destination pointer never leaves (step 0 instead of 1): one copy of each loop serves
// both, and the count costs the stores to the scratch alone. Counting takes the SSE2 blocks on
// either block path: a count needs no gather, so the SSSE3 entries only write. Each direction is
// one function that every entry calls (not inlined into each), so that the plug-ins carry one
// copy of its loops.
__attribute__((noinline)) SETUPKIT_UTF8_LOOP int32_t Decode(Way way, const char* source, int32_t sourceLength,
                                                            char16_t* destination, int32_t capacity, TextCodec codec) {
  if (!TakeArguments(source, sourceLength, destination, capacity)) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
  const uint8_t* end = p + sourceLength;
  if (codec & kCodecReplaceIllFormed)
    return Utf8DecodeReplacing(p, end, destination, destination ? capacity : kCountingCapacity);
  char16_t scratch[4];
  const ptrdiff_t step = destination ? 1 : 0;
  char16_t* q = destination ? destination : scratch;
  if (!destination) capacity = kCountingCapacity;
#ifdef SETUPKIT_UTF8_BLOCKS
  if (way != Way::kScalar)
    return DecodeWithBlocks(way == Way::kSsse3 && destination ? Utf8DecodeBlocksSsse3 : Utf8DecodeBlocksSse2, p, end,
                            q, capacity, step);
#endif
  return DecodeUnits<true>(p, end, q, capacity, step);
}

__attribute__((noinline)) SETUPKIT_UTF8_LOOP int32_t Encode(Way way, const char16_t* source, int32_t sourceLength,
                                                            char* destination, int32_t capacity, TextCodec codec) {
  if (!TakeArguments(source, sourceLength, destination, capacity)) return 0;
  const char16_t* end = source + sourceLength;
  const bool replaceLone = (codec & kCodecReplaceLoneSurrogates) != 0;
  uint8_t scratch[4];
  const ptrdiff_t step = destination ? 1 : 0;
  uint8_t* q = destination ? reinterpret_cast<uint8_t*>(destination) : scratch;
  if (!destination) capacity = kCountingCapacity;
#ifdef SETUPKIT_UTF8_BLOCKS
  if (way != Way::kScalar)
    return EncodeWithBlocks(way == Way::kSsse3 && destination ? Utf8EncodeBlocksSsse3 : Utf8EncodeBlocksSse2, source,
                            end, q, capacity, step, replaceLone);
#endif
  return EncodeUnits<true>(source, end, q, capacity, step, replaceLone);
}

// The way of a path; a path the processor lacks takes the scalar one.
Way WayOf(Utf8Path path) {
  if (!Utf8HasPath(path)) return Way::kScalar;
  return path == kUtf8Ssse3 ? Way::kSsse3 : path == kUtf8Sse2 ? Way::kSse2 : Way::kScalar;
}

// The way of the fastest path, asked of the processor once; the asking stays out of the entries.
__attribute__((noinline, cold)) Way AskBestWay() { return WayOf(Utf8BestPath()); }
inline Way BestWay() {
  static const Way best = AskBestWay();
  return best;
}
}  // namespace

__attribute__((noinline)) bool Utf8HasPath(Utf8Path path) {
  switch (path) {
    case kUtf8Scalar:
      return true;
#ifdef SETUPKIT_UTF8_BLOCKS
    case kUtf8Sse2:
      return ProcessorHasSse2();
    case kUtf8Ssse3:
      return ProcessorHasSsse3();
#endif
    default:
      return false;
  }
}

__attribute__((noinline)) Utf8Path Utf8BestPath() {
  static const Utf8Path best = Utf8HasPath(kUtf8Ssse3) ? kUtf8Ssse3 : Utf8HasPath(kUtf8Sse2) ? kUtf8Sse2 : kUtf8Scalar;
  return best;
}

int32_t Utf8Decode(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity, TextCodec codec) {
  return Decode(BestWay(), source, sourceLength, destination, capacity, codec);
}

int32_t Utf8Encode(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity, TextCodec codec) {
  return Encode(BestWay(), source, sourceLength, destination, capacity, codec);
}

int32_t Utf8DecodeOnPath(Utf8Path path, const char* source, int32_t sourceLength, char16_t* destination,
                         int32_t capacity, TextCodec codec) {
  return Decode(WayOf(path), source, sourceLength, destination, capacity, codec);
}

int32_t Utf8EncodeOnPath(Utf8Path path, const char16_t* source, int32_t sourceLength, char* destination,
                         int32_t capacity, TextCodec codec) {
  return Encode(WayOf(path), source, sourceLength, destination, capacity, codec);
}

// The character-by-character conversions are the tests' alone: the library's entries above never
// reach them, so the plug-ins do not carry them.
int32_t Utf8DecodeByCharacter(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity,
                              TextCodec codec) {
  if (!TakeArguments(source, sourceLength, destination, capacity)) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
  if (codec & kCodecReplaceIllFormed)
    return Utf8DecodeReplacing(p, p + sourceLength, destination, destination ? capacity : kCountingCapacity);
  char16_t scratch[4];
  if (!destination) return DecodeUnits<false>(p, p + sourceLength, scratch, kCountingCapacity, 0);
  return DecodeUnits<false>(p, p + sourceLength, destination, capacity, 1);
}

int32_t Utf8EncodeByCharacter(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity,
                              TextCodec codec) {
  if (!TakeArguments(source, sourceLength, destination, capacity)) return 0;
  const bool replaceLone = (codec & kCodecReplaceLoneSurrogates) != 0;
  uint8_t* q = reinterpret_cast<uint8_t*>(destination);
  uint8_t scratch[4];
  if (!q) return EncodeUnits<false>(source, source + sourceLength, scratch, kCountingCapacity, 0, replaceLone);
  return EncodeUnits<false>(source, source + sourceLength, q, capacity, 1, replaceLone);
}

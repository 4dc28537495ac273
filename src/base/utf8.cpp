// UTF-8 decoding to UTF-16 and encoding from it: the scalar path (a word at a time for runs of ASCII)
// and the choice of the block paths of base/utf8_blocks.cpp by the processor.
#include "base/utf8.h"

#include <string.h>

#include "base/processor.h"
#include "base/utf8_blocks.h"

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
template <bool kWrite>
inline void DecodeAsciiWords(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room) {
  while (end - p >= 4 && room >= 4) {
    uint32_t word;
    memcpy(&word, p, 4);
    if (BytesLeaveAscii(word)) break;
    if (kWrite) {
      // Little-endian: byte k of the word becomes unit k.
      uint32_t low = (word & 0xFFu) | ((word & 0xFF00u) << 8);
      uint32_t high = ((word >> 16) & 0xFFu) | ((word >> 8) & 0xFF0000u);
      memcpy(q, &low, 4);
      memcpy(q + 2, &high, 4);
      q += 4;
    }
    p += 4;
    room -= 4;
  }
}

// Converts ASCII four units at a time from an 8-byte aligned position, likewise.
template <bool kWrite>
inline void EncodeAsciiWords(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room) {
  while (end - p >= 4 && room >= 4) {
    uint32_t low, high;
    memcpy(&low, p, 4);
    memcpy(&high, p + 2, 4);
    if (UnitsLeaveAscii(low) | UnitsLeaveAscii(high)) break;
    if (kWrite) {
      uint32_t word = (low & 0xFFu) | ((low >> 8) & 0xFF00u) | ((high & 0xFFu) << 16) | ((high << 8) & 0xFF000000u);
      memcpy(q, &word, 4);
      q += 4;
    }
    p += 4;
    room -= 4;
  }
}

// One character at p (below end), checking the source's end and the room at every unit: false
// when the conversion ends there. Each case reads its following bytes only after checking that they
// are within the source.
template <bool kWrite>
inline bool DecodeOne(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room) {
  uint32_t lead = *p;
  if (lead - 1 < 0x7F) {
    if (room == 0) return false;
    if (kWrite) *q++ = static_cast<char16_t>(lead);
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
      if (kWrite) *q++ = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      --room;
      value = 0xDC00 + (value & 0x3FF);
    }
  } else {
    // A 0 byte is converted and ends the input; a following byte or F8-FF as lead ends it as it is.
    if (lead == 0 && room > 0) {
      if (kWrite) *q = 0;
      --room;
    }
    return false;
  }
  if (room == 0) return false;
  if (kWrite) *q++ = static_cast<char16_t>(value);
  --room;
  return true;
}

// The decoder proper, for a source of at least one byte; the result is capacity minus the room
// left. Without kWrite it only counts, and q is null. Each case reads its following bytes only
// after checking that they are within the source.
template <bool kAsciiWords, bool kWrite>
int32_t DecodeUnits(const uint8_t* p, const uint8_t* end, char16_t* q, int32_t capacity) {
  int32_t asciiRun = 0;
  int32_t room = capacity;
  // While four bytes remain and two units fit, a sequence is read as one little-endian word (byte k
  // in bits 8k..8k+7), and its following bytes are checked at once.
  while (end - p >= 4 && room >= 2) {
    uint32_t word;
    memcpy(&word, p, 4);
    uint32_t lead = word & 0xFF;
    if (lead - 1 < 0x7F) {
      if (kWrite) *q++ = static_cast<char16_t>(lead);
      --room;
      ++p;
      if (kAsciiWords && ++asciiRun >= kAsciiRunBeforeWords && IsAligned(p, 4)) {
        DecodeAsciiWords<kWrite>(p, end, q, room);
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
        if (kWrite) *q++ = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
        --room;
        value = 0xDC00 + (value & 0x3FF);
      }
    } else {
      // A 0 byte is converted and ends the input; a following byte or F8-FF as lead ends it as it is.
      if (lead == 0) {
        if (kWrite) *q = 0;
        --room;
      }
      return capacity - room;
    }
    if (kWrite) *q++ = static_cast<char16_t>(value);
    --room;
  }
  // The last bytes, or a destination about to be full: every step checks both.
  while (p < end) {
    const bool ascii = *p - 1u < 0x7F;
    if (!DecodeOne<kWrite>(p, end, q, room)) break;
    if (!ascii) {
      asciiRun = 0;
    } else if (kAsciiWords && ++asciiRun >= kAsciiRunBeforeWords && IsAligned(p, 4)) {
      DecodeAsciiWords<kWrite>(p, end, q, room);
    }
  }
  return capacity - room;
}

// One unit, or a surrogate pair, at p (below end) while there is room: false when the conversion
// ends there. kReplaceLone writes U+FFFD for a lone surrogate of either kind.
template <bool kWrite, bool kReplaceLone>
inline bool EncodeOne(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room) {
  uint32_t unit = *p++;
  if (unit - 1 < 0x7F) {
    if (kWrite) *q++ = static_cast<uint8_t>(unit);
    --room;
    return true;
  }
  if (unit < 0x800) {
    if (unit == 0) {
      if (kWrite) *q = 0;
      --room;
      return false;
    }
    if (room < 2) return false;
    if (kWrite) {
      q[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
      q[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
      q += 2;
    }
    room -= 2;
  } else if (unit - 0xD800 >= 0x400) {
    // Everything else of the plane, a lone low surrogate included.
    if (room < 3) return false;
    if (kReplaceLone && unit - 0xDC00 < 0x400) unit = 0xFFFD;
    if (kWrite) {
      q[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
      q[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
      q[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
      q += 3;
    }
    room -= 3;
  } else {
    // A high surrogate pairs with a low one right after it; otherwise it is dropped (or replaced)
    // and the next unit is taken on its own.
    if (p == end || *p - 0xDC00u >= 0x400) {
      if (!kReplaceLone) return true;
      if (room < 3) return false;
      if (kWrite) {
        q[0] = 0xEF, q[1] = 0xBF, q[2] = 0xBD;
        q += 3;
      }
      room -= 3;
      return true;
    }
    if (room < 4) return false;
    uint32_t value = 0x10000 + ((unit - 0xD800) << 10) + (*p++ - 0xDC00u);
    if (kWrite) {
      q[0] = static_cast<uint8_t>(0xF0 | (value >> 18));
      q[1] = static_cast<uint8_t>(0x80 | ((value >> 12) & 0x3F));
      q[2] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
      q[3] = static_cast<uint8_t>(0x80 | (value & 0x3F));
      q += 4;
    }
    room -= 4;
  }
  return true;
}

template <bool kAsciiWords, bool kWrite, bool kReplaceLone>
int32_t EncodeUnits(const char16_t* p, const char16_t* end, uint8_t* q, int32_t capacity) {
  int32_t asciiRun = 0;
  int32_t room = capacity;
  while (p < end && room > 0) {
    const bool ascii = *p - 1u < 0x7F;
    if (!EncodeOne<kWrite, kReplaceLone>(p, end, q, room)) break;
    if (!ascii) {
      asciiRun = 0;
    } else if (kAsciiWords && ++asciiRun >= kAsciiRunBeforeWords && IsAligned(p, 8)) {
      EncodeAsciiWords<kWrite>(p, end, q, room);
    }
  }
  return capacity - room;
}

// The ways to convert: character by character, the scalar path (ASCII in words) and the two block paths.
enum class Way { kByCharacter, kScalar, kSse2, kSsse3 };

#ifdef SETUPKIT_UTF8_BLOCKS
typedef void (*DecodeBlocksFn)(const uint8_t*&, const uint8_t*, char16_t*&, int32_t&);
typedef void (*EncodeBlocksFn)(const char16_t*&, const char16_t*, uint8_t*&, int32_t&);

// Blocks while they take the text; a block they refuse goes character by character, then blocks
// again; the scalar path takes the last bytes and a destination about to be full.
template <bool kWrite>
int32_t DecodeWithBlocks(DecodeBlocksFn blocks, const uint8_t* p, const uint8_t* end, char16_t* q, int32_t capacity) {
  int32_t room = capacity;
  for (;;) {
    blocks(p, end, q, room);
    if (end - p < kDecodeBlockInput || room < kDecodeBlockRoom) break;
    for (const uint8_t* until = p + 16; p < until;)
      if (!DecodeOne<kWrite>(p, end, q, room)) return capacity - room;
  }
  return capacity - room + DecodeUnits<true, kWrite>(p, end, q, room);
}

template <bool kWrite, bool kReplaceLone>
int32_t EncodeWithBlocks(EncodeBlocksFn blocks, const char16_t* p, const char16_t* end, uint8_t* q, int32_t capacity) {
  int32_t room = capacity;
  for (;;) {
    blocks(p, end, q, room);
    if (end - p < kEncodeBlockInput || room < kEncodeBlockRoom) break;
    // At most 36 bytes for 8 units: the room never runs out here.
    for (const char16_t* until = p + 8; p < until;)
      if (!EncodeOne<kWrite, kReplaceLone>(p, end, q, room)) return capacity - room;
  }
  return capacity - room + EncodeUnits<true, kWrite, kReplaceLone>(p, end, q, room);
}
#endif

template <bool kWrite>
int32_t DecodeOn(Way way, const uint8_t* p, const uint8_t* end, char16_t* q, int32_t capacity) {
  switch (way) {
    case Way::kByCharacter:
      return DecodeUnits<false, kWrite>(p, end, q, capacity);
#ifdef SETUPKIT_UTF8_BLOCKS
    case Way::kSse2:
      return DecodeWithBlocks<kWrite>(Utf8DecodeBlocksSse2, p, end, q, capacity);
    case Way::kSsse3:
      return DecodeWithBlocks<kWrite>(Utf8DecodeBlocksSsse3, p, end, q, capacity);
#endif
    default:
      return DecodeUnits<true, kWrite>(p, end, q, capacity);
  }
}

template <bool kWrite, bool kReplaceLone>
int32_t EncodeOn(Way way, const char16_t* p, const char16_t* end, uint8_t* q, int32_t capacity) {
  switch (way) {
    case Way::kByCharacter:
      return EncodeUnits<false, kWrite, kReplaceLone>(p, end, q, capacity);
#ifdef SETUPKIT_UTF8_BLOCKS
    case Way::kSse2:
      return EncodeWithBlocks<kWrite, kReplaceLone>(Utf8EncodeBlocksSse2, p, end, q, capacity);
    case Way::kSsse3:
      return EncodeWithBlocks<kWrite, kReplaceLone>(Utf8EncodeBlocksSsse3, p, end, q, capacity);
#endif
    default:
      return EncodeUnits<true, kWrite, kReplaceLone>(p, end, q, capacity);
  }
}

int32_t Decode(Way way, const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity,
               TextCodec codec) {
  if (!source) return 0;
  if (sourceLength == -1) sourceLength = StrLenA(source) + 1;  // other lengths below 1 give 0
  // A negative capacity gives 0: the last steps take the destination as full only at room 0.
  if (capacity < 0 || (!destination && capacity > 0)) return 0;
  if (sourceLength < 1) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(source);
  if (codec & kCodecReplaceIllFormed)
    return Utf8DecodeReplacing(bytes, bytes + sourceLength, destination, destination ? capacity : kCountingCapacity);
  if (!destination) return DecodeOn<false>(way, bytes, bytes + sourceLength, nullptr, kCountingCapacity);
  return DecodeOn<true>(way, bytes, bytes + sourceLength, destination, capacity);
}

int32_t Encode(Way way, const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity,
               TextCodec codec) {
  if (!source) return 0;
  if (sourceLength == -1) sourceLength = StrLenW(source) + 1;
  if (capacity < 0 || (!destination && capacity > 0)) return 0;
  if (sourceLength < 1) return 0;
  const char16_t* end = source + sourceLength;
  uint8_t* q = reinterpret_cast<uint8_t*>(destination);
  if (codec & kCodecReplaceLoneSurrogates) {
    if (!destination) return EncodeOn<false, true>(way, source, end, nullptr, kCountingCapacity);
    return EncodeOn<true, true>(way, source, end, q, capacity);
  }
  if (!destination) return EncodeOn<false, false>(way, source, end, nullptr, kCountingCapacity);
  return EncodeOn<true, false>(way, source, end, q, capacity);
}

// The way of a path; a path the processor lacks takes the scalar one.
Way WayOf(Utf8Path path) {
  if (!Utf8HasPath(path)) return Way::kScalar;
  return path == kUtf8Ssse3 ? Way::kSsse3 : path == kUtf8Sse2 ? Way::kSse2 : Way::kScalar;
}
}  // namespace

bool Utf8HasPath(Utf8Path path) {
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

Utf8Path Utf8BestPath() {
  static const Utf8Path best = Utf8HasPath(kUtf8Ssse3) ? kUtf8Ssse3 : Utf8HasPath(kUtf8Sse2) ? kUtf8Sse2 : kUtf8Scalar;
  return best;
}

int32_t Utf8Decode(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity, TextCodec codec) {
  return Decode(WayOf(Utf8BestPath()), source, sourceLength, destination, capacity, codec);
}

int32_t Utf8Encode(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity, TextCodec codec) {
  return Encode(WayOf(Utf8BestPath()), source, sourceLength, destination, capacity, codec);
}

int32_t Utf8DecodeOnPath(Utf8Path path, const char* source, int32_t sourceLength, char16_t* destination,
                         int32_t capacity, TextCodec codec) {
  return Decode(WayOf(path), source, sourceLength, destination, capacity, codec);
}

int32_t Utf8EncodeOnPath(Utf8Path path, const char16_t* source, int32_t sourceLength, char* destination,
                         int32_t capacity, TextCodec codec) {
  return Encode(WayOf(path), source, sourceLength, destination, capacity, codec);
}

int32_t Utf8DecodeByCharacter(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity,
                              TextCodec codec) {
  return Decode(Way::kByCharacter, source, sourceLength, destination, capacity, codec);
}

int32_t Utf8EncodeByCharacter(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity,
                              TextCodec codec) {
  return Encode(Way::kByCharacter, source, sourceLength, destination, capacity, codec);
}

// UTF-8 decoding and encoding 16 bytes or 8 units at a time with SSE2, and with SSSE3's byte shuffle.
#include "base/utf8_blocks.h"

#include "base/platform.h"

#ifdef SETUPKIT_UTF8_BLOCKS
#include <emmintrin.h>
#include <string.h>
#include <tmmintrin.h>

#define SETUPKIT_SSE2 __attribute__((target("sse2")))
#define SETUPKIT_SSSE3 __attribute__((target("ssse3")))
// The entries take everything they call inline (flatten), so that a block's gather with SSSE3 joins
// the loop compiled for SSE2 inside the SSSE3 entry.
// Each entry starts on a 64-byte line of its own, so that the loops' speed does not change with
// where the linker places them.
#if defined(__i386__)
// The 32-bit Windows stack is only 4-byte aligned; spilled vectors need 16.
#define SETUPKIT_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer, flatten, aligned(64)))
#define SETUPKIT_SSSE3_ENTRY __attribute__((target("ssse3"), force_align_arg_pointer, flatten, aligned(64)))
#else
#define SETUPKIT_SSE2_ENTRY __attribute__((target("sse2"), flatten, aligned(64)))
#define SETUPKIT_SSSE3_ENTRY __attribute__((target("ssse3"), flatten, aligned(64)))
#endif

namespace {

// Byte shuffles that gather the marked 16-bit lanes of a vector at its front, for every 8-bit mark.
struct UnitGather {
  uint8_t shuffle[256][16];
  uint8_t count[256];
};

// Byte shuffles that gather the first 1, 2 or 3 bytes of each of four 32-bit lanes: bits 0-3 of the
// index mark the lanes of 2 bytes or more, bits 4-7 those of 3 bytes.
struct ByteGather {
  uint8_t shuffle[256][16];
  uint8_t length[256];
};

// The two tables (8.5 KB) are computed on the first block conversion rather than stored in the
// image: every installer carries the plug-in, and the loop is smaller than the tables even packed.
alignas(16) UnitGather g_unitGather;
alignas(16) ByteGather g_byteGather;
// 0 before the tables are built, 1 while one thread builds them, 2 once they are ready.
volatile uint32_t g_gatherState;

__attribute__((noinline, cold)) void BuildGatherTables() {
  for (int mark = 0; mark < 256; ++mark) {
    int n = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (!(mark >> lane & 1)) continue;
      g_unitGather.shuffle[mark][2 * n] = static_cast<uint8_t>(2 * lane);
      g_unitGather.shuffle[mark][2 * n + 1] = static_cast<uint8_t>(2 * lane + 1);
      ++n;
    }
    for (int k = 2 * n; k < 16; ++k) g_unitGather.shuffle[mark][k] = 0x80;
    g_unitGather.count[mark] = static_cast<uint8_t>(n);
    n = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const int bytes = 1 + (mark >> lane & 1) + (mark >> (lane + 4) & 1);
      for (int k = 0; k < bytes; ++k) g_byteGather.shuffle[mark][n++] = static_cast<uint8_t>(4 * lane + k);
    }
    for (int k = n; k < 16; ++k) g_byteGather.shuffle[mark][k] = 0x80;
    g_byteGather.length[mark] = static_cast<uint8_t>(n);
  }
}

// True once the tables are ready for a block conversion; the first caller builds them. A thread
// that arrives while another builds them gets false and converts nothing in blocks this time (the
// scalar steps go on, with the same result), so that two threads never write the tables at once,
// none reads them half built, and none waits on the builder.
inline bool ReadyGatherTables() {
  if (__atomic_load_n(&g_gatherState, __ATOMIC_ACQUIRE) == 2) return true;
  if (PlatformInterlockedCompareExchange(&g_gatherState, 1, 0) != 0) return false;
  BuildGatherTables();
  __atomic_store_n(&g_gatherState, 2u, __ATOMIC_RELEASE);
  return true;
}

// The set bits of a 16-bit mark, from the gather's counts (a processor without POPCNT would call a
// library routine for __builtin_popcount).
inline int32_t BitCount(uint32_t bits) {
  return g_unitGather.count[bits & 0xFF] + g_unitGather.count[(bits >> 8) & 0xFF];
}
inline bool IsFollowing(uint32_t byte) { return (byte & 0xC0) == 0x80; }

// Unsigned x >= bound, byte by byte.
SETUPKIT_SSE2 inline __m128i AtLeast(__m128i x, char bound) {
  return _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(bound)), x);
}

// ---- Decoding ----

// A block of 16 bytes at p that decodes at once: where its characters start (bit i for byte i) and
// how many bytes they take (16 to 18).
struct DecodeShape {
  uint32_t starts;
  int32_t bytes;
};

// False when the block holds a 0 byte, a lead byte from F0 up or a sequence that is not whole.
SETUPKIT_SSE2 inline bool ShapeOf(const uint8_t* p, __m128i in, DecodeShape& shape) {
  const __m128i following = _mm_cmplt_epi8(in, _mm_set1_epi8(static_cast<char>(0xC0)));  // 80-BF as signed bytes
  const __m128i lead = AtLeast(in, static_cast<char>(0xC0));
  const __m128i lead3 = AtLeast(in, static_cast<char>(0xE0));
  const __m128i refused = _mm_or_si128(AtLeast(in, static_cast<char>(0xF0)), _mm_cmpeq_epi8(in, _mm_setzero_si128()));
  // Byte i must follow exactly when a lead byte of 2 or 3 stands at i - 1 or one of 3 at i - 2.
  const __m128i expected = _mm_or_si128(_mm_slli_si128(lead, 1), _mm_slli_si128(lead3, 2));
  if (_mm_movemask_epi8(_mm_or_si128(refused, _mm_xor_si128(expected, following)))) return false;
  const uint32_t leads = static_cast<uint32_t>(_mm_movemask_epi8(lead));
  const uint32_t leads3 = static_cast<uint32_t>(_mm_movemask_epi8(lead3));
  // The last characters may go on into bytes 16 and 17.
  const bool past16 = ((leads >> 15) | (leads3 >> 14)) & 1;
  const bool past17 = (leads3 >> 15) & 1;
  if ((past16 && !IsFollowing(p[16])) || (past17 && !IsFollowing(p[17]))) return false;
  shape.starts = ~static_cast<uint32_t>(_mm_movemask_epi8(following)) & 0xFFFF;
  shape.bytes = 16 + past16 + past17;
  return true;
}

// The unit of a character starting at each of 8 positions, from its lead byte and the next two.
SETUPKIT_SSE2 inline __m128i UnitsOf(__m128i b0, __m128i b1, __m128i b2) {
  const __m128i six = _mm_set1_epi16(0x3F);
  const __m128i t1 = _mm_and_si128(b1, six), t2 = _mm_and_si128(b2, six);
  const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, _mm_set1_epi16(0x1F)), 6), t1);
  // The lead's top bits leave the 16-bit lane when shifted by 12.
  const __m128i three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b0, 12), _mm_slli_epi16(t1, 6)), t2);
  const __m128i ascii = _mm_cmplt_epi16(b0, _mm_set1_epi16(0x80));
  const __m128i long3 = _mm_cmpgt_epi16(b0, _mm_set1_epi16(0xDF));
  const __m128i wide = _mm_or_si128(_mm_and_si128(long3, three), _mm_andnot_si128(long3, two));
  return _mm_or_si128(_mm_and_si128(ascii, b0), _mm_andnot_si128(ascii, wide));
}

// The units of characters starting at bytes 0-7 (low) and 8-15 (high), one per lane.
struct BlockUnits {
  __m128i low, high;
};
SETUPKIT_SSE2 inline void UnitsOfBlock(const uint8_t* p, __m128i in, BlockUnits& units) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
  units.low = UnitsOf(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(in1, zero), _mm_unpacklo_epi8(in2, zero));
  units.high = UnitsOf(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(in1, zero), _mm_unpackhi_epi8(in2, zero));
}

// 16 ASCII bytes without a 0 as 16 units.
SETUPKIT_SSE2 inline void WidenAscii(__m128i in, char16_t* q) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi8(in, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8), _mm_unpackhi_epi8(in, zero));
}

// The loop both decoders share; gather writes a block's units (n of them) and nothing after them.
template <bool kWrite, class Gather>
SETUPKIT_SSE2 inline void DecodeBlocks(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room,
                                       Gather gather) {
  const uint8_t* at = p;
  char16_t* out = q;
  int32_t left = room;
  while (end - at >= kDecodeBlockInput && left >= kDecodeBlockRoom) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if (_mm_movemask_epi8(in) == 0) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(in, _mm_setzero_si128()))) break;
      if (kWrite) WidenAscii(in, out), out += 16;
      at += 16;
      left -= 16;
      continue;
    }
    DecodeShape shape;
    if (!ShapeOf(at, in, shape)) break;
    const int32_t n = BitCount(shape.starts);
    if (kWrite) {
      BlockUnits units;
      UnitsOfBlock(at, in, units);
      gather(units, shape.starts, out, n);
      out += n;
    }
    at += shape.bytes;
    left -= n;
  }
  p = at;
  q = out;
  room = left;
}

// SSE2 has no variable shuffle: each unit goes to the next place, and the place moves on only
// after a character's start. The unit written after the last start is put back as it was.
struct ScatterUnits {
  SETUPKIT_SSE2 void operator()(const BlockUnits& units, uint32_t starts, char16_t* out, int32_t n) const {
    alignas(16) char16_t all[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(all), units.low);
    _mm_store_si128(reinterpret_cast<__m128i*>(all + 8), units.high);
    const char16_t kept = out[n];
    int32_t at = 0;
    for (int i = 0; i < 16; ++i) {
      out[at] = all[i];
      at += (starts >> i) & 1;
    }
    out[n] = kept;
  }
};

// Each half gathered with one shuffle; the 8 units behind the block are read first and written back.
struct ShuffleUnits {
  SETUPKIT_SSSE3 void operator()(const BlockUnits& units, uint32_t starts, char16_t* out, int32_t n) const {
    const uint32_t low = starts & 0xFF, high = starts >> 8;
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + n));
    const __m128i first =
        _mm_shuffle_epi8(units.low, _mm_load_si128(reinterpret_cast<const __m128i*>(g_unitGather.shuffle[low])));
    const __m128i second =
        _mm_shuffle_epi8(units.high, _mm_load_si128(reinterpret_cast<const __m128i*>(g_unitGather.shuffle[high])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g_unitGather.count[low]), second);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), kept);
  }
};

// ---- Encoding ----

// 8 units at p that encode at once: their bytes, up to 3 of them in each 32-bit lane (units 0-3 in
// low, 4-7 in high), and the marks of the units of 2 bytes or more (bits 0-7) and of 3 (bits 8-15).
struct EncodedUnits {
  __m128i low, high;
  uint32_t marks;
};

// Units from 0x80 up (two) and from 0x800 up (three), lane by lane.
struct UnitWidths {
  __m128i two, three;
};

// False when the 8 units hold a 0 or a surrogate.
SETUPKIT_SSE2 inline bool WidthsOf(__m128i in, UnitWidths& widths, uint32_t& marks) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_cmpeq_epi16(zero, zero);
  const __m128i top5 = _mm_and_si128(in, _mm_set1_epi16(static_cast<short>(0xF800)));
  const __m128i surrogate = _mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800)));
  if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(in, zero), surrogate))) return false;
  const __m128i top9 = _mm_and_si128(in, _mm_set1_epi16(static_cast<short>(0xFF80)));
  widths.two = _mm_xor_si128(_mm_cmpeq_epi16(top9, zero), ones);
  widths.three = _mm_xor_si128(_mm_cmpeq_epi16(top5, zero), ones);
  marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(widths.two, widths.three)));
  return true;
}

SETUPKIT_SSE2 inline void BytesOf(__m128i in, const UnitWidths& widths, EncodedUnits& out) {
  const __m128i six = _mm_set1_epi16(0x3F);
  // The first two bytes of each form, the first one in the low half of the lane.
  const __m128i pair2 = _mm_or_si128(_mm_or_si128(_mm_set1_epi16(static_cast<short>(0x80C0)), _mm_srli_epi16(in, 6)),
                                     _mm_slli_epi16(_mm_and_si128(in, six), 8));
  const __m128i pair3 = _mm_or_si128(_mm_or_si128(_mm_set1_epi16(static_cast<short>(0x80E0)), _mm_srli_epi16(in, 12)),
                                     _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(in, 6), six), 8));
  const __m128i last3 = _mm_and_si128(widths.three, _mm_or_si128(_mm_set1_epi16(0x80), _mm_and_si128(in, six)));
  const __m128i wide = _mm_or_si128(_mm_and_si128(widths.three, pair3), _mm_andnot_si128(widths.three, pair2));
  const __m128i first = _mm_or_si128(_mm_and_si128(widths.two, wide), _mm_andnot_si128(widths.two, in));
  out.low = _mm_unpacklo_epi16(first, last3);
  out.high = _mm_unpackhi_epi16(first, last3);
}

// 16 ASCII units without a 0 as 16 bytes; false when they are not.
SETUPKIT_SSE2 inline bool NarrowAscii(const char16_t* p, uint8_t* q, bool write) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m128i zero = _mm_setzero_si128();
  const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
  const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF || _mm_movemask_epi8(zeros)) return false;
  if (write) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(a, b));
  return true;
}

template <bool kWrite, class Gather>
SETUPKIT_SSE2 inline void EncodeBlocks(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room,
                                       Gather gather) {
  const char16_t* at = p;
  uint8_t* out = q;
  int32_t left = room;
  while (end - at >= kEncodeBlockInput && left >= kEncodeBlockRoom) {
    if (end - at >= 16 && NarrowAscii(at, out, kWrite)) {
      if (kWrite) out += 16;
      at += 16;
      left -= 16;
      continue;
    }
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    UnitWidths widths;
    uint32_t marks;
    if (!WidthsOf(in, widths, marks)) break;
    const int32_t n = 8 + BitCount(marks);
    if (kWrite) {
      EncodedUnits bytes;
      BytesOf(in, widths, bytes);
      bytes.marks = marks;
      gather(bytes, out, n);
      out += n;
    }
    at += 8;
    left -= n;
  }
  p = at;
  q = out;
  room = left;
}

// Each lane's 4 bytes go to the next place, which moves on by the lane's length; the bytes written
// past the last one are put back as they were.
struct ScatterBytes {
  SETUPKIT_SSE2 void operator()(const EncodedUnits& bytes, uint8_t* out, int32_t n) const {
    alignas(16) uint32_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes.low);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), bytes.high);
    uint32_t kept;
    memcpy(&kept, out + n, 4);
    int32_t at = 0;
    for (int k = 0; k < 8; ++k) {
      memcpy(out + at, &lanes[k], 4);
      at += 1 + ((bytes.marks >> k) & 1) + ((bytes.marks >> (k + 8)) & 1);
    }
    memcpy(out + n, &kept, 4);
  }
};

struct ShuffleBytes {
  SETUPKIT_SSSE3 void operator()(const EncodedUnits& bytes, uint8_t* out, int32_t n) const {
    const uint32_t low = (bytes.marks & 0xF) | ((bytes.marks >> 4) & 0xF0);
    const uint32_t high = ((bytes.marks >> 4) & 0xF) | ((bytes.marks >> 8) & 0xF0);
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + n));
    const __m128i first =
        _mm_shuffle_epi8(bytes.low, _mm_load_si128(reinterpret_cast<const __m128i*>(g_byteGather.shuffle[low])));
    const __m128i second =
        _mm_shuffle_epi8(bytes.high, _mm_load_si128(reinterpret_cast<const __m128i*>(g_byteGather.shuffle[high])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g_byteGather.length[low]), second);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), kept);
  }
};

}  // namespace

SETUPKIT_SSE2_ENTRY void Utf8DecodeBlocksSse2(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room) {
  if (!ReadyGatherTables()) return;
  if (q)
    DecodeBlocks<true>(p, end, q, room, ScatterUnits());
  else
    DecodeBlocks<false>(p, end, q, room, ScatterUnits());
}

SETUPKIT_SSSE3_ENTRY void Utf8DecodeBlocksSsse3(const uint8_t*& p, const uint8_t* end, char16_t*& q, int32_t& room) {
  if (!ReadyGatherTables()) return;
  DecodeBlocks<true>(p, end, q, room, ShuffleUnits());
}

SETUPKIT_SSE2_ENTRY void Utf8EncodeBlocksSse2(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room) {
  if (!ReadyGatherTables()) return;
  if (q)
    EncodeBlocks<true>(p, end, q, room, ScatterBytes());
  else
    EncodeBlocks<false>(p, end, q, room, ScatterBytes());
}

SETUPKIT_SSSE3_ENTRY void Utf8EncodeBlocksSsse3(const char16_t*& p, const char16_t* end, uint8_t*& q, int32_t& room) {
  if (!ReadyGatherTables()) return;
  EncodeBlocks<true>(p, end, q, room, ShuffleBytes());
}

#endif

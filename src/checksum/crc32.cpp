// CRC-32 and the cache of CRC lookup tables.
#include "checksum/crc32.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "base/byte_order.h"
#include "base/mem.h"
#include "base/processor.h"
#include "base/teardown.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <wmmintrin.h>
#define SETUPKIT_CRC_CARRYLESS 1
#endif

namespace {

const uint32_t kTableEntries = 256;
// Below this many bytes the table step goes byte by byte.
const uint32_t kSlicingThreshold = 37;
// From this many bytes on the carry-less step (where there is one) takes over.
const uint32_t kCarrylessThreshold = 64;

// Slice 0 by the bitwise rule in the width's arithmetic, then each slice k from slice k - 1: the
// entry advanced by one more zero byte.
template <typename T>
void BuildSlices(T* table, uint32_t slices, T polynomial) {
  for (uint32_t b = 0; b < kTableEntries; ++b) {
    T v = static_cast<T>(b);
    for (int bit = 0; bit < 8; ++bit) v = static_cast<T>(v & 1 ? (v >> 1) ^ polynomial : v >> 1);
    table[b] = v;
  }
  for (uint32_t k = 1; k < slices; ++k) {
    const T* previous = table + (k - 1) * kTableEntries;
    T* slice = table + k * kTableEntries;
    for (uint32_t b = 0; b < kTableEntries; ++b) {
      slice[b] = static_cast<T>((previous[b] >> 8) ^ table[previous[b] & 0xFF]);
    }
  }
}

// A new table of slices slices, or null for no slices, a block beyond 32 bits or no memory.
template <typename T>
void* BuildTableOf(uint32_t slices, T polynomial) {
  uint64_t bytes = static_cast<uint64_t>(slices) * kTableEntries * sizeof(T);
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  void* table = MemAlloc(static_cast<uint32_t>(bytes));
  if (!table) return nullptr;
  BuildSlices(static_cast<T*>(table), slices, polynomial);
  return table;
}

// A new table, or null for an unsupported width or as BuildTableOf. Built once per table for the
// life of the process: compiled for size, not speed.
__attribute__((cold)) void* BuildTable(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh) {
  switch (width) {
    case 16:
      return BuildTableOf(slices, static_cast<uint16_t>(polynomialLow));
    case 32:
      return BuildTableOf(slices, polynomialLow);
    case 64:
      return BuildTableOf(slices, static_cast<uint64_t>(polynomialHigh) << 32 | polynomialLow);
    default:
      return nullptr;
  }
}
__attribute__((cold)) void* BuildTable32(uint32_t, uint32_t slices, uint32_t polynomial, uint32_t) {
  return BuildTableOf(slices, polynomial);
}

inline uint32_t ByteStep(const uint32_t* table, uint32_t reg, uint8_t byte) {
  return (reg >> 8) ^ table[(reg ^ byte) & 0xFF];
}

// The four lookups of one word whose bytes lie `last` - 3 .. `last` slices away from the block's
// end, paired so that the XORs do not form one long chain.
inline uint32_t WordLookups(const uint32_t* table, uint32_t word, uint32_t last) {
  return (table[last * kTableEntries + (word & 0xFF)] ^ table[(last - 1) * kTableEntries + ((word >> 8) & 0xFF)]) ^
         (table[(last - 2) * kTableEntries + ((word >> 16) & 0xFF)] ^ table[(last - 3) * kTableEntries + (word >> 24)]);
}

}  // namespace

// ---- Table cache ----

CACrcTableCache::~CACrcTableCache() { FreeIdleBuckets(); }

const void* CACrcTableCache::Acquire(uint32_t width, uint32_t slices, uint32_t polynomialLow,
                                     uint32_t polynomialHigh) {
  return AcquireBuilt(width, slices, polynomialLow, polynomialHigh, BuildTable);
}

const void* CACrcTableCache::AcquireCrc32(uint32_t slices, uint32_t polynomial) {
  return AcquireBuilt(32, slices, polynomial, 0, BuildTable32);
}

const void* CACrcTableCache::AcquireBuilt(uint32_t width, uint32_t slices, uint32_t polynomialLow,
                                          uint32_t polynomialHigh, Builder build) {
  if (width != 64) polynomialHigh = 0;  // only 64-bit tables have a high half
  uint32_t bucket = BucketOf(slices, polynomialLow);
  {
    CASpinLockGuard guard(lock_);
    for (Entry* entry = heads_[bucket]; entry; entry = entry->next) {
      if (entry->width == width && entry->polynomialLow == polynomialLow && entry->polynomialHigh == polynomialHigh &&
          entry->slices >= slices) {
        ++uses_[bucket];
        return entry->table;
      }
    }
  }
  // Built without the lock: two threads that miss together both build, and both entries stay.
  Entry* entry = static_cast<Entry*>(MemAlloc(sizeof(Entry)));
  if (!entry) return nullptr;
  entry->width = width;
  entry->slices = slices;
  entry->polynomialLow = polynomialLow;
  entry->polynomialHigh = polynomialHigh;
  entry->table = build(width, slices, polynomialLow, polynomialHigh);
  if (!entry->table) {
    MemFree(entry);
    return nullptr;
  }
  CASpinLockGuard guard(lock_);
  ++uses_[bucket];
  entry->next = heads_[bucket];
  heads_[bucket] = entry;
  return entry->table;
}

void CACrcTableCache::Release(uint32_t /*width*/, uint32_t slices, uint32_t polynomialLow,
                              uint32_t /*polynomialHigh*/) {
  CASpinLockGuard guard(lock_);
  --uses_[BucketOf(slices, polynomialLow)];
}

void CACrcTableCache::FreeIdleBuckets() {
  CASpinLockGuard guard(lock_);
  for (uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
    if (uses_[bucket] != 0) continue;
    Entry* entry = heads_[bucket];
    while (entry) {
      Entry* next = entry->next;
      MemFree(entry->table);
      MemFree(entry);
      entry = next;
    }
    heads_[bucket] = nullptr;
  }
}

uint32_t CACrcTableCache::EntryCount(uint32_t bucket) const {
  CASpinLockGuard guard(lock_);
  uint32_t count = 0;
  for (const Entry* entry = heads_[bucket % kBuckets]; entry; entry = entry->next) ++count;
  return count;
}

CACrcTableCache& GetCrcTableCache() { return ProcessObject<CACrcTableCache>(); }

const void* AcquireCrcTable(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh) {
  return GetCrcTableCache().Acquire(width, slices, polynomialLow, polynomialHigh);
}

void ReleaseCrcTable(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh) {
  GetCrcTableCache().Release(width, slices, polynomialLow, polynomialHigh);
}

// ---- Register steps ----

uint32_t Crc32TableStep(const uint32_t* table, uint32_t reg, const uint8_t* data, uint32_t length) {
  if (!table || !data) return reg;
  const uint8_t* p = data;
  uint32_t n = length;
  if (n >= kSlicingThreshold) {
    while (reinterpret_cast<uintptr_t>(p) & 3) {
      reg = ByteStep(table, reg, *p++);
      --n;
    }
    // Word j of a block lies 31 - 4j slices from the block's end: its bytes take slices 31 - 4j
    // down to 28 - 4j; the 32 lookups are combined in a tree of XORs.
    for (; n >= 32; p += 32, n -= 32) {
      // Asks for the data two kilobytes ahead: on long buffers the loads of the data would
      // otherwise wait for memory in the middle of the table lookups.
      __builtin_prefetch(p + 2048);
      // The words that do not depend on the register first, so their loads need not wait for it.
      uint32_t second = WordLookups(table, LoadLe32(p + 8), 23) ^ WordLookups(table, LoadLe32(p + 12), 19);
      uint32_t third = WordLookups(table, LoadLe32(p + 16), 15) ^ WordLookups(table, LoadLe32(p + 20), 11);
      uint32_t fourth = WordLookups(table, LoadLe32(p + 24), 7) ^ WordLookups(table, LoadLe32(p + 28), 3);
      uint32_t first = WordLookups(table, LoadLe32(p) ^ reg, 31) ^ WordLookups(table, LoadLe32(p + 4), 27);
      reg = (first ^ second) ^ (third ^ fourth);
    }
  }
  for (; n > 0; --n) reg = ByteStep(table, reg, *p++);
  return reg;
}

#ifdef SETUPKIT_CRC_CARRYLESS

bool Crc32HasCarrylessStep() { return ProcessorHasPclmul(); }

namespace {

// Folding constants for the reflected polynomial: x^(512+32), x^(512-32), x^(128+32), x^(128-32)
// and x^64 modulo the polynomial (bit-reflected, shifted left by one), the 33-bit reflected
// polynomial and the Barrett constant floor(x^64 / polynomial), reflected.
const uint64_t kFold512Low = 0x154442BD4ull, kFold512High = 0x1C6E41596ull;
const uint64_t kFold128Low = 0x1751997D0ull, kFold128High = 0x0CCAA009Eull;
const uint64_t kFold64 = 0x163CD6124ull;
const uint64_t kPolynomial33 = 0x1DB710641ull, kBarrett = 0x1F7011641ull;

#define SETUPKIT_CARRYLESS __attribute__((target("sse2,pclmul")))
#if defined(__i386__)
// The 32-bit Windows stack is only 4-byte aligned; spilled vectors need 16.
#define SETUPKIT_CARRYLESS_ENTRY __attribute__((target("sse2,pclmul"), force_align_arg_pointer))
#else
#define SETUPKIT_CARRYLESS_ENTRY SETUPKIT_CARRYLESS
#endif

// One 128-bit fold: the low half times the first constant and the high half times the second,
// added to the next 16 bytes.
SETUPKIT_CARRYLESS inline __m128i Fold(__m128i x, __m128i constants, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
  __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The register after a whole number of 16-byte blocks, at least four of them.
SETUPKIT_CARRYLESS_ENTRY uint32_t FoldBlocks(uint32_t reg, const uint8_t* p, uint32_t blocks) {
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  __m128i x1 = _mm_xor_si128(_mm_loadu_si128(v), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x2 = _mm_loadu_si128(v + 1);
  __m128i x3 = _mm_loadu_si128(v + 2);
  __m128i x4 = _mm_loadu_si128(v + 3);
  v += 4;
  blocks -= 4;
  // Four lanes, each folded 512 bits forward per step.
  const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
  for (; blocks >= 4; blocks -= 4, v += 4) {
    x1 = Fold(x1, fold512, _mm_loadu_si128(v));
    x2 = Fold(x2, fold512, _mm_loadu_si128(v + 1));
    x3 = Fold(x3, fold512, _mm_loadu_si128(v + 2));
    x4 = Fold(x4, fold512, _mm_loadu_si128(v + 3));
  }
  // The four lanes into one, then the blocks left over one by one.
  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  x1 = Fold(x1, fold128, x2);
  x1 = Fold(x1, fold128, x3);
  x1 = Fold(x1, fold128, x4);
  for (; blocks > 0; --blocks, ++v) x1 = Fold(x1, fold128, _mm_loadu_si128(v));

  // 128 bits to 64, then 64 to 32.
  const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold128, 0x10));
  const __m128i fold64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00));
  // Barrett reduction to the 32-bit remainder.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrett), static_cast<long long>(kPolynomial33));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

}  // namespace

uint32_t Crc32CarrylessStep(const uint32_t* table, uint32_t reg, const uint8_t* data, uint32_t length) {
  uint32_t blocks = length / 16;
  if (!table || !data) return reg;
  if (blocks < 4 || !Crc32HasCarrylessStep()) return Crc32TableStep(table, reg, data, length);
  reg = FoldBlocks(reg, data, blocks);
  return Crc32TableStep(table, reg, data + blocks * 16, length % 16);
}

#else

bool Crc32HasCarrylessStep() { return false; }

uint32_t Crc32CarrylessStep(const uint32_t* table, uint32_t reg, const uint8_t* data, uint32_t length) {
  return Crc32TableStep(table, reg, data, length);
}

#endif

// ---- Running CRC ----

CACrc32::CACrc32(uint32_t initial, CACrcTableCache& cache)
    : table_(static_cast<const uint32_t*>(cache.AcquireCrc32(kCrc32Slices, kCrc32Polynomial))),
      register_(~initial),
      cache_(&cache) {}

// Only an acquisition that gave a table is given back: releasing a failed one as well would drive
// the bucket's counter below zero, and the bucket would never again count as idle.
CACrc32::~CACrc32() {
  if (table_) cache_->Release(32, kCrc32Slices, kCrc32Polynomial, 0);
}

uint32_t CACrc32::Crc32Update(const void* data, uint32_t length) {
  if (!table_ || !data || length == 0) return ~register_;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  register_ = length >= kCarrylessThreshold && Crc32HasCarrylessStep() ? Crc32CarrylessStep(table_, register_, p, length)
                                                                        : Crc32TableStep(table_, register_, p, length);
  return ~register_;
}

uint32_t CACrc32::Crc32UpdateByTable(const void* data, uint32_t length) {
  if (!table_ || !data || length == 0) return ~register_;
  register_ = Crc32TableStep(table_, register_, static_cast<const uint8_t*>(data), length);
  return ~register_;
}

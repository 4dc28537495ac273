// CRC-32 (reflected polynomial 0xEDB88320, all-ones start, final complement) and the process-wide
// cache of reflected CRC lookup tables it takes its tables from.
#pragma once
#include <stdint.h>

#include "base/spinlock.h"

const uint32_t kCrc32Polynomial = 0xEDB88320u;
const uint32_t kCrc32Slices = 32;

// Reflected CRC tables of width 16, 32 or 64 bits for any polynomial and slice count, built on the
// first request and kept: a table of s slices is one block of s x 256 entries of the width, slice 0
// first. Eight buckets, chosen by the polynomial's bits 3 and 4 and the slice count's lowest bit,
// each a list with the newest entry at its head; a request takes the first entry of its width and
// polynomial with at least as many slices. Each bucket counts acquisitions minus releases.
// Lists and counters change under the lock; a table is built without it, and read-only once built.
class CACrcTableCache {
 public:
  static const uint32_t kBuckets = 8;

  CACrcTableCache() = default;
  // Frees the idle buckets (FreeIdleBuckets); a bucket still in use keeps its tables.
  ~CACrcTableCache();
  CACrcTableCache(const CACrcTableCache&) = delete;
  CACrcTableCache& operator=(const CACrcTableCache&) = delete;

  // The table, or null for a width other than 16, 32 and 64, no slices, a table beyond 4 GiB or
  // exhausted memory. Give every acquisition back with Release and the same values.
  const void* Acquire(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh);
  // Acquire(32, slices, polynomial, 0), the tables of CACrc32: the same entries, built without the
  // code of the other widths, which a program that only takes CRC-32 then does not carry.
  const void* AcquireCrc32(uint32_t slices, uint32_t polynomial);
  // Subtracts one from the request's bucket counter (wrapping); the tables stay.
  void Release(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh);
  // Frees every entry and table of each bucket whose counter is 0 and empties that bucket.
  void FreeIdleBuckets();

  static uint32_t BucketOf(uint32_t slices, uint32_t polynomialLow) {
    return ((polynomialLow >> 2) & 6) | (slices & 1);
  }
  // For tests and measurements.
  uint64_t UseCount(uint32_t bucket) const { return uses_[bucket % kBuckets]; }
  uint32_t EntryCount(uint32_t bucket) const;

 private:
  typedef void* (*Builder)(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh);
  const void* AcquireBuilt(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh,
                           Builder build);

  struct Entry {
    uint32_t width;
    uint32_t slices;
    uint32_t polynomialLow;
    uint32_t polynomialHigh;
    Entry* next;
    void* table;
  };

  Entry* heads_[kBuckets] = {};
  uint64_t uses_[kBuckets] = {};
  mutable CASpinLock lock_;
};

// The process-wide cache, built on first use; its idle buckets are freed at exit (for a DLL, when
// it is unloaded). Its tables stay for the life of the process once built, so a test that counts
// heap blocks takes its first CRC before it starts counting.
CACrcTableCache& GetCrcTableCache();
const void* AcquireCrcTable(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh);
void ReleaseCrcTable(uint32_t width, uint32_t slices, uint32_t polynomialLow, uint32_t polynomialHigh);

// Register steps over a table of 32 slices of 32-bit entries for kCrc32Polynomial; both give the
// new register (the complement of the CRC so far), or the register unchanged for a null table or
// null data. The table step goes byte by byte below 37 bytes, else aligns to 4 bytes and takes 32
// bytes per step with 32 lookups. The carry-less step folds 64 bytes per step with carry-less
// multiplication where the processor has it (Crc32HasCarrylessStep), and takes the table step for
// the last 0 to 15 bytes, for inputs below 64 bytes and on a processor without it.
uint32_t Crc32TableStep(const uint32_t* table, uint32_t reg, const uint8_t* data, uint32_t length);
bool Crc32HasCarrylessStep();
uint32_t Crc32CarrylessStep(const uint32_t* table, uint32_t reg, const uint8_t* data, uint32_t length);

// A running CRC-32 on the cached 32-slice table. Inputs of 64 bytes and more take the carry-less
// step where the processor has it, the rest the table step; the values are the same either way.
// Without a table (memory exhausted) every update leaves the register as it is. One thread at a time.
class CACrc32 {
 public:
  // The register starts as the complement of initial (callers pass 0 for a new CRC).
  explicit CACrc32(uint32_t initial = 0) : CACrc32(initial, GetCrcTableCache()) {}
  CACrc32(uint32_t initial, CACrcTableCache& cache);
  ~CACrc32();
  CACrc32(const CACrc32&) = delete;
  CACrc32& operator=(const CACrc32&) = delete;

  // Feeds length bytes (nothing for null data or length 0) and gives the CRC so far; consecutive
  // pieces give the CRC of their concatenation.
  uint32_t Crc32Update(const void* data, uint32_t length);
  // The same through the table step alone, for tests and measurements of the fallback.
  uint32_t Crc32UpdateByTable(const void* data, uint32_t length);
  uint32_t Value() const { return ~register_; }
  bool HasTable() const { return table_ != nullptr; }

 private:
  const uint32_t* table_;
  uint32_t register_;
  CACrcTableCache* cache_;
};

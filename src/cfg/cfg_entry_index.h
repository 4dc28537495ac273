// The settings store's entries and their index: a chained hash table over pooled entry nodes.
#pragma once
#include <stdint.h>
#include <string.h>

#include "base/byte_order.h"

// A value: an owned heap block or null, and its length in bytes. A slot filled from caller data
// has two zero bytes after length, so that any value reads as a terminated 8-bit or UTF-16 text.
struct CACfgValueSlot {
  uint8_t* data;
  uint32_t length;
};

// The room an entry keeps for a short current value and its two zero bytes.
const uint32_t kCfgShortValueRoom = 32;

// One key and its values; owned by the entry index, carved from its node pool. A key that fits
// shortKey with its terminator is kept there, in the node's own cache lines, so that a lookup reads
// its bytes without another miss; a longer one is a heap copy. A current value that fits
// shortValue with its two zero bytes is kept there too, so that a read of it costs no miss beyond
// the node's; the store's core decides when (never while a pinned reader may hold those bytes).
struct CACfgEntry {
  char* key;  // owned copy, terminated: shortKey or a heap block
  uint32_t keyLength;
  uint32_t type;
  uint32_t flags;
  CACfgValueSlot defaultValue;
  CACfgValueSlot current;
  uint32_t hash;
  // The storages that have not written this entry's last change yet, one bit each (see
  // CACfgStorage::changeBit): the low 16 bits for a change of the current value or a delete (every
  // bit set with a caller's dirty mark), the high 16 bits for a change of the default. A storage's
  // bits are cleared by a commit whose save of that storage succeeded: unlike the dirty mark they
  // outlive a failed save, so that the change is written by the next commit and neither a later
  // load nor the merge of a settings file that changed meanwhile takes it back.
  uint32_t unsaved;
  CACfgEntry* next;  // bucket chain, or free list while unused
  char shortKey[sizeof(void*) == 4 ? 20 : 24];
  uint8_t shortValue[kCfgShortValueRoom];

  bool HasHeapKey() const { return key && key != shortKey; }
  // Whether the current value is kept in shortValue rather than in a heap block.
  bool HoldsShortValue() const { return current.data == shortValue; }
  // Whether the slot (current or defaultValue) holds a heap block, which the entry owns.
  bool HasHeapBlock(const CACfgValueSlot& slot) const { return slot.data && slot.data != shortValue; }
};
// A field added to the entry takes its room from shortKey, so that a node stays a line and a half
// in a 32-bit build (a key of up to 19 bytes) and two lines in a 64-bit one (23 bytes).
static_assert(sizeof(CACfgEntry) == (sizeof(void*) == 4 ? 96 : 128), "an entry node fills whole half lines");

// The chained hash table of entries. Every byte of a key takes part in its hash (a multiply-rotate
// hash with a final avalanche); bucket counts are primes; entries come from pooled blocks with a free
// list. Each bucket keeps, beside the head of its chain, the second entry and the hashes of both, so
// that a lookup reads the one entry whose hash matches instead of every entry before it: at 1.3
// entries a bucket, five lookups of a present key in six go from the bucket straight to their entry.
// Not locked itself: CACfgCore holds its lock around every call.
class CACfgEntryIndex {
 public:
  CACfgEntryIndex();
  ~CACfgEntryIndex();
  CACfgEntryIndex(const CACfgEntryIndex&) = delete;
  CACfgEntryIndex& operator=(const CACfgEntryIndex&) = delete;

  static uint32_t Hash(const char* key, uint32_t length);
  // Hash(key, its length) of a terminated key, with its length into *length, in one pass over
  // its bytes (none read past the terminator).
  static uint32_t HashTerminated(const char* key, uint32_t* length);
  // The smallest prime not below n (n >= 2).
  static uint32_t PrimeAtLeast(uint32_t n);

  // hash % divisor (divisor >= 2) by a multiplication, a lookup's step that a division would make
  // several times longer: the magic number and shift of Granlund and Montgomery's method.
  struct CADivisor {
    uint32_t divisor, magic, shift;
    explicit CADivisor(uint32_t d = 2);
    uint32_t Remainder(uint32_t n) const {
      const uint32_t t = static_cast<uint32_t>(static_cast<uint64_t>(n) * magic >> 32);
      const uint32_t quotient = (((n - t) >> 1) + t) >> shift;
      return n - quotient * divisor;
    }
  };

  CACfgEntry* Find(const char* key, uint32_t length, uint32_t hash) const;
  // A new entry linked at the head of its bucket, its key and values still empty; null when no
  // node can be had. Grows the table first when it holds more than twice as many entries as buckets.
  CACfgEntry* Insert(uint32_t hash);
  // Unlinks the entry and puts its node on the free list; its blocks are the caller's to release.
  // A retired node (retire true: a pinned reader may still hold its short value) waits instead
  // until ReleaseRetired, so that no Insert reuses it before then.
  void Remove(CACfgEntry* entry, bool retire = false);
  void ReleaseRetired();
  // Entries in bucket order; Next(null) is the first. Null at the end.
  CACfgEntry* Next(const CACfgEntry* entry) const;

  uint32_t BucketCount() const { return bucketCount_; }
  uint32_t EntryCount() const { return entryCount_; }
  // Entries in the fullest bucket, for measuring how keys spread.
  uint32_t LongestChain() const;

 private:
  bool Rebuild(uint32_t buckets);
  static bool HoldsKey(const CACfgEntry* entry, const char* key, uint32_t length);
  static void PrefetchEntry(const CACfgEntry* entry);
  CACfgEntry* TakeNode();

  // A bucket: its chain's first two entries (null where the chain is shorter) and their hashes;
  // the rest of the chain follows the second entry's next.
  struct CABucket {
    CACfgEntry* first;
    CACfgEntry* second;
    uint32_t firstHash;
    uint32_t secondHash;
  };

  uint32_t BucketOf(uint32_t hash) const { return bucketDivisor_.Remainder(hash); }
  // Links entry at the head of the bucket's chain.
  static void LinkFirst(CABucket& bucket, CACfgEntry* entry);

  CABucket* buckets_ = nullptr;
  uint32_t bucketCount_ = 0;
  CADivisor bucketDivisor_;
  uint32_t entryCount_ = 0;
  uint32_t growThreshold_ = 0;
  void* poolBlocks_ = nullptr;  // chain of pool blocks, the first word of each links the next
  uint32_t nextPoolEntries_ = 0;
  CACfgEntry* freeList_ = nullptr;
  CACfgEntry* retired_ = nullptr;  // removed while pinned, linked through next
};

// ---- The lookup, inline: the core's Get and Set reach it with no call ----

namespace cfg_index_detail {
inline uint32_t RotateLeft(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

// One 32-bit block scrambled by multiply-rotate-multiply before it joins the state.
inline uint32_t ScrambleBlock(uint32_t block) { return RotateLeft(block * 0xCC9E2D51u, 15) * 0x1B873593u; }

// The final mix, after the length is folded in: every input bit moves every output bit.
inline uint32_t Avalanche(uint32_t hash) {
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  hash *= 0xC2B2AE35u;
  return hash ^ hash >> 16;
}

// Keys of settings are short: compared a word at a time here rather than through a library call.
inline bool SameBytes(const char* a, const char* b, uint32_t length) {
  uint32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    uint32_t x, y;
    memcpy(&x, a + i, 4);
    memcpy(&y, b + i, 4);
    if (x != y) return false;
  }
  for (; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
}  // namespace cfg_index_detail

// A multiply-rotate hash over the little-endian words, then over the last one to three bytes, with
// the length folded in and a final avalanche, so that every byte moves every bit: numbered keys
// that differ in one digit spread over the buckets instead of cancelling out.
inline uint32_t CACfgEntryIndex::Hash(const char* key, uint32_t length) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key);
  uint32_t hash = 0x9747B28Cu;
  uint32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    hash ^= cfg_index_detail::ScrambleBlock(LoadLe32(bytes + i));
    hash = cfg_index_detail::RotateLeft(hash, 13) * 5 + 0xE6546B64u;
  }
  if (i < length) {
    uint32_t tail = 0;
    for (uint32_t k = length; k-- > i;) tail = tail << 8 | bytes[k];
    hash ^= cfg_index_detail::ScrambleBlock(tail);
  }
  return cfg_index_detail::Avalanche(hash ^ length);
}

inline uint32_t CACfgEntryIndex::HashTerminated(const char* key, uint32_t* length) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key);
  uint32_t hash = 0x9747B28Cu;
  uint32_t i = 0, tail = 0;
  for (;; i += 4) {
    const uint32_t b0 = bytes[i];
    if (!b0) break;
    const uint32_t b1 = bytes[i + 1];
    if (!b1) {
      tail = b0, i += 1;
      break;
    }
    const uint32_t b2 = bytes[i + 2];
    if (!b2) {
      tail = b0 | b1 << 8, i += 2;
      break;
    }
    const uint32_t b3 = bytes[i + 3];
    if (!b3) {
      tail = b0 | b1 << 8 | b2 << 16, i += 3;
      break;
    }
    hash ^= cfg_index_detail::ScrambleBlock(b0 | b1 << 8 | b2 << 16 | b3 << 24);
    hash = cfg_index_detail::RotateLeft(hash, 13) * 5 + 0xE6546B64u;
  }
  if (tail) hash ^= cfg_index_detail::ScrambleBlock(tail);
  *length = i;
  return cfg_index_detail::Avalanche(hash ^ i);
}

inline bool CACfgEntryIndex::HoldsKey(const CACfgEntry* entry, const char* key, uint32_t length) {
  // A key that fits shortKey can only match an entry that keeps its key there: its bytes are read
  // at their fixed place, a load that need not wait for the entry's key pointer.
  const char* stored = length < sizeof(entry->shortKey) ? entry->shortKey : entry->key;
  return entry->keyLength == length && cfg_index_detail::SameBytes(stored, key, length);
}

// An entry spans two cache lines; its last one (the short value, in a 32-bit build also the key
// for some) is asked for at once, beside the first, instead of after the first has come.
inline void CACfgEntryIndex::PrefetchEntry(const CACfgEntry* entry) {
  __builtin_prefetch(reinterpret_cast<const char*>(entry) + sizeof(CACfgEntry) - 1);
}

inline CACfgEntry* CACfgEntryIndex::Find(const char* key, uint32_t length, uint32_t hash) const {
  if (bucketCount_ == 0) return nullptr;
  const CABucket& bucket = buckets_[BucketOf(hash)];
  // The bucket's hashes decide which of its first two entries to read; an empty place holds null.
  if (bucket.firstHash == hash && bucket.first) {
    PrefetchEntry(bucket.first);
    if (HoldsKey(bucket.first, key, length)) return bucket.first;
  }
  if (!bucket.second) return nullptr;
  if (bucket.secondHash == hash) {
    PrefetchEntry(bucket.second);
    if (HoldsKey(bucket.second, key, length)) return bucket.second;
  }
  for (CACfgEntry* entry = bucket.second->next; entry; entry = entry->next) {
    if (entry->hash == hash && HoldsKey(entry, key, length)) return entry;
  }
  return nullptr;
}

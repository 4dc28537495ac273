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
const uint32_t kCfgShortValueRoom = sizeof(void*) == 4 ? 28 : 32;

// Fields that Get reads without the lock (see CACfgCore::Get) are written and read with these:
// atomic word moves, plain moves on x86, so that a reader that races a writer reads one value or
// the other, never a torn one, and throws away what it read when the change count moved. A value's
// block pointer is published with release order after its bytes, and read with acquire order.
template <typename T>
inline T CfgLoadShared(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <typename T>
inline void CfgStoreShared(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
template <typename T>
inline T CfgLoadPublished(T const& field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <typename T>
inline void CfgPublish(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

// One key and its values; owned by the entry index, carved from its node pool. A key that fits
// shortKey with its terminator is kept there, in the node's own cache lines, so that a lookup reads
// its bytes without another miss (and a lookup without the lock can read them at all: nodes live
// as long as the store, heap keys do not); a longer one is a heap copy. keyLength, shortKey,
// flags, current, hash and next are read by lookups without the lock: they are written with
// CfgStoreShared (shortKey a word at a time), current.data with CfgPublish. A current value that fits
// shortValue with its two zero bytes is kept there too, so that a read of it costs no miss beyond
// the node's; the store's core decides when (never while a pinned reader may hold those bytes).
struct CACfgEntry {
  char* key;  // owned copy, terminated: shortKey or a heap block
  uint32_t keyLength;
  uint32_t type;
  uint32_t flags;
  uint32_t hash;
  CACfgValueSlot defaultValue;
  CACfgValueSlot current;
  CACfgEntry* next;  // bucket chain, or free list while unused
  // The storages that have not written this entry's last change yet, one bit each (see
  // CACfgStorage::changeBit): the low 16 bits for a change of the current value or a delete (every
  // bit set with a caller's dirty mark), the high 16 bits for a change of the default. A storage's
  // bits are cleared by a commit whose save of that storage succeeded: unlike the dirty mark they
  // outlive a failed save, so that the change is written by the next commit and neither a later
  // load nor the merge of a settings file that changed meanwhile takes it back.
  uint32_t unsaved;
  alignas(4) char shortKey[sizeof(void*) == 4 ? 24 : 28];
  uint8_t shortValue[kCfgShortValueRoom];

  bool HasHeapKey() const { return key && key != shortKey; }
  // Whether the current value is kept in shortValue rather than in a heap block.
  bool HoldsShortValue() const { return current.data == shortValue; }
  // Whether the slot (current or defaultValue) holds a heap block, which the entry owns.
  bool HasHeapBlock(const CACfgValueSlot& slot) const { return slot.data && slot.data != shortValue; }
};
// A field added to the entry takes its room from shortValue, so that a node stays a line and a
// half in a 32-bit build and two lines in a 64-bit one, with keys of up to 23 bytes in the node
// (27 in a 64-bit build, where the fields are ordered so that no padding is left before shortKey).
static_assert(sizeof(CACfgEntry) == (sizeof(void*) == 4 ? 96 : 128), "an entry node fills whole half lines");

// The chained hash table of entries. Every byte of a key takes part in its hash (a multiply-rotate
// hash with a final avalanche); bucket counts are primes; entries come from pooled blocks with a free
// list. Each bucket keeps, beside the head of its chain, the second entry and the hashes of both, so
// that a lookup reads the one entry whose hash matches instead of every entry before it: at 1.3
// entries a bucket, five lookups of a present key in six go from the bucket straight to their entry.
// Not locked itself: CACfgCore holds its lock around every call but FindShared, which it calls
// without the lock and whose answer it keeps only when no change was made meanwhile. For that
// reader nothing it may reach is freed while the store lives: nodes stay in their pool blocks, and
// a table replaced by a larger one is kept until the index is destroyed (together the old tables
// are smaller than the current one, and tables grow only with the number of entries).
class CACfgEntryIndex {
 public:
  CACfgEntryIndex();
  ~CACfgEntryIndex();
  CACfgEntryIndex(const CACfgEntryIndex&) = delete;
  CACfgEntryIndex& operator=(const CACfgEntryIndex&) = delete;

  static uint32_t Hash(const char* key, uint32_t length);
  // Hash(key, its length) of a terminated key, with its length into *length, in one pass over
  // its bytes (read four at a time: bytes past the terminator in its page may be read, never the
  // next page). *tail receives the key's last length % 4 bytes as
  // a little-endian word (0 when there are none), for FindShared.
  static uint32_t HashTerminated(const char* key, uint32_t* length, uint32_t* tail);
  static uint32_t HashTerminated(const char* key, uint32_t* length) {
    uint32_t tail;
    return HashTerminated(key, length, &tail);
  }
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
  // Find for a reader without the lock, for a key shorter than shortKey (tail as HashTerminated
  // gives it): every field is read with CfgLoadShared, so that a writer at work meanwhile gives a
  // wrong or no entry but never a fault. False when the answer was not found in a bounded walk (a
  // chain being changed); the caller checks that nothing changed before it trusts *found.
  bool FindShared(const char* key, uint32_t length, uint32_t tail, uint32_t hash, const CACfgEntry** found) const;
  // Stores a key shorter than shortKey, and its terminator, into the entry's shortKey a word at a
  // time, the rest of the terminator's word zero (see FindShared).
  static void StoreShortKey(CACfgEntry* entry, const char* key, uint32_t length);
  // A new entry linked at the head of its bucket, its key and values still empty; null when no
  // node can be had. Grows the table first when it holds more than twice as many entries as buckets.
  CACfgEntry* Insert(uint32_t hash);
  // Unlinks the entry and puts its node on the free list; its blocks are the caller's to release.
  // A retired node (retire true: a pinned reader may still hold its short value) waits instead
  // until ReleaseRetired, so that no Insert reuses it before then. False when the entry was not in
  // the index (another thread removed it first).
  bool Remove(CACfgEntry* entry, bool retire = false);
  void ReleaseRetired();
  // Entries in bucket order; Next(null) is the first. Null at the end.
  CACfgEntry* Next(const CACfgEntry* entry) const;

  uint32_t BucketCount() const { return table_ ? table_->count : 0; }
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

  // A table: its bucket count and divisor, then the buckets, in one block. The divisor comes with
  // the buckets it divides for, so that a reader without the lock never pairs one table's divisor
  // with another's buckets. Replaced tables are kept, linked through older.
  struct CATable {
    CATable* older;
    uint32_t count;
    CADivisor divisor;
    char padding[32 - sizeof(void*) - 16];
    CABucket* Buckets() { return reinterpret_cast<CABucket*>(this + 1); }
    const CABucket* Buckets() const { return reinterpret_cast<const CABucket*>(this + 1); }
  };

  uint32_t BucketOf(uint32_t hash) const { return table_->divisor.Remainder(hash); }
  CABucket& BucketFor(uint32_t hash) const { return table_->Buckets()[BucketOf(hash)]; }
  // Links entry at the head of the bucket's chain.
  static void LinkFirst(CABucket& bucket, CACfgEntry* entry);

  CATable* table_ = nullptr;  // published with CfgPublish: FindShared reads it without the lock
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

// A word at a time: four bytes that lie in one page are read at once, as string functions do,
// since the page holds a byte of the key and so cannot fault; the read may take bytes past the
// terminator, which the first zero byte's place masks off. Four bytes across a page boundary are
// read one by one, up to the terminator. The sanitizers would see the read past the terminator.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
__attribute__((no_sanitize("address", "thread")))
#endif
inline uint32_t CACfgEntryIndex::HashTerminated(const char* key, uint32_t* length, uint32_t* tailWord) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key);
  uint32_t hash = 0x9747B28Cu;
  uint32_t i = 0, tail = 0;
  for (;; i += 4) {
    uint32_t word;
    if ((reinterpret_cast<uintptr_t>(bytes + i) & 4095) <= 4092) {
      // A load in this function's own body, which the sanitizers leave alone (x86: little-endian).
      typedef uint32_t __attribute__((may_alias, aligned(1))) CAUnalignedWord;
      word = *reinterpret_cast<const CAUnalignedWord*>(bytes + i);
    } else {
      word = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t byte = bytes[i + k];
        word |= byte << (8 * k);
        if (!byte) break;
      }
    }
    // The lowest bit set marks the first zero byte exactly (bytes above it may set bits too).
    const uint32_t zeros = (word - 0x01010101u) & ~word & 0x80808080u;
    if (zeros) {
      const uint32_t before = static_cast<uint32_t>(__builtin_ctz(zeros)) >> 3;
      tail = before ? word & ((1u << (8 * before)) - 1) : 0;
      i += before;
      break;
    }
    hash ^= cfg_index_detail::ScrambleBlock(word);
    hash = cfg_index_detail::RotateLeft(hash, 13) * 5 + 0xE6546B64u;
  }
  if (tail) hash ^= cfg_index_detail::ScrambleBlock(tail);
  *length = i;
  *tailWord = tail;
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
  if (!table_) return nullptr;
  const CABucket& bucket = BucketFor(hash);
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

namespace cfg_index_detail {
// The bytes of a key shorter than a node's shortKey, a word at a time: whole words as they are, the
// last part word with its missing bytes zero. Reads no byte past the key's length.
inline uint32_t KeyWord(const char* key, uint32_t length, uint32_t at) {
  if (at + 4 <= length) {
    uint32_t word;
    memcpy(&word, key + at, 4);
    return word;
  }
  uint32_t word = 0;
  for (uint32_t i = length; i-- > at;) word = word << 8 | static_cast<uint8_t>(key[i]);
  return word;
}
// The word of a node's shortKey at byte at, read with CfgLoadShared.
inline uint32_t StoredKeyWord(const CACfgEntry* entry, uint32_t at) {
  typedef uint32_t __attribute__((may_alias)) CAKeyWord;
  return CfgLoadShared(*reinterpret_cast<const CAKeyWord*>(entry->shortKey + at));
}

// Whether the entry holds the key, read as FindShared reads: the length, then shortKey's words.
// The word with the terminator holds the key's last bytes and zeros, as tail does.
inline bool SharedHoldsKey(const CACfgEntry* entry, const char* key, uint32_t length, uint32_t tail) {
  if (CfgLoadShared(entry->keyLength) != length) return false;
  const uint32_t whole = length & ~3u;
  for (uint32_t at = 0; at < whole; at += 4) {
    uint32_t word;
    memcpy(&word, key + at, 4);
    if (StoredKeyWord(entry, at) != word) return false;
  }
  return StoredKeyWord(entry, whole) == tail;
}
}  // namespace cfg_index_detail

inline bool CACfgEntryIndex::FindShared(const char* key, uint32_t length, uint32_t tail, uint32_t hash,
                                        const CACfgEntry** found) const {
  using cfg_index_detail::SharedHoldsKey;
  *found = nullptr;
  const CATable* table = CfgLoadPublished(table_);
  if (!table) return true;
  const CABucket& bucket = table->Buckets()[table->divisor.Remainder(hash)];
  // As in Find: the bucket's hashes pick which of its first two entries to read.
  const CACfgEntry* entry = CfgLoadShared(bucket.first);
  if (entry && CfgLoadShared(bucket.firstHash) == hash) {
    PrefetchEntry(entry);
    if (SharedHoldsKey(entry, key, length, tail)) return *found = entry, true;
  }
  const CACfgEntry* second = CfgLoadShared(bucket.second);
  if (!second) return true;
  if (CfgLoadShared(bucket.secondHash) == hash) {
    PrefetchEntry(second);
    if (SharedHoldsKey(second, key, length, tail)) return *found = second, true;
  }
  // The rest of the chain, at most a bound of steps: a chain that a writer is relinking may even
  // run in a circle for this reader.
  entry = CfgLoadShared(second->next);
  for (uint32_t steps = 0; entry; ++steps) {
    if (steps == 16) return false;
    if (CfgLoadShared(entry->hash) == hash && SharedHoldsKey(entry, key, length, tail)) return *found = entry, true;
    entry = CfgLoadShared(entry->next);
  }
  return true;
}

inline void CACfgEntryIndex::StoreShortKey(CACfgEntry* entry, const char* key, uint32_t length) {
  typedef uint32_t __attribute__((may_alias)) CAKeyWord;
  // The key and its terminator, in whole words: the terminator's word is a part word, zero-filled.
  for (uint32_t at = 0; at <= length; at += 4)
    CfgStoreShared(*reinterpret_cast<CAKeyWord*>(entry->shortKey + at), cfg_index_detail::KeyWord(key, length, at));
}

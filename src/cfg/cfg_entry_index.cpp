// The settings store's entry index: buckets, growth and the entry node pool.
#include "cfg/cfg_entry_index.h"

#include "base/mem.h"

namespace {
const uint32_t kInitialBuckets = 1021;
const uint32_t kMinGrowThreshold = 17;
const uint32_t kFirstPoolEntries = 114;
const uint32_t kPoolDoublingLimit = 1024 * 1024;  // bytes
const uintptr_t kCacheLine = 64;
}  // namespace

CACfgEntryIndex::CACfgEntryIndex() : nextPoolEntries_(kFirstPoolEntries) {
  // 1021 plus a fifth is 1225, and the next prime gives 1229 buckets. A failure is left to Insert,
  // which builds a table when there is none.
  Rebuild(PrimeAtLeast(kInitialBuckets + kInitialBuckets / 5));
}

CACfgEntryIndex::~CACfgEntryIndex() {
  while (table_) {
    CATable* older = table_->older;
    MemFree(table_);
    table_ = older;
  }
  while (poolBlocks_) {
    void* next;
    memcpy(&next, poolBlocks_, sizeof(next));
    MemFree(poolBlocks_);
    poolBlocks_ = next;
  }
}

uint32_t CACfgEntryIndex::PrimeAtLeast(uint32_t n) {
  if (n <= 2) return 2;
  for (uint32_t candidate = n | 1;; candidate += 2) {
    bool prime = true;
    // Comparing d with candidate / d stops at the square root without a product that could
    // overflow.
    for (uint32_t d = 3; d <= candidate / d; d += 2) {
      if (candidate % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return candidate;
  }
}

CACfgEntryIndex::CADivisor::CADivisor(uint32_t d) : divisor(d < 2 ? 2 : d) {
  // l, the smallest power with 2^l >= divisor; magic = floor(2^32 (2^l - divisor) / divisor) + 1.
  uint32_t l = 1;
  while (l < 32 && (1ull << l) < divisor) ++l;
  // As l is the smallest fitting power, 2^l - divisor is below divisor and the quotient fits 32
  // bits. Divisor 5 gives l = 3, magic 2576980378 and shift 2.
  magic = static_cast<uint32_t>((((1ull << l) - divisor) << 32) / divisor + 1);
  shift = l - 1;
}

void CACfgEntryIndex::LinkFirst(CABucket& bucket, CACfgEntry* entry) {
  CfgStoreShared(entry->next, bucket.first);
  CfgStoreShared(bucket.second, bucket.first);
  CfgStoreShared(bucket.secondHash, bucket.firstHash);
  CfgStoreShared(bucket.first, entry);
  CfgStoreShared(bucket.firstHash, entry->hash);
}

bool CACfgEntryIndex::Rebuild(uint32_t buckets) {
  static_assert(sizeof(CATable) == 32, "buckets start half a line into the block");
  if (buckets > 0x3FFFFFFF || buckets > (UINT32_MAX - sizeof(CATable)) / sizeof(CABucket)) return false;
  const uint32_t bytes = static_cast<uint32_t>(sizeof(CATable) + buckets * sizeof(CABucket));
  CATable* fresh = static_cast<CATable*>(MemAlloc(bytes));
  if (!fresh) return false;
  memset(static_cast<void*>(fresh), 0, bytes);
  fresh->older = table_;
  fresh->count = buckets;
  fresh->divisor = CADivisor(buckets);
  CABucket* freshBuckets = fresh->Buckets();
  for (uint32_t b = 0; table_ && b < table_->count; ++b) {
    CACfgEntry* entry = table_->Buckets()[b].first;
    while (entry) {
      CACfgEntry* next = entry->next;
      LinkFirst(freshBuckets[fresh->divisor.Remainder(entry->hash)], entry);
      entry = next;
    }
  }
  // The old table stays (linked from the new one) for readers without the lock still in it.
  CfgPublish(table_, fresh);
  growThreshold_ = 2 * buckets > kMinGrowThreshold ? 2 * buckets : kMinGrowThreshold;
  return true;
}

CACfgEntry* CACfgEntryIndex::TakeNode() {
  if (!freeList_) {
    // A new pool block: a link word, then the entries; each block doubles the last until 1 MiB.
    uint32_t entries = nextPoolEntries_;
    // The entries start at a multiple of 64 bytes, so that every node starts a cache line or half of one.
    uint32_t bytes = sizeof(void*) + kCacheLine - 1 + entries * sizeof(CACfgEntry);
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(bytes));
    if (!block) return nullptr;
    memcpy(block, &poolBlocks_, sizeof(poolBlocks_));
    poolBlocks_ = block;
    if (entries * sizeof(CACfgEntry) < kPoolDoublingLimit) nextPoolEntries_ = entries * 2;
    // With 8-byte pointers, a block at 0x1010 gives 0x1057, rounded down to 0x1040: past the link
    // word and within the slack counted in bytes.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + kCacheLine - 1) & ~(kCacheLine - 1);
    CACfgEntry* nodes = reinterpret_cast<CACfgEntry*>(first);
    for (uint32_t i = entries; i-- > 0;) {
      nodes[i].next = freeList_;
      freeList_ = &nodes[i];
    }
  }
  CACfgEntry* node = freeList_;
  freeList_ = node->next;
  return node;
}

CACfgEntry* CACfgEntryIndex::Insert(uint32_t hash) {
  if (entryCount_ > growThreshold_ || !table_) {
    uint32_t n = entryCount_;
    uint64_t scaled = n < kMinGrowThreshold ? kMinGrowThreshold : static_cast<uint64_t>(n) + n / 5;
    // A table that cannot grow keeps its buckets and takes longer chains.
    Rebuild(PrimeAtLeast(static_cast<uint32_t>((scaled * 3 + 3) / 4)));
    if (!table_) return nullptr;
  }
  CACfgEntry* entry = TakeNode();
  if (!entry) return nullptr;
  // Emptied field by field: a reader without the lock may still be reading the node's old content.
  entry->key = nullptr;
  CfgStoreShared(entry->keyLength, 0u);
  entry->type = 0;
  CfgStoreShared(entry->flags, 0u);
  entry->defaultValue.data = nullptr;
  entry->defaultValue.length = 0;
  CfgStoreShared(entry->current.data, static_cast<uint8_t*>(nullptr));
  CfgStoreShared(entry->current.length, 0u);
  CfgStoreShared(entry->hash, hash);
  entry->unsaved = 0;
  LinkFirst(BucketFor(hash), entry);
  ++entryCount_;
  return entry;
}

bool CACfgEntryIndex::Remove(CACfgEntry* entry, bool retire) {
  CABucket& bucket = BucketFor(entry->hash);
  CACfgEntry** link = &bucket.first;
  while (*link && *link != entry) link = &(*link)->next;
  if (!*link) return false;
  CfgStoreShared(*link, entry->next);
  // The bucket's places follow the chain as it now stands.
  CfgStoreShared(bucket.firstHash, bucket.first ? bucket.first->hash : 0);
  CfgStoreShared(bucket.second, bucket.first ? bucket.first->next : nullptr);
  CfgStoreShared(bucket.secondHash, bucket.second ? bucket.second->hash : 0);
  CACfgEntry*& list = retire ? retired_ : freeList_;
  CfgStoreShared(entry->next, list);
  list = entry;
  --entryCount_;
  return true;
}

void CACfgEntryIndex::ReleaseRetired() {
  while (retired_) {
    CACfgEntry* node = retired_;
    retired_ = node->next;
    CfgStoreShared(node->next, freeList_);
    freeList_ = node;
  }
}

CACfgEntry* CACfgEntryIndex::Next(const CACfgEntry* entry) const {
  uint32_t bucket = 0;
  if (entry) {
    if (entry->next) return entry->next;
    bucket = BucketOf(entry->hash) + 1;
  }
  for (; table_ && bucket < table_->count; ++bucket) {
    if (table_->Buckets()[bucket].first) return table_->Buckets()[bucket].first;
  }
  return nullptr;
}

uint32_t CACfgEntryIndex::LongestChain() const {
  uint32_t longest = 0;
  for (uint32_t b = 0; table_ && b < table_->count; ++b) {
    uint32_t length = 0;
    for (CACfgEntry* entry = table_->Buckets()[b].first; entry; entry = entry->next) ++length;
    if (length > longest) longest = length;
  }
  return longest;
}

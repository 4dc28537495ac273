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

// Entries live inside the pool blocks, so freeing those releases linked, free and retired nodes
// alike.
CACfgEntryIndex::~CACfgEntryIndex() {
  if (buckets_) MemFree(buckets_);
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

// The bucket caches the hashes of its first two nodes, so the old first must move to second before
// it is overwritten.
void CACfgEntryIndex::LinkFirst(CABucket& bucket, CACfgEntry* entry) {
  entry->next = bucket.first;
  bucket.second = bucket.first;
  bucket.secondHash = bucket.firstHash;
  bucket.first = entry;
  bucket.firstHash = entry->hash;
}

// Allocates before touching the old table, so a failure leaves the index unchanged. Nodes are
// relinked, not copied: entry pointers stay valid, but the order Next follows can change.
bool CACfgEntryIndex::Rebuild(uint32_t buckets) {
  // The first limit keeps 2 * buckets within 32 bits, the second the byte count.
  if (buckets > 0x3FFFFFFF || buckets > UINT32_MAX / sizeof(CABucket)) return false;
  const uint32_t bytes = buckets * static_cast<uint32_t>(sizeof(CABucket));
  CABucket* fresh = static_cast<CABucket*>(MemAlloc(bytes));
  if (!fresh) return false;
  memset(fresh, 0, bytes);
  const CADivisor divisor(buckets);
  for (uint32_t b = 0; b < bucketCount_; ++b) {
    CACfgEntry* entry = buckets_[b].first;
    while (entry) {
      CACfgEntry* next = entry->next;
      LinkFirst(fresh[divisor.Remainder(entry->hash)], entry);
      entry = next;
    }
  }
  if (buckets_) MemFree(buckets_);
  buckets_ = fresh;
  bucketCount_ = buckets;
  bucketDivisor_ = divisor;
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

// Does not check for duplicates. The node comes back zeroed except for its hash and chain link.
CACfgEntry* CACfgEntryIndex::Insert(uint32_t hash) {
  if (entryCount_ > growThreshold_ || bucketCount_ == 0) {
    uint32_t n = entryCount_;
    // For 2459 entries this gives 2950; three quarters of it, rounded up, is 2213, already prime,
    // so the next growth threshold is 4426.
    uint64_t scaled = n < kMinGrowThreshold ? kMinGrowThreshold : static_cast<uint64_t>(n) + n / 5;
    // A table that cannot grow keeps its buckets and takes longer chains.
    Rebuild(PrimeAtLeast(static_cast<uint32_t>((scaled * 3 + 3) / 4)));
    if (bucketCount_ == 0) return nullptr;
  }
  CACfgEntry* entry = TakeNode();
  if (!entry) return nullptr;
  memset(entry, 0, sizeof(*entry));
  entry->hash = hash;
  LinkFirst(buckets_[BucketOf(hash)], entry);
  ++entryCount_;
  return entry;
}

// The entry's hash must be unchanged since Insert, as it selects the chain to search. Its next
// link is overwritten, so a walk must step on before removing.
void CACfgEntryIndex::Remove(CACfgEntry* entry, bool retire) {
  CABucket& bucket = buckets_[BucketOf(entry->hash)];
  CACfgEntry** link = &bucket.first;
  while (*link && *link != entry) link = &(*link)->next;
  if (!*link) return;
  *link = entry->next;
  // The bucket's places follow the chain as it now stands.
  bucket.firstHash = bucket.first ? bucket.first->hash : 0;
  bucket.second = bucket.first ? bucket.first->next : nullptr;
  bucket.secondHash = bucket.second ? bucket.second->hash : 0;
  // A retired node is not handed out again until ReleaseRetired; a free one may be zeroed by the
  // next Insert.
  CACfgEntry*& list = retire ? retired_ : freeList_;
  entry->next = list;
  list = entry;
  --entryCount_;
}

void CACfgEntryIndex::ReleaseRetired() {
  while (retired_) {
    CACfgEntry* node = retired_;
    retired_ = node->next;
    node->next = freeList_;
    freeList_ = node;
  }
}

// Walks bucket by bucket, so the given entry must still be linked, and an Insert that grows the
// table midway can make the walk skip or repeat entries.
CACfgEntry* CACfgEntryIndex::Next(const CACfgEntry* entry) const {
  uint32_t bucket = 0;
  if (entry) {
    if (entry->next) return entry->next;
    bucket = BucketOf(entry->hash) + 1;
  }
  for (; bucket < bucketCount_; ++bucket) {
    if (buckets_[bucket].first) return buckets_[bucket].first;
  }
  return nullptr;
}

uint32_t CACfgEntryIndex::LongestChain() const {
  uint32_t longest = 0;
  for (uint32_t b = 0; b < bucketCount_; ++b) {
    uint32_t length = 0;
    for (CACfgEntry* entry = buckets_[b].first; entry; entry = entry->next) ++length;
    if (length > longest) longest = length;
  }
  return longest;
}

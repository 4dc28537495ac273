// Tests of CRC-32 against zlib's crc32, and of the CRC table cache.
#include "checksum/crc32.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "leak_check.h"
#include "heap_faults.h"

namespace {

const uint32_t kBucketOfCrc32 = 0;  // CACrcTableCache::BucketOf(32, 0xEDB88320)

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

uint32_t ZlibCrc(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}

// The three ways through: the object's choice, the table step alone, the carry-less step (which
// falls back to the table step on a processor without it).
enum class Path { kObject, kTable, kCarryless };
const Path kPaths[] = {Path::kObject, Path::kTable, Path::kCarryless};
const char* NameOf(Path path) { return path == Path::kObject ? "object" : path == Path::kTable ? "table" : "carry-less"; }

uint32_t CrcBy(Path path, const uint8_t* data, uint32_t length) {
  CACrc32 crc;
  switch (path) {
    case Path::kObject:
      return crc.Crc32Update(data, length);
    case Path::kTable:
      return crc.Crc32UpdateByTable(data, length);
    default: {
      const uint32_t* table = static_cast<const uint32_t*>(AcquireCrcTable(32, 32, kCrc32Polynomial, 0));
      uint32_t value = ~Crc32CarrylessStep(table, 0xFFFFFFFFu, data, length);
      ReleaseCrcTable(32, 32, kCrc32Polynomial, 0);
      return value;
    }
  }
}

// The first CRC of the process builds the cached table, which stays: take it before counting.
class CrcTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    CACrc32 warm;
    LeakCheckTest::SetUp();
  }
};

TEST_F(CrcTest, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const Case& c : cases) {
    for (Path path : kPaths) {
      EXPECT_EQ(CrcBy(path, reinterpret_cast<const uint8_t*>(c.text), static_cast<uint32_t>(strlen(c.text))), c.crc)
          << c.text << " by " << NameOf(path);
    }
  }
  if (!Crc32HasCarrylessStep()) printf("note: no carry-less multiplication here, its step fell back to the table\n");
}

TEST_F(CrcTest, EveryLengthUpTo300AtEveryAlignmentMatchesZlib) {
  std::vector<uint64_t> storage(320 / 8 + 2);  // 8-byte aligned
  uint8_t* base = reinterpret_cast<uint8_t*>(storage.data());
  std::vector<uint8_t> random = RandomBytes(310, 1);
  memcpy(base, random.data(), 310);
  for (uint32_t align = 0; align < 8; ++align) {
    for (uint32_t length = 0; length <= 300; ++length) {
      uint32_t expected = ZlibCrc(base + align, length);
      for (Path path : kPaths) {
        ASSERT_EQ(CrcBy(path, base + align, length), expected)
            << "length " << length << " at alignment " << align << " by " << NameOf(path);
      }
    }
  }
}

TEST_F(CrcTest, LongInputsMatchZlib) {
  std::vector<uint8_t> data = RandomBytes((1u << 20) + 64, 2);
  const uint32_t lengths[] = {1023, 4096, 4111, 65536 + 13, 1u << 20};
  for (uint32_t length : lengths) {
    for (uint32_t align = 0; align < 4; ++align) {
      uint32_t expected = ZlibCrc(data.data() + align, length);
      for (Path path : kPaths) {
        EXPECT_EQ(CrcBy(path, data.data() + align, length), expected)
            << "length " << length << " at alignment " << align << " by " << NameOf(path);
      }
    }
  }
  // All zero and all 0xFF bytes: no lane of the folding may cancel another.
  for (uint8_t fill : {0x00, 0xFF}) {
    std::vector<uint8_t> same(5000, fill);
    for (Path path : kPaths) EXPECT_EQ(CrcBy(path, same.data(), 5000), ZlibCrc(same.data(), 5000)) << int(fill);
  }
}

TEST_F(CrcTest, PiecesInSeveralCallsGiveTheCrcOfTheWhole) {
  std::vector<uint8_t> data = RandomBytes(3000, 3);
  std::mt19937 random(4);
  for (int trial = 0; trial < 300; ++trial) {
    uint32_t length = random() % 3000;
    uint32_t expected = ZlibCrc(data.data(), length);
    // Up to nine cuts, each piece by the object's choice or by the table step.
    std::vector<uint32_t> cuts = {0, length};
    for (uint32_t k = random() % 10; k > 0; --k) cuts.push_back(length ? random() % length : 0);
    std::sort(cuts.begin(), cuts.end());
    CACrc32 crc;
    uint32_t value = 0;
    for (size_t i = 1; i < cuts.size(); ++i) {
      const uint8_t* piece = data.data() + cuts[i - 1];
      uint32_t size = cuts[i] - cuts[i - 1];
      value = random() % 2 ? crc.Crc32Update(piece, size) : crc.Crc32UpdateByTable(piece, size);
    }
    ASSERT_EQ(value, expected) << "trial " << trial << ", " << cuts.size() - 1 << " pieces of " << length;
    EXPECT_EQ(crc.Value(), expected);
  }
}

TEST_F(CrcTest, AnInitialValueContinuesThatCrc) {
  std::vector<uint8_t> data = RandomBytes(1000, 5);
  uint32_t first = ZlibCrc(data.data(), 400);
  CACrc32 crc(first);
  EXPECT_EQ(crc.Value(), first);
  EXPECT_EQ(crc.Crc32Update(data.data() + 400, 600), ZlibCrc(data.data(), 1000));
}

TEST_F(CrcTest, NullDataAndZeroLengthChangeNothing) {
  CACrc32 crc;
  EXPECT_EQ(crc.Crc32Update("abc", 3), 0x352441C2u);
  EXPECT_EQ(crc.Crc32Update(nullptr, 100), 0x352441C2u);
  EXPECT_EQ(crc.Crc32Update("x", 0), 0x352441C2u);
  EXPECT_EQ(crc.Crc32UpdateByTable(nullptr, 100), 0x352441C2u);
  // The steps themselves keep the register without a table or data.
  std::vector<uint8_t> data = RandomBytes(100, 6);
  const uint32_t* table = static_cast<const uint32_t*>(AcquireCrcTable(32, 32, kCrc32Polynomial, 0));
  EXPECT_EQ(Crc32TableStep(nullptr, 5, data.data(), 100), 5u);
  EXPECT_EQ(Crc32CarrylessStep(nullptr, 5, data.data(), 100), 5u);
  EXPECT_EQ(Crc32TableStep(table, 5, nullptr, 100), 5u);
  EXPECT_EQ(Crc32CarrylessStep(table, 5, nullptr, 100), 5u);
  ReleaseCrcTable(32, 32, kCrc32Polynomial, 0);
}

TEST_F(CrcTest, ASecondObjectReusesTheCachedTable) {
  CACrcTableCache& cache = GetCrcTableCache();
  uint64_t uses = cache.UseCount(kBucketOfCrc32);
  uint32_t entries = cache.EntryCount(kBucketOfCrc32);
  {
    CACrc32 first, second;
    EXPECT_EQ(LiveSinceStart(), 0) << "no new table";
    EXPECT_EQ(cache.UseCount(kBucketOfCrc32), uses + 2);
  }
  EXPECT_EQ(cache.UseCount(kBucketOfCrc32), uses);
  EXPECT_EQ(cache.EntryCount(kBucketOfCrc32), entries) << "the table stays cached";
}

// ---- The cache itself, a private one per test ----

class CrcCacheTest : public LeakCheckTest {
 protected:
  // Gives back every acquisition still counted, so that the cache's destructor frees all buckets.
  static void ReleaseAll(CACrcTableCache& cache) {
    for (uint32_t bucket = 0; bucket < CACrcTableCache::kBuckets; ++bucket) {
      // A request of this bucket: its polynomial bits and the parity of its slice count.
      while (cache.UseCount(bucket) != 0) cache.Release(32, 2 + (bucket & 1), (bucket & 6) << 2, 0);
    }
  }
};

TEST_F(CrcCacheTest, ASecondRequestGetsTheSameTableAndCounts) {
  CACrcTableCache cache;
  const void* first = cache.Acquire(32, 32, kCrc32Polynomial, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LiveSinceStart(), 2) << "the entry and its table";
  EXPECT_EQ(static_cast<const uint32_t*>(first)[1], 0x77073096u);
  EXPECT_EQ(cache.Acquire(32, 32, kCrc32Polynomial, 0), first);
  EXPECT_EQ(LiveSinceStart(), 2);
  EXPECT_EQ(cache.UseCount(kBucketOfCrc32), 2u);
  cache.Release(32, 32, kCrc32Polynomial, 0);
  cache.Release(32, 32, kCrc32Polynomial, 0);
  EXPECT_EQ(cache.UseCount(kBucketOfCrc32), 0u);
  EXPECT_EQ(cache.EntryCount(kBucketOfCrc32), 1u) << "released tables stay";
}

TEST_F(CrcCacheTest, FewerSlicesReuseATableWithMoreButNotTheOtherWayRound) {
  CACrcTableCache cache;
  const void* t32 = cache.Acquire(32, 32, kCrc32Polynomial, 0);
  EXPECT_EQ(cache.Acquire(32, 16, kCrc32Polynomial, 0), t32) << "16 after 32 reuses it";

  CACrcTableCache other;
  const void* o16 = other.Acquire(32, 16, kCrc32Polynomial, 0);
  const void* o32 = other.Acquire(32, 32, kCrc32Polynomial, 0);
  ASSERT_NE(o16, nullptr);
  ASSERT_NE(o32, nullptr);
  EXPECT_NE(o32, o16) << "32 after 16 builds anew";
  EXPECT_EQ(other.EntryCount(kBucketOfCrc32), 2u);
  EXPECT_EQ(other.Acquire(32, 8, kCrc32Polynomial, 0), o32) << "the newer entry is found first";
  EXPECT_EQ(other.UseCount(kBucketOfCrc32), 3u) << "the bucket counts, not the entry";

  // No reuse across widths, polynomials or into another bucket (an odd slice count).
  struct Case {
    uint32_t width, slices, low, high, bucket;
  } cases[] = {
      {64, 32, kCrc32Polynomial, 0, kBucketOfCrc32},
      {32, 32, 0x82F63B78, 0, CACrcTableCache::BucketOf(32, 0x82F63B78)},
      {32, 31, kCrc32Polynomial, 0, 1},
  };
  for (const Case& c : cases) {
    uint32_t entries = cache.EntryCount(c.bucket);
    const void* table = cache.Acquire(c.width, c.slices, c.low, c.high);
    EXPECT_NE(table, nullptr);
    EXPECT_NE(table, t32) << c.width << "/" << c.slices << "/" << c.low;
    EXPECT_EQ(cache.EntryCount(c.bucket), entries + 1);
  }
  EXPECT_EQ(CACrcTableCache::BucketOf(16, 0xA001), 0u);
  EXPECT_EQ(CACrcTableCache::BucketOf(3, 0x1C), 7u);
  EXPECT_EQ(CACrcTableCache::BucketOf(2, 0x1C), 6u);
  ReleaseAll(cache);
  ReleaseAll(other);
}

TEST_F(CrcCacheTest, UnsupportedRequestsGiveNoTable) {
  CACrcTableCache cache;
  struct Case {
    uint32_t width, slices;
  } cases[] = {{0, 32}, {8, 32}, {24, 8}, {33, 1}, {128, 1}, {32, 0}, {64, 0x800000}};
  for (const Case& c : cases) {
    EXPECT_EQ(cache.Acquire(c.width, c.slices, kCrc32Polynomial, 0), nullptr) << c.width << "/" << c.slices;
    EXPECT_EQ(LiveSinceStart(), 0);
  }
  for (uint32_t bucket = 0; bucket < CACrcTableCache::kBuckets; ++bucket) {
    EXPECT_EQ(cache.UseCount(bucket), 0u);
    EXPECT_EQ(cache.EntryCount(bucket), 0u);
  }
}

// Entry b of slice k is the register left by byte b and k zero bytes after it, from a zero
// register, by the bitwise rule; and slice 0 gives the catalogue CRCs of "123456789".
template <typename T>
void CheckTable(const void* block, uint32_t slices, T polynomial, T start, T expected) {
  ASSERT_NE(block, nullptr);
  const T* table = static_cast<const T*>(block);
  auto bitwise = [polynomial](T reg, uint8_t byte) {
    reg = static_cast<T>(reg ^ byte);
    for (int bit = 0; bit < 8; ++bit) reg = static_cast<T>(reg & 1 ? (reg >> 1) ^ polynomial : reg >> 1);
    return reg;
  };
  for (uint32_t k = 0; k < slices; ++k) {
    for (uint32_t b = 0; b < 256; b += 17) {
      T reg = bitwise(0, static_cast<uint8_t>(b));
      for (uint32_t z = 0; z < k; ++z) reg = bitwise(reg, 0);
      ASSERT_EQ(table[k * 256 + b], reg) << "slice " << k << " entry " << b;
    }
  }
  T reg = start;
  for (const char* p = "123456789"; *p; ++p) reg = static_cast<T>((reg >> 8) ^ table[(reg ^ *p) & 0xFF]);
  EXPECT_EQ(static_cast<T>(reg ^ start), expected);
}

TEST_F(CrcCacheTest, TablesOfEachWidth) {
  CACrcTableCache cache;
  // CRC-16/ARC (no start value), CRC-32, CRC-64/XZ.
  CheckTable<uint16_t>(cache.Acquire(16, 4, 0xA001, 0), 4, 0xA001, 0, 0xBB3D);
  CheckTable<uint32_t>(cache.Acquire(32, 32, kCrc32Polynomial, 0), 32, kCrc32Polynomial, 0xFFFFFFFF, 0xCBF43926);
  CheckTable<uint64_t>(cache.Acquire(64, 9, 0xD7870F42, 0xC96C5795), 9, 0xC96C5795D7870F42ull, ~0ull,
                       0x995DC9BBDF1939FAull);
  EXPECT_EQ(LiveSinceStart(), 6);
  ReleaseAll(cache);
}

// CACrc32's own request builds the same table as the general one, and either finds what the other built.
TEST_F(CrcCacheTest, TheCrc32RequestSharesTheTablesOfWidth32) {
  CACrcTableCache cache;
  const void* table = cache.AcquireCrc32(32, kCrc32Polynomial);
  CheckTable<uint32_t>(table, 32, kCrc32Polynomial, 0xFFFFFFFF, 0xCBF43926);
  EXPECT_EQ(cache.Acquire(32, 16, kCrc32Polynomial, 0), table);
  CACrcTableCache other;
  const void* general = other.Acquire(32, 32, kCrc32Polynomial, 0);
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(other.AcquireCrc32(32, kCrc32Polynomial), general);
  EXPECT_EQ(other.EntryCount(kBucketOfCrc32), 1u);
  EXPECT_EQ(other.UseCount(kBucketOfCrc32), 2u);
  ReleaseAll(cache);
  ReleaseAll(other);
}

// The check value of "123456789" by the bitwise reflected CRC of the width.
template <typename T>
T BitwiseCheck(T polynomial, T start) {
  T reg = start;
  for (const char* p = "123456789"; *p; ++p) {
    reg = static_cast<T>(reg ^ static_cast<uint8_t>(*p));
    for (int bit = 0; bit < 8; ++bit) reg = static_cast<T>(reg & 1 ? (reg >> 1) ^ polynomial : reg >> 1);
  }
  return static_cast<T>(reg ^ start);
}

// One polynomial (the same low word, so the same bucket) at every width, asked in either order and
// through either request: each width gets a table of its own width, never another width's entry.
TEST_F(CrcCacheTest, EachWidthOfOnePolynomialGetsItsOwnTable) {
  const uint32_t low = kCrc32Polynomial;
  for (bool crc32First : {true, false}) {
    for (uint32_t slices : {1u, 8u, 32u}) {
      SCOPED_TRACE(testing::Message() << (crc32First ? "CRC-32 request first" : "other widths first") << ", "
                                      << slices << " slices");
      CACrcTableCache cache;
      const void* crc32 = crc32First ? cache.AcquireCrc32(slices, low) : nullptr;
      const void* wide = cache.Acquire(64, slices, low, 0);
      const void* narrow = cache.Acquire(16, slices, low, 0);
      const void* general = cache.Acquire(32, slices, low, 0);
      if (!crc32First) crc32 = cache.AcquireCrc32(slices, low);
      EXPECT_EQ(crc32, general);
      EXPECT_NE(crc32, wide);
      EXPECT_NE(crc32, narrow);
      EXPECT_NE(wide, narrow);
      EXPECT_EQ(cache.EntryCount(CACrcTableCache::BucketOf(slices, low)), 3u);
      CheckTable<uint32_t>(crc32, slices, low, 0xFFFFFFFF, 0xCBF43926);
      CheckTable<uint64_t>(wide, slices, low, ~0ull, BitwiseCheck<uint64_t>(low, ~0ull));
      CheckTable<uint16_t>(narrow, slices, static_cast<uint16_t>(low), 0xFFFF,
                           BitwiseCheck<uint16_t>(static_cast<uint16_t>(low), 0xFFFF));
      ReleaseAll(cache);
    }
  }
}

TEST_F(CrcCacheTest, ExhaustedMemoryGivesNoTableAndKeepsNothing) {
  CACrcTableCache cache;
  // The entry, then the table: either refused gives no table; the run that is not refused gets it.
  ForEachHeapFault([&](HeapFault& fault) {
    fault.Arm();
    const void* table = cache.Acquire(32, 32, kCrc32Polynomial, 0);
    if (fault.Disarm()) {
      EXPECT_EQ(table, nullptr);
      EXPECT_EQ(LiveSinceStart(), 0);
      EXPECT_EQ(cache.UseCount(kBucketOfCrc32), 0u);
    } else {
      EXPECT_NE(table, nullptr);
      ReleaseAll(cache);
      cache.FreeIdleBuckets();
      EXPECT_EQ(LiveSinceStart(), 0);
    }
  });
  // An object without a table keeps its register and does not give back what it never got.
  MemFaultAfter(1);
  {
    CACrc32 crc(0x12345678, cache);
    MemFaultAfter(0);
    EXPECT_FALSE(crc.HasTable());
    EXPECT_EQ(crc.Crc32Update("some bytes", 10), 0x12345678u);
    EXPECT_EQ(crc.Crc32UpdateByTable("some bytes", 10), 0x12345678u);
  }
  EXPECT_EQ(cache.UseCount(kBucketOfCrc32), 0u);
  CACrc32 crc(0, cache);
  EXPECT_EQ(crc.Crc32Update("123456789", 9), 0xCBF43926u);
}

TEST_F(CrcCacheTest, FreeingIdleBucketsKeepsTheTablesInUse) {
  CACrcTableCache cache;
  const uint32_t* busy = static_cast<const uint32_t*>(cache.Acquire(32, 32, kCrc32Polynomial, 0));
  ASSERT_NE(cache.Acquire(32, 31, kCrc32Polynomial, 0), nullptr);  // bucket 1
  cache.Release(32, 31, kCrc32Polynomial, 0);
  ASSERT_EQ(LiveSinceStart(), 4);
  cache.FreeIdleBuckets();
  EXPECT_EQ(LiveSinceStart(), 2);
  EXPECT_EQ(cache.EntryCount(1), 0u);
  EXPECT_EQ(cache.EntryCount(kBucketOfCrc32), 1u);
  EXPECT_EQ(busy[1], 0x77073096u) << "the busy table is still there";
  cache.Release(32, 32, kCrc32Polynomial, 0);
  // The destructor frees the now idle bucket; the leak check sees it.
}

// Without the leak check: the test heap's block counter is not kept for several threads at once.
TEST(CrcCacheThreads, ThreadsShareTheCacheAndTheCountsAddUp) {
  CACrcTableCache cache;
  const int kThreads = 4, kRounds = 2000;
  bool wrong[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&cache, &wrong, t] {
      for (int i = 0; i < kRounds; ++i) {
        const uint32_t* table = static_cast<const uint32_t*>(cache.Acquire(32, 32, kCrc32Polynomial, 0));
        if (!table || table[1] != 0x77073096u || table[31 * 256 + 255] == 0) wrong[t] = true;
        cache.Release(32, 32, kCrc32Polynomial, 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_FALSE(wrong[t]) << "thread " << t;
  EXPECT_EQ(cache.UseCount(kBucketOfCrc32), 0u);
  // Threads that missed together each built one; later ones found a table.
  EXPECT_GE(cache.EntryCount(kBucketOfCrc32), 1u);
  EXPECT_LE(cache.EntryCount(kBucketOfCrc32), static_cast<uint32_t>(kThreads));
}

// Threads that take their first CRC from one empty cache at once, while others ask it for the
// 64- and 16-bit tables of the same polynomial: every CRC is zlib's, by the object's step and by
// the table step, on inputs of every length class at unaligned starts.
TEST(CrcCacheThreads, FirstCrcsOnThreadsAtOnceMatchZlib) {
  const int kThreads = 6;
  const std::vector<uint8_t> bytes = RandomBytes(1200, 7);
  for (int round = 0; round < 20; ++round) {
    CACrcTableCache cache;
    std::atomic<int> waiting{kThreads};
    bool wrong[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) {
        }
        if (t % 3 == 2) {
          const uint32_t width = t % 2 ? 16 : 64;
          const void* other = cache.Acquire(width, 32, kCrc32Polynomial, 0);
          const void* crc32 = cache.AcquireCrc32(32, kCrc32Polynomial);
          if (!other || other == crc32) wrong[t] = true;
          cache.Release(width, 32, kCrc32Polynomial, 0);
          cache.Release(32, 32, kCrc32Polynomial, 0);
          return;
        }
        CACrc32 crc(0, cache);
        const uint32_t start = static_cast<uint32_t>(t + round) % 8;
        const uint32_t length = static_cast<uint32_t>(t * 197 + round * 31) % 1100;
        const uint8_t* data = bytes.data() + start;
        CACrc32 byTable(0, cache);
        if (!crc.HasTable() || crc.Crc32Update(data, length) != ZlibCrc(data, length) ||
            byTable.Crc32UpdateByTable(data, length) != ZlibCrc(data, length))
          wrong[t] = true;
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_FALSE(wrong[t]) << "round " << round << ", thread " << t;
    EXPECT_EQ(cache.UseCount(kBucketOfCrc32), 0u);
  }
}

}  // namespace

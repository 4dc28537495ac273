// The settings store shared by threads: writers that set and delete keys, a thread that commits,
// and readers, at once. Every value a reader gets must be one a writer stored under that key,
// whole, with its terminators; the store must not grow while the same keys are set again and again.
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "cfg/cfg_core.h"

namespace {

const uint32_t kGroup = 0x100;
const int kKeys = 48;

// Keys of three kinds: short ones, ones that just fit a node (23 bytes) and ones kept in heap
// blocks of their own, so that reads without the lock and reads under it both take part.
std::string KeyName(int index) {
  char key[64];
  switch (index % 3) {
    case 0:
      snprintf(key, sizeof key, "k%d", index);
      break;
    case 1:
      snprintf(key, sizeof key, "Section\\Key%012d", index);  // 23 bytes
      break;
    default:
      snprintf(key, sizeof key, "Section\\A key too long for its node %d", index);
  }
  return key;
}

// The value a writer stores as its serial-th for the key: the key's index and the serial, then
// filler that both determine, 6 to 55 bytes long (some fit the node's room, some take a block).
std::string ValueOf(int index, uint32_t serial) {
  std::string value;
  value += static_cast<char>('A' + index % 26);
  value += static_cast<char>('a' + index / 26);
  for (int digit = 0, rest = static_cast<int>(serial); digit < 4; ++digit, rest /= 26)
    value += static_cast<char>('a' + rest % 26);
  const size_t length = 6 + (serial * 13 + index) % 50;
  for (size_t at = value.size(); at < length; ++at) value += static_cast<char>('a' + (index + serial + at) % 26);
  return value;
}

// Whether bytes (with the two zero bytes a value carries after it) are a value of the key's.
bool IsValueOf(int index, const std::string& bytes) {
  if (bytes.size() < 8 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0) return false;
  uint32_t serial = 0;
  for (int digit = 3; digit >= 0; --digit) serial = serial * 26 + static_cast<uint32_t>(bytes[2 + digit] - 'a');
  return bytes.substr(0, bytes.size() - 2) == ValueOf(index, serial);
}

// Without the leak check fixture: the test heap's fault countdown is not for several threads.
TEST(CfgThreads, ReadersGetOnlyWrittenValuesWhileWritersSetDeleteAndCommit) {
  const int32_t before = MemLiveBlocks();
  CACfgCore* store = CreateCfgWith(CACfgStorageFactories{nullptr, nullptr});
  ASSERT_NE(store, nullptr);
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back(KeyName(i));
  // Dirty-marked Sets do not commit; the committer's plain Set of no key does, removing what was
  // deleted.
  const uint32_t kNoCommit = kGroup | CFGF_DIRTY;
  for (int i = 0; i < kKeys; ++i) {
    const std::string value = ValueOf(i, 0);
    ASSERT_TRUE(store->Set(keys[i].c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, kNoCommit));
  }
  const int32_t settled = MemLiveBlocks();

  std::atomic<int> writersLeft{3};
  std::atomic<bool> wrong{false};
  std::atomic<long> reads{0}, found{0};
  std::string firstWrong;
  std::atomic<bool> reported{false};
  const int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 random(w + 1);
      for (uint32_t serial = 1 + w; serial <= 2 * kRounds; serial += 2) {
        const int i = static_cast<int>(random() % kKeys);
        const std::string value = ValueOf(i, serial);
        if (!store->Set(keys[i].c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, kNoCommit))
          wrong = true;
      }
      --writersLeft;
    });
  }
  threads.emplace_back([&] {
    std::mt19937 random(99);
    // Deletes of the even keys, committed soon after, so that nodes leave and come back under
    // other keys while readers look for them. The odd keys are never deleted.
    for (int round = 0; round < kRounds; ++round) {
      const int i = 2 * static_cast<int>(random() % (kKeys / 2));
      store->Set(keys[i].c_str(), nullptr, 0, CFGT_ANSI, kNoCommit | CFGF_DELETED);
      if (round % 2 == 0) store->Set(nullptr, nullptr, 0, 0, 0);
    }
    --writersLeft;
  });
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      std::mt19937 random(50 + r);
      for (int own = 0; writersLeft > 0 || own < 5000; ++own) {
        const int i = static_cast<int>(random() % kKeys);
        // A pinned reader's bytes stay until it unpins.
        store->Pin();
        uint32_t length = 0;
        const uint8_t* value = store->Get(keys[i].c_str(), &length, CFGT_ANSI, kGroup);
        std::string bytes;
        if (value) bytes.assign(reinterpret_cast<const char*>(value), length + 2);
        store->Unpin();
        ++reads;
        if (value) ++found;
        if (value ? IsValueOf(i, bytes) : i % 2 == 0) continue;
        if (!reported.exchange(true))
          firstWrong = keys[i] + (value ? " read " + std::string(bytes.c_str(), bytes.size() - 2) : " read as absent");
        wrong = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong) << firstWrong;
  EXPECT_GT(found.load(), 0) << reads.load() << " reads";

  // Every key set once more, then committed: the store holds what it held after the first Sets,
  // give or take the blocks of long values, and tables and pool blocks it took for no more keys.
  for (int i = 0; i < kKeys; ++i) {
    const std::string value = ValueOf(i, 0);
    ASSERT_TRUE(store->Set(keys[i].c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, kNoCommit));
    uint32_t length = 0;
    const uint8_t* read = store->Get(keys[i].c_str(), &length, CFGT_ANSI, kGroup);
    ASSERT_NE(read, nullptr) << keys[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read), length), value);
  }
  store->Set(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(store->ParkedCount(), 0u);
  EXPECT_EQ(store->Index().EntryCount(), static_cast<uint32_t>(kKeys));
  // Nodes deleted while some reader was pinned wait until no reader is: with readers pinned in
  // turn that may take pool blocks beside the first, and the parked list keeps its block.
  EXPECT_LE(MemLiveBlocks() - settled, 8) << "repeated Sets of the same keys leave nothing behind";
  delete store;
  EXPECT_EQ(MemLiveBlocks(), before);
}


// Keys that share one bucket of the first table (1229 buckets), and so one chain, longer than a
// read without the lock walks.
std::vector<std::string> KeysOfOneBucket(int count) {
  std::vector<std::string> keys;
  const uint32_t bucket = CACfgEntryIndex::Hash("c0", 2) % 1229;
  char key[32];
  for (int n = 0; static_cast<int>(keys.size()) < count; ++n) {
    const int length = snprintf(key, sizeof key, "c%d", n);
    if (CACfgEntryIndex::Hash(key, static_cast<uint32_t>(length)) % 1229 == bucket) keys.push_back(key);
  }
  return keys;
}

// Readers without the pin and with it, while one writer replaces values with longer and shorter
// ones, another grows the table several times over with keys of its own and deletes keys of a long
// chain, committing each delete: a key never deleted is never read as absent nor with another
// key's value, and a key whose delete was committed before a read began is never read.
TEST(CfgThreads, KeptKeysReadWholeAndCommittedDeletesStayGoneWhileTheTableGrowsAndChainsChange) {
  const int32_t before = MemLiveBlocks();
  CACfgCore* store = CreateCfgWith(CACfgStorageFactories{nullptr, nullptr});
  ASSERT_NE(store, nullptr);
  const uint32_t kNoCommit = kGroup | CFGF_DIRTY;
  // Kept keys: a chain of 24 in one bucket, and keys of the three kinds of KeyName.
  std::vector<std::string> kept = KeysOfOneBucket(24);
  for (int i = 0; i < 24; ++i) kept.push_back(KeyName(i));
  const int kKept = static_cast<int>(kept.size());
  for (int i = 0; i < kKept; ++i) {
    const std::string value = ValueOf(i, 0);
    ASSERT_TRUE(store->Set(kept[i].c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, kNoCommit));
  }
  ASSERT_GT(store->Index().LongestChain(), 20u);
  // Keys of the same bucket that come and go, each deleted for good in the end.
  const std::vector<std::string> passing = [] {
    std::vector<std::string> all = KeysOfOneBucket(40);
    return std::vector<std::string>(all.begin() + 24, all.end());
  }();
  const int kPassing = static_cast<int>(passing.size());
  // gone[i]: passing key i was deleted and the delete committed, for good.
  std::vector<std::atomic<bool>> gone(kPassing);
  std::atomic<bool> done{false}, wrong{false}, reported{false};
  std::string firstWrong;
  auto report = [&](const std::string& what) {
    if (!reported.exchange(true)) firstWrong = what;
    wrong = true;
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    std::mt19937 random(7);
    for (uint32_t serial = 1; !done; ++serial) {
      const int i = static_cast<int>(random() % kKept);
      const std::string value = ValueOf(i, serial % 400000);
      if (!store->Set(kept[i].c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, kNoCommit))
        report("a Set failed");
    }
  });
  threads.emplace_back([&] {
    // The passing keys come and go in the long chain, then leave for good one by one.
    for (int round = 0; round < 20000; ++round) {
      const std::string& key = passing[round % kPassing];
      store->Set(key.c_str(), "passing", 7, CFGT_ANSI, kNoCommit);
      if (round % 3 == 0) {
        store->Set(key.c_str(), nullptr, 0, CFGT_ANSI, kNoCommit | CFGF_DELETED);
        store->Set(nullptr, nullptr, 0, 0, 0);
      }
    }
    for (int i = 0; i < kPassing; ++i) {
      store->Set(passing[i].c_str(), nullptr, 0, CFGT_ANSI, kNoCommit | CFGF_DELETED);
      store->Set(nullptr, nullptr, 0, 0, 0);
      gone[i] = true;
    }
    // Then the table grows (1229 buckets to several times that), with keys of this writer's own.
    char key[32];
    for (int n = 0; n < 30000; ++n) {
      snprintf(key, sizeof key, "grow%d", n);
      store->Set(key, "g", 1, CFGT_ANSI, kNoCommit);
    }
    done = true;
  });
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      std::mt19937 random(70 + r);
      for (long own = 0; !done || own < 20000; ++own) {
        const int i = static_cast<int>(random() % kKept);
        // The first reader pins and copies; the second reads without the pin whether a key is there.
        if (r == 0) store->Pin();
        uint32_t length = 0;
        const uint8_t* value = store->Get(kept[i].c_str(), &length, CFGT_ANSI, kGroup);
        std::string bytes;
        if (value && r == 0) bytes.assign(reinterpret_cast<const char*>(value), length + 2);
        if (r == 0) store->Unpin();
        if (!value) report(kept[i] + " read as absent");
        else if (r == 0 && !IsValueOf(i, bytes)) report(kept[i] + " read " + std::string(bytes.c_str(), bytes.size() - 2));
        const int p = static_cast<int>(random() % kPassing);
        const bool wasGone = gone[p];
        if (store->Get(passing[p].c_str(), &length, CFGT_ANSI, kGroup) && wasGone)
          report(passing[p] + " read after its delete was committed");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong) << firstWrong;
  EXPECT_GT(store->Index().BucketCount(), 10000u) << "the table grew while readers read";
  for (int i = 0; i < kKept; ++i) {
    uint32_t length = 0;
    EXPECT_NE(store->Get(kept[i].c_str(), &length, CFGT_ANSI, kGroup), nullptr) << kept[i];
  }
  delete store;
  EXPECT_EQ(MemLiveBlocks(), before);
}

}  // namespace

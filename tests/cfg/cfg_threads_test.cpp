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

}  // namespace

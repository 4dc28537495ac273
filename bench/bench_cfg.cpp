// Benchmark rows of the settings store: lookups and insertions against std::unordered_map.
#include <stdio.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench.h"
#include "cfg/cfg_core.h"

namespace {
// Times the settings store twice for each of two key shapes, numbered and random: lookups in a
// filled store, then insertions into an empty one, each against a std::unordered_map given the
// same keys. The group body builds both key lists once and shares them among its four rows. Every
// store comes from NewStore, which holds writes from the start, and is filled by SetAll. Lookups
// and insertions pass the same type and kGroup, so a Get asks for what SetAll stored.
const int kKeys = 100000;
const uint32_t kGroup = 0x100;

// Section00\Key00000 .. Section99\Key00999: the shape of numbered settings.
std::vector<std::string> NumberedKeys() {
  std::vector<std::string> keys;
  char key[32];
  for (int section = 0; section < 100; ++section) {
    for (int k = 0; k < kKeys / 100; ++k) {
      snprintf(key, sizeof key, "Section%02d\\Key%05d", section, k);
      keys.push_back(key);
    }
  }
  return keys;
}

// Distinct paths of 8 to 24 characters: lower-case words joined by backslashes.
std::vector<std::string> RandomKeys() {
  // The fixed seed gives the same keys in every run, so figures of different runs can be compared.
  std::mt19937 random(12345);
  std::unordered_map<std::string, int> seen;
  std::vector<std::string> keys;
  while (keys.size() < static_cast<size_t>(kKeys)) {
    size_t length = 8 + random() % 17;
    std::string key;
    while (key.size() < length) {
      // A backslash goes in only where a letter can follow it and the path still has room. With
      // length 8 the last possible place is index 5, so a path never starts or ends with one, nor
      // holds two in a row.
      if (!key.empty() && key.size() + 2 < length && random() % 6 == 0) key += '\\';
      key += static_cast<char>('a' + random() % 26);
    }
    // A repeated key is dropped and the loop goes on, so the list reaches exactly kKeys distinct
    // entries.
    if (seen.emplace(key, 0).second) keys.push_back(key);
  }
  return keys;
}

// The caller owns the store and must delete it.
CACfgCore* NewStore() {
  CACfgCore* store = CreateCfgWith(CfgDefaultStorageFactories());
  store->SetHoldingWrites(true);
  return store;
}

void SetAll(CACfgCore* store, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) store->Set(key.c_str(), "value", 5, CFGT_ANSI, kGroup);
}

void GetRows(const char* shape, const std::vector<std::string>& keys) {
  CACfgCore* store = NewStore();
  SetAll(store, keys);
  std::unordered_map<std::string, std::string> map;
  for (const std::string& key : keys) map.emplace(key, "value");

  // Looking keys up in insertion order would favour memory laid out in that order. Both sides use
  // this one shuffled order.
  std::vector<std::string> order(keys);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  bench::Timing t = bench::MeasureBest(
      {[&] {
        uint64_t sum = 0;
        for (const std::string& key : order) {
          uint32_t length = 0;
          const uint8_t* value = store->Get(key.c_str(), &length, CFGT_ANSI, kGroup);
          sum += value ? value[0] + length : 0;
        }
        bench::Keep(sum);
      }},
      {[&] {
        uint64_t sum = 0;
        for (const std::string& key : order) {
          auto found = map.find(key);
          // Reads the value as well as finding it: 'v' (118) plus length 5 adds 123 per key.
          sum += found != map.end() ? static_cast<uint8_t>(found->second[0]) + found->second.size() : 0;
        }
        bench::Keep(sum);
      }},
      // Each repetition takes about 30 ms: enough of them that a moment of load on the machine
      // touches the best of both sides alike.
      11);
  bench::AddRow({std::string("Get of a present key, ") + shape, "unordered_map find", bench::Unit::kNanosecondsPerOp,
                 static_cast<double>(keys.size()), t, bench::AtMost(1.2)});

  // The index belongs to the store, so its figures are read before the delete below.
  const CACfgEntryIndex& index = store->Index();
  char legend[200];
  snprintf(legend, sizeof legend, "%s keys: %u entries in %u buckets, longest chain %u.", shape, index.EntryCount(),
           index.BucketCount(), index.LongestChain());
  bench::AddLegend(legend);
  delete store;
}

void SetRow(const char* shape, const std::vector<std::string>& keys) {
  CACfgCore* store = nullptr;
  std::unordered_map<std::string, std::string> map;
  bench::Timing t = bench::MeasureBest({[&] { SetAll(store, keys); },
                                        [&] {
                                          // Freeing the previous round's store here keeps its cost
                                          // out of the timing; the first round deletes a null
                                          // pointer. The last store is freed after the
                                          // measurement.
                                          delete store;
                                          store = NewStore();
                                        }},
                                       {[&] {
                                          for (const std::string& key : keys) map.emplace(key, "value");
                                        },
                                        [&] { map = std::unordered_map<std::string, std::string>(); }},
                                       3);
  delete store;
  bench::AddRow({std::string("Set of 100k new keys, holding writes, ") + shape, "unordered_map emplace",
                 bench::Unit::kNanosecondsPerOp, static_cast<double>(keys.size()), t, bench::AtMost(1.5)});
}
}  // namespace

SETUPKIT_BENCH_GROUP(CfgRows, "Settings store") {
  std::vector<std::string> numbered = NumberedKeys(), random = RandomKeys();
  GetRows("numbered", numbered);
  GetRows("random", random);
  SetRow("numbered", numbered);
  SetRow("random", random);
}

// Sequences of store operations (Set, Get, hold, delete, commit, a second store on the same place,
// closing and reopening) that every back-end runs alike: after each sequence, a fresh store must
// read back exactly what was set, what was deleted is gone, and what the place held before and
// nobody changed is still there. Each back-end's tests give a CASequencePlace.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cfg/cfg_core.h"

namespace cfgseq {

// Where the stores of one sequence keep their settings: a memory image, a file, a registry key.
class CASequencePlace {
 public:
  virtual ~CASequencePlace() {}
  // Empties the place and writes the given text values into it, as a file or key already holding
  // settings would.
  virtual void Prepare(const std::map<std::string, std::string>& initial) = 0;
  // A new store attached to the place, not loaded yet.
  virtual CACfg* Open() = 0;
  // The routing flags of requests that reach the place.
  virtual uint32_t Flags() const = 0;
};

enum class Op { kSet, kGet, kDelete, kHold, kRelease, kCommit, kClose };
struct Step {
  Op op;
  int store;  // 0 or 1; a store is opened at its first step
  const char* key = nullptr;
  const char* value = nullptr;  // kSet: the text; kGet: what it reads ("<none>" for nothing)
};
inline Step Set(int store, const char* key, const char* value) { return {Op::kSet, store, key, value}; }
inline Step Get(int store, const char* key, const char* value) { return {Op::kGet, store, key, value}; }
inline Step Delete(int store, const char* key) { return {Op::kDelete, store, key, nullptr}; }
inline Step Hold(int store) { return {Op::kHold, store}; }
inline Step Release(int store) { return {Op::kRelease, store}; }
inline Step Commit(int store) { return {Op::kCommit, store}; }
inline Step Close(int store) { return {Op::kClose, store}; }

struct Sequence {
  const char* name;
  std::map<std::string, std::string> initial;
  std::vector<Step> steps;
  std::map<std::string, std::string> expected;  // what a fresh store reads afterwards
};

inline const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> sequences = {
      {"the README's example: a Set before any Get adds to what is there",
       {{"keep1", "alpha"}, {"keep2", "beta"}},
       {Set(0, "new", "x")},
       {{"keep1", "alpha"}, {"keep2", "beta"}, {"new", "x"}}},
      {"a Set before any Get replaces the value it names and keeps the others",
       {{"a", "old"}, {"b", "kept"}},
       {Set(0, "a", "new"), Close(0)},
       {{"a", "new"}, {"b", "kept"}}},
      {"a held change survives the load that another key's Get brings",
       {{"a", "old"}, {"b", "bv"}},
       {Hold(0), Set(0, "a", "new"), Get(0, "b", "bv"), Get(0, "a", "new"), Release(0), Commit(0)},
       {{"a", "new"}, {"b", "bv"}}},
      {"a held delete is not brought back by a Get of the same key",
       {{"a", "old"}, {"b", "bv"}},
       {Hold(0), Delete(0, "a"), Get(0, "a", "<none>"), Release(0), Commit(0), Get(0, "a", "<none>")},
       {{"b", "bv"}}},
      {"a held delete survives the load that another key's Get brings",
       {{"a", "old"}, {"b", "bv"}},
       {Hold(0), Delete(0, "a"), Get(0, "b", "bv"), Get(0, "a", "<none>"), Release(0), Commit(0)},
       {{"b", "bv"}}},
      {"a key deleted and set again in one hold is kept",
       {{"a", "old"}},
       {Hold(0), Delete(0, "a"), Set(0, "a", "again"), Release(0), Commit(0)},
       {{"a", "again"}}},
      {"closing while holding loses the held changes, nothing else",
       {{"a", "old"}},
       {Hold(0), Set(0, "a", "lost"), Set(0, "b", "lost"), Close(0)},
       {{"a", "old"}}},
      {"two stores that each add a key keep both keys",
       {{"k", "v"}},
       {Get(0, "k", "v"), Get(1, "k", "v"), Set(0, "a", "1"), Set(1, "b", "2")},
       {{"k", "v"}, {"a", "1"}, {"b", "2"}}},
      {"two stores that never read keep both keys",
       {},
       {Set(0, "a", "1"), Set(1, "b", "2"), Set(0, "c", "3")},
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"a value another store changed is not written back by a store that only read it",
       {{"k", "v"}},
       {Get(0, "k", "v"), Set(1, "k", "other"), Set(0, "a", "1")},
       {{"k", "other"}, {"a", "1"}}},
      {"a key another store deleted stays deleted",
       {{"k", "v"}, {"d", "x"}},
       {Get(0, "k", "v"), Get(1, "d", "x"), Delete(1, "d"), Set(0, "a", "1")},
       {{"k", "v"}, {"a", "1"}}},
      {"of two changes of one key, the later save wins",
       {{"k", "v"}},
       {Get(0, "k", "v"), Get(1, "k", "v"), Set(0, "k", "first"), Set(1, "k", "second")},
       {{"k", "second"}}},
      {"a held change is written over what another store saved meanwhile",
       {{"k", "v"}},
       {Hold(0), Set(0, "k", "mine"), Set(1, "k", "theirs"), Set(1, "b", "2"), Release(0), Commit(0)},
       {{"k", "mine"}, {"b", "2"}}},
      {"a store reopened after a close adds to what it wrote",
       {},
       {Set(0, "a", "1"), Close(0), Set(0, "b", "2"), Close(0), Set(1, "c", "3")},
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"deleting the last key and adding another",
       {{"only", "1"}},
       {Delete(0, "only"), Set(1, "x", "2"), Delete(1, "x"), Set(0, "y", "3")},
       {{"y", "3"}}},
  };
  return sequences;
}

// Runs every sequence on the place, each checked by a fresh store.
inline void RunSequences(CASequencePlace& place) {
  const uint32_t flags = place.Flags();
  auto read = [flags](CACfg* store, const std::string& key) {
    uint32_t length = 0;
    store->Pin();
    const uint8_t* value = store->Get(key.c_str(), &length, CFGT_ANSI, flags);
    std::string text = value ? std::string(reinterpret_cast<const char*>(value), length) : "<none>";
    store->Unpin();
    // A text from the registry's wide functions carries its terminator.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  };
  for (const Sequence& sequence : Sequences()) {
    SCOPED_TRACE(sequence.name);
    place.Prepare(sequence.initial);
    CACfg* stores[2] = {nullptr, nullptr};
    auto store = [&](int i) {
      if (!stores[i]) stores[i] = place.Open();
      return stores[i];
    };
    for (size_t n = 0; n < sequence.steps.size(); ++n) {
      const Step& step = sequence.steps[n];
      SCOPED_TRACE("step " + std::to_string(n));
      CACfg* s = store(step.store);
      ASSERT_NE(s, nullptr);
      switch (step.op) {
        case Op::kSet:
          EXPECT_TRUE(s->Set(step.key, step.value, static_cast<uint32_t>(strlen(step.value)), CFGT_ANSI, flags));
          break;
        case Op::kGet:
          EXPECT_EQ(read(s, step.key), step.value) << step.key;
          break;
        case Op::kDelete:
          EXPECT_TRUE(s->Set(step.key, nullptr, 0, CFGT_ANSI, flags | CFGF_DELETED));
          break;
        case Op::kHold:
          s->SetHoldingWrites(true);
          break;
        case Op::kRelease:
          s->SetHoldingWrites(false);
          break;
        case Op::kCommit:
          EXPECT_TRUE(s->Set(nullptr, nullptr, 0, CFGT_RAW, 0));
          break;
        case Op::kClose:
          delete s;
          stores[step.store] = nullptr;
          break;
      }
    }
    for (CACfg*& s : stores) {
      delete s;
      s = nullptr;
    }
    std::unique_ptr<CACfg> fresh(place.Open());
    ASSERT_NE(fresh, nullptr);
    std::map<std::string, std::string> keys = sequence.initial;
    for (const Step& step : sequence.steps) {
      if (step.key) keys[step.key];
    }
    for (auto& item : keys) {
      auto expected = sequence.expected.find(item.first);
      EXPECT_EQ(read(fresh.get(), item.first), expected == sequence.expected.end() ? "<none>" : expected->second)
          << "a fresh store reads " << item.first;
    }
  }
}

}  // namespace cfgseq

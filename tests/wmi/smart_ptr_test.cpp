// Counted objects and their owning pointer: counts, the one destruction, self and chained assignment.
#include "wmi/smart_ptr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "leak_check.h"

namespace {
int g_destroyed;

class Node : public smart_ptr_data<Node, 1, objects_counter::CAutoKiller<Node>> {
 public:
  smart_ptr<Node> next;
  ~Node() override { ++g_destroyed; }
};

// A factory as the library writes them: the creator's reference handed over to the caller.
smart_ptr<Node> MakeNode() {
  Node* made = new Node;
  smart_ptr<Node> held(made);
  if (made) made->Release();
  return held;
}

class SmartPtrTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    g_destroyed = 0;
  }
};

TEST_F(SmartPtrTest, CopiesShareOneObjectDestroyedWithTheLastReference) {
  smart_ptr<Node> a = MakeNode();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->RefCount(), 1);
  {
    smart_ptr<Node> b(a);
    smart_ptr<Node> c;
    c = b;
    EXPECT_EQ(a->RefCount(), 3);
    EXPECT_EQ(b.get(), a.get());
    smart_ptr<Node>& same = c;
    c = same;  // the same pointer object: nothing happens
    c = a.get();  // the held object again: nothing happens
    EXPECT_EQ(a->RefCount(), 3);
  }
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(g_destroyed, 0);
  smart_ptr<Node> other = MakeNode();
  a = other;
  EXPECT_EQ(g_destroyed, 1) << "the old object went with its last reference";
  a.reset();
  other.reset();
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_FALSE(a);
  a.reset();  // empty stays empty
}

TEST_F(SmartPtrTest, AssigningAnObjectThatOnlyTheOldOneKeepsAliveIsSafe) {
  smart_ptr<Node> head = MakeNode();
  head->next = MakeNode();
  head->next->next = MakeNode();
  head = head->next.get();  // the first node dies; the second survives it
  EXPECT_EQ(g_destroyed, 1);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->RefCount(), 1);
  ASSERT_TRUE(head->next);
  head = head->next;
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_FALSE(head->next);
  head.reset();
  EXPECT_EQ(g_destroyed, 3);
}

TEST_F(SmartPtrTest, AnExhaustedHeapGivesAnEmptyPointer) {
  MemFaultAfter(1);
  EXPECT_FALSE(MakeNode());
  EXPECT_EQ(g_destroyed, 0);
}

TEST_F(SmartPtrTest, ReferencesDroppedOnManyThreadsDestroyOnce) {
  for (int round = 0; round < 20; ++round) {
    smart_ptr<Node> shared = MakeNode();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([copy = shared]() mutable {
        for (int i = 0; i < 1000; ++i) {
          smart_ptr<Node> local(copy);
          local.reset();
        }
      });
    shared.reset();
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(g_destroyed, 20);
}
}  // namespace

// The teardown of the process-wide objects: order, forgetting, objects built again after it, a
// full list, and where the library decides it may use the exit list.
#include "base/teardown.h"

#include <gtest/gtest.h>

#include <string>

#include "base/platform.h"

namespace {
std::string g_ran;
void StepA() { g_ran += 'a'; }
void StepB() { g_ran += 'b'; }
void StepC() { g_ran += 'c'; }

struct Counted {
  static int& built() {
    static int n;
    return n;
  }
  static int& destroyed() {
    static int n;
    return n;
  }
  Counted() { ++built(); }
  ~Counted() { ++destroyed(); }
};

TEST(ProcessTeardown, StepsRunLastRegisteredFirstAndOnce) {
  TearDownProcessObjects();
  g_ran.clear();
  ASSERT_TRUE(AddProcessTeardown(StepA));
  ASSERT_TRUE(AddProcessTeardown(StepB));
  ASSERT_TRUE(AddProcessTeardown(StepC));
  EXPECT_FALSE(AddProcessTeardown(nullptr));
  EXPECT_EQ(ProcessTeardownCount(), 3u);
  TearDownProcessObjects();
  EXPECT_EQ(g_ran, "cba");
  EXPECT_EQ(ProcessTeardownCount(), 0u);
  TearDownProcessObjects();
  EXPECT_EQ(g_ran, "cba") << "a step ran twice";
}

TEST(ProcessTeardown, AProcessObjectIsBuiltAgainAfterTheTeardown) {
  TearDownProcessObjects();
  Counted::built() = Counted::destroyed() = 0;
  Counted* first = &ProcessObject<Counted>();
  EXPECT_EQ(&ProcessObject<Counted>(), first);
  EXPECT_EQ(Counted::built(), 1);
  TearDownProcessObjects();
  EXPECT_EQ(Counted::destroyed(), 1);
  ProcessObject<Counted>();
  EXPECT_EQ(Counted::built(), 2) << "not built again after the teardown";
  TearDownProcessObjects();
  EXPECT_EQ(Counted::destroyed(), 2) << "the object built again was not registered again";
}

TEST(ProcessTeardown, AFullListRefusesAndKeepsWhatItHas) {
  TearDownProcessObjects();
  g_ran.clear();
  uint32_t added = 0;
  while (AddProcessTeardown(StepA)) ++added;
  EXPECT_GE(added, 16u) << "room for every process-wide object of the library";
  EXPECT_EQ(ProcessTeardownCount(), added);
  TearDownProcessObjects();
  EXPECT_EQ(g_ran, std::string(added, 'a'));
}

TEST(ProcessTeardown, ATestProgramHoldsTheLibraryInItsOwnImage) {
  // So the exit list of a program runs the teardown; in the plug-in DLL the answer is false.
  EXPECT_TRUE(PlatformLibraryInProgramImage());
}
}  // namespace

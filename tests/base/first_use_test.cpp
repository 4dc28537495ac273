// The first-use check of process-wide objects: a use or a building on a second thread while one
// thread builds the object (or runs the teardown) is reported; uses after the building, from any
// thread, and a use made by the building thread itself are not.
#include "base/first_use.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/teardown.h"
#include "checksum/crc32.h"

#if !defined(SETUPKIT_FIRST_USE_CHECK)
#error "the tests' build of the library checks the first use of process-wide objects"
#endif

namespace {
std::atomic<int> g_reports{0};
std::string g_reported;  // written by the reporting thread, read after it is joined

void CountReport(const char* object) {
  g_reported = object;
  ++g_reports;
}

// The report counted instead of the debugger break, for one test.
class FirstUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports = 0;
    g_reported.clear();
    previous_ = SetFirstUseReport(CountReport);
  }
  void TearDown() override { SetFirstUseReport(previous_); }

 private:
  FirstUseReportFn previous_ = nullptr;
};

// A gate one thread waits at (at most a few seconds, so that a check that never fires fails
// the test instead of hanging it) until another opens it.
class Gate {
 public:
  void Open() { promise_.set_value(); }
  bool Wait() { return future_.wait_for(std::chrono::seconds(5)) == std::future_status::ready; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

// Two objects built the ways the library builds its own: a record marked built before it is
// filled (a use made meanwhile sees it empty), and an object placed at its first call. The first
// building can be held at a gate, and the record's building may use the record on the way.
struct Held {
  Gate* building = nullptr;  // opened when the first building has begun
  Gate* release = nullptr;   // waited at before that building ends
  bool useWhileBuilding = false;
  std::atomic<bool> taken{false};
  void During(int (*use)()) {
    if (useWhileBuilding) use();
    if (building && !taken.exchange(true)) {
      building->Open();
      release->Wait();
    }
  }
  void Set(Gate* b, Gate* r, bool use) {
    building = b;
    release = r;
    useWhileBuilding = use;
    taken = false;
  }
};
Held g_held;

// Their state, made anew by each test.
int g_record;
bool g_recordBuilt;
int g_storage;
int* g_placed;
void ForgetObjects() {
  g_record = 0;
  g_recordBuilt = false;
  g_placed = nullptr;
  g_held.Set(nullptr, nullptr, false);
}

int MarkedRecord() {
  SETUPKIT_FIRST_USE("the marked record");
  if (!g_recordBuilt) {
    SETUPKIT_FIRST_USE_BUILD();
    g_recordBuilt = true;
    g_held.During(MarkedRecord);
    g_record = 42;
  }
  return g_record;
}

int PlacedObject() {
  SETUPKIT_FIRST_USE("the placed object");
  if (!g_placed) {
    SETUPKIT_FIRST_USE_BUILD();
    g_held.During(PlacedObject);
    g_storage = 7;
    g_placed = &g_storage;
  }
  return *g_placed;
}

// The first use held while building; second runs on another thread meanwhile. Gives what second
// got.
int RaceFirstUse(int (*object)(), int (*second)()) {
  ForgetObjects();
  Gate building, release;
  g_held.Set(&building, &release, false);
  std::thread first(object);
  EXPECT_TRUE(building.Wait());
  int got = -1;
  std::thread other([&] { got = second(); });
  other.join();
  release.Open();
  first.join();
  g_held.Set(nullptr, nullptr, false);
  return got;
}

TEST_F(FirstUseTest, AUseWhileAnotherThreadBuildsIsReported) {
  EXPECT_EQ(RaceFirstUse(MarkedRecord, MarkedRecord), 0) << "the racing use saw the record being built";
  EXPECT_EQ(g_reports, 1);
  EXPECT_EQ(g_reported, "the marked record");
}

TEST_F(FirstUseTest, ASecondBuildingWhileAnotherThreadBuildsIsReported) {
  EXPECT_EQ(RaceFirstUse(PlacedObject, PlacedObject), 7);
  // The use on entry, and the building it went on to.
  EXPECT_EQ(g_reports, 2);
  EXPECT_EQ(g_reported, "the placed object");
}

TEST_F(FirstUseTest, UsesAfterTheBuildingAndTheBuildersOwnUseAreSilent) {
  ForgetObjects();
  std::thread builder([] { PlacedObject(); });
  builder.join();
  EXPECT_EQ(PlacedObject(), 7) << "built on another thread before";
  g_held.Set(nullptr, nullptr, true);  // the record's building uses the record on its way
  EXPECT_EQ(MarkedRecord(), 42);
  g_held.Set(nullptr, nullptr, false);
  // Many threads at once, none of them the builder, once it is built.
  std::atomic<int> sum{0};
  std::thread users[8];
  for (std::thread& user : users) user = std::thread([&] {
      for (int i = 0; i < 1000; ++i) sum += PlacedObject() + MarkedRecord();
    });
  for (std::thread& user : users) user.join();
  EXPECT_EQ(sum, 8 * 1000 * (7 + 42));
  EXPECT_EQ(g_reports, 0) << g_reported;
}

// The library's own objects carry the check: a use of the CRC table cache (its process object)
// on one thread while another runs the teardown is reported.
TEST_F(FirstUseTest, TheLibrarysObjectsReportAUseDuringTheTeardown) {
  CACrcTableCache* cache = &GetCrcTableCache();  // built and registered before the teardown starts
  static Gate* tearing;
  static Gate* release;
  Gate tearingGate, releaseGate;
  tearing = &tearingGate;
  release = &releaseGate;
  // Registered last, so run first, while the cache still stands.
  ASSERT_TRUE(AddProcessTeardown([] {
    tearing->Open();
    release->Wait();
  }));
  std::thread teardown(TearDownProcessObjects);
  EXPECT_TRUE(tearingGate.Wait());
  std::thread user([&] { EXPECT_EQ(&GetCrcTableCache(), cache); });
  user.join();
  releaseGate.Open();
  teardown.join();
  EXPECT_EQ(g_reports, 1);
  EXPECT_NE(g_reported.find("CACrcTableCache"), std::string::npos) << g_reported;
  // After the teardown a use from any thread builds it again, silently.
  std::thread again([] { GetCrcTableCache(); });
  again.join();
  EXPECT_EQ(g_reports, 1) << g_reported;
}
}  // namespace

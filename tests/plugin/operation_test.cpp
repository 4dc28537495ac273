// The one call path of the operations (RunOperation): the failure of an operation, the plug-in's
// state across calls and at unload, and every operation that takes arguments on an empty stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "info/info_sources.h"
#include "leak_check.h"
#include "plugin/operations.h"
#include "plugin/plugin_state.h"
#include "plugin/stack_support.h"
#include "plugin/windows_facts.h"
#include "volumes/sim_volumes.h"

using plugin_test::FakeStackInstaller;
using plugin_test::T;

namespace {
bool Refuses(CAOperationCall&) { return false; }
bool PushesOne(CAOperationCall& call) { return call.Push(FactNumber(1)); }
// Keeps something in the plug-in's state, as the snapshots do.
bool Keeps(CAOperationCall& call) { return PluginState() && call.Push(FactBool(true)); }

template <typename Char>
class OperationPath : public LeakCheckTest {
 protected:
  void SetUp() override {
    ForgetUnloadCallbackForTesting();
    ReleasePluginState();
    LeakCheckTest::SetUp();
  }
  void TearDown() override {
    plugin_test::Unload<Char>();
    LeakCheckTest::TearDown();
  }
};
typedef ::testing::Types<char, char16_t> Widths;
TYPED_TEST_SUITE(OperationPath, Widths);
}  // namespace

// A refusing operation fails the call whole: the error flag and one empty text, the stack below
// untouched; an operation that succeeds leaves the flag as the script had it.
TYPED_TEST(OperationPath, AnOperationThatReturnsFalseFailsTheCall) {
  typedef TypeParam Char;
  const struct {
    const char* what;
    bool (*operation)(CAOperationCall&);
    bool errorBefore;
    const char* pushed;
    bool error;
  } cases[] = {
      {"refused", Refuses, false, "", true},
      {"refused, flag already set", Refuses, true, "", true},
      {"pushed", PushesOne, false, "1", false},
      {"pushed, flag already set", PushesOne, true, "1", true},
  };
  for (const auto& c : cases) {
    FakeStackInstaller<Char> installer;
    installer.Push(T<Char>("below"));
    installer.flags().execError = c.errorBefore;
    installer.Run(c.operation);
    EXPECT_EQ(installer.error(), c.error) << c.what;
    EXPECT_EQ(installer.Entries(), (std::vector<std::basic_string<Char>>{T<Char>(c.pushed), T<Char>("below")}))
        << c.what;
    EXPECT_TRUE(installer.VariablesUntouched()) << c.what;
    plugin_test::Unload<Char>();
  }
}

// The state lives from the first operation that keeps something until the unload, or only for the
// call on an installer that cannot keep the plug-in.
TYPED_TEST(OperationPath, TheStateLivesUntilTheUnloadOrForTheCallAlone) {
  typedef TypeParam Char;
  {
    FakeStackInstaller<Char> installer;
    installer.Run(PushesOne);
    EXPECT_EQ(HeldPluginState(), nullptr) << "an operation that keeps nothing made a state";
    installer.Run(Keeps);
    const CAPluginState* state = HeldPluginState();
    ASSERT_NE(state, nullptr);
    installer.Run(Keeps);
    EXPECT_EQ(HeldPluginState(), state) << "one state for the whole load";
    plugin_test::Unload<Char>();
    EXPECT_EQ(HeldPluginState(), nullptr) << "the unload callback destroys the state";
  }
  FakeStackInstaller<Char> older;
  older.flags().pluginApiVersion = 0;
  older.Run(Keeps);
  EXPECT_FALSE(older.error());
  EXPECT_EQ(HeldPluginState(), nullptr) << "an installer that cannot keep the plug-in kept its state";
}

// Every operation that pops an argument, on an empty stack: the error flag and one empty text, with
// and without extra parameters, asking no source and keeping nothing.
TYPED_TEST(OperationPath, OperationsWithArgumentsOnAnEmptyStackFail) {
  typedef TypeParam Char;
  const CWInfoSourceApi noSources = {};
  CAWinVersionInfo info = {};
  const CAWindowsFacts facts = {&info, false};
  CWPluginSources sources = {};
  sources.windows = &facts;
  sources.info = &noSources;
  sources.volumeFacts = &sim::FactsApi();
  const struct {
    const char* name;
    bool (*operation)(CAOperationCall&);
  } operations[] = {
      {"Windows", OpWindows}, {"Machine", OpMachine},   {"UsbDrive", OpUsbDrive},
      {"Volume", OpVolume},   {"VolumeOf", OpVolumeOf}, {"InfoJson", OpInfoJson},
  };
  for (const auto& o : operations) {
    for (bool withExtra : {true, false}) {
      SCOPED_TRACE(std::string(o.name) + (withExtra ? "" : ", no extra parameters"));
      FakeStackInstaller<Char> installer;
      if (withExtra) {
        installer.Run(o.operation, sources);
        EXPECT_TRUE(installer.error());
      } else {
        installer.RunWithoutExtra(o.operation, sources);
      }
      EXPECT_EQ(installer.Entries(), std::vector<std::basic_string<Char>>{T<Char>("")});
      EXPECT_TRUE(installer.VariablesUntouched());
      EXPECT_EQ(HeldPluginState(), nullptr) << "a failed call kept something";
      plugin_test::Unload<Char>();
    }
  }
}

// Version in both widths, through the exported form: the project's version pushed, nothing else.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "leak_check.h"
#include "plugin/operations.h"
#include "plugin/stack_support.h"
#include "setupkit_version.h"

using plugin_test::FakeStackInstaller;
using plugin_test::T;

namespace {
template <typename Char>
class VersionOperation : public LeakCheckTest {};
typedef ::testing::Types<char, char16_t> Widths;
TYPED_TEST_SUITE(VersionOperation, Widths);
}  // namespace

TYPED_TEST(VersionOperation, PushesTheProjectsVersionAndLeavesTheRestAsItWas) {
  typedef TypeParam Char;
  char expected[32];
  snprintf(expected, sizeof expected, "%d.%d.%d", SETUPKIT_VERSION_MAJOR, SETUPKIT_VERSION_MINOR,
           SETUPKIT_VERSION_PATCH);
  ASSERT_STREQ(kSetupKitVersion, expected);
  // A success leaves the error flag as the script had it, set or clear.
  for (bool errorBefore : {false, true}) {
    FakeStackInstaller<Char> installer;
    installer.Push(T<Char>("below"));
    installer.flags().execError = errorBefore;
    installer.Run(OpVersion);
    EXPECT_EQ(installer.error(), errorBefore);
    EXPECT_TRUE(installer.VariablesUntouched());
    const std::vector<std::basic_string<Char>> wanted = {T<Char>(expected), T<Char>("below")};
    EXPECT_TRUE(installer.Entries() == wanted) << "the version above what was there, nothing popped";
  }
}

TYPED_TEST(VersionOperation, WithoutAStackSetsTheErrorFlag) {
  typedef TypeParam Char;
  FakeStackInstaller<Char> installer;
  std::vector<Char> variables(25 * 1024, Char('v'));
  RunOperation<Char>(OpVersion, nullptr, 1024, variables.data(), nullptr, &installer.extra(), RunningSystemSources());
  EXPECT_TRUE(installer.error());
  // No extra parameters: nothing to flag, and nothing breaks.
  installer.RunWithoutExtra(OpVersion);
  EXPECT_EQ(installer.Entries().size(), 1u);
}

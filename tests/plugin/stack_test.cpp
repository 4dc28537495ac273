// The installer's stack in both widths, the error flag and the unload callback registration.
#include "plugin/stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/teardown.h"
#include "plugin/operations.h"
#include "wmi/wmi_client.h"
#include "plugin/stack_support.h"
#include "plugin/test_support.h"

using plugin_test::FakeStackInstaller;
using plugin_test::Shown;

namespace {
// The installer's allocator with a count of the blocks taken and given back, and a switch to refuse.
struct CountingHeap {
  static int& allocs() { static int n; return n; }
  static int& frees() { static int n; return n; }
  static bool& refuse() { static bool r; return r; }
  static void* Alloc(uint32_t bytes) {
    if (refuse()) return nullptr;
    ++allocs();
    return GlobalAlloc(GPTR, bytes);
  }
  static void Free(void* block) {
    ++frees();
    GlobalFree(block);
  }
  static const CWInstallerHeapApi& Api() {
    allocs() = frees() = 0;
    refuse() = false;
    static const CWInstallerHeapApi api = {Alloc, Free};
    return api;
  }
};

template <typename Char>
std::basic_string<Char> T(const char* ascii) {
  std::basic_string<Char> text;
  for (; *ascii; ++ascii) text += static_cast<Char>(*ascii);
  return text;
}

template <typename Char>
class StackFrame : public ::testing::Test {};
typedef ::testing::Types<char, char16_t> Widths;
TYPED_TEST_SUITE(StackFrame, Widths);
}  // namespace

TYPED_TEST(StackFrame, PopTakesTheTopEntryAndGivesItBack) {
  typedef TypeParam Char;
  FakeStackInstaller<Char> installer;
  installer.Push(T<Char>("sentinel"));
  installer.Push(T<Char>("second"));
  installer.Push(T<Char>("first"));
  installer.Enter();
  const CWInstallerHeapApi& heap = CountingHeap::Api();
  Char buffer[64];
  ASSERT_TRUE(CTPluginStack<Char>::Pop(buffer, 64, heap));
  EXPECT_EQ(std::basic_string<Char>(buffer), T<Char>("first"));
  ASSERT_TRUE(CTPluginStack<Char>::Pop(buffer, 64, heap));
  EXPECT_EQ(std::basic_string<Char>(buffer), T<Char>("second"));
  EXPECT_EQ(CountingHeap::frees(), 2);
  EXPECT_EQ(installer.Entries(), std::vector<std::basic_string<Char>>{T<Char>("sentinel")});
}

TYPED_TEST(StackFrame, PopOfAnEmptyOrMissingStackFailsAndWritesNothing) {
  typedef TypeParam Char;
  FakeStackInstaller<Char> installer;
  installer.Enter();
  Char buffer[4] = {Char('x'), Char('y'), 0, 0};
  EXPECT_FALSE(CTPluginStack<Char>::Pop(buffer, 4));
  EXPECT_EQ(buffer[0], Char('x'));
  g_stacktop = nullptr;
  EXPECT_FALSE(CTPluginStack<Char>::Pop(buffer, 4));
  EXPECT_FALSE(CTPluginStack<Char>::Push(T<Char>("lost").c_str()));
  EXPECT_EQ(buffer[0], Char('x'));
}

TYPED_TEST(StackFrame, PopCutsToTheBufferAndPushCutsToTheStringSize) {
  typedef TypeParam Char;
  struct Case {
    int32_t stringSize;
    int32_t capacity;  // of the pop buffer
    const char* pushed;
    const char* stored;  // the entry's text after Push
    const char* popped;
  };
  const Case cases[] = {
      {8, 64, "", "", ""},
      {8, 64, "1234567", "1234567", "1234567"},
      {8, 64, "12345678", "1234567", "1234567"},
      {8, 4, "1234567", "1234567", "123"},
      {1, 64, "abc", "", ""},
      {1024, 2, "abc", "abc", "a"},
  };
  for (const Case& c : cases) {
    FakeStackInstaller<Char> installer(c.stringSize);
    installer.Push(T<Char>(""));  // the sentinel; as long as the smallest string size allows
    installer.Enter();
    const CWInstallerHeapApi& heap = CountingHeap::Api();
    ASSERT_TRUE(CTPluginStack<Char>::Push(T<Char>(c.pushed).c_str(), heap));
    EXPECT_EQ(CountingHeap::allocs(), 1);
    std::vector<std::basic_string<Char>> entries = installer.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], T<Char>(c.stored)) << "size " << c.stringSize << " text " << c.pushed;
    EXPECT_EQ(entries[1], T<Char>(""));
    std::vector<Char> buffer(c.capacity, Char('#'));
    ASSERT_TRUE(CTPluginStack<Char>::Pop(buffer.data(), c.capacity, heap));
    EXPECT_EQ(std::basic_string<Char>(buffer.data()), T<Char>(c.popped)) << "capacity " << c.capacity;
    EXPECT_EQ(installer.Entries().size(), 1u);
  }
}

// ASCII text of a given length goes into the entry as it is and is cut like Push; a byte outside
// 1..0x7F anywhere in the length (past the cut too) refuses it, and the entry goes back to the heap.
TYPED_TEST(StackFrame, AsciiPushCutsLikePushAndRefusesOtherBytes) {
  typedef TypeParam Char;
  struct Case {
    int32_t stringSize;
    const char* text;
    int32_t length;
    bool pushed;
    const char* stored;
  };
  const Case cases[] = {
      {8, "", 0, true, ""},
      {8, "1234567", 7, true, "1234567"},
      {8, "12345678", 8, true, "1234567"},
      {8, "abcdef", 3, true, "abc"},        // the length, not the terminator, ends the text
      {1, "abc", 3, true, ""},
      {8, "caf\xc3\xa9", 5, false, ""},
      {4, "abcd\x80", 5, false, ""},      // beyond the cut
      {8, "a\0b", 3, false, ""},          // a terminator inside the length
      {8, "abc", -1, false, ""},
      {64, "abcdefghijklmnopqrstuvwxyz0123456789", 36, true, "abcdefghijklmnopqrstuvwxyz0123456789"},
      {8, "abcdefghijklmnopqrstuvwxyz", 26, true, "abcdefg"},
      {64, "abcdefghij\xe9lmnopqrstuvwxyz", 26, false, ""},  // inside a word of eight
      {64, "abcdefgh\x7f", 9, true, "abcdefgh\x7f"},
      {8, "abcdefghijklmnop\x01qrstu\x80", 23, false, ""},  // in a word past the cut
  };
  for (const Case& c : cases) {
    FakeStackInstaller<Char> installer(c.stringSize);
    installer.Push(T<Char>(""));
    installer.Enter();
    const CWInstallerHeapApi& heap = CountingHeap::Api();
    EXPECT_EQ(CTPluginStack<Char>::PushAscii(c.text, c.length, heap), c.pushed) << c.text;
    EXPECT_EQ(CountingHeap::allocs() - CountingHeap::frees(), c.pushed ? 1 : 0) << c.text;
    std::vector<std::basic_string<Char>> entries = installer.Entries();
    ASSERT_EQ(entries.size(), c.pushed ? 2u : 1u) << c.text;
    if (c.pushed) {
      EXPECT_EQ(entries[0], T<Char>(c.stored)) << c.text;
    }
  }
  FakeStackInstaller<Char> installer;
  installer.Enter();
  const CWInstallerHeapApi& heap = CountingHeap::Api();
  CountingHeap::refuse() = true;
  EXPECT_FALSE(CTPluginStack<Char>::PushAscii("x", 1, heap));
  CountingHeap::refuse() = false;
  EXPECT_TRUE(installer.Entries().empty());
}

TEST(StackFrame, UnicodePushKeepsSurrogatePairsWhole) {
  FakeStackInstaller<char16_t> installer(4);
  installer.Enter();
  ASSERT_TRUE(CTPluginStack<char16_t>::Push(u"a\U0001F600b"));   // a, pair, b: 4 units
  ASSERT_TRUE(CTPluginStack<char16_t>::Push(u"ab\U0001F600"));   // the pair at the cut
  ASSERT_TRUE(CTPluginStack<char16_t>::Push(nullptr));
  std::vector<std::u16string> entries = installer.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], u"");
  EXPECT_EQ(entries[1], u"ab") << Shown(entries[1]);
  EXPECT_EQ(entries[2], u"a\U0001F600") << Shown(entries[2]);
}

TEST(StackFrame, PushWithARefusingHeapLeavesTheStack) {
  FakeStackInstaller<char> installer;
  installer.Push("sentinel");
  installer.Enter();
  const CWInstallerHeapApi& heap = CountingHeap::Api();
  CountingHeap::refuse() = true;
  EXPECT_FALSE(CTPluginStack<char>::Push("x", heap));
  EXPECT_EQ(installer.Entries(), std::vector<std::string>{"sentinel"});
}

TEST(StackFrame, ErrorFlagIsSetThroughTheExtraParametersOnly) {
  FakeStackInstaller<char> installer;
  installer.Enter();
  SetInstallerError();
  EXPECT_TRUE(installer.error());
  installer.ClearError();
  NsisExtraParameters noFlags = installer.extra();
  noFlags.execFlags = nullptr;
  g_extra = &noFlags;
  SetInstallerError();
  g_extra = nullptr;
  SetInstallerError();
  EXPECT_FALSE(installer.error());
}

namespace {
int g_tornDown;
void CountTeardown() { ++g_tornDown; }
int __stdcall RefuseRegistration(HMODULE, NsisPluginCallback) { return -1; }
}  // namespace

TEST(StackFrame, UnloadCallbackIsRegisteredOnceAndTearsDownAtUnload) {
  typedef FakeStackInstaller<char> Installer;
  ForgetUnloadCallbackForTesting();
  g_tornDown = 0;
  Installer installer;
  installer.Enter();
  EXPECT_TRUE(KeepLoadedUntilUnload());
  EXPECT_TRUE(KeepLoadedUntilUnload());
  EXPECT_EQ(Installer::registrations(), 1);
  ASSERT_EQ(Installer::registered(), &PluginUnloadCallback);
  // A process-wide object of the library, built during the load.
  ASSERT_TRUE(AddProcessTeardown(CountTeardown));
  // The dialog's unload is not the plug-in's.
  Installer::registered()(kNsisPluginGuiUnload);
  EXPECT_EQ(g_tornDown, 0);
  EXPECT_TRUE(UnloadCallbackRegistered());
  Installer::registered()(kNsisPluginUnload);
  EXPECT_EQ(g_tornDown, 1) << "the library's objects outlived the unload";
  EXPECT_FALSE(UnloadCallbackRegistered());
  // A later load registers again.
  EXPECT_TRUE(KeepLoadedUntilUnload());
  EXPECT_EQ(Installer::registrations(), 2);
  ForgetUnloadCallbackForTesting();
}

TEST(StackFrame, EveryOperationLeavesTheHostsComSecurityAlone) {
  // Wine accepts a second CoInitializeSecurity, so a call the plug-in made would not show there:
  // what is checked is that the frame makes the WMI client set each proxy's blanket instead, before
  // any operation can reach WMI (the client's side is in the WMI client's tests).
  typedef FakeStackInstaller<char16_t> Installer;
  for (bool registers : {true, false}) {
    SCOPED_TRACE(registers ? "installer keeps the plug-in" : "installer cannot keep it");
    ForgetUnloadCallbackForTesting();
    TearDownProcessObjects();
    SetProcessComSecurity(kComSecurityProcess);
    ASSERT_EQ(ProcessComSite().security, kComSecurityProcess);
    Installer installer;
    if (!registers) installer.flags().pluginApiVersion = 0;
    installer.Run(OpVersion);
    EXPECT_EQ(ProcessComSecurity(), kComSecurityPerProxy);
    EXPECT_EQ(ProcessComSite().security, kComSecurityPerProxy) << "the process's COM site would set process security";
    TearDownProcessObjects();
    EXPECT_EQ(ProcessComSite().security, kComSecurityPerProxy) << "a site built again after the teardown";
  }
  ForgetUnloadCallbackForTesting();
  TearDownProcessObjects();
  SetProcessComSecurity(kComSecurityProcess);
}

TEST(StackFrame, InstallersThatCannotKeepThePluginAreNotAsked) {
  typedef FakeStackInstaller<char> Installer;
  struct Case {
    const char* what;
    int32_t apiVersion;
    bool withExtra;
    bool refuse;
  };
  const Case cases[] = {
      {"older plug-in interface", 0, true, false},
      {"no extra parameters", kNsisPluginApiVersion1, false, false},
      {"registration refused", kNsisPluginApiVersion1, true, true},
  };
  for (const Case& c : cases) {
    ForgetUnloadCallbackForTesting();
    Installer installer;
    installer.flags().pluginApiVersion = c.apiVersion;
    if (c.refuse) installer.extra().registerPluginCallback = RefuseRegistration;
    installer.Enter();
    if (!c.withExtra) g_extra = nullptr;
    EXPECT_FALSE(KeepLoadedUntilUnload()) << c.what;
    EXPECT_FALSE(UnloadCallbackRegistered()) << c.what;
    EXPECT_EQ(Installer::registrations(), 0) << c.what;
  }
  ForgetUnloadCallbackForTesting();
}

// The machine description on Win32: gathering from stand-in system answers, the processor values
// from registry keys of the test's own making, and the whole object against what Wine reports.
#include "machine/system_info_win32.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "base/str.h"

namespace {
// Turns UTF-16 into plain text that gtest can compare and print. A unit of 0x80 or above becomes
// '?', so a stray non-ASCII character shows up as a mismatch instead of being dropped.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// ---- Stand-in answers ----

struct FakeMachine {
  // The defaults describe a machine where each query works. The last two fields are not answers
  // but records of what the code under test did.
  CAWinVersionInfo version = {};
  DWORD processors = 4;
  bool hasMemoryEx = true;
  DWORDLONG memoryEx = 16ULL << 30;
  SIZE_T memory = 0x7FFF0000;
  // The leading space is deliberate: the description is expected without it, as "4 x Example
  // Processor 3.40GHz".
  const char* processorName = " Example Processor 3.40GHz";
  uint32_t speed = 3408;
  DWORD memoryExLength = 0;
  int oldMemoryCalls = 0;
};
// Global because the fakes are plain function pointers with no context argument. A test assigns a
// new FakeMachine before each case so that counters and answers do not carry over.
FakeMachine g_machine;

const CAWinVersionInfo& FakeVersion() { return g_machine.version; }
void WINAPI FakeGetSystemInfo(LPSYSTEM_INFO info) { info->dwNumberOfProcessors = g_machine.processors; }
BOOL WINAPI FakeGlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  // Recorded before the failure return, so the length can be checked in the cases where this call
  // fails too.
  g_machine.memoryExLength = status->dwLength;
  if (!g_machine.hasMemoryEx) return FALSE;
  status->ullTotalPhys = g_machine.memoryEx;
  return TRUE;
}
void WINAPI FakeGlobalMemoryStatus(LPMEMORYSTATUS status) {
  ++g_machine.oldMemoryCalls;
  status->dwTotalPhys = g_machine.memory;
}
// The size passed in bounds the copy, so the caller's buffer limits the name just as it does in
// the real reader.
void FakeReadProcessor(char* name, uint32_t size, uint32_t* speed) {
  StrCopyA(name, g_machine.processorName, static_cast<int32_t>(size));
  *speed = g_machine.speed;
}
const CWSystemInfoApi kFakeApi = {FakeVersion, FakeGetSystemInfo, FakeGlobalMemoryStatusEx, FakeGlobalMemoryStatus,
                                  FakeReadProcessor};

TEST(SystemInfoWin32, GathersTheCheapFactsFromTheSystem) {
  struct Case {
    const char* what;
    bool hasMemoryEx;
    DWORDLONG memoryEx;
    SIZE_T memory;
    DWORD processors;
    const char* name;
    uint32_t speed;
    int oldMemoryCalls;
    const char* description;
  };
  // The memory size comes from GlobalMemoryStatusEx unless that fails or gives 0; then the older
  // call is asked once. An unknown speed or memory size drops its part of the text, and an empty
  // name becomes "x86". For example 0x7FFF0000 bytes shifted right by 20 is 2047 MB, rounded down.
  // In the first row the old call would answer 1 byte, so using it by mistake would show.
  const Case cases[] = {
      {"everything known", true, 16ULL << 30, 1, 4, " Example Processor 3.40GHz", 3408, 0,
       "4 x Example Processor 3.40GHz, 3408 MHz, 16384 MB RAM"},
      {"no GlobalMemoryStatusEx", false, 0, 0x7FFF0000, 2, "GenuineIntel", 0, 1, "2 x GenuineIntel, 2047 MB RAM"},
      {"GlobalMemoryStatusEx gives 0", true, 0, 512u << 20, 1, "", 800, 1, "1 x x86, 800 MHz, 512 MB RAM"},
      {"nothing known", false, 0, 0, 2, "", 0, 1, "2 x x86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from fresh defaults; otherwise oldMemoryCalls would add up over the rows.
    g_machine = FakeMachine();
    g_machine.version.major = 6;
    g_machine.version.minor = 1;
    g_machine.version.spMajor = 1;
    StrCopyW(g_machine.version.name, u"Windows 7 Ultimate Service Pack 1", kWinNameSize);
    g_machine.hasMemoryEx = c.hasMemoryEx;
    g_machine.memoryEx = c.memoryEx;
    g_machine.memory = c.memory;
    g_machine.processors = c.processors;
    g_machine.processorName = c.name;
    g_machine.speed = c.speed;
    // Built after the fake is filled in, so that it can gather only this case's answers.
    CVSystemInfoWin32 info(kFakeApi);
    EXPECT_EQ(Narrow(info.GetDescription()), c.description);
    EXPECT_EQ(Narrow(info.GetOsName()), "Windows 7 Ultimate Service Pack 1");
    EXPECT_EQ(info.GetVersionTriple(0).major, 6u);
    EXPECT_EQ(info.GetVersionTriple(0).servicePack, 1u);
    EXPECT_EQ(info.GetProcessorCount(), c.processors);
    // Repeats the fallback rule: the newer figure counts only when the call succeeded and the
    // figure is not 0.
    EXPECT_EQ(info.GetTotalMemory(), c.hasMemoryEx && c.memoryEx ? c.memoryEx : c.memory);
    // MEMORYSTATUSEX is two DWORDs and seven 64-bit fields, 8 + 56 = 64 bytes. Windows rejects the
    // call unless dwLength holds that size beforehand.
    EXPECT_EQ(g_machine.memoryExLength, 64u);
    EXPECT_EQ(g_machine.oldMemoryCalls, c.oldMemoryCalls);
  }
}

// ---- Processor values from keys the test writes ----

// A key of this process's own directly below Software: tests run in parallel processes.
std::string TestKey() { return "Software\\SetupKitTests-Processor-" + std::to_string(GetCurrentProcessId()); }

class ProcessorValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process ids are reused, so an earlier run that ended early may have left a key of this name.
    // The result is ignored because normally there is nothing to delete.
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // The handle is closed before the tree is deleted, so that no open handle refers to the
    // deleted key.
    RegCloseKey(key_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
  }
  // Stores the terminator with the text, hence size() + 1. SetBytes is there for values that must
  // lack it or have an odd size.
  void SetText(const char* name, const std::string& text, DWORD type = REG_SZ) {
    ASSERT_EQ(RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }
  void SetBytes(const char* name, const void* data, DWORD size, DWORD type) {
    ASSERT_EQ(RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  const std::string path_ = TestKey();
  HKEY key_ = nullptr;
};

TEST_F(ProcessorValuesTest, NameThenVendorAndTheSpeed) {
  const DWORD mhz = 3408;
  SetText("VendorIdentifier", "GenuineIntel");
  SetBytes("~MHz", &mhz, sizeof(mhz), REG_DWORD);
  // The junk text and the speed of 1 make a read that leaves its outputs untouched fail the
  // checks.
  char name[kProcessorNameSize] = "junk";
  uint32_t speed = 1;
  ReadProcessorValues(HKEY_CURRENT_USER, path_.c_str(), name, sizeof(name), &speed);
  EXPECT_STREQ(name, "GenuineIntel") << "the vendor, without a processor name";
  EXPECT_EQ(speed, 3408u);

  // The vendor is still in the key, so this shows that the processor name wins over it. The
  // leading spaces survive at this level; only the finished description drops them.
  SetText("ProcessorNameString", "  Example CPU");
  ReadProcessorValues(HKEY_CURRENT_USER, path_.c_str(), name, sizeof(name), &speed);
  EXPECT_STREQ(name, "  Example CPU");

  // Overwrites the good value with two bytes. The speed has to become 0 and not keep the 3408 left
  // in the variable by the previous call.
  SetBytes("~MHz", "ab", 2, REG_BINARY);
  ReadProcessorValues(HKEY_CURRENT_USER, path_.c_str(), name, sizeof(name), &speed);
  EXPECT_EQ(speed, 0u) << "a speed that is not 4 bytes";
}

TEST_F(ProcessorValuesTest, AnyValueTypeIsTakenAsTextCutToTheBuffer) {
  SetBytes("ProcessorNameString", "CPU", 3, REG_BINARY);  // no terminator stored
  char name[kProcessorNameSize];
  uint32_t speed = 1;
  ReadProcessorValues(HKEY_CURRENT_USER, path_.c_str(), name, sizeof(name), &speed);
  EXPECT_STREQ(name, "CPU");
  EXPECT_EQ(speed, 0u);
  SetText("ProcessorNameString", "Example CPU");
  // Room for seven characters and the terminator, so "Example CPU" is cut to "Example".
  char small[8];
  ReadProcessorValues(HKEY_CURRENT_USER, path_.c_str(), small, sizeof(small), &speed);
  EXPECT_STREQ(small, "Example");
  SetText("ProcessorNameString", std::string(300, 'P'));  // longer than the 260-byte buffer: unreadable
  // The name value still exists but cannot be read, which has to lead to the vendor just as a
  // missing name does.
  SetText("VendorIdentifier", "AuthenticAMD");
  ReadProcessorValues(HKEY_CURRENT_USER, path_.c_str(), name, sizeof(name), &speed);
  EXPECT_STREQ(name, "AuthenticAMD");
}

TEST_F(ProcessorValuesTest, AMissingKeyGivesNothing) {
  // Both outputs start out filled, because a failed open must still clear them and not leave the
  // caller with old values.
  char name[kProcessorNameSize] = "junk";
  uint32_t speed = 1;
  ReadProcessorValues(HKEY_CURRENT_USER, (path_ + "\\no-such-key").c_str(), name, sizeof(name), &speed);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(speed, 0u);
  ReadProcessorValues(HKEY_CURRENT_USER, path_.c_str(), name, sizeof(name), &speed);
  EXPECT_STREQ(name, "") << "a key without the values";
}

// ---- The whole object under Wine ----

TEST(MachineDescriptionWine, MatchesWhatTheSystemReports) {
  CVSystemInfoWin32& info = GetMachineDescription();
  EXPECT_EQ(&info, &GetMachineDescription());
  // The description reads the version record without the parts it builds on demand.
  EXPECT_EQ(GetWinVersionInfoWith(0).comctlMajor, 0u) << "the description loaded comctl32";
  const CAWinVersionInfo& version = GetWinVersionInfo();
  EXPECT_NE(version.comctlMajor, 0u);
  EXPECT_EQ(std::u16string(info.GetOsName()), std::u16string(version.name));
  EXPECT_EQ(info.GetVersionTriple(0).major, version.major);
  EXPECT_EQ(info.GetVersionTriple(0).minor, version.minor);
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  EXPECT_EQ(info.GetProcessorCount(), system.dwNumberOfProcessors);
  MEMORYSTATUSEX memory;
  memory.dwLength = sizeof(memory);
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  EXPECT_EQ(info.GetTotalMemory(), memory.ullTotalPhys);

  char name[kProcessorNameSize] = "";
  DWORD size = sizeof(name);
  RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString",
               RRF_RT_ANY, nullptr, name, &size);
  DWORD mhz = 0;
  size = sizeof(mhz);
  RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "~MHz", RRF_RT_ANY, nullptr,
               &mhz, &size);
  const char* trimmed = name;
  while (*trimmed == ' ') ++trimmed;
  std::string expected = std::to_string(system.dwNumberOfProcessors) + " x " + (*trimmed ? trimmed : "x86");
  if (mhz) expected += ", " + std::to_string(mhz) + " MHz";
  expected += ", " + std::to_string(static_cast<int32_t>(memory.ullTotalPhys >> 20)) + " MB RAM";
  EXPECT_EQ(Narrow(info.GetDescription()), expected.substr(0, 255));
}

TEST(MachineDescriptionWine, IdentityTextsFromWmi) {
  CVSystemInfoWin32& info = GetMachineDescription();
  const char16_t* texts = info.GetIdentityStrings();
  auto text = [texts](uint32_t i) { return Narrow(texts + i * kIdentitySize); };
  EXPECT_EQ(text(kIdentityProductUuid).size(), 36u) << text(kIdentityProductUuid);
  for (char c : text(kIdentityProductUuid)) EXPECT_FALSE(c >= 'a' && c <= 'z') << text(kIdentityProductUuid);
  EXPECT_EQ(text(kIdentityBoardSerial), "") << "Wine's \"None\"";
  EXPECT_EQ(text(kIdentityBiosReleaseDate), "06/08/2012");

  char16_t buffer[kIdentitySize];
  ASSERT_TRUE(info.GetIdentityText(kIdentityTextUuid, buffer, kIdentitySize));
  EXPECT_EQ(Narrow(buffer), text(kIdentityProductUuid));
  ASSERT_TRUE(info.GetIdentityText(kIdentityTextBoard, buffer, kIdentitySize));
  EXPECT_EQ(Narrow(buffer), text(1) + text(2) + text(3));
  ASSERT_TRUE(info.GetIdentityText(kIdentityTextBios, buffer, kIdentitySize));
  EXPECT_EQ(Narrow(buffer), text(5) + text(6) + "06/08/2012");
  EXPECT_FALSE(info.GetIdentityText(kIdentityTextRomStamp, buffer, kIdentitySize)) << "Wine has no firmware area";
  uint8_t stamp[kRomStampSize];
  EXPECT_FALSE(info.GetRomStamp(stamp));
}

// Without a connection the texts stay as they were; with Wine's WMI all eight are filled.
HRESULT WINAPI NoLocator(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
  *out = nullptr;
  return REGDB_E_CLASSNOTREG;
}

TEST(MachineDescriptionWine, LoadsIdentityTextsOnlyWithAConnection) {
  char16_t identity[kIdentityCount][kIdentitySize];
  std::fill(&identity[0][0], &identity[0][0] + kIdentityCount * kIdentitySize, u'x');
  CWComApi broken = Win32ComApi();
  broken.CoCreateInstance = NoLocator;
  CAComSite site(broken);
  EXPECT_EQ(LoadWmiIdentityTexts(identity, site), kWmiUnavailable);
  EXPECT_EQ(identity[0][0], 'x');
  EXPECT_EQ(identity[7][kIdentitySize - 1], 'x');
  ASSERT_EQ(LoadWmiIdentityTexts(identity), kWmiAnswered);
  EXPECT_EQ(Narrow(identity[kIdentityBoardSerial]), "None") << "the raw text; GetIdentityStrings empties it";
  EXPECT_EQ(Narrow(identity[kIdentityBiosReleaseDate]), "06/08/2012");
  EXPECT_EQ(Narrow(identity[kIdentityBiosManufacturer]), "The Wine Project");
}
}  // namespace

// The boot environment: firmware, WOW64 and the system drive through a fake seam, privileges and
// the Windows PE indications for real (the registry of this process's own HKLM stand-in).
#include "os/boot_env.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "hklm_override.h"
#include "test_prefix.h"

namespace {
// Windows demands this privilege in the token before it lets a process read firmware variables.
const char kSystemEnvironment[] = "SeSystemEnvironmentPrivilege";
const char kZeroGuid[] = "{00000000-0000-0000-0000-000000000000}";
// The firmware interface answered but has no such variable. IsUefiFirmware is expected to take
// this as proof of UEFI, unlike ERROR_INVALID_FUNCTION.
const DWORD kErrorEnvVarNotFound = 203;

// What the fake system answers, and what the code under test asked it, in order.
struct FakeBoot {
  bool hasFirmwareExport = true;
  DWORD firmwareResult = 0;  // bytes read; 0 fails with firmwareError
  DWORD firmwareError = ERROR_INVALID_FUNCTION;
  // With an export flag off, FakeGetKernelProc returns null for that function, as on a system that
  // does not have it.
  bool hasIsWow64Export = true;
  // What the call returns, kept apart from the answer it writes (wow64), so that a failed call
  // with a tempting answer can be played.
  BOOL isWow64Result = TRUE;
  BOOL wow64 = FALSE;
  bool privilegeResult = true;
  const char* systemDirectory = "C:\\windows\\system32";  // null: GetSystemDirectoryA fails
  bool systemDirectoryTooLong = false;
  const char16_t* linkTarget = u"\\Device\\HarddiskVolume1";  // null: the query fails

  // One entry per call, in order. Tests compare the whole list where the sequence matters and
  // search it where only the presence of a call does.
  std::vector<std::string> calls;
  std::string firmwareName, firmwareGuid;
  DWORD firmwareSize = 0;
  UINT systemDirectorySize = 0;
  uint16_t linkCapacity = 0;

  bool Called(const std::string& call) const {
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  }
  std::string Calls() const {
    std::string all;
    for (const std::string& c : calls) all += c + "; ";
    return all;
  }
};
// The fakes have no context argument, so answers and log are shared here. Replacing the object
// resets both, which the tests with several cases do for each one.
FakeBoot g_boot;

// ASCII as it is, any other unit as <hex>.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    if (*text < 0x80) {
      out += static_cast<char>(*text);
    } else {
      // Enough for the longest form: four hex digits, two brackets and the terminator take 7
      // bytes, as in "<ffc4>".
      char unit[8];
      snprintf(unit, sizeof(unit), "<%x>", static_cast<unsigned>(*text));
      out += unit;
    }
  }
  return out;
}

DWORD WINAPI FakeGetFirmwareEnvironmentVariableA(LPCSTR name, LPCSTR guid, PVOID buffer, DWORD size) {
  g_boot.calls.push_back("firmware");
  // A null pointer is logged as "(null)", since building a std::string from null is undefined.
  g_boot.firmwareName = name ? name : "(null)";
  g_boot.firmwareGuid = guid ? guid : "(null)";
  g_boot.firmwareSize = size;
  if (g_boot.firmwareResult == 0) {
    // A result of 0 says only that the read failed; the last error carries the reason, and that is
    // what the code under test decides by.
    SetLastError(g_boot.firmwareError);
    return 0;
  }
  // Clears as many bytes as it claims to have read, so firmwareResult must not exceed the caller's
  // buffer; the tests use 4 of 256.
  memset(buffer, 0, g_boot.firmwareResult);
  return g_boot.firmwareResult;
}

BOOL WINAPI FakeIsWow64Process(HANDLE process, PBOOL wow64) {
  // GetCurrentProcess gives a constant pseudo handle, so comparing it is enough to tell whether
  // the code asked about its own process.
  g_boot.calls.push_back(process == GetCurrentProcess() ? "wow64" : "wow64 of another process");
  *wow64 = g_boot.wow64;
  // The answer has been written even if this is FALSE, so code that ignores the result would take
  // it as valid.
  return g_boot.isWow64Result;
}

// Reached through getKernelProc, so only these declarations hold them to the real signatures.
constexpr DWORD(WINAPI* kFakeFirmware)(LPCSTR, LPCSTR, PVOID, DWORD) = FakeGetFirmwareEnvironmentVariableA;
constexpr BOOL(WINAPI* kFakeIsWow64)(HANDLE, PBOOL) = FakeIsWow64Process;

template <typename Fn>
FARPROC AsProc(Fn fn) {
  // Goes by way of void (*)(), the generic function pointer type that compilers convert from and
  // to without a warning about differing signatures.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn));
}

FARPROC FakeGetKernelProc(const char* name) {
  // Logged before the lookup, so a test also sees requests for exports that the fake system lacks.
  g_boot.calls.push_back(std::string("proc ") + name);
  if (strcmp(name, "GetFirmwareEnvironmentVariableA") == 0 && g_boot.hasFirmwareExport) return AsProc(kFakeFirmware);
  if (strcmp(name, "IsWow64Process") == 0 && g_boot.hasIsWow64Export) return AsProc(kFakeIsWow64);
  return nullptr;
}

bool FakeEnablePrivilege(const char* name) {
  g_boot.calls.push_back(std::string("privilege ") + (name ? name : "(null)"));
  return g_boot.privilegeResult;
}

UINT WINAPI FakeGetSystemDirectoryA(LPSTR buffer, UINT size) {
  g_boot.calls.push_back("system directory");
  g_boot.systemDirectorySize = size;
  // 0 is how the real function reports failure; the buffer is left untouched.
  if (!g_boot.systemDirectory) return 0;
  UINT length = static_cast<UINT>(strlen(g_boot.systemDirectory));
  if (g_boot.systemDirectoryTooLong) {
    // What fits is in the buffer, but the answer is the size it would need.
    snprintf(buffer, size, "%s", g_boot.systemDirectory);
    // A result larger than the buffer means "too small". The buffer still holds a plausible path,
    // so code that looks at the text without comparing the length would wrongly find a drive.
    return size + 10;
  }
  memcpy(buffer, g_boot.systemDirectory, length + 1);
  return length;
}

bool FakeQueryLink(const char16_t* path, char16_t* target, uint16_t capacity) {
  g_boot.calls.push_back("link " + Narrow(path));
  g_boot.linkCapacity = capacity;
  if (!g_boot.linkTarget) return false;
  std::u16string text(g_boot.linkTarget);
  // The capacity is taken in bytes, two per UTF-16 unit with the terminator counted.
  // "\Device\Ramdisk1" has 16 units and so needs 34 bytes.
  if ((text.size() + 1) * 2 > capacity) return false;
  memcpy(target, text.c_str(), (text.size() + 1) * 2);
  return true;
}

const CWBootEnvApi kFakeApi = {FakeGetKernelProc, FakeEnablePrivilege, FakeGetSystemDirectoryA, FakeQueryLink};

class BootEnvFakeTest : public ::testing::Test {
 protected:
  void SetUp() override { g_boot = FakeBoot(); }
};

TEST_F(BootEnvFakeTest, FirmwareAnswerDecidesUefi) {
  struct Case {
    const char* name;
    DWORD result;
    DWORD error;
    bool uefi;
  } cases[] = {
      {"variable read", 4, 0, true},
      {"no variable interface: legacy BIOS", 0, ERROR_INVALID_FUNCTION, false},
      {"privilege not held", 0, ERROR_PRIVILEGE_NOT_HELD, false},
      {"UEFI without the empty variable", 0, kErrorEnvVarNotFound, true},
      {"any other error", 0, ERROR_NOACCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_boot = FakeBoot();
    g_boot.firmwareResult = c.result;
    g_boot.firmwareError = c.error;
    // A fresh record for each case, because a remembered answer would remove the privilege entry
    // from the expected calls.
    CAPrivilegeOnce once = {false, false};
    EXPECT_EQ(IsUefiFirmware(once, kFakeApi), c.uefi);
    EXPECT_EQ(g_boot.firmwareName, "");
    EXPECT_EQ(g_boot.firmwareGuid, kZeroGuid);
    EXPECT_EQ(g_boot.firmwareSize, 256u);
    // The order matters: the export is looked up first so that nothing is changed on a system
    // without it, and the privilege has to be enabled before the read that needs it.
    std::vector<std::string> expected = {"proc GetFirmwareEnvironmentVariableA",
                                         std::string("privilege ") + kSystemEnvironment, "firmware"};
    EXPECT_EQ(g_boot.calls, expected) << g_boot.Calls();
  }
}

TEST_F(BootEnvFakeTest, MissingFirmwareExportMeansNoUefiAndNoPrivilegeWork) {
  g_boot.hasFirmwareExport = false;
  CAPrivilegeOnce once = {false, false};
  EXPECT_FALSE(IsUefiFirmware(once, kFakeApi));
  std::vector<std::string> expected = {"proc GetFirmwareEnvironmentVariableA"};
  EXPECT_EQ(g_boot.calls, expected) << g_boot.Calls();
  // The record stays unused, so a later caller can still enable the privilege.
  EXPECT_FALSE(once.done);
}

TEST_F(BootEnvFakeTest, FailedPrivilegeDoesNotStopTheRead) {
  g_boot.privilegeResult = false;
  // The read's own error decides: 203 gives UEFI although enabling the privilege reported failure.
  g_boot.firmwareError = kErrorEnvVarNotFound;
  CAPrivilegeOnce once = {false, false};
  EXPECT_TRUE(IsUefiFirmware(once, kFakeApi));
  EXPECT_TRUE(g_boot.Called("firmware")) << g_boot.Calls();
}

TEST_F(BootEnvFakeTest, PrivilegeIsEnabledOnceAndItsAnswerRemembered) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    g_boot = FakeBoot();
    g_boot.privilegeResult = answer;
    CAPrivilegeOnce once = {false, false};
    EXPECT_EQ(EnablePrivilegeOnce(once, kSystemEnvironment, kFakeApi), answer);
    // Turns the fake's answer around, so a second real attempt would return the opposite and be
    // caught. A remembered failure has to hold just like a remembered success.
    g_boot.privilegeResult = !answer;
    EXPECT_EQ(EnablePrivilegeOnce(once, kSystemEnvironment, kFakeApi), answer);
    // The firmware check shares the same record: two direct calls and two through here may add up
    // to only one attempt.
    IsUefiFirmware(once, kFakeApi);
    IsUefiFirmware(once, kFakeApi);
    int enables = 0;
    // rfind with position 0 tests whether the entry starts with the text; the comparison adds 1 or
    // 0.
    for (const std::string& c : g_boot.calls) enables += c.rfind("privilege ", 0) == 0;
    EXPECT_EQ(enables, 1) << g_boot.Calls();
  }
}

TEST_F(BootEnvFakeTest, Wow64ComesFromIsWow64ProcessOfThisProcess) {
  struct Case {
    bool hasExport;
    BOOL callResult;
    BOOL wow64;
    bool expected;
  } cases[] = {
      {false, TRUE, TRUE, false},  // a system older than WOW64
      {true, FALSE, TRUE, false},  // a failed call
      {true, TRUE, FALSE, false},
      {true, TRUE, TRUE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hasExport << c.callResult << c.wow64);
    g_boot = FakeBoot();
    g_boot.hasIsWow64Export = c.hasExport;
    g_boot.isWow64Result = c.callResult;
    g_boot.wow64 = c.wow64;
    EXPECT_EQ(IsWow64(kFakeApi), c.expected);
    EXPECT_EQ(g_boot.Called("wow64"), c.hasExport) << g_boot.Calls();
    // Not cached: each call asks again.
    IsWow64(kFakeApi);
    // A call logs the export lookup and then the query, two entries, so two calls make 4. Without
    // the export only the lookups remain, 2 in all.
    EXPECT_EQ(g_boot.calls.size(), c.hasExport ? 4u : 2u) << g_boot.Calls();
  }
}

// The harness runs each test in the prefix it names; a test that meant 64-bit Windows and ran on
// 32-bit (or the other way) would check nothing of what it claims.
TEST(TestPrefix, TheRunningSystemIsThePrefixTheHarnessChose) {
  const std::string intended = test_prefix::IntendedPrefix();
  // Started by hand there is no intended system to compare with, so the test is skipped and not
  // failed.
  if (intended.empty()) GTEST_SKIP() << "started without SETUPKIT_PREFIX";
  EXPECT_EQ(test_prefix::IsWindows64(), intended == "win64") << "meant for " << intended << ", runs on "
                                                            << test_prefix::Describe();
}

TEST(BootEnvTest, UnderWineWow64IsThePrefixsAndNeverUefi) {
  // Compares with the test helper's own answer, so the same test holds in both a 32-bit and a
  // 64-bit prefix.
  EXPECT_EQ(IsWow64(), test_prefix::IsWow64()) << test_prefix::Describe();
  EXPECT_FALSE(IsUefiFirmware());
  // Wine answers the firmware read the way a legacy BIOS does.
  auto read = reinterpret_cast<DWORD(WINAPI*)(LPCSTR, LPCSTR, PVOID, DWORD)>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32"), "GetFirmwareEnvironmentVariableA")));
  ASSERT_NE(read, nullptr);
  char buffer[256];
  // A marker that no step here expects: if the read failed without setting an error, the check
  // below would not pass on a leftover value.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(read("", kZeroGuid, buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION)) << "wrong error " << GetLastError();
}

// The state of a privilege in this process's token: -1 not held, 0 disabled, 1 enabled.
int PrivilegeState(const char* name) {
  LUID luid;
  // A name the system does not know counts as not held; so does any failure further down, which
  // makes -1 the answer for "could not tell" as well.
  if (!LookupPrivilegeValueA(nullptr, name, &luid)) return -1;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return -1;
  // The list is a 4-byte count and 12 bytes per privilege, so this holds 341 of them. A longer
  // list would make the query fail and give -1.
  std::vector<BYTE> data(4096);
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token, TokenPrivileges, data.data(), static_cast<DWORD>(data.size()), &size);
  // Closed before the result is looked at, so both outcomes release the handle.
  CloseHandle(token);
  if (!ok) return -1;
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(data.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
    // A LUID is a 64-bit number split in two and has no comparison of its own, so both halves have
    // to match.
    if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart)
      return (p.Attributes & SE_PRIVILEGE_ENABLED) ? 1 : 0;
  }
  return -1;
}

void SetPrivilegeState(const char* name, bool enabled) {
  HANDLE token;
  // A failed ASSERT leaves only this helper, not the test. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE where they must not go on after that.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  // A list with a single entry. Attributes of 0 disable the privilege but leave it in the token,
  // so it can be enabled again.
  TOKEN_PRIVILEGES privileges = {1, {{{0, 0}, static_cast<DWORD>(enabled ? SE_PRIVILEGE_ENABLED : 0)}}};
  EXPECT_TRUE(LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid));
  // Windows returns TRUE here even when the token lacks the privilege, so whether it is held has
  // to be read with PrivilegeState.
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr));
  CloseHandle(token);
}

TEST(EnableProcessPrivilegeTest, EnablesAHeldPrivilegeInTheToken) {
  for (const char* name : {"SeShutdownPrivilege", kSystemEnvironment}) {
    SCOPED_TRACE(name);
    // Disabled first, because finding it enabled afterwards would prove nothing if it had been so
    // all along.
    ASSERT_NO_FATAL_FAILURE(SetPrivilegeState(name, false));
    ASSERT_EQ(PrivilegeState(name), 0) << "Wine's token holds it, disabled";
    EXPECT_TRUE(EnableProcessPrivilege(name));
    EXPECT_EQ(PrivilegeState(name), 1);
  }
}

TEST(EnableProcessPrivilegeTest, UnknownOrNotHeldPrivilegeGivesFalse) {
  const char* notHeld = "SeCreateTokenPrivilege";
  ASSERT_EQ(PrivilegeState(notHeld), -1) << "Wine's token holds " << notHeld;
  // Three different failures: a known privilege that the token lacks, a name unknown to the
  // system, and no name. The cast gives null the type of the other elements, without which the
  // list's type cannot be deduced.
  for (const char* name : {notHeld, "SeNoSuchPrivilege", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(name ? name : "(null)");
    EXPECT_FALSE(EnableProcessPrivilege(name));
  }
  EXPECT_EQ(PrivilegeState(notHeld), -1);
}

TEST(EnableProcessPrivilegeTest, SystemEnvironmentPrivilegeIsEnabledOnlyOnce) {
  EXPECT_TRUE(EnableSystemEnvironmentPrivilege());
  EXPECT_EQ(PrivilegeState(kSystemEnvironment), 1);
  // Disabled behind its back: a second call repeats the answer without enabling it again.
  ASSERT_NO_FATAL_FAILURE(SetPrivilegeState(kSystemEnvironment, false));
  EXPECT_TRUE(EnableSystemEnvironmentPrivilege());
  EXPECT_EQ(PrivilegeState(kSystemEnvironment), 0) << "enabled again";
  // Puts the token back in line with the remembered answer, since no later call would enable the
  // privilege again.
  SetPrivilegeState(kSystemEnvironment, true);
}

TEST(IsWinPETest, WineIsAnInstalledWindows) {
  HKEY setup;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0, KEY_QUERY_VALUE,
                          &setup),
            ERROR_SUCCESS);
  char bootDir[512];
  DWORD size = sizeof(bootDir);
  // Checks the premise first: a prefix without BootDir would already supply one of the two
  // indications that IsWinPE looks for.
  EXPECT_EQ(RegQueryValueExA(setup, "BootDir", nullptr, nullptr, reinterpret_cast<BYTE*>(bootDir), &size),
            ERROR_SUCCESS)
      << "Wine's Setup key has a BootDir";
  RegCloseKey(setup);
  EXPECT_FALSE(IsWinPE());
}

// The Windows PE indications, written below a volatile key of this process that stands in for
// HKEY_LOCAL_MACHINE (RegOverridePredefKey), so other programs of the prefix see nothing of them.
class WinPERegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boot = FakeBoot();
    ASSERT_TRUE(hklm_.ok());
    root_ = hklm_.root();
    HKEY probe;
    ASSERT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_QUERY_VALUE, &probe), ERROR_SUCCESS)
        << "HKEY_LOCAL_MACHINE is still the prefix's";
  }

  void Clear() { ASSERT_EQ(RegDeleteTreeA(root_, nullptr), ERROR_SUCCESS); }
  // Opens the key if it exists and makes any parents it needs. A caller that passes a pointer owns
  // the handle and has to close it; otherwise it is closed here. The keys must be volatile because
  // Windows allows no lasting key below a volatile one.
  void MakeKey(const char* path, HKEY* key = nullptr) {
    HKEY made;
    ASSERT_EQ(RegCreateKeyExA(root_, path, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &made, nullptr),
              ERROR_SUCCESS)
        << path;
    if (key) {
      *key = made;
    } else {
      RegCloseKey(made);
    }
  }
  void SetText(const char* path, const char* name, const std::string& value) {
    HKEY key;
    // Stops here if the key could not be made, since the handle would then be uninitialized.
    ASSERT_NO_FATAL_FAILURE(MakeKey(path, &key));
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetNumber(const char* path, const char* name, DWORD value) {
    HKEY key;
    ASSERT_NO_FATAL_FAILURE(MakeKey(path, &key));
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static constexpr const char* kSetup = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup";
  static constexpr const char* kControl = "SYSTEM\\CurrentControlSet\\Control";
  static constexpr const char* kMiniNT = "SYSTEM\\CurrentControlSet\\Control\\MiniNT";

  HklmOverride hklm_{"WinPE"};
  // Borrowed from hklm_, so the fixture does not close it.
  HKEY root_ = nullptr;
};

// The ways BootDir can be found. kNoSetupKey writes nothing, and kNoBootDir makes the key with a
// different value in it. The last two sit on either side of the 512-byte limit: 511 characters and
// the terminator just fit, 600 do not.
enum SetupState { kNoSetupKey, kNoBootDir, kBootDir, kFullBootDir, kLongBootDir };

// Four indications are counted: BootDir absent or unreadable, the MiniNT key, PE values below
// Control, and a system drive on a RAM disk. The two PE values together count once, as "PE values
// alone" shows. The drive comes last and is asked about only while the registry has given fewer
// than two.
TEST_F(WinPERegistryTest, CountsTwoIndicationsAndStopsAsSoonAsItHasThem) {
  // The match has to accept "Ramdisk" and "ramdisk" but not "RAMDISK", so the comparison is
  // neither exact nor fully case-blind.
  const char16_t* kRamdisk = u"\\Device\\Ramdisk{d9b257fc-684e-4dcb-ab79-03cfa2f6b750}";
  const char16_t* kHarddisk = u"\\Device\\HarddiskVolume2";
  struct Case {
    const char* name;
    SetupState setup;
    bool miniNT, peFirmwareType, peBootType;
    const char16_t* linkTarget;
    bool winPE;
    bool linkQueried;
  } cases[] = {
      {"installed Windows", kBootDir, false, false, false, kHarddisk, false, true},
      {"installed Windows on a RAM disk", kBootDir, false, false, false, kRamdisk, false, true},
      {"PE values alone", kBootDir, false, true, true, kHarddisk, false, true},
      {"PE values and a RAM disk", kBootDir, false, true, false, kRamdisk, true, true},
      {"PEBootType and a lower-case ramdisk", kBootDir, false, false, true, u"\\Device\\ramdisk0", true, true},
      {"upper-case RAMDISK does not match", kBootDir, false, true, true, u"\\Device\\RAMDISK", false, true},
      {"PE values, link query fails", kBootDir, false, true, true, nullptr, false, true},
      {"MiniNT and PE values", kBootDir, true, true, false, kHarddisk, true, false},
      {"MiniNT and a RAM disk", kBootDir, true, false, false, kRamdisk, true, true},
      {"no BootDir and MiniNT", kNoBootDir, true, false, false, kRamdisk, true, false},
      {"no Setup key and MiniNT", kNoSetupKey, true, false, false, kRamdisk, true, false},
      {"BootDir too long to read, and MiniNT", kLongBootDir, true, false, false, kHarddisk, true, false},
      {"BootDir that fills the 512 bytes, and MiniNT", kFullBootDir, true, false, false, kHarddisk, false, true},
      {"no BootDir and PE values", kNoBootDir, false, true, false, kHarddisk, true, false},
      {"no BootDir alone", kNoBootDir, false, false, false, kHarddisk, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The registry outlives a case, so a MiniNT key from one row would otherwise count in the
    // next.
    ASSERT_NO_FATAL_FAILURE(Clear());
    if (c.setup == kNoBootDir) {
      ASSERT_NO_FATAL_FAILURE(SetText(kSetup, "SharedDir", "C:\\windows"));
    }
    if (c.setup == kBootDir) {
      ASSERT_NO_FATAL_FAILURE(SetText(kSetup, "BootDir", "C:\\"));
    }
    if (c.setup == kFullBootDir) {
      ASSERT_NO_FATAL_FAILURE(SetText(kSetup, "BootDir", std::string(511, 'x')));
    }
    if (c.setup == kLongBootDir) {
      ASSERT_NO_FATAL_FAILURE(SetText(kSetup, "BootDir", std::string(600, 'x')));
    }
    if (c.miniNT) {
      ASSERT_NO_FATAL_FAILURE(MakeKey(kMiniNT));
    }
    // Made in each case, so the rows differ in the values below Control and not in whether the key
    // exists.
    ASSERT_NO_FATAL_FAILURE(MakeKey(kControl));
    if (c.peFirmwareType) {
      ASSERT_NO_FATAL_FAILURE(SetNumber(kControl, "PEFirmwareType", 1));
    }
    if (c.peBootType) {
      ASSERT_NO_FATAL_FAILURE(SetText(kControl, "PEBootType", "3"));
    }
    // Reset only after the registry is prepared, just before the call whose log is checked.
    g_boot = FakeBoot();
    g_boot.linkTarget = c.linkTarget;

    EXPECT_EQ(IsWinPE(kFakeApi), c.winPE);
    EXPECT_EQ(g_boot.Called("system directory"), c.linkQueried) << g_boot.Calls();
    EXPECT_EQ(g_boot.Called("link \\??\\C:"), c.linkQueried) << g_boot.Calls();
    if (c.linkQueried) {
      EXPECT_EQ(g_boot.systemDirectorySize, 256u);
      // The fake link query takes this as bytes, so there is room for 128 UTF-16 units with the
      // terminator.
      EXPECT_EQ(g_boot.linkCapacity, 256u);
    }
  }
}

TEST_F(WinPERegistryTest, SystemDriveLinkIsQueriedOnlyForADriveLetterPath) {
  // One indication from the registry: the RAM disk decides.
  ASSERT_NO_FATAL_FAILURE(SetText(kSetup, "BootDir", "C:\\"));
  // Supplies exactly one indication, so with a RAM disk as target the result is true just when the
  // link is queried.
  ASSERT_NO_FATAL_FAILURE(SetNumber(kControl, "PEFirmwareType", 2));
  // In these rows a path counts when it has two characters or more and does not begin with a
  // backslash. Only its first character goes into the link name: "ab\c" asks about "a:", though it
  // has no colon.
  struct Case {
    const char* systemDirectory;
    bool tooLong;
    const char* linkQueried;  // null: none
  } cases[] = {
      {"X:\\Windows\\system32", false, "link \\??\\X:"},
      {"X:", false, "link \\??\\X:"},
      {"ab\\c", false, "link \\??\\a:"},
      {"\xC4:\\Windows", false, "link \\??\\<ffc4>:"},  // the byte is widened with its sign
      {"\\\\server\\share", false, nullptr},
      {"X", false, nullptr},
      {"", false, nullptr},
      {nullptr, false, nullptr},  // GetSystemDirectoryA fails
      {"X:\\Windows", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systemDirectory ? c.systemDirectory : "(fails)");
    g_boot = FakeBoot();
    g_boot.systemDirectory = c.systemDirectory;
    g_boot.systemDirectoryTooLong = c.tooLong;
    g_boot.linkTarget = u"\\Device\\Ramdisk1";
    EXPECT_EQ(IsWinPE(kFakeApi), c.linkQueried != nullptr);
    // The directory is asked for in each row; only the link query depends on what came back.
    EXPECT_TRUE(g_boot.Called("system directory")) << g_boot.Calls();
    // Counted as well as matched by name, so that an extra query for another drive would be
    // noticed.
    int links = 0;
    for (const std::string& call : g_boot.calls) links += call.rfind("link ", 0) == 0;
    EXPECT_EQ(links, c.linkQueried ? 1 : 0) << g_boot.Calls();
    if (c.linkQueried) {
      EXPECT_TRUE(g_boot.Called(c.linkQueried)) << g_boot.Calls();
    }
  }
}

TEST_F(WinPERegistryTest, RealSystemDriveOfWineIsNoRamDisk) {
  // The indications of a PE image booted from disk; Wine's C: is \Device\HarddiskVolume1.
  ASSERT_NO_FATAL_FAILURE(SetText(kSetup, "BootDir", "C:\\"));
  ASSERT_NO_FATAL_FAILURE(SetNumber(kControl, "PEFirmwareType", 1));
  EXPECT_FALSE(IsWinPE());
  // MiniNT brings the count to two, so the answer turns true while the drive is still a hard disk.
  ASSERT_NO_FATAL_FAILURE(MakeKey(kMiniNT));
  EXPECT_TRUE(IsWinPE());
}
}  // namespace

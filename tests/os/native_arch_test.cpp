// 64-bit Windows and the native architecture, decided on what systems of every kind answer: the
// exports a Windows has (IsWow64Process2 from Windows 10 1511, GetNativeSystemInfo from XP,
// IsWow64Process from XP SP2) stood in for through the boot environment's seam.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "os/boot_env.h"
#include "os/win_version.h"
#include "test_prefix.h"

namespace {

const USHORT kI386 = 0x014C, kAmd64 = 0x8664, kArm64 = 0xAA64, kUnknownMachine = 0;
const WORD kIntel = 0, kAmd64Arch = 9, kArm64Arch = 12, kNoArch = 0xFFFF;

// A system as its exports answer a program.
struct FakeSystem {
  bool hasWow64Process2;
  BOOL wow64Process2Result;
  USHORT processMachine, nativeMachine;
  bool hasNativeSystemInfo;
  WORD nativeArchitecture;  // GetNativeSystemInfo
  WORD ownArchitecture;     // GetSystemInfo: the program's own world
  bool hasIsWow64Process;
  BOOL wow64;
};
FakeSystem g_system;
std::string g_processes;  // the process each call asked about: "self" or "other"

const char* Whose(HANDLE process) { return process == GetCurrentProcess() ? "self " : "other "; }

BOOL WINAPI FakeIsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine) {
  g_processes += Whose(process);
  if (!g_system.wow64Process2Result) return FALSE;
  *processMachine = g_system.processMachine;
  *nativeMachine = g_system.nativeMachine;
  return TRUE;
}
BOOL WINAPI FakeIsWow64Process(HANDLE process, PBOOL wow64) {
  g_processes += Whose(process);
  *wow64 = g_system.wow64;
  return TRUE;
}
void WINAPI FakeGetNativeSystemInfo(LPSYSTEM_INFO info) {
  memset(info, 0, sizeof(*info));
  info->wProcessorArchitecture = g_system.nativeArchitecture;
}
void WINAPI FakeGetSystemInfo(LPSYSTEM_INFO info) {
  memset(info, 0, sizeof(*info));
  info->wProcessorArchitecture = g_system.ownArchitecture;
}

// Reached through getKernelProc, so only these declarations hold them to the real signatures.
constexpr BOOL(WINAPI* kWow64Process2)(HANDLE, USHORT*, USHORT*) = FakeIsWow64Process2;
constexpr BOOL(WINAPI* kWow64Process)(HANDLE, PBOOL) = FakeIsWow64Process;
constexpr void(WINAPI* kNativeSystemInfo)(LPSYSTEM_INFO) = FakeGetNativeSystemInfo;
constexpr void(WINAPI* kSystemInfo)(LPSYSTEM_INFO) = FakeGetSystemInfo;

template <typename Fn>
FARPROC AsProc(Fn fn) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn));
}

FARPROC FakeKernelProc(const char* name) {
  if (strcmp(name, "IsWow64Process2") == 0 && g_system.hasWow64Process2) return AsProc(kWow64Process2);
  if (strcmp(name, "IsWow64Process") == 0 && g_system.hasIsWow64Process) return AsProc(kWow64Process);
  if (strcmp(name, "GetNativeSystemInfo") == 0 && g_system.hasNativeSystemInfo) return AsProc(kNativeSystemInfo);
  if (strcmp(name, "GetSystemInfo") == 0) return AsProc(kSystemInfo);
  return nullptr;
}

CWBootEnvApi FakeApi() {
  CWBootEnvApi api = Win32BootEnvApi();
  api.getKernelProc = FakeKernelProc;
  return api;
}

TEST(NativeArch, SixtyFourBitWindowsAndItsArchitectureForEveryProgramOnEverySystem) {
  struct Case {
    const char* system;
    FakeSystem answers;
    bool program64;  // the installer is an amd64-unicode one
    const char* arch;
    uint8_t os64;
  } cases[] = {
      // Windows 10 and later: IsWow64Process2 names the native machine.
      {"x86 installer on 32-bit Windows 10", {true, TRUE, kUnknownMachine, kI386, true, kIntel, kIntel, true, FALSE},
       false, "x86", 0},
      {"x86 installer on x64 Windows 10", {true, TRUE, kI386, kAmd64, true, kAmd64Arch, kIntel, true, TRUE}, false,
       "x64", 1},
      // The native system info of an x86 program on ARM64 is no help; IsWow64Process2 is.
      {"x86 installer on ARM64 Windows 11", {true, TRUE, kI386, kArm64, true, kIntel, kIntel, true, TRUE}, false,
       "arm64", 1},
      // An x64 program emulated on ARM64 is no WOW64 process and sees an x64 system info.
      {"amd64 installer emulated on ARM64 Windows 11",
       {true, TRUE, kUnknownMachine, kArm64, true, kAmd64Arch, kAmd64Arch, true, FALSE}, true, "arm64", 1},
      {"amd64 installer on x64 Windows 10",
       {true, TRUE, kUnknownMachine, kAmd64, true, kAmd64Arch, kAmd64Arch, true, FALSE}, true, "x64", 1},
      // Before IsWow64Process2, or when it fails: the native system info.
      {"x86 installer on x64 Windows 7", {false, TRUE, 0, 0, true, kAmd64Arch, kIntel, true, TRUE}, false, "x64", 1},
      {"x86 installer on 32-bit Windows 7", {false, TRUE, 0, 0, true, kIntel, kIntel, true, FALSE}, false, "x86", 0},
      {"amd64 installer on x64 Windows 7", {false, TRUE, 0, 0, true, kAmd64Arch, kAmd64Arch, true, FALSE}, true, "x64",
       1},
      {"IsWow64Process2 fails", {true, FALSE, kI386, kArm64, true, kAmd64Arch, kIntel, true, TRUE}, false, "x64", 1},
      {"IsWow64Process2 names a machine of no known kind",
       {true, TRUE, kI386, 0x5064, true, kAmd64Arch, kIntel, true, TRUE}, false, "x64", 1},
      // Windows 2000 and older have no WOW64: their own system info is the native one.
      {"Windows 2000", {false, TRUE, 0, 0, false, 0, kIntel, false, FALSE}, false, "x86", 0},
      // A WOW64 process with no way to ask: 64-bit Windows of no known architecture.
      {"WOW64 without GetNativeSystemInfo", {false, TRUE, 0, 0, false, 0, kIntel, true, TRUE}, false, "", 1},
      {"an architecture of no known kind", {false, TRUE, 0, 0, true, kNoArch, kNoArch, true, FALSE}, false, "", 0},
  };
  const CWBootEnvApi api = FakeApi();
  for (const Case& c : cases) {
    g_system = c.answers;
    g_processes.clear();
    CAArchAnswers answers;
    memset(&answers, 0xCC, sizeof(answers));
    // WOW64 is the platform facts' answer (IsWow64Process where kernel32 has it), not asked again.
    CASystemFacts platform = {1, 1, static_cast<uint8_t>(c.answers.hasIsWow64Process && c.answers.wow64)};
    g_system.hasIsWow64Process = false;
    GatherArchAnswers(api, platform, &answers);
    EXPECT_EQ(answers.processIs64Bit, sizeof(void*) == 8 ? 1 : 0) << c.system;
    // The program's own width is the build's; the cases of the other width are decided on as such.
    answers.processIs64Bit = c.program64;
    EXPECT_EQ(answers.isWow64, platform.isWow64) << c.system;
    const CAArch arch = DecideArch(answers);
    EXPECT_STREQ(NativeArchName(arch.nativeArch), c.arch) << c.system;
    EXPECT_EQ(arch.isOs64Bit, c.os64) << c.system;
    EXPECT_EQ(g_processes.find("other"), std::string::npos) << c.system << ": " << g_processes;
  }
}

TEST(NativeArch, NamesOnlyTheKnownArchitectures) {
  struct Case {
    uint32_t arch;
    const char* name;
  } cases[] = {{kArchUnknown, ""}, {kArchX86, "x86"},   {kArchX64, "x64"},  {kArchArm64, "arm64"},
               {kArchArm, "arm"},  {kArchIa64, "ia64"}, {6, ""},            {0xFFFFFFFFu, ""}};
  for (const Case& c : cases) EXPECT_STREQ(NativeArchName(c.arch), c.name) << c.arch;
}

// The running system as Wine's prefix is: a 32-bit prefix is x86 Windows, a 64-bit one x64,
// whatever this program's width.
TEST(NativeArch, TheRecordDescribesThePrefix) {
  const CAWinVersionInfo& info = GetWinVersionInfo();
  const bool windows64 = test_prefix::IsWindows64();
  EXPECT_EQ(info.isOs64Bit, windows64 ? 1 : 0) << test_prefix::Describe();
  EXPECT_STREQ(NativeArchName(info.nativeArch), windows64 ? "x64" : "x86") << test_prefix::Describe();
  EXPECT_EQ(info.platform.isWow64, test_prefix::IsWow64() ? 1 : 0) << test_prefix::Describe();
}

}  // namespace

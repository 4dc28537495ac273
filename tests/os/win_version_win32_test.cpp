// The Windows version record gathered for real under Wine, and the version of a system DLL.
#include "os/win_version.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/first_use.h"
#include "test_prefix.h"

namespace {
// Tests the version record at three levels: the one built in this process, compared with direct
// system calls, the raw registry values behind it, and the fields a separate probe program prints.
// Further tests make GetDllVersion succeed and fail, and check what it leaves behind. A probe case
// runs from a table row through SetUp, which copies the program and writes its registry key, to
// RunProbe, which turns its output into a field map for the test to compare. The copy and the key
// have to exist before the probe starts, and TearDown removes them once it has ended.
std::string Narrow(const char16_t* text) {
  std::string out;
  // Keeps ASCII and turns each other UTF-16 unit into one '?', so a surrogate pair shows as two.
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// Composes a separate record from given answers, to hold against the shared one that
// GetWinVersionInfo returns.
CAWinVersionInfo Compose(const CAWinVersionAnswers& answers) {
  CAWinVersionInfo info;
  memset(&info, 0xCD, sizeof(info));  // every field must be written
  ComposeWinVersionInfo(answers, &info);
  return info;
}
}  // namespace

namespace {
std::string HexOf(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "0x%x", value);
  return text;
}

TEST(WinVersionUnderWine, BuildsTheRecordOnceFromTheGatheredAnswers) {
  const CAWinVersionInfo& first = GetWinVersionInfo();
  EXPECT_EQ(&GetWinVersionInfo(), &first);

  CAWinVersionAnswers answers;
  GatherWinVersionAnswers(&answers);
  EXPECT_EQ(answers.querySize, 156u) << "Wine answers the extended query";
  CAWinVersionInfo again = Compose(answers);
  EXPECT_EQ(memcmp(&again, &first, sizeof(first)), 0)
      << "record '" << Narrow(first.name) << "', composed again '" << Narrow(again.name) << "'";

  OSVERSIONINFOA plain = {};
  plain.dwOSVersionInfoSize = sizeof(plain);
  ASSERT_TRUE(GetVersionExA(&plain)) << "error " << GetLastError();
  EXPECT_EQ(first.platform.isNT, plain.dwPlatformId == VER_PLATFORM_WIN32_NT) << "platform " << plain.dwPlatformId;
  EXPECT_EQ(first.platform.hasWideApi, first.platform.isNT);
  // The one answer of the process: the record holds the facts base's wrappers decide on.
  const CASystemFacts& facts = GetSystemFacts();
  EXPECT_EQ(memcmp(&first.platform, &facts, sizeof(facts)), 0);
  if (first.platform.isNT && plain.dwMajorVersion * 100 + plain.dwMinorVersion < 602) {
    EXPECT_EQ(first.major, plain.dwMajorVersion);
    EXPECT_EQ(first.minor, plain.dwMinorVersion);
    EXPECT_EQ(first.build, plain.dwBuildNumber);
  }
  EXPECT_EQ(Narrow(first.name).rfind("Windows", 0), 0u) << Narrow(first.name);
  EXPECT_EQ(first.platform.isWow64, test_prefix::IsWow64() ? 1 : 0) << test_prefix::Describe();
  EXPECT_EQ(first.isUefi, 0) << "Wine looks like a BIOS machine";
  EXPECT_EQ(first.isWinPE, 0);
  EXPECT_GE(first.comctlMajor, 5u) << "comctl32 " << first.comctlMajor << "." << first.comctlMinor;
}

namespace {
// Whether this process's token holds SeSystemEnvironmentPrivilege, and enabled: the firmware
// question enables it.
bool SystemEnvironmentPrivilege(bool* enabled) {
  *enabled = false;
  LUID id;
  HANDLE token = nullptr;
  if (!LookupPrivilegeValueA(nullptr, "SeSystemEnvironmentPrivilege", &id) ||
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  std::vector<unsigned char> buffer(4096);
  DWORD size = 0;
  bool held = false;
  if (GetTokenInformation(token, TokenPrivileges, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
    const TOKEN_PRIVILEGES* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& p = list->Privileges[i];
      if (p.Luid.LowPart != id.LowPart || p.Luid.HighPart != id.HighPart) continue;
      held = true;
      *enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  CloseHandle(token);
  return held;
}
}  // namespace

// A reader of the version numbers and the name does not make the record ask the firmware and
// Windows PE questions or load comctl32.dll; the first reader that needs them does, once, and every
// thread asking at the same time gets the same answers.
TEST(WinVersionUnderWine, TheBootEnvironmentAndComctlAreAskedWhenAReaderNeedsThem) {
  ASSERT_EQ(GetModuleHandleA("comctl32.dll"), nullptr) << "loaded before the test";
  bool enabled = true;
  const bool held = SystemEnvironmentPrivilege(&enabled);
  ASSERT_FALSE(enabled) << "the token starts with the privilege disabled";

  const CAWinVersionInfo& base = GetWinVersionInfoWith(0);
  EXPECT_NE(base.major, 0u);
  EXPECT_EQ(base.comctlMajor, 0u);
  EXPECT_EQ(base.nativeArch, kArchUnknown) << "the processor is a part of its own";
  SystemEnvironmentPrivilege(&enabled);
  EXPECT_FALSE(enabled) << "the firmware question was asked";

  EXPECT_EQ(&GetWinVersionInfoWith(kWinVersionBootEnv), &base);
  SystemEnvironmentPrivilege(&enabled);
  EXPECT_EQ(enabled, held) << "the firmware question enables the privilege the token holds";
  EXPECT_EQ(base.comctlMajor, 0u) << "comctl32 is a part of its own";
  EXPECT_EQ(base.nativeArch, kArchUnknown);
  EXPECT_EQ(GetWinVersionInfoWith(kWinVersionArch).nativeArch, test_prefix::IsWow64() || sizeof(void*) == 8 ? kArchX64 : kArchX86);
  EXPECT_EQ(base.isOs64Bit, test_prefix::IsWow64() || sizeof(void*) == 8 ? 1 : 0);

  uint32_t minor = 0, major = 0;
  ASSERT_TRUE(GetDllVersion("comctl32.dll", &minor, &major));
  std::vector<std::thread> threads;
  std::vector<uint64_t> seen(8);
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([i, &seen] {
      const CAWinVersionInfo& info = GetWinVersionInfoWith(kWinVersionComctl);
      seen[i] = static_cast<uint64_t>(info.comctlMajor) << 32 | info.comctlMinor;
    });
  }
  for (auto& thread : threads) thread.join();
  for (uint64_t s : seen) EXPECT_EQ(s, static_cast<uint64_t>(major) << 32 | minor);

  // Built part by part, the record is the one composed from every answer at once.
  CAWinVersionAnswers answers;
  GatherWinVersionAnswers(&answers);
  CAWinVersionInfo whole = Compose(answers);
  EXPECT_EQ(memcmp(&whole, &GetWinVersionInfo(), sizeof(whole)), 0);
  EXPECT_EQ(&GetWinVersionInfo(), &base);
}

namespace {
std::atomic<int> g_firstUseReports{0};
void CountFirstUseReport(const char*) { ++g_firstUseReports; }
}  // namespace

// The record built, then threads asking for its parts at the same moment, each part for the first
// time: every thread gets its parts whole and the same as every other (comctl32's version, never
// half of it), a reader of the version numbers meanwhile sees them unchanged, the record ends up
// the one composed from every answer at once, and the first-use check stays silent (the parts are
// built under their own claim, not as the record's first use).
TEST(WinVersionUnderWine, ThreadsAskingForThePartsAtOnceEachGetThemWhole) {
  const FirstUseReportFn before = SetFirstUseReport(CountFirstUseReport);
  const CAWinVersionInfo& base = GetWinVersionInfoWith(0);  // the first use, on one thread
  ASSERT_EQ(base.comctlMajor, 0u);
  const CAWinVersionInfo numbers = base;

  const uint32_t asks[] = {kWinVersionComctl, kWinVersionBootEnv, kWinVersionWhole, kWinVersionArch,
                           kWinVersionWhole,  kWinVersionBootEnv, kWinVersionComctl | kWinVersionArch, kWinVersionWhole};
  struct Seen {
    const CAWinVersionInfo* record;
    uint8_t isUefi, isWinPE;
    uint32_t comctlMajor, comctlMinor;
    uint8_t nativeArch, isOs64Bit;
  } seen[sizeof(asks) / sizeof(asks[0])] = {};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, done{false};
  std::atomic<int> changed{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sizeof(asks) / sizeof(asks[0]); ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (!go.load()) {
      }
      const CAWinVersionInfo& info = GetWinVersionInfoWith(asks[i]);
      seen[i] = {&info, info.isUefi, info.isWinPE, info.comctlMajor, info.comctlMinor, info.nativeArch, info.isOs64Bit};
    });
  }
  // The version numbers, read over and over while the parts are built.
  std::thread reader([&] {
    ++ready;
    while (!done.load()) {
      const CAWinVersionInfo& info = GetWinVersionInfoWith(0);
      if (info.major != numbers.major || info.build != numbers.build || info.kind != numbers.kind ||
          memcmp(info.name, numbers.name, sizeof(info.name)) != 0)
        ++changed;
    }
  });
  while (ready.load() < static_cast<int>(threads.size()) + 1) Sleep(0);
  go = true;
  for (auto& thread : threads) thread.join();
  done = true;
  reader.join();
  SetFirstUseReport(before);

  CAWinVersionAnswers answers;
  GatherWinVersionAnswers(&answers);
  const CAWinVersionInfo whole = Compose(answers);
  ASSERT_NE(whole.comctlMajor, 0u);
  EXPECT_EQ(memcmp(&whole, &GetWinVersionInfo(), sizeof(whole)), 0);
  for (size_t i = 0; i < sizeof(asks) / sizeof(asks[0]); ++i) {
    SCOPED_TRACE("thread " + std::to_string(i) + " asking " + std::to_string(asks[i]));
    EXPECT_EQ(seen[i].record, &base);
    if (asks[i] & kWinVersionBootEnv) {
      EXPECT_EQ(seen[i].isUefi, whole.isUefi);
      EXPECT_EQ(seen[i].isWinPE, whole.isWinPE);
    }
    if (asks[i] & kWinVersionComctl) {
      EXPECT_EQ(seen[i].comctlMajor, whole.comctlMajor);
      EXPECT_EQ(seen[i].comctlMinor, whole.comctlMinor);
    }
    if (asks[i] & kWinVersionArch) {
      EXPECT_EQ(seen[i].nativeArch, whole.nativeArch);
      EXPECT_EQ(seen[i].isOs64Bit, whole.isOs64Bit);
    }
  }
  EXPECT_NE(whole.nativeArch, kArchUnknown);
  EXPECT_EQ(changed.load(), 0);
  EXPECT_EQ(g_firstUseReports.load(), 0);
  EXPECT_EQ(GetModuleHandleA("comctl32.dll"), nullptr) << "the part's load of comctl32 was not undone";
}

TEST(WinVersionUnderWine, ReadsTheCurrentVersionValuesOfThePrefix) {
  CAWinVersionRegistry values;
  // A flag left unwritten would hold the fill pattern instead of 0 or 1 and fail the comparisons
  // below.
  memset(&values, 0xCD, sizeof(values));
  ReadVersionRegistry(&values);
  ASSERT_EQ(values.keyOpened, 1);

  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_QUERY_VALUE, &key),
      ERROR_SUCCESS);
  // Reads a string value directly, as a second opinion. One byte of the zeroed buffer is held back
  // because registry strings may be stored without a terminator. A failed read gives "(absent)",
  // the same marker the comparisons below use for a cleared flag.
  auto text = [key](const char* name) {
    char buffer[512] = {};
    DWORD size = sizeof(buffer) - 1;
    LONG status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    return status == ERROR_SUCCESS ? std::string(buffer) : std::string("(absent)");
  };
  // Only four bytes are offered, so a longer value fails the call and counts as absent.
  auto number = [key](const char* name, uint32_t* value) {
    DWORD size = sizeof(*value);
    return RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
  };
  uint32_t major = 0, minor = 0;
  // The call also fills major, so it has to come before the comparison of the numbers.
  EXPECT_EQ(values.hasMajorNumber, number("CurrentMajorVersionNumber", &major));
  EXPECT_EQ(values.hasMinorNumber, number("CurrentMinorVersionNumber", &minor));
  if (values.hasMajorNumber) {
    EXPECT_EQ(values.majorNumber, major);
  }
  if (values.hasMinorNumber) {
    EXPECT_EQ(values.minorNumber, minor);
  }
  EXPECT_EQ(values.hasCurrentVersion ? std::string(values.currentVersion) : "(absent)", text("CurrentVersion"));
  EXPECT_EQ(values.hasBuildNumber ? std::string(values.buildNumber) : "(absent)", text("CurrentBuildNumber"));
  EXPECT_EQ(values.hasCsdVersion ? std::string(values.csdVersion) : "(absent)", text("CSDVersion"));
  RegCloseKey(key);
}

TEST(WinVersionUnderWine, GetDllVersionReadsComctl32AndLeavesTheOutputsOfAFailureAlone) {
  // Two different marker values show whether each output was written; they must survive the
  // failures below unchanged.
  uint32_t minor = 0xDEAD, major = 0xBEEF;
  ASSERT_TRUE(GetDllVersion("comctl32.dll", &minor, &major));
  EXPECT_TRUE(major == 5 || major == 6) << "comctl32 " << major << "." << minor;
  EXPECT_NE(minor, 0xDEADu);

  // The failures come at different stages: the library cannot be loaded, it loads but lacks the
  // function, or there is no name to load.
  struct Case {
    const char* what;
    const char* fileName;
  } failures[] = {
      {"missing DLL", "setupkit-no-such-library.dll"},
      {"DLL without DllGetVersion", "kernel32.dll"},
      {"null name", nullptr},
  };
  for (const auto& c : failures) {
    minor = 0xDEAD, major = 0xBEEF;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetDllVersion(c.fileName, &minor, &major)) << c.what;
    EXPECT_EQ(minor, 0xDEADu) << c.what << ": " << HexOf(minor);
    EXPECT_EQ(major, 0xBEEFu) << c.what << ": " << HexOf(major);
  }
  // The error mode of the load is put back afterwards.
  UINT before = SetErrorMode(0);
  // SetErrorMode returns the mode it replaces, so the current mode can only be read by setting
  // another and putting the first back. The second read below uses the same exchange, with the
  // failing load in between.
  SetErrorMode(before);
  GetDllVersion("setupkit-no-such-library.dll", &minor, &major);
  UINT after = SetErrorMode(before);
  EXPECT_EQ(after, before);
}

TEST(WinVersionUnderWine, GetDllVersionFreesTheLibraryItLoaded) {
  // comctl32 answers the call, lz32.dll has no DllGetVersion; neither is loaded by this program.
  for (const char* dll : {"comctl32.dll", "lz32.dll"}) {
    SCOPED_TRACE(dll);
    // GetModuleHandleA does not add a reference, so looking does not keep the library loaded. Were
    // it already loaded here, it would remain so after a correct call and the last check would
    // prove nothing.
    ASSERT_EQ(GetModuleHandleA(dll), nullptr) << "loaded before the call";
    uint32_t minor = 0, major = 0;
    // The result is true for comctl32.dll and false for lz32.dll, so the release is checked on the
    // successful path and on the one where the function is not found.
    EXPECT_EQ(GetDllVersion(dll, &minor, &major), strcmp(dll, "comctl32.dll") == 0);
    EXPECT_EQ(GetModuleHandleA(dll), nullptr) << "still loaded after the call";
  }
}

// The probe program under each of Wine's version settings, given to it alone through
// HKCU\Software\Wine\AppDefaults\<exe>\Version. Each case runs its own copy of the probe, so the
// cases do not share a key and can run side by side.
struct ProbeCase {
  const char* setting;  // null: the prefix's own version
  bool manifest;        // the probe that declares the supported releases
  // The expected name for a workstation and for a server product type, null where Wine should not
  // answer that product type. Wine 8.0 swaps win7 and win2008r2 under AppDefaults: win7 answers
  // product type 3 and win2008r2 product type 1 (the global setting answers them the right way).
  const char* workstationName;
  const char* serverName;
  // The numeric kind expected for a workstation answer, with serverKind its counterpart for a
  // server answer; 0 in rows that do not expect that answer.
  uint32_t kind;
  uint32_t serverKind;
  // A nonzero value marks the row as a 9x version: the test then expects kind 0, is9x 1, isNT 0
  // and isWow64 0.
  uint32_t win9xKind;
};

// GoogleTest finds this by argument lookup and prints, for example, "win81 with manifest" instead
// of the bytes of the row.
void PrintTo(const ProbeCase& c, std::ostream* out) {
  *out << (c.setting ? c.setting : "prefix default") << (c.manifest ? " with manifest" : "");
}

// The pair of setting and manifest must be unique, because the program's file name, its registry
// key and the test name are all built from it. win81 appears twice, as version_probe_win81.exe and
// version_probe_win81_m.exe.
const ProbeCase kProbeCases[] = {
    {nullptr, false, "Windows 7 Build 7601, Service Pack 1", nullptr, kWin7, 0, 0},
    {"win2k", false, "Windows 2000 Professional Build 2195, Service Pack 4", nullptr, kWin2000, 0, 0},
    {"winxp", false, "Windows XP Pro Build 2600, Service Pack 3", nullptr, kWinXP, 0, 0},
    {"win2003", false, nullptr, "Windows Server 2003 Build 3790, Service Pack 2", 0, kWinServer2003, 0},
    {"vista", false, "Windows Vista Build 6002, Service Pack 2", nullptr, kWinVista, 0, 0},
    {"win2008", false, nullptr, "Windows 2008 Build 6002, Service Pack 2", 0, kWinServer2008, 0},
    {"win7", false, "Windows 7 Build 7601, Service Pack 1", "Windows 2008 R2 Build 7601, Service Pack 1", kWin7,
     kWinServer2008R2, 0},
    {"win2008r2", false, "Windows 7 Build 7601, Service Pack 1", "Windows 2008 R2 Build 7601, Service Pack 1", kWin7,
     kWinServer2008R2, 0},
    // Without the manifest Wine answers 8 for 8.1 and 10; the registry keeps the prefix's lower
    // version, which the correction ignores.
    {"win8", false, "Windows 8 Build 9200", nullptr, kWin8, 0, 0},
    {"win81", false, "Windows 8 Build 9200", nullptr, kWin8, 0, 0},
    {"win10", false, "Windows 8 Build 9200", nullptr, kWin8, 0, 0},
    {"win81", true, "Windows 8.1 Build 9600", nullptr, kWin81, 0, 0},
    {"win10", true, "Windows 10 Build 18362", nullptr, kWin10, 0, 0},
    {"nt40", false, "Windows NT 4.0 Workstation Build 1381, Service Pack 6a", nullptr, kWinNT4, 0, 0},
    {"win95", false, "Windows 95 Build 950", nullptr, 0, 0, kWin95},
    {"win98", false, "Windows 98 Build 2222", nullptr, 0, 0, kWin98},
    {"winme", false, "Windows ME Build 3000", nullptr, 0, 0, kWinMe},
};

class WinVersionProbe : public ::testing::TestWithParam<ProbeCase> {
 protected:
  void SetUp() override {
    const ProbeCase& c = GetParam();
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::string dir(path, length);
    // Keeps the directory with its trailing backslash, so file names can be appended directly.
    dir.erase(dir.rfind('\\') + 1);
    exeName_ = std::string("version_probe_") + (c.setting ? c.setting : "default") + (c.manifest ? "_m" : "") + ".exe";
    exePath_ = dir + exeName_;
    std::string source = dir + (c.manifest ? "version_probe_manifest.exe" : "version_probe.exe");
    // FALSE allows overwriting, so a copy left by an earlier run does not stop this one.
    ASSERT_TRUE(CopyFileA(source.c_str(), exePath_.c_str(), FALSE)) << source << ": error " << GetLastError();
    copied_ = true;
    appKey_ = "Software\\Wine\\AppDefaults\\" + exeName_;
    RegDeleteKeyA(HKEY_CURRENT_USER, appKey_.c_str());  // left by an interrupted run
    if (c.setting) {
      HKEY key = nullptr;
      ASSERT_EQ(
          RegCreateKeyExA(HKEY_CURRENT_USER, appKey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
          ERROR_SUCCESS);
      // Set before the value is written, so that TearDown also removes a key whose value could not
      // be stored.
      keyWritten_ = true;
      // The length of a REG_SZ value includes the terminator: "win7" is stored as 5 bytes.
      LONG status = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.setting),
                                   static_cast<DWORD>(strlen(c.setting) + 1));
      // Closed before the status is asserted, since a failing assertion leaves the function at
      // once.
      RegCloseKey(key);
      ASSERT_EQ(status, ERROR_SUCCESS);
    }
  }
  void TearDown() override {
    if (keyWritten_) {
      EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, appKey_.c_str()), ERROR_SUCCESS) << appKey_;
    }
    // Windows refuses to delete the file of a running program; RunProbe has waited for the process
    // to end by now.
    if (copied_) DeleteFileA(exePath_.c_str());
  }

  // Runs the probe and reads its "field=value" lines.
  std::map<std::string, std::string> RunProbe() {
    std::map<std::string, std::string> fields;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe: error " << GetLastError();
      return fields;
    }
    // Both pipe ends were created inheritable; the probe should get only the writing one.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    // The quotes keep a path with blanks together as the first argument. The string is a local
    // copy because CreateProcess takes a writable command line.
    std::string command = "\"" + exePath_ + "\"";
    BOOL started =
        CreateProcessA(exePath_.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // Saved at once, because closing the handle below may change the last error.
    DWORD startError = GetLastError();
    // The pipe reports its end only when every writing handle is closed. With this one open, the
    // read loop would wait forever after the probe exits.
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
      char chunk[512];
      DWORD got = 0;
      while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0) output.append(chunk, got);
      // Waiting comes after reading: a probe that filled the pipe would block on its output and
      // never end.
      WaitForSingleObject(process.hProcess, INFINITE);
      // Starts as a failure, so an exit code that cannot be read does not pass for success.
      DWORD exitCode = 1;
      GetExitCodeProcess(process.hProcess, &exitCode);
      EXPECT_EQ(exitCode, 0u) << "probe output:\n" << output;
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      ADD_FAILURE() << "CreateProcess " << exePath_ << ": error " << startError;
    }
    CloseHandle(readEnd);
    size_t start = 0;
    // For "isNT=1\r\nname=Windows 7" the first newline is at 7; the line loses its '\r', splits at
    // 4 into isNT and 1, and the next starts at 8. The last line has no newline and runs to the
    // end of the output. Lines without '=' are skipped, a value may itself contain '=', and a
    // repeated field keeps its last value.
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      std::string line = output.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t equals = line.find('=');
      if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
      start = end + 1;
    }
    return fields;
  }

  std::string exeName_, exePath_, appKey_;
  // GoogleTest calls TearDown even when SetUp fails, so these record how far it got and what there
  // is to remove.
  bool copied_ = false, keyWritten_ = false;
};

TEST_P(WinVersionProbe, NamesTheVersionWineAnswers) {
  const ProbeCase& c = GetParam();
  std::map<std::string, std::string> fields = RunProbe();
  std::string seen;
  for (const auto& field : fields) seen += "  " + field.first + "=" + field.second + "\n";
  SCOPED_TRACE("probe " + exeName_ + " reported:\n" + seen);
  ASSERT_TRUE(fields.count("name"));

  bool server = fields["query.product"] != "1" && fields["query.product"] != "0";
  const char* expected = server ? c.serverName : c.workstationName;
  ASSERT_TRUE(expected) << "Wine answered product type " << fields["query.product"];
  EXPECT_EQ(fields["name"], expected);
  bool nine = c.win9xKind != 0;
  EXPECT_EQ(fields["kind"], std::to_string(nine ? 0 : server ? c.serverKind : c.kind));
  EXPECT_EQ(fields["win9xKind"], std::to_string(c.win9xKind));
  EXPECT_EQ(fields["is9x"], nine ? "1" : "0");
  EXPECT_EQ(fields["isNT"], nine ? "0" : "1");
  EXPECT_EQ(fields["hasWideApi"], fields["isNT"]);
  EXPECT_EQ(fields["isServer"], server ? "1" : "0");
  // The probe is a program of this build's width, in this prefix; a 9x version is never asked.
  EXPECT_EQ(fields["isWow64"], test_prefix::IsWow64() && !nine ? "1" : "0") << test_prefix::Describe();
  EXPECT_EQ(fields["isUefi"] + fields["isWinPE"], "00");
  // base's wrappers decide on the same three facts as the record.
  for (const char* fact : {"isNT", "hasWideApi", "isWow64"})
    EXPECT_EQ(fields[std::string("facts.") + fact], fields[fact]) << fact;
  // The record's numbers are the ones the name shows.
  std::string build = " Build " + fields["build"];
  EXPECT_NE(fields["name"].find(build), std::string::npos) << build;
  EXPECT_EQ(fields["spMajor"] != "0", fields["name"].find(", Service Pack") != std::string::npos);
  // The record keeps the service-pack text its name ends with.
  const std::string pack = fields["servicePack"];
  EXPECT_EQ(pack.empty(), fields["name"].find(", Service Pack") == std::string::npos) << pack;
  if (!pack.empty()) {
    EXPECT_EQ(fields["name"].substr(fields["name"].size() - pack.size() - 2), ", " + pack);
  }
  EXPECT_NE(fields["comctlMajor"], "0");
}

INSTANTIATE_TEST_SUITE_P(WineSettings, WinVersionProbe, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them distinct, hence prefix_default for the null
                           // setting and win81_manifest beside win81.
                           std::string name = info.param.setting ? info.param.setting : "prefix_default";
                           return name + (info.param.manifest ? "_manifest" : "");
                         });
}  // namespace

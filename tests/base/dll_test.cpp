// Late loading and the critical-section table, bound for real to kernel32 and to stand-in DLLs
// (tests/testdlls) that lack one of the table's functions.
#include "base/dll.h"

#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "beside_program.h"
#include "leak_check.h"

namespace {
// Built beside this program by tests/testdlls; each exports two of the three table functions. A
// system library is loaded from the system folder only, so the stand-ins are named by full path.
const std::string kNoTryPath = BesideProgram("fake_cs_no_try.dll");
// The pointer borrows from the string declared just before it. Objects of one file are initialised
// in order of declaration, so the string has to stay first.
const char* const kNoTry = kNoTryPath.c_str();
const std::string kNoSetPath = BesideProgram("fake_cs_no_set.dll");
const char* const kNoSet = kNoSetPath.c_str();
const std::string kNoInitPath = BesideProgram("fake_cs_no_init.dll");
const char* const kNoInit = kNoInitPath.c_str();
// A bare name, so the load looks in the system folder. The availability test recognises this case
// by the array's address, so its row must use this very array and not an equal literal.
const char kMissing[] = "setupkit_no_such_library.dll";
const DWORD kSpinCount = 4000;

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return ProcAs<Fn>(GetProcAddress(module, name));
}

// The stand-ins' record of their calls, read through their own exports.
struct FakeProbe {
  // Looks up the four exports without checking them; a missing one shows only in Complete(). The
  // pointers lead into the module, so the probe is usable only while somebody holds the DLL
  // loaded.
  explicit FakeProbe(HMODULE module)
      : initCalls(Export<DWORD(WINAPI*)()>(module, "FakeInitCalls")),
        lastSpinCount(Export<DWORD(WINAPI*)()>(module, "FakeLastSpinCount")),
        errorModeAtLoad(Export<UINT(WINAPI*)()>(module, "FakeErrorModeAtLoad")),
        failInit(Export<void(WINAPI*)(BOOL)>(module, "FakeFailInit")) {}
  // Asserted before the first call through a probe, since calling a pointer that was not found
  // would crash the test program.
  bool Complete() const { return initCalls && lastSpinCount && errorModeAtLoad && failInit; }

  DWORD(WINAPI* initCalls)();
  DWORD(WINAPI* lastSpinCount)();
  UINT(WINAPI* errorModeAtLoad)();
  void(WINAPI* failInit)(BOOL);
};

// A critical section filled with a pattern first, so that one left uninitialised shows.
struct PatternedSection {
  // With each byte 0x5A, LockCount and RecursionCount both read 0x5A5A5A5A, which is neither the
  // -1 nor the 0 that ExpectWorkingSection asks for. An initialisation that did nothing therefore
  // cannot pass.
  PatternedSection() { memset(&section, 0x5A, sizeof(section)); }
  CRITICAL_SECTION section;
};

// Initialised, free and usable: entered twice by this thread and left again.
void ExpectWorkingSection(CRITICAL_SECTION& section) {
  // A free section has a LockCount of -1. These two checks are ASSERTs because entering a section
  // still full of the pattern could block or crash; they return from this helper only, and the
  // calling test goes on.
  ASSERT_EQ(section.LockCount, -1) << "not initialised as a free section";
  ASSERT_EQ(section.RecursionCount, 0);
  EnterCriticalSection(&section);
  // The owning thread may enter again without blocking; each entry adds one to the recursion count
  // and needs its own leave.
  EnterCriticalSection(&section);
  EXPECT_EQ(section.RecursionCount, 2);
  // The field is declared as a HANDLE but holds the owner's thread id, hence the conversion to 32
  // bits before comparing.
  EXPECT_EQ(HandleToULong(section.OwningThread), GetCurrentThreadId());
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  EXPECT_EQ(section.RecursionCount, 0);
  // The helper uses the section up: a caller must neither enter nor delete it afterwards.
  DeleteCriticalSection(&section);
}

TEST(LoadSystemLibraryTest, NullNameGivesNullAndLeavesTheErrorModeAlone) {
  // A mode other than 0 is set first, so that a call which cleared or replaced it would be
  // noticed. The mode belongs to the whole process, so the previous one is put back at the end.
  UINT saved = SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
  EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_FAILCRITICALERRORS));
  SetErrorMode(saved);
}

TEST(LoadSystemLibraryTest, LoadsUnderNoOpenFileErrorBoxAndRestoresTheMode) {
  ASSERT_EQ(GetModuleHandleA(kNoTry), nullptr) << "loaded before the test";
  UINT saved = SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE module = LoadSystemLibrary(kNoTry);
  EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_FAILCRITICALERRORS));
  SetErrorMode(saved);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  FakeProbe probe(module);
  ASSERT_TRUE(probe.Complete());
  // No open-file box for the load, and the caller's own bits kept.
  EXPECT_EQ(probe.errorModeAtLoad(), static_cast<UINT>(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS))
      << "error mode seen by DllMain";
  FreeLibrary(module);
}

TEST(LoadSystemLibraryTest, MissingLibraryGivesNullAndRestoresTheMode) {
  UINT saved = SetErrorMode(0);
  // A marker no load would leave behind: reading ERROR_MOD_NOT_FOUND below proves that the failed
  // load set the error and that restoring the mode did not overwrite it.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadSystemLibrary(kMissing), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << "wrong error " << GetLastError();
  EXPECT_EQ(GetErrorMode(), 0u);
  SetErrorMode(saved);
}

TEST(LoadSystemLibraryTest, ABareNameIsLookedForInTheSystemFolderOnly) {
  // The stand-in lies beside this program, where a search of the program's folder finds it.
  ASSERT_EQ(GetModuleHandleA(kNoTry), nullptr) << "loaded before the test";
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadSystemLibrary("fake_cs_no_try.dll"), nullptr) << "a DLL beside the program was loaded";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << "wrong error " << GetLastError();
  HMODULE plain = LoadLibraryA("fake_cs_no_try.dll");
  EXPECT_NE(plain, nullptr) << "the program's folder no longer answers a bare name: the check above proves nothing";
  if (plain) FreeLibrary(plain);

  // A system DLL by its bare name is the system folder's.
  char system[MAX_PATH];
  // On success the length excludes the terminator, so it serves below as the length of the path
  // prefix to compare.
  UINT folder = GetSystemDirectoryA(system, sizeof system);
  ASSERT_GT(folder, 0u);
  HMODULE netapi = LoadSystemLibrary("netapi32.dll");
  ASSERT_NE(netapi, nullptr) << "error " << GetLastError();
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(netapi, path, sizeof path);
  // Only the folder part is compared, and without regard to case, as Windows may report the same
  // path in different case. For "C:\Windows\system32" that is the first 19 characters.
  EXPECT_EQ(_strnicmp(path, system, folder), 0) << "loaded from " << std::string(path, length);
  FreeLibrary(netapi);
}

// The load calls as a system with or without the search flags answers them.
struct LoadCalls {
  bool searchFlags = true;
  UINT folderResult = 0;  // what GetSystemDirectoryA answers; 0: the length of "C:\\windows\\system32"
  bool folderFails = false;
  std::string exName, plainName;
  DWORD exFlags = 0;
  int exCalls = 0, plainCalls = 0;
};
// The fakes are plain function pointers without a context argument, so they find the current
// case's record here. It points to a local of the test's loop and must be set before anything is
// called through kFakeLoadApi.
LoadCalls* g_load;
// Only ever compared with null. It stands for no loaded module and must not be handed to the
// system.
const HMODULE kFakeModule = reinterpret_cast<HMODULE>(0x10000);
// Like FakeLoadLibraryA it succeeds for whatever name it gets, so a null result in the test is
// LoadSystemLibrary's own refusal.
HMODULE WINAPI FakeLoadLibraryExA(LPCSTR name, HANDLE, DWORD flags) {
  ++g_load->exCalls;
  g_load->exName = name;
  g_load->exFlags = flags;
  return kFakeModule;
}
HMODULE WINAPI FakeLoadLibraryA(LPCSTR name) {
  ++g_load->plainCalls;
  g_load->plainName = name;
  return kFakeModule;
}
// Keeps the contract of the real function: 0 for failure, the needed size with the terminator (20
// here) when the buffer is too small, otherwise the length without it (19).
UINT WINAPI FakeGetSystemDirectoryA(LPSTR buffer, UINT size) {
  const char folder[] = "C:\\windows\\system32";
  if (g_load->folderFails) return 0;
  // Leaves the buffer unwritten, as the system does with one that is too small. With MAX_PATH + 2
  // the caller must see from the number alone that there is no path to read.
  if (g_load->folderResult) return g_load->folderResult;
  if (size < sizeof folder) return sizeof folder;
  memcpy(buffer, folder, sizeof folder);
  return sizeof folder - 1;
}
bool FakeSearchFlags() { return g_load->searchFlags; }
const CWLibraryLoadApi kFakeLoadApi = {FakeLoadLibraryExA, FakeLoadLibraryA, FakeGetSystemDirectoryA, FakeSearchFlags};

TEST(LoadSystemLibraryTest, SearchFlagWhereKnownElseTheFullSystemPath) {
  // A case expects one of the two loaders or neither. Without the search flags "cfgmgr32.dll" is
  // joined to the system folder and goes to LoadLibraryA; a name that already has a folder goes
  // there unchanged even where the flags are known.
  struct Case {
    const char* what;
    const char* name;
    bool searchFlags;
    bool folderFails;
    UINT folderResult;
    bool loaded;
    const char* exName;     // null: LoadLibraryExA not called
    const char* plainName;  // null: LoadLibraryA not called
  } cases[] = {
      {"search flags known", "cfgmgr32.dll", true, false, 0, true, "cfgmgr32.dll", nullptr},
      {"older system: full path", "cfgmgr32.dll", false, false, 0, true, nullptr,
       "C:\\windows\\system32\\cfgmgr32.dll"},
      {"system folder unknown", "cfgmgr32.dll", false, true, 0, false, nullptr, nullptr},
      {"system folder longer than a path", "comctl32.dll", false, false, MAX_PATH + 2, false, nullptr, nullptr},
      {"name with a folder", "C:\\stand-in\\fake.dll", true, false, 0, true, nullptr, "C:\\stand-in\\fake.dll"},
      {"empty name", "", true, false, 0, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record per case, so call counts and names do not carry over from the one before.
    LoadCalls calls;
    calls.searchFlags = c.searchFlags;
    calls.folderFails = c.folderFails;
    calls.folderResult = c.folderResult;
    g_load = &calls;
    EXPECT_EQ(LoadSystemLibrary(c.name, kFakeLoadApi) != nullptr, c.loaded);
    EXPECT_EQ(calls.exCalls, c.exName ? 1 : 0);
    if (c.exName) {
      EXPECT_EQ(calls.exName, c.exName);
      EXPECT_EQ(calls.exFlags, 0x800u) << "LOAD_LIBRARY_SEARCH_SYSTEM32";
    }
    EXPECT_EQ(calls.plainCalls, c.plainName ? 1 : 0);
    if (c.plainName) {
      EXPECT_EQ(calls.plainName, c.plainName);
    }
  }
  g_load = nullptr;
}

// The base alone: a table with no functions of its own.
class BareTable : public CADllApi {
 public:
  explicit BareTable(const char* name) : CADllApi(name) {}
};

// The kernel32 lookup: the loaded module's own export, typed, and null for what it lacks; it takes
// no reference, so the module's handle count stays as it was.
TEST(Kernel32ProcTest, FindsTheLoadedModulesExportsAndNullOtherwise) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(Kernel32Proc("GetVersion"), GetProcAddress(kernel, "GetVersion"));
  typedef DWORD(WINAPI * GetVersionFn)();
  GetVersionFn getVersion = Kernel32Function<GetVersionFn>("GetVersion");
  ASSERT_NE(getVersion, nullptr);
  EXPECT_EQ(getVersion(), GetVersion());
  EXPECT_EQ(Kernel32Proc("SetupKitNoSuchExport"), nullptr);
  EXPECT_EQ(Kernel32Proc(""), nullptr);
  EXPECT_EQ(Kernel32Proc(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA("kernel32.dll"), kernel);
}

TEST(DllApiTest, TableOfAMissingLibraryHasNoModuleAndFreesNothing) {
  // On the heap, so that the destruction happens at a chosen line, between setting and reading the
  // last error.
  BareTable* table = MemNew<BareTable>(kMissing);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->module, nullptr);
  EXPECT_EQ(table->available, 0);
  // FreeLibrary(null) would fail and set an error.
  SetLastError(0xdeadbeef);
  delete table;
  EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "destruction called the system: error " << GetLastError();
}

TEST(DllApiTest, DestructionReleasesTheTablesOwnReferenceOnly) {
  ASSERT_EQ(GetModuleHandleA(kNoTry), nullptr) << "loaded before the test";
  {
    BareTable table(kNoTry);
    ASSERT_NE(table.module, nullptr);
    // GetModuleHandleA adds no reference, so asking does not keep the module loaded past the
    // table's end.
    EXPECT_EQ(table.module, GetModuleHandleA(kNoTry));
    EXPECT_EQ(table.available, 0) << "the base makes nothing available";
  }
  EXPECT_EQ(GetModuleHandleA(kNoTry), nullptr) << "the table kept its module loaded";

  // Now the test holds a reference of its own: the count goes from 1 to 2 with the table and back
  // to 1. One release too many would unload the module and make the next lookup null.
  HMODULE ours = LoadLibraryA(kNoTry);
  ASSERT_NE(ours, nullptr);
  { BareTable table(kNoTry); }
  EXPECT_EQ(GetModuleHandleA(kNoTry), ours) << "the table freed a reference that was not its own";
  FreeLibrary(ours);
  EXPECT_EQ(GetModuleHandleA(kNoTry), nullptr);
}

class DllApiHeapTest : public LeakCheckTest {};

TEST_F(DllApiHeapTest, DeletingThroughTheBaseDestroysTheTableAndGivesItsBlockBack) {
  // Held through the base pointer on purpose: the delete below has to reach the derived destructor
  // and return the whole block, which the fixture checks by counting live blocks.
  CADllApi* table = MemNew<CWin32CriticalSection>(kNoTry);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(LiveSinceStart(), 1);
  EXPECT_EQ(table->available, 1);
  delete table;
  EXPECT_EQ(GetModuleHandleA(kNoTry), nullptr) << "the derived table's module is still loaded";
}

TEST(CriticalSectionApiTest, KernelHasAllThreeFunctions) {
  CWin32CriticalSection table;
  HMODULE kernel = GetModuleHandleA("kernel32");
  ASSERT_EQ(table.module, kernel);
  EXPECT_EQ(table.available, 1);
  // Function pointers of different types cannot be compared directly, so both sides are converted
  // to void*.
  EXPECT_EQ(reinterpret_cast<void*>(table.InitializeCriticalSectionAndSpinCount),
            reinterpret_cast<void*>(GetProcAddress(kernel, "InitializeCriticalSectionAndSpinCount")));
  EXPECT_EQ(reinterpret_cast<void*>(table.SetCriticalSectionSpinCount),
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetCriticalSectionSpinCount")));
  EXPECT_EQ(reinterpret_cast<void*>(table.TryEnterCriticalSection),
            reinterpret_cast<void*>(GetProcAddress(kernel, "TryEnterCriticalSection")));
}

TEST(CriticalSectionApiTest, AvailabilityFollowsTheRequiredFunctionsInOrder) {
  // Only the first two functions are required. Without Try the table is available with a null
  // pointer; without Set the Init pointer stays filled in although the table is unavailable;
  // without Init the lookup stops at once and all three stay null.
  struct Case {
    const char* dll;
    bool available;
    bool hasInit, hasSet, hasTry;  // TryEnterCriticalSection is not looked up after a missing Set
  } cases[] = {
      {kNoTry, true, true, true, false},
      {kNoSet, false, true, false, false},
      {kNoInit, false, false, false, false},
      {kMissing, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    CWin32CriticalSection table(c.dll);
    // Compares addresses, not text.
    EXPECT_EQ(table.module != nullptr, c.dll != kMissing);
    EXPECT_EQ(table.available, c.available ? 1 : 0);
    EXPECT_EQ(table.InitializeCriticalSectionAndSpinCount != nullptr, c.hasInit);
    EXPECT_EQ(table.SetCriticalSectionSpinCount != nullptr, c.hasSet);
    EXPECT_EQ(table.TryEnterCriticalSection != nullptr, c.hasTry);
    if (c.hasInit) {
      EXPECT_EQ(reinterpret_cast<void*>(table.InitializeCriticalSectionAndSpinCount),
                reinterpret_cast<void*>(GetProcAddress(table.module, "InitializeCriticalSectionAndSpinCount")));
    }
  }
}

// Through an available table with the spin count; when that initialisation fails, the plain one
// still gives a working section.
TEST(InitCriticalSectionSpinTest, GoesThroughTheAvailableTableWithTheSpinCountAndSurvivesItsFailure) {
  for (BOOL fails : {FALSE, TRUE}) {
    SCOPED_TRACE(fails ? "the spin-count initialisation fails" : "it succeeds");
    CWin32CriticalSection table(kNoTry);
    ASSERT_EQ(table.available, 1);
    FakeProbe probe(table.module);
    ASSERT_TRUE(probe.Complete());
    probe.failInit(fails);
    PatternedSection s;
    EXPECT_EQ(InitCriticalSectionSpin(&s.section, kSpinCount, table), &s.section);
    EXPECT_EQ(probe.initCalls(), 1u);
    EXPECT_EQ(probe.lastSpinCount(), kSpinCount);
    ExpectWorkingSection(s.section);
    probe.failInit(FALSE);
  }
}

TEST(InitCriticalSectionSpinTest, UnavailableTableFallsBackToThePlainInitialisation) {
  // fake_cs_no_set exports the spin-count initialisation, but its table is unavailable.
  for (const char* dll : {kNoInit, kNoSet}) {
    SCOPED_TRACE(dll);
    CWin32CriticalSection table(dll);
    ASSERT_EQ(table.available, 0);
    FakeProbe probe(table.module);
    ASSERT_TRUE(probe.Complete());
    probe.failInit(FALSE);
    PatternedSection s;
    EXPECT_EQ(InitCriticalSectionSpin(&s.section, kSpinCount, table), &s.section);
    // With fake_cs_no_set the Init pointer is not null, so the choice must rest on the table's
    // available field and not on the pointer.
    EXPECT_EQ(probe.initCalls(), 0u) << "called through an unavailable table";
    ExpectWorkingSection(s.section);
  }
  // Handled outside the loop because there is no module here from which a probe could be built.
  CWin32CriticalSection missing(kMissing);
  PatternedSection s;
  EXPECT_EQ(InitCriticalSectionSpin(&s.section, kSpinCount, missing), &s.section);
  ExpectWorkingSection(s.section);
}


TEST(InitCriticalSectionSpinTest, NullSectionGivesNullWithoutACall) {
  CWin32CriticalSection table(kNoTry);
  FakeProbe probe(table.module);
  ASSERT_TRUE(probe.Complete());
  probe.failInit(FALSE);
  EXPECT_EQ(InitCriticalSectionSpin(nullptr, kSpinCount, table), nullptr);
  // The null section is turned away before the table is used, even though this table is available.
  EXPECT_EQ(probe.initCalls(), 0u);
}

TEST(InitCriticalSectionSpinTest, ProcessWideTableGivesAWorkingSection) {
  PatternedSection s;
  EXPECT_EQ(InitCriticalSectionSpin(&s.section, kSpinCount), &s.section);
  ExpectWorkingSection(s.section);
}

TEST(ProcessTableTest, CriticalSectionAccessorGivesOneAvailableTable) {
  CWin32CriticalSection& first = GetCriticalSectionApi();
  CWin32CriticalSection& second = GetCriticalSectionApi();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.module, GetModuleHandleA("kernel32"));
  EXPECT_EQ(first.available, 1);
}

// A process-wide table on a stand-in, counting its constructions.
int g_countingConstructions = 0;
// ProcessTable is asked for by type, so a type of its own gives this test a table that nobody else
// has built.
class CountingTable : public CWin32CriticalSection {
 public:
  CountingTable() : CWin32CriticalSection(kNoSet) { ++g_countingConstructions; }
};

TEST(ProcessTableTest, BuildsAndLoadsOnceAtTheFirstCall) {
  // Still zero after program start: the table is built by the first call and not during static
  // initialisation.
  ASSERT_EQ(g_countingConstructions, 0);
  CountingTable& first = ProcessTable<CountingTable>();
  CountingTable& second = ProcessTable<CountingTable>();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(g_countingConstructions, 1);
  EXPECT_EQ(first.module, GetModuleHandleA(kNoSet));
  EXPECT_EQ(first.available, 0) << "a table found unavailable stays so";
}

// table_exit_probe.exe, beside this program, builds a process-wide table on a stand-in and checks
// from its own exit list that the table's destruction freed the module.
TEST(ProcessTableTest, ExitListFreesTheModule) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
  ASSERT_GT(length, 0u);
  std::string probe(path, length);
  // Keeps everything up to and including the last backslash: "C:\t\tests.exe" becomes
  // "C:\t\table_exit_probe.exe".
  probe.replace(probe.find_last_of('\\') + 1, std::string::npos, "table_exit_probe.exe");

  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Needs a process of its own, because this program's exit list runs only after the tests have
  // reported.
  ASSERT_TRUE(CreateProcessA(probe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      << probe << ": error " << GetLastError();
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  // Preset to a value other than 0, so that a failed query cannot pass for success.
  DWORD exitCode = 0xdeadbeef;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(exitCode, 0u) << "1: module not loaded, 2: still loaded after the exit list, 3: exit list not run";
}
}  // namespace

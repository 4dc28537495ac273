// Gathering the system answers behind the Windows version record.
#include <string.h>
#include <windows.h>

#include "base/dll.h"
#include "base/first_use.h"
#include "base/regkey.h"
#include "base/system_facts.h"
#include "os/boot_env.h"
#include "os/win_version.h"

namespace {
const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const int kMetricServerR2 = 89;    // SM_SERVERR2
const DWORD kExtendedQuerySize = 156, kPlainQuerySize = 148;

// DLLVERSIONINFO as DllGetVersion fills it.
struct DllVersionInfo {
  DWORD size;
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform;
};
typedef HRESULT(CALLBACK* DllGetVersionFn)(DllVersionInfo* info);
typedef void(WINAPI* GetNativeSystemInfoFn)(LPSYSTEM_INFO info);
typedef BOOL(WINAPI* IsWow64Process2Fn)(HANDLE process, USHORT* processMachine, USHORT* nativeMachine);

bool ReadNumber(CWRegKey& key, const char* name, uint32_t* value) {
  uint32_t size = sizeof(*value);
  return key.ReadValueA(name, value, size);
}

// text holds kVersionValueTextSize bytes and is terminated whatever the value held.
bool ReadText(CWRegKey& key, const char* name, char* text) {
  uint32_t size = kVersionValueTextSize;
  bool read = key.ReadValueA(name, text, size);
  text[kVersionValueTextSize - 1] = 0;
  if (!read) text[0] = 0;
  return read;
}

// One buffer of the extended size serves both queries. Clearing it again before each leaves no
// trace of a failed first attempt, and the extended fields stay zero after a plain query.
bool QueryVersion(DWORD size, OSVERSIONINFOEXA* query) {
  memset(query, 0, sizeof(*query));
  query->dwOSVersionInfoSize = size;
  return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(query)) != FALSE;
}

}  // namespace

// The minor comes before the major in the parameters, and either pointer may be null.
bool GetDllVersion(const char* fileName, uint32_t* minor, uint32_t* major) {
  HMODULE module = LoadSystemLibrary(fileName);
  if (!module) return false;
  bool known = false;
  auto getVersion = ProcAs<DllGetVersionFn>(GetProcAddress(module, "DllGetVersion"));
  if (getVersion) {
    DllVersionInfo version = {};
    // DllGetVersion uses the size to tell which form of the structure the caller passed, so it is
    // set before the call.
    version.size = sizeof(version);
    if (SUCCEEDED(getVersion(&version))) {
      if (minor) *minor = version.minor;
      if (major) *major = version.major;
      known = true;
    }
  }
  // Freed only after the last call into the library; the numbers are already copied out.
  FreeLibrary(module);
  return known;
}

void ReadVersionRegistry(CAWinVersionRegistry* values) {
  memset(values, 0, sizeof(*values));
  CWRegKey key;
  // The process's WOW64 answer does not change: the platform facts' is the one IsWow64 would give.
  const uint32_t view = GetSystemFacts().isWow64 ? static_cast<uint32_t>(kRegKeyView64) : 0u;
  if (!key.OpenA(HKEY_LOCAL_MACHINE, kCurrentVersionKey, kRegKeyValuesOnly | view)) return;
  values->keyOpened = 1;
  values->hasMajorNumber = ReadNumber(key, "CurrentMajorVersionNumber", &values->majorNumber);
  values->hasMinorNumber = ReadNumber(key, "CurrentMinorVersionNumber", &values->minorNumber);
  values->hasCurrentVersion = ReadText(key, "CurrentVersion", values->currentVersion);
  values->hasBuildNumber = ReadText(key, "CurrentBuildNumber", values->buildNumber);
  values->hasCsdVersion = ReadText(key, "CSDVersion", values->csdVersion);
}

void GatherArchAnswers(const CWBootEnvApi& api, const CASystemFacts& platform, CAArchAnswers* answers) {
  memset(answers, 0, sizeof(*answers));
  answers->processIs64Bit = sizeof(void*) == 8;
  answers->isWow64 = platform.isWow64;
  if (auto isWow64Process2 = ProcAs<IsWow64Process2Fn>(api.getKernelProc("IsWow64Process2"))) {
    USHORT process = 0, native = 0;
    if (isWow64Process2(GetCurrentProcess(), &process, &native)) {
      answers->hasWow64Process2 = 1;
      answers->processMachine = process;
      answers->nativeMachine = native;
    }
  }
  SYSTEM_INFO system = {};
  if (auto getNative = ProcAs<GetNativeSystemInfoFn>(api.getKernelProc("GetNativeSystemInfo"))) {
    getNative(&system);
    answers->hasNativeSystemInfo = 1;
    answers->processorArchitecture = system.wProcessorArchitecture;
  } else if (auto getSystem = ProcAs<GetNativeSystemInfoFn>(api.getKernelProc("GetSystemInfo"))) {
    getSystem(&system);
    answers->processorArchitecture = system.wProcessorArchitecture;
  }
}

void GatherWinVersionParts(CAWinVersionAnswers* answers, uint32_t parts) {
  if ((parts & kWinVersionBootEnv) && AnswersShowNT(*answers)) {
    answers->isUefi = IsUefiFirmware();
    answers->isWinPE = IsWinPE();
  }
  if (parts & kWinVersionComctl)
    answers->hasComctlVersion = GetDllVersion("comctl32.dll", &answers->comctlMinor, &answers->comctlMajor);
  if (parts & kWinVersionArch) GatherArchAnswers(Win32BootEnvApi(), answers->platform, &answers->arch);
}

void GatherWinVersionAnswers(CAWinVersionAnswers* answers, uint32_t parts) {
  memset(answers, 0, sizeof(*answers));
  OSVERSIONINFOEXA query;
  if (QueryVersion(kExtendedQuerySize, &query)) {
    answers->querySize = kExtendedQuerySize;
  } else if (QueryVersion(kPlainQuerySize, &query)) {
    answers->querySize = kPlainQuerySize;
  }
  if (answers->querySize) {
    answers->platformId = query.dwPlatformId;
    answers->major = query.dwMajorVersion;
    answers->minor = query.dwMinorVersion;
    answers->build = query.dwBuildNumber;
    memcpy(answers->csdVersion, query.szCSDVersion, sizeof(answers->csdVersion));
    answers->csdVersion[kServicePackTextSize - 1] = 0;
    answers->spMajor = query.wServicePackMajor;
    answers->spMinor = query.wServicePackMinor;
    answers->suiteMask = query.wSuiteMask;
    answers->productType = query.wProductType;
  } else {
    answers->versionWord = GetVersion();
  }

  answers->platform = GetSystemFacts();
  if (AnswersNeedRegistryRefinement(*answers)) ReadVersionRegistry(&answers->registry);
  GatherWinVersionParts(answers, parts);
  if (AnswersNeedServer2003Facts(*answers)) {
    answers->serverR2Metric = GetSystemMetrics(kMetricServerR2);
    // GetNativeSystemInfo's, or GetSystemInfo's where it is missing, as the processor questions ask it.
    if (!(parts & kWinVersionArch)) GatherArchAnswers(Win32BootEnvApi(), answers->platform, &answers->arch);
    answers->nativeArchitecture = answers->arch.processorArchitecture;
  }
}

namespace {
CAWinVersionInfo g_record;
bool g_recordBuilt = false;
// The parts of g_record built (kWinVersion* bits), and those a thread has begun to build. A part's
// fields are written before its bit is set in g_partsBuilt, with release order.
uint32_t g_partsBuilt = 0;
uint32_t g_partsClaimed = 0;
uint32_t g_partBuilder[3] = {};  // the thread that builds each part, while it does

void BuildPart(uint32_t part) {
  uint32_t& builder = g_partBuilder[__builtin_ctz(part)];
  if (__atomic_load_n(&g_partsBuilt, __ATOMIC_ACQUIRE) & part) return;
  if (__atomic_fetch_or(&g_partsClaimed, part, __ATOMIC_ACQ_REL) & part) {
    // Another thread asks the system: its answers are the ones every reader gets. A call made by
    // the builder itself while it builds sees the part's fields still 0, as the record's first
    // build does.
    if (__atomic_load_n(&builder, __ATOMIC_RELAXED) == GetCurrentThreadId()) return;
    // Sleep(1) rather than Sleep(0): the builder may run at a lower priority than this thread.
    while (!(__atomic_load_n(&g_partsBuilt, __ATOMIC_ACQUIRE) & part)) Sleep(1);
    return;
  }
  __atomic_store_n(&builder, static_cast<uint32_t>(GetCurrentThreadId()), __ATOMIC_RELAXED);
  CAWinVersionAnswers answers;
  memset(&answers, 0, sizeof(answers));
  answers.platform = g_record.platform;
  GatherWinVersionParts(&answers, part);
  ComposeWinVersionParts(answers, part, &g_record);
  __atomic_store_n(&builder, 0u, __ATOMIC_RELAXED);
  __atomic_fetch_or(&g_partsBuilt, part, __ATOMIC_RELEASE);
}
}  // namespace

const CAWinVersionInfo& GetWinVersionInfoWith(uint32_t parts) {
  SETUPKIT_FIRST_USE("the Windows version record");
  // Marked first: a call made while the record is being built sees the zero-filled record.
  if (!g_recordBuilt) {
    SETUPKIT_FIRST_USE_BUILD();
    g_recordBuilt = true;
    // The record keeps all that its readers need (the service-pack text and the platform facts
    // included): the answers are not kept.
    CAWinVersionAnswers answers;
    GatherWinVersionAnswers(&answers, 0);
    ComposeWinVersionInfo(answers, &g_record, 0);
  }
  for (uint32_t part = kWinVersionBootEnv; part <= kWinVersionArch; part <<= 1)
    if (parts & part) BuildPart(part);
  return g_record;
}

const CAWinVersionInfo& GetWinVersionInfo() { return GetWinVersionInfoWith(kWinVersionWhole); }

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

bool QueryVersion(DWORD size, OSVERSIONINFOEXA* query) {
  memset(query, 0, sizeof(*query));
  query->dwOSVersionInfoSize = size;
  return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(query)) != FALSE;
}

uint16_t NativeArchitecture() {
  SYSTEM_INFO system = {};
  auto getNative = Kernel32Function<GetNativeSystemInfoFn>("GetNativeSystemInfo");
  if (getNative) {
    getNative(&system);
  } else {
    GetSystemInfo(&system);
  }
  return system.wProcessorArchitecture;
}
}  // namespace

bool GetDllVersion(const char* fileName, uint32_t* minor, uint32_t* major) {
  HMODULE module = LoadSystemLibrary(fileName);
  if (!module) return false;
  bool known = false;
  auto getVersion = ProcAs<DllGetVersionFn>(GetProcAddress(module, "DllGetVersion"));
  if (getVersion) {
    DllVersionInfo version = {};
    version.size = sizeof(version);
    if (SUCCEEDED(getVersion(&version))) {
      if (minor) *minor = version.minor;
      if (major) *major = version.major;
      known = true;
    }
  }
  FreeLibrary(module);
  return known;
}

void ReadVersionRegistry(CAWinVersionRegistry* values) {
  memset(values, 0, sizeof(*values));
  CWRegKey key;
  const uint32_t view = IsWow64() ? static_cast<uint32_t>(kRegKeyView64) : 0u;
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

void GatherWinVersionAnswers(CAWinVersionAnswers* answers) {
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
  if (AnswersShowNT(*answers)) {
    answers->isUefi = IsUefiFirmware();
    answers->isWinPE = IsWinPE();
    answers->serverR2Metric = GetSystemMetrics(kMetricServerR2);
    answers->nativeArchitecture = NativeArchitecture();
  }
  answers->hasComctlVersion = GetDllVersion("comctl32.dll", &answers->comctlMinor, &answers->comctlMajor);
  GatherArchAnswers(Win32BootEnvApi(), answers->platform, &answers->arch);
}

const CAWinVersionInfo& GetWinVersionInfo() {
  static CAWinVersionInfo record;
  static bool built = false;
  SETUPKIT_FIRST_USE("the Windows version record");
  // Marked first: a call made while the record is being built sees the zero-filled record.
  if (!built) {
    SETUPKIT_FIRST_USE_BUILD();
    built = true;
    // The record keeps all that its readers need (the service-pack text and the platform facts
    // included): the answers are not kept.
    CAWinVersionAnswers answers;
    GatherWinVersionAnswers(&answers);
    ComposeWinVersionInfo(answers, &record);
  }
  return record;
}

// The machine description gathered from the running Windows, WMI and the firmware area.
#include "machine/system_info_win32.h"

#include <string.h>

#include <new>

#include "base/first_use.h"
#include "base/mem.h"
#include "base/regkey.h"
#include "base/str.h"
#include "machine/firmware.h"

namespace {
const char kProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
const char kProcessorName[] = "ProcessorNameString";
const char kProcessorVendor[] = "VendorIdentifier";
const char kProcessorSpeed[] = "~MHz";
const DWORD kMemoryStatusExSize = 64;
// The size is passed to the system in dwLength, so a structure packed differently must stop the
// build.
static_assert(sizeof(MEMORYSTATUSEX) == kMemoryStatusExSize, "MEMORYSTATUSEX as the system defines it");

typedef BOOL(WINAPI* GlobalMemoryStatusExFn)(LPMEMORYSTATUSEX status);

BOOL WINAPI GlobalMemoryStatusExOnce(LPMEMORYSTATUSEX status) {
  static const GlobalMemoryStatusExFn function = Kernel32Function<GlobalMemoryStatusExFn>("GlobalMemoryStatusEx");
  return function ? function(status) : FALSE;
}

void ReadProcessor(char* name, uint32_t size, uint32_t* speedMHz) {
  ReadProcessorValues(HKEY_LOCAL_MACHINE, kProcessorKey, name, size, speedMHz);
}

// The description reads the name and the version numbers: the record's parts built on demand are
// not asked for.
const CAWinVersionInfo& VersionNumbersAndName() { return GetWinVersionInfoWith(0); }

const CWSystemInfoApi kWin32Api = {VersionNumbersAndName, GetSystemInfo, GlobalMemoryStatusExOnce, GlobalMemoryStatus,
                                   ReadProcessor};

// A value's bytes as text into name, cut to size and terminated; false when it cannot be read.
bool ReadText(CWRegKey& key, const char* value, char* name, uint32_t size) {
  // Registry text may lack a terminator, so the bytes are read aside, cut to size - 1 and
  // terminated here. The size must be at least 1, which ReadProcessorValues ensures.
  CABuffer buffer(kProcessorNameSize);
  if (!buffer.data || !key.QueryValueA(value, buffer)) return false;
  uint32_t length = buffer.size < size - 1 ? buffer.size : size - 1;
  memcpy(name, buffer.data, length);
  name[length] = 0;
  return true;
}

// The identity queries on one connection; the first failing query ends the load (the rest are not asked).
struct CAIdentityQueries {
  CAWmiServices* wmi;
  HRESULT failure;
};

bool QueryIdentity(void* context, const char* className, const char* property, char16_t* text, uint32_t size) {
  CAIdentityQueries& queries = *static_cast<CAIdentityQueries*>(context);
  if (FAILED(queries.failure)) return false;
  HRESULT hr = S_OK;
  const bool found = queries.wmi->QueryFirstText(className, property, text, size, &hr);
  if (FAILED(hr)) queries.failure = hr;
  return found;
}

// The identity load as a WMI job: its texts live in the job, so that a load abandoned to its worker
// never writes into the caller's.
class CAIdentityJob : public CAWmiJob {
 public:
  char16_t identity[kIdentityCount][kIdentitySize];

  HRESULT Run(const CWComApi& api, CAComSecurity security, const CAWmiDeadline& deadline) override {
    HRESULT hr = S_OK;
    smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kWmiCimv2Namespace, &hr, api, security, deadline);
    if (!wmi) return FAILED(hr) ? hr : E_NOINTERFACE;
    CAIdentityQueries queries = {wmi.get(), S_OK};
    FillIdentityTexts(identity, QueryIdentity, &queries);
    return queries.failure;
  }
};
}  // namespace

const CWSystemInfoApi& Win32SystemInfoApi() { return kWin32Api; }

// Outputs are cleared first, so a missing key or value leaves an empty name and speed 0. Without a
// name buffer it returns before reading the speed.
void ReadProcessorValues(HKEY root, const char* path, char* name, uint32_t size, uint32_t* speedMHz) {
  if (speedMHz) *speedMHz = 0;
  if (!name || size == 0) return;
  name[0] = 0;
  CWRegKey key;
  if (!key.OpenA(root, path, 0)) return;
  // The vendor text is tried only when the name value cannot be read, not when it is empty.
  if (!ReadText(key, kProcessorName, name, size)) ReadText(key, kProcessorVendor, name, size);
  CABuffer speed(sizeof(uint32_t));
  // Only a value of exactly four bytes is taken as the speed; its registry type is not examined.
  if (speedMHz && speed.data && key.QueryValueA(kProcessorSpeed, speed) && speed.size == sizeof(uint32_t))
    memcpy(speedMHz, speed.data, sizeof(uint32_t));
}

// Every system call goes through api, so a caller can supply other answers. The description comes
// last because BuildDescription reads the processor count and memory stored before it.
CVSystemInfoWin32::CVSystemInfoWin32(const CWSystemInfoApi& api) {
  const CAWinVersionInfo& version = api.getVersion();
  StrCopyW(osName, version.name, kSystemTextSize);
  osVersion = {version.major, version.minor, version.spMajor};

  SYSTEM_INFO system;
  memset(&system, 0, sizeof(system));
  api.GetSystemInfo(&system);
  processorCount = system.dwNumberOfProcessors;

  MEMORYSTATUSEX memory;
  memset(&memory, 0, sizeof(memory));
  // The system call fails unless dwLength holds the structure's size beforehand.
  memory.dwLength = kMemoryStatusExSize;
  if (api.GlobalMemoryStatusEx(&memory)) totalMemory = memory.ullTotalPhys;
  // Covers both a failed call and one that reported no memory.
  if (totalMemory == 0) {
    MEMORYSTATUS oldMemory;
    memset(&oldMemory, 0, sizeof(oldMemory));
    api.GlobalMemoryStatus(&oldMemory);
    totalMemory = oldMemory.dwTotalPhys;
  }

  char name[kProcessorNameSize];
  uint32_t speed = 0;
  name[0] = 0;
  api.readProcessor(name, sizeof(name), &speed);
  name[sizeof(name) - 1] = 0;
  BuildDescription(name, speed);
}

bool CVSystemInfoWin32::LoadIdentityStrings() {
  identityFailure = LoadWmiIdentityTexts(identity);
  return identityFailure == kWmiAnswered;
}

// The leading :: selects the free function; without it the member would call itself without end.
uint32_t CVSystemInfoWin32::ReadFirmwareArea(void* buffer, uint32_t size) { return ::ReadFirmwareArea(buffer, size); }

CAWmiOutcome LoadWmiIdentityTexts(char16_t (*identity)[kIdentitySize], CAComSite& site) {
  if (!identity) return kWmiUnavailable;
  CAIdentityJob* job = new CAIdentityJob();
  if (!job) return kWmiUnavailable;
  const HRESULT hr = RunWmiJob(job, site);
  if (SUCCEEDED(hr)) memcpy(identity, job->identity, sizeof(job->identity));
  job->Release();
  return WmiOutcomeOf(hr);
}

CVSystemInfoWin32& GetMachineDescription() {
  alignas(CVSystemInfoWin32) static unsigned char storage[sizeof(CVSystemInfoWin32)];
  static CVSystemInfoWin32* instance = nullptr;
  SETUPKIT_FIRST_USE("the machine description");
  if (!instance) {
    SETUPKIT_FIRST_USE_BUILD();
    instance = new (storage) CVSystemInfoWin32();
  }
  return *instance;
}

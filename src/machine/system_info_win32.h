// The machine description of the running Windows: the process-wide object and what it gathers from.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "machine/system_info.h"
#include "os/win_version.h"
#include "wmi/wmi_client.h"

// The system's answers the description is gathered from, so tests can stand in for another
// machine. Win32SystemInfoApi() gives the real ones.
struct CWSystemInfoApi {
  const CAWinVersionInfo& (*getVersion)();
  void(WINAPI* GetSystemInfo)(LPSYSTEM_INFO info);
  // The system's is looked up in kernel32 once per process; where it is missing the call fails.
  BOOL(WINAPI* GlobalMemoryStatusEx)(LPMEMORYSTATUSEX status);
  void(WINAPI* GlobalMemoryStatus)(LPMEMORYSTATUS status);
  // The first processor's name and speed in MHz; an empty name and 0 for what cannot be read.
  void (*readProcessor)(char* name, uint32_t size, uint32_t* speedMHz);
};
const CWSystemInfoApi& Win32SystemInfoApi();

enum : uint32_t { kProcessorNameSize = 260 };

// The machine description on Win32: the cheap facts gathered at construction, the identity texts
// from WMI (ROOT\CIMV2) and the firmware area through GetFirmwareApi or GetNativeApi.
class CVSystemInfoWin32 : public CVSystemInfoImp {
 public:
  CVSystemInfoWin32() : CVSystemInfoWin32(Win32SystemInfoApi()) {}
  explicit CVSystemInfoWin32(const CWSystemInfoApi& api);

  // False, texts untouched and identityFailure set, when WMI failed or did not answer in time.
  bool LoadIdentityStrings() override;
  uint32_t ReadFirmwareArea(void* buffer, uint32_t size) override;
};

// The one object of the process, built in static storage at the first call (which must not race
// with another: base/first_use.h) and never destroyed.
CVSystemInfoWin32& GetMachineDescription();

// The first processor's values under root\path: ProcessorNameString, else VendorIdentifier (any
// value type, cut to size and terminated; empty when neither can be read) and ~MHz (0 when it
// cannot be read as 4 bytes).
void ReadProcessorValues(HKEY root, const char* path, char* name, uint32_t size, uint32_t* speedMHz);

// The eight identity texts from WMI through site, UTF-16 as WMI gives them, as a WMI job (RunWmiJob:
// under its bound, on a thread of its own): kWmiAnswered with all eight filled; otherwise the texts
// are untouched and the outcome says why (no connection, a query that failed or ended short, no
// answer in time).
CAWmiOutcome LoadWmiIdentityTexts(char16_t (*identity)[kIdentitySize], CAComSite& site = ProcessComSite());

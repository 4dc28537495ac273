// The system calls behind the volume facts on the running Windows.
#include <windows.h>

#include "base/dll.h"
#include "base/file.h"
#include "volumes/volume_api.h"
#include "volumes/volume_facts.h"

namespace {
const uint32_t kGetVolumeDiskExtents = 0x00560000;  // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS
const uint32_t kControlFailed = 0xFFFFFFFFu;

typedef BOOL(WINAPI* GetVolumePathNameWFn)(LPCWSTR path, LPWSTR volumePath, DWORD length);
typedef UINT(WINAPI* GetSystemWindowsDirectoryWFn)(LPWSTR folder, UINT length);

// char16_t and the Windows wide character are both 16-bit units, so the cast changes only the
// type; no text is converted or copied.
LPWSTR Wide(char16_t* text) { return reinterpret_cast<LPWSTR>(text); }
LPCWSTR Wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }


bool VolumeInformation(const char16_t* root, char16_t* label, uint32_t labelUnits, uint32_t* serial, uint32_t* flags,
                       char16_t* fileSystem, uint32_t fileSystemUnits) {
  // The answers go to locals first, so *serial and *flags keep their values when the call fails.
  DWORD number = 0, longestName = 0, features = 0;
  if (!GetVolumeInformationW(Wide(root), Wide(label), labelUnits, &number, &longestName, &features, Wide(fileSystem),
                             fileSystemUnits))
    return false;
  *serial = number;
  *flags = features;
  return true;
}

bool DiskFreeSpace(const char16_t* root, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
  ULARGE_INTEGER available, all, free;
  if (!GetDiskFreeSpaceExW(Wide(root), &available, &all, &free)) return false;
  *freeToCaller = available.QuadPart;
  *total = all.QuadPart;
  *totalFree = free.QuadPart;
  return true;
}

uint32_t DiskExtents(const char16_t* devicePath, void* buffer, uint32_t bytes, uint32_t* error) {
  CWFile device(devicePath, kFileControlOnly);
  if (device.error) {
    *error = device.error;
    return kControlFailed;
  }
  // device.error is read only after a failed control call; any other answer sets *error to 0, so a
  // caller can test either the returned count or the error.
  const uint32_t got = device.Control(kGetVolumeDiskExtents, nullptr, 0, buffer, bytes);
  *error = got == kControlFailed ? device.error : 0;
  return got;
}

bool VolumePathName(const char16_t* path, char16_t* volumePath, uint32_t units) {
  static GetVolumePathNameWFn get = Kernel32Function<GetVolumePathNameWFn>("GetVolumePathNameW");
  return get && get(Wide(path), Wide(volumePath), units);
}

bool VolumeNameForMountPoint(const char16_t* mountPoint, char16_t* volumeName, uint32_t units) {
  const CW2KVolumeApi& volumes = GetW2KVolumeApi();
  return volumes.available && volumes.GetVolumeNameForVolumeMountPointW(Wide(mountPoint), Wide(volumeName), units);
}

bool DosDeviceTarget(const char16_t* drive, char16_t* target, uint32_t units) {
  return QueryDosDeviceW(Wide(drive), Wide(target), units) != 0;
}

uint32_t WindowsDirectory(char16_t* folder, uint32_t units) {
  // The system's folder, not the per-user one a terminal server gives GetWindowsDirectoryW.
  static GetSystemWindowsDirectoryWFn system =
      Kernel32Function<GetSystemWindowsDirectoryWFn>("GetSystemWindowsDirectoryW");
  return system ? system(Wide(folder), units) : GetWindowsDirectoryW(Wide(folder), units);
}


const CWVolumeFactsApi kWin32Api = {VolumeInformation,       DiskFreeSpace,   DiskExtents,      VolumePathName,
                                    VolumeNameForMountPoint, DosDeviceTarget, WindowsDirectory, SetCallerErrorMode};
}  // namespace

const CWVolumeFactsApi& Win32VolumeFactsApi() { return kWin32Api; }

bool GatherVolumeFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts) {
  return GatherVolumeFacts(volumes, facts, kWin32Api);
}

// The system calls of the volume enumeration on the running Windows.
#include <string.h>
#include <windows.h>

#include "base/file.h"
#include "base/native_api.h"
#include "base/regkey.h"
#include "base/win_wide.h"
#include "volumes/volume_api.h"
#include "volumes/volumes.h"

namespace {
// Adapts Windows calls to the function table CWNTVolumesApi, so that the enumeration handles only
// plain integers, char16_t texts and opaque handles. System handles pass through as the same bits,
// while a registry key is a heap object behind the same handle type, so each handle must go back
// to the close function of its own kind. The adapters that call through the three function tables
// do not test available themselves; callers ask the availability functions first.
const ACCESS_MASK kDirectoryQueryAccess = 0x20001;  // READ_CONTROL | DIRECTORY_QUERY

// The layout NtQueryDirectoryObject writes: one record per entry, names after the records.
struct DirectoryRecord {
  UNICODE_STRING name;
  UNICODE_STRING typeName;
};

// Only INVALID_HANDLE_VALUE counts as failure here; a null handle comes out as 0, not as
// kNoVolumeHandle.
CWVolumeHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoVolumeHandle : reinterpret_cast<CWVolumeHandle>(handle);
}
HANDLE ToHandle(CWVolumeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool VolumeApiAvailable() { return GetW2KVolumeApi().available; }
bool PathNamesApiAvailable() { return GetXPVolumeApi().available; }
bool NativeApiAvailable() { return GetNativeApi().available; }

CWVolumeHandle FindFirstVolume(char16_t* volumeName, uint32_t capacity) {
  return FromHandle(GetW2KVolumeApi().FindFirstVolumeW(AsWide(volumeName), capacity));
}
bool FindNextVolume(CWVolumeHandle search, char16_t* volumeName, uint32_t capacity) {
  return GetW2KVolumeApi().FindNextVolumeW(ToHandle(search), AsWide(volumeName), capacity);
}
void FindVolumeClose(CWVolumeHandle search) { GetW2KVolumeApi().FindVolumeClose(ToHandle(search)); }

bool GetVolumePathNames(const char16_t* volumeName, char16_t* names, uint32_t capacity, uint32_t* length) {
  DWORD returned = 0;
  // The length is passed on even when the call fails, because with too small a buffer it tells the
  // capacity to retry with.
  BOOL done = GetXPVolumeApi().GetVolumePathNamesForVolumeNameW(AsWide(volumeName), AsWide(names), capacity, &returned);
  *length = returned;
  return done;
}
bool GetVolumeNameForMountPoint(const char16_t* mountPoint, char16_t* volumeName, uint32_t capacity) {
  return GetW2KVolumeApi().GetVolumeNameForVolumeMountPointW(AsWide(mountPoint), AsWide(volumeName), capacity);
}

CWVolumeHandle FindFirstMountPoint(const char16_t* volumeName, char16_t* mountPoint, uint32_t capacity) {
  return FromHandle(GetW2KVolumeApi().FindFirstVolumeMountPointW(AsWide(volumeName), AsWide(mountPoint), capacity));
}
bool FindNextMountPoint(CWVolumeHandle search, char16_t* mountPoint, uint32_t capacity) {
  return GetW2KVolumeApi().FindNextVolumeMountPointW(ToHandle(search), AsWide(mountPoint), capacity);
}
void FindMountPointClose(CWVolumeHandle search) { GetW2KVolumeApi().FindVolumeMountPointClose(ToHandle(search)); }

uint32_t LogicalDrives() { return GetLogicalDrives(); }
uint32_t DriveType(const char16_t* path) { return GetDriveTypeW(AsWide(path)); }

bool SymbolicLink(const char16_t* path, char16_t* target, uint16_t capacityBytes) {
  return QuerySymbolicLinkTarget(path, target, capacityBytes);
}

int32_t OpenDirectory(const char16_t* path, CWVolumeHandle* directory) {
  CWNTNativeApi& api = GetNativeApi();
  HANDLE handle = nullptr;
  // The status alone tells whether the open worked: directory is written either way, and a failure
  // is not turned into kNoVolumeHandle.
  NTSTATUS status = OpenNtObject(&handle, api.NtOpenDirectoryObject, path, kDirectoryQueryAccess, api);
  *directory = reinterpret_cast<CWVolumeHandle>(handle);
  return status;
}

int32_t QueryDirectory(CWVolumeHandle directory, void* buffer, uint32_t bytes, bool restart, uint32_t* context,
                       CANtDirectoryEntry* entry) {
  // The position goes in and comes back through context, so the next call without restart
  // continues after this entry.
  ULONG position = *context;
  ULONG returned = 0;
  NTSTATUS status =
      GetNativeApi().NtQueryDirectoryObject(ToHandle(directory), buffer, bytes, TRUE, restart, &position, &returned);
  *context = position;
  // Failures and warnings are negative, such as 0x8000001A at the end of the directory; entry then
  // stays untouched.
  if (status >= 0 && bytes >= sizeof(DirectoryRecord)) {
    const DirectoryRecord* record = static_cast<const DirectoryRecord*>(buffer);
    // The name is not copied: it lies in the caller's buffer and lasts only until that buffer is
    // reused.
    entry->name = reinterpret_cast<const char16_t*>(record->name.Buffer);
    entry->nameBytes = record->name.Length;
  }
  return status;
}

void CloseObject(CWVolumeHandle object) { GetNativeApi().NtClose(ToHandle(object)); }

uint32_t OpenDeviceError(const char16_t* devicePath) {
  CWFile device(devicePath, kFileRead);
  return device.error;
}

// The key is a CWRegKey of its own, in a heap block that the handle stands for.
CWVolumeHandle OpenMachineKey(const char16_t* path) {
  CWRegKey* key = MemNew<CWRegKey>();
  if (!key) return kNoVolumeHandle;
  // The handle owns the block only after a successful open; on failure it is freed here.
  if (!key->OpenW(HKEY_LOCAL_MACHINE, path, 0)) {
    MemDelete(key);
    return kNoVolumeHandle;
  }
  return reinterpret_cast<CWVolumeHandle>(key);
}
bool ReadValue(CWVolumeHandle key, const char16_t* name, void* buffer, uint32_t* bytes) {
  CABuffer data;
  if (!data.Allocate(*bytes)) return false;
  // The size is checked before the copy, since buffer holds only *bytes. With a capacity of 512, a
  // value of 600 bytes gives false and *bytes stays 512.
  if (!reinterpret_cast<CWRegKey*>(key)->QueryValueW(name, data) || data.size > *bytes) return false;
  memcpy(buffer, data.data, data.size);
  *bytes = data.size;
  return true;
}
// Takes only handles from a successful OpenMachineKey; kNoVolumeHandle would be treated as a
// pointer.
void CloseKey(CWVolumeHandle key) { MemDelete(reinterpret_cast<CWRegKey*>(key)); }

const CWNTVolumesApi kWin32Api = {
    VolumeApiAvailable, PathNamesApiAvailable, NativeApiAvailable, FindFirstVolume,  FindNextVolume,
    FindVolumeClose,    GetVolumePathNames,    GetVolumeNameForMountPoint,            FindFirstMountPoint,
    FindNextMountPoint, FindMountPointClose,   LogicalDrives,      DriveType,         SetCallerErrorMode,
    SymbolicLink,       OpenDirectory,         QueryDirectory,     CloseObject,       OpenDeviceError,
    OpenMachineKey,     ReadValue,             CloseKey,
};
}  // namespace

const CWNTVolumesApi& Win32NTVolumesApi() { return kWin32Api; }

// The object refers to its table through the pointer api_, so the table must outlive it; kWin32Api
// has static storage.
CAWNTVolumes::CAWNTVolumes(uint32_t flags) : CAWNTVolumes(flags, kWin32Api) {}
CAWNTVolumes::CAWNTVolumes(uint32_t flags, CAVolumesDeferred) : CAWNTVolumes(flags, kWin32Api, kVolumesDeferred) {}

// The control requests behind a physical drive's facts on the running Windows.
#include <string.h>
#include <windows.h>

#include "base/file.h"
#include "storage/drive_facts.h"

namespace {
const uint32_t kQueryProperty = 0x002D1400;  // IOCTL_STORAGE_QUERY_PROPERTY
const uint32_t kGetLengthInfo = 0x0007405C;  // IOCTL_DISK_GET_LENGTH_INFO (needs read access)
const uint32_t kControlFailed = 0xFFFFFFFFu;

// \\.\PhysicalDrive<number> opened with the mode; false when it does not open.
bool OpenDrive(CWFile& drive, int32_t number, uint32_t mode) {
  CADriveIdentity named;
  SetDriveName(named, number);
  return drive.Open(named.name, mode, nullptr, kCodecAnsi);
}

uint32_t DeviceDescriptor(int32_t number, void* buffer, uint32_t bytes) {
  CWFile drive;
  if (!OpenDrive(drive, number, kFileControlOnly)) return kControlFailed;
  // STORAGE_PROPERTY_QUERY: StorageDeviceProperty, PropertyStandardQuery, no further parameters.
  const uint8_t query[12] = {};
  return drive.Control(kQueryProperty, query, sizeof(query), buffer, bytes);
}

bool Length(int32_t number, uint64_t* bytes) {
  CWFile drive;
  if (!OpenDrive(drive, number, kFileRead)) return false;
  uint64_t length = 0;
  if (drive.Control(kGetLengthInfo, nullptr, 0, &length, sizeof(length)) != sizeof(length)) return false;
  *bytes = length;
  return true;
}

const CWDriveFactsApi kWin32Api = {DeviceDescriptor, Length};
}  // namespace

const CWDriveFactsApi& Win32DriveFactsApi() { return kWin32Api; }

void GatherDriveFacts(int32_t number, CADriveFacts* facts) { GatherDriveFacts(number, facts, kWin32Api); }

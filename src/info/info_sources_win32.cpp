// The real sources of setupkit-info's sections: the library's process-wide records of this machine.
#include <string.h>

#include "base/mem.h"
#include "info/info_gather.h"
#include "info/info_sources.h"
#include "machine/system_info_win32.h"
#include "storage/usb_drive_scan.h"

namespace {
bool WindowsFromSystem(CAWinVersionInfo* info) {
  *info = GetWinVersionInfo();
  return true;
}

CVSystemInfo* MachineFromSystem() { return &GetMachineDescription(); }

CAWmiOutcome g_usbWmiOutcome = kWmiAnswered;
bool UsbDrivesFromSystem(CADynArray<CADriveIdentity>& list) { return EnumUsbDrives(list, &g_usbWmiOutcome); }
uint8_t UsbWmiOutcome() { return g_usbWmiOutcome; }

// Local volumes only (no VolKeepNonLocal), with their disks: what joining drives to letters needs.
bool JoinVolumesFromSystem(CAInfoVolumes& volumes) {
  volumes.Release();
  volumes.list = MemNew<CAWNTVolumes>(kInfoVolumeFlags & ~static_cast<uint32_t>(VolKeepNonLocal));
  if (!volumes.list) return false;
  if (volumes.list->LostToMemory()) {
    volumes.Release();
    volumes.listLost = true;
    return false;
  }
  if (!GatherVolumeDiskFacts(*volumes.list, volumes.facts, Win32VolumeFactsApi())) volumes.facts.Clear();
  return true;
}

CAWNTVolumes* VolumesFromSystem() { return MemNew<CAWNTVolumes>(kInfoVolumeFlags); }

bool VolumeFactsFromSystem(const CAWNTVolumes& volumes, CAVolumeFactsList& facts) {
  return GatherVolumeFacts(volumes, facts);
}

void DriveFactsFromSystem(int32_t number, CADriveFacts* facts) { GatherDriveFacts(number, facts); }
}  // namespace

const CWInfoSourceApi& Win32InfoSourceApi() {
  static const CWInfoSourceApi api = {WindowsFromSystem,    MachineFromSystem,     UsbDrivesFromSystem,
                                      VolumesFromSystem,    VolumeFactsFromSystem, DriveFactsFromSystem,
                                      UsbWmiOutcome,        JoinVolumesFromSystem};
  return api;
}

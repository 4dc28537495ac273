// Where setupkit-info's sections come from (the machine's answers, or a test's), the volume list
// both the program and the plug-in take with its facts, and the gathering of sections from them.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "info/info_sheet.h"
#include "machine/system_info.h"
#include "os/win_version.h"
#include "storage/device_ids.h"
#include "storage/drive_facts.h"
#include "volumes/volume_facts.h"
#include "volumes/volumes.h"

// Where the sections come from, so that tests can stand in for a machine; Win32InfoSourceApi()
// gives the library's real answers. A source that cannot answer returns false, and its section is
// printed with every value absent.
struct CAInfoVolumes;
struct CWInfoSourceApi {
  // The version record, its service-pack text included.
  bool (*windows)(CAWinVersionInfo* info);
  // The machine description (not owned), or null.
  CVSystemInfo* (*machine)();
  // The USB drives into list, which is empty before the call; false when no list could be had.
  bool (*usbDrives)(CADynArray<CADriveIdentity>& list);
  // A new volume list (a CAWNTVolumes, not a derived class) in a MemAlloc block, owned by the
  // caller, or null.
  CAWNTVolumes* (*volumes)();
  // The facts of a volume list, one per volume (GatherVolumeFacts); false when none could be had.
  // May be null: the facts are then absent.
  bool (*volumeFacts)(const CAWNTVolumes& volumes, CAVolumeFactsList& facts);
  // The size, vendor and product of a physical drive (GatherDriveFacts). May be null.
  void (*driveFacts)(int32_t number, CADriveFacts* facts);
  // How WMI's part of the latest usbDrives call ended (a CAWmiOutcome: the list then holds what
  // the Setup API scan found). May be null: WMI answered.
  uint8_t (*usbWmiOutcome)();
  // The volumes a USB drive list is joined to when nothing else needs them (UsbDrives): the local
  // volumes with their disk numbers and the system volume, nothing asked of a network drive. False
  // when no list could be had (listLost when it was given up as cut short by the heap). May be
  // null: volumes and volumeFacts serve.
  bool (*joinVolumes)(CAInfoVolumes& volumes);
};

// A volume list with its facts at the same indexes, as the Volumes section and the USB drives'
// volumes use them.
struct CAInfoVolumes {
  CAWNTVolumes* list = nullptr;  // owned; null when no list could be had
  CAVolumeFactsList facts;       // one per volume, or empty when they could not be had
  bool factsLost = false;        // the heap refused what some facts needed: they are absent
  bool listLost = false;         // a list was made but the heap refused a block it needed: none is held

  CAInfoVolumes() = default;
  CAInfoVolumes(const CAInfoVolumes&) = delete;
  CAInfoVolumes& operator=(const CAInfoVolumes&) = delete;
  ~CAInfoVolumes() { Release(); }
  void Release();
  // The facts when there is one per volume, else null.
  const CAVolumeFacts* Facts() const { return list && facts.count == list->count && facts.count ? facts.data : nullptr; }
};
// Takes a fresh list and its facts from the sources (what was held is released first); false when
// no list could be had, and a list the heap cut short (LostToMemory) is given up (listLost). Facts the heap refused set factsLost, which the sections filled from the
// list count in their sheet's lostValues.
bool TakeInfoVolumes(const CWInfoSourceApi& sources, CAInfoVolumes& volumes);
// The USB drives section from the sources, the drives joined to the volumes given (null: no join).
// False when no drive list could be had (the section stays absent). A list WMI did not help make
// keeps its drives and says why WMI is missing (the section's unavailable reason).
bool GatherUsbSection(CAInfoSheet& sheet, const CWInfoSourceApi& sources, const CAInfoVolumes* volumes);

// The options of the volume enumeration the program shows: network drives, folder mount points, the
// native volumes of \Device and page files; substituted drives are kept and marked.
enum : uint32_t { kInfoVolumeFlags = VolKeepNonLocal | VolScanMountPoints | VolNativeVolumes | VolPageFiles };
const CWInfoSourceApi& Win32InfoSourceApi();

// Fills the selected sections of the sheet from the sources.
void GatherInfoSheet(CAInfoSheet& sheet, uint32_t sections, const CWInfoSourceApi& sources);

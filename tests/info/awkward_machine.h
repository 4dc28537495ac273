// Invented machines for setupkit-info's tests: one whose texts hold quotes, backslashes, control
// and non-ASCII characters in every section, and one whose every source fails.
#pragma once
#include <string.h>

#include <new>

#include "base/mem.h"
#include "base/str.h"
#include "info/info_program.h"
#include "machine/system_info.h"

namespace awkward {
// U+00E9, a quote, a backslash, a tab, U+0001, U+20AC, U+1F600 as a surrogate pair and a lone
// surrogate (which becomes U+FFFD).
const char16_t kWindowsName[] = u"Win\u00e9 \"Q\" C:\\x\ty\u0001 \u20ac \U0001F600 \xD800!";
const char kServicePack[] = "Pack \xe9\\\x7f";  // code page 1252

inline bool Windows(CAWinVersionInfo* info) {
  memcpy(info->name, kWindowsName, sizeof(kWindowsName));
  info->platform.isNT = 1;
  info->major = 6;
  info->minor = 1;
  info->build = 7601;
  info->spMajor = 1;
  info->kind = 7;
  info->comctlMajor = 6;
  info->comctlMinor = 16;
  strcpy(info->servicePackText, kServicePack);
  return true;
}

// Identity texts as WMI would give them, UTF-16, one of them outside every narrow code page; the
// machine description collapses their blanks and drops "None".
class Machine : public CVSystemInfoImp {
 public:
  Machine() {
    const char16_t text[] = u"2 x \"Fast\" CPU\\3 \u00e9\n, 3000 MHz, 16384 MB RAM";
    memcpy(description, text, sizeof(text));
    processorCount = 2;
    totalMemory = 1ull << 34;
  }
  bool LoadIdentityStrings() override {
    StrCopyW(identity[kIdentityProductUuid], u"uuid \"1\"", kIdentitySize);
    StrCopyW(identity[kIdentityBoardManufacturer], u"  Caf\u00e9   \\ Co\x01  ", kIdentitySize);
    StrCopyW(identity[kIdentityBoardProduct], u"\u4E3B\u677F  \U0001F680", kIdentitySize);
    StrCopyW(identity[kIdentityBoardSerial], u" None ", kIdentitySize);
    StrCopyW(identity[kIdentityBiosVersion], u"none", kIdentitySize);
    StrCopyW(identity[kIdentityBiosReleaseDate], u"05/23/2019", kIdentitySize);
    return true;
  }
  uint32_t ReadFirmwareArea(void* buffer, uint32_t size) override {
    if (size != kFirmwareAreaSize) return 0;
    memset(buffer, 0, size);
    memcpy(static_cast<uint8_t*>(buffer) + kRomStampOffset, "05/23/19\0\xFC\0", kRomStampSize);
    return size;
  }
};

inline CVSystemInfo* MachineSource() {
  static Machine machine;
  return &machine;
}

inline bool UsbDrives(CADynArray<CADriveIdentity>& list) {
  CADriveIdentity drives[2];
  SetDriveName(drives[0], 1);
  drives[0].number = 1;
  drives[0].mediaKind = kMediaRemovable;
  drives[0].usb = {0x0781, 0x5567, 0x0100};
  drives[0].pci = {0x8086, 0x1E31, 4, 0x1028, 0x0535};
  strcpy(drives[0].serial, "SN\"\\\x02\xe9");
  SetDriveName(drives[1], 12);
  drives[1].number = 12;
  drives[1].usb = {0xABCD, 0x0001, -1};
  return list.AppendCopy(drives, 2);
}

// A volume record built in place (records own their lists and move only as raw bytes).
inline CAWNTVolume* NewRecord(CAWNTVolumes& volumes) {
  if (!volumes.InsertGap(volumes.count, 1, false)) return nullptr;
  return new (&volumes.data[volumes.count - 1]) CAWNTVolume();
}

inline CAWNTVolumes* Volumes() {
  // With VolHashesOnly alone the enumeration asks the system nothing: an empty list to fill by hand.
  static const CWNTVolumesApi kNoSystem = {};
  CAWNTVolumes* volumes = MemNew<CAWNTVolumes>(VolHashesOnly, kNoSystem);
  if (!volumes) return nullptr;
  if (CAWNTVolume* v = NewRecord(*volumes)) {
    const char16_t name[] = u"\\\\?\\Volume{\"q\"\t\u00e9}\\";
    memcpy(v->volumeName, name, sizeof(name));
    const char16_t native[] = u"\\Device\\HarddiskVolume1";
    memcpy(v->nativeName, native, sizeof(native));
    v->driveType = 3;
    v->AddMountPointToVolume(u"C:\\", false);
    v->AddMountPointToVolume(u"C:\\mnt \"\u20ac\"\\", false);
    v->pageFiles.AppendCopy(u"pagefile.sys", 13);
  }
  if (CAWNTVolume* v = NewRecord(*volumes)) {
    const char16_t device[] = u"\\\\.\\X:";
    memcpy(v->devicePath, device, sizeof(device));
    const char16_t native[] = u"\\??\\C:\\w\xDC00rk";
    memcpy(v->nativeName, native, sizeof(native));
    v->driveType = 3;
    v->isSubst = 1;
    v->hasMergedMountPoint = 1;
    v->AddMountPointToVolume(u"X:\\", false);
  }
  return volumes;
}

// The first volume lies on drive 1 (the removable stick) and on drive 7 and holds the Windows
// folder; the second is a substituted drive of which the system tells nothing.
inline bool VolumeFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts) {
  facts.Clear();
  if (volumes.count != 2 || !facts.InsertGap(0, 2, false)) return false;
  memset(static_cast<void*>(facts.data), 0, 2 * sizeof(CAVolumeFacts));
  CAVolumeFacts& f = facts.data[0];
  f.hasInfo = f.hasSpace = f.hasExtents = 1;
  const char16_t label[] = u"\"Stick\" \u00e9\t\xDC00";
  memcpy(f.label, label, sizeof(label));
  memcpy(f.fileSystem, u"exFAT", sizeof(u"exFAT"));
  f.serial = 0x00C0FFEE;
  f.readOnly = 1;
  f.totalBytes = 16008609792ull;
  f.freeBytes = 0;
  f.diskCount = 2;
  f.diskNumbers[0] = 1;
  f.diskNumbers[1] = 7;
  f.system = 1;
  facts.data[0].systemKnown = facts.data[1].systemKnown = 1;
  return true;
}

inline void DriveFacts(int32_t number, CADriveFacts* facts) {
  memset(facts, 0, sizeof(*facts));
  if (number != 1) return;
  facts->hasSize = 1;
  facts->sizeBytes = 16008609792ull;
  strcpy(facts->vendor, "San\"Disk\\");
  strcpy(facts->product, "Cruzer \xe9");  // code page 1252
}

const CWInfoSourceApi kSources = {Windows, MachineSource, UsbDrives, Volumes, VolumeFacts, DriveFacts, nullptr, nullptr};

inline bool WindowsFails(CAWinVersionInfo*) { return false; }
inline CVSystemInfo* MachineFails() { return nullptr; }
inline bool UsbDrivesFail(CADynArray<CADriveIdentity>&) { return false; }
inline CAWNTVolumes* VolumesFail() { return nullptr; }

const CWInfoSourceApi kFailingSources = {WindowsFails, MachineFails, UsbDrivesFail, VolumesFail, nullptr, nullptr, nullptr, nullptr};
}  // namespace awkward

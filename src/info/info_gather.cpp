// The section fillers: library records turned into fact-sheet fields.
#include "info/info_gather.h"

#include "base/str.h"
#include "wmi/wmi_outcome.h"

namespace {
// Drive types as GetDriveTypeW numbers them.
const char* const kDriveTypeNames[] = {"unknown", "no_root_dir", "removable", "fixed", "remote", "cdrom", "ramdisk"};

// A hexadecimal id of at least digits digits (upper case), absent when negative.
void SetHexId(CAInfoSheet& sheet, uint32_t section, uint32_t record, uint32_t field, int64_t value, int digits) {
  // Ids are held signed so that a negative number can mean unknown, while 0 is a real id and is
  // written.
  if (value < 0) return;
  char text[17];
  int length = 0;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const uint32_t digit = static_cast<uint32_t>(value >> shift) & 0xF;
    // Leading zeros are skipped until a digit other than 0 turns up or the position lies within
    // the last `digits` places. With 4 digits, 0x5AC skips shifts 28 to 16, then gives 0, 5, A and
    // C: "05AC". A wider value keeps its further digits, up to eight.
    if (length || digit || shift < 4 * digits) text[length++] = static_cast<char>(HexCharOf(digit, true));
  }
  sheet.SetTextUtf8(section, record, field, text, length);
}

// A fixed-size UTF-16 field of a record: its text up to the terminator or the end of the field.
void SetWideField(CAInfoSheet& sheet, uint32_t section, uint32_t record, uint32_t field, const char16_t* text,
                  uint32_t capacity) {
  // The capacity bounds the search, so a field filled to its end without a terminator is not read
  // past. The length found is passed on, and an empty field sets nothing.
  const int32_t length = StrNLenW(text, capacity);
  if (length > 0) sheet.SetTextW(section, record, field, text, length);
}

// The counterpart of SetWideField for byte texts, which are handed over as text in the ANSI code
// page.
void SetNarrowField(CAInfoSheet& sheet, uint32_t section, uint32_t record, uint32_t field, const char* text,
                    uint32_t capacity) {
  const int32_t length = StrNLenA(text, capacity);
  if (length > 0) sheet.SetTextA(section, record, field, text, length, kCodecAnsi);
}
}  // namespace

uint32_t WindowsFieldParts(uint32_t field) {
  if (field == kWinUefi || field == kWinWinPE) return kWinVersionBootEnv;
  if (field == kWinComctlMajor || field == kWinComctlMinor) return kWinVersionComctl;
  if (field == kWinOs64Bit || field == kWinNativeArch) return kWinVersionArch;
  return field < kWinFieldCount ? 0u : static_cast<uint32_t>(kWinVersionWhole);
}

void FillWindowsSection(CAInfoSheet& sheet, const CAWinVersionInfo& info, uint32_t parts) {
  const uint32_t s = kInfoWindows;
  if (info.name[0]) sheet.SetTextW(s, 0, kWinName, info.name, -1);
  if (info.major) {
    sheet.SetNumber(s, 0, kWinMajor, info.major);
    sheet.SetNumber(s, 0, kWinMinor, info.minor);
    sheet.SetNumber(s, 0, kWinServicePackMajor, info.spMajor);
  }
  if (info.build) sheet.SetNumber(s, 0, kWinBuild, info.build);
  const int32_t servicePackLength = StrNLenA(info.servicePackText, kServicePackTextSize);
  if (servicePackLength > 0) sheet.SetTextA(s, 0, kWinServicePack, info.servicePackText, servicePackLength, kCodecAnsi);
  sheet.SetNumber(s, 0, kWinKind, info.kind);
  sheet.SetBool(s, 0, kWinNT, info.platform.isNT);
  sheet.SetBool(s, 0, kWin9x, info.is9x);
  sheet.SetBool(s, 0, kWinServer, info.isServer);
  sheet.SetBool(s, 0, kWinWow64, info.platform.isWow64);
  if (parts & kWinVersionArch) {
    sheet.SetBool(s, 0, kWinOs64Bit, info.isOs64Bit);
    if (info.nativeArch != kArchUnknown) sheet.SetTextUtf8(s, 0, kWinNativeArch, NativeArchName(info.nativeArch), -1);
  }
  if (parts & kWinVersionBootEnv) {
    sheet.SetBool(s, 0, kWinUefi, info.isUefi);
    sheet.SetBool(s, 0, kWinWinPE, info.isWinPE);
  }
  if ((parts & kWinVersionComctl) && (info.comctlMajor || info.comctlMinor)) {
    sheet.SetNumber(s, 0, kWinComctlMajor, info.comctlMajor);
    sheet.SetNumber(s, 0, kWinComctlMinor, info.comctlMinor);
  }
}

const char* InfoWmiReason(uint8_t outcome) {
  return outcome == kWmiTimedOut ? "WMI did not answer in time" : "WMI could not be reached or its query failed";
}

// Works by ranges and so depends on the order of the field numbers: cheap facts up to
// kMachPhysicalMemory, then kIdentityCount identity fields from kMachProductUuid on, then the ROM
// fields. A field added elsewhere in that order needs a change here.
uint32_t MachineFieldPart(uint32_t field) {
  if (field <= kMachPhysicalMemory) return kMachineCheapFacts;
  if (field < kMachProductUuid + kIdentityCount) return kMachineIdentity;
  if (field < kMachFieldCount) return kMachineRomStamp;
  return kMachineAllParts;
}

void FillMachineSection(CAInfoSheet& sheet, CVSystemInfo& machine, uint32_t parts) {
  const uint32_t s = kInfoMachine;
  if (parts & kMachineCheapFacts) {
    SetWideField(sheet, s, 0, kMachDescription, machine.GetDescription(), kSystemTextSize);
    if (const uint32_t count = machine.GetProcessorCount()) sheet.SetNumber(s, 0, kMachProcessorCount, count);
    if (const uint64_t memory = machine.GetTotalMemory()) sheet.SetNumber(s, 0, kMachPhysicalMemory, memory);
  }
  if (parts & kMachineIdentity) {
    if (const char16_t* identity = machine.GetIdentityStrings()) {
      for (uint32_t i = 0; i < kIdentityCount; ++i)
        SetWideField(sheet, s, 0, kMachProductUuid + i, identity + i * kIdentitySize, kIdentitySize);
    } else {
      sheet.MarkUnavailable(s, ((1u << kIdentityCount) - 1) << kMachProductUuid,
                            InfoWmiReason(machine.IdentityFailure()));
    }
  }
  uint8_t stamp[kRomStampSize];
  if (!(parts & kMachineRomStamp) || !machine.GetRomStamp(stamp)) return;
  char hex[2 * kRomStampSize];
  for (uint32_t i = 0; i < kRomStampSize; ++i) {
    hex[2 * i] = static_cast<char>(HexCharOf(stamp[i] >> 4, true));
    hex[2 * i + 1] = static_cast<char>(HexCharOf(stamp[i] & 0xF, true));
  }
  sheet.SetTextUtf8(s, 0, kMachRomStamp, hex, sizeof(hex));
  // On PC firmware the stamp opens with the BIOS date, mm/dd/yy.
  const uint32_t kDateLength = 8;
  bool printable = true;
  for (uint32_t i = 0; i < kDateLength; ++i) printable = printable && stamp[i] >= 0x20 && stamp[i] < 0x7F;
  if (printable) sheet.SetTextUtf8(s, 0, kMachRomDate, reinterpret_cast<const char*>(stamp), kDateLength);
}

namespace {
// Whether a volume's extents answered and include disk number.
bool LiesOnDisk(const CAVolumeFacts& f, uint32_t number) {
  for (uint32_t k = 0; f.hasExtents && k < f.diskCount && k < kMaxVolumeDisks; ++k)
    if (f.diskNumbers[k] == number) return true;
  return false;
}

// Appends the mount points of a volume's list that are drive roots (roots true) or the others,
// each with its terminator.
bool AppendMountPoints(CADynArray<char16_t>& out, const CADynArray<char16_t>& list, bool roots) {
  const char16_t terminator = 0;
  for (uint32_t at = 0; at < list.count;) {
    const char16_t* entry = list.data + at;
    const uint32_t length = static_cast<uint32_t>(StrNLenW(entry, list.count - at));
    if (length && IsDriveRoot(entry) == roots && !(out.AppendCopy(entry, length) && out.Append(&terminator)))
      return false;
    at += length + 1;
  }
  return true;
}

// The mount points (drive letters first, then folders) and volume names of the volumes on disk
// number, and whether the drive holds the system volume: decided only when the system volume is
// known and its extents answered (absent otherwise, never a guess of 0).
void SetDriveVolumes(CAInfoSheet& sheet, uint32_t r, uint32_t number, const CAWNTVolumes& volumes,
                     const CAVolumeFacts* facts) {
  CADynArray<char16_t> mountPoints, names;
  bool complete = true;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t v = 0; v < volumes.count; ++v) {
      if (!LiesOnDisk(facts[v], number)) continue;
      const CAWNTVolume& volume = volumes.data[v];
      complete = complete && AppendMountPoints(mountPoints, volume.mountPoints, pass == 0);
      if (pass == 1) continue;
      // The list's entries are terminated texts; a full name field is cut by its own capacity.
      const uint32_t capacity = sizeof(volume.volumeName) / sizeof(volume.volumeName[0]);
      const uint32_t length = static_cast<uint32_t>(StrNLenW(volume.volumeName, capacity - 1));
      const char16_t terminator = 0;
      if (length) complete = complete && names.AppendCopy(volume.volumeName, length) && names.Append(&terminator);
    }
  }
  if (!complete) {
    ++sheet.lostValues;
    return;
  }
  sheet.SetTextListW(kInfoUsb, r, kUsbMountPoints, mountPoints.data, mountPoints.count);
  sheet.SetTextListW(kInfoUsb, r, kUsbVolumeNames, names.data, names.count);
  for (uint32_t v = 0; v < volumes.count; ++v) {
    const CAVolumeFacts& f = facts[v];
    if (f.systemKnown && f.system && f.hasExtents) sheet.SetBool(kInfoUsb, r, kUsbSystem, LiesOnDisk(f, number));
  }
}
}  // namespace

void FillUsbSection(CAInfoSheet& sheet, const CADriveIdentity* drives, uint32_t count, const CADriveFacts* driveFacts,
                    const CAWNTVolumes* volumes, const CAVolumeFacts* volumeFacts) {
  const uint32_t s = kInfoUsb;
  // Marked before the loop, so that a machine without such drives shows an empty section rather
  // than an absent one.
  sheet.MarkPresent(s);
  for (uint32_t i = 0; i < count; ++i) {
    const CADriveIdentity& drive = drives[i];
    const uint32_t r = sheet.AddRecord(s);
    // Without a new record the filling ends here; the records added before it stay.
    if (r == kInfoNoRecord) return;
    if (drive.number >= 0) sheet.SetNumber(s, r, kUsbNumber, static_cast<uint64_t>(drive.number));
    SetNarrowField(sheet, s, r, kUsbName, drive.name, kDriveTextSize);
    // Any other media kind leaves the field absent.
    if (drive.mediaKind == kMediaFixed) sheet.SetTextUtf8(s, r, kUsbMedia, "fixed", -1);
    if (drive.mediaKind == kMediaRemovable) sheet.SetTextUtf8(s, r, kUsbMedia, "removable", -1);
    SetHexId(sheet, s, r, kUsbVid, drive.usb.vendorId, 4);
    SetHexId(sheet, s, r, kUsbPid, drive.usb.productId, 4);
    SetHexId(sheet, s, r, kUsbRevision, drive.usb.revision, 4);
    SetNarrowField(sheet, s, r, kUsbSerial, drive.serial, kDriveTextSize);
    SetHexId(sheet, s, r, kUsbPciVendor, drive.pci.vendor, 4);
    SetHexId(sheet, s, r, kUsbPciDevice, drive.pci.device, 4);
    SetHexId(sheet, s, r, kUsbPciSubsystemVendor, drive.pci.subsystemVendor, 4);
    SetHexId(sheet, s, r, kUsbPciSubsystemDevice, drive.pci.subsystemDevice, 4);
    if (drive.pci.vendor >= 0) SetHexId(sheet, s, r, kUsbPciRevision, drive.pci.revision, 2);
    if (driveFacts) {
      // Matched by position: entry i must describe drives[i].
      const CADriveFacts& f = driveFacts[i];
      if (f.hasSize) sheet.SetNumber(s, r, kUsbSizeBytes, f.sizeBytes);
      SetNarrowField(sheet, s, r, kUsbVendor, f.vendor, kDriveTextSize);
      SetNarrowField(sheet, s, r, kUsbProduct, f.product, kDriveTextSize);
    }
    // A drive without a number cannot be matched to a volume's disks, and the cast below needs a
    // number that is not negative.
    if (volumes && volumeFacts && drive.number >= 0)
      SetDriveVolumes(sheet, r, static_cast<uint32_t>(drive.number), *volumes, volumeFacts);
  }
}

void SetVolumeSpace(CAInfoSheet& sheet, uint32_t record, const CAVolumeFacts& f) {
  const uint32_t fields[] = {kVolTotalBytes, kVolFreeBytes, kVolDiskFreeBytes};
  const uint64_t values[] = {f.totalBytes, f.freeBytes, f.diskFreeBytes};
  for (uint32_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
    if (f.hasSpace)
      sheet.SetNumber(kInfoVolumes, record, fields[i], values[i]);
    else
      sheet.ClearValue(kInfoVolumes, record, fields[i]);
  }
}

uint32_t AddVolumeRecord(CAInfoSheet& sheet, const CAWNTVolume& volume, const CAVolumeFacts* f) {
  const uint32_t s = kInfoVolumes;
  const uint32_t kNameCapacity = sizeof(volume.volumeName) / sizeof(volume.volumeName[0]);
  const uint32_t r = sheet.AddRecord(s);
  if (r == kInfoNoRecord) return r;
  SetWideField(sheet, s, r, kVolVolumeName, volume.volumeName, kNameCapacity);
  SetWideField(sheet, s, r, kVolDevicePath, volume.devicePath, kNameCapacity);
  SetWideField(sheet, s, r, kVolNativeName, volume.nativeName, kNameCapacity);
  if (volume.driveType < sizeof(kDriveTypeNames) / sizeof(kDriveTypeNames[0]))
    sheet.SetTextUtf8(s, r, kVolDriveType, kDriveTypeNames[volume.driveType], -1);
  sheet.SetBool(s, r, kVolSubst, volume.isSubst);
  sheet.SetBool(s, r, kVolMerged, volume.hasMergedMountPoint);
  sheet.SetTextListW(s, r, kVolMountPoints, volume.mountPoints.data, volume.mountPoints.count);
  sheet.SetTextListW(s, r, kVolPageFiles, volume.pageFiles.data, volume.pageFiles.count);
  if (!f) return r;
  if (f->hasInfo) {
    // An empty label is what the volume has: present, as an empty text.
    sheet.SetTextW(s, r, kVolLabel, f->label, StrNLenW(f->label, kVolumeLabelUnits - 1));
    SetWideField(sheet, s, r, kVolFileSystem, f->fileSystem, kFileSystemUnits - 1);
    char serial[10];
    FormatVolumeSerial(f->serial, serial);
    sheet.SetTextUtf8(s, r, kVolSerialNumber, serial, -1);
    sheet.SetBool(s, r, kVolReadOnly, f->readOnly);
  }
  if (f->hasSpace) SetVolumeSpace(sheet, r, *f);
  // A volume that lies on no disk (a network drive, Wine's drives) has no disk numbers.
  if (f->hasExtents && f->diskCount) {
    sheet.SetNumberList(s, r, kVolDiskNumbers, f->diskNumbers, f->diskCount < kMaxVolumeDisks ? f->diskCount : kMaxVolumeDisks);
  }
  if (f->systemKnown) sheet.SetBool(s, r, kVolSystem, f->system);
  return r;
}

void FillVolumesSection(CAInfoSheet& sheet, const CAWNTVolume* volumes, uint32_t count, const CAVolumeFacts* facts) {
  sheet.MarkPresent(kInfoVolumes);
  for (uint32_t i = 0; i < count; ++i)
    if (AddVolumeRecord(sheet, volumes[i], facts ? &facts[i] : nullptr) == kInfoNoRecord) return;
}

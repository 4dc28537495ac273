// The USB drive list's decisions: which disks the Setup API scan opens, identities from ancestors, serial matching and the merge.
#include "storage/usb_drives.h"

#include <string.h>

#include "base/str.h"

namespace {
const int32_t kSerialPrefix = 8;
const int32_t kShortSerial = 3;

// Walks the strings of a multi-string of length bytes; stops at an empty string or the end.
template <typename Visit>
void ForEachString(const char* strings, uint32_t length, Visit visit) {
  if (!strings) return;
  uint32_t at = 0;
  while (at < length && strings[at]) {
    const uint32_t size = static_cast<uint32_t>(StrNLenA(strings + at, length - at));
    if (at + size >= length) return;  // not terminated inside the data: not a string of it
    if (!visit(strings + at)) return;
    at += size + 1;
  }
}

bool SameUsbDevice(const CAUsbId& a, const CAUsbId& b) { return a.vendorId == b.vendorId && a.productId == b.productId; }

bool HasPciIdentity(const CAPciId& pci) { return pci.vendor >= 0 && pci.device >= 0; }

// One physical drive: the same number, or for records without a number the same name.
bool SameDrive(const CADriveIdentity& entry, const CADriveIdentity& record) {
  if (record.number >= 0) return entry.number == record.number;
  return entry.number < 0 && strcmp(entry.name, record.name) == 0;
}

// The serial in upper case, cut to the record's 256 bytes; its length.
int32_t UpperSerial(const char* serial, char* upper) {
  int32_t length = 0;
  for (; serial && length < kDriveTextSize - 1 && serial[length]; ++length) upper[length] = CharToUpperA(serial[length]);
  upper[length] = '\0';
  return length;
}

// What a second view of the same drive may add: a serial where there is none or a longer form of
// the same serial, the media kind when it is undetermined, the host controller when it is unknown.
void FillDriveGaps(CADriveIdentity& entry, const CADriveIdentity& record) {
  char upper[kDriveTextSize];
  const int32_t length = UpperSerial(record.serial, upper);
  if (!entry.serial[0] || (length > StrLenA(entry.serial) && SerialsMatch(entry.serial, upper)))
    StrCopyA(entry.serial, upper, kDriveTextSize);
  if (entry.mediaKind == kMediaUnknown) entry.mediaKind = record.mediaKind;
  if (!HasPciIdentity(entry.pci) && HasPciIdentity(record.pci)) entry.pci = record.pci;
}

bool HasUsbIdentity(const CADriveIdentity& drive) {
  return drive.usb.vendorId >= 0 && drive.usb.productId >= 0 && drive.number >= 0;
}
}  // namespace

bool IsScannedDiskHardwareIds(const char* hardwareIds, uint32_t length) {
  bool accepted = false;
  ForEachString(hardwareIds, length, [&](const char* s) {
    if ((StrStrA(s, "USB") || StrStrA(s, "SCSI")) && !StrStrA(s, "CdRom") && !StrStrA(s, "DVD")) accepted = true;
    return !accepted;
  });
  return accepted;
}

uint32_t AncestorLevelOfInterest(const CAAncestorChain& chain, uint32_t device) {
  const uint32_t level = chain.ancestors.Find(device, 0);
  if (level >= chain.ancestors.count) return kNoAncestorLevel;
  return level < chain.pciLevel || level < chain.usbLevel ? level : kNoAncestorLevel;
}

void ApplyAncestorHardwareIds(CADriveScanRecord& record, CAAncestorChain& chain, uint32_t level,
                              const char* hardwareIds, uint32_t length) {
  bool noMemory = false;
  ForEachString(hardwareIds, length, [&](const char* s) {
    CAPciId pci;
    if (level < chain.pciLevel && ParsePciHardwareId(s, pci, &noMemory)) {
      record.pci = pci;
      chain.pciLevel = level;
    }
    CAUsbId usb;
    if (!noMemory && ParseUsbHardwareId(s, usb, &noMemory)) {
      if (level < chain.usbLevel) {
        // A nearer ancestor replaces whatever a farther one gave, a conflict included.
        record.usb = usb;
        record.usbConflict = 0;
        chain.usbLevel = level;
      } else if (level == chain.usbLevel && !record.usbConflict) {
        if (SameUsbDevice(record.usb, usb)) {
          if (usb.revision >= 0) record.usb.revision = usb.revision;
        } else {
          record.usb = CAUsbId();  // one device, two identities: neither can be trusted
          record.usbConflict = 1;
        }
      }
    }
    return !noMemory;
  });
  // An id left unread could have been a second identity of this device.
  if (noMemory) ApplyUnreadableAncestor(record, chain, level);
}

void ApplyUnreadableAncestor(CADriveScanRecord& record, CAAncestorChain& chain, uint32_t level) {
  if (level < chain.pciLevel) {
    record.pci = CAPciId();
    chain.pciLevel = level;
  }
  if (level <= chain.usbLevel) {  // the same level: this very device, read only in part
    record.usb = CAUsbId();
    record.usbConflict = 1;
    chain.usbLevel = level;
  }
}

bool SerialsMatch(const char* a, const char* b) {
  const int32_t lengthA = StrLenA(a), lengthB = StrLenA(b);
  if (lengthA < kShortSerial || lengthB < kShortSerial) return true;
  int32_t n = lengthA < lengthB ? lengthA : lengthB;
  if (n > kSerialPrefix) n = kSerialPrefix;
  for (int32_t i = 0; i < n; ++i)
    if (CharToLowerA(a[i]) != CharToLowerA(b[i])) return false;
  return true;
}

void MergeDriveIdentity(CADriveList& list, const CADriveIdentity& record) {
  if (record.usb.vendorId < 0 || record.usb.productId < 0 || !record.name[0]) return;
  for (uint32_t i = 0; i < list.count; ++i) {
    CADriveIdentity& entry = list[i];
    if (!SameDrive(entry, record)) continue;
    // The entry that came first keeps its identity; the record only fills what the entry lacks.
    if (SameUsbDevice(entry.usb, record.usb) && entry.usb.revision < 0) entry.usb.revision = record.usb.revision;
    FillDriveGaps(entry, record);
    return;
  }
  if (list.Append(&record)) UpperSerial(record.serial, list[list.count - 1].serial);
}

bool MergeUsbDriveScans(CADriveList& list, const CADriveScanList* setupRecords, const CAWmiDriveList* wmiRecords) {
  list.Clear();
  if (setupRecords)
    for (uint32_t i = 0; i < setupRecords->count; ++i)
      if (HasUsbIdentity((*setupRecords)[i])) MergeDriveIdentity(list, (*setupRecords)[i]);
  if (wmiRecords)
    for (uint32_t i = 0; i < wmiRecords->count; ++i)
      if (HasUsbIdentity((*wmiRecords)[i])) MergeDriveIdentity(list, (*wmiRecords)[i]);
  // A disk the Setup API scan opened but could not give a USB identity (two identities at its
  // nearest USB ancestor) still knows its media kind and host controller when WMI lists it.
  if (setupRecords)
    for (uint32_t i = 0; i < setupRecords->count; ++i) {
      const CADriveScanRecord& record = (*setupRecords)[i];
      if (record.number < 0 || HasUsbIdentity(record)) continue;
      for (uint32_t k = 0; k < list.count; ++k)
        if (list[k].number == record.number) FillDriveGaps(list[k], record);
    }
  return setupRecords || wmiRecords;
}

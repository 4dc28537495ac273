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
  ForEachString(hardwareIds, length, [&](const char* s) {
    CAPciId pci;
    if (level < chain.pciLevel && ParsePciHardwareId(s, pci)) {
      record.pci = pci;
      chain.pciLevel = level;
    }
    CAUsbId usb;
    if (level <= chain.usbLevel && !record.usbConflict && ParseUsbHardwareId(s, usb)) {
      if (record.usb.vendorId < 0 || record.usb.productId < 0) {
        record.usb = usb;
        chain.usbLevel = level;
      } else if (SameUsbDevice(record.usb, usb)) {
        if (usb.revision >= 0) record.usb.revision = usb.revision;
        chain.usbLevel = level;
      } else {
        record.usb = CAUsbId();
        if (level < chain.usbLevel) {
          record.usb = usb;  // a nearer ancestor
          chain.usbLevel = level;
        } else {
          record.usbConflict = 1;  // one device, two identities: neither can be trusted
        }
      }
    }
    return true;
  });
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
  char upper[kDriveTextSize];
  int32_t length = 0;
  for (; length < kDriveTextSize - 1 && record.serial[length]; ++length) upper[length] = CharToUpperA(record.serial[length]);
  upper[length] = '\0';
  for (uint32_t i = 0; i < list.count; ++i) {
    CADriveIdentity& entry = list[i];
    if (strcmp(entry.name, record.name) != 0 || !SameUsbDevice(entry.usb, record.usb) ||
        !SerialsMatch(entry.serial, upper))
      continue;
    if (entry.usb.revision < 0) entry.usb.revision = record.usb.revision;
    if (length > StrLenA(entry.serial)) StrCopyA(entry.serial, upper, kDriveTextSize);
    if (entry.mediaKind == kMediaUnknown) entry.mediaKind = record.mediaKind;
    return;
  }
  if (list.Append(&record)) StrCopyA(list[list.count - 1].serial, upper, kDriveTextSize);
}

bool MergeUsbDriveScans(CADriveList& list, const CADriveScanList* setupRecords, const CAWmiDriveList* wmiRecords) {
  list.Clear();
  if (setupRecords)
    for (uint32_t i = 0; i < setupRecords->count; ++i)
      if (HasUsbIdentity((*setupRecords)[i])) MergeDriveIdentity(list, (*setupRecords)[i]);
  if (wmiRecords)
    for (uint32_t i = 0; i < wmiRecords->count; ++i)
      if (HasUsbIdentity((*wmiRecords)[i])) MergeDriveIdentity(list, (*wmiRecords)[i]);
  return setupRecords || wmiRecords;
}

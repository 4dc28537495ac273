// USB drives as WMI sees them: quoted references, serial segments, and the pairing of disks with USB devices.
#include "storage/wmi_drives.h"

#include <string.h>

#include "base/mem.h"
#include "base/str.h"

namespace {
// Turns the rows of a WMI scan into drive records with USB vendor and product ids. Disk rows must
// become records first, because each controller row writes its controller into the records already
// there and also yields a link for a USB device. Hub rows condense into a list of ids with
// mass-storage signs. Pairing then needs all three lists complete: it matches disk and link by
// controller text and looks up the link's ids among the signs. The lists passed between the
// functions are the only changing state.
const char kMassStorage[] = "USB Mass Storage";
const char kBulkOnlyService[] = "USBSTOR";
const char kUasService[] = "UASPStor";
const char kBulkOnlyDiskPrefix[] = "USBSTOR\\";
const uint32_t kScoreAnyDevice = 1;
const uint32_t kScoreMassStorage = 3;
// A bit apart from 1 and 3, so OR-ing it in adds 4: the possible scores are 1, 3, 5 and 7, and a
// serial match on any device (5) beats a mass-storage device without one (3).
const uint32_t kScoreSerialSeen = 4;

bool SameText(const char* a, const char* b) { return strcmp(a, b) == 0; }

bool IsMassStorageText(bool read, const char* text) { return read && StrStrA(text, kMassStorage) != nullptr; }

// ASCII letters compared without regard to case; the first count characters when count is not 0.
bool SameTextNoCase(const char* a, const char* b, uint32_t count) {
  // With count 0 only a difference or the common terminator ends the loop. With a count, the
  // terminator still ends it early, so a text shorter than the prefix is not read past its end.
  for (uint32_t i = 0; count == 0 || i < count; ++i) {
    if (CharToLowerA(a[i]) != CharToLowerA(b[i])) return false;
    if (!a[i]) return true;
  }
  return true;
}

// The index of a USB device's ids in the mass-storage list; the list's count when they are not in it.
uint32_t IndexOfMassStorage(const CADynArray<CAMassStorageId>& list, const CAUsbId& id) {
  // The revision takes no part in the comparison, so a link finds its entry whatever revision it
  // carries.
  uint32_t i = 0;
  while (i < list.count && (list[i].id.vendorId != id.vendorId || list[i].id.productId != id.productId)) ++i;
  return i;
}
}  // namespace

bool ExtractQuotedValue(const char* text, char* out, int32_t size) {
  if (!text || !out || size <= 0) return false;
  int32_t copied = 0;
  const char* p = strchr(text, '"');
  if (p) {
    // A doubled backslash in the reference comes out single: USB\\VID_0781 gives USB\VID_0781.
    // Once out is full the scan goes on without storing, and a missing closing quote makes the
    // value run to the end of the text.
    for (++p; *p && *p != '"'; ++p) {
      if (*p == '\\') {
        if (!p[1]) break;  // a backslash that ends the text ends the value
        if (copied < size - 1) out[copied++] = '\\';
        ++p;  // the escaped character
        continue;
      }
      if (copied < size - 1) out[copied++] = *p;
    }
  }
  out[copied] = '\0';
  return copied > 0;
}

bool SerialSegmentIn(const CAUsbSerialId& identity, const char* text) {
  if (!text || !*text || identity.serialLength < 1) return false;
  uint32_t position = 0;
  // The serial field holds segments separated by terminators. With "12", a terminator and "ABCDEF"
  // (serialLength 9), the first segment is too short, position moves to 3, and "ABCDEF" is
  // searched for.
  while (position < identity.serialLength && position < sizeof(identity.serial)) {
    const char* segment = identity.serial + position;
    const uint32_t length = static_cast<uint32_t>(StrNLenA(segment, sizeof(identity.serial) - position));
    // The bound on position + length proves that a terminator lies inside the array; without it
    // the search could read past the field.
    if (length >= 4 && position + length < sizeof(identity.serial) && StrStrA(text, segment)) return true;
    position += length + 1;
  }
  return false;
}

void AddWmiDisk(CAWmiDriveList& records, const CAWmiDiskRow& row) {
  CAWmiDriveRecord record;
  if (!row.hasIndex) return;
  // An index above 0x7FFFFFFF turns negative here and is dropped by the check below.
  record.number = static_cast<int32_t>(row.index);
  if (!row.hasPnpDeviceId) return;
  StrCopyA(record.pnpDeviceId, row.pnpDeviceId, kDriveTextSize);
  if (record.number < 0 || !record.pnpDeviceId[0]) return;
  SetDriveName(record, record.number);
  if (!SerialFromDevicePath(record.pnpDeviceId, record.serial, kDriveTextSize, "\\", 0)) record.serial[0] = '\0';
  if (row.hasMediaType) {
    char mediaType[kDriveTextSize];
    StrCopyA(mediaType, row.mediaType, kDriveTextSize);
    if (StrStrA(mediaType, "Removable")) record.mediaKind = kMediaRemovable;
    // Tested after "Removable", so a text holding both kinds ends as fixed; one holding none of
    // the words leaves the record's initial media kind.
    if (StrStrA(mediaType, "Fixed") || StrStrA(mediaType, "External")) record.mediaKind = kMediaFixed;
  }
  records.Append(&record);
}

uint8_t MassStorageSigns(const CAWmiHubRow& row) {
  uint8_t signs = 0;
  if (row.hasService && SameTextNoCase(row.service, kBulkOnlyService, 0)) signs |= kMassStorageBulkOnly;
  if (row.hasService && SameTextNoCase(row.service, kUasService, 0)) signs |= kMassStorageUas;
  if (IsMassStorageText(row.hasCaption, row.caption) || IsMassStorageText(row.hasDescription, row.description) ||
      IsMassStorageText(row.hasName, row.name))
    signs |= kMassStorageByText;
  return signs;
}

void AddMassStorage(CADynArray<CAMassStorageId>& massStorage, const CAWmiHubRow& row) {
  const uint8_t signs = MassStorageSigns(row);
  if (!signs || !row.hasPnpDeviceId) return;
  // The ids lead the instance id (USB\VID_0781&PID_5567\<serial>, or ...&MI_00\<made up> for the
  // mass-storage function of a composite device, which the controller's list names by its parent).
  CAUsbId id;
  if (!ParseUsbHardwareId(row.pnpDeviceId, id)) return;
  id.revision = -1;
  const uint32_t known = IndexOfMassStorage(massStorage, id);
  if (known < massStorage.count) {
    // A device reported by both queries keeps one entry: text sign 1 joined with bulk-only sign 2
    // gives 3.
    massStorage[known].signs |= signs;
    return;
  }
  CAMassStorageId entry = {id, signs};
  massStorage.Append(&entry);
}

bool IsMassStorageOf(uint8_t signs, const char* diskPnpDeviceId) {
  if (signs & (kMassStorageBulkOnly | kMassStorageUas)) {
    const bool bulkOnlyDisk =
        diskPnpDeviceId && SameTextNoCase(diskPnpDeviceId, kBulkOnlyDiskPrefix, sizeof(kBulkOnlyDiskPrefix) - 1);
    return (signs & (bulkOnlyDisk ? kMassStorageBulkOnly : kMassStorageUas)) != 0;
  }
  return (signs & kMassStorageByText) != 0;
}

void AddControllerLink(CAWmiDriveList& records, CADynArray<CAUsbControllerLink>& links,
                       const CAWmiControllerRow& row) {
  if (!row.hasAntecedent || !row.hasDependent) return;
  CAUsbControllerLink link;
  StrCopyA(link.controller, row.antecedent, kDriveTextSize);
  char dependent[kDriveTextSize];
  StrCopyA(dependent, row.dependent, kDriveTextSize);
  if (!link.controller[0] || !dependent[0]) return;
  char deviceId[kDriveTextSize];
  // A dependent without a quoted value is used whole.
  if (!ExtractQuotedValue(dependent, deviceId, kDriveTextSize)) StrCopyA(deviceId, dependent, kDriveTextSize);
  // Runs before the link is parsed, so a row whose dependent is the disk itself still sets the
  // controller even when it yields no link.
  for (uint32_t i = 0; i < records.count; ++i)
    if (records[i].pnpDeviceId[0] && StrStrA(deviceId, records[i].pnpDeviceId))
      StrCopyA(records[i].controller, link.controller, kDriveTextSize);
  if (ParseUsbDeviceId(deviceId, link.identity)) links.Append(&link);
}

void PairWmiDrives(CAWmiDriveList& records, const CADynArray<CAUsbControllerLink>& links,
                   const CADynArray<CAMassStorageId>& massStorage) {
  for (uint32_t r = 0; r < records.count; ++r) {
    CAWmiDriveRecord& record = records[r];
    if (!record.controller[0]) continue;
    for (uint32_t l = 0; l < links.count; ++l) {
      const CAUsbControllerLink& link = links[l];
      // Exact comparison suffices, since both texts are copies of an antecedent cut to the same
      // size.
      if (!SameText(link.controller, record.controller)) continue;
      uint32_t score = kScoreAnyDevice;
      const uint32_t entry = IndexOfMassStorage(massStorage, link.identity.id);
      if (entry < massStorage.count && IsMassStorageOf(massStorage[entry].signs, record.pnpDeviceId))
        score = kScoreMassStorage;
      if (SerialSegmentIn(link.identity, record.pnpDeviceId)) score |= kScoreSerialSeen;
      // bestScore starts at 0, so the first link on the controller is taken. A tie clears the ids
      // but keeps bestScore, so only a strictly higher score can set them again: scores 3, 3, 5
      // set, clear and set.
      if (score > record.bestScore) {
        record.usb.vendorId = link.identity.id.vendorId;
        record.usb.productId = link.identity.id.productId;
        record.usb.revision = -1;
        record.bestScore = score;
      } else if (score == record.bestScore) {
        record.usb = CAUsbId();  // two devices equally likely: neither is taken
      }
    }
  }
}

CAWmiDriveList* BuildWmiDriveRecords(const CAWmiScanRows& rows) {
  CAWmiDriveList* records = MemNew<CAWmiDriveList>();
  if (!records) return nullptr;
  for (uint32_t i = 0; i < rows.disks.count; ++i) AddWmiDisk(*records, rows.disks[i]);
  // Without disks there is nothing to pair, and the caller gets an empty list rather than null.
  if (records->count == 0) return records;
  CADynArray<CAMassStorageId> massStorage;
  for (uint32_t i = 0; i < rows.hubs.count; ++i) AddMassStorage(massStorage, rows.hubs[i]);
  CADynArray<CAUsbControllerLink> links;
  for (uint32_t i = 0; i < rows.controllers.count; ++i) AddControllerLink(*records, links, rows.controllers[i]);
  PairWmiDrives(*records, links, massStorage);
  return records;
}

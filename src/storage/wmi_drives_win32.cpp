// The WMI scan of this machine: the rows of Win32_DiskDrive, Win32_USBHub and Win32_USBControllerDevice, then the pairing.
#include <string.h>

#include "base/mem.h"
#include "storage/wmi_drives.h"
#include "wmi/wmi_client.h"

namespace {
const char kDiskQuery[] = "SELECT * FROM Win32_DiskDrive";
const char kHubQuery[] = "SELECT * FROM Win32_USBHub";
// The USB devices whose driver is the bulk-only or the UAS mass-storage service, in any display language.
const char kMassStorageQuery[] =
    "SELECT PNPDeviceID,Service FROM Win32_PnPEntity WHERE Service='USBSTOR' OR Service='UASPStor'";
const char kControllerQuery[] = "SELECT Antecedent,Dependent FROM Win32_USBControllerDevice";

// A text property into a 256-byte field, emptied first; whether the read succeeded.
bool ReadText(CAWmiObject& object, const char* property, char* field) {
  field[0] = '\0';
  return object.GetText(property, field, kDriveTextSize);
}

void GatherDisks(CAWmiEnumerator& disks, CAWmiScanRows& rows) {
  for (smart_ptr<CAWmiObject> object = disks.Next(); object; object = disks.Next()) {
    CAWmiDiskRow row;
    memset(&row, 0, sizeof(row));
    row.hasIndex = object->GetUInt("Index", &row.index);
    if (!row.hasIndex) continue;
    row.hasPnpDeviceId = ReadText(*object.get(), "PNPDeviceID", row.pnpDeviceId);
    if (!row.hasPnpDeviceId) continue;
    row.hasMediaType = ReadText(*object.get(), "MediaType", row.mediaType);
    rows.disks.Append(&row);
  }
}

// USB devices: Win32_USBHub's with their texts, or the Win32_PnPEntity devices of a mass-storage
// service (withTexts false), of which only those with both facts are kept.
void GatherDevices(CAWmiEnumerator& devices, bool withTexts, CAWmiScanRows& rows) {
  for (smart_ptr<CAWmiObject> object = devices.Next(); object; object = devices.Next()) {
    CAWmiHubRow row;
    memset(&row, 0, sizeof(row));
    if (withTexts) {
      row.hasCaption = ReadText(*object.get(), "Caption", row.caption);
      row.hasDescription = ReadText(*object.get(), "Description", row.description);
      row.hasName = ReadText(*object.get(), "Name", row.name);
    }
    row.hasPnpDeviceId = ReadText(*object.get(), "PNPDeviceID", row.pnpDeviceId);
    row.hasService = ReadText(*object.get(), "Service", row.service);
    if (!withTexts && (!row.hasPnpDeviceId || !row.hasService)) continue;
    rows.hubs.Append(&row);
  }
}

void GatherControllers(CAWmiEnumerator& links, CAWmiScanRows& rows) {
  for (smart_ptr<CAWmiObject> object = links.Next(); object; object = links.Next()) {
    CAWmiControllerRow row;
    memset(&row, 0, sizeof(row));
    row.hasAntecedent = ReadText(*object.get(), "Antecedent", row.antecedent);
    row.hasDependent = ReadText(*object.get(), "Dependent", row.dependent);
    if (!row.hasAntecedent || !row.hasDependent) continue;
    rows.controllers.Append(&row);
  }
}
}  // namespace

bool GatherWmiScanRows(CAWmiScanRows& rows) { return GatherWmiScanRows(rows, ProcessComSite()); }

bool GatherWmiScanRows(CAWmiScanRows& rows, CAComSite& site) {
  smart_ptr<CAWmiServices> services = CAWmiServices::Connect(kWmiCimv2Namespace, nullptr, site);
  if (!services) return false;
  smart_ptr<CAWmiEnumerator> disks = services->ExecQuery(kDiskQuery);
  if (!disks) return false;
  GatherDisks(*disks.get(), rows);
  if (rows.disks.count == 0) return true;
  smart_ptr<CAWmiEnumerator> hubs = services->ExecQuery(kHubQuery);
  if (!hubs) return true;
  GatherDevices(*hubs.get(), true, rows);
  smart_ptr<CAWmiEnumerator> massStorage = services->ExecQuery(kMassStorageQuery);
  if (massStorage) GatherDevices(*massStorage.get(), false, rows);
  smart_ptr<CAWmiEnumerator> links = services->ExecQuery(kControllerQuery);
  if (!links) return true;
  GatherControllers(*links.get(), rows);
  return true;
}

CAWmiDriveList* ScanWmiDiskDrives() {
  CAWmiScanRows rows;
  GatherWmiScanRows(rows);
  return BuildWmiDriveRecords(rows);
}

// The WMI scan of this machine: the rows of Win32_DiskDrive, Win32_USBHub and Win32_USBControllerDevice, then the pairing.
#include <string.h>

#include "base/mem.h"
#include "base/str.h"
#include "storage/wmi_drives.h"
#include "wmi/wmi_client.h"

namespace {
const char kDiskQuery[] = "SELECT * FROM Win32_DiskDrive";
const char kHubQuery[] = "SELECT * FROM Win32_USBHub";
// The USB devices whose driver is the bulk-only or the UAS mass-storage service, in any display language.
const char kMassStorageQuery[] =
    "SELECT PNPDeviceID,Service FROM Win32_PnPEntity WHERE Service='USBSTOR' OR Service='UASPStor'";
const char kControllerQuery[] = "SELECT Antecedent,Dependent FROM Win32_USBControllerDevice";

// A text property into a 256-byte field, emptied first; whether the read succeeded. The drive
// records are device identifiers, which the Setup API scan reads in the ANSI code page and which
// both scans compare: the text is narrowed the same way (a space for what the code page lacks) and
// cut between whole characters. Device instance ids are ASCII, which every code page keeps as it is.
bool ReadText(CAWmiObject& object, const char* property, char* field) {
  field[0] = '\0';
  char16_t text[kDriveTextSize];
  if (!object.GetText(property, text, kDriveTextSize)) return false;
  if (ConvToNarrow(text, -1, field, kDriveTextSize, kCodecAnsi) > 0) return true;
  // Longer than the field in the code page (characters of two bytes): the characters that fit, a
  // surrogate pair as one.
  int32_t used = 0;
  for (int32_t i = 0; text[i] && used < kDriveTextSize - 1;) {
    const int32_t units = text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] ? 2 : 1;
    const int32_t bytes = ConvToNarrow(text + i, units, field + used, kDriveTextSize - 1 - used, kCodecAnsi);
    if (bytes <= 0) break;
    used += bytes;
    i += units;
  }
  field[used] = '\0';
  return true;
}

// Each gatherer reads its stream to the end: S_FALSE (or S_OK) when it was read whole, the failure
// of Next when it ended short (a timeout, a broken connection).
HRESULT GatherDisks(CAWmiEnumerator& disks, CAWmiScanRows& rows) {
  HRESULT hr = S_OK;
  for (smart_ptr<CAWmiObject> object = disks.Next(&hr); object; object = disks.Next(&hr)) {
    CAWmiDiskRow row;
    memset(&row, 0, sizeof(row));
    row.hasIndex = object->GetUInt("Index", &row.index);
    if (!row.hasIndex) continue;
    row.hasPnpDeviceId = ReadText(*object.get(), "PNPDeviceID", row.pnpDeviceId);
    if (!row.hasPnpDeviceId) continue;
    row.hasMediaType = ReadText(*object.get(), "MediaType", row.mediaType);
    rows.disks.Append(&row);
  }
  return hr;
}

// USB devices: Win32_USBHub's with their texts, or the Win32_PnPEntity devices of a mass-storage
// service (withTexts false), of which only those with both facts are kept.
HRESULT GatherDevices(CAWmiEnumerator& devices, bool withTexts, CAWmiScanRows& rows) {
  HRESULT hr = S_OK;
  for (smart_ptr<CAWmiObject> object = devices.Next(&hr); object; object = devices.Next(&hr)) {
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
  return hr;
}

HRESULT GatherControllers(CAWmiEnumerator& links, CAWmiScanRows& rows) {
  HRESULT hr = S_OK;
  for (smart_ptr<CAWmiObject> object = links.Next(&hr); object; object = links.Next(&hr)) {
    CAWmiControllerRow row;
    memset(&row, 0, sizeof(row));
    row.hasAntecedent = ReadText(*object.get(), "Antecedent", row.antecedent);
    row.hasDependent = ReadText(*object.get(), "Dependent", row.dependent);
    if (!row.hasAntecedent || !row.hasDependent) continue;
    rows.controllers.Append(&row);
  }
  return hr;
}

// The four queries on one connection. A query WMI refuses (a class this Windows lacks) ends the
// gathering there, as a complete answer without those rows; the disk query refused, or any stream
// that ends short, fails the whole scan.
HRESULT GatherRows(CAWmiServices& services, CAWmiScanRows& rows) {
  HRESULT hr = S_OK;
  smart_ptr<CAWmiEnumerator> disks = services.ExecQuery(kDiskQuery, &hr);
  if (!disks) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = GatherDisks(*disks.get(), rows);
  if (FAILED(hr) || rows.disks.count == 0) return hr;
  smart_ptr<CAWmiEnumerator> hubs = services.ExecQuery(kHubQuery);
  if (!hubs) return S_OK;
  hr = GatherDevices(*hubs.get(), true, rows);
  if (FAILED(hr)) return hr;
  smart_ptr<CAWmiEnumerator> massStorage = services.ExecQuery(kMassStorageQuery);
  if (massStorage) hr = GatherDevices(*massStorage.get(), false, rows);
  if (FAILED(hr)) return hr;
  smart_ptr<CAWmiEnumerator> links = services.ExecQuery(kControllerQuery);
  if (!links) return S_OK;
  return GatherControllers(*links.get(), rows);
}

// The scan as a WMI job: its rows and records live in the job, so that a scan abandoned to its
// worker never writes into the caller's.
class CAWmiScanJob : public CAWmiJob {
 public:
  CAWmiScanRows rows;
  CAWmiDriveList* records = nullptr;

  ~CAWmiScanJob() override { MemDelete(records); }
  HRESULT Run(const CWComApi& api, CAComSecurity security, const CAWmiDeadline& deadline) override {
    HRESULT hr = S_OK;
    smart_ptr<CAWmiServices> services = CAWmiServices::Connect(kWmiCimv2Namespace, &hr, api, security, deadline);
    if (!services) return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = GatherRows(*services.get(), rows);
    if (FAILED(hr)) return hr;
    records = BuildWmiDriveRecords(rows);
    return records ? S_OK : E_OUTOFMEMORY;
  }
};
}  // namespace

bool GatherWmiScanRows(CAWmiScanRows& rows) { return GatherWmiScanRows(rows, ProcessComSite()); }

bool GatherWmiScanRows(CAWmiScanRows& rows, CAComSite& site) {
  CAComThread com(*site.api);
  if (!com.usable) return false;
  smart_ptr<CAWmiServices> services = CAWmiServices::Connect(kWmiCimv2Namespace, nullptr, site);
  return services && SUCCEEDED(GatherRows(*services.get(), rows));
}

CAWmiDriveList* ScanWmiDiskDrives(CAWmiOutcome* outcome) { return ScanWmiDiskDrives(outcome, ProcessComSite()); }

CAWmiDriveList* ScanWmiDiskDrives(CAWmiOutcome* outcome, CAComSite& site) {
  CAWmiDriveList* records = nullptr;
  HRESULT hr = E_OUTOFMEMORY;
  CAWmiScanJob* job = new CAWmiScanJob();
  if (job) {
    hr = RunWmiJob(job, site);
    if (SUCCEEDED(hr)) {
      records = job->records;
      job->records = nullptr;
    }
    job->Release();
  }
  if (outcome) *outcome = WmiOutcomeOf(hr);
  // An answer that could not be had is no list of drives, not an empty one.
  return records ? records : MemNew<CAWmiDriveList>();
}

// USB drives as WMI sees them: the rows gathered from three classes, the pairing of disks with USB devices, and the scan.
//
// WMI lists the disks (Win32_DiskDrive), the USB devices that call themselves mass-storage devices
// (Win32_USBHub) and which device hangs on which USB host controller (Win32_USBControllerDevice).
// A disk and a USB device on the same controller are paired by a score: 1 for any device, 3 for a
// mass-storage device of the disk's kind, and 4 more when a serial segment of the device occurs in
// the disk's PNP device id. Which devices are mass-storage devices is decided by facts that do not
// depend on the display language: the driver service USBSTOR (bulk-only transport, whose disks are
// USBSTOR\ devices) or UASPStor (USB Attached SCSI, whose disks are SCSI\ devices), read from
// Win32_USBHub and from the Win32_PnPEntity devices of those services; the English description
// "USB Mass Storage" is one more sign, for a disk of either kind. The highest score gives the disk its USB vendor and product id; a tie for the highest
// leaves it without one. The gathering (ScanWmiDiskDrives) is apart from the decisions, which take
// the rows as plain records, so that they are tested on recorded rows of real machines.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "storage/device_ids.h"
#include "wmi/wmi_outcome.h"

// A disk as WMI describes it.
struct CAWmiDriveRecord : CADriveIdentity {
  char pnpDeviceId[kDriveTextSize];
  char controller[kDriveTextSize];  // Antecedent reference of the USB controller the disk hangs on
  uint32_t bestScore;

  CAWmiDriveRecord() : pnpDeviceId{}, controller{}, bestScore(0) {}
};
typedef CADynArray<CAWmiDriveRecord> CAWmiDriveList;

// A USB device that is a mass-storage device, and the signs that say so (kMassStorage* bits).
enum : uint8_t { kMassStorageByText = 1, kMassStorageBulkOnly = 2, kMassStorageUas = 4 };
struct CAMassStorageId {
  CAUsbId id;  // revision always -1
  uint8_t signs;
};

// One USB device on one controller.
struct CAUsbControllerLink {
  char controller[kDriveTextSize];
  CAUsbSerialId identity;

  CAUsbControllerLink() : controller{}, identity() {}
};

// The answers of WMI, one row per object, each text cut to 256 bytes with a flag for whether its
// read succeeded.
struct CAWmiDiskRow {
  bool hasIndex;
  uint32_t index;
  bool hasPnpDeviceId;
  char pnpDeviceId[kDriveTextSize];
  bool hasMediaType;
  char mediaType[kDriveTextSize];
};
// A USB device: a Win32_USBHub row, or a Win32_PnPEntity row of a mass-storage service (its texts
// not read).
struct CAWmiHubRow {
  bool hasCaption, hasDescription, hasName, hasPnpDeviceId, hasService;
  char caption[kDriveTextSize];
  char description[kDriveTextSize];
  char name[kDriveTextSize];
  char pnpDeviceId[kDriveTextSize];
  char service[kDriveTextSize];
};
struct CAWmiControllerRow {
  bool hasAntecedent, hasDependent;
  char antecedent[kDriveTextSize];
  char dependent[kDriveTextSize];
};
// All rows of one scan. A query that failed contributes no rows, and the queries after it none
// either (the gathering stops there), except the query of mass-storage services, whose failure
// leaves only its own rows out.
struct CAWmiScanRows {
  CADynArray<CAWmiDiskRow> disks;
  CADynArray<CAWmiHubRow> hubs;
  CADynArray<CAWmiControllerRow> controllers;
};

// The text between the first pair of double quotes, with WMI's escaping of backslashes undone (a
// backslash is kept and the character after it dropped); cut to size - 1 characters and
// terminated. True when at least one character was copied; false for null arguments or size 0.
bool ExtractQuotedValue(const char* text, char* out, int32_t size);

// Whether a serial segment of at least 4 characters occurs in text.
bool SerialSegmentIn(const CAUsbSerialId& identity, const char* text);

// The decisions, in the order the scan takes them. Each one passes over a row it cannot use
// (and one it cannot store when the heap refuses).
// A disk row with an Index and a non-empty PNP device id becomes a record.
void AddWmiDisk(CAWmiDriveList& records, const CAWmiDiskRow& row);
// The signs of a mass-storage device in a row: its service USBSTOR or UASPStor (compared without
// regard to case), its Caption, Description or Name holding "USB Mass Storage"; 0 for none.
uint8_t MassStorageSigns(const CAWmiHubRow& row);
// A row with signs and a USB\VID_xxxx&PID_xxxx instance id (a composite device's MI_xx function
// too) adds its (vendor, product, -1), or its signs to the entry of the same ids.
void AddMassStorage(CADynArray<CAMassStorageId>& massStorage, const CAWmiHubRow& row);
// Whether a device with these signs is a mass-storage device of the disk's kind: a service decides
// by the disk's PNP device id (USBSTOR for USBSTOR\ disks, UASPStor for the others); without one,
// the description counts for any disk.
bool IsMassStorageOf(uint8_t signs, const char* diskPnpDeviceId);
// An association gives its controller to every disk whose PNP device id occurs in the dependent
// device's id (a later one overwrites an earlier one) and, for a USB device, becomes a link.
void AddControllerLink(CAWmiDriveList& records, CADynArray<CAUsbControllerLink>& links,
                       const CAWmiControllerRow& row);
// Scores every link against every disk on its controller and keeps the best (see above).
void PairWmiDrives(CAWmiDriveList& records, const CADynArray<CAUsbControllerLink>& links,
                   const CADynArray<CAMassStorageId>& massStorage);
// All of the above over one scan's rows: a new list owned by the caller (MemDelete), null only when
// the heap refuses the list itself.
CAWmiDriveList* BuildWmiDriveRecords(const CAWmiScanRows& rows);

#ifdef _WIN32
class CAComSite;
// The rows of this machine (ROOT\CIMV2), on the calling thread (COM initialised there for the
// call): false when no connection or no disk query could be made, or a stream ended short. The
// overload with a site connects through it (a test's stand-in of COM).
bool GatherWmiScanRows(CAWmiScanRows& rows);
bool GatherWmiScanRows(CAWmiScanRows& rows, CAComSite& site);
// The disks of this machine as WMI pairs them, gathered as a WMI job (under its bound, on a thread
// of its own): a new list owned by the caller, empty when WMI reports no usable disk or gave no
// answer (outcome, when not null, tells which: kWmiAnswered, or why there was none), null only
// when the heap refuses the list.
CAWmiDriveList* ScanWmiDiskDrives(CAWmiOutcome* outcome = nullptr);
CAWmiDriveList* ScanWmiDiskDrives(CAWmiOutcome* outcome, CAComSite& site);
#endif

// The USB drive list: the Setup API scan of the disk interfaces, the merge with the WMI scan, and the decisions both stand on.
//
// EnumUsbDrives answers which physical drives hang on USB, with their drive number, media kind,
// USB vendor id, product id, revision and serial, from two independent sources so that one still
// works when the other is missing: the disk interfaces of the Setup API, each opened for its drive
// number and media kind and walked up the device tree for the nearest USB and PCI identity
// (ScanDiskInterfaces), and the pairing of WMI (ScanWmiDiskDrives, storage/wmi_drives.h). Drives
// without a USB identity are left out; a drive both scans see is listed once, by its number.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "storage/device_ids.h"
#include "storage/wmi_drives.h"

typedef CADynArray<CADriveIdentity> CADriveList;

// A disk as the Setup API scan sees it.
struct CADriveScanRecord : CADriveIdentity {
  char interfacePath[kDriveTextSize];
  uint32_t deviceInstance;  // DEVINST of the disk
  uint8_t usbConflict;      // two different USB identities at the nearest USB level: none is kept

  CADriveScanRecord() : interfacePath{}, deviceInstance(0xFFFFFFFFu), usbConflict(0) {}
};
typedef CADynArray<CADriveScanRecord> CADriveScanList;

enum : uint32_t { kNoAncestorLevel = 0xFFFFFFFFu };
// The ancestors of one disk during a scan (parent first, up to the root) and the index among them of
// the ancestor that gave the PCI and the USB identity so far.
struct CAAncestorChain {
  CADynArray<uint32_t> ancestors;
  uint32_t pciLevel = kNoAncestorLevel;
  uint32_t usbLevel = kNoAncestorLevel;
};
typedef CADynArray<CAAncestorChain> CAAncestorChains;

// Whether a disk's SPDRP_HARDWAREID multi-string (length bytes) names a disk the scan opens: some
// string holds "USB" or "SCSI" and neither "CdRom" nor "DVD" (case-sensitive).
bool IsScannedDiskHardwareIds(const char* hardwareIds, uint32_t length);
// The index of device in the chain when it could still give the record an identity (nearer than
// the ancestor that gave the PCI or the USB one), else kNoAncestorLevel.
uint32_t AncestorLevelOfInterest(const CAAncestorChain& chain, uint32_t device);
// Takes the PCI and USB identities that the hardware ids of the ancestor at level give: the
// nearest PCI identity wins; the nearest USB identity wins, its revision refreshed by a later id of
// the same device, and two different ones at the same level leave the record with none (unless a
// nearer ancestor gives one). The result does not depend on the order the ancestors come in.
void ApplyAncestorHardwareIds(CADriveScanRecord& record, CAAncestorChain& chain, uint32_t level,
                              const char* hardwareIds, uint32_t length);
// The ancestor at level has hardware ids that could not be read or matched (no memory for them,
// also after some were taken): it might have given either identity, or a conflicting one, so no
// farther ancestor may give one any more and what a farther one (or this one in part) gave is
// dropped; a nearer ancestor still gives its own. ApplyAncestorHardwareIds calls it itself.
void ApplyUnreadableAncestor(CADriveScanRecord& record, CAAncestorChain& chain, uint32_t level);

// True when either serial has fewer than 3 characters, else when their first min(a, b, 8)
// characters agree without regard to ASCII case.
bool SerialsMatch(const char* a, const char* b);
// Adds record to list, or merges it into the entry of the same drive: the same drive number (for a
// record without a number, the same name). One entry per drive number: the entry that came first
// keeps its name, number and USB identity, and the record only fills what the entry lacks (a
// revision of the same USB device, a serial where there is none or a longer form of the same one,
// an undetermined media kind, an unknown host controller). Serials are stored in upper case. A
// record without vendor id, product id or name is passed over.
void MergeDriveIdentity(CADriveList& list, const CADriveIdentity& record);
// The list is emptied, then takes the records of both scans that have a USB identity and a number,
// the Setup API records first, so that its identity wins for a drive both scans see and WMI fills
// only what it lacks; a Setup API record without USB identity still gives its media kind and host
// controller to the WMI entry of its number. Either scan may be null (its list could not be made);
// false only when both are.
bool MergeUsbDriveScans(CADriveList& list, const CADriveScanList* setupRecords, const CAWmiDriveList* wmiRecords);

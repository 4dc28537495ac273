// Filling the sections of a fact sheet from the library's own records of the machine.
//
// Each filler takes what a subsystem answered and sets the fields of its section; what the record
// does not know (a 0 that means "cannot be determined", an empty text, -1) stays absent. Nothing
// here calls the system, so tests feed invented records.
#pragma once
#include <stdint.h>

#include "info/info_sheet.h"
#include "machine/system_info.h"
#include "os/win_version.h"
#include "storage/device_ids.h"
#include "storage/drive_facts.h"
#include "volumes/volume_facts.h"
#include "volumes/volumes.h"

// The Windows section from the version record, its service-pack text included. major, minor, build
// and the service-pack number are absent when the major version is unknown (0), the build when it
// is 0, the common-controls version when it is 0.0; the service-pack text when the record has none
// (the record decides: never one of blanks alone).
//
// parts (kWinVersion* flags) chooses which of the record's parts that are built on demand fill their
// fields (uefi and winpe; the common-controls version; os64bit and native_arch); the other fields are
// always filled.
void FillWindowsSection(CAInfoSheet& sheet, const CAWinVersionInfo& info, uint32_t parts = kWinVersionWhole);
// The part of the version record a Windows field needs built (kWinVersion* flags; 0 for the fields
// built with the record; kWinVersionWhole for an unknown field).
uint32_t WindowsFieldParts(uint32_t field);

// The Machine section from the machine description: its cheap facts, the eight identity texts
// (loaded by this request if no earlier one did; UTF-16) and the ROM stamp. The description
// and the identity texts are absent when empty, the memory when 0, rom_date when the stamp's first
// eight bytes are not printable ASCII, both ROM fields when there is no plausible stamp.
//
// parts chooses what is filled, so that a caller asking one cheap fact does not make the
// description load the others: the cheap facts, the identity texts, the ROM stamp.
enum : uint32_t { kMachineCheapFacts = 1, kMachineIdentity = 2, kMachineRomStamp = 4, kMachineAllParts = 7 };
// Identity texts whose source failed are marked unavailable, with the reason (InfoWmiReason).
void FillMachineSection(CAInfoSheet& sheet, CVSystemInfo& machine, uint32_t parts = kMachineAllParts);
// The reason a section gives for what WMI did not answer: outcome is a CAWmiOutcome (kWmiTimedOut,
// or any other failure).
const char* InfoWmiReason(uint8_t outcome);
// The part of the Machine section that fills a field (kMachineAllParts for an unknown field).
uint32_t MachineFieldPart(uint32_t field);

// The USB drives section: one record per drive, in list order; the section is present (and empty
// for count 0). Ids are hexadecimal texts (four digits, two for the PCI revision), absent while
// negative; the PCI revision is absent with the PCI vendor id. driveFacts (null, or one per drive)
// give size, vendor and product, absent when the drive did not answer or the text is empty. With a
// volume list and its facts (null: both lists absent, system absent), mount_points and
// volume_names are those of the volumes whose disk numbers include the drive's number, and system
// tells whether one of them is the system volume.
void FillUsbSection(CAInfoSheet& sheet, const CADriveIdentity* drives, uint32_t count,
                    const CADriveFacts* driveFacts = nullptr, const CAWNTVolumes* volumes = nullptr,
                    const CAVolumeFacts* volumeFacts = nullptr);

// The Volumes section: one record per volume, in list order; the section is present (and empty for
// count 0). Empty names are absent; mount points and page files are always lists. facts (null, or
// one per volume) give label, file system, serial, read-only, space, disk numbers and system, each
// group absent where the system did not answer it.
void FillVolumesSection(CAInfoSheet& sheet, const CAWNTVolume* volumes, uint32_t count,
                        const CAVolumeFacts* facts = nullptr);
// One record of the Volumes section, appended as FillVolumesSection makes each (facts may be
// null): its index, or kInfoNoRecord when the heap refuses.
uint32_t AddVolumeRecord(CAInfoSheet& sheet, const CAWNTVolume& volume, const CAVolumeFacts* facts);
// The space fields of a Volumes record from its facts: set when they answered, else absent.
void SetVolumeSpace(CAInfoSheet& sheet, uint32_t record, const CAVolumeFacts& facts);

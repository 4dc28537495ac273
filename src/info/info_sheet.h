// The fact sheet of a machine: named fields in four sections, the names they are known by, and the values.
//
// A sheet has four sections in a fixed order. Windows and Machine are one record each; USB drives
// and Volumes are lists of records, absent as a whole until a gatherer marks them present. Every
// record has the fields of its section's schema, each of one type (text, number, boolean, list of
// texts or list of numbers) and absent until it is set. Texts are kept as valid UTF-8: the setters convert UTF-16 and
// code-page text and replace what cannot be encoded (a lone surrogate, a malformed UTF-8 sequence)
// by U+FFFD. The field names are the program's and the plug-in's public vocabulary: lower case,
// never renamed.
//
// Setters return false and leave the value absent when the heap refuses, when the section, record
// or field does not exist, or when the field has another type; lostValues then counts the failure.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "base/str.h"

enum CAInfoSectionId : uint32_t {
  kInfoWindows = 0,
  kInfoMachine = 1,
  kInfoUsb = 2,
  kInfoVolumes = 3,
  kInfoSectionCount = 4,
};
// Section masks: bit (1 << section).
enum : uint32_t { kInfoAllSections = (1u << kInfoSectionCount) - 1 };

enum CAInfoType : uint8_t { kInfoText = 0, kInfoNumber = 1, kInfoBool = 2, kInfoTextList = 3, kInfoNumberList = 4 };

struct CAInfoFieldDef {
  const char* name;
  CAInfoType type;
};
struct CAInfoSectionDef {
  const char* name;   // as --section and the JSON document name it
  const char* title;  // heading of the text output
  bool isList;
  const CAInfoFieldDef* fields;
  uint32_t fieldCount;
};

// Field indexes, in schema order (the order both outputs print).
enum : uint32_t {
  kWinName, kWinMajor, kWinMinor, kWinBuild, kWinServicePack, kWinServicePackMajor, kWinKind, kWinNT, kWin9x,
  kWinServer, kWinWow64, kWinOs64Bit, kWinNativeArch, kWinUefi, kWinWinPE, kWinComctlMajor, kWinComctlMinor, kWinFieldCount
};
enum : uint32_t {
  kMachDescription, kMachProcessorCount, kMachPhysicalMemory, kMachProductUuid, kMachBoardManufacturer,
  kMachBoardProduct, kMachBoardVersion, kMachBoardSerial, kMachBiosManufacturer, kMachBiosVersion,
  kMachBiosReleaseDate, kMachRomDate, kMachRomStamp, kMachFieldCount
};
enum : uint32_t {
  kUsbNumber, kUsbName, kUsbMedia, kUsbVid, kUsbPid, kUsbRevision, kUsbSerial, kUsbPciVendor, kUsbPciDevice,
  kUsbPciSubsystemVendor, kUsbPciSubsystemDevice, kUsbPciRevision, kUsbMountPoints, kUsbVolumeNames, kUsbSizeBytes,
  kUsbVendor, kUsbProduct, kUsbSystem, kUsbFieldCount
};
enum : uint32_t {
  kVolVolumeName, kVolDevicePath, kVolNativeName, kVolDriveType, kVolSubst, kVolMerged, kVolMountPoints,
  kVolPageFiles, kVolLabel, kVolFileSystem, kVolSerialNumber, kVolReadOnly, kVolTotalBytes, kVolFreeBytes,
  kVolDiskFreeBytes, kVolDiskNumbers, kVolSystem, kVolFieldCount
};

// The schema of a section; section must be below kInfoSectionCount.
const CAInfoSectionDef& InfoSectionDef(uint32_t section);
// A section by its name (exact, lower case), or kInfoSectionCount.
uint32_t InfoSectionByName(const char* name);
// A field of a section by its name, or the section's fieldCount when it has none of that name (0 for
// an unknown section, which has no fields).
uint32_t InfoFieldByName(uint32_t section, const char* name);

enum : uint32_t { kInfoNoRecord = 0xFFFFFFFFu };

// One value. Texts and lists live in the sheet's pool: a text is length bytes at offset followed by
// a 0 byte; a list is items texts back to back, each followed by its 0 byte, length counting them all.
struct CAInfoValue {
  uint8_t present;
  uint8_t boolean;
  uint64_t number;
  uint32_t offset;
  uint32_t length;
  uint32_t items;
};

class CAInfoSheet {
 public:
  uint32_t lostValues = 0;  // setters that failed for lack of memory or a wrong address

  CAInfoSheet();
  CAInfoSheet(const CAInfoSheet&) = delete;
  CAInfoSheet& operator=(const CAInfoSheet&) = delete;

  // Back to a fresh sheet, keeping its blocks for the next values.
  void Reset();

  // A list section is absent until marked present (then empty); record sections are always present.
  bool IsPresent(uint32_t section) const;
  bool MarkPresent(uint32_t section);
  // Records: 1 for a record section, the records added for a present list section, else 0.
  uint32_t RecordCount(uint32_t section) const;
  // Appends a record of absent fields to a list section (marking it present): its index, or
  // kInfoNoRecord when the heap refuses or the section is no list.
  uint32_t AddRecord(uint32_t section);

  bool SetNumber(uint32_t section, uint32_t record, uint32_t field, uint64_t value);
  bool SetBool(uint32_t section, uint32_t record, uint32_t field, bool value);
  // Texts: a length of -1 takes the text up to its terminator; a null text sets nothing (false).
  bool SetTextUtf8(uint32_t section, uint32_t record, uint32_t field, const char* text, int32_t length);
  bool SetTextW(uint32_t section, uint32_t record, uint32_t field, const char16_t* text, int32_t length);
  // Narrow text in the code page the codec names (kCodecAnsi, kCodecOem, kCodecUtf8).
  bool SetTextA(uint32_t section, uint32_t record, uint32_t field, const char* text, int32_t length, TextCodec codec);
  // A list from UTF-16 texts each followed by its terminator, stored back to back in units code
  // units (the layout of the volume records); empty entries are skipped and a last entry without
  // terminator is taken. Zero units give an empty list, which is present.
  bool SetTextListW(uint32_t section, uint32_t record, uint32_t field, const char16_t* texts, uint32_t units);
  // A list of numbers (kept as their decimal texts, as a list of texts is); zero numbers give an
  // empty list, which is present.
  bool SetNumberList(uint32_t section, uint32_t record, uint32_t field, const uint32_t* numbers, uint32_t count);

  // Makes a value absent again (a fact that no longer answers); its text, if any, stays in the pool
  // until Reset. Nothing for addresses that do not exist.
  void ClearValue(uint32_t section, uint32_t record, uint32_t field);

  // The value, or null while it is absent (also for addresses that do not exist).
  const CAInfoValue* Value(uint32_t section, uint32_t record, uint32_t field) const;

  // A section whose source failed: fields (a mask of 1 << field, 0 for none) that are unavailable
  // in every record, rather than absent, and the reason, a static text kept by its pointer (the
  // latest mark's). A mask of 0 says only that part of the section's sources was missing. Cleared
  // by Reset.
  void MarkUnavailable(uint32_t section, uint32_t fields, const char* reason);
  bool IsUnavailable(uint32_t section, uint32_t field) const;
  // The reason, or null for a section whose sources all answered.
  const char* UnavailableReason(uint32_t section) const;
  // The bytes of a text or list value in the pool.
  const char* Text(const CAInfoValue& value) const { return pool_.data + value.offset; }

 private:
  struct Section {
    CADynArray<CAInfoValue> values;  // record r, field f at r * fieldCount + f; grown on demand
    uint32_t records;
    uint8_t present;
    uint32_t unavailableFields;
    const char* unavailableReason;
  };
  Section sections_[kInfoSectionCount];
  CADynArray<char> pool_;

  // The value to be set, made room for; null (counted as lost) when it cannot be had.
  CAInfoValue* Slot(uint32_t section, uint32_t record, uint32_t field, CAInfoType type);
  // Appends UTF-8 for the units, with U+FFFD for lone surrogates, and a terminator.
  bool PoolAppendW(const char16_t* text, uint32_t units);
  bool PoolAppendUtf8(const char* text, uint32_t length);
  // Makes slot the text the pool gained since start when appended, else takes the pool back to
  // start and counts the value lost; gives appended.
  bool FinishText(CAInfoValue* slot, uint32_t start, bool appended);
  bool Lost();
};

// UsbDrives and UsbDrive INDEX FIELD: a snapshot of the USB drive list and one field of a drive in it.
#include <string.h>

#include "plugin/stack_ops.h"

namespace {
CTSnapshot<CADriveList> g_drives;

enum UsbField : uint8_t {
  kOpNumber, kOpName, kOpMedia, kOpVid, kOpPid, kOpRevision, kOpSerial, kOpPciVendor, kOpPciDevice, kOpPciSubsystemVendor,
  kOpPciSubsystemDevice, kOpPciRevision
};
struct FieldName {
  const char* name;
  UsbField field;
};
const FieldName kFields[] = {
    {"number", kOpNumber},
    {"name", kOpName},
    {"media", kOpMedia},
    {"vid", kOpVid},
    {"pid", kOpPid},
    {"revision", kOpRevision},
    {"serial", kOpSerial},
    {"pci_vendor", kOpPciVendor},
    {"pci_device", kOpPciDevice},
    {"pci_subsystem_vendor", kOpPciSubsystemVendor},
    {"pci_subsystem_device", kOpPciSubsystemDevice},
    {"pci_revision", kOpPciRevision},
};

// digits hexadecimal digits of value, upper case, into text; absent for a negative value.
CAFact Hex(int32_t value, uint32_t digits, CAUsbFactText* scratch) {
  if (value < 0) return FactAbsent();
  for (uint32_t i = 0; i < digits; ++i) {
    scratch->text[i] = static_cast<char>(HexCharOf((static_cast<uint32_t>(value) >> (4 * (digits - 1 - i))) & 15, true));
  }
  scratch->text[digits] = 0;
  return FactUtf8(scratch->text, -1);
}
CAFact TextOrAbsent(const char* text) {
  int32_t length = StrNLenA(text, kDriveTextSize - 1);
  return length ? FactAnsi(text, length) : FactAbsent();
}
}  // namespace

void ReleaseUsbSnapshot() { g_drives.Replace(nullptr); }
const CADriveList* UsbSnapshot() { return g_drives.list; }

bool UsbDriveFact(const CADriveIdentity& drive, const char* field, CAFact* fact, CAUsbFactText* scratch) {
  if (!field) return false;
  for (const FieldName& entry : kFields) {
    if (strcmp(entry.name, field) != 0) continue;
    switch (entry.field) {
      case kOpNumber: *fact = drive.number >= 0 ? FactNumber(static_cast<uint32_t>(drive.number)) : FactAbsent(); break;
      case kOpName: *fact = TextOrAbsent(drive.name); break;
      case kOpMedia:
        *fact = drive.mediaKind == kMediaFixed       ? FactUtf8("fixed", -1)
                : drive.mediaKind == kMediaRemovable ? FactUtf8("removable", -1)
                                                     : FactAbsent();
        break;
      case kOpVid: *fact = Hex(drive.usb.vendorId, 4, scratch); break;
      case kOpPid: *fact = Hex(drive.usb.productId, 4, scratch); break;
      case kOpRevision: *fact = Hex(drive.usb.revision, 4, scratch); break;
      case kOpSerial: *fact = TextOrAbsent(drive.serial); break;
      case kOpPciVendor: *fact = Hex(drive.pci.vendor, 4, scratch); break;
      case kOpPciDevice: *fact = Hex(drive.pci.device, 4, scratch); break;
      case kOpPciSubsystemVendor: *fact = Hex(drive.pci.subsystemVendor, 4, scratch); break;
      case kOpPciSubsystemDevice: *fact = Hex(drive.pci.subsystemDevice, 4, scratch); break;
      case kOpPciRevision: *fact = drive.pci.vendor >= 0 ? Hex(drive.pci.revision, 2, scratch) : FactAbsent(); break;
    }
    return true;
  }
  return false;
}

bool EnumUsbDrivesOfSystem(CADriveList& list) { return EnumUsbDrives(list); }

template <typename Char>
void OpUsbDrives(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                 NsisExtraParameters* extra, bool (*enumerate)(CADriveList& list)) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  // The previous list goes first; a failed scan leaves none.
  ReleaseUsbSnapshot();
  CADriveList* drives = MemNew<CADriveList>();
  if (!drives || !enumerate(*drives)) {
    if (drives) MemDelete(drives);
    Ops::Fail();
    return;
  }
  g_drives.Replace(drives);
  if (!Ops::PushFact(FactNumber(drives->count))) Ops::Fail();
}

template <typename Char>
void OpUsbDrive(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  uint32_t index = 0;
  char field[32];
  CAFact fact;
  CAUsbFactText scratch;
  const CADriveList* drives = g_drives.list;
  if (!PopIndexAndField<Char>(&index, field, sizeof field) || !drives || index >= drives->count ||
      !UsbDriveFact(drives->data[index], field, &fact, &scratch) || !Ops::PushFact(fact)) {
    Ops::Fail();
  }
}

template void OpUsbDrives<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, bool (*)(CADriveList&));
template void OpUsbDrives<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                    bool (*)(CADriveList&));
template void OpUsbDrive<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
template void OpUsbDrive<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);

// UsbDrives and UsbDrive INDEX FIELD: a snapshot of the USB drive list as the fact sheet's section, and one field of a drive in it.
#include "plugin/stack_ops.h"

namespace {
CTSnapshot<CAInfoSheet> g_drives;
}  // namespace

void ReleaseUsbSnapshot() { g_drives.Replace(nullptr); }
const CAInfoSheet* UsbSnapshot() { return g_drives.list; }

template <typename Char>
void OpUsbDrives(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                 NsisExtraParameters* extra, const CWInfoSourceApi& sources) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  // The previous list goes first; a failed scan leaves none.
  ReleaseUsbSnapshot();
  CAInfoSheet* sheet = MemNew<CAInfoSheet>();
  bool taken = false;
  if (sheet) {
    // The drives' letters come from a volume list of their own, freed once they are joined.
    CAInfoVolumes volumes;
    const bool listed = TakeInfoVolumes(sources, volumes);
    taken = GatherUsbSection(*sheet, sources, listed ? &volumes : nullptr) && sheet->lostValues == 0;
  }
  if (!taken) {
    if (sheet) MemDelete(sheet);
    Ops::Fail();
    return;
  }
  g_drives.Replace(sheet);
  if (!Ops::PushFact(FactNumber(sheet->RecordCount(kInfoUsb)))) Ops::Fail();
}

template <typename Char>
void OpUsbDrive(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  uint32_t index = 0;
  char field[32];
  const CAInfoSheet* drives = g_drives.list;
  if (!PopIndexAndField<Char>(&index, field, sizeof field) || !drives || index >= drives->RecordCount(kInfoUsb) ||
      !PushSheetField<Char>(*drives, kInfoUsb, index, field)) {
    Ops::Fail();
  }
}

template void OpUsbDrives<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CWInfoSourceApi&);
template void OpUsbDrives<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                    const CWInfoSourceApi&);
template void OpUsbDrive<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
template void OpUsbDrive<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);

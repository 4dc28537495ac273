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
  // A failed scan leaves no list.
  const bool taken = g_drives.Retake([&sources](CAInfoSheet& sheet) {
    // The drives' letters come from a volume list of their own, freed once they are joined: only
    // what the join needs, so that no network drive is asked anything.
    CAInfoVolumes volumes;
    const bool listed = sources.joinVolumes ? sources.joinVolumes(volumes) : TakeInfoVolumes(sources, volumes);
    return GatherUsbSection(sheet, sources, listed ? &volumes : nullptr) && sheet.lostValues == 0;
  });
  if (!taken || !Ops::PushFact(FactNumber(g_drives.list->RecordCount(kInfoUsb)))) Ops::Fail();
}

template <typename Char>
void OpUsbDrive(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra) {
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  PushIndexedSheetField<Char>(g_drives.list, kInfoUsb);
}

template void OpUsbDrives<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CWInfoSourceApi&);
template void OpUsbDrives<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                    const CWInfoSourceApi&);
template void OpUsbDrive<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
template void OpUsbDrive<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);

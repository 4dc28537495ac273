// Windows FIELD: one fact of the version record and the boot environment, as the fact sheet gives it.
#include "info/info_gather.h"
#include "plugin/stack_ops.h"

template <typename Char>
void OpWindows(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, const CAWindowsFacts& facts) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  char field[32];
  CAInfoSheet* sheet = Ops::PopName(field, sizeof field) && facts.info ? ScratchSheet() : nullptr;
  if (sheet) FillWindowsSection(*sheet, *facts.info, facts.servicePackText);
  if (!sheet || sheet->lostValues || !PushSheetField<Char>(*sheet, kInfoWindows, 0, field)) Ops::Fail();
  DoneWithScratchSheet();
}

template void OpWindows<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CAWindowsFacts&);
template void OpWindows<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                  const CAWindowsFacts&);

// Machine FIELD: one fact of the machine description, as the fact sheet gives it.
#include "info/info_gather.h"
#include "plugin/stack_ops.h"

template <typename Char>
void OpMachine(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, CVSystemInfo& machine) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  char field[32] = {};
  CAInfoSheet* sheet = Ops::PopName(field, sizeof field) ? ScratchSheet() : nullptr;
  // Only the part of the section that holds the field, so that a cheap fact loads nothing else.
  const uint32_t f = InfoFieldByName(kInfoMachine, field);
  const bool known = f < InfoSectionDef(kInfoMachine).fieldCount;
  if (sheet && known) FillMachineSection(*sheet, machine, MachineFieldPart(f));
  // A field WMI did not give is a failure, never an empty answer.
  if (!sheet || !known || sheet->lostValues || sheet->IsUnavailable(kInfoMachine, f) ||
      !PushSheetField<Char>(*sheet, kInfoMachine, 0, field))
    Ops::Fail();
  DoneWithScratchSheet();
}

template void OpMachine<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, CVSystemInfo&);
template void OpMachine<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*, CVSystemInfo&);

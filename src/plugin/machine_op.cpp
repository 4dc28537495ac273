// Machine FIELD: one fact of the machine description, as the fact sheet gives it.
#include "info/info_gather.h"
#include "plugin/operations.h"
#include "plugin/plugin_state.h"

bool OpMachine(CAOperationCall& call) {
  char field[32] = {};
  if (!call.PopName(field, sizeof field)) return false;
  CAPluginState* state = PluginState();
  // Only the part of the section that holds the field, so that a cheap fact loads nothing else.
  const uint32_t f = InfoFieldByName(kInfoMachine, field);
  if (!state || f >= InfoSectionDef(kInfoMachine).fieldCount) return false;
  CAInfoSheet& sheet = state->scratch;
  sheet.Reset();
  FillMachineSection(sheet, call.Machine(), MachineFieldPart(f));
  // A field WMI did not give is a failure, never an empty answer.
  return !sheet.lostValues && !sheet.IsUnavailable(kInfoMachine, f) &&
         PushSheetField(call, sheet, kInfoMachine, 0, f);
}

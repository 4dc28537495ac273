// Windows FIELD: one fact of the version record and the boot environment, as the fact sheet gives it.
#include "info/info_gather.h"
#include "plugin/operations.h"
#include "plugin/plugin_state.h"
#include "plugin/windows_facts.h"

namespace {
// The Windows section of the facts with the record's parts a field needs, kept in the state: filled
// once (again when a field needs a part more) for facts that never change, for each call otherwise;
// null when no section could be had.
const CAInfoSheet* WindowsSheet(const CAWindowsFacts& facts, uint32_t parts) {
  CAPluginState* state = PluginState();
  if (!state) return nullptr;
  const bool kept = facts.constant && state->windowsFrom == &facts;
  if (kept && (state->windowsParts & parts) == parts) return &state->windows;
  if (kept) parts |= state->windowsParts;
  // Only the parts the section shows are asked of the system: the boot environment's dozen questions
  // wait for a field that needs them.
  const CAWinVersionInfo* info = facts.with ? &facts.with(parts) : facts.info;
  state->windows.Reset();
  state->windowsFrom = nullptr;
  FillWindowsSection(state->windows, *info, parts);
  if (state->windows.lostValues) return nullptr;
  state->windowsFrom = &facts;
  state->windowsParts = parts;
  return &state->windows;
}
}  // namespace

bool OpWindows(CAOperationCall& call) {
  char field[32];
  if (!call.PopName(field, sizeof field)) return false;
  const uint32_t f = InfoFieldByName(kInfoWindows, field);
  if (f >= InfoSectionDef(kInfoWindows).fieldCount) return false;
  const CAWindowsFacts& facts = call.WindowsFacts();
  const CAInfoSheet* sheet = facts.info ? WindowsSheet(facts, WindowsFieldParts(f)) : nullptr;
  return sheet && PushSheetField(call, *sheet, kInfoWindows, 0, f);
}

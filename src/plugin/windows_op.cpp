// Windows FIELD: one fact of the version record and the boot environment, as the fact sheet gives it.
#include "info/info_gather.h"
#include "plugin/operations.h"
#include "plugin/plugin_state.h"
#include "plugin/windows_facts.h"

namespace {
// The Windows section of the facts, kept in the state: filled once for facts that never change, for
// each call otherwise; null when no section could be had.
const CAInfoSheet* WindowsSheet(const CAWindowsFacts& facts) {
  CAPluginState* state = PluginState();
  if (!state) return nullptr;
  if (facts.constant && state->windowsFrom == &facts) return &state->windows;
  state->windows.Reset();
  state->windowsFrom = nullptr;
  FillWindowsSection(state->windows, *facts.info);
  if (state->windows.lostValues) return nullptr;
  state->windowsFrom = &facts;
  return &state->windows;
}
}  // namespace

bool OpWindows(CAOperationCall& call) {
  char field[32];
  if (!call.PopName(field, sizeof field)) return false;
  const CAWindowsFacts& facts = call.WindowsFacts();
  const CAInfoSheet* sheet = facts.info ? WindowsSheet(facts) : nullptr;
  return sheet && PushSheetField(call, *sheet, kInfoWindows, 0, field);
}

// Windows FIELD: one fact of the version record and the boot environment, as the fact sheet gives it.
#include "info/info_gather.h"
#include "plugin/stack_ops.h"

namespace {
// The Windows section of the facts last asked; filled once for facts that never change, for each
// call otherwise.
struct CAWindowsSheet {
  CAInfoSheet sheet;
  const CAWindowsFacts* filledFrom;
};
CAWindowsSheet* g_windows;
}  // namespace

void ReleaseWindowsSheet() {
  if (g_windows) MemDelete(g_windows);
  g_windows = nullptr;
}

namespace {
const CAInfoSheet* WindowsSheet(const CAWindowsFacts& facts) {
  if (g_windows && facts.constant && g_windows->filledFrom == &facts) return &g_windows->sheet;
  if (!g_windows) g_windows = MemNew<CAWindowsSheet>();
  if (!g_windows) return nullptr;
  g_windows->sheet.Reset();
  g_windows->filledFrom = nullptr;
  FillWindowsSection(g_windows->sheet, *facts.info);
  if (g_windows->sheet.lostValues) {
    ReleaseWindowsSheet();
    return nullptr;
  }
  g_windows->filledFrom = &facts;
  return &g_windows->sheet;
}
}  // namespace

template <typename Char>
void OpWindows(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, const CAWindowsFacts& facts) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  char field[32];
  const CAInfoSheet* sheet = Ops::PopName(field, sizeof field) && facts.info ? WindowsSheet(facts) : nullptr;
  if (!sheet || !PushSheetField<Char>(*sheet, kInfoWindows, 0, field)) Ops::Fail();
  // Kept for the next call while the installer keeps the plug-in (the teardown frees it then).
  if (!UnloadCallbackRegistered()) ReleaseWindowsSheet();
}

template void OpWindows<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CAWindowsFacts&);
template void OpWindows<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                  const CAWindowsFacts&);

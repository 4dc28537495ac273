// Frame globals, the prologue and variable access.
#include "plugin/frame.h"

#include "base/str.h"

HINSTANCE g_hInstance;
HWND g_hwndParent;
int32_t g_stringsize;
char* g_variables;
NsisStackEntry** g_stacktop;

void PluginPrologue(HWND hwndParent, int32_t stringSize, char* variables, NsisStackEntry** stackTop) {
  g_hwndParent = hwndParent;
  g_stringsize = stringSize;
  g_variables = variables;
  g_stacktop = stackTop;
}

char* VarPtr(uint32_t index) {
  if (index >= kVarCount || !g_variables) return nullptr;
  return g_variables + index * static_cast<uint32_t>(g_stringsize);
}

void SetVar(uint32_t index, const char* text) {
  char* slot = VarPtr(index);
  if (slot && text) StrCopyA(slot, text, g_stringsize);
}

// Frame globals, the prologue and variable access of both widths.
#include "plugin/frame.h"

#include "plugin/plugin_text.h"

// Keeps the arguments of the current call in globals, so that variable access needs only an index.
// The prologue has to run first in a call: it stores the block under its character type and nulls
// the other width's. VarPtr and SetVar then work from that block and the recorded slot size.
HINSTANCE g_hInstance;
HWND g_hwndParent;
int32_t g_stringsize;
char* g_variables;
char16_t* g_variablesW;
NsisStackEntry** g_stacktop;

namespace {
template <typename Char>
Char*& Block();
template <>
char*& Block<char>() {
  return g_variables;
}
template <>
char16_t*& Block<char16_t>() {
  return g_variablesW;
}
template <typename Char>
void ClearOtherBlock();
template <>
void ClearOtherBlock<char>() {
  g_variablesW = nullptr;
}
template <>
void ClearOtherBlock<char16_t>() {
  g_variables = nullptr;
}
}  // namespace

template <typename Char>
void CTPluginFrame<Char>::Prologue(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop) {
  g_hwndParent = hwndParent;
  g_stringsize = stringSize;
  Block<Char>() = variables;
  ClearOtherBlock<Char>();
  g_stacktop = stackTop;
}

template <typename Char>
Char* CTPluginFrame<Char>::VarPtr(uint32_t index) {
  Char* block = Block<Char>();
  if (index >= kVarCount || !block) return nullptr;
  // Slots lie end to end: with a slot size of 1024 characters, index 21 starts at character 21504.
  return block + index * static_cast<uint32_t>(g_stringsize);
}

template <typename Char>
void CTPluginFrame<Char>::SetVar(uint32_t index, const Char* text) {
  Char* slot = VarPtr(index);
  if (slot && text) CTPluginText<Char>::CopyBounded(slot, text, g_stringsize);
}

template struct CTPluginFrame<char>;
template struct CTPluginFrame<char16_t>;

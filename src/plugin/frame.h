// The frame every exported operation runs in: the call globals and indexed access to the
// installer's variables, for both widths of installer (x86-ansi: 8-bit slots, x86-unicode: UTF-16
// slots).
#pragma once
#include <stdint.h>
#include <windows.h>

// The installer's stack entries and extra parameters are never read; only their pointers travel.
struct NsisStackEntry;
struct NsisExtraParameters;

// Slots of the installer's variable block, in the installer's own order.
enum VarIndex : uint32_t {
  kVar0 = 0,    // $0..$9
  kVarR0 = 10,  // $R0..$R9
  kVarCmdLine = 20,
  kVarInstDir = 21,
  kVarOutDir = 22,
  kVarExeDir = 23,
  kVarLanguage = 24,
  kVarCount = 25,
};

extern HINSTANCE g_hInstance;
extern HWND g_hwndParent;
// Characters of one slot, terminator included: bytes in an ANSI installer, UTF-16 units in a
// Unicode one.
extern int32_t g_stringsize;
// The variable block of the current call: an ANSI installer's in g_variables, a Unicode
// installer's in g_variablesW. The prologue of one width sets the other to null, so slots of the
// wrong width are never reached.
extern char* g_variables;
extern char16_t* g_variablesW;
extern NsisStackEntry** g_stacktop;

// The frame over one character type: char for x86-ansi, char16_t for x86-unicode.
template <typename Char>
struct CTPluginFrame {
  // Records the arguments of the current call; the first step of every exported operation.
  static void Prologue(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop);
  // The slot of a variable, valid during the current call; null for an index above 24.
  static Char* VarPtr(uint32_t index);
  // Bounded copy into a slot: at most g_stringsize - 1 characters and a terminator; UTF-16 text is
  // cut before a surrogate pair rather than through it. A null slot or text, or a slot size of 0
  // or less, writes nothing.
  static void SetVar(uint32_t index, const Char* text);
};
extern template struct CTPluginFrame<char>;
extern template struct CTPluginFrame<char16_t>;

inline void PluginPrologue(HWND hwndParent, int32_t stringSize, char* variables, NsisStackEntry** stackTop) {
  CTPluginFrame<char>::Prologue(hwndParent, stringSize, variables, stackTop);
}
inline void PluginPrologue(HWND hwndParent, int32_t stringSize, char16_t* variables, NsisStackEntry** stackTop) {
  CTPluginFrame<char16_t>::Prologue(hwndParent, stringSize, variables, stackTop);
}
inline char* VarPtr(uint32_t index) { return CTPluginFrame<char>::VarPtr(index); }
inline char16_t* VarPtrW(uint32_t index) { return CTPluginFrame<char16_t>::VarPtr(index); }
inline void SetVar(uint32_t index, const char* text) { CTPluginFrame<char>::SetVar(index, text); }
inline void SetVarW(uint32_t index, const char16_t* text) { CTPluginFrame<char16_t>::SetVar(index, text); }

// The signature of an exported operation of a width (cdecl, exported under its plain name).
#define SETUPKIT_EXPORT_OF(Char, name)                                                                          \
  extern "C" void __cdecl name(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop, \
                               NsisExtraParameters* extra)
#define SETUPKIT_EXPORT(name) SETUPKIT_EXPORT_OF(char, name)

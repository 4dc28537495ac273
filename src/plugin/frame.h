// The frame every exported operation runs in: the call globals and indexed access to the
// installer's variables.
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
extern int32_t g_stringsize;
extern char* g_variables;
extern NsisStackEntry** g_stacktop;

// Records the arguments of the current call; the first step of every exported operation.
void PluginPrologue(HWND hwndParent, int32_t stringSize, char* variables, NsisStackEntry** stackTop);

// The slot of a variable, valid during the current call; null for an index above 24.
char* VarPtr(uint32_t index);
// Bounded copy into a slot: at most g_stringsize - 1 bytes and a terminator. A null slot or text,
// or a slot size of 0 or less, writes nothing.
void SetVar(uint32_t index, const char* text);

// The signature of an exported operation (cdecl, exported under its plain name).
#define SETUPKIT_EXPORT(name)                                                                                   \
  extern "C" void __cdecl name(HWND hwndParent, int32_t stringSize, char* variables, NsisStackEntry** stackTop, \
                               NsisExtraParameters* extra)

// The installer's stack, its error flag and its unload callback: what operations that take their
// arguments from the stack and push their results need beside the variable frame.
//
// The stack is a singly linked list of entries, each a next pointer followed by a text of
// g_stringsize characters (bytes in an ANSI installer, UTF-16 units in a Unicode one). Entries come
// from the installer's own allocator (GlobalAlloc, GlobalFree), since the installer frees the
// entries a plug-in pushes and the plug-in frees the ones it pops.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "plugin/frame.h"

// One entry of the installer's stack; its text follows the next pointer.
struct NsisStackEntry {
  NsisStackEntry* next;
};

// The installer's execution flags, in its own order; only execError and pluginApiVersion are used.
struct NsisExecFlags {
  int32_t autoClose;
  int32_t allUserVar;
  int32_t execError;  // the flag IfErrors tests
  int32_t abort;
  int32_t execReboot;
  int32_t rebootCalled;
  int32_t curInstType;
  int32_t pluginApiVersion;  // 0x00010000 and above: RegisterPluginCallback is present
  int32_t silent;
  int32_t instDirError;
  int32_t rtl;
  int32_t errorLevel;
  int32_t alterRegView;
  int32_t statusUpdate;
};

// Messages of the plug-in callback.
enum : int32_t { kNsisPluginUnload = 0, kNsisPluginGuiUnload = 1 };
enum : int32_t { kNsisPluginApiVersion1 = 0x00010000 };

typedef UINT_PTR(__cdecl* NsisPluginCallback)(int32_t message);

// The fifth argument of every exported call.
struct NsisExtraParameters {
  NsisExecFlags* execFlags;
  int(__stdcall* executeCodeSegment)(int segment, HWND parent);
  void(__stdcall* validateFilename)(void* name);
  // 0 registered, 1 already registered, below 0 refused.
  int(__stdcall* registerPluginCallback)(HMODULE module, NsisPluginCallback callback);
};

// The installer's allocator for stack entries: zero-filled blocks (GlobalAlloc GPTR) and their
// release (GlobalFree). Tests pass their own to count the entries.
struct CWInstallerHeapApi {
  void* (*alloc)(uint32_t bytes);
  void (*free)(void* block);
};
const CWInstallerHeapApi& Win32InstallerHeapApi();

// The extra parameters of the current call (null when the installer gave none).
extern NsisExtraParameters* g_extra;

// The stack of the current call, over one character type.
template <typename Char>
struct CTPluginStack {
  // The text of an entry.
  static Char* Text(NsisStackEntry* entry) { return reinterpret_cast<Char*>(entry + 1); }
  // Bytes of an entry of the current string size.
  static uint32_t EntryBytes();
  // Removes the top entry and copies its text into buffer: at most capacity - 1 characters (and
  // never more than a slot holds) and a terminator. False, and buffer untouched, when there is no
  // stack or it is empty; the entry is released through api.
  static bool Pop(Char* buffer, int32_t capacity, const CWInstallerHeapApi& api = Win32InstallerHeapApi());
  // Pushes a copy of text cut to the string size (UTF-16 before a surrogate pair). False, stack
  // unchanged, when there is no stack, the string size is 0 or less, or the block is refused. A
  // null text pushes an empty one.
  static bool Push(const Char* text, const CWInstallerHeapApi& api = Win32InstallerHeapApi());
  // Pushes `length` bytes of ASCII text (1 to 0x7F, the same in every code page and in UTF-16)
  // widened into the entry as they are read, cut to the string size. False, stack unchanged, when a
  // byte is 0 or above 0x7F (the caller converts such a text instead) or when Push would fail.
  static bool PushAscii(const char* text, int32_t length, const CWInstallerHeapApi& api = Win32InstallerHeapApi());
};
extern template struct CTPluginStack<char>;
extern template struct CTPluginStack<char16_t>;

// The plug-in's lifetime, in this one place. On the first call of a load (and again after an
// unload callback ran) it asks the installer to keep the plug-in loaded and to call
// PluginUnloadCallback at unload; the teardown runs there, outside the loader lock, and never in
// DllMain. Operations neither register nor tear down anything themselves.
void EnterPluginLifetime();
// Starts the WMI budget of the call that begins (OperationPrologue).
void BeginPluginCallBudget();

// The first step of every exported operation: the frame's prologue, the extra parameters, and the
// plug-in's lifetime (KeepLoadedUntilUnload), so that whatever operation comes first, the installer
// keeps the plug-in loaded from then on and the facts built once stay built. Also makes the WMI
// client leave the host's process-wide COM security alone, and starts the call's WMI budget
// (kWmiCallBudget: all WMI work of one operation together).
template <typename Char>
void OperationPrologue(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                       NsisExtraParameters* extra) {
  CTPluginFrame<Char>::Prologue(hwndParent, stringSize, variables, stackTop);
  g_extra = extra;
  EnterPluginLifetime();
  BeginPluginCallBudget();
}

// The last step of every exported operation: on a host that could not take the unload callback
// (an older NSIS, which unloads the plug-in after each call), the teardown the callback would run,
// so that no loaded library, COM record or list outlives the call.
void OperationEpilogue();

// Sets the installer's error flag; nothing without extra parameters.
void SetInstallerError();

// Asks the installer to keep the plug-in loaded until it unloads it, once per load. False when the
// installer cannot keep it (no extra parameters, an older plug-in interface, a refused
// registration); a later call tries again.
bool KeepLoadedUntilUnload();
// Everything the plug-in built that outlives a call: the plug-in's state (plugin_state.h: the
// snapshots and the fact sheets), then the library's process-wide objects (late-bound modules, the COM
// record, table caches). A later call builds what it needs again.
void PluginTeardown();

// The callback the plug-in registers: runs PluginTeardown on kNsisPluginUnload.
UINT_PTR __cdecl PluginUnloadCallback(int32_t message);
// Whether the callback is registered for the current load (for tests: forgets the registration).
bool UnloadCallbackRegistered();
void ForgetUnloadCallbackForTesting();

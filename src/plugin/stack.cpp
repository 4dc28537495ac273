// The installer's stack in both widths, the error flag and the unload callback.
#include "plugin/stack.h"

#include <string.h>

#include "base/teardown.h"
#include "plugin/plugin_text.h"
#include "plugin/plugin_state.h"
#include "wmi/wmi_client.h"

NsisExtraParameters* g_extra;

namespace {
void* GlobalAllocZeroed(uint32_t bytes) { return GlobalAlloc(GPTR, bytes); }
void GlobalRelease(void* block) { GlobalFree(block); }

bool g_callbackRegistered;
}  // namespace

const CWInstallerHeapApi& Win32InstallerHeapApi() {
  static const CWInstallerHeapApi api = {GlobalAllocZeroed, GlobalRelease};
  return api;
}

template <typename Char>
uint32_t CTPluginStack<Char>::EntryBytes() {
  // The installer's own entries are a next pointer, string size characters and padding; one more
  // character keeps the text terminated whatever the size.
  return static_cast<uint32_t>(sizeof(NsisStackEntry)) + (static_cast<uint32_t>(g_stringsize) + 1) * sizeof(Char);
}

template <typename Char>
bool CTPluginStack<Char>::Pop(Char* buffer, int32_t capacity, const CWInstallerHeapApi& api) {
  if (!g_stacktop || !*g_stacktop) return false;
  NsisStackEntry* top = *g_stacktop;
  if (buffer && capacity > 0) {
    // An entry's text never exceeds the string size; a text without terminator in it is cut there.
    int32_t limit = g_stringsize > 0 && g_stringsize < capacity ? g_stringsize : capacity;
    const Char* text = Text(top);
    int32_t length = CTPluginText<Char>::WholeLengthWithin(text, static_cast<uint32_t>(limit - 1));
    for (int32_t i = 0; i < length; ++i) buffer[i] = text[i];
    buffer[length] = 0;
  }
  *g_stacktop = top->next;
  api.free(top);
  return true;
}

template <typename Char>
bool CTPluginStack<Char>::Push(const Char* text, const CWInstallerHeapApi& api) {
  if (!g_stacktop || g_stringsize <= 0) return false;
  NsisStackEntry* entry = static_cast<NsisStackEntry*>(api.alloc(EntryBytes()));
  if (!entry) return false;
  Char* slot = Text(entry);
  slot[0] = 0;
  if (text) CTPluginText<Char>::CopyBounded(slot, text, g_stringsize);
  entry->next = *g_stacktop;
  *g_stacktop = entry;
  return true;
}

namespace {
bool IsAsciiByte(char c) { return static_cast<uint8_t>(c) - 1u < 0x7Fu; }

// The eight bytes at p, and whether they all lie in 1..0x7F: a 0 borrows into the top bit of its
// byte, a byte from 0x80 on has that bit already, and a borrow reaches only the bytes above a 0.
bool AsciiWordAt(const char* p, uint64_t* word) {
  memcpy(word, p, 8);
  return (((*word - 0x0101010101010101ull) | *word) & 0x8080808080808080ull) == 0;
}
}  // namespace

template <typename Char>
bool CTPluginStack<Char>::PushAscii(const char* text, int32_t length, const CWInstallerHeapApi& api) {
  if (!g_stacktop || g_stringsize <= 0 || !text || length < 0) return false;
  NsisStackEntry* entry = static_cast<NsisStackEntry*>(api.alloc(EntryBytes()));
  if (!entry) return false;
  Char* slot = Text(entry);
  // The whole text is checked, also past the cut, so that the answer does not depend on the size;
  // eight bytes at a time while they are all ASCII.
  const int32_t kept = length < g_stringsize ? length : g_stringsize - 1;
  int32_t i = 0;
  uint64_t word;
  for (; i + 8 <= kept && AsciiWordAt(text + i, &word); i += 8)
    for (int j = 0; j < 8; ++j) slot[i + j] = static_cast<Char>(static_cast<uint8_t>(word >> (8 * j)));
  for (; i < kept && IsAsciiByte(text[i]); ++i) slot[i] = static_cast<Char>(text[i]);
  while (i + 8 <= length && AsciiWordAt(text + i, &word)) i += 8;
  while (i < length && IsAsciiByte(text[i])) ++i;
  if (i < length) {
    api.free(entry);
    return false;
  }
  slot[kept] = 0;
  entry->next = *g_stacktop;
  *g_stacktop = entry;
  return true;
}

template struct CTPluginStack<char>;
template struct CTPluginStack<char16_t>;

void SetInstallerError() {
  if (g_extra && g_extra->execFlags) g_extra->execFlags->execError = 1;
}

void EnterPluginLifetime() {
  // Set before any WMI use of this load; a COM record already built keeps what it set up.
  if (!g_callbackRegistered) SetProcessComSecurity(kComSecurityPerProxy);
  KeepLoadedUntilUnload();
}

bool KeepLoadedUntilUnload() {
  if (g_callbackRegistered) return true;
  if (!g_extra || !g_extra->execFlags || g_extra->execFlags->pluginApiVersion < kNsisPluginApiVersion1 ||
      !g_extra->registerPluginCallback) {
    return false;
  }
  // 1 means this module's callback is registered already.
  int result = g_extra->registerPluginCallback(g_hInstance, PluginUnloadCallback);
  g_callbackRegistered = result == 0 || result == 1;
  return g_callbackRegistered;
}

void BeginPluginCallBudget() { BeginWmiCallBudget(kWmiCallBudget); }

void OperationEpilogue() {
  if (!g_callbackRegistered) PluginTeardown();
}

void PluginTeardown() {
  ReleasePluginState();
  TearDownProcessObjects();
}

UINT_PTR __cdecl PluginUnloadCallback(int32_t message) {
  if (message == kNsisPluginUnload) {
    PluginTeardown();
    g_callbackRegistered = false;
  }
  return 0;
}

bool UnloadCallbackRegistered() { return g_callbackRegistered; }

void ForgetUnloadCallbackForTesting() { g_callbackRegistered = false; }

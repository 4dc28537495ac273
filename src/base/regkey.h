// Registry key access: one open key of this or another computer, in an ANSI and a UTF-16 form.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "base/mem.h"

struct CASystemFacts;

// The registry functions the library calls, and the platform facts that decide which of them it
// uses and whether the WOW64 views apply, so that tests can stand in for a remote registry, a
// WOW64 process or a system without the wide functions. Win32RegistryApi() gives the real ones.
struct CWRegistryApi {
  const CASystemFacts& (*systemFacts)();
  LONG(WINAPI* connectRegistryA)(LPCSTR machine, HKEY root, PHKEY result);
  LONG(WINAPI* connectRegistryW)(LPCWSTR machine, HKEY root, PHKEY result);
  LONG(WINAPI* openKeyExA)(HKEY key, LPCSTR path, DWORD options, REGSAM access, PHKEY result);
  LONG(WINAPI* openKeyExW)(HKEY key, LPCWSTR path, DWORD options, REGSAM access, PHKEY result);
  LONG(WINAPI* createKeyExA)
  (HKEY key, LPCSTR path, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
   PHKEY result, LPDWORD disposition);
  LONG(WINAPI* createKeyExW)
  (HKEY key, LPCWSTR path, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
   LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
  LONG(WINAPI* queryValueExA)(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
  LONG(WINAPI* queryValueExW)(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
  LONG(WINAPI* setValueExA)(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
  LONG(WINAPI* setValueExW)(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
  LONG(WINAPI* deleteValueA)(HKEY key, LPCSTR name);
  LONG(WINAPI* closeKey)(HKEY key);
};
const CWRegistryApi& Win32RegistryApi();

// Whether the registry view bits (KEY_WOW64_32KEY, KEY_WOW64_64KEY) mean anything: on the NT family
// under WOW64, as the platform facts tell, and always in 64-bit code (on 64-bit Windows).
bool RegistryViewsApply(const CWRegistryApi& api);

// Open flags of CWRegKey.
enum : uint32_t {
  kRegKeyWrite = 0x1,       // read and write access, creating the key when it is missing
  kRegKeyValuesOnly = 0x2,  // without kRegKeyWrite: the right to read values only (KEY_QUERY_VALUE)
  kRegKeyCreate = 0x10,     // create the key when it is missing, with the access bit 0x1 chooses
  kRegKeyView32 = 0x100,    // the 32-bit view (KEY_WOW64_32KEY), on 64-bit Windows only
  kRegKeyView64 = 0x200,    // the 64-bit view (KEY_WOW64_64KEY), on 64-bit Windows only
};

// One open registry key, owned: Close, every Open (before it opens anything) and the destructor
// close it. Copying is disabled; the handle moves out only through Take, which leaves the object
// closed and makes the caller the owner.
//
// Results are true on success. A failed operation leaves the Win32 code in error (0 after a
// success) and false as the result; a type mismatch in QueryValue is a failure with error 0, and a
// call refused for a null argument, no open key or a buffer without data changes neither the key
// nor error. The A functions take ANSI text, the W functions UTF-16; both forms share the key.
class CWRegKey {
 public:
  uint32_t error = 0;
  HKEY key = nullptr;

  explicit CWRegKey(const CWRegistryApi& api = Win32RegistryApi()) : api_(&api) {}
  ~CWRegKey() { Close(); }
  CWRegKey(const CWRegKey&) = delete;
  CWRegKey& operator=(const CWRegKey&) = delete;

  // Opens (or with kRegKeyWrite / kRegKeyCreate creates) path below root, a predefined or open key;
  // with a non-empty machine name, below that root of the computer's remote registry (the remote
  // root is closed again, the given root never is). A key opened but not handed back gives 1011.
  bool OpenA(HKEY root, const char* path, uint32_t flags, const char* machine = nullptr);
  bool OpenW(HKEY root, const char16_t* path, uint32_t flags, const char16_t* machine = nullptr);

  // Reads the value into buffer.data, buffer.size bytes of space, and sets buffer.size to the size
  // the system gave: the value's on success, the size needed on ERROR_MORE_DATA (234), in which case
  // the buffer has been reallocated to that size (empty when that fails) for the next query. Text
  // values come as stored, with no terminator added. expectedType 0xFFFFFFFF accepts any type.
  bool QueryValueA(const char* name, CABuffer& buffer, uint32_t expectedType = kAnyType, uint32_t* type = nullptr);
  bool QueryValueW(const char16_t* name, CABuffer& buffer, uint32_t expectedType = kAnyType, uint32_t* type = nullptr);

  // Reads the value into data, size bytes of space (a null data asks for the size alone), and sets
  // size to the size the system reports (the value's on success and on ERROR_MORE_DATA) and *type,
  // when given, to its type, whatever the type. Nothing is allocated: the form for a caller's fixed
  // buffer. Texts come as stored, with no terminator added. Refused without a key or a name.
  bool ReadValueA(const char* name, void* data, uint32_t& size, uint32_t* type = nullptr);
  bool ReadValueW(const char16_t* name, void* data, uint32_t& size, uint32_t* type = nullptr);

  // True when no key was open or RegCloseKey succeeded; the key is null afterwards either way.
  bool Close();
  // The open key (or null), now the caller's to close.
  HKEY Take() {
    HKEY taken = key;
    key = nullptr;
    return taken;
  }

  static const uint32_t kAnyType = 0xFFFFFFFF;

 private:
  REGSAM Access(uint32_t flags) const;
  bool Finish(LONG code, HKEY opened, HKEY remoteRoot);
  bool FinishQuery(LONG code, DWORD size, DWORD valueType, CABuffer& buffer, uint32_t expectedType, uint32_t* type);

  const CWRegistryApi* api_;
};

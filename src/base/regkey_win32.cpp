// Registry key access through advapi32, local and remote.
#include "base/regkey.h"
#include "base/system_facts.h"
#include "base/win_wide.h"

namespace {
// Opens, reads and closes registry keys through a table of function pointers, which by default
// holds the advapi32 entries listed here. OpenA and OpenW follow one sequence: refuse null
// arguments, close the held key, optionally connect to another computer, derive the access mask,
// then open or create. Both hand the outcome to Finish, which stores the handle and error code and
// drops the remote root. The two queries likewise share FinishQuery, which settles the buffer size
// before it judges the type.
const CWRegistryApi kWin32Api = {
    GetSystemFacts,    RegConnectRegistryA, RegConnectRegistryW, RegOpenKeyExA,    RegOpenKeyExW,
    RegCreateKeyExA,   RegCreateKeyExW,     RegQueryValueExA,    RegQueryValueExW, RegSetValueExA,
    RegSetValueExW,    RegDeleteValueA,     RegCloseKey,
};

}  // namespace

const CWRegistryApi& Win32RegistryApi() { return kWin32Api; }

bool RegistryViewsApply(const CWRegistryApi& api) {
  const CASystemFacts& facts = api.systemFacts();
  // A 32-bit process has the two views under WOW64 only; a 64-bit process runs on 64-bit Windows,
  // which always has them.
  return facts.isNT && (facts.isWow64 || sizeof(void*) == 8);
}

REGSAM CWRegKey::Access(uint32_t flags) const {
  REGSAM access = (flags & kRegKeyWrite)        ? (KEY_READ | KEY_WRITE)
                  : (flags & kRegKeyValuesOnly) ? KEY_QUERY_VALUE
                                                : KEY_READ;
  if ((flags & (kRegKeyView32 | kRegKeyView64)) && RegistryViewsApply(*api_)) {
    if (flags & kRegKeyView32) access |= KEY_WOW64_32KEY;
    if (flags & kRegKeyView64) access |= KEY_WOW64_64KEY;
  }
  return access;
}

bool CWRegKey::Finish(LONG code, HKEY opened, HKEY remoteRoot) {
  error = static_cast<uint32_t>(code);
  if (code == ERROR_SUCCESS) {
    // The key is still null here on failure, because both Open forms call Close first; that is why
    // the result can be read from the key alone.
    key = opened;
    if (!key) error = ERROR_CANTOPEN;
  }
  // The opened subkey has a handle of its own and stays valid after the remote root is closed.
  if (remoteRoot) api_->closeKey(remoteRoot);
  return key != nullptr;
}

bool CWRegKey::OpenA(HKEY root, const char* path, uint32_t flags, const char* machine) {
  if (!root || !path) return false;
  Close();
  HKEY remoteRoot = nullptr;
  if (machine && *machine) {
    LONG code = api_->connectRegistryA(machine, root, &remoteRoot);
    if (code != ERROR_SUCCESS) {
      error = static_cast<uint32_t>(code);
      return false;
    }
    // Only the local copy changes. Finish receives remoteRoot, not root, so the caller's own
    // handle is not closed.
    root = remoteRoot;
  }
  REGSAM access = Access(flags);
  HKEY opened = nullptr;
  // Creating also opens a key that already exists. With kRegKeyCreate alone, access remains
  // KEY_READ.
  LONG code = (flags & (kRegKeyWrite | kRegKeyCreate))
                  ? api_->createKeyExA(root, path, 0, nullptr, 0, access, nullptr, &opened, nullptr)
                  : api_->openKeyExA(root, path, 0, access, &opened);
  return Finish(code, opened, remoteRoot);
}

bool CWRegKey::OpenW(HKEY root, const char16_t* path, uint32_t flags, const char16_t* machine) {
  if (!root || !path) return false;
  Close();
  HKEY remoteRoot = nullptr;
  if (machine && *machine) {
    LONG code = api_->connectRegistryW(AsWide(machine), root, &remoteRoot);
    if (code != ERROR_SUCCESS) {
      error = static_cast<uint32_t>(code);
      return false;
    }
    root = remoteRoot;
  }
  REGSAM access = Access(flags);
  HKEY opened = nullptr;
  LONG code = (flags & (kRegKeyWrite | kRegKeyCreate))
                  ? api_->createKeyExW(root, AsWide(path), 0, nullptr, 0, access, nullptr, &opened, nullptr)
                  : api_->openKeyExW(root, AsWide(path), 0, access, &opened);
  return Finish(code, opened, remoteRoot);
}

bool CWRegKey::FinishQuery(LONG code, DWORD size, DWORD valueType, CABuffer& buffer, uint32_t expectedType,
                           uint32_t* type) {
  if (code == ERROR_MORE_DATA) {
    // The size field never promises more than the block holds: the block grows to the size needed.
    buffer.Reset(size);
  } else if (size <= buffer.size) {
    // A 10-byte value read into a 64-byte buffer leaves size at 10, and a following query with
    // that buffer offers only 10 bytes.
    buffer.size = size;
  }
  error = static_cast<uint32_t>(code);
  if (code != ERROR_SUCCESS) return false;
  // The type is compared after the size is stored, and on a mismatch the caller's type variable is
  // left unwritten.
  if (expectedType != kAnyType && expectedType != valueType) {
    error = 0;
    return false;
  }
  if (type) *type = valueType;
  return true;
}

bool CWRegKey::QueryValueA(const char* name, CABuffer& buffer, uint32_t expectedType, uint32_t* type) {
  if (!buffer.data || !key || !name) return false;
  DWORD valueType = 0;
  DWORD size = buffer.size;
  LONG code = api_->queryValueExA(key, name, nullptr, &valueType, buffer.data, &size);
  return FinishQuery(code, size, valueType, buffer, expectedType, type);
}

bool CWRegKey::QueryValueW(const char16_t* name, CABuffer& buffer, uint32_t expectedType, uint32_t* type) {
  if (!buffer.data || !key || !name) return false;
  DWORD valueType = 0;
  DWORD size = buffer.size;
  LONG code = api_->queryValueExW(key, AsWide(name), nullptr, &valueType, buffer.data, &size);
  return FinishQuery(code, size, valueType, buffer, expectedType, type);
}

bool CWRegKey::ReadValueA(const char* name, void* data, uint32_t& size, uint32_t* type) {
  if (!key || !name) return false;
  DWORD valueType = 0;
  DWORD space = size;
  LONG code = api_->queryValueExA(key, name, nullptr, &valueType, static_cast<BYTE*>(data), &space);
  size = space;
  error = static_cast<uint32_t>(code);
  if (type) *type = valueType;
  return code == ERROR_SUCCESS;
}

bool CWRegKey::ReadValueW(const char16_t* name, void* data, uint32_t& size, uint32_t* type) {
  if (!key || !name) return false;
  DWORD valueType = 0;
  DWORD space = size;
  LONG code = api_->queryValueExW(key, AsWide(name), nullptr, &valueType, static_cast<BYTE*>(data), &space);
  size = space;
  error = static_cast<uint32_t>(code);
  if (type) *type = valueType;
  return code == ERROR_SUCCESS;
}

bool CWRegKey::Close() {
  if (!key) return true;
  LONG code = api_->closeKey(key);
  // Cleared even when closing failed, so that the destructor does not close the same handle again.
  key = nullptr;
  return code == ERROR_SUCCESS;
}

// The registry back-end of the settings store: one registry value per store key, on this computer
// or another one.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "base/regkey.h"
#include "base/str.h"
#include "cfg/cfg_core.h"

// Keeps the entries of a store as registry values below a root key and key prefix named by the
// storage path ([32:|64:]HKLM|HKCU\prefix). A store key names a subkey below the prefix and a value
// (cfg_registry_layout.h). Values are loaded one at a time when the store asks for a key it does
// not hold; Save writes the entries the storage serves whose value changed since this storage last
// wrote them (an entry whose write the registry refused keeps its mark and is written again by the
// next commit; Save gives false), and deletes the values of entries marked deleted or holding their default
// value.
//
// Writing: CFGT_RAW as REG_BINARY, integers of 1-4 bytes as REG_DWORD and of 5-8 bytes as
// REG_QWORD (widened, signed ones with their sign), CFGT_ANSI as REG_SZ as held, CFGT_UTF16 as
// REG_SZ through the wide functions (or converted to ANSI with its terminator without them), other
// types as REG_NONE. Reading: REG_SZ comes in as CFGT_UTF16 where the wide functions exist, every
// other value (and REG_SZ without them) as CFGT_RAW with the bytes the registry gives.
//
// A path that does not follow the syntax, or another computer that cannot be reached, gives a
// storage without root: it stays attached and fails every Load and Save. Failures are false
// results; Win32 codes are not passed on. A remote root is closed by the destructor; the local
// roots are predefined keys and never closed.
class CACfgStorageWin32Reg : public CACfgStorage {
 public:
  CACfgStorageWin32Reg(CACfgCore* core, uint32_t flags, const CACfgStorageParams* params,
                       const CWRegistryApi& api = Win32RegistryApi());
  ~CACfgStorageWin32Reg() override;

  bool LoadsWhole() override { return false; }
  bool IsLoaded() override { return false; }
  bool Load(const CACfgKey* key) override;
  bool Save() override;

  // What construction made of the path and the machine name.
  HKEY Root() const { return root_; }
  uint32_t ExtraAccess() const { return extraAccess_; }
  bool IsRemote() const { return remote_; }
  const char* KeyPrefix() const { return keyPrefix_; }

 private:
  // permanent: the entry failed for a reason no later commit can mend (no registry form).
  bool SaveEntry(const CACfgEntry& entry, bool& permanent);
  LONG PrepareComClassKey(const char* subkey, uint32_t length);
  LONG WriteValue(HKEY key, const char* valueName, const CACfgEntry& entry);

  const CWRegistryApi* api_;
  bool wide_;
  HKEY root_ = nullptr;
  uint32_t extraAccess_ = 0;
  bool remote_ = false;
  CATmpStrA path_;
  const char* keyPrefix_ = nullptr;
};

// The factory CreateCfg's table holds for CFGF_REGISTRY: a CACfgStorageWin32Reg on the real
// registry, or null when memory is exhausted.
CACfgStorage* CreateCfgRegistryStorage(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core);

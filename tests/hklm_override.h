// HKEY_LOCAL_MACHINE of this test process redirected to a volatile scratch key of its own, so that
// values a test places "in HKLM" are seen by this process alone and vanish with it.
#pragma once
#include <stdio.h>
#include <windows.h>

#include <string>

// Creates HKCU\Software\SetupKitTests-<name>-<pid> as a volatile key directly below Software (a
// shared volatile parent would refuse the lasting keys of other tests) and points HKLM at it.
// The destructor undoes the override and deletes the key with everything below it.
class HklmOverride {
 public:
  explicit HklmOverride(const char* name) {
    char path[96];
    snprintf(path, sizeof(path), "Software\\SetupKitTests-%s-%lu", name, GetCurrentProcessId());
    path_ = path;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &root_,
                        nullptr) != ERROR_SUCCESS) {
      root_ = nullptr;
      return;
    }
    overridden_ = RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_) == ERROR_SUCCESS;
  }
  ~HklmOverride() {
    if (overridden_) RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (root_) {
      RegDeleteTreeA(root_, nullptr);
      RegCloseKey(root_);
      RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
  }
  HklmOverride(const HklmOverride&) = delete;
  HklmOverride& operator=(const HklmOverride&) = delete;

  // Whether HKLM now leads to the scratch key.
  bool ok() const { return overridden_; }
  HKEY root() const { return root_; }

 private:
  std::string path_;
  HKEY root_ = nullptr;
  bool overridden_ = false;
};

// A scratch key of this process in the real HKLM\Software, made in both registry views of 64-bit
// Windows, each holding a marker value "view" that names its view ("64" or "32"). On 32-bit Windows
// both views are the one key, which keeps the marker written last, "32". A test reads the marker
// through the code under test to see which view it reached, and compares with Expected().
#pragma once
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "test_prefix.h"

class RegistryViewsScratch {
 public:
  // name is the key's last component below Software; the process id is appended.
  explicit RegistryViewsScratch(const char* name) {
    char path[96];
    snprintf(path, sizeof(path), "Software\\SetupKitViews-%s-%lu", name, GetCurrentProcessId());
    path_ = path;
    ok_ = Put(KEY_WOW64_64KEY, "view", "64") && Put(KEY_WOW64_32KEY, "view", "32");
  }
  ~RegistryViewsScratch() {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      HKEY key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
        RegDeleteTreeA(key, nullptr);
        RegCloseKey(key);
      }
      // RegDeleteKeyExA takes the view; on 32-bit Windows the second round finds nothing.
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), view, 0);
    }
  }
  RegistryViewsScratch(const RegistryViewsScratch&) = delete;
  RegistryViewsScratch& operator=(const RegistryViewsScratch&) = delete;

  bool ok() const { return ok_; }
  // The key's path below HKLM.
  const std::string& path() const { return path_; }

  // Writes a text value (with its terminator) into the key of one view.
  bool Put(REGSAM view, const char* name, const char* text) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    LONG code = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(key);
    return code == ERROR_SUCCESS;
  }

  // A text value of the key in one view (below path, a key path of its own), or "<absent>".
  static std::string Read(REGSAM view, const std::string& path, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
      return "<absent>";
    char data[256] = {};
    DWORD size = sizeof(data) - 1;
    LONG code = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return code == ERROR_SUCCESS ? std::string(data) : "<absent>";
  }
  std::string Read(REGSAM view, const char* name) const { return Read(view, path_, name); }

  // The marker a process of this build reaches when it asks for the 64-bit view, the 32-bit view or
  // neither: on 64-bit Windows (under WOW64, or in 64-bit code) the view asked for, else the
  // process's own view (64-bit in 64-bit code); on 32-bit Windows the one key, "32".
  static const char* Expected(bool asks64, bool asks32) {
    if (!test_prefix::IsWindows64()) return "32";
    if (asks64) return "64";
    if (asks32) return "32";
    return sizeof(void*) == 8 ? "64" : "32";
  }

 private:
  std::string path_;
  bool ok_ = false;
};

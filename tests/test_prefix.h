// What kind of Windows a test runs on, asked of the running system itself (never of the library
// under test, and never of the name the test runs under): every Wine test runs in a 32-bit and a
// 64-bit prefix, and a test whose expectation depends on the prefix takes it from here.
#pragma once
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>

namespace test_prefix {

// 64-bit Windows has a SysWOW64 folder and tells it; 32-bit Windows fails the call (error 120).
// Asked through GetSystemWow64DirectoryW, which the library never calls, so a fault in the
// library's own WOW64 test cannot hide itself.
inline bool IsWindows64() {
  wchar_t folder[MAX_PATH];
  return GetSystemWow64DirectoryW(folder, MAX_PATH) != 0;
}

// This build's width: a 32-bit program on 64-bit Windows runs under WOW64, a 64-bit one never.
inline bool IsWow64() { return sizeof(void*) == 4 && IsWindows64(); }

// SysWOW64, where a 32-bit program's system DLLs come from under WOW64; empty on 32-bit Windows.
inline std::wstring Wow64SystemFolder() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemWow64DirectoryW(folder, MAX_PATH);
  return length && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// The prefix the harness meant the test for (SETUPKIT_PREFIX: win32 or win64), empty when the
// program was started by hand; tests check the running system against it once, not the
// expectations of other tests.
inline std::string IntendedPrefix() {
  const char* value = getenv("SETUPKIT_PREFIX");
  return value ? value : "";
}

// A line for failure messages: which Windows this is.
inline std::string Describe() {
  std::string text = IsWindows64() ? "64-bit Windows" : "32-bit Windows";
  if (IsWow64()) text += ", under WOW64";
  return text;
}

}  // namespace test_prefix

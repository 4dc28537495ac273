// Helpers shared by the plug-in tests: byte-block comparison and scoped environment variables.
#pragma once
#include <stdlib.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef _WIN32
extern char** environ;
#define _environ environ  // the run-time library's table of variables, as msvcrt names it
#endif

namespace plugin_test {

// Offset of the first byte where two blocks differ (the shorter block's end counts as a
// difference), or -1 when they are equal.
inline long FirstDifference(const std::vector<char>& seen, const std::vector<char>& expected) {
  size_t common = seen.size() < expected.size() ? seen.size() : expected.size();
  for (size_t i = 0; i < common; ++i) {
    if (seen[i] != expected[i]) return static_cast<long>(i);
  }
  return seen.size() == expected.size() ? -1 : static_cast<long>(common);
}
inline long FirstDifference(const std::string& seen, const std::string& expected) {
  return FirstDifference(std::vector<char>(seen.begin(), seen.end()),
                         std::vector<char>(expected.begin(), expected.end()));
}

// A variable of the run-time library's environment (the one getenv reads) for the lifetime of the
// object; removed again on destruction.
class ScopedEnv {
 public:
#ifdef _WIN32
  ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    set_ = _putenv((name + "=" + value).c_str()) == 0;
  }
  ~ScopedEnv() { _putenv((name_ + "=").c_str()); }
#else
  ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    set_ = setenv(name.c_str(), value.c_str(), 1) == 0;
  }
  ~ScopedEnv() { unsetenv(name_.c_str()); }
#endif
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  bool set() const { return set_; }

 private:
  std::string name_;
  bool set_;
};

// A variable with a name and value given in UTF-8 that the UTF-16 environment sees as UTF-16
// (_wputenv under Windows; on the host, whose stand-in converts getenv's text, in UTF-8).
class ScopedEnvW {
 public:
#ifdef _WIN32
  ScopedEnvW(const std::string& name, const std::string& value) : name_(Wide(name)) {
    set_ = _wputenv((name_ + L"=" + Wide(value)).c_str()) == 0;
  }
  ~ScopedEnvW() { _wputenv((name_ + L"=").c_str()); }
#else
  ScopedEnvW(const std::string& name, const std::string& value) : name_(name) {
    set_ = setenv(name.c_str(), value.c_str(), 1) == 0;
  }
  ~ScopedEnvW() { unsetenv(name_.c_str()); }
#endif
  ScopedEnvW(const ScopedEnvW&) = delete;
  ScopedEnvW& operator=(const ScopedEnvW&) = delete;
  bool set() const { return set_; }

 private:
#ifdef _WIN32
  static std::wstring Wide(const std::string& utf8) {
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], units);
    return wide;
  }
  std::wstring name_;
#else
  std::string name_;
#endif
  bool set_;
};

// Each byte as the UTF-16 unit of the same value (Latin-1 reading), so that narrow cases can be
// run in the wide form.
inline std::u16string Widened(const std::string& bytes) {
  std::u16string wide;
  for (char c : bytes) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

// UTF-16 text shown in a failure message: ASCII as it is, other units as \uXXXX.
inline std::string Shown(const std::u16string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      shown += static_cast<char>(unit);
    } else {
      shown += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) shown += kDigits[(unit >> shift) & 0xF];
    }
  }
  return shown;
}

}  // namespace plugin_test

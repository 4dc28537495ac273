// Helpers shared by the plug-in tests: byte-block comparison and scoped environment variables.
#pragma once
#include <stdlib.h>

#include <string>
#include <vector>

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

}  // namespace plugin_test

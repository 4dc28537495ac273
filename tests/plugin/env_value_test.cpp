// The environment lookups give what getenv and _wgetenv give, for every name of the environment in
// several letter cases and for names that only nearly match.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "plugin/plugin_text.h"
#include "plugin/test_support.h"

using plugin_test::ScopedEnv;
using plugin_test::ScopedEnvW;

namespace {
// The names of the run-time library's environment, and variants of each that a lookup must tell
// apart or match: other letter case, one character more or less, a changed last character.
std::vector<std::string> NamesToAsk() {
  std::vector<std::string> names;
  for (char** entry = _environ; *entry; ++entry) {
    std::string text(*entry);
    size_t split = text.find('=', 1);  // the system's "=C:" entries keep their leading sign
    if (split == std::string::npos) continue;
    std::string name = text.substr(0, split);
    std::string upper = name, lower = name;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::string changed = name;
    changed.back() = changed.back() == 'x' ? 'y' : 'x';
    for (const std::string& n : {name, upper, lower, name + "_", name.substr(0, name.size() - 1), changed}) {
      if (!n.empty()) names.push_back(n);
    }
  }
  for (const char* extra : {"SKT_LOOKUP", "skt_lookup", "SKT_LOOKUP=", "SKT_LOOKUP=x", "SKT_LOOKUP=x=y", "SKT_LOOKU",
                            "SKT_LOOKUPS", "<Angle Name", "<angle NAME", "=C:", "\xe9t\xe9", "\xc9T\xc9", "A", "a"}) {
    names.push_back(extra);
  }
  return names;
}

std::u16string Widened(const std::string& text) { return plugin_test::Widened(text); }
}  // namespace

TEST(EnvValue, AnsiLookupsGiveWhatGetenvGives) {
  ScopedEnv plain("SKT_LOOKUP", "plain");
  ScopedEnv angle("<Angle Name", "angle");
  ScopedEnv accented("\xe9t\xe9", "summer");
  ScopedEnv one("A", "one");
  ASSERT_TRUE(plain.set() && angle.set() && accented.set() && one.set());
  for (const std::string& name : NamesToAsk()) {
    const char* expected = getenv(name.c_str());
    const char* seen = EnvValueA(name.c_str());
    EXPECT_STREQ(seen, expected) << "name \"" << name << "\"";
  }
  EXPECT_EQ(EnvValueA(nullptr), nullptr);
  EXPECT_EQ(EnvValueA(""), nullptr);
}

TEST(EnvValue, WideLookupsGiveWhatWgetenvGives) {
  ScopedEnvW plain("SKT_LOOKUP", u8"\u0141\u00f3d\u017a");
  ScopedEnvW angle("<Angle Name", "angle");
  ScopedEnvW beyond(u8"SKT_\u4e2d", u8"\u4e2d\u6587");
  ScopedEnvW one("A", "one");
  ASSERT_TRUE(plain.set() && angle.set() && beyond.set() && one.set());
  std::vector<std::u16string> names;
  for (const std::string& name : NamesToAsk()) names.push_back(Widened(name));
  names.push_back(u"SKT_\u4e2d");
  names.push_back(u"skt_\u4e2d");
  for (const std::u16string& name : names) {
    const wchar_t* expected = _wgetenv(reinterpret_cast<const wchar_t*>(name.c_str()));
    const char16_t* seen = EnvValueW(name.c_str());
    ASSERT_EQ(seen == nullptr, expected == nullptr) << "name \"" << plugin_test::Shown(name) << "\"";
    if (seen) {
      EXPECT_TRUE(std::u16string(seen) == reinterpret_cast<const char16_t*>(expected))
          << "name \"" << plugin_test::Shown(name) << "\"";
    }
  }
  EXPECT_NE(_wenviron, nullptr) << "no UTF-16 table: only the run-time library's own lookup was tried";
  EXPECT_EQ(EnvValueW(nullptr), nullptr);
  EXPECT_EQ(EnvValueW(u""), nullptr);
}

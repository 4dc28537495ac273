// The environment lookups read the process environment as it is now, letter case of ASCII names
// ignored: every name of the environment in several letter cases and names that only nearly match,
// variables set after the program started, the ANSI form's '?' for what the code page lacks, and
// the buffer contract.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "plugin/env_refs.h"
#include "plugin/plugin_text.h"
#include "plugin/test_support.h"

using plugin_test::Shown;

namespace {
// A variable set in the process environment only (SetEnvironmentVariableW), as an installer sets
// one: the run-time library's copy never hears of it. The old value comes back afterwards.
class ScopedProcessEnv {
 public:
  ScopedProcessEnv(const std::u16string& name, const std::u16string& value) : name_(name) {
    wchar_t old[32767];
    DWORD length = GetEnvironmentVariableW(W(name_), old, 32767);
    had_ = length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    old_.assign(reinterpret_cast<const char16_t*>(old), length);
    set_ = SetEnvironmentVariableW(W(name_), W(value)) != FALSE;
  }
  ~ScopedProcessEnv() { SetEnvironmentVariableW(W(name_), had_ ? W(old_) : nullptr); }
  ScopedProcessEnv(const ScopedProcessEnv&) = delete;
  ScopedProcessEnv& operator=(const ScopedProcessEnv&) = delete;
  bool set() const { return set_; }

 private:
  static const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
  std::u16string name_, old_;
  bool had_ = false, set_ = false;
};

// The system's own answer, or null for an unset variable.
bool SystemValue(const std::u16string& name, std::u16string* value) {
  std::vector<wchar_t> buffer(32767);
  SetLastError(0);
  DWORD length = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(name.c_str()), buffer.data(), 32767);
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  value->assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
  return true;
}

// What a lookup gives, or "(unset)".
template <typename Char>
std::basic_string<Char> Looked(const Char* name, int32_t (*lookup)(const Char*, Char*, int32_t, CAEnvScratch*)) {
  std::vector<Char> buffer(32768);
  int32_t length = lookup(name, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr);
  if (length < 0) {
    const char unset[] = "(unset)";
    return std::basic_string<Char>(unset, unset + sizeof unset - 1);
  }
  return std::basic_string<Char>(buffer.data(), static_cast<size_t>(length));
}

// The names of the process environment, and variants that a lookup must match or tell apart:
// other letter case, one character more or less, a changed last character.
std::vector<std::u16string> NamesToAsk() {
  std::vector<std::u16string> names;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    std::u16string text(reinterpret_cast<const char16_t*>(entry));
    size_t split = text.find(u'=', 1);  // the system's "=C:" entries keep their leading sign
    if (split == std::u16string::npos) continue;
    std::u16string name = text.substr(0, split), upper = name, lower = name, changed = name;
    for (char16_t& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c;
    for (char16_t& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c;
    changed.back() = changed.back() == 'x' ? 'y' : 'x';
    for (const std::u16string& n : {name, upper, lower, name + u"_", name.substr(0, name.size() - 1), changed}) {
      if (!n.empty()) names.push_back(n);
    }
  }
  FreeEnvironmentStringsW(block);
  for (const char16_t* extra : {u"SKT_LOOKUP", u"skt_lookup", u"SKT_LOOKUP=", u"SKT_LOOKUP=x", u"SKT_LOOKU",
                                u"SKT_LOOKUPS", u"<Angle Name", u"<angle NAME", u"=C:", u"\u00e9t\u00e9",
                                u"\u00c9T\u00c9", u"A", u"a", u"SKT_\u4e2d", u"skt_\u4e2d"}) {
    names.push_back(extra);
  }
  return names;
}
}  // namespace

// The ANSI form of a UTF-16 name or value in code page 1252's Latin-1 range, '?' beyond it.
std::string Latin1(const std::u16string& text, bool* whole = nullptr) {
  std::string narrow;
  if (whole) *whole = true;
  for (char16_t c : text) {
    if (c >= 0x100 && whole) *whole = false;
    narrow += c < 0x100 ? static_cast<char>(c) : '?';
  }
  return narrow;
}

TEST(EnvLookup, GivesWhatTheSystemGivesForAsciiNames) {
  ScopedProcessEnv plain(u"SKT_LOOKUP", u"\u0141\u00f3d\u017a");
  ScopedProcessEnv angle(u"<Angle Name", u"angle");
  ScopedProcessEnv one(u"A", u"one");
  ASSERT_TRUE(plain.set() && angle.set() && one.set());
  for (const std::u16string& name : NamesToAsk()) {
    // The system folds every letter and treats '=' in its own way; for ASCII names without '='
    // past the first character both rules agree.
    bool plainName = true;
    for (size_t i = 0; i < name.size(); ++i) plainName = plainName && name[i] < 0x80 && (i == 0 || name[i] != '=');
    if (!plainName) continue;
    std::u16string expected = u"(unset)";
    SystemValue(name, &expected);
    EXPECT_EQ(Shown(Looked(name.c_str(), EnvLookupW)), Shown(expected)) << "name \"" << Shown(name) << "\"";
    bool whole = true;
    std::string narrowName = Latin1(name, &whole);
    EXPECT_EQ(Looked(narrowName.c_str(), EnvLookupA), Latin1(expected)) << "name \"" << Shown(name) << "\"";
  }
}

// A name never holds '=' past its first character, as the system has it: "<q=b=c" is the variable
// "<q" with the value "b=c", so "<q=b" names nothing, and ExpandEnvironmentStrings keeps "%<q=b%".
TEST(EnvLookup, ANameWithAnEqualsSignNamesNothing) {
  ScopedProcessEnv angle(u"<q", u"b=c");
  ScopedProcessEnv plain(u"SKT_EQ", u"x=y");
  ASSERT_TRUE(angle.set() && plain.set());
  for (const char16_t* name : {u"<q=b", u"<q=", u"SKT_EQ=x", u"SKT_EQ=", u"SKT_EQ=x=y"}) {
    const std::u16string reference = u"%" + std::u16string(name) + u"%";
    wchar_t expanded[64];
    ASSERT_GT(ExpandEnvironmentStringsW(reinterpret_cast<const wchar_t*>(reference.c_str()), expanded, 64), 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(expanded)), reference)
        << "the system found \"" << Shown(std::u16string(name)) << "\"";
    EXPECT_EQ(Shown(Looked(name, EnvLookupW)), "(unset)") << Shown(std::u16string(name));
    EXPECT_EQ(Looked(Latin1(name).c_str(), EnvLookupA), "(unset)") << Shown(std::u16string(name));
  }
  // The variables themselves are found.
  EXPECT_EQ(Shown(Looked(u"<q", EnvLookupW)), "b=c");
  EXPECT_EQ(Looked("SKT_EQ", EnvLookupA), "x=y");
  // The reference names no variable, so it expands to nothing, as one to any unknown name does (and
  // REUC keeps a text that expands to nothing as it was).
  char16_t* expanded = ExpandEnvRefsW(u"a%<q=b%z");
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(std::u16string(expanded), u"az");
  MemFree(expanded);
}

// Entries of every length up to past two vectors, each at every position against the vectors'
// alignment (a padding entry one unit longer each round moves all that follow it), found by both
// ways of passing over the entries; an unset name passes over the whole block to its end.
TEST(EnvLookup, EveryEntryLengthAndAlignmentByUnitsAndByVectors) {
  for (bool byUnits : {false, true}) {
    EnvScanByUnitsForTesting(byUnits);
    for (int shift = 0; shift < 8; ++shift) {
      ScopedProcessEnv padding(u"SKT_PAD", std::u16string(static_cast<size_t>(shift) + 1, u'p'));
      std::vector<std::unique_ptr<ScopedProcessEnv>> set;
      for (int length = 0; length <= 20; ++length) {
        std::u16string name = u"SKT_LEN";
        for (char c : std::to_string(length)) name += static_cast<char16_t>(c);
        set.emplace_back(new ScopedProcessEnv(name, std::u16string(static_cast<size_t>(length), u'v')));
        ASSERT_TRUE(set.back()->set());
      }
      for (int length = 0; length <= 20; ++length) {
        std::u16string name = u"skt_len";
        for (char c : std::to_string(length)) name += static_cast<char16_t>(c);
        EXPECT_EQ(Shown(Looked(name.c_str(), EnvLookupW)), Shown(std::u16string(static_cast<size_t>(length), u'v')))
            << "length " << length << " shift " << shift << (byUnits ? " by units" : " by vectors");
      }
      EXPECT_EQ(Shown(Looked(u"SKT_LEN_NONE", EnvLookupW)), "(unset)");
      EXPECT_EQ(Shown(Looked(u"SKT_PAD", EnvLookupW)), Shown(std::u16string(static_cast<size_t>(shift) + 1, u'p')));
    }
  }
  EnvScanByUnitsForTesting(false);
}

TEST(EnvLookup, NamesBeyondAsciiAndWithEqualSigns) {
  ScopedProcessEnv plain(u"SKT_LOOKUP", u"plain");
  ScopedProcessEnv accented(u"\u00e9t\u00e9", u"summer");
  ScopedProcessEnv beyond(u"SKT_\u4e2d", u"\u4e2d\u6587");
  ASSERT_TRUE(plain.set() && accented.set() && beyond.set());
  struct Case {
    const char16_t* name;
    const char16_t* value;  // null: unset
  } cases[] = {
      {u"\u00e9t\u00e9", u"summer"},
      {u"\u00c9T\u00c9", nullptr},  // only ASCII letters fold, as in the run-time library's getenv
      {u"SKT_\u4e2d", u"\u4e2d\u6587"},
      {u"skt_\u4e2d", u"\u4e2d\u6587"},
      {u"SKT_LOOKUP=", nullptr},
      {u"SKT_LOOKUP=plain", nullptr},
  };
  for (const Case& c : cases) {
    std::u16string seen = Looked(c.name, EnvLookupW);
    EXPECT_EQ(Shown(seen), c.value ? Shown(c.value) : "(unset)") << "name \"" << Shown(c.name) << "\"";
    bool whole = true;
    std::string narrowName = Latin1(c.name, &whole);
    if (whole) {
      EXPECT_EQ(Looked(narrowName.c_str(), EnvLookupA), c.value ? Latin1(c.value) : "(unset)")
          << "name \"" << Shown(c.name) << "\"";
    }
  }
}

TEST(EnvLookup, SeesWhatTheInstallerSetAfterTheStart) {
  ScopedProcessEnv late(u"SKT_LATEVAR", u"late");
  ScopedProcessEnv user(u"USERNAME", u"changed");
  ASSERT_TRUE(late.set() && user.set());
  EXPECT_EQ(getenv("SKT_LATEVAR"), nullptr) << "the run-time library's copy is not what this checks";
  EXPECT_EQ(Looked("SKT_LATEVAR", EnvLookupA), "late");
  EXPECT_EQ(Looked("username", EnvLookupA), "changed");
  EXPECT_EQ(Shown(Looked(u"SKT_LATEVAR", EnvLookupW)), "late");
  EXPECT_EQ(Shown(Looked(u"USERNAME", EnvLookupW)), "changed");
}

TEST(EnvLookup, AnsiValuesGetQuestionMarksNotLookAlikes) {
  // The system's own ANSI copy would give "L\xf3" "dz": another place, and another folder in a path.
  ScopedProcessEnv city(u"SKT_CITY", u"\u0141\u00f3d\u017a");
  ScopedProcessEnv zh(u"SKT_ZH", u"\u4e2d\u6587");
  ASSERT_TRUE(city.set() && zh.set());
  EXPECT_EQ(Looked("SKT_CITY", EnvLookupA), "?\xf3" "d?");
  EXPECT_EQ(Looked("SKT_ZH", EnvLookupA), "??");
}

TEST(EnvLookup, BufferContract) {
  const std::u16string longValue(32766, u'x');
  ScopedProcessEnv shortOne(u"SKT_SHORT", u"abc");
  ScopedProcessEnv empty(u"SKT_EMPTY", u"");
  ScopedProcessEnv longest(u"SKT_LONGEST", longValue);
  ASSERT_TRUE(shortOne.set() && empty.set() && longest.set());
  struct Case {
    const char* name;
    int32_t capacity;
    int32_t result;
    const char* text;  // null: not examined
  } cases[] = {
      {"SKT_SHORT", 4, 3, "abc"},  {"SKT_SHORT", 3, 4, nullptr}, {"SKT_SHORT", 0, 4, nullptr},
      {"SKT_SHORT", 100, 3, "abc"}, {"SKT_EMPTY", 8, 0, ""},     {"SKT_UNSET_ONE", 8, -1, nullptr},
      {"", 8, -1, nullptr},        {"SKT_LONGEST", 32767, 32766, nullptr}, {"SKT_LONGEST", 100, 32767, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " into " + std::to_string(c.capacity));
    std::vector<char> narrow(static_cast<size_t>(c.capacity) + 1, '#');
    std::vector<char16_t> wide(static_cast<size_t>(c.capacity) + 1, u'#');
    std::u16string wideName = plugin_test::Widened(c.name);
    EXPECT_EQ(EnvLookupA(c.name, c.capacity ? narrow.data() : nullptr, c.capacity), c.result);
    EXPECT_EQ(EnvLookupW(wideName.c_str(), c.capacity ? wide.data() : nullptr, c.capacity), c.result);
    if (c.text) {
      EXPECT_STREQ(narrow.data(), c.text);
      EXPECT_EQ(Shown(wide.data()), c.text);
    }
  }
  std::vector<char> narrow(32767);
  ASSERT_EQ(EnvLookupA("SKT_LONGEST", narrow.data(), 32767), 32766);
  EXPECT_EQ(std::string(narrow.data()), std::string(32766, 'x'));
  EXPECT_EQ(EnvLookupA(nullptr, narrow.data(), 8), -1);
  EXPECT_EQ(EnvLookupW(nullptr, nullptr, 0), -1);
  const std::string tooLong(32767, 'N');
  EXPECT_EQ(EnvLookupA(tooLong.c_str(), narrow.data(), 8), -1);
}

// The first lookups of a process on several threads at once (each test runs in a process of its
// own): the one that finds the environment's lock and those that meet it being found all answer the
// variable, and every lookup that took the lock gives it back (a later lookup would hang otherwise).
TEST(EnvLookupThreads, FirstLookupsOnSeveralThreadsAtOnceAllAnswer) {
  ScopedProcessEnv variable(u"SETUPKIT_THREADS_VALUE", u"value on every thread");
  ASSERT_TRUE(variable.set());
  std::atomic<bool> go(false);
  std::atomic<int> wrong(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      for (int i = 0; i < 200; ++i)
        if (Looked(u"setupkit_threads_value", EnvLookupW) != u"value on every thread") ++wrong;
    });
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Shown(Looked(u"SETUPKIT_THREADS_VALUE", EnvLookupW)), "value on every thread");
}

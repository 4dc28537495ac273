// The exported operation REUC, called directly on a fake variable block.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/mem.h"
#include "heap_faults.h"
#include "leak_check.h"
#include "plugin/frame.h"
#include "plugin/operations.h"
#include "plugin/test_support.h"
#include "code_page_fake.h"

using plugin_test::FirstDifference;
using plugin_test::ScopedEnv;

SETUPKIT_EXPORT(REUC);

namespace {
const int32_t kSlotSize = 1024;  // what NSIS passes
// Room behind the last slot, so that a write a little past the block lands in memory the test owns
// and shows up in the comparison.
const size_t kGuard = 64;

// 25 slots as an installer would hand them over: every slot holds a text of its own and, after its
// terminator, a filler byte of its own up to the slot's end; a guard area follows the block.
class FakeInstaller {
 public:
  // The filler differs by slot, 'd' for slot 3 and 'e' for slot 4, so bytes that stray from one
  // slot into another are noticed. The guard keeps the '!' given here.
  FakeInstaller() : bytes_(25 * kSlotSize + kGuard, '!') {
    for (int slot = 0; slot < 25; ++slot) {
      char* at = Slot(slot);
      memset(at, 'a' + slot, kSlotSize);
      std::string text = "slot " + std::to_string(slot);
      memcpy(at, text.c_str(), text.size() + 1);
    }
  }
  char* Slot(int index) { return bytes_.data() + index * kSlotSize; }
  // Copies the terminator too and leaves the filler behind it in place. The text must be shorter
  // than a slot; nothing here checks that.
  void Set(int index, const std::string& text) { memcpy(Slot(index), text.c_str(), text.size() + 1); }
  // The search for the terminator stops at the slot's end, so an unterminated slot gives 1024
  // characters and doesn't run on into the next one.
  std::string Text(int index) { return std::string(Slot(index), strnlen(Slot(index), kSlotSize)); }

  // Runs REUC; true when no byte outside the texts of $3 and $4 changed, the stack top included.
  bool Run() {
    std::vector<char> before = bytes_;
    // An invented address that the test compares but doesn't follow. REUC works on variables
    // alone, so it has to hand the stack top back unchanged.
    NsisStackEntry* const sentinel = reinterpret_cast<NsisStackEntry*>(0x5a5a5a5a);
    NsisStackEntry* top = sentinel;
    REUC(nullptr, kSlotSize, bytes_.data(), &top, nullptr);
    std::vector<char> after = bytes_;
    // The permitted changes are copied from the new block into the old snapshot. Whatever still
    // differs afterwards was written where REUC has no business.
    for (int index : {3, 4}) {
      // A new text and its terminator may replace the old one; the rest of the slot stays.
      size_t written = strnlen(Slot(index), kSlotSize) + 1;
      // Without a terminator the length is 1024 and the sum 1025, which would excuse a change to
      // the first byte of the next slot.
      if (written > kSlotSize) written = kSlotSize;
      memcpy(before.data() + index * kSlotSize, after.data() + index * kSlotSize, written);
    }
    // Holds the offset of the first unexpected change, for the failure message, and is negative
    // when there is none.
    difference = FirstDifference(after, before);
    stackTouched = top != sentinel;
    return difference < 0 && !stackTouched;
  }
  long difference = -1;
  bool stackTouched = false;

 private:
  std::vector<char> bytes_;
};

// Asks Windows for the name that REUC should put into an empty $3, because it differs from one
// test machine to the next. The error code set beforehand shows in the message whether a failing
// call reported one of its own.
std::string RealLogonName() {
  char name[256] = {0};
  DWORD size = sizeof(name);
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(GetUserNameA(name, &size)) << "GetUserNameA failed with " << GetLastError();
  return name;
}

class ReucTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    // The variables are defined by the members' constructors, where a fatal assertion can't be
    // used, so their success is checked here. A failure in SetUp keeps the test body from running.
    for (const ScopedEnv* env : {&user_, &first_, &last_, &company_, &long_}) {
      ASSERT_TRUE(env->set()) << "could not define a test variable";
    }
    // The cases need a name with no value; a variable of that name in the caller's environment
    // would turn their expectations around.
    ASSERT_EQ(getenv("SKT_UNDEFINED"), nullptr);
  }

  ScopedEnv user_{"SKT_USER", "Jane Doe"};
  ScopedEnv first_{"SKT_FIRST", "John"};
  ScopedEnv last_{"SKT_LAST", "Smith"};
  ScopedEnv company_{"SKT_CO", "Acme Ltd"};
  ScopedEnv long_{"SKT_LONG", std::string(2000, 'L')};
};
}  // namespace

TEST_F(ReucTest, ExpandsUserAndCompanyAndTouchesNothingElse) {
  const std::string logon = RealLogonName();
  struct Case {
    const char* what;
    std::string user, company;
    std::string newUser, newCompany;
  };
  // Undefined references vanish when something else is left, so "[%SKT_UNDEFINED%]" becomes "[]".
  // A text made up of nothing but undefined references keeps them, because the variable would
  // otherwise end up empty. The 2000-character value is cut to 1023 characters, which leaves one
  // byte of the 1024 for the terminator.
  const Case cases[] = {
      {"both expanded", "%SKT_USER%", "%SKT_CO% Inc.", "Jane Doe", "Acme Ltd Inc."},
      {"nothing to expand", "Bob", "Bob's 100%% Shop", "Bob", "Bob's 100%% Shop"},
      {"empty company left alone", "%SKT_FIRST% %SKT_LAST%", "", "John Smith", ""},
      {"all-undefined texts keep their references", "%SKT_UNDEFINED%", "%SKT_UNDEFINED%%SKT_UNDEFINED%",
       "%SKT_UNDEFINED%", "%SKT_UNDEFINED%%SKT_UNDEFINED%"},
      {"undefined references removed", "%SKT_USER%%SKT_UNDEFINED%", "[%SKT_UNDEFINED%]", "Jane Doe", "[]"},
      {"empty user gets the logon name", "", "%SKT_CO%", logon, "Acme Ltd"},
      {"empty user and company", "", "", logon, ""},
      {"result cut to the slot", "%SKT_LONG%", "%SKT_LONG%!", std::string(kSlotSize - 1, 'L'),
       std::string(kSlotSize - 1, 'L')},
  };
  for (const Case& c : cases) {
    FakeInstaller installer;
    installer.Set(3, c.user);
    installer.Set(4, c.company);
    EXPECT_TRUE(installer.Run()) << c.what << ": byte " << installer.difference << " changed"
                                 << (installer.stackTouched ? ", stack top changed" : "");
    EXPECT_EQ(installer.Text(3), c.newUser) << c.what;
    EXPECT_EQ(installer.Text(4), c.newCompany) << c.what;
  }
}

TEST_F(ReucTest, HeapFailureLeavesEachVariableExpandedOrAsItWas) {
  struct Case {
    std::string user, company;
    std::set<std::string> users, companies;  // what each variable may hold afterwards
    std::string newUser, newCompany;         // what it holds without a failure
  };
  const std::string logon = RealLogonName();
  const Case cases[] = {
      // A failed copy of the second name leaves the first one expanded, which is written.
      {"%SKT_FIRST% %SKT_LAST%",
       "%SKT_CO% Inc.",
       {"%SKT_FIRST% %SKT_LAST%", "John ", "John Smith"},
       {"%SKT_CO% Inc.", "Acme Ltd Inc."},
       "John Smith",
       "Acme Ltd Inc."},
      {"",
       "%SKT_LONG%",
       {logon},
       {"%SKT_LONG%", std::string(kSlotSize - 1, 'L')},
       logon,
       std::string(kSlotSize - 1, 'L')},
  };
  for (const Case& c : cases) {
    bool completed = false;
    ForEachHeapFault([&](HeapFault& fault) {
      const uint32_t n = fault.n();
      FakeInstaller installer;
      installer.Set(3, c.user);
      installer.Set(4, c.company);
      fault.Arm();
      bool untouched = installer.Run();
      completed = !fault.Disarm();
      std::string user = installer.Text(3), company = installer.Text(4);
      EXPECT_TRUE(untouched) << "fault at allocation " << n << ": byte " << installer.difference << " changed";
      EXPECT_TRUE(c.users.count(user)) << "fault at allocation " << n << ": $3 is \"" << user.substr(0, 60) << "\"";
      EXPECT_TRUE(c.companies.count(company))
          << "fault at allocation " << n << ": $4 is \"" << company.substr(0, 60) << "\"";
      EXPECT_EQ(LiveSinceStart(), 0) << "leak with fault at allocation " << n;
      if (completed) {
        EXPECT_EQ(user, c.newUser);
        EXPECT_EQ(company, c.newCompany);
      }
    }, 100);
    EXPECT_TRUE(completed) << "REUC never ran without a fault, $3 \"" << c.user << "\"";
  }
}

// Both widths through the seam of the account API, at NSIS's two string sizes; then the two
// plug-ins as built, each through its exported REUC.
namespace {
using plugin_test::ScopedEnvW;
using plugin_test::Shown;

// An account "jdoe" whose full name is g_fullName (none when null).
const char16_t* g_fullName = nullptr;
// Four string pointers with the full name last, the layout of Windows' USER_INFO_10. One static
// record serves all calls, so it stays valid after being "freed".
struct FakeRecord {
  LPWSTR name, comment, userComment, fullName;
} g_record;
// Any non-null value will do as a handle, since FakeProc ignores it.
HMODULE FakeNetapi() { return reinterpret_cast<HMODULE>(&g_record); }

BOOL WINAPI FakeUserNameA(LPSTR buffer, LPDWORD size) {
  // Five units are the four letters and the terminator. The size counts characters in both
  // versions, while the wide copy below needs ten bytes.
  if (*size < 5) return FALSE;
  memcpy(buffer, "jdoe", 5);
  return TRUE;
}
BOOL WINAPI FakeUserNameW(LPWSTR buffer, LPDWORD size) {
  if (*size < 5) return FALSE;
  memcpy(buffer, u"jdoe", 10);
  return TRUE;
}
HMODULE FakeLoad(const char*) { return FakeNetapi(); }
// Ignores the server, account and level and reports success even when g_fullName is null. That is
// an account without a full name, for which the operation has to fall back to the logon name
// "jdoe".
DWORD WINAPI FakeGetInfo(LPCWSTR, LPCWSTR, DWORD, LPBYTE* record) {
  g_record.fullName = const_cast<LPWSTR>(reinterpret_cast<const wchar_t*>(g_fullName));
  *record = reinterpret_cast<LPBYTE>(&g_record);
  return 0;
}
DWORD WINAPI FakeFree(LPVOID) { return 0; }
// Typed constants let the compiler check the fakes' signatures, which the casts to FARPROC in
// FakeProc would hide.
constexpr DWORD(WINAPI* kGetInfo)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*) = FakeGetInfo;
constexpr DWORD(WINAPI* kFree)(LPVOID) = FakeFree;
FARPROC WINAPI FakeProc(HMODULE, LPCSTR name) {
  if (strcmp(name, "NetUserGetInfo") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(kGetInfo));
  if (strcmp(name, "NetApiBufferFree") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(kFree));
  return nullptr;
}
const CWUserAccountApi kAccountA = {FakeUserNameA, FakeLoad, FakeProc};
const CWUserAccountApiW kAccountW = {FakeUserNameW, FakeLoad, FakeProc};

// The account REUC asks, in its width.
void SetAccount(CWPluginSources& sources, const CWUserAccountApi& api) { sources.userAccount = &api; }
void SetAccount(CWPluginSources& sources, const CWUserAccountApiW& api) { sources.userAccountW = &api; }

// FakeInstaller for either width and any slot size: each slot holds a text of its own, and a filler
// of its own after the terminator.
template <typename Char>
class FakeInstallerOf {
 public:
  typedef std::basic_string<Char> Text;
  // Sizes count units of Char, not bytes: with char16_t and 1024 the block is 25600 units and the
  // guard, twice as many bytes.
  explicit FakeInstallerOf(int32_t slotSize) : size_(slotSize), units_(25 * static_cast<size_t>(slotSize) + kGuard, '!') {
    for (int slot = 0; slot < 25; ++slot) {
      std::fill(Slot(slot), Slot(slot) + size_, static_cast<Char>('a' + slot));
      std::string text = "slot " + std::to_string(slot);
      std::copy(text.begin(), text.end(), Slot(slot));
      Slot(slot)[text.size()] = 0;
    }
  }
  Char* Slot(int index) { return units_.data() + index * size_; }
  void Set(int index, const Text& text) { std::copy(text.c_str(), text.c_str() + text.size() + 1, Slot(index)); }
  Text Get(int index) { return Text(Slot(index), std::find(Slot(index), Slot(index) + size_, Char(0))); }

  // Runs the operation; true when nothing outside the texts of $3 and $4 changed.
  template <typename Call>
  bool Run(Call call) {
    std::vector<Char> before = units_;
    NsisStackEntry* const sentinel = reinterpret_cast<NsisStackEntry*>(0x5a5a5a5a);
    NsisStackEntry* top = sentinel;
    call(size_, units_.data(), &top);
    for (int index : {3, 4}) {
      size_t written = Get(index).size() + 1;
      if (written > static_cast<size_t>(size_)) written = static_cast<size_t>(size_);
      std::copy(Slot(index), Slot(index) + written, before.begin() + index * size_);
    }
    return before == units_ && top == sentinel;
  }
  bool Run(const CTUserAccountApi<Char>& api) {
    CWPluginSources sources = {};
    SetAccount(sources, api);
    return Run([&sources](int32_t size, Char* block, NsisStackEntry** top) {
      RunOperation<Char>(Reuc<Char>, nullptr, size, block, top, nullptr, sources);
    });
  }

 private:
  int32_t size_;
  std::vector<Char> units_;
};

// A text for a failure message: its length, its first units and its last ones.
std::string Brief(const std::u16string& text) {
  // Up to 24 units the two 12-unit ends would cover the text anyway, so it is shown whole. Longer
  // ones are shortened, as a cut result can have 8191 units.
  if (text.size() <= 24) return Shown(text);
  return std::to_string(text.size()) + " units: " + Shown(text.substr(0, 12)) + "..." + Shown(text.substr(text.size() - 12));
}

class ReucWidthsTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    g_fullName = nullptr;
    for (const ScopedEnvW* env : {&company_, &chinese_, &pairs_, &long_}) {
      ASSERT_TRUE(env->set()) << "could not define a test variable";
    }
  }
  void TearDown() override {
    // The pointer is global, so a name set by one test must not reach the next.
    g_fullName = nullptr;
    LeakCheckTest::TearDown();
  }

  ScopedEnvW company_{"SKT_CO", u8"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale"};
  ScopedEnvW chinese_{"SKT_ZH", u8"\u4e2d\u6587 \u0141\u00f3d\u017a"};
  // 4100 pairs: 8200 units.
  ScopedEnvW pairs_{"SKT_PAIRS", [] {
                      std::string s;
                      for (int i = 0; i < 4100; ++i) s += u8"\U0001F600";
                      return s;
                    }()};
  // Longer than the larger of the two slots, so this value is cut at 1024 and at 8192 alike.
  ScopedEnvW long_{"SKT_LONGW", std::string(9000, 'L')};
};
}  // namespace

TEST_F(ReucWidthsTest, UnicodeInstallersGetUtf16TextsWholeAndTheirSlotsCutBeforeAPair) {
  std::u16string pairs;
  for (int i = 0; i < 4100; ++i) pairs += u"\U0001F600";
  struct Case {
    const char* what;
    std::u16string user, company;
    const char16_t* fullName;
    std::u16string newUser, newCompany;
  };
  for (int32_t size : {1024, 8192}) {
    const std::u16string cut(static_cast<size_t>(size - 1), u'L');
    // "ab" and whole pairs fill size - 2 units; the next pair would straddle the cut.
    const std::u16string cutPairs = u"ab" + pairs.substr(0, static_cast<size_t>(size - 4));
    const Case cases[] = {
        {"values beyond the ANSI code page", u"%SKT_ZH%", u"%SKT_CO% (%SKT_UNDEFINED%)", nullptr,
         u"\u4e2d\u6587 \u0141\u00f3d\u017a", u"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale ()"},
        {"text beyond the ANSI code page kept", u"\u0141ukasz %SKT_UNDEFINED%", u"\u4e2d", nullptr, u"\u0141ukasz ",
         u"\u4e2d"},
        {"all-undefined texts keep their references", u"%SKT_UNDEFINED%", u"", nullptr, u"%SKT_UNDEFINED%", u""},
        {"empty user gets the full name", u"", u"%SKT_CO%", u"\u0141ukasz \u4e2d\u6587", u"\u0141ukasz \u4e2d\u6587",
         u"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale"},
        {"empty user gets the logon name", u"", u"", nullptr, u"jdoe", u""},
        {"results cut to the slot", u"%SKT_LONGW%", u"ab%SKT_PAIRS%!", nullptr, cut, cutPairs},
    };
    for (const Case& c : cases) {
      g_fullName = c.fullName;
      FakeInstallerOf<char16_t> installer(size);
      installer.Set(3, c.user);
      installer.Set(4, c.company);
      EXPECT_TRUE(installer.Run(kAccountW)) << c.what << ", size " << size << ": a unit outside $3 and $4 changed";
      // Compares the shortened forms so that a failure prints a readable line; the length is part
      // of them, so a cut at the wrong unit shows.
      EXPECT_EQ(Brief(installer.Get(3)), Brief(c.newUser)) << c.what << ", size " << size;
      EXPECT_EQ(Brief(installer.Get(4)), Brief(c.newCompany)) << c.what << ", size " << size;
    }
  }
}

TEST_F(ReucWidthsTest, AnsiInstallersOfTheLargeStringsBuild) {
  struct Case {
    const char* what;
    std::string user, company;
    const char16_t* fullName;
    std::string newUser, newCompany;
  };
  // The expected bytes are those of code page 1252. In the last case the literal "a" takes one of
  // the 8191 places, which leaves 8190 for the value.
  const Case cases[] = {
      {"accented company", "%SKT_CO%", "x", nullptr, "Soci\xe9t\xe9 G\xe9n\xe9rale", "x"},
      {"full name in the ANSI code page", "", "", u"Jos\u00e9 M\u00fcller", "Jos\xe9 M\xfcller", ""},
      {"results cut to the slot", "%SKT_LONGW%", "a%SKT_LONGW%", nullptr, std::string(8191, 'L'),
       "a" + std::string(8190, 'L')},
  };
  for (const Case& c : cases) {
    g_fullName = c.fullName;
    FakeInstallerOf<char> installer(8192);
    installer.Set(3, c.user);
    installer.Set(4, c.company);
    EXPECT_TRUE(installer.Run(kAccountA)) << c.what << ": a byte outside $3 and $4 changed";
    EXPECT_EQ(installer.Get(3), c.newUser) << c.what;
    EXPECT_EQ(installer.Get(4), c.newCompany) << c.what;
  }
}

TEST_F(ReucWidthsTest, EachPluginExportsReucInItsInstallersWidth) {
  // The variable block is a void pointer so that one function type fits the 8-bit and the 16-bit
  // exports.
  typedef void(__cdecl * ReucFn)(HWND, int32_t, void*, NsisStackEntry**, NsisExtraParameters*);
  struct Plugin {
    const char* folder;
    HMODULE module;
    ReucFn reuc;
  };
#ifdef _WIN64
  // The 64-bit build has one plug-in, for Unicode installers; its 8-bit width is tested above.
  Plugin plugins[] = {{nullptr, nullptr, nullptr}, {"amd64-unicode", nullptr, nullptr}};
#else
  Plugin plugins[] = {{"x86-ansi", nullptr, nullptr}, {"x86-unicode", nullptr, nullptr}};
#endif
  for (Plugin& p : plugins) {
    // The ANSI place is empty in a 64-bit build. It is kept so that the Unicode plug-in has index
    // 1 in both builds, which the code below relies on.
    if (!p.folder) continue;
    std::string path = std::string("Z:" SETUPKIT_PLUGIN_DIR "/") + p.folder + "/setupkit.dll";
    SetLastError(0xdeadbeef);
    p.module = LoadLibraryA(path.c_str());
    ASSERT_NE(p.module, nullptr) << path << " does not load, error " << GetLastError();
    p.reuc = reinterpret_cast<ReucFn>(reinterpret_cast<void (*)()>(GetProcAddress(p.module, "REUC")));
    ASSERT_NE(p.reuc, nullptr) << p.folder << " exports no REUC";
  }

  if (plugins[0].reuc) {
    FakeInstallerOf<char> ansi(1024);
    ansi.Set(3, "%SKT_CO%");
    // "%%" is not a reference and stays as it is; the undefined reference goes and leaves the
    // space before it.
    ansi.Set(4, "100%% %SKT_UNDEFINED%");
    EXPECT_TRUE(ansi.Run([&](int32_t size, char* block, NsisStackEntry** top) {
      plugins[0].reuc(nullptr, size, block, top, nullptr);
    }));
    EXPECT_EQ(ansi.Get(3), "Soci\xe9t\xe9 G\xe9n\xe9rale");
    EXPECT_EQ(ansi.Get(4), "100%% ");
  }

  FakeInstallerOf<char16_t> wide(1024);
  // Neither text is empty, so the result doesn't depend on the account that runs the test.
  wide.Set(3, u"%SKT_ZH%");
  wide.Set(4, u"%SKT_CO%");
  EXPECT_TRUE(wide.Run([&](int32_t size, char16_t* block, NsisStackEntry** top) {
    plugins[1].reuc(nullptr, size, block, top, nullptr);
  }));
  EXPECT_EQ(Shown(wide.Get(3)), Shown(u"\u4e2d\u6587 \u0141\u00f3d\u017a"));
  EXPECT_EQ(Shown(wide.Get(4)), Shown(u"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale"));
  for (Plugin& p : plugins)
    if (p.module) FreeLibrary(p.module);
}

// An ANSI installer on a system whose ANSI code page is UTF-8 or double-byte (the code-page seam
// with Windows' recorded answers): values and the full name reach it in that code page, and a slot
// is cut between whole characters.
TEST_F(ReucWidthsTest, AnsiInstallersOnUtf8AndDoubleByteCodePages) {
  ScopedEnvW japanese("SKT_JA", u8"\u65e5\u672c\u8a9e");
  ScopedEnvW city("SKT_CITY", u8"\u0141\u00f3d\u017a");
  // A slot of 6 has room for five bytes and the terminator, which "ab%J%" fills exactly.
  ScopedEnvW shortName("J", u8"\u65e5\u672c\u8a9e");  // references short enough for a slot of 6
  ASSERT_TRUE(japanese.set() && city.set() && shortName.set());
  struct Case {
    const char* what;
    uint32_t codePage;
    int32_t size;
    std::string user, company;
    const char16_t* fullName;
    std::string newUser, newCompany;
  } cases[] = {
      {"UTF-8", 65001, 1024, "%SKT_CITY%", "ab %SKT_JA%", nullptr, "\xc5\x81\xc3\xb3" "d\xc5\xba",
       "ab \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"UTF-8, the full name", 65001, 1024, "", "%SKT_UNDEFINED%x", u"Jos\u00e9 \u0141", "Jos\xc3\xa9 \xc5\x81", "x"},
      {"UTF-8, cut at a whole character", 65001, 6, "ab%J%", "%J%", nullptr, "ab\xe6\x97\xa5", "\xe6\x97\xa5"},
      {"Shift-JIS", 932, 1024, "%SKT_JA%", "%SKT_CITY%", nullptr, "\x93\xfa\x96\x7b\x8c\xea", "??d?"},
      {"Shift-JIS, cut at a whole character", 932, 6, "ab%J%", "%J%", nullptr, "ab\x93\xfa", "\x93\xfa\x96\x7b"},
      {"GBK, the full name", 936, 1024, "", "x", u"\u4e2d\u6587", "\xd6\xd0\xce\xc4", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCodePageSystem system;
    system.ansi = system.oem = c.codePage;
    // Declared after the system it refers to, so it is destroyed first and the fake is still alive
    // when the scope ends.
    ScopedCodePageSystem scope(system);
    g_fullName = c.fullName;
    FakeInstallerOf<char> installer(c.size);
    installer.Set(3, c.user);
    installer.Set(4, c.company);
    EXPECT_TRUE(installer.Run(kAccountA)) << "a byte outside $3 and $4 changed";
    EXPECT_EQ(installer.Get(3), c.newUser);
    EXPECT_EQ(installer.Get(4), c.newCompany);
    // Correct texts are not enough: a conversion call that the system would reject counts as a
    // failure even if the result came out right.
    EXPECT_EQ(system.refused, 0) << "a conversion the system refuses";
  }
}

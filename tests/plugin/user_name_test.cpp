// The logon and full name of the account, through a fake account API and once for real under Wine.
#include "plugin/user_name.h"

#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/mem.h"
#include "heap_faults.h"
#include "leak_check.h"

namespace {
// Level 10 of NetUserGetInfo, as the system lays it out.
struct FakeUserInfo10 {
  LPWSTR name;
  LPWSTR comment;
  LPWSTR userComment;
  LPWSTR fullName;
};

// What the fake account answers, and what the code under test asked it.
struct FakeAccount {
  // Answers.
  const char* logonName = "jdoe";  // null: GetUserNameA fails
  const char16_t* logonNameW = u"jdoe";  // null: GetUserNameW fails
  bool netapiLoads = true;
  bool hasGetInfo = true;
  bool hasBufferFree = true;
  bool returnsRecord = true;
  // With null here a record is still handed out, but its fullName field is null; u"" gives a field
  // that is set but empty.
  const char16_t* fullName = nullptr;
  DWORD status = 0;  // NERR_Success
  // Lives inside g_account, so resetting the account by assignment keeps this address, and the
  // freed list can be compared with it.
  FakeUserInfo10 record = {};

  // Observations.
  int getUserNameCalls = 0;
  // The size as it stood on entry, saved before a fake overwrites it with the needed size. 0 means
  // the logon name was not asked for.
  DWORD capacitySeen = 0;
  std::vector<std::string> librariesLoaded;
  std::vector<std::string> procsRequested;
  bool foreignModule = false;
  int getInfoCalls = 0;
  bool serverWasNull = false;
  std::u16string userSeen;
  DWORD levelSeen = 0;
  bool recordStartedNull = false;
  // Pointers in the order they were given back. They are recorded and not released, since the
  // record is not a heap block.
  std::vector<void*> freed;
};
// The API tables hold plain function pointers with no context argument, so the fakes share their
// answers and observations through this global. A test that runs several cases must reset it
// before each one.
FakeAccount g_account;
// Any non-null address unique to the fake serves as the module handle. It is compared and not
// dereferenced.
HMODULE FakeNetapi() { return reinterpret_cast<HMODULE>(&g_account); }

// GetUserNameA's contract: FALSE with ERROR_INSUFFICIENT_BUFFER and the needed size when the name
// does not fit, otherwise the name and its size with the terminator.
BOOL WINAPI FakeGetUserName(LPSTR buffer, LPDWORD size) {
  ++g_account.getUserNameCalls;
  g_account.capacitySeen = *size;
  if (!g_account.logonName) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  // The terminator counts: "jdoe" is 4 characters and needs 5 bytes, so capacity 5 succeeds and 4
  // fails.
  DWORD needed = static_cast<DWORD>(strlen(g_account.logonName)) + 1;
  if (*size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, g_account.logonName, needed);
  *size = needed;
  return TRUE;
}

HMODULE FakeLoadLibrary(const char* name) {
  // A std::string must not be built from a null pointer, so a null name is recorded as text that a
  // test can report.
  g_account.librariesLoaded.push_back(name ? name : "(null)");
  return g_account.netapiLoads ? FakeNetapi() : nullptr;
}

DWORD WINAPI FakeNetUserGetInfo(LPCWSTR server, LPCWSTR user, DWORD level, LPBYTE* record) {
  ++g_account.getInfoCalls;
  g_account.serverWasNull = server == nullptr;
  // wchar_t is 16 bits wide on Windows, so the units can be read as char16_t and compared without
  // conversion.
  g_account.userSeen = user ? reinterpret_cast<const char16_t*>(user) : u"(null)";
  g_account.levelSeen = level;
  // Must be read before the assignment below, which would otherwise hide what the caller passed
  // in.
  g_account.recordStartedNull = *record == nullptr;
  // Whether a record is handed out does not depend on the status, so a case can pair a failure
  // status with a record that still has to be freed.
  if (g_account.returnsRecord) {
    // The cast removes const to fit the field's type. The text is a string literal, so the code
    // under test may read it but not write to it.
    g_account.record.fullName = const_cast<LPWSTR>(reinterpret_cast<const wchar_t*>(g_account.fullName));
    *record = reinterpret_cast<LPBYTE>(&g_account.record);
  }
  return g_account.status;
}

DWORD WINAPI FakeNetApiBufferFree(LPVOID buffer) {
  g_account.freed.push_back(buffer);
  return 0;
}

// The fakes are reached through GetProcAddress, so only these declarations hold them to the
// calling convention of the real functions.
constexpr DWORD(WINAPI* kFakeGetInfo)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*) = FakeNetUserGetInfo;
constexpr DWORD(WINAPI* kFakeBufferFree)(LPVOID) = FakeNetApiBufferFree;

template <typename Fn>
FARPROC AsProc(Fn fn) {
  // The step through void (*)() is the generic function pointer type that compilers accept for
  // such casts without a mismatch warning. The pointer must be cast back to its real type before
  // it is called.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn));
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  // The name is read as text, so the code under test has to ask by name. An ordinal passed in
  // place of the pointer would be read as an address here.
  g_account.procsRequested.push_back(name);
  if (module != FakeNetapi()) {
    g_account.foreignModule = true;
    return nullptr;
  }
  if (strcmp(name, "NetUserGetInfo") == 0 && g_account.hasGetInfo) return AsProc(kFakeGetInfo);
  if (strcmp(name, "NetApiBufferFree") == 0 && g_account.hasBufferFree) return AsProc(kFakeBufferFree);
  return nullptr;
}

const CWUserAccountApi kFakeApi = {FakeGetUserName, FakeLoadLibrary, FakeGetProcAddress};

// GetUserNameW's contract, sizes in units.
BOOL WINAPI FakeGetUserNameW(LPWSTR buffer, LPDWORD size) {
  ++g_account.getUserNameCalls;
  g_account.capacitySeen = *size;
  if (!g_account.logonNameW) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  std::u16string name(g_account.logonNameW);
  DWORD needed = static_cast<DWORD>(name.size()) + 1;
  if (*size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // memcpy counts bytes, so the units are multiplied by their size. 5 units of u"jdoe" are 10
  // bytes.
  memcpy(buffer, name.c_str(), needed * sizeof(char16_t));
  *size = needed;
  return TRUE;
}
const CWUserAccountApiW kFakeApiW = {FakeGetUserNameW, FakeLoadLibrary, FakeGetProcAddress};

// Gives each test a fresh g_account on top of the base fixture's leak check, so no answer or
// observation carries over from the test before.
class UserNameTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    g_account = FakeAccount();
  }
};

std::string RealLogonName() {
  char name[256] = {0};
  DWORD size = sizeof(name);
  // A known value set beforehand shows in the failure message whether the call set an error of its
  // own.
  SetLastError(0xdeadbeef);
  BOOL ok = GetUserNameA(name, &size);
  EXPECT_TRUE(ok) << "GetUserNameA failed with " << GetLastError();
  // EXPECT_TRUE does not stop on failure. The zeroed array then gives an empty string, which the
  // caller rejects.
  return name;
}
}  // namespace

TEST_F(UserNameTest, LogonNameComesFromGetUserNameWithTheCallersCapacity) {
  char buffer[64];
  // Without the fill, a zero already in the buffer could pass for the terminator the call has to
  // write.
  memset(buffer, 'X', sizeof(buffer));
  // 40 differs from the array's 64, so seeing 40 in the fake shows that the argument was passed
  // on.
  EXPECT_TRUE(GetLogonUserName(buffer, 40, kFakeApi));
  EXPECT_STREQ(buffer, "jdoe");
  EXPECT_EQ(g_account.capacitySeen, 40u);
}

TEST_F(UserNameTest, LogonNameFailsWithoutBufferRoomOrName) {
  char buffer[64] = {0};
  EXPECT_FALSE(GetLogonUserName(nullptr, 64, kFakeApi));
  EXPECT_FALSE(GetLogonUserName(buffer, 0, kFakeApi));
  // Checked before the next call, which does reach the fake and raises the count.
  EXPECT_EQ(g_account.getUserNameCalls, 0) << "GetUserNameA asked for a null buffer or capacity 0";
  EXPECT_FALSE(GetLogonUserName(buffer, 4, kFakeApi)) << "\"jdoe\" needs 5 bytes";
  g_account.logonName = nullptr;
  EXPECT_FALSE(GetLogonUserName(buffer, 64, kFakeApi));
}

TEST_F(UserNameTest, FullNameOrLogonNameByWhatTheAccountAnswers) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer, so each row can change
    // just the answers it is about.
    void (*arrange)(FakeAccount&);
    bool result;
    const char* name;  // the buffer's text afterwards
    bool asksGetInfo;
  };
  const Case cases[] = {
      {"no logon name", [](FakeAccount& a) { a.logonName = nullptr; }, false, "", false},
      {"netapi32 missing", [](FakeAccount& a) { a.netapiLoads = false; }, true, "jdoe", false},
      {"NetUserGetInfo missing", [](FakeAccount& a) { a.hasGetInfo = false; }, true, "jdoe", false},
      {"NetApiBufferFree missing",
       [](FakeAccount& a) {
         // A full name is available here, yet "jdoe" is expected and NetUserGetInfo must not be
         // asked: a record that could not be given back must not be requested.
         a.hasBufferFree = false;
         a.fullName = u"Jane Doe";
       },
       true, "jdoe", false},
      {"no record", [](FakeAccount& a) { a.returnsRecord = false; }, true, "jdoe", true},
      {"unknown user, no record",
       [](FakeAccount& a) {
         a.returnsRecord = false;
         a.status = 2221; /* NERR_UserNotFound */
       },
       true, "jdoe", true},
      {"null full name", [](FakeAccount&) {}, true, "jdoe", true},
      {"empty full name", [](FakeAccount& a) { a.fullName = u""; }, true, "jdoe", true},
      {"full name", [](FakeAccount& a) { a.fullName = u"Jane Doe"; }, true, "Jane Doe", true},
      {"full name with a failure status",
       [](FakeAccount& a) {
         // The record decides, not the status: a full name that arrived with a failure status is
         // still used, and its record is still freed.
         a.fullName = u"Jane Doe";
         a.status = 2221;
       },
       true, "Jane Doe", true},
      {"non-ASCII full name", [](FakeAccount& a) { a.fullName = u"Jos\u00e9 M\u00fcller"; }, true, "Jos\xe9 M\xfcller",
       true},
      {"non-ASCII logon name", [](FakeAccount& a) { a.logonName = "j\xf6rg"; }, true, "j\xf6rg", true},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole test, so without this reset the counts and lists would add up
    // across the cases.
    g_account = FakeAccount();
    c.arrange(g_account);
    char buffer[256];
    memset(buffer, 'X', sizeof(buffer));
    EXPECT_EQ(GetUserFullName(buffer, sizeof(buffer), kFakeApi), c.result) << c.what;
    // strnlen stops at the end of the array. A missing terminator then gives a 256-character
    // string that fails the comparison instead of a read past the buffer.
    EXPECT_EQ(std::string(buffer, strnlen(buffer, sizeof(buffer))), c.name) << c.what;
    // Holds for the failing case too, because the fake records the capacity before it checks for a
    // name.
    EXPECT_EQ(g_account.capacitySeen, 256u) << c.what;
    if (c.result) {
      // ASSERT ends the test here, since the next check reads element 0.
      ASSERT_EQ(g_account.librariesLoaded.size(), 1u) << c.what;
      // Compared without regard to case, as Windows treats module names.
      EXPECT_EQ(lstrcmpiA(g_account.librariesLoaded[0].c_str(), "netapi32.dll"), 0)
          << c.what << ": loaded " << g_account.librariesLoaded[0];
    } else {
      EXPECT_TRUE(g_account.librariesLoaded.empty()) << c.what << ": netapi32 loaded without a logon name";
    }
    EXPECT_FALSE(g_account.foreignModule) << c.what << ": GetProcAddress on a module it did not load";
    EXPECT_EQ(g_account.getInfoCalls, c.asksGetInfo ? 1 : 0) << c.what;
    if (g_account.getInfoCalls) {
      EXPECT_TRUE(g_account.serverWasNull) << c.what << ": not the local computer";
      // The logon names here use only letters that code page 1252 shares with Latin-1.
      std::u16string expectedUser;
      for (const char* at = g_account.logonName; *at; ++at) {
        // Where char is signed, \xf6 would extend to 0xFFF6. Going through unsigned char gives
        // 0x00F6, the UTF-16 unit of that letter.
        expectedUser += static_cast<char16_t>(static_cast<unsigned char>(*at));
      }
      EXPECT_TRUE(g_account.userSeen == expectedUser)
          << c.what << ": NetUserGetInfo asked for another user, " << g_account.userSeen.size() << " units";
      EXPECT_EQ(g_account.levelSeen, 10u) << c.what;
      EXPECT_TRUE(g_account.recordStartedNull) << c.what << ": the record pointer did not start null";
    }
    // A record handed out is given back exactly once; nothing else is.
    std::vector<void*> expectedFreed;
    // The cases without a record do call NetUserGetInfo but leave nothing to free. A null or empty
    // full name still comes in a record that must be freed.
    if (g_account.getInfoCalls && g_account.returnsRecord) expectedFreed.push_back(&g_account.record);
    EXPECT_EQ(g_account.freed, expectedFreed) << c.what;
  }
}

TEST_F(UserNameTest, FullNameIsCutToTheBufferAndNeverWritesPastIt) {
  struct Case {
    // Counts bytes with the terminator. 21 holds all 20 characters, 20 holds 19, and 5 leaves
    // "Marg". At 4 a shortened full name would fit, but the logon name is fetched first and does
    // not, so the call fails.
    uint32_t capacity;
    bool result;
    const char* name;
  };
  // "jdoe" needs 5 bytes; the full name has 20 characters.
  const Case cases[] = {
      {64, true, "Margaret Longbottoms"},
      {21, true, "Margaret Longbottoms"},
      {20, true, "Margaret Longbottom"},
      {16, true, "Margaret Longbo"},
      {5, true, "Marg"},
      {4, false, ""},
      {1, false, ""},
  };
  for (const Case& c : cases) {
    g_account = FakeAccount();
    g_account.fullName = u"Margaret Longbottoms";
    // The 32 bytes after the capacity are guards, and the fill also keeps a stray zero from
    // standing in for the terminator.
    std::vector<char> block(c.capacity + 32, 'G');
    EXPECT_EQ(GetUserFullName(block.data(), c.capacity, kFakeApi), c.result) << "capacity " << c.capacity;
    EXPECT_EQ(std::string(block.data(), strnlen(block.data(), c.capacity)), c.name) << "capacity " << c.capacity;
    // Covers the failing rows as well: at capacity 4 and 1 the buffer must still end up as an
    // empty, terminated string.
    EXPECT_NE(memchr(block.data(), 0, c.capacity), nullptr) << "capacity " << c.capacity << ": not terminated";
    EXPECT_EQ(std::string(block.begin() + c.capacity, block.end()), std::string(32, 'G'))
        << "capacity " << c.capacity << ": written past the buffer";
  }
}

TEST_F(UserNameTest, FullNameWithoutBufferOrCapacityAsksNothing) {
  char buffer[8] = {'X'};
  EXPECT_FALSE(GetUserFullName(nullptr, 256, kFakeApi));
  EXPECT_FALSE(GetUserFullName(buffer, 0, kFakeApi));
  EXPECT_EQ(buffer[0], 'X') << "capacity 0 must leave the buffer alone";
  EXPECT_EQ(g_account.getUserNameCalls, 0);
  EXPECT_TRUE(g_account.librariesLoaded.empty());
}

TEST_F(UserNameTest, HeapFailureLeavesTheLogonName) {
  // The UTF-16 logon name and the converted full name are heap blocks; failing either one keeps
  // the logon name rather than failing the proposal.
  ForEachHeapFault(
      [&](HeapFault& fault) {
        const uint32_t n = fault.n();
        g_account = FakeAccount();
        g_account.fullName = u"Jane Doe";
        char buffer[64];
        fault.Arm();
        bool result = GetUserFullName(buffer, sizeof(buffer), kFakeApi);
        bool faulted = fault.Disarm();
        EXPECT_TRUE(result) << "fault at allocation " << n;
        EXPECT_STREQ(buffer, faulted ? "jdoe" : "Jane Doe") << "fault at allocation " << n;
        EXPECT_EQ(g_account.freed.size(), g_account.getInfoCalls && g_account.returnsRecord ? 1u : 0u)
            << "fault at allocation " << n;
        EXPECT_EQ(LiveSinceStart(), 0) << "fault at allocation " << n;
      },
      20);
}

// Plain TEST, without the fixture: the calls go to the real system functions and g_account plays
// no part.
TEST(UserNameUnderWine, FullNameIsTheLogonNameWhenTheAccountHasNoFullName) {
  std::string expected = RealLogonName();
  ASSERT_FALSE(expected.empty());
  char buffer[256];
  memset(buffer, 'X', sizeof(buffer));
  ASSERT_TRUE(GetLogonUserName(buffer, sizeof(buffer), Win32UserAccountApi()));
  EXPECT_EQ(std::string(buffer), expected);

  // Refilled because the same text is expected again, and the previous call's result would
  // otherwise satisfy the check.
  memset(buffer, 'X', sizeof(buffer));
  ASSERT_TRUE(GetUserFullName(buffer, sizeof(buffer), Win32UserAccountApi()));
  EXPECT_EQ(std::string(buffer), expected) << "Wine gives accounts no full name";

  memset(buffer, 'X', sizeof(buffer));
  ASSERT_TRUE(GetUserFullName(buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer), expected) << "through the default account API";
}

TEST_F(UserNameTest, WideFullNameArrivesWholeAndTheLogonNameUnconverted) {
  struct Case {
    const char* what;
    const char16_t* logonName;
    const char16_t* fullName;
    bool netapiLoads;
    bool result;
    std::u16string name;
  };
  const Case cases[] = {
      {"full name beyond the ANSI code page", u"lk", u"\u0141ukasz Kowalski", true, true, u"\u0141ukasz Kowalski"},
      {"Chinese full name", u"zw", u"\u4E2D\u6587\u540D", true, true, u"\u4E2D\u6587\u540D"},
      {"full name beyond the BMP", u"jd", u"J\U0001F600D", true, true, u"J\U0001F600D"},
      {"logon name beyond the ANSI code page", u"\u0141\u4E2D", nullptr, true, true, u"\u0141\u4E2D"},
      {"empty full name", u"jdoe", u"", true, true, u"jdoe"},
      {"netapi32 missing", u"\u0141\u4E2D", u"Jane", false, true, u"\u0141\u4E2D"},
      {"no logon name", nullptr, u"Jane", true, false, u""},
  };
  for (const Case& c : cases) {
    g_account = FakeAccount();
    g_account.logonNameW = c.logonName;
    g_account.fullName = c.fullName;
    g_account.netapiLoads = c.netapiLoads;
    char16_t buffer[256];
    // With no zero in the array, std::find below returns the end unless the call wrote a
    // terminator, and the 256-unit text then fails the comparison.
    std::fill(buffer, buffer + 256, u'X');
    EXPECT_EQ(GetUserFullNameW(buffer, 256, kFakeApiW), c.result) << c.what;
    EXPECT_TRUE(std::u16string(buffer, std::find(buffer, buffer + 256, u'\0')) == c.name) << c.what;
    // 256 units and not 512 bytes; a size in bytes would let the system write past the buffer.
    EXPECT_EQ(g_account.capacitySeen, 256u) << c.what << ": the capacity in units";
    if (g_account.getInfoCalls) {
      EXPECT_TRUE(g_account.userSeen == c.logonName) << c.what << ": NetUserGetInfo asked for another user";
      EXPECT_EQ(g_account.levelSeen, 10u) << c.what;
      // No row turns returnsRecord off, so each request hands out one record, including the one
      // whose full name is empty.
      EXPECT_EQ(g_account.freed.size(), 1u) << c.what;
    }
  }
  // g_account is reset for each row, so this covers the last one: without a logon name the system
  // is asked once and not again.
  EXPECT_EQ(g_account.getUserNameCalls, 1);
}

TEST_F(UserNameTest, WideFullNameIsCutInUnitsAndNotThroughASurrogatePair) {
  struct Case {
    // Counts units with the terminator. 6 holds the whole name, and 5 leaves room for 4 units,
    // which end exactly after the surrogate pair, so the pair stays and "c" is dropped.
    uint32_t capacity;
    bool result;
    std::u16string name;
  };
  // "jdoe" needs 5 units; the full name "Ab" U+1F600 "c" has 5.
  const Case cases[] = {
      {64, true, u"Ab\U0001F600c"}, {6, true, u"Ab\U0001F600c"}, {5, true, u"Ab\U0001F600"},
      {4, false, u""},  // no room for the logon name
  };
  for (const Case& c : cases) {
    g_account = FakeAccount();
    g_account.fullName = u"Ab\U0001F600c";
    std::vector<char16_t> block(c.capacity + 8, u'G');
    EXPECT_EQ(GetUserFullNameW(block.data(), c.capacity, kFakeApiW), c.result) << "capacity " << c.capacity;
    auto end = std::find(block.begin(), block.begin() + c.capacity, u'\0');
    EXPECT_NE(end, block.begin() + c.capacity) << "capacity " << c.capacity << ": not terminated";
    EXPECT_TRUE(std::u16string(block.begin(), end) == c.name) << "capacity " << c.capacity;
    EXPECT_TRUE(std::u16string(block.begin() + c.capacity, block.end()) == std::u16string(8, u'G'))
        << "capacity " << c.capacity << ": written past the buffer";
  }
  // Cut where the pair would straddle the end: room for "Ab" and half the pair.
  g_account = FakeAccount();
  // A one-unit logon name needs 2 units and passes at capacity 4, where "jdoe" would fail before
  // the full name was looked at.
  g_account.logonNameW = u"j";
  g_account.fullName = u"Ab\U0001F600c";
  char16_t buffer[4];
  // 3 units fit beside the terminator: "A", "b" and the first half of the pair. The cut has to
  // step back to 2.
  EXPECT_TRUE(GetUserFullNameW(buffer, 4, kFakeApiW));
  EXPECT_TRUE(std::u16string(buffer) == u"Ab") << "a lone half of the pair was kept";
}

TEST_F(UserNameTest, WideProposalNeedsNoHeap) {
  // The UTF-16 logon name goes to the system as it is; nothing is converted.
  g_account.fullName = u"\u0141ukasz";
  char16_t buffer[64];
  // The first allocation would fail, so a fault that was not hit shows that none was requested.
  MemFaultAfter(1, true);
  EXPECT_TRUE(GetUserFullNameW(buffer, 64, kFakeApiW));
  EXPECT_FALSE(MemFaultHit());
  MemFaultAfter(0);
  EXPECT_TRUE(std::u16string(buffer) == u"\u0141ukasz");
  EXPECT_FALSE(GetUserFullNameW(nullptr, 64, kFakeApiW));
  EXPECT_FALSE(GetUserFullNameW(buffer, 0, kFakeApiW));
  EXPECT_FALSE(GetLogonUserNameW(nullptr, 64, kFakeApiW));
}

TEST(UserNameUnderWine, WideFullNameIsTheWideLogonName) {
  wchar_t expected[256] = {0};
  // GetUserNameW takes the size in units, so sizeof(expected), which is 512, would overstate the
  // room.
  DWORD size = 256;
  SetLastError(0xdeadbeef);
  ASSERT_TRUE(GetUserNameW(expected, &size)) << "GetUserNameW failed with " << GetLastError();
  char16_t buffer[256];
  std::fill(buffer, buffer + 256, u'X');
  // Called without an API table, so this also covers the default one.
  ASSERT_TRUE(GetUserFullNameW(buffer, 256));
  EXPECT_TRUE(std::u16string(buffer) == reinterpret_cast<const char16_t*>(expected)) << "Wine gives accounts no full name";
}

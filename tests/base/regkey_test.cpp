// CWRegKey against Wine's registry (a scratch key of this process under HKCU) and, for
// what Wine cannot vary (WOW64, a reachable remote registry), through a recording stand-in api.
#include "base/regkey.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "leak_check.h"
#include "base/system_facts.h"

namespace {
// Directly below Software, not below a parent shared with other tests: those make theirs volatile,
// and a volatile key takes no lasting subkeys (error 1021).
const char kScratchStem[] = "Software\\SetupKitTests-";
// The tests expect ERROR_BAD_NETPATH for this name, so no machine on the network may answer to it.
const char kUnreachableMachine[] = "\\\\setupkit-no-such-host";
const char16_t kUnreachableMachineW[] = u"\\\\setupkit-no-such-host";

// A key of this process under HKCU, removed with everything below it afterwards (not volatile: a
// volatile key takes no lasting subkeys, and the code under test creates lasting ones).
class RegKeyTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    // The base class is set up first and torn down last, so the scratch key is made and removed
    // inside its span.
    LeakCheckTest::SetUp();
    char path[96];
    // The process id keeps test processes that run at the same time out of each other's keys.
    snprintf(path, sizeof(path), "%sRegKey-%lu", kScratchStem, GetCurrentProcessId());
    path_ = path;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // GoogleTest still calls TearDown after a fatal failure in SetUp, so the handle can be null
    // here.
    if (scratch_) {
      // With a null subkey name this empties the key but keeps the key itself. It is then closed
      // and deleted by its path, which works because RegDeleteKeyA needs a key without subkeys.
      RegDeleteTreeA(scratch_, nullptr);
      RegCloseKey(scratch_);
      RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    LeakCheckTest::TearDown();
  }

  std::string Sub(const char* name) const { return path_ + "\\" + name; }
  std::u16string SubW(const char* name) const {
    std::string narrow = Sub(name);
    // Widens character by character, which is right for ASCII names such as those used here.
    return std::u16string(narrow.begin(), narrow.end());
  }
  bool Exists(const char* name) const {
    HKEY key;
    // Opens without creating, so asking does not change the answer.
    if (RegOpenKeyExA(scratch_, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  // An ASSERT in a helper leaves just the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test too. RegCreateKeyExA also makes missing parents, so "Parent\\Child" creates both
  // keys.
  void MakeKey(const char* name) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(scratch_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetValue(const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExA(scratch_, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS) << name;
  }

  std::string path_;
  HKEY scratch_ = nullptr;
};

TEST_F(RegKeyTest, OpenFlagsChooseAccessAndCreation) {
  struct Case {
    const char* name;
    // Either kRegKeyCreate or kRegKeyWrite is enough to create a missing key. With neither of
    // them, a missing key fails with ERROR_FILE_NOT_FOUND.
    uint32_t flags;
    bool exists;
    bool opens;
    uint32_t error;
    bool writable;
  } cases[] = {
      {"missing key, read", 0, false, false, ERROR_FILE_NOT_FOUND, false},
      {"existing key, read", 0, true, true, 0, false},
      {"missing key, create", kRegKeyCreate, false, true, 0, false},
      {"missing key, write", kRegKeyWrite, false, true, 0, true},
      {"existing key, write and create", kRegKeyWrite | kRegKeyCreate, true, true, 0, true},
      {"view bits on a 32-bit system", kRegKeyView32 | kRegKeyView64, true, true, 0, false},
  };
  for (bool wide : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wide ? " (W)" : " (A)"));
      // Empties the scratch key for each row. Otherwise a Target created by an earlier row would
      // still be there for the rows that need it missing.
      RegDeleteTreeA(scratch_, nullptr);
      if (c.exists) {
        ASSERT_NO_FATAL_FAILURE(MakeKey("Target"));
      }
      CWRegKey key;
      bool opened = wide ? key.OpenW(HKEY_CURRENT_USER, SubW("Target").c_str(), c.flags)
                         : key.OpenA(HKEY_CURRENT_USER, Sub("Target").c_str(), c.flags);
      EXPECT_EQ(opened, c.opens);
      EXPECT_EQ(key.error, c.error);
      EXPECT_EQ(key.key != nullptr, c.opens);
      // A failed open for reading must not leave a new key behind.
      EXPECT_EQ(Exists("Target"), c.exists || c.opens);
      if (!opened) continue;
      DWORD one = 1;
      // Tries a real write through the handle, which shows the access that was granted: a key
      // opened without kRegKeyWrite must refuse it.
      LONG written = RegSetValueExA(key.key, "Probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
      EXPECT_EQ(written == ERROR_SUCCESS, c.writable) << "RegSetValueExA gave " << written;
      EXPECT_TRUE(key.Close());
      EXPECT_EQ(key.key, nullptr);
    }
  }
}

TEST_F(RegKeyTest, RefusedOpenChangesNothingAndAnotherOpenClosesTheFirstKey) {
  ASSERT_NO_FATAL_FAILURE(MakeKey("Target"));
  CWRegKey key;
  ASSERT_TRUE(key.OpenA(HKEY_CURRENT_USER, Sub("Target").c_str(), 0));
  HKEY first = key.key;
  // A null root or path is turned down before anything is touched, so the key already held stays
  // open and error keeps its 0.
  EXPECT_FALSE(key.OpenA(nullptr, "Software", 0));
  EXPECT_FALSE(key.OpenA(HKEY_CURRENT_USER, nullptr, 0));
  EXPECT_FALSE(key.OpenW(HKEY_CURRENT_USER, nullptr, 0));
  EXPECT_EQ(key.key, first);
  EXPECT_EQ(key.error, 0u);

  // A call with valid arguments gives up the held key even when the new open fails, so the object
  // ends up empty instead of keeping the old key.
  EXPECT_FALSE(key.OpenA(HKEY_CURRENT_USER, Sub("Missing").c_str(), 0));
  EXPECT_EQ(key.error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key.key, nullptr);
  DWORD values = 0;
  // Asks through the saved copy of the old handle. Any answer but success shows that it was
  // closed, not just forgotten.
  EXPECT_NE(RegQueryInfoKeyA(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS)
      << "the first key is still open";
}

TEST_F(RegKeyTest, OpensBelowAnOpenKeyAndTakeHandsTheKeyOver) {
  ASSERT_NO_FATAL_FAILURE(MakeKey("Parent\\Child"));
  // Declared outside the block so that it can be used after both wrappers are destroyed.
  HKEY taken = nullptr;
  {
    CWRegKey parent;
    ASSERT_TRUE(parent.OpenA(HKEY_CURRENT_USER, Sub("Parent").c_str(), 0));
    CWRegKey child;
    // The root may be any open key, and the name is then relative to it: this opens Child below
    // Parent.
    ASSERT_TRUE(child.OpenW(parent.key, u"Child", 0)) << "error " << child.error;
    // Take moves ownership to the caller. The wrapper is left with null, so neither Close nor its
    // destructor touches the handle, and the test has to call RegCloseKey itself.
    taken = child.Take();
    EXPECT_EQ(child.key, nullptr);
    EXPECT_TRUE(child.Close()) << "nothing left to close";
  }
  ASSERT_NE(taken, nullptr);
  // Starts at a value other than the expected 0, so the check shows that the query filled it in.
  DWORD subkeys = 99;
  EXPECT_EQ(RegQueryInfoKeyA(taken, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS)
      << "the taken key outlives its wrapper";
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(RegCloseKey(taken), ERROR_SUCCESS);
}

TEST_F(RegKeyTest, UnreachableMachineGivesTheConnectionErrorAndNoKey) {
  CWRegKey key;
  // The machine is contacted before the key is opened, so the error is that of the connection.
  EXPECT_FALSE(key.OpenA(HKEY_LOCAL_MACHINE, "Software", 0, kUnreachableMachine));
  EXPECT_EQ(key.error, static_cast<uint32_t>(ERROR_BAD_NETPATH));
  EXPECT_EQ(key.key, nullptr);
  EXPECT_FALSE(key.OpenW(HKEY_LOCAL_MACHINE, u"Software", kRegKeyWrite, kUnreachableMachineW));
  EXPECT_EQ(key.error, static_cast<uint32_t>(ERROR_BAD_NETPATH));
  EXPECT_EQ(key.key, nullptr);
  // An empty machine name is this computer.
  EXPECT_TRUE(key.OpenA(HKEY_CURRENT_USER, path_.c_str(), 0, ""));
}

TEST_F(RegKeyTest, QueryValueChecksTypeAndReportsTheSizeNeeded) {
  const DWORD number = 0x12345678;
  const char text[] = "nineteen characters";  // 20 bytes with the terminator
  ASSERT_NO_FATAL_FAILURE(SetValue("Number", REG_DWORD, &number, sizeof(number)));
  ASSERT_NO_FATAL_FAILURE(SetValue("Text", REG_SZ, text, sizeof(text)));
  const char16_t textW[] = u"nineteen characters";

  struct Case {
    const char* name;
    const char16_t* nameW;
    // The buffer's size has two roles: on entry it is the room available, afterwards the bytes of
    // the value.
    uint32_t space;
    uint32_t expectedType;
    // A value of the wrong type gives false with error 0, so error alone does not tell whether a
    // query worked.
    bool result;
    uint32_t error;
    // The size needed is reported on ERROR_MORE_DATA and also on a type mismatch. For a missing
    // value the size stays at the 16 bytes passed in.
    uint32_t sizeAfter;
    uint32_t type;  // 0: type out not written
  } cases[] = {
      {"Number", u"Number", 16, CWRegKey::kAnyType, true, 0, 4, REG_DWORD},
      {"Number", u"Number", 16, REG_DWORD, true, 0, 4, REG_DWORD},
      {"Number", u"Number", 16, REG_SZ, false, 0, 4, 0},
      {"Text", u"Text", 4, CWRegKey::kAnyType, false, ERROR_MORE_DATA, 20, 0},
      {"Text", u"Text", 64, REG_SZ, true, 0, 20, REG_SZ},
      {"Missing", u"Missing", 16, CWRegKey::kAnyType, false, ERROR_FILE_NOT_FOUND, 16, 0},
  };
  CWRegKey key;
  ASSERT_TRUE(key.OpenA(HKEY_CURRENT_USER, path_.c_str(), 0));
  for (bool wide : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wide ? " (W)" : " (A)") + " in " + std::to_string(c.space) + " bytes");
      CABuffer buffer(c.space);
      memset(buffer.data, 0, buffer.size);
      uint32_t type = 0;
      // A value that no row expects, so each query has to set error itself, even if just to 0.
      key.error = 0xDEADBEEF;
      bool result = wide ? key.QueryValueW(c.nameW, buffer, c.expectedType, &type)
                         : key.QueryValueA(c.name, buffer, c.expectedType, &type);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(key.error, c.error);
      // The W form counts a text in UTF-16 bytes.
      uint32_t sizeAfter = (wide && c.type == REG_SZ) ? 2 * c.sizeAfter : c.sizeAfter;
      // The row that runs out of room has type 0, so the line above did not double its size. Both
      // forms need 20 characters with the terminator: 20 bytes in A, 40 in W.
      if (wide && c.error == ERROR_MORE_DATA) sizeAfter = 2 * c.sizeAfter;
      EXPECT_EQ(buffer.size, sizeAfter);
      EXPECT_EQ(type, c.type);
      if (result && c.type == REG_DWORD) {
        EXPECT_EQ(memcmp(buffer.data, &number, 4), 0);
      }
      if (result && c.type == REG_SZ) {
        EXPECT_EQ(memcmp(buffer.data, wide ? static_cast<const void*>(textW) : text, buffer.size), 0);
      }
      if (c.error == ERROR_MORE_DATA) {
        // The block has grown to the size asked for, so the next query reads the value.
        ASSERT_NE(buffer.data, nullptr);
        // Also covers the defaults, which accept any type and report none.
        EXPECT_TRUE(wide ? key.QueryValueW(c.nameW, buffer) : key.QueryValueA(c.name, buffer)) << key.error;
        EXPECT_EQ(buffer.size, sizeAfter);
      }
    }
  }
}

TEST_F(RegKeyTest, ReadValueFillsTheCallersBufferAndReportsTheSize) {
  const DWORD number = 0x12345678;
  const char text[] = "nineteen characters";  // 20 bytes with the terminator
  ASSERT_NO_FATAL_FAILURE(SetValue("Number", REG_DWORD, &number, sizeof(number)));
  ASSERT_NO_FATAL_FAILURE(SetValue("Text", REG_SZ, text, sizeof(text)));
  const char16_t textW[] = u"nineteen characters";

  struct Case {
    const char* name;
    uint32_t space;  // 0: a null buffer, the size asked for alone
    bool result;
    uint32_t error;
    uint32_t size;  // narrow; a wide text's is twice this
    uint32_t type;
  } cases[] = {
      {"Number", 16, true, 0, 4, REG_DWORD},
      {"Text", 64, true, 0, 20, REG_SZ},
      {"Text", 4, false, ERROR_MORE_DATA, 20, REG_SZ},
      {"Text", 0, true, 0, 20, REG_SZ},
      {"Missing", 16, false, ERROR_FILE_NOT_FOUND, 16, 0},
  };
  CWRegKey key;
  ASSERT_TRUE(key.OpenA(HKEY_CURRENT_USER, path_.c_str(), kRegKeyValuesOnly));
  for (bool wide : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wide ? " (W)" : " (A)") + " in " + std::to_string(c.space) + " bytes");
      unsigned char data[64];
      memset(data, 0, sizeof(data));
      uint32_t size = c.space;
      uint32_t type = 0xDEAD;
      key.error = 0xDEADBEEF;
      const std::u16string nameW(c.name, c.name + strlen(c.name));
      void* into = c.space ? data : nullptr;
      bool result = wide ? key.ReadValueW(nameW.c_str(), into, size, &type) : key.ReadValueA(c.name, into, size, &type);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(key.error, c.error);
      EXPECT_EQ(size, (wide && c.type == REG_SZ) ? 2 * c.size : c.size);
      if (c.type) {
        EXPECT_EQ(type, c.type);
      }
      if (result && c.space && c.type == REG_DWORD) {
        EXPECT_EQ(memcmp(data, &number, 4), 0);
      }
      if (result && c.space && c.type == REG_SZ) {
        EXPECT_EQ(memcmp(data, wide ? static_cast<const void*>(textW) : text, size), 0);
      }
    }
  }

  // Refused without a key or a name: nothing changes.
  uint32_t size = 8;
  unsigned char data[8];
  CWRegKey closed;
  closed.error = 42;
  EXPECT_FALSE(closed.ReadValueA("Number", data, size));
  EXPECT_FALSE(key.ReadValueA(nullptr, data, size));
  EXPECT_FALSE(key.ReadValueW(nullptr, data, size));
  EXPECT_EQ(closed.error, 42u);
  EXPECT_EQ(size, 8u);
}

TEST_F(RegKeyTest, QueryValueRefusesWithoutBufferKeyOrName) {
  const DWORD number = 7;
  ASSERT_NO_FATAL_FAILURE(SetValue("Number", REG_DWORD, &number, sizeof(number)));
  CABuffer buffer(8);
  CABuffer empty;
  CWRegKey closed;
  // A marker value: a query turned down for its arguments must leave error as it was.
  closed.error = 42;
  EXPECT_FALSE(closed.QueryValueA("Number", buffer));
  EXPECT_EQ(closed.error, 42u);

  CWRegKey key;
  ASSERT_TRUE(key.OpenA(HKEY_CURRENT_USER, path_.c_str(), 0));
  key.error = 42;
  // A buffer without a block is refused; QueryValueA does not allocate a first one, although it
  // does grow an existing one.
  EXPECT_FALSE(key.QueryValueA("Number", empty));
  EXPECT_FALSE(key.QueryValueW(u"Number", empty));
  EXPECT_FALSE(key.QueryValueA(nullptr, buffer));
  EXPECT_FALSE(key.QueryValueW(nullptr, buffer));
  EXPECT_EQ(key.error, 42u);
  EXPECT_EQ(buffer.size, 8u);
}

// ---- The stand-in system: records the calls, answers from a script ----

struct FakeRegistry {
  // The system that the code under test believes it runs on.
  CASystemFacts version;
  LONG connectResult = ERROR_SUCCESS;
  LONG openResult = ERROR_SUCCESS;
  // False makes an open report success and yet hand back a null key.
  bool openGivesKey = true;
  std::vector<std::string> calls;
  // One entry for each open or create, in call order.
  std::vector<REGSAM> accesses;
};
// The api table takes plain functions, which carry no state of their own, so the script and the
// record are global. RegKeySeamTest resets them before each test.
FakeRegistry g_fake;
// Made-up handles that are compared and named but must not reach the real registry.
HKEY const kRemoteRoot = reinterpret_cast<HKEY>(0x1230);
HKEY const kOpened = reinterpret_cast<HKEY>(0x4560);

const CASystemFacts& FakeVersion() { return g_fake.version; }
std::string KeyName(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return "HKLM";
  if (key == kRemoteRoot) return "remote";
  if (key == kOpened) return "opened";
  return "other";
}
LONG WINAPI FakeConnectA(LPCSTR machine, HKEY root, PHKEY result) {
  g_fake.calls.push_back("connect " + std::string(machine) + " " + KeyName(root));
  *result = g_fake.connectResult == ERROR_SUCCESS ? kRemoteRoot : nullptr;
  return g_fake.connectResult;
}
// Hands over to the A form, so both log the same "connect" line. Narrowing each unit is enough for
// an ASCII machine name.
LONG WINAPI FakeConnectW(LPCWSTR machine, HKEY root, PHKEY result) {
  std::string name;
  for (; *machine; ++machine) name += static_cast<char>(*machine);
  return FakeConnectA(name.c_str(), root, result);
}
// Shared by the four open and create functions. It logs the call with the root it was given, which
// tells an open below the remote root from one below HKLM, and keeps the access mask for the view
// tests.
LONG Opened(const std::string& call, HKEY root, REGSAM access, PHKEY result) {
  g_fake.calls.push_back(call + " " + KeyName(root));
  g_fake.accesses.push_back(access);
  *result = (g_fake.openResult == ERROR_SUCCESS && g_fake.openGivesKey) ? kOpened : nullptr;
  return g_fake.openResult;
}
LONG WINAPI FakeOpenA(HKEY root, LPCSTR, DWORD, REGSAM access, PHKEY result) {
  return Opened("open", root, access, result);
}
LONG WINAPI FakeOpenW(HKEY root, LPCWSTR, DWORD, REGSAM access, PHKEY result) {
  return Opened("openW", root, access, result);
}
LONG WINAPI FakeCreateA(HKEY root, LPCSTR, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES, PHKEY result,
                        LPDWORD) {
  return Opened("create", root, access, result);
}
LONG WINAPI FakeCreateW(HKEY root, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES, PHKEY result,
                        LPDWORD) {
  return Opened("createW", root, access, result);
}
LONG WINAPI FakeClose(HKEY key) {
  g_fake.calls.push_back("close " + KeyName(key));
  return ERROR_SUCCESS;
}

// Starts from the real table and replaces the system facts and the calls that connect, open,
// create and close. Both the A and the W entries are replaced, so neither form gets through to the
// real registry.
CWRegistryApi FakeApi() {
  CWRegistryApi api = Win32RegistryApi();
  api.systemFacts = FakeVersion;
  api.connectRegistryA = FakeConnectA;
  api.connectRegistryW = FakeConnectW;
  api.openKeyExA = FakeOpenA;
  api.openKeyExW = FakeOpenW;
  api.createKeyExA = FakeCreateA;
  api.createKeyExW = FakeCreateW;
  api.closeKey = FakeClose;
  return api;
}

std::string Joined(const std::vector<std::string>& calls) {
  std::string all;
  // Each entry is followed by "; ", the last one too, so the expected texts end the same way.
  for (const std::string& call : calls) all += call + "; ";
  return all;
}

class RegKeySeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeRegistry();
    // With all facts zero, isNT, hasWideApi and isWow64 are false until a test sets them.
    memset(&g_fake.version, 0, sizeof(g_fake.version));
  }
};

TEST_F(RegKeySeamTest, ViewBitsReachTheAccessOnlyOn64BitNT) {
  const REGSAM kRead = KEY_READ, kReadWrite = KEY_READ | KEY_WRITE;
  struct Case {
    const char* name;
    bool nt, wow64;
    uint32_t flags;
    REGSAM access;
  } cases[] = {
      {"WOW64, 32-bit view", true, true, kRegKeyView32, kRead | KEY_WOW64_32KEY},
      {"WOW64, 64-bit view, write", true, true, kRegKeyView64 | kRegKeyWrite, kReadWrite | KEY_WOW64_64KEY},
      {"WOW64, no view", true, true, kRegKeyCreate, kRead},
      // NT without WOW64: 32-bit Windows for 32-bit code, 64-bit Windows (views and all) for 64-bit code.
      {"NT, no WOW64", true, false, kRegKeyView64, sizeof(void*) == 8 ? kRead | KEY_WOW64_64KEY : kRead},
      {"NT, no WOW64, 32-bit view", true, false, kRegKeyView32, sizeof(void*) == 8 ? kRead | KEY_WOW64_32KEY : kRead},
      {"9x", false, false, kRegKeyView32 | kRegKeyWrite, kReadWrite},
      {"WOW64 flag without NT", false, true, kRegKeyView64, kRead},
      // Values only: the right to query values, nothing more; writing asks for both as before.
      {"values only, WOW64, 64-bit view", true, true, kRegKeyValuesOnly | kRegKeyView64,
       KEY_QUERY_VALUE | KEY_WOW64_64KEY},
      {"values only, 9x", false, false, kRegKeyValuesOnly, KEY_QUERY_VALUE},
      {"values only with write", true, false, kRegKeyValuesOnly | kRegKeyWrite, kReadWrite},
  };
  CWRegistryApi api = FakeApi();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake.version.isNT = c.nt;
    g_fake.version.hasWideApi = c.nt;
    g_fake.version.isWow64 = c.wow64;
    g_fake.accesses.clear();
    CWRegKey key(api);
    EXPECT_TRUE(key.OpenA(HKEY_LOCAL_MACHINE, "Software", c.flags));
    EXPECT_TRUE(key.OpenW(HKEY_LOCAL_MACHINE, u"Software", c.flags));
    ASSERT_EQ(g_fake.accesses.size(), 2u);
    EXPECT_EQ(g_fake.accesses[0], c.access);
    EXPECT_EQ(g_fake.accesses[1], c.access);
  }
}

// The remote root is needed just for the open, so it is closed straight after it, even if the open
// failed. A refused connection gives no root, so its log has no close.
TEST_F(RegKeySeamTest, RemoteRootIsClosedAfterTheOpenWhateverItGave) {
  struct Case {
    const char* name;
    LONG connect, open;
    bool givesKey;
    bool result;
    // An open that reports success without a key becomes ERROR_CANTOPEN, so a failed call does not
    // carry error 0.
    uint32_t error;
    const char* calls;
  } cases[] = {
      {"opened", 0, 0, true, true, 0, "connect \\\\box HKLM; open remote; close remote; close opened; "},
      {"key missing", 0, ERROR_FILE_NOT_FOUND, true, false, ERROR_FILE_NOT_FOUND,
       "connect \\\\box HKLM; open remote; close remote; "},
      {"success without a key", 0, 0, false, false, ERROR_CANTOPEN,
       "connect \\\\box HKLM; open remote; close remote; "},
      {"connection refused", ERROR_ACCESS_DENIED, 0, true, false, ERROR_ACCESS_DENIED, "connect \\\\box HKLM; "},
  };
  CWRegistryApi api = FakeApi();
  for (bool wide : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wide ? " (W)" : " (A)"));
      g_fake.calls.clear();
      g_fake.connectResult = c.connect;
      g_fake.openResult = c.open;
      g_fake.openGivesKey = c.givesKey;
      {
        // The inner scope ends before the log is compared, so the "close opened" made by the
        // destructor is part of it.
        CWRegKey key(api);
        bool result = wide ? key.OpenW(HKEY_LOCAL_MACHINE, u"Software", 0, u"\\\\box")
                           : key.OpenA(HKEY_LOCAL_MACHINE, "Software", 0, "\\\\box");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(key.error, c.error);
        EXPECT_EQ(key.key, c.result ? kOpened : nullptr);
      }
      std::string expected = c.calls;
      if (wide) {
        // The table holds the log of the A form. For W, "open remote" becomes "openW remote": four
        // characters are replaced and the root's name stays. "connect" needs no change because
        // FakeConnectW logs through FakeConnectA.
        for (const char* from : {"open remote", "open HKLM"}) {
          size_t at = expected.find(from);
          if (at != std::string::npos) expected.replace(at, 4, "openW");
        }
      }
      EXPECT_EQ(Joined(g_fake.calls), expected);
    }
  }
}
}  // namespace

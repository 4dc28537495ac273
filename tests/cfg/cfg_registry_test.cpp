// The registry back-end end to end: CreateCfg, AddStorage, Get, Set and commits against Wine's
// registry, below a scratch key of this process under HKCU that also stands in for HKLM
// (RegOverridePredefKey); a system without the wide functions, WOW64 and a remote registry through
// the CWRegistryApi seam.
#include "cfg/cfg_registry.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "cfg_sequences.h"
#include "heap_faults.h"
#include "leak_check.h"
#include "base/system_facts.h"

namespace {
const uint32_t kGroup = 0x100;
const uint32_t kOtherGroup = 0x200;
const uint32_t kReg = CFGF_REGISTRY | kGroup;  // what a request needs to reach the storage
// Directly below Software, not below a parent shared with other tests: those make theirs volatile,
// and a volatile key takes no lasting subkeys (error 1021).
const char kScratchStem[] = "Software\\SetupKitTests-";
const char kUnreachableMachine[] = "\\\\setupkit-no-such-host";

// Each char becomes one UTF-16 unit without any decoding, so this is right for ASCII text only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }
// Used on both sides of a comparison so that a mismatch in binary data, embedded zeros included,
// prints readably. The unsigned loop variable keeps a byte such as 0xFF from being sign-extended,
// and "ff " with its terminator exactly fills the four chars of pair.
std::string Hex(const std::string& bytes) {
  std::string out;
  char pair[4];
  for (unsigned char b : bytes) {
    snprintf(pair, sizeof(pair), "%02x ", b);
    out += pair;
  }
  return out;
}

struct RegValue {
  LONG code = ERROR_FILE_NOT_FOUND;
  DWORD type = 0;
  std::string data;
};

// A value read straight from the registry, in the A or the W form.
RegValue ReadValue(HKEY root, const std::string& path, const std::string& name, bool wide = false) {
  RegValue value;
  HKEY key;
  // A key that can't be opened is reported through the same code as a missing value, so
  // ERROR_FILE_NOT_FOUND in the tests covers both cases.
  value.code = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
  if (value.code != ERROR_SUCCESS) return value;
  // Asked for the stored size first and read with exactly that much room, so that no terminator is
  // added on the way out.
  BYTE data[4096];
  DWORD size = 0;
  std::u16string wideName = Wide(name);
  // The first round passes no buffer and only learns the size; the second passes that size back as
  // the room available. For a stored "abc" without terminator the second call is offered three
  // bytes, not 4096, so the result shows what is really stored.
  for (BYTE* target : {static_cast<BYTE*>(nullptr), data}) {
    value.code =
        wide ? RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(wideName.c_str()), nullptr, &value.type, target, &size)
             : RegQueryValueExA(key, name.c_str(), nullptr, &value.type, target, &size);
    if (value.code != ERROR_SUCCESS || size > sizeof(data)) break;
  }
  if (value.code == ERROR_SUCCESS) value.data = Bytes(data, size);
  RegCloseKey(key);
  return value;
}

// A scratch key of this process under HKCU, holding "User" for HKCU paths, "Machine", which stands
// in for HKEY_LOCAL_MACHINE during the test, and "Remote", another computer's HKLM for the seam.
class CfgRegistryTest : public LeakCheckTest {
 protected:
  // Google Test runs TearDown even after a failed assertion here, so each step leaves its trace in
  // a member that TearDown tests before undoing it. The process id in the key name keeps test
  // processes running side by side apart.
  void SetUp() override {
    LeakCheckTest::SetUp();
    char path[96];
    snprintf(path, sizeof(path), "%sCfgRegistry-%lu", kScratchStem, GetCurrentProcessId());
    path_ = path;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(scratch_, "Machine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine_, nullptr),
              ERROR_SUCCESS);
    // From here on this process's accesses to HKEY_LOCAL_MACHINE land below machine_, so an HKLM
    // storage path neither needs rights on the real hive nor changes it.
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
    overridden_ = true;
  }
  // Undoes SetUp in reverse: the HKLM mapping goes first, then the handles and keys it rested on,
  // and the base class finishes last.
  void TearDown() override {
    if (overridden_) RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (machine_) RegCloseKey(machine_);
    if (scratch_) {
      // With a null subkey this removes the contents of the scratch key but not the key itself,
      // which is why the key is deleted by its path after its handle is closed.
      RegDeleteTreeA(scratch_, nullptr);
      RegCloseKey(scratch_);
      RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    LeakCheckTest::TearDown();
  }

  // The storage path of a key below "User", and that key's path below HKCU.
  std::u16string UserPath(const std::string& below = "App") const { return Wide("HKCU\\" + UserKey(below)); }
  // Gives the HKCU-relative form for direct registry calls. UserPath builds on it, so a storage
  // path and a direct check with the same argument name the same key.
  std::string UserKey(const std::string& below = "App") const { return path_ + "\\User\\" + below; }

  // A store with one registry storage, or null when AddStorage refused it.
  CACfg* Store(const std::u16string& path, uint32_t flags = CFGF_REGISTRY | kGroup, const char* machine = nullptr) {
    CACfg* store = CreateCfg();
    EXPECT_NE(store, nullptr);
    CACfgStorageParams params(path.c_str());
    params.machineName = machine;
    // The outcome goes to attached_ and the store is returned either way, so the caller must
    // delete it even when the storage was refused.
    attached_ = store->AddStorage(flags, &params);
    return store;
  }

  // Plants a value without going through a store. The data is written as given, so a REG_SZ caller
  // has to include the terminator in it. A failed ASSERT leaves only this helper, hence the
  // ASSERT_NO_FATAL_FAILURE around the calls.
  void Put(const std::string& path, const std::string& name, DWORD type, const std::string& data) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::string path_;
  HKEY scratch_ = nullptr;
  HKEY machine_ = nullptr;
  // Set only once the override has succeeded, so TearDown doesn't reset a mapping that was never
  // made.
  bool overridden_ = false;
  // Holds the AddStorage result of the latest Store or SeamStore call and is overwritten by the
  // next one, so a test must check it before opening another store.
  bool attached_ = false;
};

// Values directly below one registry key, shared by every store a sequence opens.
class RegistryPlace : public cfgseq::CASequencePlace {
 public:
  // Both arguments must name the same key: key is relative to HKCU for the direct calls in
  // Prepare, and path is the storage path that Open hands to the store.
  RegistryPlace(const std::string& key, const std::u16string& path) : key_(key), path_(path) {}
  void Prepare(const std::map<std::string, std::string>& initial) override {
    // Clears what an earlier sequence left, so that just the initial values exist. The result is
    // ignored because the key may not be there yet.
    RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminator that c_str() supplies, so an initial value "ab" is stored as
    // three bytes.
    for (auto& item : initial) {
      RegSetValueExA(key, item.first.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(item.second.c_str()),
                     static_cast<DWORD>(item.second.size() + 1));
    }
    RegCloseKey(key);
  }
  // Each call gives a new store with nothing loaded, so what one store committed can reach the
  // next only through the registry. The place keeps no pointer to the store.
  CACfg* Open() override {
    CACfg* store = CreateCfg();
    CACfgStorageParams params(path_.c_str());
    EXPECT_TRUE(store->AddStorage(kReg, &params));
    return store;
  }
  uint32_t Flags() const override { return kReg; }

 private:
  std::string key_;
  std::u16string path_;
};

TEST_F(CfgRegistryTest, SequencesReadBackInAFreshStore) {
  // Both helpers get the same name, so the values planted by Prepare and the storage of the opened
  // stores meet at one key.
  RegistryPlace place(UserKey("Sequences"), UserPath("Sequences"));
  cfgseq::RunSequences(place);
}

// Writes each key through one store, checks the registry directly, then reads back through a
// second store. For "Deep\\er/Down" the last separator is the slash, so the value "Down" lands in
// the subkey "Deep\\er" and the earlier backslash is an ordinary level of the path.
TEST_F(CfgRegistryTest, KeysLandInTheSubkeyBeforeTheirLastSeparator) {
  struct Case {
    const char* key;
    bool saved;
    const char* subkey;  // below the prefix
    const char* value;
  } cases[] = {
      {"Options\\Size", true, "\\Options", "Size"},
      {"Size", true, "", "Size"},
      {"A/B\\C", true, "\\A/B", "C"},
      {"Deep\\er/Down", true, "\\Deep\\er", "Down"},
      {"Options\\", false, nullptr, nullptr},
  };
  CACfg* store = Store(UserPath());
  ASSERT_TRUE(attached_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const uint32_t number = 1234;
    // Writes aren't held here, so Set saves before it returns and its result includes that of the
    // save. "Options\\" leaves no value name and therefore fails.
    EXPECT_EQ(store->Set(c.key, &number, 4, CFGT_UINT, kReg), c.saved);
    if (!c.subkey) continue;
    RegValue value = ReadValue(HKEY_CURRENT_USER, UserKey() + c.subkey, c.value);
    ASSERT_EQ(value.code, ERROR_SUCCESS);
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value.data, Bytes(&number, 4));
  }
  // The store goes away before the read-back; otherwise Get could answer from the entries that the
  // Set calls left in memory.
  delete store;

  // A fresh store reads them back; the key with an empty value name loads nothing.
  store = Store(UserPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    uint32_t length = 0;
    const uint8_t* data = store->Get(c.key, &length, CFGT_UINT, kReg);
    if (!c.saved) {
      EXPECT_EQ(data, nullptr);
      continue;
    }
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(data), 1234u);
  }
  delete store;
}

TEST_F(CfgRegistryTest, LocalMachinePathWritesBelowHklm) {
  CACfg* store = Store(u"HKLM\\Software\\Vendor");
  ASSERT_TRUE(attached_);
  EXPECT_TRUE(store->Set("Options\\Size", "big", 3, CFGT_ANSI, kReg));
  delete store;
  // Read through machine_ rather than through HKLM, which shows the exact place below the root
  // where the path "Software\\Vendor" and the subkey "Options" were joined.
  RegValue value = ReadValue(machine_, "Software\\Vendor\\Options", "Size");
  EXPECT_EQ(value.code, ERROR_SUCCESS);
  EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value.data.substr(0, 3), "big");
}

// The integer cases show the choice of size: up to four bytes are widened to a REG_DWORD, five to
// eight to a REG_QWORD, and nine are refused. A signed 00 80 has its top bit set and becomes 00 80
// FF FF. The case names double as value names, so a new one must not contain a slash or backslash,
// which would split it into a subkey and a value.
TEST_F(CfgRegistryTest, EntryTypesMapToRegistryTypes) {
  const std::u16string utf16 = u"h\u00e9llo";
  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
    bool saved;
    DWORD regType;
    std::string regData;  // as RegQueryValueExW gives it
  } cases[] = {
      {"raw", CFGT_RAW, std::string("\x01\x00\x02", 3), true, REG_BINARY, std::string("\x01\x00\x02", 3)},
      {"signed byte 0xFF", CFGT_INT, "\xFF", true, REG_DWORD, "\xFF\xFF\xFF\xFF"},
      {"unsigned byte 0xFF", CFGT_UINT, "\xFF", true, REG_DWORD, std::string("\xFF\x00\x00\x00", 4)},
      {"signed two bytes", CFGT_INT, std::string("\x00\x80", 2), true, REG_DWORD, std::string("\x00\x80\xFF\xFF", 4)},
      {"unsigned four bytes", CFGT_UINT, "\x01\x02\x03\x04", true, REG_DWORD, "\x01\x02\x03\x04"},
      {"unsigned five bytes", CFGT_UINT, "\x01\x02\x03\x04\x85", true, REG_QWORD,
       std::string("\x01\x02\x03\x04\x85\x00\x00\x00", 8)},
      {"signed five bytes", CFGT_INT, "\x01\x02\x03\x04\x85", true, REG_QWORD, "\x01\x02\x03\x04\x85\xFF\xFF\xFF"},
      {"signed eight bytes", CFGT_INT, "\x01\x02\x03\x04\x05\x06\x07\x08", true, REG_QWORD,
       "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"nine-byte integer", CFGT_UINT, "123456789", false, 0, ""},
      // Written as held; the system counts the terminator that follows the text in the value's block.
      {"UTF-16 text", CFGT_UTF16, Bytes(utf16.data(), utf16.size() * 2), true, REG_SZ,
       Bytes(utf16.c_str(), utf16.size() * 2 + 2)},
      {"another type code", 0x77, "abc", true, REG_NONE, "abc"},
  };
  CACfg* store = Store(UserPath());
  ASSERT_TRUE(attached_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store->Set(c.name, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.type, kReg), c.saved);
    // Text is read in the W form because the A form would convert it to ANSI, and the expected
    // bytes are UTF-16: five units and a terminator make 12 bytes.
    RegValue value = ReadValue(HKEY_CURRENT_USER, UserKey(), c.name, true);
    if (!c.saved) {
      // The refused integer must leave no value at all, not one that was cut short.
      EXPECT_EQ(value.code, ERROR_FILE_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(value.code, ERROR_SUCCESS);
    EXPECT_EQ(value.type, c.regType);
    EXPECT_EQ(Hex(value.data), Hex(c.regData));
  }
  // An ANSI text likewise.
  EXPECT_TRUE(store->Set("ansi", "abc", 3, CFGT_ANSI, kReg));
  RegValue ansi = ReadValue(HKEY_CURRENT_USER, UserKey(), "ansi");
  ASSERT_EQ(ansi.code, ERROR_SUCCESS);
  EXPECT_EQ(ansi.type, static_cast<DWORD>(REG_SZ));
  // The length of 4 takes in the literal's own terminator, so the expected bytes are 61 62 63 00.
  EXPECT_EQ(Hex(ansi.data), Hex(std::string("abc", 4)));
  delete store;
}

// The values are planted directly, so each Get has to load and type them from the registry alone.
// "Empty" exists but has no bytes, and gives the same null as a value or key that is missing.
TEST_F(CfgRegistryTest, RegistryTypesComeInAsUtf16TextOrRawBytes) {
  const DWORD number = 0x12345678;
  const std::string qword("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  ASSERT_NO_FATAL_FAILURE(Put(UserKey(), "Number", REG_DWORD, Bytes(&number, 4)));
  ASSERT_NO_FATAL_FAILURE(Put(UserKey(), "Large", REG_QWORD, qword));
  ASSERT_NO_FATAL_FAILURE(Put(UserKey(), "Text", REG_SZ, std::string("42", 3)));
  ASSERT_NO_FATAL_FAILURE(Put(UserKey(), "Blob", REG_BINARY, "xyz"));
  ASSERT_NO_FATAL_FAILURE(Put(UserKey(), "Empty", REG_BINARY, ""));
  struct Case {
    const char* key;
    uint32_t type;  // asked for
    bool found;
    std::string bytes;
  } cases[] = {
      {"Number", CFGT_UINT, true, Bytes(&number, 4)},
      {"Large", CFGT_UINT, true, qword},
      {"Text", CFGT_UTF16, true,
       std::string("4\0"
                   "2\0"
                   "\0\0",
                   6)},  // the terminator counts
      {"Blob", CFGT_RAW, true, "xyz"},
      {"Empty", CFGT_RAW, false, ""},
      {"Missing", CFGT_RAW, false, ""},
      {"NoSuchKey\\Number", CFGT_RAW, false, ""},
  };
  CACfg* store = Store(UserPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    uint32_t length = 0;
    const uint8_t* data = store->Get(c.key, &length, c.type, kReg);
    // Fatal on a mismatch, since the comparison below reads through data.
    ASSERT_EQ(data != nullptr, c.found);
    if (c.found) {
      EXPECT_EQ(Hex(Bytes(data, length)), Hex(c.bytes));
    }
  }
  delete store;
  // The text arrives as UTF-16 and converts like any loaded text.
  store = Store(UserPath());
  uint32_t length = 0;
  const uint8_t* data = store->Get("Text", &length, CFGT_UINT, kReg);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(data), 42u);
  delete store;
}

// In each case the registry holds 7 beforehand, so a missing value afterwards proves a removal and
// not just a write that never happened. In the first case 5 is made the default and then set: the
// entry equals its default and needs no stored value, so the old 7 has to go as well.
TEST_F(CfgRegistryTest, DeletedEntriesAndEntriesAtTheirDefaultLeaveTheRegistry) {
  const uint32_t seven = 7, five = 5;
  struct Case {
    const char* name;
    bool useDefault;  // give 5 as the default before setting 5
    bool deleteMark;
    bool empty;  // set an empty value
  } cases[] = {
      {"value equal to its default", true, false, false},
      {"deleted", false, true, false},
      {"empty value without default", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Planted anew for each case, because the case before has removed it.
    ASSERT_NO_FATAL_FAILURE(Put(UserKey(), "Value", REG_DWORD, Bytes(&seven, 4)));
    CACfg* store = Store(UserPath());
    if (c.useDefault) {
      EXPECT_TRUE(store->Set("Value", &five, 4, CFGT_UINT, kReg | CFGF_DEFAULT));
    }
    EXPECT_TRUE(store->Set("Value", c.empty ? nullptr : &five, c.empty ? 0 : 4, CFGT_UINT,
                           kReg | (c.deleteMark ? uint32_t{CFGF_DELETED} : 0u)));
    // Checked while the store still exists, so the removal has to come from the Set itself and not
    // from the store's destruction.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "Value").code, ERROR_FILE_NOT_FOUND);
    delete store;
  }
  // Deleting a value that is not there is no failure.
  CACfg* store = Store(UserPath());
  // Here the subkey "Never" is missing too, not just the value, and the result is still success.
  EXPECT_TRUE(store->Set("Never\\There", nullptr, 0, CFGT_UINT, kReg | CFGF_DELETED));
  delete store;
}

TEST_F(CfgRegistryTest, SaveWritesOnlyDirtyEntriesTheStorageServes) {
  // The storage has two kind bits, CFGF_REGISTRY and CFGF_TEXT, and one group; the entries below
  // each vary one of these to show what makes the save pass an entry over.
  CACfg* store = Store(UserPath(), CFGF_REGISTRY | CFGF_TEXT | kGroup);
  // With writes held, each Set succeeds by changing memory only, so all five entries are dirty
  // together when the save comes.
  store->SetHoldingWrites(true);
  EXPECT_TRUE(store->Set("Mine", "a", 1, CFGT_ANSI, kReg));
  EXPECT_TRUE(store->Set("OtherGroup", "b", 1, CFGT_ANSI, kOtherGroup | CFGF_REGISTRY));
  // Clearing the bits of 0xFE leaves the group in place but no kind, so a matching group alone
  // isn't enough to be written.
  EXPECT_TRUE(store->Set("NoKind", "c", 1, CFGT_ANSI, kReg & ~0xFEu));
  EXPECT_TRUE(store->Set("FileKind", "d", 1, CFGT_ANSI, kGroup | CFGF_FILE));
  EXPECT_TRUE(store->Set("TextBit", "d", 1, CFGT_ANSI, kGroup | CFGF_TEXT));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "Mine").code, ERROR_FILE_NOT_FOUND) << "held";
  store->SetHoldingWrites(false);
  // A Set without a key names no entry; once it has returned, the entries held so far must have
  // been saved.
  EXPECT_TRUE(store->Set(nullptr, nullptr, 0, CFGT_RAW, 0));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "Mine").code, ERROR_SUCCESS);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "OtherGroup").code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "NoKind").code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "FileKind").code, ERROR_FILE_NOT_FOUND);
  // Saving asks for any common bit in 0xFE and a group, not for a common kind.
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "TextBit").code, ERROR_SUCCESS);
  delete store;

  // A read-only storage writes nothing and reports success.
  store = Store(UserPath(), CFGF_REGISTRY | CFGF_READONLY | kGroup);
  // Success here doesn't mean that the value was stored: the entry is passed over and no error
  // reaches the caller.
  EXPECT_TRUE(store->Set("ReadOnly", "e", 1, CFGT_ANSI, kReg));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "ReadOnly").code, ERROR_FILE_NOT_FOUND);
  delete store;
}

// With CFGF_COM_KEY a save fills in more than the value itself. The subkey path ends in
// "{...}\\InprocServer32"; the part up to the separator after the brace is the class key, whose
// default value gets the "Format" text. The subkey's default value and its ThreadingModel are
// written too, and then the entry's own value "Name".
TEST_F(CfgRegistryTest, ComKeyEntriesGetTheClassKeyForm) {
  const std::string classKey = UserKey("App\\CLSID\\{0AB1C2D3-0000-0000-0000-000000000001}");
  CACfg* store = Store(UserPath());
  ASSERT_TRUE(attached_);
  const std::string key = "CLSID\\{0AB1C2D3-0000-0000-0000-000000000001}\\InprocServer32\\Name";
  EXPECT_TRUE(store->Set(key.c_str(), "value", 5, CFGT_ANSI, kReg | CFGF_COM_KEY));
  // An empty value name addresses the default value of the key.
  RegValue format = ReadValue(HKEY_CURRENT_USER, classKey, "");
  EXPECT_EQ(format.code, ERROR_SUCCESS);
  EXPECT_EQ(format.type, static_cast<DWORD>(REG_SZ));
  // Comparing just the leading characters leaves out the terminator that a stored text may carry.
  EXPECT_EQ(format.data.substr(0, 6), "Format");
  RegValue server = ReadValue(HKEY_CURRENT_USER, classKey + "\\InprocServer32", "");
  EXPECT_EQ(server.data.substr(0, 9), "ole32.dll");
  RegValue model = ReadValue(HKEY_CURRENT_USER, classKey + "\\InprocServer32", "ThreadingModel");
  EXPECT_EQ(model.data.substr(0, 4), "Both");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, classKey + "\\InprocServer32", "Name").data.substr(0, 5), "value");

  // Without a brace before a separator nothing is prepared; the value is written all the same.
  EXPECT_TRUE(store->Set("Plain\\Sub\\Name", "v", 1, CFGT_ANSI, kReg | CFGF_COM_KEY));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey("App\\Plain\\Sub"), "Name").code, ERROR_SUCCESS);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey("App\\Plain\\Sub"), "").code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey("App\\Plain"), "").code, ERROR_FILE_NOT_FOUND);
  delete store;

  // A prefix that begins with a separator puts the only class key candidate at the path's start:
  // the root's own default value is left alone.
  RegValue rootBefore = ReadValue(HKEY_CURRENT_USER, "", "");
  // The first backslash after HKCU is skipped as the separator and the second begins the prefix.
  // No brace precedes a separator here, so the class key search runs back to index 0 and yields
  // length 0, an empty path that would mean the root itself.
  store = Store(Wide("HKCU\\\\" + UserKey("Lead")));
  ASSERT_TRUE(attached_);
  // The result is not checked; what counts here is that the root's default value stays as it was.
  store->Set("Sub\\Name", "v", 1, CFGT_ANSI, kReg | CFGF_COM_KEY);
  RegValue rootAfter = ReadValue(HKEY_CURRENT_USER, "", "");
  EXPECT_EQ(rootAfter.code, rootBefore.code);
  EXPECT_EQ(rootAfter.data, rootBefore.data);
  delete store;
}

// Repeats the 255-character limits through Set and Get, where exceeding one shows as a failed Set
// or a null Get.
TEST_F(CfgRegistryTest, NameLimitsHoldEndToEnd) {
  CACfg* store = Store(UserPath());
  const std::string v255(255, 'v'), v256(256, 'w');
  EXPECT_TRUE(store->Set(v255.c_str(), "a", 1, CFGT_ANSI, kReg));
  EXPECT_FALSE(store->Set(v256.c_str(), "a", 1, CFGT_ANSI, kReg));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), v255).code, ERROR_SUCCESS);
  delete store;
  // A fresh store makes both answers come from the registry: the name of 255 is loaded, the one of
  // 256 can't be located.
  store = Store(UserPath());
  EXPECT_NE(store->Get(v255.c_str(), nullptr, CFGT_ANSI, kReg), nullptr);
  EXPECT_EQ(store->Get(v256.c_str(), nullptr, CFGT_ANSI, kReg), nullptr);
  // A subkey path one character too long (prefix, backslash, subkey) is refused.
  const std::string prefix = UserKey();
  // The prefix length depends on the process id, so the subkey lengths are computed from it. With
  // a prefix of 50, fits is 204 characters and 50 + 1 + 204 = 255, while longer has 205 and
  // reaches 256.
  const std::string fits(255 - prefix.size() - 1, 's'), longer(255 - prefix.size(), 's');
  EXPECT_TRUE(store->Set((fits + "\\V").c_str(), "a", 1, CFGT_ANSI, kReg));
  EXPECT_FALSE(store->Set((longer + "\\V").c_str(), "a", 1, CFGT_ANSI, kReg));
  delete store;
}

TEST_F(CfgRegistryTest, PathsOutsideTheSyntaxGiveARootlessStorage) {
  // Apart from the lower-case root name this path is valid, so the direct read at the end would
  // find a value if the root were accepted regardless of case.
  const std::u16string lower = u"hkcu\\" + Wide(UserKey());
  const std::u16string paths[] = {lower, u"HKCR\\CLSID", u"HKCU\\", u"HKCU", u"64:HKCU", u""};
  for (const std::u16string& path : paths) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    // A bad path isn't reported when the storage is attached; it shows at the first save or load.
    // With CFGF_LOAD_NOW the load is part of AddStorage, so the same path is refused there.
    CACfg* store = Store(path);
    EXPECT_TRUE(attached_) << "a storage without root is attached";
    EXPECT_FALSE(store->Set("Value", "a", 1, CFGT_ANSI, kReg)) << "its Save fails";
    // A key other than the one just set, so that nothing the failed Set may have left in memory
    // can answer.
    EXPECT_EQ(store->Get("Other", nullptr, CFGT_ANSI, kReg), nullptr);
    delete store;
    store = Store(path, CFGF_REGISTRY | CFGF_LOAD_NOW | kGroup);
    EXPECT_FALSE(attached_) << "its immediate load fails";
    delete store;
  }
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "Value").code, ERROR_FILE_NOT_FOUND);
  // A good path loads at once: there is nothing to load for the empty key.
  CACfg* store = Store(UserPath(), CFGF_REGISTRY | CFGF_LOAD_NOW | kGroup);
  EXPECT_TRUE(attached_);
  delete store;
}

TEST_F(CfgRegistryTest, ViewPrefixesChangeNothingOnA32BitSystem) {
  for (const char* view : {"32:", "64:"}) {
    SCOPED_TRACE(view);
    CACfg* store = Store(Wide(view) + UserPath());
    ASSERT_TRUE(attached_);
    // The value stored is the view prefix itself, so the second round has to replace "32:" by
    // "64:" in the same key. The direct read asks for no view, which shows that both prefixes lead
    // to the ordinary key.
    EXPECT_TRUE(store->Set("Viewed", view, 3, CFGT_ANSI, kReg));
    delete store;
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "Viewed").data.substr(0, 3), view);
  }
}

// Goes through the real remote connection call, not the seam. The failure to connect isn't visible
// in AddStorage, just in the Get and Set that follow, as with a path that has no root.
TEST_F(CfgRegistryTest, UnreachableMachineGivesARootlessStorage) {
  CACfg* store = Store(u"HKLM\\Software", CFGF_REGISTRY | kGroup, kUnreachableMachine);
  EXPECT_TRUE(attached_);
  EXPECT_EQ(store->Get("Value", nullptr, CFGT_RAW, kReg), nullptr);
  EXPECT_FALSE(store->Set("Value", "a", 1, CFGT_ANSI, kReg));
  delete store;
  // An empty machine name is this computer.
  store = Store(UserPath(), CFGF_REGISTRY | kGroup, "");
  EXPECT_TRUE(store->Set("Local", "a", 1, CFGT_ANSI, kReg));
  delete store;
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "Local").code, ERROR_SUCCESS);
}

// ---- Through the seam: the real registry, with the platform facts and some calls stood in for ----

struct Seam {
  // The facts that SeamVersion hands out; tests change single fields to act as another system.
  CASystemFacts version;
  HKEY remoteRoot = nullptr;  // what connectRegistryA gives; null: error 53
  // Log of the connect calls, of the wide calls where a test routes them here, and of the close of
  // the remote root, in the order they happen.
  std::vector<std::string> calls;
  // The access mask of each open and create, in call order; these calls don't appear in calls.
  std::vector<REGSAM> accesses;
};
// Global because the table holds plain function pointers, which carry no context of their own.
// Their contents outlive a test, so the fixture resets both.
Seam g_seam;
CWRegistryApi g_api;

const CASystemFacts& SeamVersion() { return g_seam.version; }
LONG WINAPI SeamConnectA(LPCSTR machine, HKEY root, PHKEY result) {
  g_seam.calls.push_back(std::string("connect ") + machine + (root == HKEY_LOCAL_MACHINE ? " HKLM" : " other"));
  *result = g_seam.remoteRoot;
  // On failure the result handle has already been set to null, and the error is the one for a
  // network path that isn't found.
  return g_seam.remoteRoot ? ERROR_SUCCESS : ERROR_BAD_NETPATH;
}
// This function and SeamCreateA record the mask and pass the call on unchanged, so the keys are
// really opened and the values can be checked in the registry.
LONG WINAPI SeamOpenA(HKEY key, LPCSTR path, DWORD options, REGSAM access, PHKEY result) {
  g_seam.accesses.push_back(access);
  return RegOpenKeyExA(key, path, options, access, result);
}
LONG WINAPI SeamCreateA(HKEY key, LPCSTR path, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  g_seam.accesses.push_back(access);
  return RegCreateKeyExA(key, path, reserved, keyClass, options, access, security, result, disposition);
}
// This function and SeamSetW act as traps: a call is logged and fails the way Windows without wide
// support answers. They aren't part of the fixture's table; a test has to put them in.
LONG WINAPI SeamQueryW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  g_seam.calls.push_back("queryW");
  return ERROR_CALL_NOT_IMPLEMENTED;
}
LONG WINAPI SeamSetW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) {
  g_seam.calls.push_back("setW");
  return ERROR_CALL_NOT_IMPLEMENTED;
}
LONG WINAPI SeamClose(HKEY key) {
  // When no remote root was given, the comparison matches a null key, so a storage that closed a
  // handle it never got would show up in the log.
  if (key == g_seam.remoteRoot) g_seam.calls.push_back("close remote root");
  return RegCloseKey(key);
}

// Builds the real storage class but gives it the g_api table, so its registry work passes through
// the replaced functions.
CACfgStorage* SeamFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return MemNew<CACfgStorageWin32Reg>(core, flags, params, g_api);
}
// The second factory is null, so stores made from this table must be asked for registry storages
// only, as SeamStore does.
const CACfgStorageFactories kSeamFactories = {SeamFactory, nullptr};

class CfgRegistrySeamTest : public CfgRegistryTest {
 protected:
  // The table is copied afresh from the real one, so wide functions that an earlier test replaced
  // are real again. Entries not listed here stay real as well.
  void SetUp() override {
    CfgRegistryTest::SetUp();
    g_seam = Seam();
    g_seam.version = GetSystemFacts();
    g_api = Win32RegistryApi();
    g_api.systemFacts = SeamVersion;
    g_api.connectRegistryA = SeamConnectA;
    g_api.openKeyExA = SeamOpenA;
    g_api.createKeyExA = SeamCreateA;
    g_api.closeKey = SeamClose;
  }
  // The counterpart of Store for the seam. Tests must change g_seam and g_api before calling it,
  // since a connection is made through the table. The caller deletes the store, also when
  // attached_ is false.
  CACfg* SeamStore(const std::u16string& path, const char* machine = nullptr) {
    CACfgCore* store = CreateCfgWith(kSeamFactories);
    EXPECT_NE(store, nullptr);
    CACfgStorageParams params(path.c_str());
    params.machineName = machine;
    attached_ = store->AddStorage(CFGF_REGISTRY | kGroup, &params);
    return store;
  }
};

// Refuses the writes of values whose names are in the list, as a registry that denies access.
std::vector<std::string> g_refusedValues;
LONG WINAPI RefusingSetA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  for (const std::string& refused : g_refusedValues) {
    if (refused == name) return ERROR_ACCESS_DENIED;
  }
  return RegSetValueExA(key, name, reserved, type, data, size);
}

// A value the registry refused keeps its mark: the next commit writes it, and each commit reports
// false until then. A value without a registry form is reported once and not tried again.
TEST_F(CfgRegistrySeamTest, AValueTheRegistryRefusedIsWrittenByTheNextCommit) {
  g_api.setValueExA = RefusingSetA;
  g_refusedValues = {"First"};
  CACfg* store = SeamStore(UserPath());
  ASSERT_TRUE(attached_);
  EXPECT_FALSE(store->Set("First", "1", 1, CFGT_ANSI, kReg));
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "First").code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(store->Set("Second", "2", 1, CFGT_ANSI, kReg)) << "First is still refused";
  EXPECT_STREQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "Second").data.c_str(), "2");
  g_refusedValues.clear();
  EXPECT_TRUE(store->Set(nullptr, nullptr, 0, CFGT_RAW, 0));
  EXPECT_STREQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "First").data.c_str(), "1");
  EXPECT_TRUE(store->Set(nullptr, nullptr, 0, CFGT_RAW, 0)) << "nothing left to write";
  // Nine bytes are no registry integer: false once, then the store goes on.
  EXPECT_FALSE(store->Set("Wide", "123456789", 9, CFGT_UINT, kReg));
  EXPECT_TRUE(store->Set("Third", "3", 1, CFGT_ANSI, kReg));
  // Refused at the last commit, the destroying one: nothing more can be done, but nothing is lost
  // before it.
  g_refusedValues = {"Last"};
  store->SetHoldingWrites(true);
  store->Set("Last", "4", 1, CFGT_ANSI, kReg);
  store->SetHoldingWrites(false);
  EXPECT_FALSE(store->Set(nullptr, nullptr, 0, CFGT_RAW, 0));
  g_refusedValues.clear();
  delete store;
  EXPECT_STREQ(ReadValue(HKEY_CURRENT_USER, UserKey(), "Last").data.c_str(), "4");
}

TEST_F(CfgRegistrySeamTest, WithoutWideFunctionsTextsGoThroughAnsi) {
  g_seam.version.hasWideApi = 0;
  g_seam.version.isNT = 0;
  // These replacements make an attempt to use the wide functions fail and appear in g_seam.calls,
  // which must be empty at the end.
  g_api.queryValueExW = SeamQueryW;
  g_api.setValueExW = SeamSetW;
  const std::u16string text = u"Gr\u00fc\u00dfe";
  CACfg* store = SeamStore(UserPath());
  ASSERT_TRUE(attached_);
  EXPECT_TRUE(store->Set("Text", text.data(), static_cast<uint32_t>(text.size() * 2), CFGT_UTF16, kReg));
  // An empty value without a default would be removed from the registry instead of written. With
  // "x" as the default, the empty text differs from it and has to be stored, after "y" has been
  // there in between.
  EXPECT_TRUE(store->Set("Empty", u"x", 2, CFGT_UTF16, kReg | CFGF_DEFAULT));
  EXPECT_TRUE(store->Set("Empty", u"y", 2, CFGT_UTF16, kReg));
  EXPECT_TRUE(store->Set("Empty", u"", 0, CFGT_UTF16, kReg));
  delete store;
  RegValue written = ReadValue(HKEY_CURRENT_USER, UserKey(), "Text");
  EXPECT_EQ(written.type, static_cast<DWORD>(REG_SZ));
  // The expected bytes FC and DF for the two non-ASCII letters depend on an ANSI code page such as
  // 1252; the terminator makes six bytes.
  EXPECT_EQ(Hex(written.data), Hex(std::string("Gr\xfc\xdf"
                                               "e",
                                               6)))
      << "ANSI with its terminator";
  RegValue empty = ReadValue(HKEY_CURRENT_USER, UserKey(), "Empty");
  EXPECT_EQ(empty.type, static_cast<DWORD>(REG_SZ));
  // The empty text is stored as its terminator alone, one zero byte, so the value exists.
  EXPECT_EQ(Hex(empty.data), Hex(std::string("", 1)));

  // REG_SZ comes in as raw bytes with the terminator the registry gives.
  store = SeamStore(UserPath());
  uint32_t length = 0;
  // Asking for UTF-16 doesn't convert here: without the wide functions the stored ANSI bytes come
  // back as they are.
  const uint8_t* data = store->Get("Text", &length, CFGT_UTF16, kReg);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Hex(Bytes(data, length)), Hex(std::string("Gr\xfc\xdf"
                                                      "e",
                                                      6)));
  delete store;
  // Google Test evaluates the message only when the check fails, so front() isn't called on an
  // empty list.
  EXPECT_TRUE(g_seam.calls.empty()) << "a wide function was called: " << g_seam.calls.front();
}

// The 64-bit flag is added for "64:" on NT when the process runs under WOW64 or is itself 64-bit.
// "32:" and a missing view add nothing, and without NT the flag stays away even if WOW64 is
// reported.
TEST_F(CfgRegistrySeamTest, SixtyFourBitViewReachesEveryAccessUnderWow64OnNT) {
  struct Case {
    const char* name;
    const char* view;
    bool nt, wow64;
    REGSAM extra;
  } cases[] = {
      {"64: under WOW64", "64:", true, true, KEY_WOW64_64KEY},
      {"32: under WOW64", "32:", true, true, 0},
      {"no view under WOW64", "", true, true, 0},
      // NT without WOW64: 32-bit Windows for 32-bit code, the native view of 64-bit code.
      {"64: on NT without WOW64", "64:", true, false, sizeof(void*) == 8 ? KEY_WOW64_64KEY : 0},
      {"32: on NT without WOW64", "32:", true, false, 0},
      {"64: with WOW64 but not NT", "64:", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_seam.version.isNT = c.nt;
    g_seam.version.hasWideApi = c.nt;
    g_seam.version.isWow64 = c.wow64;
    // Dropped before each case so that the indexes below start at this case's first access.
    g_seam.accesses.clear();
    CACfg* store = SeamStore(Wide(c.view) + UserPath());
    ASSERT_TRUE(attached_);
    const uint32_t one = 1;
    // The COM flag makes this single Set open three keys: the class key ending in "{0AB1}" and the
    // value key for the COM form, then the value key again for the value itself.
    EXPECT_TRUE(store->Set("{0AB1}\\Server\\Value", &one, 4, CFGT_UINT, kReg | CFGF_COM_KEY));
    delete store;
    // The first store could answer from memory; a new one has to open the key for reading, which
    // is the fourth access.
    store = SeamStore(Wide(c.view) + UserPath());
    EXPECT_NE(store->Get("{0AB1}\\Server\\Value", nullptr, CFGT_UINT, kReg), nullptr);
    delete store;
    // Fatal on a mismatch, since the loop below indexes four entries.
    ASSERT_EQ(g_seam.accesses.size(), 4u) << "class key, value key, value key to write, value key to read";
    const REGSAM base[] = {KEY_WRITE, KEY_READ | KEY_WRITE, KEY_WRITE, KEY_READ};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(g_seam.accesses[i], base[i] | c.extra) << i;
  }
}

TEST_F(CfgRegistrySeamTest, RemoteRootIsUsedAndClosedByTheStorage) {
  HKEY remote;
  ASSERT_EQ(RegCreateKeyExA(scratch_, "Remote", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &remote, nullptr),
            ERROR_SUCCESS);
  // The storage takes over this handle and closes it, so the test must not close it itself.
  g_seam.remoteRoot = remote;
  CACfg* store = SeamStore(u"HKLM\\Software\\Vendor", "\\\\box");
  ASSERT_TRUE(attached_);
  EXPECT_TRUE(store->Set("Options\\Size", "9", 1, CFGT_ANSI, kReg));
  // Just the connect has been logged at this point: the remote root stays open after the save and
  // is closed when the store is deleted.
  EXPECT_EQ(g_seam.calls.size(), 1u);
  delete store;
  EXPECT_EQ(ReadValue(scratch_, "Remote\\Software\\Vendor\\Options", "Size").data.substr(0, 1), "9");
  // The same path below the local HKLM must stay empty, which shows that the connected root
  // replaced the local one.
  EXPECT_EQ(ReadValue(machine_, "Software\\Vendor\\Options", "Size").code, ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(g_seam.calls.size(), 2u);
  EXPECT_EQ(g_seam.calls[0], "connect \\\\box HKLM");
  EXPECT_EQ(g_seam.calls[1], "close remote root");

  // A failed connection leaves the storage rootless; its destructor closes nothing.
  g_seam = Seam();
  g_seam.version = GetSystemFacts();
  store = SeamStore(u"HKLM\\Software\\Vendor", "\\\\box");
  EXPECT_TRUE(attached_);
  EXPECT_EQ(store->Get("Options\\Size", nullptr, CFGT_ANSI, kReg), nullptr);
  delete store;
  ASSERT_EQ(g_seam.calls.size(), 1u);
  EXPECT_EQ(g_seam.calls[0], "connect \\\\box HKLM");
}

}  // namespace

namespace {
// Heap failure at every allocation of a load and of a narrow save: the value comes whole or not at
// all, a failed save leaves the registry's old value, nothing leaks (the fixture counts blocks).
TEST_F(CfgRegistrySeamTest, HeapFailureLoadsWholeValuesOrNothingAndKeepsTheOldOne) {
  ASSERT_NO_FATAL_FAILURE(Put(UserKey(), "Text", REG_SZ, std::string("hello", 6)));
  const std::string wideHello("h\0e\0l\0l\0o\0\0\0", 12);
  bool reachedEnd = false;
  ForEachHeapFault(
      [&](HeapFault& fault) {
        CACfg* store = SeamStore(UserPath());
        fault.Arm();
        uint32_t length = 0;
        const uint8_t* data = store->Get("Text", &length, CFGT_UTF16, kReg);
        reachedEnd = !fault.Disarm();
        if (data) {
          EXPECT_EQ(Hex(Bytes(data, length)), Hex(wideHello));
        }
        EXPECT_TRUE(data || !reachedEnd) << "no fault, yet no value";
        delete store;
      },
      63);
  EXPECT_TRUE(reachedEnd);

  g_seam.version.hasWideApi = 0;
  const std::u16string text = u"new text";
  reachedEnd = false;
  ForEachHeapFault([&](HeapFault& fault) {
    ASSERT_NO_FATAL_FAILURE(Put(UserKey(), "Saved", REG_SZ, std::string("old", 4)));
    CACfg* store = SeamStore(UserPath());
    fault.Arm();
    bool saved = store->Set("Saved", text.data(), static_cast<uint32_t>(text.size() * 2), CFGT_UTF16, kReg);
    reachedEnd = !fault.Disarm();
    RegValue value = ReadValue(HKEY_CURRENT_USER, UserKey(), "Saved");
    EXPECT_EQ(value.data, saved ? std::string("new text", 9) : std::string("old", 4));
    EXPECT_TRUE(saved || !reachedEnd);
    // A change the store holds and could not write is written by the destroying commit.
    uint32_t length = 0;
    const uint8_t* got = store->Get("Saved", &length, CFGT_UTF16, kReg);
    bool held = got && Bytes(got, length) == Bytes(text.data(), static_cast<uint32_t>(text.size() * 2));
    delete store;
    value = ReadValue(HKEY_CURRENT_USER, UserKey(), "Saved");
    EXPECT_EQ(value.data, held ? std::string("new text", 9) : std::string("old", 4));
  }, 63);
  EXPECT_TRUE(reachedEnd);
}
}  // namespace

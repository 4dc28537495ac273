// The native table bound for real to ntdll and to stand-in DLLs that lack one function
// (tests/testdlls), and object opening and symbolic-link targets in Wine's namespace.
#include "base/native_api.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "beside_program.h"
#include "late_bound_tables.h"

// The native table's fields in lookup order.
std::vector<Field> LookupOrder(const CWNTNativeApi& t) {
  return {MakeField("RtlNtStatusToDosError", t.RtlNtStatusToDosError),
          MakeField("RtlInitUnicodeString", t.RtlInitUnicodeString),
          MakeField("NtOpenFile", t.NtOpenFile),
          MakeField("NtCreateFile", t.NtCreateFile),
          MakeField("NtClose", t.NtClose),
          MakeField("NtDeleteFile", t.NtDeleteFile),
          MakeField("NtOpenSymbolicLinkObject", t.NtOpenSymbolicLinkObject),
          MakeField("NtCreateSymbolicLinkObject", t.NtCreateSymbolicLinkObject),
          MakeField("NtQuerySymbolicLinkObject", t.NtQuerySymbolicLinkObject),
          MakeField("NtMakeTemporaryObject", t.NtMakeTemporaryObject),
          MakeField("ZwQuerySystemInformation", t.ZwQuerySystemInformation),
          MakeField("ZwQueryObject", t.ZwQueryObject),
          MakeField("NtOpenDirectoryObject", t.NtOpenDirectoryObject),
          MakeField("NtQueryDirectoryObject", t.NtQueryDirectoryObject),
          MakeField("NtQueryInformationFile", t.NtQueryInformationFile),
          MakeField("NtQueryDirectoryFile", t.NtQueryDirectoryFile),
          MakeField("NtQueryInformationProcess", t.NtQueryInformationProcess),
          MakeField("NtOpenSection", t.NtOpenSection),
          MakeField("NtMapViewOfSection", t.NtMapViewOfSection),
          MakeField("NtUnmapViewOfSection", t.NtUnmapViewOfSection)};
}

namespace {
const std::string kNtdllFullPath = BesideProgram("fake_ntdll_full.dll");
const char* const kNtdllFull = kNtdllFullPath.c_str();
const std::string kNtdllNoQueryProcessPath = BesideProgram("fake_ntdll_no_query_process.dll");
const char* const kNtdllNoQueryProcess = kNtdllNoQueryProcessPath.c_str();
const std::string kNtdllNoOpenSectionPath = BesideProgram("fake_ntdll_no_open_section.dll");
const char* const kNtdllNoOpenSection = kNtdllNoOpenSectionPath.c_str();
const char kMissing[] = "setupkit_no_such_library.dll";

const NTSTATUS kStatusSuccess = 0;
const NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
const NTSTATUS kStatusObjectTypeMismatch = static_cast<NTSTATUS>(0xC0000024);
const NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
const ACCESS_MASK kLinkQuery = 0x20001;
const ACCESS_MASK kLinkAllAccess = 0xF0001;
const ACCESS_MASK kDirectoryQuery = 0x20001;

// Wine's C: drive.
const char16_t kVolume1[] = u"\\Device\\HarddiskVolume1";

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

TEST(NativeApiTest, NtdllHasAllTwentyFunctions) {
  CWNTNativeApi& api = GetNativeApi();
  ASSERT_EQ(api.module, GetModuleHandleA("ntdll"));
  EXPECT_EQ(api.available, 1);
  ExpectBoundUpTo(LookupOrder(api), api.module, nullptr);
  EXPECT_EQ(&GetNativeApi(), &api) << "the accessor built a second table";
}

TEST(NativeApiTest, FirstMissingFunctionInLookupOrderEndsTheLookup) {
  // The section functions are looked up last, though they sit before the query functions in the
  // fields: a module without NtOpenSection still gives NtQueryInformationProcess.
  struct Case {
    const char* dll;
    const char* firstMissing;
  } cases[] = {
      {kNtdllFull, nullptr},
      {kNtdllNoQueryProcess, "NtQueryInformationProcess"},
      {kNtdllNoOpenSection, "NtOpenSection"},
      {kMissing, "RtlNtStatusToDosError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    CWNTNativeApi api(c.dll);
    EXPECT_EQ(api.module != nullptr, c.dll != kMissing);
    EXPECT_EQ(api.available, c.firstMissing ? 0 : 1);
    ExpectBoundUpTo(LookupOrder(api), api.module, c.firstMissing);
  }
}

TEST(NativeApiTest, EachOfTheTwentyFunctionsIsRequired) {
  ExpectEachFunctionRequiredInLookupOrder<CWNTNativeApi>(kNtdllFull);
}

TEST(OpenNtObjectTest, OpensByCaseInsensitiveNameAndPassesTheStatusThrough) {
  CWNTNativeApi& api = GetNativeApi();
  ASSERT_EQ(api.available, 1);
  struct Case {
    const char16_t* path;
    NtOpenObjectFn open;
    NTSTATUS expected;
  } cases[] = {
      {u"\\??\\C:", api.NtOpenSymbolicLinkObject, kStatusSuccess},
      {u"\\??\\c:", api.NtOpenSymbolicLinkObject, kStatusSuccess},
      {u"\\device", api.NtOpenDirectoryObject, kStatusSuccess},
      {u"\\Device\\HarddiskVolume1", api.NtOpenSymbolicLinkObject, kStatusObjectTypeMismatch},
      {u"\\??\\SetupKitNoSuchLink", api.NtOpenSymbolicLinkObject, kStatusObjectNameNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    HANDLE handle = nullptr;
    NTSTATUS status = OpenNtObject(&handle, c.open, c.path, kLinkQuery, api);
    EXPECT_EQ(status, c.expected) << std::hex << "status 0x" << status;
    EXPECT_EQ(handle != nullptr, c.expected == kStatusSuccess);
    if (handle) api.NtClose(handle);
  }
}

// The attributes an open function receives, copied byte for byte, and the name they give.
unsigned char g_seenAttributes[64];
std::string g_seenName;
NTSTATUS NTAPI RecordingOpen(PHANDLE handle, ACCESS_MASK, POBJECT_ATTRIBUTES attributes) {
  memcpy(g_seenAttributes, attributes, sizeof(*attributes));
  const UNICODE_STRING* name = attributes->ObjectName;
  g_seenName = name ? Narrow(std::u16string(reinterpret_cast<const char16_t*>(name->Buffer), name->Length / 2).c_str())
                    : "<none>";
  *handle = nullptr;
  return kStatusSuccess;
}

// OBJECT_ATTRIBUTES as ntdll reads it: in 32-bit code six 4-byte fields (24 bytes); in 64-bit code
// the pointers are 8 bytes and Length and Attributes are each followed by 4 bytes of padding (48).
// The offsets are the system's, written out.
TEST(OpenNtObjectTest, AttributesHaveTheLayoutOfThisWidth) {
  const bool wide = sizeof(void*) == 8;
  const size_t kLength = wide ? 48 : 24, kRoot = wide ? 8 : 4, kName = wide ? 16 : 8, kAttributes = wide ? 24 : 12,
               kSecurity = wide ? 32 : 16, kQuality = wide ? 40 : 20;
  memset(g_seenAttributes, 0xCC, sizeof(g_seenAttributes));
  HANDLE handle = INVALID_HANDLE_VALUE;
  ASSERT_EQ(OpenNtObject(&handle, RecordingOpen, u"\\??\\C:", kLinkQuery, GetNativeApi()), kStatusSuccess);
  uint32_t length = 0, attributes = 0;
  memcpy(&length, g_seenAttributes, 4);
  memcpy(&attributes, g_seenAttributes + kAttributes, 4);
  EXPECT_EQ(length, kLength);
  EXPECT_EQ(attributes, 0x40u) << "OBJ_CASE_INSENSITIVE";
  void *root = nullptr, *name = nullptr, *security = nullptr, *quality = nullptr;
  memcpy(&root, g_seenAttributes + kRoot, sizeof(void*));
  memcpy(&name, g_seenAttributes + kName, sizeof(void*));
  memcpy(&security, g_seenAttributes + kSecurity, sizeof(void*));
  memcpy(&quality, g_seenAttributes + kQuality, sizeof(void*));
  EXPECT_EQ(root, nullptr);
  EXPECT_NE(name, nullptr);
  EXPECT_EQ(g_seenName, "\\??\\C:");
  EXPECT_EQ(security, nullptr);
  EXPECT_EQ(quality, nullptr);
  if (wide) {
    // The padding is written too, not left as it was.
    for (size_t pad : {size_t{4}, size_t{28}})
      for (size_t i = pad; i < pad + 4; ++i) EXPECT_EQ(g_seenAttributes[i], 0) << "padding byte " << i;
  }
}

TEST(OpenNtObjectTest, NullArgumentsGiveInvalidParameterWithoutACall) {
  CWNTNativeApi& api = GetNativeApi();
  HANDLE handle = INVALID_HANDLE_VALUE;
  EXPECT_EQ(OpenNtObject(nullptr, api.NtOpenSymbolicLinkObject, u"\\??\\C:", kLinkQuery, api), kStatusInvalidParameter);
  EXPECT_EQ(OpenNtObject(&handle, nullptr, u"\\??\\C:", kLinkQuery, api), kStatusInvalidParameter);
  EXPECT_EQ(OpenNtObject(&handle, api.NtOpenSymbolicLinkObject, nullptr, kLinkQuery, api), kStatusInvalidParameter);
  CWNTNativeApi unbound(kMissing);
  EXPECT_EQ(OpenNtObject(&handle, api.NtOpenSymbolicLinkObject, u"\\??\\C:", kLinkQuery, unbound),
            kStatusInvalidParameter);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
}

TEST(QuerySymbolicLinkTargetTest, DriveLinkGivesItsVolumeDevice) {
  for (const char16_t* path : {u"\\??\\C:", u"\\??\\c:"}) {
    SCOPED_TRACE(Narrow(path));
    char16_t target[256];
    memset(target, 0xAA, sizeof(target));
    ASSERT_TRUE(QuerySymbolicLinkTarget(path, target, 256));
    EXPECT_EQ(std::u16string(target), kVolume1) << Narrow(target);
  }
}

TEST(QuerySymbolicLinkTargetTest, WhatIsNotALinkGivesFalseAndAnEmptyText) {
  for (const char16_t* path : {kVolume1, u"\\Device", u"\\??\\SetupKitNoSuchLink", u""}) {
    SCOPED_TRACE(Narrow(path));
    char16_t target[256];
    memset(target, 0xAA, sizeof(target));
    EXPECT_FALSE(QuerySymbolicLinkTarget(path, target, 256));
    EXPECT_EQ(target[0], 0);
  }
}

TEST(QuerySymbolicLinkTargetTest, GoesThroughTheTableItIsGiven) {
  char16_t target[256];
  CWNTNativeApi full(kNtdllFull);
  ASSERT_EQ(full.available, 1);
  ASSERT_TRUE(QuerySymbolicLinkTarget(u"\\??\\C:", target, 256, full));
  EXPECT_EQ(std::u16string(target), kVolume1) << Narrow(target);

  // One missing function makes the whole table unusable.
  for (const char* dll : {kNtdllNoQueryProcess, kMissing}) {
    SCOPED_TRACE(dll);
    CWNTNativeApi unusable(dll);
    memset(target, 0xAA, sizeof(target));
    EXPECT_FALSE(QuerySymbolicLinkTarget(u"\\??\\C:", target, 256, unusable));
    EXPECT_EQ(target[0], 0);
  }
}

TEST(QuerySymbolicLinkTargetTest, NullArgumentsGiveFalse) {
  char16_t target[8] = {u'x'};
  EXPECT_FALSE(QuerySymbolicLinkTarget(nullptr, target, sizeof(target)));
  EXPECT_EQ(target[0], 0);
  EXPECT_FALSE(QuerySymbolicLinkTarget(u"\\??\\C:", nullptr, 256));
}

// A temporary link of this process in \??, gone when its handle is closed.
class TemporaryLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(api_.available, 1); }
  void TearDown() override {
    if (link_) api_.NtClose(link_);
  }

  // Creates the link with a target of length characters; its name is left in name_.
  void MakeLink(size_t length) {
    if (link_) api_.NtClose(link_);
    link_ = nullptr;
    char suffix[32];
    snprintf(suffix, sizeof(suffix), "%lu-%u", GetCurrentProcessId(), static_cast<unsigned>(length));
    name_ = u"\\??\\SetupKitTestLink-";
    for (const char* s = suffix; *s; ++s) name_ += static_cast<char16_t>(*s);
    target_ = u"\\Device\\";
    while (target_.size() < length) target_ += static_cast<char16_t>(u'a' + target_.size() % 26);

    UNICODE_STRING name, target;
    api_.RtlInitUnicodeString(&name, reinterpret_cast<PCWSTR>(name_.c_str()));
    api_.RtlInitUnicodeString(&target, reinterpret_cast<PCWSTR>(target_.c_str()));
    OBJECT_ATTRIBUTES attributes;
    InitNtObjectAttributes(&attributes, &name);
    NTSTATUS status = api_.NtCreateSymbolicLinkObject(&link_, kLinkAllAccess, &attributes, &target);
    ASSERT_GE(status, 0) << std::hex << "status 0x" << status;
  }

  CWNTNativeApi& api_ = GetNativeApi();
  HANDLE link_ = nullptr;
  std::u16string name_;
  std::u16string target_;
};

TEST_F(TemporaryLinkTest, TextAndTerminatorStayWithinTheCapacity) {
  const size_t kLength = 20;  // 40 bytes of text
  ASSERT_NO_FATAL_FAILURE(MakeLink(kLength));
  struct Case {
    uint16_t capacity;
    bool fits;
  } cases[] = {
      {256, true}, {43, true},  {42, true},  // text and terminator
      {41, false}, {40, false},              // text without room for the terminator
      {20, false}, {2, false},  {1, false}, {0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    uint8_t buffer[600];
    memset(buffer, 0xAA, sizeof(buffer));
    char16_t* target = reinterpret_cast<char16_t*>(buffer);
    EXPECT_EQ(QuerySymbolicLinkTarget(name_.c_str(), target, c.capacity), c.fits);
    if (c.fits) {
      EXPECT_EQ(std::u16string(target), target_) << Narrow(target);
    } else if (c.capacity >= 2) {
      EXPECT_EQ(target[0], 0) << "a failed query left text behind";
    }
    for (size_t i = c.capacity; i < sizeof(buffer); ++i) {
      if (buffer[i] != 0xAA) {
        ADD_FAILURE() << "byte " << i << " beyond the capacity was written";
        break;
      }
    }
  }
}

TEST_F(TemporaryLinkTest, QueryClosesTheLinkItOpened) {
  // A temporary link lives while a handle to it is open: once ours is closed, a handle left open
  // by the queries would keep its name in the namespace.
  ASSERT_NO_FATAL_FAILURE(MakeLink(20));
  char16_t target[128];
  for (uint16_t capacity : {256, 20}) {  // a target that fits and one that does not
    for (int i = 0; i < 3; ++i) QuerySymbolicLinkTarget(name_.c_str(), target, capacity);
  }
  ASSERT_TRUE(QuerySymbolicLinkTarget(name_.c_str(), target, sizeof(target)));
  api_.NtClose(link_);
  link_ = nullptr;
  HANDLE reopened = nullptr;
  EXPECT_EQ(OpenNtObject(&reopened, api_.NtOpenSymbolicLinkObject, name_.c_str(), kLinkQuery, api_),
            kStatusObjectNameNotFound)
      << "the link outlived its last handle of ours";
  if (reopened) api_.NtClose(reopened);
}

TEST_F(TemporaryLinkTest, TargetLongerThanTheUsualBufferFailsWithoutOverflow) {
  // The system's callers pass 256 bytes: targets of up to 127 characters.
  for (size_t length : {127u, 128u, 200u}) {
    SCOPED_TRACE(length);
    ASSERT_NO_FATAL_FAILURE(MakeLink(length));
    uint8_t buffer[600];
    memset(buffer, 0xAA, sizeof(buffer));
    char16_t* target = reinterpret_cast<char16_t*>(buffer);
    bool fits = length <= 127;
    EXPECT_EQ(QuerySymbolicLinkTarget(name_.c_str(), target, 256), fits);
    if (fits) {
      EXPECT_EQ(std::u16string(target), target_);
    }
    for (size_t i = 256; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], 0xAA) << "byte " << i << " written";
  }
}
}  // namespace

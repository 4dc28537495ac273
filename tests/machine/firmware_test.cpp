// The firmware area through stand-in firmware and native tables (Wine has neither a FIRM table
// nor \Device\PhysicalMemory), the table binding, and what Wine itself answers.
#include "machine/firmware.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "machine/system_info.h"

namespace {
// Runs ReadFirmwareArea on function tables that point to fakes, so its two sources, the firmware
// table and a mapping of physical memory, can be made to answer or fail as a test needs. The fakes
// take their answers from g_fw, record their arguments there and add a word to its call list;
// g_memory plays the mapped view. SetUp resets these globals, both tables and the buffer, and
// tests that loop over cases call it again for each case. The two FirmwareApi tests at the end do
// without the fakes.
const HANDLE kSection = reinterpret_cast<HANDLE>(0x5EC);

// What the stand-in system answers and what it was asked, in order.
struct FakeFirmware {
  UINT tableResult = kFirmwareAreaSize;  // bytes the firmware table reports
  NTSTATUS openStatus = 0;
  NTSTATUS mapStatus = 0;
  bool mapGivesNull = false;
  SIZE_T mapViewSize = kFirmwareAreaSize;

  std::vector<std::string> calls;
  DWORD provider = 0, tableId = 0, tableSize = 0;
  std::u16string openedName;
  ACCESS_MASK openAccess = 0;
  HANDLE mapProcess = nullptr;
  // Starts at 1, as allocation does below, because the expected argument is 0: a check against 0
  // then passes only if the fake really recorded it.
  ULONG_PTR zeroBits = 1;
  SIZE_T commitSize = 0, viewSizeIn = 0;
  LONGLONG offset = 0;
  ULONG inherit = 0, allocation = 1, protection = 0;
  bool closedRightHandle = false, unmappedRightBase = false;
};
// Global because the faked functions have fixed signatures without a context parameter.
FakeFirmware g_fw;
std::vector<uint8_t> g_memory;  // the "physical" view

UINT WINAPI FakeGetSystemFirmwareTable(DWORD provider, DWORD id, PVOID buffer, DWORD size) {
  g_fw.calls.push_back("table");
  g_fw.provider = provider;
  g_fw.tableId = id;
  g_fw.tableSize = size;
  // The fill is limited to the buffer even when the reported result is larger, as with
  // kFirmwareAreaSize + 1, so an oversized answer cannot overrun the caller's memory.
  memset(buffer, 0x7A, g_fw.tableResult < size ? g_fw.tableResult : size);
  return g_fw.tableResult;
}
NTSTATUS NTAPI FakeNtOpenSection(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
  g_fw.calls.push_back("open");
  g_fw.openAccess = access;
  // Length counts bytes, not characters, hence the division by 2.
  g_fw.openedName.assign(reinterpret_cast<const char16_t*>(attributes->ObjectName->Buffer),
                         attributes->ObjectName->Length / 2);
  // A negative NTSTATUS is a failure; 0xC0000022, for example, is negative once cast. The handle
  // is written only on success.
  if (g_fw.openStatus >= 0) *handle = kSection;
  return g_fw.openStatus;
}
NTSTATUS NTAPI FakeNtMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zeroBits,
                                      SIZE_T commitSize, PLARGE_INTEGER offset, PSIZE_T viewSize, ULONG inherit,
                                      ULONG allocation, ULONG protection) {
  // A wrong handle is logged under another word, so the comparison of the call list fails by
  // itself.
  g_fw.calls.push_back(section == kSection ? "map" : "map of another handle");
  g_fw.mapProcess = process;
  g_fw.zeroBits = zeroBits;
  g_fw.commitSize = commitSize;
  g_fw.offset = offset->QuadPart;
  // The view size is both input and output, so the requested value is saved before it is
  // overwritten below.
  g_fw.viewSizeIn = *viewSize;
  g_fw.inherit = inherit;
  g_fw.allocation = allocation;
  g_fw.protection = protection;
  if (g_fw.mapStatus < 0) return g_fw.mapStatus;
  *base = g_fw.mapGivesNull ? nullptr : g_memory.data();
  *viewSize = g_fw.mapViewSize;
  return g_fw.mapStatus;
}
NTSTATUS NTAPI FakeNtUnmapViewOfSection(HANDLE process, PVOID base) {
  g_fw.calls.push_back("unmap");
  // -1 is the pseudo handle of the current process.
  g_fw.unmappedRightBase = process == reinterpret_cast<HANDLE>(-1) && base == g_memory.data();
  return 0;
}
NTSTATUS NTAPI FakeNtClose(HANDLE handle) {
  g_fw.calls.push_back("close");
  g_fw.closedRightHandle = handle == kSection;
  return 0;
}

std::string Calls() {
  std::string all;
  for (const std::string& c : g_fw.calls) all += (all.empty() ? "" : " ") + c;
  return all;
}

class FirmwareAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fw = FakeFirmware();
    g_memory.assign(kFirmwareAreaSize, 0);
    // Byte 0 of this pattern is 0 but byte 1 is 7, which is why the failure test looks at
    // buffer[1] to see that nothing was copied.
    for (uint32_t i = 0; i < kFirmwareAreaSize; ++i) g_memory[i] = static_cast<uint8_t>(i * 7);
    firmware.available = 1;
    firmware.GetSystemFirmwareTable = FakeGetSystemFirmwareTable;
    native.available = 1;
    // The real function is kept here, because FakeNtOpenSection reads the name it prepares.
    native.RtlInitUnicodeString = GetNativeApi().RtlInitUnicodeString;
    native.NtOpenSection = FakeNtOpenSection;
    native.NtMapViewOfSection = FakeNtMapViewOfSection;
    native.NtUnmapViewOfSection = FakeNtUnmapViewOfSection;
    native.NtClose = FakeNtClose;
    buffer.assign(kFirmwareAreaSize, 0);
  }
  uint32_t Read() { return ReadFirmwareArea(buffer.data(), kFirmwareAreaSize, firmware, native); }

  // A module that does not exist leaves the tables unbound; SetUp then fills in the entries by
  // hand.
  CW2003FirmwareApi firmware{"no-such-module.dll"};
  CWNTNativeApi native{"no-such-module.dll"};
  std::vector<uint8_t> buffer;
};

TEST_F(FirmwareAreaTest, TheFirmwareTableComesFirst) {
  EXPECT_EQ(Read(), kFirmwareAreaSize);
  EXPECT_EQ(Calls(), "table");
  EXPECT_EQ(g_fw.provider, 0x4649524Du) << "'FIRM'";
  EXPECT_EQ(g_fw.tableId, 0xE0000u);
  EXPECT_EQ(g_fw.tableSize, kFirmwareAreaSize);
  // 0x7A is the fill of the fake firmware table; the mapped view would have given 0 here.
  EXPECT_EQ(buffer[0], 0x7A);
}

TEST_F(FirmwareAreaTest, PhysicalMemoryIsMappedReadOnlyWhenTheTableFails) {
  // Only the exact size counts as success: nothing, a part, one byte less and one byte more all
  // lead to the second source.
  for (UINT tableResult : {0u, 0x100u, kFirmwareAreaSize - 1, kFirmwareAreaSize + 1}) {
    SCOPED_TRACE(tableResult);
    SetUp();
    g_fw.tableResult = tableResult;
    EXPECT_EQ(Read(), kFirmwareAreaSize);
    EXPECT_EQ(Calls(), "table open map unmap close");
    EXPECT_EQ(g_fw.openedName, u"\\Device\\PhysicalMemory");
    EXPECT_EQ(g_fw.openAccess, 5u) << "SECTION_QUERY | SECTION_MAP_READ";
    EXPECT_EQ(g_fw.mapProcess, reinterpret_cast<HANDLE>(-1));
    EXPECT_EQ(g_fw.zeroBits, 0u);
    EXPECT_EQ(g_fw.commitSize, kFirmwareAreaSize);
    EXPECT_EQ(g_fw.offset, 0xE0000);
    EXPECT_EQ(g_fw.viewSizeIn, kFirmwareAreaSize);
    EXPECT_EQ(g_fw.inherit, 1u);
    EXPECT_EQ(g_fw.allocation, 0u);
    EXPECT_EQ(g_fw.protection, static_cast<ULONG>(PAGE_READONLY));
    EXPECT_TRUE(g_fw.unmappedRightBase);
    EXPECT_TRUE(g_fw.closedRightHandle);
    // The failed table call may already have left 0x7A bytes in the buffer, so equality also shows
    // that the mapped copy replaced all of them.
    EXPECT_EQ(buffer, g_memory);
  }
}

// Cleanup must match what succeeded. A refused mapping or a null base is not unmapped, but the
// section is still closed; a view one byte too small is unmapped first and closed after.
TEST_F(FirmwareAreaTest, FailuresOfThePhysicalMemoryPathGiveZeroAndCloseWhatWasOpened) {
  struct Case {
    const char* what;
    bool tableAvailable;
    NTSTATUS openStatus, mapStatus;
    bool mapGivesNull;
    SIZE_T viewSize;
    const char* calls;
  };
  const NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
  const NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000034);
  const Case cases[] = {
      {"no section object", true, kNotFound, 0, false, kFirmwareAreaSize, "table open"},
      {"no rights", false, kAccessDenied, 0, false, kFirmwareAreaSize, "open"},
      {"map refused", true, 0, kAccessDenied, false, kFirmwareAreaSize, "table open map close"},
      {"a view too small", true, 0, 0, false, kFirmwareAreaSize - 1, "table open map unmap close"},
      {"no base", true, 0, 0, true, kFirmwareAreaSize, "table open map close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // With a result of 0 the fake table writes nothing, so the buffer stays zero unless the
    // mapping path copies into it.
    g_fw.tableResult = 0;
    firmware.available = c.tableAvailable;
    g_fw.openStatus = c.openStatus;
    g_fw.mapStatus = c.mapStatus;
    g_fw.mapGivesNull = c.mapGivesNull;
    g_fw.mapViewSize = c.viewSize;
    EXPECT_EQ(Read(), 0u);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(buffer[1], 0) << "nothing copied";
  }
}

// The size has to be exactly kFirmwareAreaSize, and arguments are checked before either source is
// tried, as the empty call list shows.
TEST_F(FirmwareAreaTest, WrongSizesNullBuffersAndMissingTablesCallNothing) {
  EXPECT_EQ(ReadFirmwareArea(buffer.data(), 0x10000, firmware, native), 0u);
  EXPECT_EQ(ReadFirmwareArea(buffer.data(), kFirmwareAreaSize + 1, firmware, native), 0u);
  EXPECT_EQ(ReadFirmwareArea(nullptr, kFirmwareAreaSize, firmware, native), 0u);
  EXPECT_EQ(Calls(), "");
  // The function pointers stay set here, so it is the available flag alone that keeps them from
  // being called.
  firmware.available = 0;
  native.available = 0;
  EXPECT_EQ(Read(), 0u);
  EXPECT_EQ(Calls(), "");
}

TEST(FirmwareApi, BindsGetSystemFirmwareTable) {
  CW2003FirmwareApi& api = GetFirmwareApi();
  EXPECT_EQ(&api, &GetFirmwareApi());
  EXPECT_EQ(api.available, 1);
  EXPECT_NE(api.GetSystemFirmwareTable, nullptr);
  // ntdll.dll loads but has no such export, so a module lacking the function must end up like a
  // missing module: flag 0 and a null pointer.
  CW2003FirmwareApi withoutIt("ntdll.dll");
  EXPECT_EQ(withoutIt.available, 0);
  EXPECT_EQ(withoutIt.GetSystemFirmwareTable, nullptr);
  CW2003FirmwareApi missing("no-such-module.dll");
  EXPECT_EQ(missing.available, 0);
}

// Wine offers neither source: the copy fails quietly and the machine has no ROM stamp.
TEST(FirmwareApi, WineHasNoFirmwareArea) {
  std::vector<uint8_t> area(kFirmwareAreaSize);
  EXPECT_EQ(ReadFirmwareArea(area.data(), kFirmwareAreaSize), 0u);
}
}  // namespace

// The Setup API scan on a simulated device tree behind stand-in setupapi and cfgmgr32 tables and CWFile calls; the real scans under Wine.
#include "storage/usb_drive_scan.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/str.h"
#include "storage/wmi_drives.h"

namespace {

const GUID kDiskClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const HDEVINFO kDiskSet = reinterpret_cast<HDEVINFO>(0x5E70001);
const HDEVINFO kAllSet = reinterpret_cast<HDEVINFO>(0x5E70002);
const uintptr_t kFirstDriveHandle = 0x7D000;

std::string Multi(std::initializer_list<const char*> strings) {
  std::string out;
  for (const char* s : strings) {
    out += s;
    out += '\0';
  }
  return out + '\0';
}

struct FakeDevice {
  DEVINST instance;
  std::string ids;   // SPDRP_HARDWAREID; empty: the device has none
  std::string path;  // the disk interface path; empty: no disk interface
  DEVINST parent;    // 0: the top of the tree
};

// What a disk answers to the two control requests.
struct FakeDrive {
  std::string path;
  int32_t number;
  bool removable;
  uint32_t descriptorBytes = 40;
  uint32_t numberBytes = 12;
  bool opens = true;
  bool queryFails = false;
};

struct FakeSystem {
  std::vector<FakeDevice> devices;
  std::vector<DEVINST> allClassesOrder;  // empty: the order of devices
  std::vector<FakeDrive> drives;
  bool diskSetFails = false;
  bool allSetFails = false;
  // What the scan did.
  std::map<std::string, int> opened;
  int handlesOpen = 0;
  int setsOpen = 0;
  std::vector<std::string> unexpected;

  const FakeDevice* Device(DEVINST instance) const {
    for (const FakeDevice& d : devices)
      if (d.instance == instance) return &d;
    return nullptr;
  }
  std::vector<DEVINST> Listed(HDEVINFO set) const {
    std::vector<DEVINST> out;
    if (set == kDiskSet) {
      for (const FakeDevice& d : devices)
        if (!d.path.empty()) out.push_back(d.instance);
    } else if (!allClassesOrder.empty()) {
      out = allClassesOrder;
    } else {
      for (const FakeDevice& d : devices) out.push_back(d.instance);
    }
    return out;
  }
};
FakeSystem g_system;

HDEVINFO WINAPI FakeGetClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
  if (enumerator || parent) g_system.unexpected.push_back("class devs with an enumerator or window");
  if (classGuid && IsEqualGUID(*classGuid, kDiskClass) && flags == 0x12) {
    if (g_system.diskSetFails) return INVALID_HANDLE_VALUE;
    ++g_system.setsOpen;
    return kDiskSet;
  }
  if (!classGuid && flags == 0x16) {
    if (g_system.allSetFails) return INVALID_HANDLE_VALUE;
    ++g_system.setsOpen;
    return kAllSet;
  }
  g_system.unexpected.push_back("class devs with flags " + std::to_string(flags));
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FakeDestroyList(HDEVINFO set) {
  if (set != kDiskSet && set != kAllSet) g_system.unexpected.push_back("destroying an unknown set");
  --g_system.setsOpen;
  return TRUE;
}

BOOL WINAPI FakeEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device) {
  if (!device || device->cbSize != 28) {
    g_system.unexpected.push_back("device record without cbSize 28");
    return FALSE;
  }
  const std::vector<DEVINST> listed = g_system.Listed(set);
  if (index >= listed.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  device->DevInst = listed[index];
  return TRUE;
}

BOOL WINAPI FakeGetProperty(HDEVINFO, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer, DWORD size,
                            PDWORD required) {
  if (property != 1 || type) g_system.unexpected.push_back("property other than the hardware ids");
  const FakeDevice* d = g_system.Device(device->DevInst);
  if (!d || d->ids.empty()) {
    if (required) *required = 0;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (required) *required = static_cast<DWORD>(d->ids.size());
  if (!buffer || size < d->ids.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, d->ids.data(), d->ids.size());
  return TRUE;
}

BOOL WINAPI FakeEnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass, DWORD member,
                               PSP_DEVICE_INTERFACE_DATA data) {
  if (set != kDiskSet || !interfaceClass || !IsEqualGUID(*interfaceClass, kDiskClass) || member != 0 ||
      data->cbSize != 28)
    g_system.unexpected.push_back("interface enumeration off the disk class");
  const FakeDevice* d = g_system.Device(device->DevInst);
  if (!d || d->path.empty()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->Flags = SPINT_ACTIVE;
  data->Reserved = d->instance;
  return TRUE;
}

BOOL WINAPI FakeGetDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                          DWORD size, PDWORD required, PSP_DEVINFO_DATA device) {
  const FakeDevice* d = g_system.Device(static_cast<DEVINST>(data->Reserved));
  if (!d) return FALSE;
  const DWORD needed = static_cast<DWORD>(4 + d->path.size() + 1);
  if (required) *required = needed;
  if (!detail || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (detail->cbSize != 5) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  memcpy(detail->DevicePath, d->path.c_str(), d->path.size() + 1);
  if (device) device->DevInst = d->instance;
  return TRUE;
}

CONFIGRET WINAPI FakeGetParent(PDEVINST parent, DEVINST device, ULONG flags) {
  if (flags) g_system.unexpected.push_back("CM_Get_Parent with flags");
  const FakeDevice* d = g_system.Device(device);
  if (!d || !d->parent) return CR_NO_SUCH_DEVNODE;
  *parent = d->parent;
  return CR_SUCCESS;
}

CONFIGRET WINAPI FakeGetChild(PDEVINST, DEVINST, ULONG) {
  g_system.unexpected.push_back("CM_Get_Child");
  return CR_FAILURE;
}

FakeDrive* DriveOf(HANDLE handle) {
  const uintptr_t index = reinterpret_cast<uintptr_t>(handle) - kFirstDriveHandle;
  return index < g_system.drives.size() ? &g_system.drives[index] : nullptr;
}

HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  if (disposition != OPEN_EXISTING) g_system.unexpected.push_back("a disk opened to be created");
  ++g_system.opened[path];
  for (size_t i = 0; i < g_system.drives.size(); ++i) {
    if (g_system.drives[i].path == path && g_system.drives[i].opens) {
      ++g_system.handlesOpen;
      return reinterpret_cast<HANDLE>(kFirstDriveHandle + i);
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

HANDLE WINAPI FakeCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
  std::string narrow;
  for (; *path; ++path) narrow += static_cast<char>(*path);
  return FakeCreateFileA(narrow.c_str(), access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
  if (!DriveOf(handle)) return CloseHandle(handle);
  --g_system.handlesOpen;
  return TRUE;
}

BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped) {
  FakeDrive* drive = DriveOf(handle);
  if (!drive || overlapped) return FALSE;
  uint8_t* bytes = static_cast<uint8_t*>(out);
  if (code == 0x002D1080) {  // IOCTL_STORAGE_GET_DEVICE_NUMBER
    if (in || inSize || outSize < 12) g_system.unexpected.push_back("device number request of another shape");
    if (drive->numberBytes == 0) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    const int32_t answer[3] = {7 /* FILE_DEVICE_DISK */, drive->number, -1};
    memcpy(bytes, answer, drive->numberBytes < 12 ? drive->numberBytes : 12);
    *returned = drive->numberBytes;
    return TRUE;
  }
  if (code == 0x002D1400) {  // IOCTL_STORAGE_QUERY_PROPERTY
    const uint8_t standardDeviceQuery[12] = {};
    if (inSize != 12 || memcmp(in, standardDeviceQuery, 12) != 0 || outSize < 512)
      g_system.unexpected.push_back("property query of another shape");
    if (drive->queryFails) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    memset(bytes, 0, drive->descriptorBytes);
    bytes[0] = 1;   // Version
    bytes[4] = 40;  // Size
    if (drive->descriptorBytes > 10) bytes[10] = drive->removable ? 1 : 0;
    *returned = drive->descriptorBytes;
    return TRUE;
  }
  g_system.unexpected.push_back("control code " + std::to_string(code));
  return FALSE;
}

// Stand-in tables: built on no DLL, their functions set by hand.
struct FakeTables {
  CVSetupDiApi setupDi{"setupkit-no-such-setupapi.dll"};
  CVCfgMgrApi cfgMgr{"setupkit-no-such-cfgmgr32.dll"};
  CWFileApi files = Win32FileApi();

  FakeTables() {
    setupDi.SetupDiGetClassDevsA = FakeGetClassDevs;
    setupDi.SetupDiDestroyDeviceInfoList = FakeDestroyList;
    setupDi.SetupDiEnumDeviceInfo = FakeEnumDeviceInfo;
    setupDi.SetupDiEnumDeviceInterfaces = FakeEnumInterfaces;
    setupDi.SetupDiGetDeviceInterfaceDetailA = FakeGetDetail;
    setupDi.SetupDiGetDeviceRegistryPropertyA = FakeGetProperty;
    setupDi.available = 1;
    cfgMgr.CM_Get_Child = FakeGetChild;
    cfgMgr.CM_Get_Parent = FakeGetParent;
    cfgMgr.available = 1;
    files.createFileA = FakeCreateFileA;
    files.createFileW = FakeCreateFileW;
    files.closeHandle = FakeCloseHandle;
    files.deviceIoControl = FakeDeviceIoControl;
  }
};

// The machine: a PCI USB controller with its root hub, and below it the devices of the cases.
const char kController[] = "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10";
const char kDiskGuid[] = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

std::string Path(const char* prefix) { return std::string("\\\\?\\") + prefix + kDiskGuid; }

FakeSystem Machine() {
  FakeSystem m;
  const std::string stickPath = Path("usbstor#disk&ven_sandisk&prod_cruzer_blade&rev_1.00#4c530012345678&0");
  const std::string uasPath = Path("scsi#disk&ven_samsung&prod_portable_ssd_t5#7&1c8b7b1&0&000000");
  const std::string sataPath = Path("ide#diskwdc_wd10ezex-08wn4a0_01.01a01#5&1a2b3c4d&0&0.0.0");
  const std::string cdPath = Path("usbstor#cdrom&ven_hl-dt-st&prod_dvdram_gp57eb40&rev_pr00#kz3e6hh5241&0");
  const std::string slot0 = Path("usbstor#disk&ven_generic-&prod_sd_mmc&rev_1.00#000000000272&0");
  const std::string slot1 = Path("usbstor#disk&ven_generic-&prod_ms_ms-pro&rev_1.00#000000000272&1");
  const std::string oddPath = Path("usbstor#disk&ven_odd&prod_twin&rev_1.00#aa11bb22cc33&0");
  m.devices = {
      {1, Multi({"HTREE\\ROOT\\0"}), "", 0},
      {10, Multi({kController, "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043", "PCI\\VEN_8086&DEV_A36D&CC_0C0330",
                  "PCI\\VEN_8086&DEV_A36D&CC_0C03"}),
       "", 1},
      {11, Multi({"PCI\\VEN_8086&DEV_A352&SUBSYS_86941043&REV_10", "PCI\\VEN_8086&DEV_A352&CC_010601"}), "", 1},
      {20, Multi({"USB\\ROOT_HUB30&VID8086&PIDA36D&REV0010", "USB\\ROOT_HUB30&VID8086&PIDA36D", "USB\\ROOT_HUB30"}),
       "", 10},
      {50, Multi({"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_0781&PID_5567"}), "", 20},
      {100, Multi({"USBSTOR\\DiskSanDisk_Cruzer_Blade____1.00", "USBSTOR\\DiskSanDisk_Cruzer_Blade____",
                   "USBSTOR\\DiskSanDisk_", "USBSTOR\\SanDisk_Cruzer_Blade____1", "SanDisk_Cruzer_Blade____1",
                   "USBSTOR\\GenDisk", "GenDisk"}),
       stickPath, 50},
      {60, Multi({"USB\\VID_04E8&PID_61F5&REV_0100", "USB\\VID_04E8&PID_61F5"}), "", 20},
      {200, Multi({"SCSI\\DiskSamsung_Portable_SSD_T50", "SCSI\\DiskSamsung_Portable_SSD_T5", "SCSI\\DiskSamsung_",
                   "GenDisk"}),
       uasPath, 60},
      {300, Multi({"IDE\\DiskWDC_WD10EZEX-08WN4A0_01.01A01", "GenDisk"}), sataPath, 11},
      {70, Multi({"USB\\VID_152E&PID_2571&REV_0100"}), "", 20},
      {400, Multi({"USBSTOR\\CdRomHL-DT-ST_DVDRAM_GP57EB40_PR00", "USBSTOR\\CdRomHL-DT-ST_", "GenCdRom"}), cdPath, 70},
      {80, Multi({"USB\\VID_05E3&PID_0751&REV_1414", "USB\\VID_05E3&PID_0751"}), "", 20},
      {500, Multi({"USBSTOR\\DiskGeneric-SD_MMC__________1.00", "GenDisk"}), slot0, 80},
      {501, Multi({"USBSTOR\\DiskGeneric-MS_MS-Pro_______1.00", "GenDisk"}), slot1, 80},
      {90, Multi({"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_0781&PID_5581&REV_0100"}), "", 20},
      {600, Multi({"USBSTOR\\DiskOdd_Twin____1.00", "GenDisk"}), oddPath, 90},
  };
  m.drives = {
      {stickPath, 1, true}, {uasPath, 2, false}, {sataPath, 0, false}, {cdPath, 9, true},
      {slot0, 3, true},     {slot1, 4, true, 32 /* descriptor cut short */}, {oddPath, 5, true},
  };
  return m;
}

std::string Describe(const CADriveScanRecord& r) {
  char line[800];
  snprintf(line, sizeof(line), "%s #%d media %u usb %04X:%04X rev %X%s pci %04X:%04X rev %X sub %04X:%04X serial '%s'",
           r.name + 4, r.number, r.mediaKind, r.usb.vendorId & 0xFFFF, r.usb.productId & 0xFFFF, r.usb.revision,
           r.usbConflict ? " conflict" : "", r.pci.vendor & 0xFFFF, r.pci.device & 0xFFFF, r.pci.revision,
           r.pci.subsystemVendor & 0xFFFF, r.pci.subsystemDevice & 0xFFFF, r.serial);
  return line;
}

std::vector<std::string> Scan(FakeSystem system) {
  g_system = system;
  FakeTables tables;
  CADriveScanList* records = ScanDiskInterfaces(tables.setupDi, tables.cfgMgr, tables.files);
  std::vector<std::string> out;
  EXPECT_NE(records, nullptr);
  if (!records) return out;
  for (uint32_t i = 0; i < records->count; ++i) out.push_back(Describe((*records)[i]));
  MemDelete(records);
  EXPECT_EQ(g_system.handlesOpen, 0) << "every disk opened is closed";
  EXPECT_EQ(g_system.setsOpen, 0) << "every device list is destroyed";
  for (const std::string& u : g_system.unexpected) ADD_FAILURE() << "unexpected call: " << u;
  return out;
}

const std::vector<std::string> kMachineDrives = {
    "PhysicalDrive1 #1 media 2 usb 0781:5567 rev 100 pci 8086:A36D rev 10 sub 1043:8694 serial '4c530012345678'",
    "PhysicalDrive2 #2 media 1 usb 04E8:61F5 rev 100 pci 8086:A36D rev 10 sub 1043:8694 serial ''",
    "PhysicalDrive3 #3 media 2 usb 05E3:0751 rev 1414 pci 8086:A36D rev 10 sub 1043:8694 serial '000000000272'",
    "PhysicalDrive4 #4 media 0 usb 05E3:0751 rev 1414 pci 8086:A36D rev 10 sub 1043:8694 serial '000000000272'",
    "PhysicalDrive5 #5 media 2 usb FFFF:FFFF rev FFFFFFFF conflict pci 8086:A36D rev 10 sub 1043:8694 serial "
    "'aa11bb22cc33'",
};

TEST(ScanDiskInterfaces, StickUasDiskCardReaderAndAConflictOnASimulatedTree) {
  EXPECT_EQ(Scan(Machine()), kMachineDrives);
  EXPECT_EQ(g_system.opened.size(), 5u) << "neither the SATA disk nor the CD drive is opened";
}

TEST(ScanDiskInterfaces, TheNearestAncestorWinsInAnyListingOrder) {
  FakeSystem m = Machine();
  // A hub between the stick and the root hub, with a USB identity of its own.
  m.devices.push_back({55, Multi({"USB\\VID_05E3&PID_0608&REV_6060"}), "", 20});
  for (FakeDevice& d : m.devices)
    if (d.instance == 50) d.parent = 55;
  std::vector<DEVINST> order;
  for (const FakeDevice& d : m.devices) order.push_back(d.instance);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    m.allClassesOrder = order;
    if (pass == 1) std::reverse(m.allClassesOrder.begin(), m.allClassesOrder.end());
    if (pass == 2) std::sort(m.allClassesOrder.begin(), m.allClassesOrder.end());  // ancestors before their disks
    EXPECT_EQ(Scan(m), kMachineDrives);
  }
}

TEST(ScanDiskInterfaces, DisksThatCannotBeOpenedOrNumberedAreLeftOut) {
  struct Case {
    const char* what;
    void (*change)(FakeDrive&);
  } cases[] = {
      {"does not open", [](FakeDrive& d) { d.opens = false; }},
      {"no device number", [](FakeDrive& d) { d.numberBytes = 0; }},
      {"a short device number", [](FakeDrive& d) { d.numberBytes = 8; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem m = Machine();
    c.change(m.drives[0]);  // the stick
    std::vector<std::string> expected(kMachineDrives.begin() + 1, kMachineDrives.end());
    EXPECT_EQ(Scan(m), expected);
  }
  FakeSystem m = Machine();
  m.drives[0].queryFails = true;
  std::vector<std::string> drives = Scan(m);
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].substr(0, 26), "PhysicalDrive1 #1 media 0 ") << "a failed query leaves the media kind open";
}

TEST(ScanDiskInterfaces, FailingListsAndTablesGiveWhatWasFound) {
  FakeSystem m = Machine();
  m.allSetFails = true;
  std::vector<std::string> drives = Scan(m);
  ASSERT_EQ(drives.size(), 5u);
  EXPECT_EQ(drives[0],
            "PhysicalDrive1 #1 media 2 usb FFFF:FFFF rev FFFFFFFF pci FFFF:FFFF rev 0 sub FFFF:FFFF serial "
            "'4c530012345678'");
  m = Machine();
  m.diskSetFails = true;
  EXPECT_TRUE(Scan(m).empty());

  g_system = Machine();
  FakeTables tables;
  tables.cfgMgr.available = 0;
  CADriveScanList* records = ScanDiskInterfaces(tables.setupDi, tables.cfgMgr, tables.files);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->count, 0u);
  EXPECT_TRUE(g_system.opened.empty());
  MemDelete(records);
}

TEST(ScanDiskInterfaces, AParentLoopEndsTheChain) {
  FakeSystem m = Machine();
  for (FakeDevice& d : m.devices) {
    if (d.instance == 20) d.parent = 50;  // root hub and stick device name each other as parent
    if (d.instance == 80) d.parent = 500;  // the card reader names its own disk
  }
  std::vector<std::string> drives = Scan(m);
  ASSERT_EQ(drives.size(), 5u);
  EXPECT_EQ(drives[0],
            "PhysicalDrive1 #1 media 2 usb 0781:5567 rev 100 pci FFFF:FFFF rev 0 sub FFFF:FFFF serial "
            "'4c530012345678'");
  EXPECT_EQ(drives[2],
            "PhysicalDrive3 #3 media 2 usb 05E3:0751 rev 1414 pci FFFF:FFFF rev 0 sub FFFF:FFFF serial "
            "'000000000272'");
}

TEST(GetHardwareIds, TheMultiStringTerminatedInAReusedScratchBuffer) {
  g_system = Machine();
  FakeTables tables;
  CABuffer scratch;
  SP_DEVINFO_DATA device = {sizeof(device), {}, 0, 0};
  device.DevInst = 50;
  uint32_t length = 0;
  const char* ids = GetHardwareIds(tables.setupDi, kAllSet, &device, scratch, &length);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(std::string(ids, length), Multi({"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_0781&PID_5567"}));
  EXPECT_EQ(ids[length], '\0');
  const uint8_t* block = scratch.data;
  device.DevInst = 1;  // shorter ids: the block is kept
  ids = GetHardwareIds(tables.setupDi, kAllSet, &device, scratch, &length);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(scratch.data, block);
  EXPECT_EQ(std::string(ids, length), Multi({"HTREE\\ROOT\\0"}));
  device.DevInst = 12345;  // no such device: needed size 0
  EXPECT_EQ(GetHardwareIds(tables.setupDi, kAllSet, &device, scratch, &length), nullptr);
  CABuffer starved;
  device.DevInst = 50;
  MemFaultAfter(1, true);
  EXPECT_EQ(GetHardwareIds(tables.setupDi, kAllSet, &device, starved, &length), nullptr);
  MemFaultAfter(0);
}

BOOL WINAPI DetailFailsOtherwise(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD,
                                 PDWORD required, PSP_DEVINFO_DATA) {
  if (required) *required = 64;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

TEST(GetInterfaceDetail, ThePathFourBytesInOrNull) {
  g_system = Machine();
  FakeTables tables;
  CABuffer scratch;
  SP_DEVINFO_DATA device = {sizeof(device), {}, 0, 0};
  SP_DEVICE_INTERFACE_DATA data = {sizeof(data), {}, 0, 100};
  PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = GetInterfaceDetail(tables.setupDi, kDiskSet, &device, &data, scratch);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(detail->DevicePath) - scratch.data, 4);
  EXPECT_EQ(std::string(detail->DevicePath), g_system.devices[5].path);
  EXPECT_EQ(device.DevInst, 100u) << "the device record is filled";
  tables.setupDi.SetupDiGetDeviceInterfaceDetailA = DetailFailsOtherwise;
  EXPECT_EQ(GetInterfaceDetail(tables.setupDi, kDiskSet, &device, &data, scratch), nullptr);
}

// WMI as a second source: the stick again (upper-case serial), the short-descriptor slot with its
// media kind, a drive only WMI sees, and one it cannot pair.
CAWmiDriveList* FakeWmiScan() {
  CAWmiDriveList* list = MemNew<CAWmiDriveList>();
  if (!list) return nullptr;
  auto add = [&](int32_t number, int32_t vendor, int32_t product, const char* serial, uint32_t media) {
    CAWmiDriveRecord r;
    r.number = number;
    SetDriveName(r, number);
    r.usb.vendorId = vendor;
    r.usb.productId = product;
    r.mediaKind = media;
    StrCopyA(r.serial, serial, kDriveTextSize);
    list->Append(&r);
  };
  add(1, 0x0781, 0x5567, "4C530012345678", 2);
  add(4, 0x05E3, 0x0751, "000000000272", 2);
  add(7, 0x0951, 0x1642, "001cc0ec34a2bb4169a1", 2);
  add(0, -1, -1, "", 1);
  return list;
}
CAWmiDriveList* NoWmiList() { return nullptr; }

TEST(EnumUsbDrives, BothScansMergedOncePerDrive) {
  g_system = Machine();
  FakeTables tables;
  CADriveList list;
  ASSERT_TRUE(EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, FakeWmiScan));
  std::vector<std::string> got;
  for (uint32_t i = 0; i < list.count; ++i) {
    char line[400];
    snprintf(line, sizeof(line), "%s %04X:%04X rev %X media %u '%s'", list[i].name + 4, list[i].usb.vendorId,
             list[i].usb.productId, list[i].usb.revision, list[i].mediaKind, list[i].serial);
    got.push_back(line);
  }
  const std::vector<std::string> expected = {
      "PhysicalDrive1 0781:5567 rev 100 media 2 '4C530012345678'",
      "PhysicalDrive2 04E8:61F5 rev 100 media 1 ''",
      "PhysicalDrive3 05E3:0751 rev 1414 media 2 '000000000272'",
      "PhysicalDrive4 05E3:0751 rev 1414 media 2 '000000000272'",  // media kind from WMI
      "PhysicalDrive7 0951:1642 rev FFFFFFFF media 2 '001CC0EC34A2BB4169A1'",
  };
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, NoWmiList));
  EXPECT_EQ(list.count, 4u);
}

TEST(EnumUsbDrives, HeapFailuresAnywhereLoseDrivesButNoMemory) {
  g_system = Machine();
  FakeTables tables;
  for (uint32_t n = 1; n <= 60; ++n) {
    const int32_t before = MemLiveBlocks();
    {
      CADriveList list;
      MemFaultAfter(n);
      EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, FakeWmiScan);
      MemFaultAfter(0);
      EXPECT_LE(list.count, 5u);
    }
    EXPECT_EQ(MemLiveBlocks(), before) << "fault at allocation " << n;
    EXPECT_EQ(g_system.handlesOpen, 0);
    EXPECT_EQ(g_system.setsOpen, 0);
  }
  CADriveList list;
  MemFaultAfter(1, true);
  EXPECT_FALSE(EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, FakeWmiScan));
  MemFaultAfter(0);
  EXPECT_EQ(list.count, 0u);
}

// Wine lists no disk interfaces and has no USB classes in WMI: the real scans find nothing and fail nowhere.
TEST(UsbDrivesUnderWine, TheTablesBindOnTheSystemDllsOnly) {
  EXPECT_TRUE(GetSetupDiApi().available);
  EXPECT_TRUE(GetCfgMgrApi().available);
  EXPECT_EQ(&GetSetupDiApi(), &GetSetupDiApi()) << "one process-wide table";
  CVSetupDiApi missing("setupkit-no-such-setupapi.dll");
  EXPECT_FALSE(missing.available);
  EXPECT_EQ(missing.SetupDiGetClassDevsA, nullptr);
  // kernel32 has none of the functions: the lookup stops at the first.
  CVCfgMgrApi wrong("kernel32.dll");
  EXPECT_FALSE(wrong.available);
  EXPECT_EQ(wrong.CM_Get_Parent, nullptr);
}

TEST(UsbDrivesUnderWine, TheRealScansRunEndToEnd) {
  CADriveScanList* setup = ScanDiskInterfaces();
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->count, 0u) << "Wine's Setup API lists no disks";
  MemDelete(setup);

  CAWmiScanRows rows;
  EXPECT_TRUE(GatherWmiScanRows(rows)) << "Wine answers the disk query";
  EXPECT_GT(rows.disks.count, 0u) << "Wine's Win32_DiskDrive has disks";
  EXPECT_EQ(rows.hubs.count, 0u);
  EXPECT_EQ(rows.controllers.count, 0u);
  CAWmiDriveList* wmi = ScanWmiDiskDrives();
  ASSERT_NE(wmi, nullptr);
  for (uint32_t i = 0; i < wmi->count; ++i) {
    const CAWmiDriveRecord& r = (*wmi)[i];
    SCOPED_TRACE(r.pnpDeviceId);
    EXPECT_GE(r.number, 0);
    EXPECT_NE(r.pnpDeviceId[0], '\0');
    EXPECT_EQ(r.usb.vendorId, -1);
    EXPECT_EQ(r.controller[0], '\0');
    EXPECT_NE(r.mediaKind, 0u) << r.name;
  }
  MemDelete(wmi);

  CADriveList list;
  EXPECT_TRUE(EnumUsbDrives(list));
  EXPECT_EQ(list.count, 0u);
}

}  // namespace

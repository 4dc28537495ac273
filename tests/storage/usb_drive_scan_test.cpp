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
#include "code_page_fake.h"
#include "heap_faults.h"
#include "storage/wmi_drives.h"
#include "storage/wmi_rows.h"
#include "wmi/fake_wmi.h"
#include "wmi/wmi_client.h"

namespace {

const GUID kDiskClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const HDEVINFO kDiskSet = reinterpret_cast<HDEVINFO>(0x5E70001);
const HDEVINFO kAllSet = reinterpret_cast<HDEVINFO>(0x5E70002);
// Drive i of g_system.drives is opened as handle 0x7D000 + i, so the third drive is 0x7D002.
// DriveOf subtracts the base again to find it.
const uintptr_t kFirstDriveHandle = 0x7D000;

// Builds the double-terminated form of a registry multi-string: {"A", "B"} becomes A, 0, B, 0, 0,
// which is 5 bytes. The std::string keeps the zeros inside it, so its size() is the byte count
// that FakeGetProperty reports.
std::string Multi(std::initializer_list<const char*> strings) {
  std::string out;
  for (const char* s : strings) {
    out += s;
    out += '\0';
  }
  return out + '\0';
}

// One node of the simulated tree. Nodes refer to each other by instance number and not by
// position, so tests may append nodes or change a parent freely, as long as the numbers stay
// unique and differ from 0.
struct FakeDevice {
  DEVINST instance;
  std::string ids;   // SPDRP_HARDWAREID; empty: the device has none
  std::string path;  // the disk interface path; empty: no disk interface
  DEVINST parent;    // 0: the top of the tree
  // Whether the node registered a device interface of any class (a disk, a USB device or hub, a
  // host controller): only those are in the list of present interfaces of all classes.
  bool registersInterface = true;
};

// What a disk answers to the two control requests.
struct FakeDrive {
  // The key by which FakeCreateFileA finds the drive. It is compared exactly, so it has to be the
  // same string as the path of the device.
  std::string path;
  int32_t number;
  bool removable;
  // The length the property query claims to have returned. The answer's own Size byte stays 40, so
  // 32 simulates a descriptor that was cut short, and its media kind is then expected to be 0.
  uint32_t descriptorBytes = 40;
  // 0 makes the device number request fail, while 8 makes it succeed with too few bytes. Both must
  // leave the drive out of the list.
  uint32_t numberBytes = 12;
  bool opens = true;
  bool queryFails = false;
};

// Holds the machine to be simulated together with the log of what the scan did to it. Assigning a
// fresh value to g_system therefore also resets the counters.
struct FakeSystem {
  std::vector<FakeDevice> devices;
  std::vector<DEVINST> allClassesOrder;  // empty: the order of devices
  std::vector<FakeDrive> drives;
  bool diskSetFails = false;
  bool allSetFails = false;
  // What the scan did.
  std::map<std::string, int> opened;
  std::map<DEVINST, int> ancestorReads;  // hardware ids read from the list of all classes
  // Goes up with each successful open and down with each close. A handle closed twice gives -1, so
  // the comparison with 0 catches that as well as a handle left open.
  int handlesOpen = 0;
  int setsOpen = 0;
  std::vector<std::string> unexpected;

  // The pointer leads into the devices vector and lasts until that vector changes. An unknown
  // number gives nullptr, and so does 0, which no node uses.
  const FakeDevice* Device(DEVINST instance) const {
    for (const FakeDevice& d : devices)
      if (d.instance == instance) return &d;
    return nullptr;
  }
  // Gives the members of a set in the order the enumeration shows them. The disk set holds the
  // nodes with a path; any other handle is treated as the list of all classes, where
  // allClassesOrder, if filled, sets the order and numbers without a node are dropped.
  std::vector<DEVINST> Listed(HDEVINFO set) const {
    std::vector<DEVINST> out;
    if (set == kDiskSet) {
      for (const FakeDevice& d : devices)
        if (!d.path.empty()) out.push_back(d.instance);
    } else if (!allClassesOrder.empty()) {
      for (DEVINST i : allClassesOrder)
        if (Device(i) && Device(i)->registersInterface) out.push_back(i);
    } else {
      for (const FakeDevice& d : devices)
        if (d.registersInterface) out.push_back(d.instance);
    }
    return out;
  }
};
// The API callbacks have no parameter for a context, so the machine has to be global. Each test
// assigns it before it calls into the scan.
FakeSystem g_system;

// Accepts two requests. Flags 0x12 are DIGCF_PRESENT and DIGCF_DEVICEINTERFACE for the disk class;
// 0x16 adds DIGCF_ALLCLASSES and goes with no class at all. Anything else is noted and fails.
HDEVINFO WINAPI FakeGetClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
  if (enumerator || parent) g_system.unexpected.push_back("class devs with an enumerator or window");
  if (classGuid && IsEqualGUID(*classGuid, kDiskClass) && flags == 0x12) {
    // A failed list returns before setsOpen rises. If the scan still destroyed it, the handle
    // would be noted as unknown and the count would end at -1.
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

// The record sizes the Setup API checks in cbSize, as the system has them: its records are packed
// to 1 byte in 32-bit code and to 8 in 64-bit code, where the device and interface records also
// carry a pointer-sized Reserved field and the detail record rounds up to 8 bytes.
#ifdef _WIN64
const DWORD kDeviceRecordSize = 32, kInterfaceRecordSize = 32, kDetailRecordSize = 8;
#else
// 4 bytes of cbSize, 16 of the GUID, 4 of the instance or flags and 4 of Reserved make 28. The
// detail record is cbSize and one character of the path, 4 + 1 = 5.
const DWORD kDeviceRecordSize = 28, kInterfaceRecordSize = 28, kDetailRecordSize = 5;
#endif

// The caller counts index up from 0 until the call fails with ERROR_NO_MORE_ITEMS. A record
// without the right cbSize fails too, but without setting an error, and is noted.
BOOL WINAPI FakeEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device) {
  if (!device || device->cbSize != kDeviceRecordSize) {
    g_system.unexpected.push_back("device record without cbSize " + std::to_string(kDeviceRecordSize));
    return FALSE;
  }
  const std::vector<DEVINST> listed = g_system.Listed(set);
  if (index >= listed.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  // Only the instance is filled in. The class GUID and Reserved keep what the caller put there, so
  // the scan gets nothing else about the device from this call.
  device->DevInst = listed[index];
  return TRUE;
}

// Follows the two-step protocol of the Setup API: a call without a buffer fails with
// ERROR_INSUFFICIENT_BUFFER and gives the needed size, and a second call with that much room
// copies the ids.
BOOL WINAPI FakeGetProperty(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer,
                            DWORD size, PDWORD required) {
  if (property != 1 || type) g_system.unexpected.push_back("property other than the hardware ids");
  // Only calls with a buffer count, so the size question before them does not make one read look
  // like two. Reads through the disk set are left out, as the count is about ancestors shared
  // between disks.
  if (set == kAllSet && buffer) ++g_system.ancestorReads[device->DevInst];
  const FakeDevice* d = g_system.Device(device->DevInst);
  // A node without ids, or an unknown one, reports size 0 and ERROR_INVALID_DATA. That error
  // differs from the one for a small buffer, so a caller can tell that asking again with more room
  // is pointless.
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

// Each disk has exactly one disk interface, so only member 0 may be asked for. A request off that
// pattern is noted, yet still answered, so the scan goes on and the test can show its other
// results too.
BOOL WINAPI FakeEnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass, DWORD member,
                               PSP_DEVICE_INTERFACE_DATA data) {
  if (set != kDiskSet || !interfaceClass || !IsEqualGUID(*interfaceClass, kDiskClass) || member != 0 ||
      data->cbSize != kInterfaceRecordSize)
    g_system.unexpected.push_back("interface enumeration off the disk class");
  const FakeDevice* d = g_system.Device(device->DevInst);
  if (!d || d->path.empty()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->Flags = SPINT_ACTIVE;
  // Reserved belongs to the API and callers hand it back unchanged. Here it carries the instance
  // number, by which FakeGetDetail finds the device again.
  data->Reserved = d->instance;
  return TRUE;
}

BOOL WINAPI FakeGetDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                          DWORD size, PDWORD required, PSP_DEVINFO_DATA device) {
  const FakeDevice* d = g_system.Device(static_cast<DEVINST>(data->Reserved));
  if (!d) return FALSE;
  // 4 bytes of cbSize, the path and its terminator: a path of 10 characters needs 15 bytes. The
  // padding of the 64-bit record is not counted.
  const DWORD needed = static_cast<DWORD>(4 + d->path.size() + 1);
  if (required) *required = needed;
  if (!detail || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // cbSize has to be the fixed record size and not the length of the buffer. It is checked only
  // after the room is found sufficient, since the size question passes no record at all.
  if (detail->cbSize != kDetailRecordSize) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  memcpy(detail->DevicePath, d->path.c_str(), d->path.size() + 1);
  if (device) device->DevInst = d->instance;
  return TRUE;
}

// The top node, with parent 0, and an unknown node both give CR_NO_SUCH_DEVNODE, which ends the
// climb. The output is not written then.
CONFIGRET WINAPI FakeGetParent(PDEVINST parent, DEVINST device, ULONG flags) {
  if (flags) g_system.unexpected.push_back("CM_Get_Parent with flags");
  const FakeDevice* d = g_system.Device(device);
  if (!d || !d->parent) return CR_NO_SUCH_DEVNODE;
  *parent = d->parent;
  return CR_SUCCESS;
}

// The identity of a disk is found by climbing from it, so a step downwards is noted as unexpected.
// The function is still set in the table, which keeps such a call from going through a null
// pointer.
CONFIGRET WINAPI FakeGetChild(PDEVINST, DEVINST, ULONG) {
  g_system.unexpected.push_back("CM_Get_Child");
  return CR_FAILURE;
}

// The subtraction is unsigned, so a handle below the base wraps to a huge index and fails the same
// bound check as one above the range. One comparison thus covers both, and nullptr means a handle
// that is not simulated.
FakeDrive* DriveOf(HANDLE handle) {
  const uintptr_t index = reinterpret_cast<uintptr_t>(handle) - kFirstDriveHandle;
  return index < g_system.drives.size() ? &g_system.drives[index] : nullptr;
}

// The open is counted before its outcome is known, so refused disks appear in opened as well. A
// drive whose opens flag is false falls through to ERROR_FILE_NOT_FOUND as if its path did not
// exist.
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

// Keeps the low byte of each character, which is enough for the plain ASCII paths of these tests.
// Passing the call on makes both entry points share the counting and the checks.
HANDLE WINAPI FakeCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
  std::string narrow;
  for (; *path; ++path) narrow += static_cast<char>(*path);
  return FakeCreateFileA(narrow.c_str(), access, share, security, disposition, flags, templateFile);
}

// The file table is otherwise the Win32 one, so handles that are not simulated are closed for real
// and leave the count alone.
BOOL WINAPI FakeCloseHandle(HANDLE handle) {
  if (!DriveOf(handle)) return CloseHandle(handle);
  --g_system.handlesOpen;
  return TRUE;
}

// Answers the two control codes the scan needs, from the drive behind the handle. Any other code
// is noted and fails.
BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped) {
  FakeDrive* drive = DriveOf(handle);
  if (!drive || overlapped) return FALSE;
  uint8_t* bytes = static_cast<uint8_t*>(out);
  if (code == 0x002D1080) {  // IOCTL_STORAGE_GET_DEVICE_NUMBER
    // This request takes no input and fills three 32-bit values, hence the 12 bytes of room.
    if (in || inSize || outSize < 12) g_system.unexpected.push_back("device number request of another shape");
    if (drive->numberBytes == 0) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    // The fields are device type, device number and partition number. With numberBytes 8 the
    // number itself is delivered but the answer is incomplete, and the scan is expected to reject
    // it all the same.
    const int32_t answer[3] = {7 /* FILE_DEVICE_DISK */, drive->number, -1};
    memcpy(bytes, answer, drive->numberBytes < 12 ? drive->numberBytes : 12);
    *returned = drive->numberBytes;
    return TRUE;
  }
  if (code == 0x002D1400) {  // IOCTL_STORAGE_QUERY_PROPERTY
    // Property id 0 is the device property and query type 0 the standard query. With the padded
    // extra byte behind these two 32-bit values the request is 12 zero bytes.
    const uint8_t standardDeviceQuery[12] = {};
    if (inSize != 12 || memcmp(in, standardDeviceQuery, 12) != 0 || outSize < 512)
      g_system.unexpected.push_back("property query of another shape");
    if (drive->queryFails) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    // Clears only as many bytes as the answer claims. What lies beyond keeps the caller's content,
    // as it would after a short answer from a driver.
    memset(bytes, 0, drive->descriptorBytes);
    bytes[0] = 1;   // Version
    bytes[4] = 40;  // Size
    // The removable flag is byte 10 of the descriptor, so it is written only if the answer reaches
    // that far. With 32 bytes it is present, and the scan must still not use it.
    if (drive->descriptorBytes > 10) bytes[10] = drive->removable ? 1 : 0;
    *returned = drive->descriptorBytes;
    return TRUE;
  }
  g_system.unexpected.push_back("control code " + std::to_string(code));
  return FALSE;
}

// Stand-in tables: built on no DLL, their functions set by hand.
struct FakeTables {
  // The library name matches no DLL, so the constructor leaves the table unavailable and its
  // functions null. If the scan starts to use a further function, it has to be set in the
  // constructor below, or the call goes through a null pointer.
  CVSetupDiApi setupDi{"setupkit-no-such-setupapi.dll"};
  CVCfgMgrApi cfgMgr{"setupkit-no-such-cfgmgr32.dll"};
  // Starts from the Win32 table, and only the four calls replaced below are simulated. Another
  // file call added to the scan would reach the system.
  CWFileApi files = Win32FileApi();

  FakeTables() {
    setupDi.SetupDiGetClassDevsA = FakeGetClassDevs;
    setupDi.SetupDiDestroyDeviceInfoList = FakeDestroyList;
    setupDi.SetupDiEnumDeviceInfo = FakeEnumDeviceInfo;
    setupDi.SetupDiEnumDeviceInterfaces = FakeEnumInterfaces;
    setupDi.SetupDiGetDeviceInterfaceDetailA = FakeGetDetail;
    setupDi.SetupDiGetDeviceRegistryPropertyA = FakeGetProperty;
    // The failed load left this at 0, and the scan gives an empty list when a table is not
    // available. It therefore has to be set by hand once the functions are in place.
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

// Puts the device namespace prefix before the middle part and the class GUID behind it. The middle
// keeps the form of Windows, enumerator#device#instance, from which the scan reads the serial.
std::string Path(const char* prefix) { return std::string("\\\\?\\") + prefix + kDiskGuid; }

// Node 1 is the root, 10 the USB controller, 20 its root hub and 11 the SATA controller; the USB
// devices hang on 20 and the disks on them. Tests change the returned copy, so none of them
// affects another.
FakeSystem Machine() {
  FakeSystem m;
  const std::string stickPath = Path("usbstor#disk&ven_sandisk&prod_cruzer_blade&rev_1.00#4c530012345678&0");
  const std::string uasPath = Path("scsi#disk&ven_samsung&prod_portable_ssd_t5#7&1c8b7b1&0&000000");
  const std::string sataPath = Path("scsi#disk&ven_wdc&prod_wd10ezex-08wn4a0#4&2d5a3d8e&0&000000");
  const std::string cdPath = Path("usbstor#cdrom&ven_hl-dt-st&prod_dvdram_gp57eb40&rev_pr00#kz3e6hh5241&0");
  // The two slots share the serial of their reader and differ only in the ending &0 or &1. The
  // scan has to drop that ending, so both drives show 000000000272.
  const std::string slot0 = Path("usbstor#disk&ven_generic-&prod_sd_mmc&rev_1.00#000000000272&0");
  const std::string slot1 = Path("usbstor#disk&ven_generic-&prod_ms_ms-pro&rev_1.00#000000000272&1");
  const std::string oddPath = Path("usbstor#disk&ven_odd&prod_twin&rev_1.00#aa11bb22cc33&0");
  // Node 90 names two products, 5567 and 5581, and so gives its disk a USB conflict instead of an
  // identity. The order matters to tests that rely on positions: the stick's disk, instance 100,
  // is entry 5.
  m.devices = {
      {1, Multi({"HTREE\\ROOT\\0"}), "", 0, false},
      {10, Multi({kController, "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043", "PCI\\VEN_8086&DEV_A36D&CC_0C0330",
                  "PCI\\VEN_8086&DEV_A36D&CC_0C03"}),
       "", 1},
      {11, Multi({"PCI\\VEN_8086&DEV_A352&SUBSYS_86941043&REV_10", "PCI\\VEN_8086&DEV_A352&CC_010601"}), "", 1,
       false},  // the SATA controller registers no interface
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
      {300, Multi({"SCSI\\DiskWDC_WD10EZEX-08WN4A0_01.01A01", "SCSI\\DiskWDC_WD10EZEX-08WN4A0_", "SCSI\\DiskWDC_____",
                   "SCSI\\WDC_WD10EZEX-08WN4A0_0", "WDC_WD10EZEX-08WN4A0_0", "GenDisk"}),
       sataPath, 11},
      {70, Multi({"USB\\VID_152E&PID_2571&REV_0100"}), "", 20},
      {400, Multi({"USBSTOR\\CdRomHL-DT-ST_DVDRAM_GP57EB40_PR00", "USBSTOR\\CdRomHL-DT-ST_", "GenCdRom"}), cdPath, 70},
      {80, Multi({"USB\\VID_05E3&PID_0751&REV_1414", "USB\\VID_05E3&PID_0751"}), "", 20},
      {500, Multi({"USBSTOR\\DiskGeneric-SD_MMC__________1.00", "GenDisk"}), slot0, 80},
      {501, Multi({"USBSTOR\\DiskGeneric-MS_MS-Pro_______1.00", "GenDisk"}), slot1, 80},
      {90, Multi({"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_0781&PID_5581&REV_0100"}), "", 20},
      {600, Multi({"USBSTOR\\DiskOdd_Twin____1.00", "GenDisk"}), oddPath, 90},
  };
  // Entry 0 is the stick, which later tests change by that position. The CD drive has an entry
  // too, so an attempt to open it would succeed and show in the count of opened paths.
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

// Takes the machine by value and copies it into g_system, so the counters start from zero and the
// caller's tree stays unchanged. Every run through here is also checked for leaks and unexpected
// calls.
std::vector<std::string> Scan(FakeSystem system) {
  g_system = system;
  FakeTables tables;
  CADriveScanList* records = ScanDiskInterfaces(tables.setupDi, tables.cfgMgr, tables.files);
  std::vector<std::string> out;
  // The fatal ASSERT macros need a function that returns void, so the null case is reported with
  // EXPECT and left by hand.
  EXPECT_NE(records, nullptr);
  if (!records) return out;
  for (uint32_t i = 0; i < records->count; ++i) out.push_back(Describe((*records)[i]));
  // The caller owns the returned list and releases it with MemDelete. The texts in out are copies
  // and remain usable.
  MemDelete(records);
  EXPECT_EQ(g_system.handlesOpen, 0) << "every disk opened is closed";
  EXPECT_EQ(g_system.setsOpen, 0) << "every device list is destroyed";
  for (const std::string& u : g_system.unexpected) ADD_FAILURE() << "unexpected call: " << u;
  return out;
}

// The records come in the order of the disks in the tree, not sorted by number. As an example of
// the ids, SUBSYS_86941043 holds the device first and the vendor second, so it reads as sub
// 1043:8694.
const std::vector<std::string> kMachineDrives = {
    "PhysicalDrive1 #1 media 2 usb 0781:5567 rev 100 pci 8086:A36D rev 10 sub 1043:8694 serial '4c530012345678'",
    "PhysicalDrive2 #2 media 1 usb 04E8:61F5 rev 100 pci 8086:A36D rev 10 sub 1043:8694 serial ''",
    // The SATA disk: opened, but no USB ancestor; its controller registers no interface, so no PCI identity either.
    "PhysicalDrive0 #0 media 1 usb FFFF:FFFF rev FFFFFFFF pci FFFF:FFFF rev 0 sub FFFF:FFFF serial ''",
    "PhysicalDrive3 #3 media 2 usb 05E3:0751 rev 1414 pci 8086:A36D rev 10 sub 1043:8694 serial '000000000272'",
    "PhysicalDrive4 #4 media 0 usb 05E3:0751 rev 1414 pci 8086:A36D rev 10 sub 1043:8694 serial '000000000272'",
    "PhysicalDrive5 #5 media 2 usb FFFF:FFFF rev FFFFFFFF conflict pci 8086:A36D rev 10 sub 1043:8694 serial "
    "'aa11bb22cc33'",
};

TEST(ScanDiskInterfaces, StickUasDiskCardReaderAndAConflictOnASimulatedTree) {
  EXPECT_EQ(Scan(Machine()), kMachineDrives);
  // Seven nodes have a disk interface path: 100, 200, 300, 400, 500, 501 and 600. Without the CD
  // drive, 400, six remain, and the map has one key for each path.
  EXPECT_EQ(g_system.opened.size(), 6u) << "the SATA disk (a SCSI disk since Windows 8) is opened, the CD drive not";
  for (const auto& reads : g_system.ancestorReads)
    EXPECT_EQ(reads.second, 1) << "hardware ids of device " << reads.first << " read once per scan";
  // count() on a map only tells that the key exists. With the loop above it means that node 80 was
  // read, and read once, although disks 500 and 501 both climb through it.
  EXPECT_EQ(g_system.ancestorReads.count(80), 1u) << "the card reader, ancestor of two disks";
}

TEST(ScanDiskInterfaces, TheNearestAncestorWinsInAnyListingOrder) {
  FakeSystem m = Machine();
  // A hub between the stick and the root hub, with a USB identity of its own.
  m.devices.push_back({55, Multi({"USB\\VID_05E3&PID_0608&REV_6060"}), "", 20});
  // The climb from the stick's disk now runs 100, 50, 55, 20, 10, 1. Node 55 carries 05E3:0608, so
  // the unchanged expected list shows that the scan stops at 50 for the USB identity but still
  // goes on to the controller.
  for (FakeDevice& d : m.devices)
    if (d.instance == 50) d.parent = 55;
  std::vector<DEVINST> order;
  for (const FakeDevice& d : m.devices) order.push_back(d.instance);
  // Pass 0 lists the added hub last, pass 1 reverses that, and pass 2 sorts by instance number.
  // The scan must look ancestors up by instance and not depend on having met them earlier in the
  // list.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    m.allClassesOrder = order;
    if (pass == 1) std::reverse(m.allClassesOrder.begin(), m.allClassesOrder.end());
    if (pass == 2) std::sort(m.allClassesOrder.begin(), m.allClassesOrder.end());  // ancestors before their disks
    EXPECT_EQ(Scan(m), kMachineDrives);
  }
}

// Without a device number a disk has no PhysicalDrive name, so it is dropped as a whole. The other
// five records must stay as they were and in the same order.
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
  // The property query supplies only the media kind. Its failure must therefore keep the drive in
  // the list, unlike a failed open or a failed number request.
  m.drives[0].queryFails = true;
  std::vector<std::string> drives = Scan(m);
  ASSERT_FALSE(drives.empty());
  // 26 characters reach to the blank behind the media kind, so the comparison ends before the ids.
  EXPECT_EQ(drives[0].substr(0, 26), "PhysicalDrive1 #1 media 0 ") << "a failed query leaves the media kind open";
}

TEST(ScanDiskInterfaces, FailingListsAndTablesGiveWhatWasFound) {
  FakeSystem m = Machine();
  // Without the list of all classes no ancestor can be read, so the USB and PCI identities are
  // lost. Number and media kind come from the disk itself and the serial from its path, so they
  // remain.
  m.allSetFails = true;
  std::vector<std::string> drives = Scan(m);
  ASSERT_EQ(drives.size(), 6u);
  EXPECT_EQ(drives[0],
            "PhysicalDrive1 #1 media 2 usb FFFF:FFFF rev FFFFFFFF pci FFFF:FFFF rev 0 sub FFFF:FFFF serial "
            "'4c530012345678'");
  // Starts from a new machine, so the failure set above does not carry over. Without the disk list
  // the result is an empty list and not null, which Scan checks as well.
  m = Machine();
  m.diskSetFails = true;
  EXPECT_TRUE(Scan(m).empty());

  // Scan builds its own tables, so this case calls the scan directly. An unavailable table must
  // end it before any disk is opened.
  g_system = Machine();
  FakeTables tables;
  tables.cfgMgr.available = 0;
  CADriveScanList* records = ScanDiskInterfaces(tables.setupDi, tables.cfgMgr, tables.files);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->count, 0u);
  EXPECT_TRUE(g_system.opened.empty());
  MemDelete(records);
}

// With node 20 pointing back to 50, the climb from disk 100 would go 50, 20, 50 without end. The
// stick keeps the USB identity met before the loop, but node 10 is out of reach, so the PCI fields
// stay unknown. The card reader and its own disk loop in the same way.
TEST(ScanDiskInterfaces, AParentLoopEndsTheChain) {
  FakeSystem m = Machine();
  for (FakeDevice& d : m.devices) {
    if (d.instance == 20) d.parent = 50;  // root hub and stick device name each other as parent
    if (d.instance == 80) d.parent = 500;  // the card reader names its own disk
  }
  std::vector<std::string> drives = Scan(m);
  ASSERT_EQ(drives.size(), 6u);
  EXPECT_EQ(drives[0],
            "PhysicalDrive1 #1 media 2 usb 0781:5567 rev 100 pci FFFF:FFFF rev 0 sub FFFF:FFFF serial "
            "'4c530012345678'");
  EXPECT_EQ(drives[3],
            "PhysicalDrive3 #3 media 2 usb 05E3:0751 rev 1414 pci FFFF:FFFF rev 0 sub FFFF:FFFF serial "
            "'000000000272'");
}

// Calls the helper directly, with one scratch buffer passed from call to call. The returned text
// lies in that buffer, so the next call overwrites it and each result is checked first.
TEST(GetHardwareIds, TheMultiStringTerminatedInAReusedScratchBuffer) {
  g_system = Machine();
  FakeTables tables;
  CABuffer scratch;
  SP_DEVINFO_DATA device = {sizeof(device), {}, 0, 0};
  device.DevInst = 50;
  uint32_t length = 0;
  const char* ids = GetHardwareIds(tables.setupDi, kAllSet, &device, scratch, &length);
  ASSERT_NE(ids, nullptr);
  // The length counts the terminators of the multi-string, both the one behind each id and the
  // final one. The next line checks one more zero behind them, which keeps a reader within bounds
  // even if the stored ids lack their own end.
  EXPECT_EQ(std::string(ids, length), Multi({"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_0781&PID_5567"}));
  EXPECT_EQ(ids[length], '\0');
  // The address of the block tells whether the next call allocates: the 14 bytes of node 1 fit
  // into the room made for node 50, so it must stay the same.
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
  // The new buffer has no block yet, so its first allocation fails and null must come back.
  // MemFaultAfter(0) ends the fault again, or later allocations would be affected.
  MemFaultAfter(1, true);
  EXPECT_EQ(GetHardwareIds(tables.setupDi, kAllSet, &device, starved, &length), nullptr);
  MemFaultAfter(0);
}

// Gives a needed size of 64 together with an error other than ERROR_INSUFFICIENT_BUFFER.
// GetInterfaceDetail must go by the error and not take a size alone as leave to ask again.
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
  // The last field is Reserved; the value 100 leads FakeGetDetail to the stick's disk, as if
  // FakeEnumInterfaces had filled the record.
  SP_DEVICE_INTERFACE_DATA data = {sizeof(data), {}, 0, 100};
  PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = GetInterfaceDetail(tables.setupDi, kDiskSet, &device, &data, scratch);
  ASSERT_NE(detail, nullptr);
  // The path starts right behind the 4 bytes of cbSize, whatever the size of the whole record. The
  // detail lies inside scratch, so it must be used before the buffer is filled again.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(detail->DevicePath) - scratch.data, 4);
  // Entry 5 of the machine is instance 100, the same device the interface record names.
  EXPECT_EQ(std::string(detail->DevicePath), g_system.devices[5].path);
  EXPECT_EQ(device.DevInst, 100u) << "the device record is filled";
  tables.setupDi.SetupDiGetDeviceInterfaceDetailA = DetailFailsOtherwise;
  EXPECT_EQ(GetInterfaceDetail(tables.setupDi, kDiskSet, &device, &data, scratch), nullptr);
}

// WMI as a second source: the stick again (upper-case serial), the short-descriptor slot with its
// media kind, a drive only WMI sees, and one it cannot pair.
CAWmiDriveList* FakeWmiScan(CAWmiOutcome*) {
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
// WMI that did not answer in time: no records, and the outcome says so.
CAWmiDriveList* NoWmiList(CAWmiOutcome* outcome) {
  *outcome = kWmiTimedOut;
  return nullptr;
}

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
  CAWmiOutcome outcome = kWmiAnswered;
  EXPECT_TRUE(EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, FakeWmiScan, &outcome));
  EXPECT_EQ(outcome, kWmiAnswered);
  EXPECT_TRUE(EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, NoWmiList, &outcome));
  EXPECT_EQ(list.count, 4u) << "the Setup API scan's drives stay listed";
  EXPECT_EQ(outcome, kWmiTimedOut);
}

TEST(EnumUsbDrives, HeapFailuresAnywhereLoseDrivesButNoMemory) {
  g_system = Machine();
  FakeTables tables;
  // A drive whose two USB ancestors conflict has no identity, also when another ancestor's ids
  // could not be read: a failure loses drives, it never names one.
  ForEachHeapFault([&](HeapFault& fault) {
    const int32_t before = MemLiveBlocks();
    {
      CADriveList list;
      fault.Arm();
      EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, FakeWmiScan);
      fault.Disarm();
      EXPECT_LE(list.count, 5u);
    }
    EXPECT_EQ(MemLiveBlocks(), before);
    EXPECT_EQ(g_system.handlesOpen, 0);
    EXPECT_EQ(g_system.setsOpen, 0);
  });
  CADriveList list;
  MemFaultAfter(1, true);
  EXPECT_FALSE(EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, FakeWmiScan));
  MemFaultAfter(0);
  EXPECT_EQ(list.count, 0u);
}

// ---- Simulated machines as Windows 10 and 11 describe them ----
//
// Each machine is its device tree (the nodes that registered a device interface are the ones the
// list of all classes holds), the answers of its disks, and what WMI says of it; each must give
// its USB drive list from both scans and from WMI alone.

const char kXhciIds[] = "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10";
const char kRootHubDevice[] = "USB\\ROOT_HUB30\\4&2B8E0B4&0&0";

// Keeps two descriptions of one machine, the device tree for the Setup API and the rows for WMI. A
// builder has to enter a device in both with matching ids, numbers and serials, or the two scans
// describe different machines and their merge proves nothing.
struct SimMachine {
  FakeSystem tree;
  WmiMachine wmi;

  // The node gets an empty path, so it is found in the list of all classes, if it registers an
  // interface, and never in the disk set. Returning the object allows calls to be chained.
  SimMachine& Node(DEVINST id, DEVINST parent, std::string ids, bool registersInterface = true) {
    tree.devices.push_back({id, std::move(ids), "", parent, registersInterface});
    return *this;
  }
  // A disk: its hardware ids, the middle of its interface path, its number and removable flag.
  SimMachine& Disk(DEVINST id, DEVINST parent, std::string ids, const char* pathBody, int32_t number, bool removable) {
    // One string serves both the device and its drive, because the open succeeds only if the path
    // matches character for character.
    const std::string path = Path(pathBody);
    tree.devices.push_back({id, std::move(ids), path, parent, true});
    // The remaining fields keep their defaults: the disk opens and gives complete answers of 40
    // and 12 bytes.
    tree.drives.push_back({path, number, removable});
    return *this;
  }
};

// A desktop: an xHCI controller with its root hub, and a SATA disk 0 on the chipset's controller,
// which Windows 8 and later name as a SCSI disk and Windows 7 as an IDE one; since Windows 8 an
// NVMe disk 5 as well.
void Desktop(SimMachine& m, bool windows7 = false) {
  // The numbers 1, 10, 11 and 20 are fixed points for the other builders, which hang their devices
  // on root hub 20. Desktop must therefore be called first.
  m.Node(1, 0, Multi({"HTREE\\ROOT\\0"}), false);
  m.Node(10, 1, Multi({kXhciIds, "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043", "PCI\\VEN_8086&DEV_A36D&CC_0C0330"}));
  m.Node(11, 1, Multi({"PCI\\VEN_8086&DEV_A352&SUBSYS_86941043&REV_10", "PCI\\VEN_8086&DEV_A352&CC_010601"}), false);
  m.Node(20, 10, Multi({"USB\\ROOT_HUB30&VID8086&PIDA36D&REV0010", "USB\\ROOT_HUB30&VID8086&PIDA36D", "USB\\ROOT_HUB30"}));
  if (windows7) {
    m.Disk(300, 11, Multi({"IDE\\DiskWDC_WD10EZEX-08WN4A0_01.01A01", "IDE\\WDC_WD10EZEX-08WN4A0_01.01A01", "GenDisk"}),
           "ide#diskwdc_wd10ezex-08wn4a0_01.01a01#5&1a2b3c4d&0&0.0.0", 0, false);
    m.wmi.Disk(0, "IDE\\DISKWDC_WD10EZEX-08WN4A0_01.01A01\\5&1A2B3C4D&0&0.0.0", "Fixed hard disk media");
  } else {
    m.Disk(300, 11,
           Multi({"SCSI\\DiskWDC_WD10EZEX-08WN4A0_01.01A01", "SCSI\\DiskWDC_WD10EZEX-08WN4A0_", "SCSI\\DiskWDC_____",
                  "SCSI\\WDC_WD10EZEX-08WN4A0_0", "WDC_WD10EZEX-08WN4A0_0", "GenDisk"}),
           "scsi#disk&ven_wdc&prod_wd10ezex-08wn4a0#4&2d5a3d8e&0&000000", 0, false);
    // WMI gives the same instance in upper case and with backslashes where the interface path has
    // # signs. The path also ends in the class GUID, which WMI does not show.
    m.wmi.Disk(0, "SCSI\\DISK&VEN_WDC&PROD_WD10EZEX-08WN4A0\\4&2D5A3D8E&0&000000", "Fixed hard disk media");
    // An NVMe system disk, drive 5: a SCSI disk too, on a controller without an interface.
    m.Node(12, 1, Multi({"PCI\\VEN_144D&DEV_A808&SUBSYS_A801144D&REV_00", "PCI\\VEN_144D&DEV_A808&CC_010802"}), false);
    m.Disk(310, 12,
           Multi({"SCSI\\DiskNVMe____Samsung_SSD_970_2B2Q", "SCSI\\DiskNVMe____Samsung_SSD_970_", "SCSI\\DiskNVMe____",
                  "SCSI\\NVMe____Samsung_SSD_970_2", "NVMe____Samsung_SSD_970_2", "GenDisk"}),
           "scsi#disk&ven_nvme&prod_samsung_ssd_970#5&3a1b2c4d&0&000000", 5, false);
    m.wmi.Disk(5, "SCSI\\DISK&VEN_NVME&PROD_SAMSUNG_SSD_970\\5&3A1B2C4D&0&000000", "Fixed hard disk media");
  }
  // Enters the root hub on the WMI side as well. Its id has no VID and PID, so it offers no
  // identity that could be taken for a drive's.
  m.wmi.Hub("USB Root Hub (USB 3.0)", kRootHubDevice, "USBHUB3").On(kController1, kRootHubDevice);
}

// A SanDisk stick with a serial, drive 1, on the root hub.
void Stick(SimMachine& m) {
  m.Node(50, 20, Multi({"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_0781&PID_5567"}));
  m.Disk(100, 50,
         Multi({"USBSTOR\\DiskSanDisk_Cruzer_Blade____1.00", "USBSTOR\\DiskSanDisk_Cruzer_Blade____",
                "USBSTOR\\DiskSanDisk_", "USBSTOR\\SanDisk_Cruzer_Blade____1", "SanDisk_Cruzer_Blade____1",
                "USBSTOR\\GenDisk", "GenDisk"}),
         "usbstor#disk&ven_sandisk&prod_cruzer_blade&rev_1.00#4c530012345678&0", 1, true);
  // The serial ends the device's id and also appears in the disk's id, there with &0 behind it.
  // This common part is what relates the two rows to each other.
  const char* device = "USB\\VID_0781&PID_5567\\4C530012345678";
  const char* disk = "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530012345678&0";
  m.wmi.Disk(1, disk).Hub("USB Mass Storage Device", device, "USBSTOR").Service(device, "USBSTOR");
  // Device and disk hang on the same controller in WMI, the device entered before its disk. The
  // other builders with disks on USB keep this order too.
  m.wmi.On(kController1, device).On(kController1, disk);
}

void UasBesideAStick(SimMachine& m) {
  Desktop(m);
  Stick(m);
  m.Node(60, 20, Multi({"USB\\VID_04E8&PID_61F5&REV_0100", "USB\\VID_04E8&PID_61F5"}));
  m.Disk(200, 60,
         Multi({"SCSI\\DiskSamsung_Portable_SSD_T50", "SCSI\\DiskSamsung_Portable_SSD_T5", "SCSI\\DiskSamsung_",
                "SCSI\\Samsung_Portable_SSD_T50", "Samsung_Portable_SSD_T50", "GenDisk"}),
         "scsi#disk&ven_samsung&prod_portable_ssd_t5#7&1c8b7b1&0&000000", 2, false);
  // The UAS device is no USB hub class device, and its serial is not in its disk's id.
  const char* device = "USB\\VID_04E8&PID_61F5\\S3R1NB0J600123X";
  const char* disk = "SCSI\\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD_T5\\7&1C8B7B1&0&000000";
  // The service is the only row that marks the SSD as mass storage, as it has no hub row. Without
  // a common serial it can be related to its disk only in other ways, and the drive is expected
  // with an empty serial.
  m.wmi.Disk(2, disk, "External hard disk media").Service(device, "UASPStor");
  m.wmi.On(kController1, device).On(kController1, disk);
}

// The same machine when WMI says nothing of services: the English description is the only sign,
// WMI gives the SSD's disk the stick's ids, and the Setup API identity must win the merge.
void UasBesideAStickDescriptionsOnly(SimMachine& m) {
  UasBesideAStick(m);
  // Takes the service from every row already entered, so it must run after UasBesideAStick. WMI
  // alone then gives drive 2 the stick's 0781:5567, while the merged list still has to show
  // 04E8:61F5.
  for (uint32_t i = 0; i < m.wmi.rows.hubs.count; ++i) m.wmi.rows.hubs[i].hasService = false;
}

void CompositeCardReader(SimMachine& m) {
  Desktop(m);
  // The climb runs 400, 71, 70, 20, 10. Node 71 is absent from the list of all classes, so the
  // scan has to pass over it without ids and take the identity from 70.
  m.Node(70, 20, Multi({"USB\\VID_0BDA&PID_0177&REV_0100", "USB\\VID_0BDA&PID_0177", "USB\\COMPOSITE"}));
  // The mass-storage function of the composite device registers no interface of its own.
  m.Node(71, 70, Multi({"USB\\VID_0BDA&PID_0177&REV_0100&MI_00", "USB\\VID_0BDA&PID_0177&MI_00"}), false);
  m.Disk(400, 71, Multi({"USBSTOR\\DiskGeneric-SD_MMC__________1.00", "USBSTOR\\GenDisk", "GenDisk"}),
         "usbstor#disk&ven_generic-&prod_sd_mmc&rev_1.00#20060413092100000&0", 1, true);
  const char* parent = "USB\\VID_0BDA&PID_0177\\20060413092100000";
  // The function has a generated instance, and only the parent's id ends in the serial that the
  // disk shows.
  const char* function = "USB\\VID_0BDA&PID_0177&MI_00\\6&2A3B4C5D&0&0000";
  const char* disk = "USBSTOR\\DISK&VEN_GENERIC-&PROD_SD_MMC&REV_1.00\\20060413092100000&0";
  m.wmi.Disk(1, disk).Hub("USB Composite Device", parent, "usbccgp").Service(function, "USBSTOR");
  m.wmi.On(kController1, parent).On(kController1, function).On(kController1, disk);
}

void TwoSlotCardReader(SimMachine& m) {
  Desktop(m);
  m.Node(80, 20, Multi({"USB\\VID_05E3&PID_0751&REV_1414", "USB\\VID_05E3&PID_0751"}));
  // Both disks are children of node 80, so they get the same USB identity and serial. Only the
  // drive number separates them, and a merge by serial would lose one.
  m.Disk(500, 80, Multi({"USBSTOR\\DiskGeneric-SD_MMC__________1.00", "GenDisk"}),
         "usbstor#disk&ven_generic-&prod_sd_mmc&rev_1.00#000000000272&0", 1, true);
  m.Disk(501, 80, Multi({"USBSTOR\\DiskGeneric-MS_MS-Pro_______1.00", "GenDisk"}),
         "usbstor#disk&ven_generic-&prod_ms_ms-pro&rev_1.00#000000000272&1", 2, true);
  const char* device = "USB\\VID_05E3&PID_0751\\000000000272";
  const char* sd = "USBSTOR\\DISK&VEN_GENERIC-&PROD_SD_MMC&REV_1.00\\000000000272&0";
  const char* ms = "USBSTOR\\DISK&VEN_GENERIC-&PROD_MS_MS-PRO&REV_1.00\\000000000272&1";
  m.wmi.Disk(1, sd).Disk(2, ms).Hub("USB Mass Storage Device", device, "USBSTOR").Service(device, "USBSTOR");
  m.wmi.On(kController1, device).On(kController1, sd).On(kController1, ms);
}

void HubChain(SimMachine& m) {
  Desktop(m);
  // Both hubs carry a vendor and product of their own. The climb runs 600, 90, 31, 30, 20, 10, so
  // the drive must get 0951:1666 from its direct parent and the PCI identity from far above.
  m.Node(30, 20, Multi({"USB\\VID_05E3&PID_0610&REV_6060", "USB\\VID_05E3&PID_0610"}));
  m.Node(31, 30, Multi({"USB\\VID_2109&PID_2813&REV_9013", "USB\\VID_2109&PID_2813"}));
  m.Node(90, 31, Multi({"USB\\VID_0951&PID_1666&REV_0110", "USB\\VID_0951&PID_1666"}));
  m.Disk(600, 90, Multi({"USBSTOR\\DiskKingstonDataTraveler_3.0PMAP", "USBSTOR\\GenDisk", "GenDisk"}),
         "usbstor#disk&ven_kingston&prod_datatraveler_3.0&rev_pmap#60a44c3fae22eea0797b00c5&0", 1, true);
  const char* hub1 = "USB\\VID_05E3&PID_0610\\6&1B2C3D4E&0&3";
  const char* hub2 = "USB\\VID_2109&PID_2813\\7&5A6B7C8D&0&1";
  const char* device = "USB\\VID_0951&PID_1666\\60A44C3FAE22EEA0797B00C5";
  const char* disk = "USBSTOR\\DISK&VEN_KINGSTON&PROD_DATATRAVELER_3.0&REV_PMAP\\60A44C3FAE22EEA0797B00C5&0";
  m.wmi.Disk(1, disk).Hub("Generic USB Hub", hub1, "USBHUB3").Hub("Generic USB Hub", hub2, "USBHUB3");
  m.wmi.Hub("USB Mass Storage Device", device, "USBSTOR").Service(device, "USBSTOR");
  m.wmi.On(kController1, hub1).On(kController1, hub2).On(kController1, device).On(kController1, disk);
}

void MtpPhone(SimMachine& m) {
  Desktop(m);
  // The phone has USB ids in both sources but no disk in either. A USB device by itself must not
  // create a drive.
  m.Node(95, 20, Multi({"USB\\VID_04E8&PID_6860&REV_0400", "USB\\VID_04E8&PID_6860"}));
  m.Node(96, 95, Multi({"USB\\VID_04E8&PID_6860&REV_0400&MI_00", "USB\\VID_04E8&PID_6860&MI_00"}), true);
  const char* phone = "USB\\VID_04E8&PID_6860\\R58M123ABCD";
  const char* mtp = "USB\\VID_04E8&PID_6860&MI_00\\7&3A4B5C6D&0&0000";
  m.wmi.Hub("USB Composite Device", phone, "usbccgp").On(kController1, phone).On(kController1, mtp);
}

// A stick without a serial number beside a keyboard; captions in the language given.
void StickWithoutSerial(SimMachine& m, const char* stickCaption, const char* keyboardCaption, bool hubServices) {
  Desktop(m);
  // The instance of the disk, 7&2b3c4d5e&0, is one Windows generates for a device without a
  // serial. It has & as its second character, and the drive is then expected with an empty serial.
  m.Node(52, 20, Multi({"USB\\VID_058F&PID_6387&REV_0100", "USB\\VID_058F&PID_6387"}));
  m.Node(53, 20, Multi({"USB\\VID_046D&PID_C31C&REV_6400", "USB\\VID_046D&PID_C31C"}));
  m.Disk(700, 52, Multi({"USBSTOR\\DiskGeneric_Flash_Disk______8.07", "USBSTOR\\GenDisk", "GenDisk"}),
         "usbstor#disk&ven_generic&prod_flash_disk&rev_8.07#7&2b3c4d5e&0", 1, true);
  const char* stick = "USB\\VID_058F&PID_6387\\6&1F2E3D4C&0&1";
  const char* keyboard = "USB\\VID_046D&PID_C31C\\6&3A1B2C4D&0&2";
  const char* disk = "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&2B3C4D5E&0";
  // With hubServices false the hub rows carry no service, and the captions may be in another
  // language. The stick can then be recognised only by the separate service row entered below.
  m.wmi.Disk(1, disk).Hub(stickCaption, stick, hubServices ? "USBSTOR" : nullptr);
  m.wmi.Hub(keyboardCaption, keyboard, hubServices ? "HidUsb" : nullptr).Service(stick, "USBSTOR");
  m.wmi.On(kController1, keyboard).On(kController1, stick).On(kController1, disk);
}

const std::vector<std::string> kNoDrives;

// One row of the machine table. The builder is a plain function pointer, so a lambda used for it
// cannot capture anything.
struct MachineCase {
  const char* machine;
  void (*build)(SimMachine&);
  std::vector<std::string> drives;     // from both scans
  std::vector<std::string> wmiAlone;   // when the Setup API cannot be used
};

// WMI alone gives neither a USB revision nor a PCI identity, so those show as "-" in the second
// list. Where both lists have the same ids and serials, either source would have been enough to
// find the drive.
const MachineCase kMachines[] = {
    {"Windows 10: a UAS SSD beside a stick on one xHCI controller", UasBesideAStick,
     {"PhysicalDrive1 0781:5567 rev 0100 media 2 pci 8086:A36D '4C530012345678'",
      "PhysicalDrive2 04E8:61F5 rev 0100 media 1 pci 8086:A36D ''"},
     {"PhysicalDrive1 0781:5567 rev - media 2 pci - '4C530012345678'", "PhysicalDrive2 04E8:61F5 rev - media 1 pci - ''"}},
    {"the same, WMI without services: only the English description marks the stick", UasBesideAStickDescriptionsOnly,
     {"PhysicalDrive1 0781:5567 rev 0100 media 2 pci 8086:A36D '4C530012345678'",
      "PhysicalDrive2 04E8:61F5 rev 0100 media 1 pci 8086:A36D ''"},
     {"PhysicalDrive1 0781:5567 rev - media 2 pci - '4C530012345678'", "PhysicalDrive2 0781:5567 rev - media 1 pci - ''"}},
    {"Windows 7: the stick, and a SATA disk under IDE that is not opened",
     [](SimMachine& m) {
       Desktop(m, true);
       Stick(m);
     },
     {"PhysicalDrive1 0781:5567 rev 0100 media 2 pci 8086:A36D '4C530012345678'"},
     {"PhysicalDrive1 0781:5567 rev - media 2 pci - '4C530012345678'"}},
    {"a composite device: the disk below its MI_00 function", CompositeCardReader,
     {"PhysicalDrive1 0BDA:0177 rev 0100 media 2 pci 8086:A36D '20060413092100000'"},
     {"PhysicalDrive1 0BDA:0177 rev - media 2 pci - '20060413092100000'"}},
    {"a two-slot card reader: two drives of one device", TwoSlotCardReader,
     {"PhysicalDrive1 05E3:0751 rev 1414 media 2 pci 8086:A36D '000000000272'",
      "PhysicalDrive2 05E3:0751 rev 1414 media 2 pci 8086:A36D '000000000272'"},
     {"PhysicalDrive1 05E3:0751 rev - media 2 pci - '000000000272'",
      "PhysicalDrive2 05E3:0751 rev - media 2 pci - '000000000272'"}},
    {"a stick behind two hubs", HubChain,
     {"PhysicalDrive1 0951:1666 rev 0110 media 2 pci 8086:A36D '60A44C3FAE22EEA0797B00C5'"},
     {"PhysicalDrive1 0951:1666 rev - media 2 pci - '60A44C3FAE22EEA0797B00C5'"}},
    {"a phone in MTP mode: no disk, nothing listed", MtpPhone, kNoDrives, kNoDrives},
    {"a stick without a serial number beside a keyboard",
     [](SimMachine& m) { StickWithoutSerial(m, "USB Mass Storage Device", "USB Input Device", true); },
     {"PhysicalDrive1 058F:6387 rev 0100 media 2 pci 8086:A36D ''"},
     {"PhysicalDrive1 058F:6387 rev - media 2 pci - ''"}},
    {"German Windows: the same stick and keyboard, services from Win32_PnPEntity only",
     [](SimMachine& m) { StickWithoutSerial(m, "USB-Massenspeicherger\xe4t", "USB-Eingabeger\xe4t", false); },
     {"PhysicalDrive1 058F:6387 rev 0100 media 2 pci 8086:A36D ''"},
     {"PhysicalDrive1 058F:6387 rev - media 2 pci - ''"}},
    {"French Windows: the same stick and keyboard",
     [](SimMachine& m) {
       // The literal is split behind \xe9 because the following e is a hex digit and would become
       // part of the escape.
       StickWithoutSerial(m, "P\xe9riph\xe9rique de stockage de masse USB", "P\xe9riph\xe9rique d'entr\xe9" "e USB", true);
     },
     {"PhysicalDrive1 058F:6387 rev 0100 media 2 pci 8086:A36D ''"},
     {"PhysicalDrive1 058F:6387 rev - media 2 pci - ''"}},
};

// A negative value means unknown and prints as "-". Others are padded to four digits, so REV_0100,
// read as 0x100, prints as 0100 again.
std::string Hex4(int32_t value) {
  if (value < 0) return "-";
  char text[16];
  snprintf(text, sizeof(text), "%04X", static_cast<unsigned>(value));
  return text;
}

// Prints the merged list in the form of the machine table. An unknown PCI vendor gives one "-" for
// the whole pair, while the USB vendor and product are printed separately.
std::vector<std::string> Lines(const CADriveList& list) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < list.count; ++i) {
    const CADriveIdentity& d = list[i];
    out.push_back(std::string(d.name + 4) + " " + Hex4(d.usb.vendorId) + ":" + Hex4(d.usb.productId) + " rev " +
                  Hex4(d.usb.revision) + " media " + std::to_string(d.mediaKind) + " pci " +
                  (d.pci.vendor < 0 ? std::string("-") : Hex4(d.pci.vendor) + ":" + Hex4(d.pci.device)) + " '" +
                  d.serial + "'");
  }
  return out;
}

const CAWmiScanRows* g_wmiRows = nullptr;
CAWmiDriveList* SimulatedWmiScan(CAWmiOutcome*) { return BuildWmiDriveRecords(*g_wmiRows); }

TEST(EnumUsbDrives, EverySimulatedMachineGivesItsList) {
  for (const MachineCase& c : kMachines) {
    SCOPED_TRACE(c.machine);
    // Runs each machine with ancestors listed before and after their disks, as the result may not
    // depend on the order. The machine is built anew each time, so nothing is left over from the
    // first run.
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(reversed ? "devices listed in reverse" : "devices listed in tree order");
      SimMachine m;
      c.build(m);
      // The order has to be written out even for the forward case, since it is this list that gets
      // reversed.
      for (const FakeDevice& d : m.tree.devices) m.tree.allClassesOrder.push_back(d.instance);
      if (reversed) std::reverse(m.tree.allClassesOrder.begin(), m.tree.allClassesOrder.end());
      g_system = m.tree;
      g_wmiRows = &m.wmi.rows;
      FakeTables tables;
      CADriveList list;
      ASSERT_TRUE(EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, SimulatedWmiScan));
      EXPECT_EQ(Lines(list), c.drives);
      for (const auto& reads : g_system.ancestorReads)
        EXPECT_EQ(reads.second, 1) << "hardware ids of device " << reads.first << " read once per scan";
      EXPECT_EQ(g_system.handlesOpen, 0);
      EXPECT_EQ(g_system.setsOpen, 0);
      for (const std::string& u : g_system.unexpected) ADD_FAILURE() << "unexpected call: " << u;

      // Switching off one table is enough to leave WMI as the only source. The same list object is
      // used again, so drives left over from the first call would show up in the comparison.
      tables.setupDi.available = 0;
      ASSERT_TRUE(EnumUsbDrives(list, tables.setupDi, tables.cfgMgr, tables.files, SimulatedWmiScan));
      EXPECT_EQ(Lines(list), c.wmiAlone) << "WMI alone";
    }
  }
  // The rows belonged to a machine that has gone out of scope, so the pointer must not outlive the
  // loop.
  g_wmiRows = nullptr;
}

// ---- The WMI gathering against a scripted WMI ----

FakeProperty Text(const char16_t* name, const char16_t* text) { return {name, VT_BSTR, 0, text}; }

// The query texts serve as keys to the scripted answers. If the gathering words a query
// differently, it finds no answer and the query fails.
const char16_t kDiskQuery[] = u"SELECT * FROM Win32_DiskDrive";
const char16_t kHubQuery[] = u"SELECT * FROM Win32_USBHub";
const char16_t kServiceQuery[] =
    u"SELECT PNPDeviceID,Service FROM Win32_PnPEntity WHERE Service='USBSTOR' OR Service='UASPStor'";
const char16_t kLinkQuery[] = u"SELECT Antecedent,Dependent FROM Win32_USBControllerDevice";

// Answers of WMI on a machine with a stick and a UAS SSD; queries left out fail.
FakeWmi GatherMachine(const std::vector<const char16_t*>& failing) {
  FakeWmi wmi;
  // Paths in the link rows have doubled backslashes, which the gathering must undo before they
  // match a PNPDeviceID. The last service row has no Service property and must be dropped: one hub
  // and two services make the 3 devices expected.
  const std::vector<std::pair<std::u16string, std::vector<FakeRow>>> all = {
      {kDiskQuery,
       {{{u"Index", VT_I4, 1, nullptr},
         Text(u"PNPDeviceID", u"USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530012345678&0"),
         Text(u"MediaType", u"Removable Media")},
        {{u"Index", VT_I4, 2, nullptr}, Text(u"PNPDeviceID", u"SCSI\\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD_T5\\7&1C8B7B1&0&000000"),
         Text(u"MediaType", u"External hard disk media")}}},
      // German Windows; this Win32_USBHub has no Service property.
      {kHubQuery,
       {{Text(u"Caption", u"USB-Massenspeicherger\u00e4t"), Text(u"Description", u"USB-Massenspeicherger\u00e4t"),
         Text(u"Name", u"USB-Massenspeicherger\u00e4t"), Text(u"PNPDeviceID", u"USB\\VID_0781&PID_5567\\4C530012345678")}}},
      {kServiceQuery,
       {{Text(u"PNPDeviceID", u"USB\\VID_0781&PID_5567\\4C530012345678"), Text(u"Service", u"USBSTOR")},
        {Text(u"PNPDeviceID", u"USB\\VID_04E8&PID_61F5\\S3R1NB0J600123X"), Text(u"Service", u"UASPStor")},
        {Text(u"PNPDeviceID", u"USB\\VID_1234&PID_5678\\NOSERVICE")}}},
      {kLinkQuery,
       {{Text(u"Antecedent", u"ctl=\"PCI\\\\VEN_8086&DEV_A36D\""),
         Text(u"Dependent", u"dep=\"USB\\\\VID_0781&PID_5567\\\\4C530012345678\"")},
        {Text(u"Antecedent", u"ctl=\"PCI\\\\VEN_8086&DEV_A36D\""),
         Text(u"Dependent", u"dep=\"USBSTOR\\\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\\\4C530012345678&0\"")},
        {Text(u"Antecedent", u"ctl=\"PCI\\\\VEN_8086&DEV_A36D\""),
         Text(u"Dependent", u"dep=\"USB\\\\VID_04E8&PID_61F5\\\\S3R1NB0J600123X\"")},
        {Text(u"Antecedent", u"ctl=\"PCI\\\\VEN_8086&DEV_A36D\""),
         Text(u"Dependent", u"dep=\"SCSI\\\\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD_T5\\\\7&1C8B7B1&0&000000\"")}}},
  };
  for (const auto& answer : all) {
    bool fails = false;
    // One side is a std::u16string, so this compares the characters and not the addresses.
    for (const char16_t* f : failing) fails |= answer.first == f;
    if (!fails) wmi.answers.push_back(answer);
  }
  return wmi;
}

TEST(GatherWmiScanRows, FourQueriesAndTheDevicesOfTheMassStorageServices) {
  struct Case {
    const char* what;
    std::vector<const char16_t*> failing;
    bool gathered;
    uint32_t disks, devices, links;
    std::vector<std::string> drives;  // the pairing of what was gathered
    HRESULT nextFailure = S_OK;       // every stream breaks with it
  } cases[] = {
      {"every query answers", {}, true, 2, 3, 4, {"1 0781:5567", "2 04E8:61F5"}},
      {"no mass-storage services: the German description marks nothing", {kServiceQuery}, true, 2, 1, 4,
       {"1 0781:5567", "2 -1:-1"}},
      {"no Win32_USBHub: the gathering stops there", {kHubQuery}, true, 2, 0, 0, {"1 -1:-1", "2 -1:-1"}},
      {"no controller associations", {kLinkQuery}, true, 2, 3, 0, {"1 -1:-1", "2 -1:-1"}},
      {"no disks", {kDiskQuery}, false, 0, 0, 0, {}},
      // A stream that ends short is no complete answer.
      {"the streams break", {}, false, 0, 0, 0, {}, HRESULT(WBEM_E_TRANSPORT_FAILURE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWmi wmi = GatherMachine(c.failing);
    wmi.nextFailure = c.nextFailure;
    FakeWmiForCom() = &wmi;
    CAWmiScanRows rows;
    {
      CAComSite site(kFakeWmiComApi);
      EXPECT_EQ(GatherWmiScanRows(rows, site), c.gathered);
    }
    EXPECT_EQ(wmi.live, 0) << "COM objects left referenced";
    if (c.failing.empty() && c.nextFailure == S_OK) {
      const std::vector<std::u16string> asked = {kDiskQuery, kHubQuery, kServiceQuery, kLinkQuery};
      EXPECT_TRUE(wmi.queriesAsked == asked) << "the four queries, in this order";
      EXPECT_TRUE(wmi.nameSpace == u"ROOT\\CIMV2");
    }
    EXPECT_EQ(rows.disks.count, c.disks);
    EXPECT_EQ(rows.hubs.count, c.devices);
    EXPECT_EQ(rows.controllers.count, c.links);
    if (rows.hubs.count > 1) {
      EXPECT_STREQ(rows.hubs[1].service, "USBSTOR");
      EXPECT_FALSE(rows.hubs[1].hasCaption) << "the texts of a service's device are not read";
      EXPECT_FALSE(rows.hubs[0].hasService) << "a Win32_USBHub without the property";
    }
    CAWmiDriveList* records = BuildWmiDriveRecords(rows);
    ASSERT_NE(records, nullptr);
    std::vector<std::string> drives;
    for (uint32_t i = 0; i < records->count; ++i) {
      char line[64];
      const CAWmiDriveRecord& r = (*records)[i];
      if (r.usb.vendorId < 0)
        snprintf(line, sizeof(line), "%d -1:-1", r.number);
      else
        snprintf(line, sizeof(line), "%d %04X:%04X", r.number, r.usb.vendorId, r.usb.productId);
      drives.push_back(line);
    }
    MemDelete(records);
    EXPECT_EQ(drives, c.drives);
  }
  FakeWmiForCom() = nullptr;
}

// The scan's texts come narrowed to the ANSI code page, as the Setup API's: a text longer than its
// field there is cut between whole characters, on single-byte, double-byte and UTF-8 code pages.
TEST(GatherWmiScanRows, TextsAreNarrowedToTheCodePageAndCutBetweenWholeCharacters) {
  std::u16string caption;
  for (int i = 0; i < 100; ++i) caption += u"\u5927\u5BB9\U0001F600";  // 400 units, a pair in every four
  const std::u16string name = u"USB-Massenspeicherger\u00e4t";
  FakeWmi wmi;
  wmi.answers = {{kDiskQuery,
                  {{{u"Index", VT_I4, 1, nullptr},
                    Text(u"PNPDeviceID", u"USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530012345678&0")}}},
                 {kHubQuery,
                  {{Text(u"Caption", caption.c_str()), Text(u"Name", name.c_str()),
                    Text(u"PNPDeviceID", u"USB\\VID_0781&PID_5567\\4C530012345678")}}}};
  FakeWmiForCom() = &wmi;
  for (uint32_t codePage : {1252u, 936u, 65001u}) {
    SCOPED_TRACE(codePage);
    FakeCodePageSystem system;
    system.ansi = codePage;
    ScopedCodePageSystem scope(system);
    // The longest prefix of whole characters whose narrow form fits a field with its terminator.
    auto expected = [](const std::u16string& text) {
      size_t units = std::min<size_t>(text.size(), kDriveTextSize - 1);
      for (;; --units) {
        if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] < 0xDC00) continue;
        char narrow[4 * kDriveTextSize];
        const int32_t bytes =
            units ? ConvToNarrow(text.data(), static_cast<int32_t>(units), narrow, sizeof narrow, kCodecAnsi) : 0;
        if (bytes < kDriveTextSize) return std::string(narrow, static_cast<size_t>(bytes));
      }
    };
    CAWmiScanRows rows;
    {
      CAComSite site(kFakeWmiComApi);
      ASSERT_TRUE(GatherWmiScanRows(rows, site));
    }
    ASSERT_EQ(rows.hubs.count, 1u);
    EXPECT_TRUE(rows.hubs[0].hasCaption);
    EXPECT_EQ(std::string(rows.hubs[0].caption), expected(caption));
    EXPECT_GT(strlen(rows.hubs[0].caption), codePage == 1252 ? 200u : 240u) << "as much as fits";
    EXPECT_EQ(std::string(rows.hubs[0].name), expected(name));
    EXPECT_STREQ(rows.hubs[0].pnpDeviceId, "USB\\VID_0781&PID_5567\\4C530012345678") << "ids are ASCII anywhere";
  }
  EXPECT_EQ(wmi.live, 0);
  FakeWmiForCom() = nullptr;
}

// Wine lists no disk interfaces and has no USB classes in WMI: the real scans find nothing and fail nowhere.
TEST(UsbDrivesUnderWine, TheTablesBindOnTheSystemDllsOnly) {
  EXPECT_TRUE(GetSetupDiApi().available);
  EXPECT_TRUE(GetCfgMgrApi().available);
  // The two calls must give the same object, not an equal one, so the addresses are compared.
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
  // Without arguments the scan uses the system's own tables and file calls.
  CADriveScanList* setup = ScanDiskInterfaces();
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->count, 0u) << "Wine's Setup API lists no disks";
  MemDelete(setup);

  CAWmiScanRows rows;
  EXPECT_TRUE(GatherWmiScanRows(rows)) << "Wine answers the disk query";
  EXPECT_GT(rows.disks.count, 0u) << "Wine's Win32_DiskDrive has disks";
  EXPECT_EQ(rows.hubs.count, 0u);
  EXPECT_EQ(rows.controllers.count, 0u);
  // This call gathers by itself and does not use the rows above. With no hubs and no controllers
  // each disk must still give a record, but without USB ids and controller.
  CAWmiDriveList* wmi = ScanWmiDiskDrives();
  ASSERT_NE(wmi, nullptr);
  for (uint32_t i = 0; i < wmi->count; ++i) {
    const CAWmiDriveRecord& r = (*wmi)[i];
    SCOPED_TRACE(r.pnpDeviceId);
    EXPECT_GE(r.number, 0);
    EXPECT_NE(r.pnpDeviceId[0], '\0');
    EXPECT_EQ(r.usb.vendorId, -1);
    EXPECT_EQ(r.controller[0], '\0');
    // The media kind comes from the disk's own row, so it has to be known even where nothing could
    // be paired.
    EXPECT_NE(r.mediaKind, 0u) << r.name;
  }
  MemDelete(wmi);

  CADriveList list;
  // Finding no USB drive is a success with an empty list, to be kept apart from the failure
  // checked in the heap test.
  EXPECT_TRUE(EnumUsbDrives(list));
  EXPECT_EQ(list.count, 0u);
}

}  // namespace

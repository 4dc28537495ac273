// The Setup API scan of the disk interfaces, its late-bound tables and seams, and EnumUsbDrives on this machine.
//
// The scan lists the present disk interfaces, opens each for its drive number and media kind, reads
// the serial from the interface path and walks the device tree up: the nearest ancestor with a
// USB hardware id gives the USB identity, the nearest with a PCI one the host controller's. The
// tables and the file calls behind the control requests are taken as parameters so that tests can
// stand in for a device tree; the overloads without them use the process-wide tables and the real calls.
#pragma once
#include <stdint.h>
#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <cfgmgr32.h>
// clang-format on

#include "base/dll.h"
#include "base/file.h"
#include "base/mem.h"
#include "storage/usb_drives.h"
#include "wmi/wmi_client.h"

// setupapi.dll, all six required.
class CVSetupDiApi : public CADllApi {
 public:
  HDEVINFO(WINAPI* SetupDiGetClassDevsA)(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) = nullptr;
  BOOL(WINAPI* SetupDiDestroyDeviceInfoList)(HDEVINFO set) = nullptr;
  BOOL(WINAPI* SetupDiEnumDeviceInfo)(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device) = nullptr;
  BOOL(WINAPI* SetupDiEnumDeviceInterfaces)
  (HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass, DWORD member,
   PSP_DEVICE_INTERFACE_DATA interfaceData) = nullptr;
  BOOL(WINAPI* SetupDiGetDeviceInterfaceDetailA)
  (HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData, PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
   DWORD detailSize, PDWORD requiredSize, PSP_DEVINFO_DATA device) = nullptr;
  BOOL(WINAPI* SetupDiGetDeviceRegistryPropertyA)
  (HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer, DWORD size,
   PDWORD requiredSize) = nullptr;

  explicit CVSetupDiApi(const char* moduleName = "setupapi.dll");
};
CVSetupDiApi& GetSetupDiApi();

// cfgmgr32.dll, both required (only CM_Get_Parent is called).
class CVCfgMgrApi : public CADllApi {
 public:
  CONFIGRET(WINAPI* CM_Get_Child)(PDEVINST child, DEVINST device, ULONG flags) = nullptr;
  CONFIGRET(WINAPI* CM_Get_Parent)(PDEVINST parent, DEVINST device, ULONG flags) = nullptr;

  explicit CVCfgMgrApi(const char* moduleName = "cfgmgr32.dll");
};
CVCfgMgrApi& GetCfgMgrApi();

// The device's SPDRP_HARDWAREID multi-string inside scratch (terminated one byte after its length),
// and its length in bytes; null when the device has none or scratch cannot hold it, which sets
// *noMemory (when given) so that a caller can tell the two apart.
const char* GetHardwareIds(const CVSetupDiApi& api, HDEVINFO set, PSP_DEVINFO_DATA device, CABuffer& scratch,
                           uint32_t* length, bool* noMemory = nullptr);
// The interface's detail record inside scratch (its device path 4 bytes in), the device record
// filled; null on failure.
PSP_DEVICE_INTERFACE_DETAIL_DATA_A GetInterfaceDetail(const CVSetupDiApi& api, HDEVINFO set, PSP_DEVINFO_DATA device,
                                                      PSP_DEVICE_INTERFACE_DATA interfaceData, CABuffer& scratch);

// The disks of the disk interface class, with drive number, media kind, serial and the nearest USB
// and PCI identities: a new list owned by the caller (MemDelete), empty when a table is unavailable
// or the device list cannot be had, null only when the heap refuses the list. Each disk is opened
// with CWFile for control requests only, on the file calls given.
CADriveScanList* ScanDiskInterfaces(const CVSetupDiApi& setupDi, const CVCfgMgrApi& cfgMgr, const CWFileApi& files);
CADriveScanList* ScanDiskInterfaces();

// The USB drives of this machine from both scans (the WMI one through scanWmi, which may be null).
// False only when neither scan could make its list. The Setup API scan is the list's source and
// WMI fills its gaps: a WMI that failed or did not answer in time leaves the Setup API's drives
// listed, and wmiOutcome (when not null) receives how WMI's scan ended (kWmiAnswered without one).
bool EnumUsbDrives(CADriveList& list, CAWmiOutcome* wmiOutcome = nullptr);
bool EnumUsbDrives(CADriveList& list, const CVSetupDiApi& setupDi, const CVCfgMgrApi& cfgMgr, const CWFileApi& files,
                   CAWmiDriveList* (*scanWmi)(CAWmiOutcome* outcome), CAWmiOutcome* wmiOutcome = nullptr);

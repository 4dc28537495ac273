// The Setup API scan of the disk interfaces and EnumUsbDrives, through the late-bound tables and the control-request seam.
#include <string.h>

#include "base/str.h"
#include "storage/usb_drive_scan.h"

namespace {
// GUID_DEVINTERFACE_DISK {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}.
const GUID kDiskInterfaceClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const DWORD kPresentInterfaces = 0x12;             // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE
const DWORD kPresentInterfacesAllClasses = 0x16;   // ... | DIGCF_ALLCLASSES
const DWORD kHardwareIdProperty = 1;               // SPDRP_HARDWAREID
const DWORD kInsufficientBuffer = 122;             // ERROR_INSUFFICIENT_BUFFER
// cbSize of SP_DEVICE_INTERFACE_DETAIL_DATA_A: 5 in 32-bit code (packed to 1 byte), 8 in 64-bit code.
const DWORD kDetailHeaderSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
const uint32_t kGetDeviceNumber = 0x002D1080;      // IOCTL_STORAGE_GET_DEVICE_NUMBER
const uint32_t kQueryProperty = 0x002D1400;        // IOCTL_STORAGE_QUERY_PROPERTY
const uint32_t kDeviceNumberSize = 12;             // STORAGE_DEVICE_NUMBER
const uint32_t kDescriptorBufferSize = 512;
const uint32_t kDescriptorMinimum = 40;            // STORAGE_DEVICE_DESCRIPTOR up to its offsets
const uint32_t kRemovableMediaOffset = 10;
const uint32_t kControlFailed = 0xFFFFFFFFu;  // what CWFile::Control gives for a failed request
const DWORD kDetailPathOffset = 4;

// A scratch detail record's first field: the size the system expects of the fixed part.
void SetDetailSize(uint8_t* record) { memcpy(record, &kDetailHeaderSize, sizeof(kDetailHeaderSize)); }

SP_DEVINFO_DATA FreshDeviceRecord() {
  SP_DEVINFO_DATA device;
  memset(&device, 0, sizeof(device));
  device.cbSize = sizeof(device);
  return device;
}

// Parent, grandparent, ... of the disk, until the tree ends, fails or loops.
void FillAncestors(const CVCfgMgrApi& cfgMgr, uint32_t disk, CAAncestorChain& chain) {
  DEVINST current = disk;
  for (;;) {
    DEVINST parent = 0;
    if (cfgMgr.CM_Get_Parent(&parent, current, 0) != CR_SUCCESS || parent == 0 || parent == disk) return;
    const uint32_t ancestor = parent;
    if (chain.ancestors.Find(ancestor, 0) < chain.ancestors.count) return;
    if (!chain.ancestors.Append(&ancestor)) return;
    current = parent;
  }
}

// Drive number, name, serial and media kind of one opened disk; false when it gives no number.
bool ReadDisk(CWFile& device, CADriveScanRecord& record) {
  uint8_t number[kDeviceNumberSize] = {};
  const uint32_t got = device.Control(kGetDeviceNumber, nullptr, 0, number, sizeof(number));
  if (got == kControlFailed || got < kDeviceNumberSize) return false;
  int32_t deviceNumber;
  memcpy(&deviceNumber, number + 4, sizeof(deviceNumber));  // after the device type
  record.number = deviceNumber;
  SetDriveName(record, deviceNumber);
  if (!SerialFromDevicePath(record.interfacePath, record.serial, kDriveTextSize, "#", 1)) record.serial[0] = '\0';
  // STORAGE_PROPERTY_QUERY: StorageDeviceProperty, PropertyStandardQuery, no further parameters.
  const uint8_t query[12] = {};
  CABuffer descriptor(kDescriptorBufferSize);
  if (!descriptor.data) return true;
  memset(descriptor.data, 0, kDescriptorBufferSize);
  const uint32_t length = device.Control(kQueryProperty, query, sizeof(query), descriptor.data, kDescriptorBufferSize);
  if (length != kControlFailed && length >= kDescriptorMinimum)
    record.mediaKind = descriptor.data[kRemovableMediaOffset] ? kMediaRemovable : kMediaFixed;
  return true;
}

// First pass: every disk interface whose hardware ids name a USB or SCSI disk, with its ancestors.
void ScanDisks(const CVSetupDiApi& setupDi, const CVCfgMgrApi& cfgMgr, const CWFileApi& files,
               CADriveScanList& records, CAAncestorChains& chains, CABuffer& scratch) {
  HDEVINFO set = setupDi.SetupDiGetClassDevsA(&kDiskInterfaceClass, nullptr, nullptr, kPresentInterfaces);
  if (set == INVALID_HANDLE_VALUE) return;
  CABuffer detailScratch;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device = FreshDeviceRecord();
    if (!setupDi.SetupDiEnumDeviceInfo(set, index, &device)) break;
    uint32_t length = 0;
    const char* ids = GetHardwareIds(setupDi, set, &device, scratch, &length);
    if (!ids || !IsScannedDiskHardwareIds(ids, length)) continue;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    memset(&interfaceData, 0, sizeof(interfaceData));
    interfaceData.cbSize = sizeof(interfaceData);
    if (!setupDi.SetupDiEnumDeviceInterfaces(set, &device, &kDiskInterfaceClass, 0, &interfaceData)) continue;
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = GetInterfaceDetail(setupDi, set, &device, &interfaceData, detailScratch);
    if (!detail) continue;
    CADriveScanRecord record;
    record.deviceInstance = device.DevInst;
    StrCopyA(record.interfacePath, detail->DevicePath, kDriveTextSize);
    if (!record.interfacePath[0]) continue;
    CWFile disk(files);
    if (!disk.Open(record.interfacePath, kFileControlOnly)) continue;
    if (ReadDisk(disk, record) && records.Append(&record)) {
      CAAncestorChain empty;
      while (chains.count < records.count && chains.Append(&empty)) {
      }
      if (chains.count == records.count) FillAncestors(cfgMgr, record.deviceInstance, chains[records.count - 1]);
    }
  }
  setupDi.SetupDiDestroyDeviceInfoList(set);
}

// Second pass: every present device that is an ancestor of a disk gives it what its hardware ids say.
void ScanAncestors(const CVSetupDiApi& setupDi, CADriveScanList& records, CAAncestorChains& chains,
                   CABuffer& scratch) {
  HDEVINFO set = setupDi.SetupDiGetClassDevsA(nullptr, nullptr, nullptr, kPresentInterfacesAllClasses);
  if (set == INVALID_HANDLE_VALUE) return;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device = FreshDeviceRecord();
    if (!setupDi.SetupDiEnumDeviceInfo(set, index, &device)) break;
    // The device's hardware ids are read once, by the first disk that has it as an ancestor of
    // interest, and serve every other disk below it (a card reader's slots, a hub's sticks).
    // An ancestor whose ids could not be read for lack of memory leaves its disks undecided rather
    // than letting a farther ancestor name them.
    bool read = false, noMemory = false;
    const char* ids = nullptr;
    uint32_t length = 0;
    for (uint32_t r = 0; r < records.count && r < chains.count; ++r) {
      CAAncestorChain& chain = chains[r];
      if (chain.ancestors.count == 0) continue;
      const uint32_t level = AncestorLevelOfInterest(chain, device.DevInst);
      if (level == kNoAncestorLevel) continue;
      if (!read) {
        ids = GetHardwareIds(setupDi, set, &device, scratch, &length, &noMemory);
        read = true;
      }
      if (!ids && !noMemory) break;
      if (!ids) {
        ApplyUnreadableAncestor(records[r], chain, level);
        continue;
      }
      ApplyAncestorHardwareIds(records[r], chain, level, ids, length);
    }
  }
  setupDi.SetupDiDestroyDeviceInfoList(set);
}
}  // namespace

CVSetupDiApi::CVSetupDiApi(const char* moduleName) : CADllApi(moduleName) {
  available = Bind(SetupDiGetClassDevsA, "SetupDiGetClassDevsA") &&
              Bind(SetupDiDestroyDeviceInfoList, "SetupDiDestroyDeviceInfoList") &&
              Bind(SetupDiEnumDeviceInfo, "SetupDiEnumDeviceInfo") &&
              Bind(SetupDiEnumDeviceInterfaces, "SetupDiEnumDeviceInterfaces") &&
              Bind(SetupDiGetDeviceInterfaceDetailA, "SetupDiGetDeviceInterfaceDetailA") &&
              Bind(SetupDiGetDeviceRegistryPropertyA, "SetupDiGetDeviceRegistryPropertyA");
}
CVSetupDiApi& GetSetupDiApi() { return ProcessTable<CVSetupDiApi>(); }

CVCfgMgrApi::CVCfgMgrApi(const char* moduleName) : CADllApi(moduleName) {
  available = Bind(CM_Get_Child, "CM_Get_Child") && Bind(CM_Get_Parent, "CM_Get_Parent");
}
CVCfgMgrApi& GetCfgMgrApi() { return ProcessTable<CVCfgMgrApi>(); }

const char* GetHardwareIds(const CVSetupDiApi& api, HDEVINFO set, PSP_DEVINFO_DATA device, CABuffer& scratch,
                           uint32_t* length, bool* noMemory) {
  if (noMemory) *noMemory = false;
  DWORD needed = 0;
  api.SetupDiGetDeviceRegistryPropertyA(set, device, kHardwareIdProperty, nullptr, nullptr, 0, &needed);
  if (needed == 0 || needed == 0xFFFFFFFFu) return nullptr;
  if (scratch.size < needed + 1 && !scratch.Reset(needed + 1)) {
    if (noMemory) *noMemory = true;
    return nullptr;
  }
  memset(scratch.data, 0, needed + 1);
  DWORD filled = 0;  // the data is taken as needed bytes long, whatever the second call says
  api.SetupDiGetDeviceRegistryPropertyA(set, device, kHardwareIdProperty, nullptr, scratch.data, needed, &filled);
  scratch.data[needed] = 0;
  if (length) *length = needed;
  return reinterpret_cast<const char*>(scratch.data);
}

PSP_DEVICE_INTERFACE_DETAIL_DATA_A GetInterfaceDetail(const CVSetupDiApi& api, HDEVINFO set, PSP_DEVINFO_DATA device,
                                                      PSP_DEVICE_INTERFACE_DATA interfaceData, CABuffer& scratch) {
  DWORD needed = 0;
  if (!api.SetupDiGetDeviceInterfaceDetailA(set, interfaceData, nullptr, 0, &needed, nullptr) &&
      GetLastError() != kInsufficientBuffer)
    return nullptr;
  if (needed == 0 || needed == 0xFFFFFFFFu) return nullptr;
  if (needed < kDetailPathOffset + 1) needed = kDetailPathOffset + 1;  // room for the size field and a terminator
  if (scratch.size < needed + 1 && !scratch.Reset(needed + 1)) return nullptr;
  memset(scratch.data, 0, needed + 1);
  SetDetailSize(scratch.data);
  auto detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(scratch.data);
  if (!api.SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, needed, nullptr, device)) return nullptr;
  return detail;
}

CADriveScanList* ScanDiskInterfaces(const CVSetupDiApi& setupDi, const CVCfgMgrApi& cfgMgr, const CWFileApi& files) {
  CADriveScanList* records = MemNew<CADriveScanList>();
  if (!records) return nullptr;
  if (!setupDi.available || !cfgMgr.available) return records;
  CAAncestorChains chains;
  CABuffer scratch;
  ScanDisks(setupDi, cfgMgr, files, *records, chains, scratch);
  if (records->count > 0) ScanAncestors(setupDi, *records, chains, scratch);
  return records;
}

CADriveScanList* ScanDiskInterfaces() {
  return ScanDiskInterfaces(GetSetupDiApi(), GetCfgMgrApi(), Win32FileApi());
}

bool EnumUsbDrives(CADriveList& list, const CVSetupDiApi& setupDi, const CVCfgMgrApi& cfgMgr, const CWFileApi& files,
                   CAWmiDriveList* (*scanWmi)(CAWmiOutcome* outcome), CAWmiOutcome* wmiOutcome) {
  list.Clear();
  CADriveScanList* setupRecords = ScanDiskInterfaces(setupDi, cfgMgr, files);
  CAWmiOutcome outcome = kWmiAnswered;
  CAWmiDriveList* wmiRecords = scanWmi ? scanWmi(&outcome) : nullptr;
  if (wmiOutcome) *wmiOutcome = outcome;
  const bool result = MergeUsbDriveScans(list, setupRecords, wmiRecords);
  MemDelete(setupRecords);
  MemDelete(wmiRecords);
  return result;
}

bool EnumUsbDrives(CADriveList& list, CAWmiOutcome* wmiOutcome) {
  return EnumUsbDrives(list, GetSetupDiApi(), GetCfgMgrApi(), Win32FileApi(), ScanWmiDiskDrives, wmiOutcome);
}

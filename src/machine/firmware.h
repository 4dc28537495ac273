// The legacy firmware area (physical 0xE0000-0xFFFFF): the firmware-table function that copies it
// and the copy itself, by that function or by mapping the physical-memory section.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "base/dll.h"
#include "base/native_api.h"

// kernel32's GetSystemFirmwareTable (Windows Server 2003 SP1 and later), required.
class CW2003FirmwareApi : public CADllApi {
 public:
  UINT(WINAPI* GetSystemFirmwareTable)(DWORD provider, DWORD tableId, PVOID buffer, DWORD size) = nullptr;

  explicit CW2003FirmwareApi(const char* moduleName = "kernel32.dll");
};
// The process-wide table, built at first use and freed at exit.
CW2003FirmwareApi& GetFirmwareApi();

// Copies the whole area (kFirmwareAreaSize bytes, the only size accepted) into buffer: first
// through the raw firmware-table provider, then, when that is unavailable or gives anything but
// the whole area, through a read-only view of \Device\PhysicalMemory. The bytes copied, or 0.
// Keeps no state; every handle and view it opens is closed again.
uint32_t ReadFirmwareArea(void* buffer, uint32_t size, const CW2003FirmwareApi& firmware = GetFirmwareApi(),
                          const CWNTNativeApi& native = GetNativeApi());

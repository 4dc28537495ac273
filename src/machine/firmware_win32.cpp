// The legacy firmware area through the firmware-table function or the physical-memory section.
#include "machine/firmware.h"

#include <string.h>

#include "base/str.h"
#include "machine/system_info.h"

namespace {
// The raw firmware table provider: the characters F I R M read as a big-endian 32-bit value.
const DWORD kRawFirmwareProvider = 0x4649524D;
// A native object path, which is why it is opened through NtOpenSection and not through a Win32
// file call.
const char kPhysicalMemory[] = "\\Device\\PhysicalMemory";
const ACCESS_MASK kSectionQueryMapRead = SECTION_QUERY | SECTION_MAP_READ;
// The pseudo-handle that stands for the calling process; it needs no closing.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const ULONG kViewShare = 1;

// Opens the section, maps the area, copies it and undoes both steps in reverse order. The buffer
// must hold kFirmwareAreaSize bytes, which ReadFirmwareArea has checked.
bool CopyFromPhysicalMemory(void* buffer, const CWNTNativeApi& native) {
  CATmpStrW name(kPhysicalMemory, -1, kCodecAnsi);
  if (!name.text) return false;
  HANDLE section = nullptr;
  bool copied = false;
  if (OpenNtObject(&section, native.NtOpenSection, name.text, kSectionQueryMapRead, native) >= 0) {
    PVOID base = nullptr;
    LARGE_INTEGER offset;
    // The start 0xE0000 is a multiple of the 64 KB allocation granularity, which mapping requires
    // of an offset, so base points at the first wanted byte and needs no adjustment.
    offset.QuadPart = kFirmwareAreaStart;
    SIZE_T viewSize = kFirmwareAreaSize;
    if (native.NtMapViewOfSection(section, kCurrentProcess, &base, 0, kFirmwareAreaSize, &offset, &viewSize,
                                  kViewShare, 0, PAGE_READONLY) >= 0) {
      // A view smaller than the area is given back uncopied.
      if (base && viewSize >= kFirmwareAreaSize) {
        memcpy(buffer, base, kFirmwareAreaSize);
        copied = true;
      }
      if (base) native.NtUnmapViewOfSection(kCurrentProcess, base);
    }
  }
  // Reached on every path after the open, so a failed mapping does not leak the handle.
  if (section) native.NtClose(section);
  return copied;
}
}  // namespace

CW2003FirmwareApi::CW2003FirmwareApi(const char* moduleName) : CADllApi(moduleName) {
  // The pointer may be called only when available is set, which ReadFirmwareArea tests first.
  available = Bind(GetSystemFirmwareTable, "GetSystemFirmwareTable");
}

CW2003FirmwareApi& GetFirmwareApi() { return ProcessTable<CW2003FirmwareApi>(); }

uint32_t ReadFirmwareArea(void* buffer, uint32_t size, const CW2003FirmwareApi& firmware,
                          const CWNTNativeApi& native) {
  if (!buffer || size != kFirmwareAreaSize) return 0;
  // For this provider the table identifier is the physical start address of the wanted range. The
  // call writes straight into buffer, so after a result of 0 the contents are not to be relied on.
  if (firmware.available &&
      firmware.GetSystemFirmwareTable(kRawFirmwareProvider, kFirmwareAreaStart, buffer, kFirmwareAreaSize) ==
          kFirmwareAreaSize)
    return kFirmwareAreaSize;
  if (native.available && CopyFromPhysicalMemory(buffer, native)) return kFirmwareAreaSize;
  return 0;
}

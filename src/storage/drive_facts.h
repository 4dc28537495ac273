// What a physical drive tells about itself: its size and the vendor and product texts of its storage descriptor.
#pragma once
#include <stdint.h>

#include "storage/device_ids.h"

struct CADriveFacts {
  uint8_t hasSize;
  uint64_t sizeBytes;            // the geometry's disk size, else the length request's
  char vendor[kDriveTextSize];   // the descriptor's texts, blanks trimmed (ANSI); empty when it has none
  char product[kDriveTextSize];
};

// A drive handle of the system, opaque to the gathering.
typedef uintptr_t CWDriveHandle;
const CWDriveHandle kNoDriveHandle = ~static_cast<CWDriveHandle>(0);

// The calls behind the facts, by drive number (\\.\PhysicalDrive<number>), so that tests can stand
// in for drives Wine cannot show. Win32DriveFactsApi() gives the real ones.
struct CWDriveFactsApi {
  // The drive opened without access rights (which every user may do: enough for the requests that
  // need no access), or for reading (which needs an administrator); kNoDriveHandle when it does not open.
  CWDriveHandle (*open)(int32_t number, bool read);
  // DeviceIoControl: the bytes returned, 0xFFFFFFFF on failure.
  uint32_t (*control)(CWDriveHandle drive, uint32_t code, const void* in, uint32_t inBytes, void* out,
                      uint32_t outBytes);
  void (*close)(CWDriveHandle drive);
};
const CWDriveFactsApi& Win32DriveFactsApi();

// Control codes of the facts.
enum : uint32_t {
  kDriveQueryProperty = 0x002D1400,     // IOCTL_STORAGE_QUERY_PROPERTY (any access)
  kDriveGeometryEx = 0x000700A0,        // IOCTL_DISK_GET_DRIVE_GEOMETRY_EX (any access)
  kDriveLengthInfo = 0x0007405C,        // IOCTL_DISK_GET_LENGTH_INFO (read access)
};

// A text of a STORAGE_DEVICE_DESCRIPTOR answer of size bytes whose 32-bit offset stands at
// offsetField: from that offset up to its terminator or the answer's end, control characters read
// as blanks, blanks trimmed at both ends, cut to capacity - 1 bytes. An offset of 0, one inside the
// descriptor's fixed part or one beyond the answer gives the empty text. The text's length.
uint32_t StorageDescriptorText(const uint8_t* data, uint32_t size, uint32_t offsetField, char* text, uint32_t capacity);
// Vendor and product of a descriptor answer (the offsets at bytes 12 and 16).
void ParseStorageDescriptor(const uint8_t* data, uint32_t size, CADriveFacts* facts);
// The DiskSize of a DISK_GEOMETRY_EX answer of size bytes (after the 24-byte DISK_GEOMETRY); false
// when the answer does not hold it.
bool GeometryDiskSize(const uint8_t* data, uint32_t size, uint64_t* bytes);

// The facts of drive number (a fresh record first; a negative number gives none): the descriptor
// and the geometry on a handle without access rights, and only where the geometry gives no size
// the length on a handle opened for reading. A size of 0 is no size.
void GatherDriveFacts(int32_t number, CADriveFacts* facts, const CWDriveFactsApi& api);
void GatherDriveFacts(int32_t number, CADriveFacts* facts);

// What a physical drive tells about itself: its size and the vendor and product texts of its storage descriptor.
#pragma once
#include <stdint.h>

#include "storage/device_ids.h"

struct CADriveFacts {
  uint8_t hasSize;
  uint64_t sizeBytes;            // IOCTL_DISK_GET_LENGTH_INFO
  char vendor[kDriveTextSize];   // the descriptor's texts, blanks trimmed (ANSI); empty when it has none
  char product[kDriveTextSize];
};

// The control requests behind the facts, by drive number (\\.\PhysicalDrive<number>), so that
// tests can stand in for drives Wine cannot show. Win32DriveFactsApi() gives the real ones.
struct CWDriveFactsApi {
  // IOCTL_STORAGE_QUERY_PROPERTY for the device descriptor: the bytes returned, 0xFFFFFFFF on failure.
  uint32_t (*deviceDescriptor)(int32_t number, void* buffer, uint32_t bytes);
  // IOCTL_DISK_GET_LENGTH_INFO: false when the drive does not answer.
  bool (*length)(int32_t number, uint64_t* bytes);
};
const CWDriveFactsApi& Win32DriveFactsApi();

// A text of a STORAGE_DEVICE_DESCRIPTOR answer of size bytes whose 32-bit offset stands at
// offsetField: from that offset up to its terminator or the answer's end, control characters read
// as blanks, blanks trimmed at both ends, cut to capacity - 1 bytes. An offset of 0, one inside the
// descriptor's fixed part or one beyond the answer gives the empty text. The text's length.
uint32_t StorageDescriptorText(const uint8_t* data, uint32_t size, uint32_t offsetField, char* text, uint32_t capacity);
// Vendor and product of a descriptor answer (the offsets at bytes 12 and 16).
void ParseStorageDescriptor(const uint8_t* data, uint32_t size, CADriveFacts* facts);

// The facts of drive number (a fresh record first; a negative number gives none).
void GatherDriveFacts(int32_t number, CADriveFacts* facts, const CWDriveFactsApi& api);
void GatherDriveFacts(int32_t number, CADriveFacts* facts);

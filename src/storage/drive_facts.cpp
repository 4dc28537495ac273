// A physical drive's facts from its control requests, and the reading of the storage descriptor's texts.
#include "storage/drive_facts.h"

#include <string.h>

namespace {
const uint32_t kDescriptorFixedPart = 36;  // STORAGE_DEVICE_DESCRIPTOR up to its raw properties
const uint32_t kVendorOffsetField = 12;
const uint32_t kProductOffsetField = 16;
const uint32_t kDescriptorBufferSize = 1024;
const uint32_t kControlFailed = 0xFFFFFFFFu;
const uint32_t kGeometryDiskSizeOffset = 24;  // DISK_GEOMETRY_EX: the DISK_GEOMETRY, then DiskSize
const uint32_t kGeometryBufferSize = 256;

// The unsigned parameter keeps bytes from 0x80 up out of the blanks; a signed char would make them
// negative and trim them.
bool IsBlank(uint8_t c) { return c <= ' '; }
}  // namespace

uint32_t StorageDescriptorText(const uint8_t* data, uint32_t size, uint32_t offsetField, char* text,
                               uint32_t capacity) {
  if (!text || capacity == 0) return 0;
  // Emptied before the checks, so each later early return leaves a terminated text.
  text[0] = 0;
  // The first bound keeps offsetField + 4 at 36 or less, so the sum cannot wrap.
  if (!data || offsetField > kDescriptorFixedPart - 4 || size < offsetField + 4) return 0;
  uint32_t offset;
  memcpy(&offset, data + offsetField, sizeof(offset));
  if (offset < kDescriptorFixedPart || offset >= size) return 0;
  uint32_t end = offset;
  while (end < size && data[end]) ++end;
  // With " AB  " at offset 40, end starts at 45; trimming moves begin to 41 and end to 43, giving
  // length 2.
  uint32_t begin = offset;
  while (begin < end && IsBlank(data[begin])) ++begin;
  while (end > begin && IsBlank(data[end - 1])) --end;
  uint32_t length = end - begin;
  // The cut follows the trimming, so "AB CD" with capacity 4 becomes "AB " and keeps its last
  // blank.
  if (length > capacity - 1) length = capacity - 1;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = data[begin + i];
    text[i] = static_cast<char>(c < ' ' ? ' ' : c);
  }
  text[length] = 0;
  return length;
}

void ParseStorageDescriptor(const uint8_t* data, uint32_t size, CADriveFacts* facts) {
  if (!facts) return;
  StorageDescriptorText(data, size, kVendorOffsetField, facts->vendor, kDriveTextSize);
  StorageDescriptorText(data, size, kProductOffsetField, facts->product, kDriveTextSize);
}

bool GeometryDiskSize(const uint8_t* data, uint32_t size, uint64_t* bytes) {
  if (!data || !bytes || size < kGeometryDiskSizeOffset + 8) return false;
  memcpy(bytes, data + kGeometryDiskSizeOffset, sizeof(*bytes));
  return true;
}

void GatherDriveFacts(int32_t number, CADriveFacts* facts, const CWDriveFactsApi& api) {
  if (!facts) return;
  memset(facts, 0, sizeof(*facts));
  if (number < 0) return;
  const CWDriveHandle drive = api.open(number, false);
  if (drive != kNoDriveHandle) {
    alignas(8) uint8_t descriptor[kDescriptorBufferSize];
    memset(descriptor, 0, sizeof(descriptor));
    // STORAGE_PROPERTY_QUERY: StorageDeviceProperty, PropertyStandardQuery, no further parameters.
    const uint8_t query[12] = {};
    const uint32_t got = api.control(drive, kDriveQueryProperty, query, sizeof(query), descriptor, sizeof(descriptor));
    if (got != kControlFailed) ParseStorageDescriptor(descriptor, got < sizeof(descriptor) ? got : sizeof(descriptor), facts);
    // DISK_GEOMETRY_EX with room for the partition and detection records that may follow DiskSize.
    alignas(8) uint8_t geometry[kGeometryBufferSize];
    memset(geometry, 0, sizeof(geometry));
    const uint32_t answered = api.control(drive, kDriveGeometryEx, nullptr, 0, geometry, sizeof(geometry));
    // A DiskSize of 0 is no size: a card reader's empty slot may answer so.
    if (answered != kControlFailed && GeometryDiskSize(geometry, answered < sizeof(geometry) ? answered : sizeof(geometry), &facts->sizeBytes))
      facts->hasSize = facts->sizeBytes != 0;
    api.close(drive);
  }
  if (facts->hasSize) return;
  // The length request needs read access, which only an elevated installer has.
  const CWDriveHandle readable = api.open(number, true);
  if (readable == kNoDriveHandle) return;
  alignas(8) uint64_t length = 0;
  if (api.control(readable, kDriveLengthInfo, nullptr, 0, &length, sizeof(length)) == sizeof(length) && length != 0) {
    facts->hasSize = 1;
    facts->sizeBytes = length;
  }
  api.close(readable);
}

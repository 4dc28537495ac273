// A physical drive's facts from its control requests, and the reading of the storage descriptor's texts.
#include "storage/drive_facts.h"

#include <string.h>

namespace {
const uint32_t kDescriptorFixedPart = 36;  // STORAGE_DEVICE_DESCRIPTOR up to its raw properties
const uint32_t kVendorOffsetField = 12;
const uint32_t kProductOffsetField = 16;
const uint32_t kDescriptorBufferSize = 1024;
const uint32_t kControlFailed = 0xFFFFFFFFu;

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

void GatherDriveFacts(int32_t number, CADriveFacts* facts, const CWDriveFactsApi& api) {
  if (!facts) return;
  memset(facts, 0, sizeof(*facts));
  if (number < 0) return;
  alignas(8) uint8_t descriptor[kDescriptorBufferSize];
  memset(descriptor, 0, sizeof(descriptor));
  const uint32_t got = api.deviceDescriptor(number, descriptor, sizeof(descriptor));
  // Failure is tested first, because the clamp would turn 0xFFFFFFFF into a full 1024-byte answer.
  if (got != kControlFailed) ParseStorageDescriptor(descriptor, got < sizeof(descriptor) ? got : sizeof(descriptor), facts);
  uint64_t bytes = 0;
  // Asked even when the descriptor request failed, since neither fact depends on the other.
  if (api.length(number, &bytes)) {
    facts->hasSize = 1;
    facts->sizeBytes = bytes;
  }
}

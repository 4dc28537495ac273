// The machine description's answers from its fields and the decisions made on recorded facts.
#include "machine/system_info.h"

#include <string.h>

#include "base/fmt.h"
#include "base/mem.h"
#include "base/str.h"

namespace {
struct CAIdentitySource {
  const char* className;
  const char* property;
};
const CAIdentitySource kIdentitySources[kIdentityCount] = {
    {"Win32_ComputerSystemProduct", "UUID"}, {"Win32_BaseBoard", "Manufacturer"},
    {"Win32_BaseBoard", "Product"},          {"Win32_BaseBoard", "Version"},
    {"Win32_BaseBoard", "SerialNumber"},     {"Win32_BIOS", "Manufacturer"},
    {"Win32_BIOS", "SMBIOSBIOSVersion"},     {"Win32_BIOS", "ReleaseDate"},
};
const char kAbsent[] = "None";
const char kUnknownProcessor[] = "x86";
const uint32_t kCimDateMinLength = 14;

// A printf piece at the end of the text within the buffer; a piece that does not fit is cut, and
// the text stays terminated (the bounded printer leaves no terminator when it fills the space).
void AppendFormatted(char* buffer, const char* format, int32_t value) {
  const int32_t length = StrLenA(buffer);
  const int32_t space = static_cast<int32_t>(kDescriptionBufferSize) - length;
  if (space <= 1) return;
  FormatPrintfA(buffer + length, space, format, value);
  buffer[kDescriptionBufferSize - 1] = 0;
}
}  // namespace

CAVersionTriple CVSystemInfoImp::GetVersionTriple(uint32_t index) {
  if (index != 0) return {0, 0, 0};
  return osVersion;
}

const char* CVSystemInfoImp::GetIdentityStrings() {
  CASpinLockGuard guard(lock);
  if (!identityLoaded) {
    identityFailure = 0;
    if (!LoadIdentityStrings()) {
      // Nothing is kept of a failed load: the next request asks the source again.
      if (!identityFailure) identityFailure = 1;
      return nullptr;
    }
    identityFailure = 0;
    for (uint32_t i = 0; i < kIdentityCount; ++i) {
      CollapseBlanks(identity[i]);
      if (strcmp(identity[i], kAbsent) == 0) identity[i][0] = 0;
    }
    identityLoaded = 1;
  }
  return identity[0];
}

bool CVSystemInfoImp::GetRomStamp(uint8_t* output) {
  CASpinLockGuard guard(lock);
  if (!romTried) {
    romValid = 0;
    CABuffer area(kFirmwareAreaSize);
    if (area.data) {
      memset(area.data, 0, kFirmwareAreaSize);
      if (ReadFirmwareArea(area.data, kFirmwareAreaSize) == kFirmwareAreaSize) {
        memcpy(romStamp, area.data + kRomStampOffset, kRomStampSize);
        romValid = IsPlausibleRomStamp(romStamp);
      }
    }
    romTried = 1;
  }
  if (romValid && output) memcpy(output, romStamp, kRomStampSize);
  return romValid;
}

void CVSystemInfoImp::BuildDescription(const char* processorName, uint32_t speedMHz) {
  char text[kDescriptionBufferSize];
  ComposeDescription(text, processorCount, processorName, speedMHz, totalMemory);
  if (ConvToWide(text, -1, description, kSystemTextSize, kCodecAnsi) <= 0) description[0] = 0;
  description[kSystemTextSize - 1] = 0;
}

bool CVSystemInfo::GetIdentityText(int kind, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return false;
  const int32_t capacity = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  if (kind == kIdentityTextRomStamp) {
    uint8_t stamp[kRomStampSize];
    if (!GetRomStamp(stamp)) return false;
    const uint32_t n = size - 1 < kRomStampSize ? size - 1 : kRomStampSize;
    for (uint32_t i = 0; i < n; ++i) buffer[i] = stamp[i] ? static_cast<char>(stamp[i]) : '\x01';
    buffer[n] = 0;
    return buffer[0] != 0;
  }
  const char* texts = GetIdentityStrings();
  if (!texts) {
    if (kind == kIdentityTextUuid || kind == kIdentityTextBoard || kind == kIdentityTextBios) buffer[0] = 0;
    return false;
  }
  auto text = [texts](uint32_t index) { return texts + index * kIdentitySize; };
  switch (kind) {
    case kIdentityTextUuid:
      StrCopyA(buffer, text(kIdentityProductUuid), capacity);
      break;
    case kIdentityTextBoard:
      StrCopyA(buffer, text(kIdentityBoardManufacturer), capacity);
      for (uint32_t i = kIdentityBoardProduct; i <= kIdentityBoardSerial; ++i) StrCatA(buffer, text(i), capacity);
      break;
    case kIdentityTextBios:
      StrCopyA(buffer, text(kIdentityBiosManufacturer), capacity);
      for (uint32_t i = kIdentityBiosVersion; i <= kIdentityBiosReleaseDate; ++i) StrCatA(buffer, text(i), capacity);
      break;
    default:
      return false;
  }
  return buffer[0] != 0;
}

void ComposeDescription(char* buffer, uint32_t processorCount, const char* processorName, uint32_t speedMHz,
                        uint64_t totalMemory) {
  if (!buffer) return;
  buffer[0] = 0;
  if (processorCount > 0) AppendFormatted(buffer, "%d x ", static_cast<int32_t>(processorCount));
  const char* name = processorName;
  while (name && *name == ' ') ++name;
  StrCatA(buffer, name && *name ? name : kUnknownProcessor, kDescriptionBufferSize);
  if (speedMHz > 0) AppendFormatted(buffer, ", %d MHz", static_cast<int32_t>(speedMHz));
  if (totalMemory > 0) AppendFormatted(buffer, ", %d MB RAM", static_cast<int32_t>(static_cast<uint32_t>(totalMemory >> 20)));
}

void CollapseBlanks(char* text) {
  if (!text) return;
  uint32_t written = 0;
  bool afterBlank = false;
  for (uint32_t read = 0; read < kIdentitySize && text[read]; ++read) {
    const char c = text[read];
    if (CharIsSpaceOrTabA(c)) {
      if (written == 0 || afterBlank) continue;  // leading blanks, and the rest of a run
      afterBlank = true;
    } else {
      afterBlank = false;
    }
    text[written++] = c;
  }
  if (written == kIdentitySize) --written;  // an unterminated field loses its last byte to the terminator
  if (written > 0 && CharIsSpaceOrTabA(text[written - 1])) --written;
  text[written] = 0;
}

void UuidToUpper(char* text) {
  if (!text) return;
  for (uint32_t i = 0; i < kIdentitySize && text[i]; ++i) text[i] = CharToUpperA(text[i]);
}

void CimDateToText(char* text) {
  if (!text) return;
  if (static_cast<uint32_t>(StrNLenA(text, kIdentitySize)) < kCimDateMinLength) {
    text[0] = 0;
    return;
  }
  const char date[11] = {text[4], text[5], '/', text[6], text[7], '/', text[0], text[1], text[2], text[3], 0};
  memcpy(text, date, sizeof(date));
}

void FillIdentityTexts(char (*identity)[kIdentitySize], CAIdentityQuery query, void* context) {
  if (!identity || !query) return;
  for (uint32_t i = 0; i < kIdentityCount; ++i) {
    identity[i][0] = 0;
    if (!query(context, kIdentitySources[i].className, kIdentitySources[i].property, identity[i], kIdentitySize))
      identity[i][0] = 0;
    identity[i][kIdentitySize - 1] = 0;
    if (i == kIdentityProductUuid) UuidToUpper(identity[i]);
    if (i == kIdentityBiosReleaseDate) CimDateToText(identity[i]);
  }
}

bool IsPlausibleRomStamp(const uint8_t* stamp) {
  if (!stamp) return false;
  for (uint32_t i = 1; i < kRomStampSize; ++i)
    if (stamp[i] != stamp[i - 1]) return true;
  return false;
}

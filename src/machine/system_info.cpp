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
const char16_t kAbsent[] = u"None";
const char kUnknownProcessor[] = "x86";
const uint32_t kCimDateMinLength = 14;

bool IsSpaceOrTab(char16_t c) { return c == ' ' || c == '\t'; }

// A printf piece at the end of the text within the buffer; a piece that does not fit is cut, and
// the text stays terminated (the bounded printer leaves no terminator when it fills the space).
void AppendFormatted(char* buffer, const char* format, int32_t value) {
  // Each call finds the end of the text again, so pieces simply follow one another. At least two
  // free bytes are needed, one for a character and one for the terminator.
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

const char16_t* CVSystemInfoImp::GetIdentityStrings() {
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
      if (StrNCmpW(identity[i], kAbsent, sizeof(kAbsent) / sizeof(kAbsent[0])) == 0) identity[i][0] = 0;
    }
    identityLoaded = 1;
  }
  return identity[0];
}

// The first call does the reading and later calls answer from romStamp and romValid. A null output
// is allowed and just asks whether the stamp is valid.
bool CVSystemInfoImp::GetRomStamp(uint8_t* output) {
  CASpinLockGuard guard(lock);
  if (!romTried) {
    romValid = 0;
    CABuffer area(kFirmwareAreaSize);
    if (area.data) {
      memset(area.data, 0, kFirmwareAreaSize);
      if (ReadFirmwareArea(area.data, kFirmwareAreaSize) == kFirmwareAreaSize) {
        // The offset 0x1FFF5 plus 11 bytes is exactly 0x20000, so the copy ends at the last byte
        // of the area.
        memcpy(romStamp, area.data + kRomStampOffset, kRomStampSize);
        romValid = IsPlausibleRomStamp(romStamp);
      }
    }
    // Set even when the allocation or the read failed, so the outcome of the first attempt stands.
    romTried = 1;
  }
  if (romValid && output) memcpy(output, romStamp, kRomStampSize);
  return romValid;
}

// Uses processorCount and totalMemory as they are now, so a derived constructor must fill both
// before calling it. A failed conversion leaves an empty description.
void CVSystemInfoImp::BuildDescription(const char* processorName, uint32_t speedMHz) {
  char text[kDescriptionBufferSize];
  ComposeDescription(text, processorCount, processorName, speedMHz, totalMemory);
  if (ConvToWide(text, -1, description, kSystemTextSize, kCodecAnsi) <= 0) description[0] = 0;
  description[kSystemTextSize - 1] = 0;
}

bool CVSystemInfo::GetIdentityText(int kind, char16_t* buffer, uint32_t size) {
  if (!buffer || size == 0) return false;
  const int32_t capacity = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  if (kind == kIdentityTextRomStamp) {
    uint8_t stamp[kRomStampSize];
    if (!GetRomStamp(stamp)) return false;
    const uint32_t n = size - 1 < kRomStampSize ? size - 1 : kRomStampSize;
    for (uint32_t i = 0; i < n; ++i) buffer[i] = stamp[i] ? stamp[i] : 1;
    buffer[n] = 0;
    return buffer[0] != 0;
  }
  const char16_t* texts = GetIdentityStrings();
  if (!texts) {
    if (kind == kIdentityTextUuid || kind == kIdentityTextBoard || kind == kIdentityTextBios) buffer[0] = 0;
    return false;
  }
  // The texts of a kind run together: UUID alone, the four board texts, the three BIOS texts.
  uint32_t first, last;
  switch (kind) {
    case kIdentityTextUuid: first = last = kIdentityProductUuid; break;
    case kIdentityTextBoard: first = kIdentityBoardManufacturer, last = kIdentityBoardSerial; break;
    case kIdentityTextBios: first = kIdentityBiosManufacturer, last = kIdentityBiosReleaseDate; break;
    default: return false;
  }
  int32_t length = 0;
  buffer[0] = 0;
  for (uint32_t i = first; i <= last; ++i) {
    const char16_t* text = texts + i * kIdentitySize;
    const int32_t copied = StrCopyWholeW(buffer + length, text, capacity - length);
    length += copied;
    if (text[copied]) break;  // cut: nothing of a later text follows a character left out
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
  // A name made up only of spaces also ends up as the fallback, since the test comes after
  // skipping them.
  StrCatA(buffer, name && *name ? name : kUnknownProcessor, kDescriptionBufferSize);
  if (speedMHz > 0) AppendFormatted(buffer, ", %d MHz", static_cast<int32_t>(speedMHz));
  // The shift turns bytes into whole mebibytes, rounding down: 17179869184 gives 16384.
  if (totalMemory > 0) AppendFormatted(buffer, ", %d MB RAM", static_cast<int32_t>(static_cast<uint32_t>(totalMemory >> 20)));
}

void CollapseBlanks(char16_t* text) {
  if (!text) return;
  uint32_t written = 0;
  bool afterBlank = false;
  for (uint32_t read = 0; read < kIdentitySize && text[read]; ++read) {
    const char16_t c = text[read];
    if (IsSpaceOrTab(c)) {
      if (written == 0 || afterBlank) continue;  // leading blanks, and the rest of a run
      afterBlank = true;
    } else {
      afterBlank = false;
    }
    text[written++] = c;
  }
  if (written == kIdentitySize) --written;  // an unterminated field loses its last unit to the terminator
  if (written > 0 && IsSpaceOrTab(text[written - 1])) --written;
  text[written] = 0;
}

void UuidToUpper(char16_t* text) {
  if (!text) return;
  for (uint32_t i = 0; i < kIdentitySize && text[i]; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char16_t>(text[i] - 'a' + 'A');
}

void CimDateToText(char16_t* text) {
  if (!text) return;
  if (static_cast<uint32_t>(StrNLenW(text, kIdentitySize)) < kCimDateMinLength) {
    text[0] = 0;
    return;
  }
  const char16_t date[11] = {text[4], text[5], '/', text[6], text[7], '/', text[0], text[1], text[2], text[3], 0};
  memcpy(text, date, sizeof(date));
}

void FillIdentityTexts(char16_t (*identity)[kIdentitySize], CAIdentityQuery query, void* context) {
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

// Comparing neighbours is enough: if no byte differs from the one before it, all 11 are equal, as
// in an area filled with one value.
bool IsPlausibleRomStamp(const uint8_t* stamp) {
  if (!stamp) return false;
  for (uint32_t i = 1; i < kRomStampSize; ++i)
    if (stamp[i] != stamp[i - 1]) return true;
  return false;
}

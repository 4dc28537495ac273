// Device identifier texts: the tokeniser, the strict hex reader and the extractors.
#include "storage/device_ids.h"

#include <string.h>

#include "base/fmt.h"
#include "base/str.h"

namespace {
// Class bytes (base/pattern.h): 0x10 captures, 0x08 negates, the low three bits pick the class.
const char kUsbHardwareIdWithRevision[] = "USB\\VID_\x14&PID_\x14&REV_\x14";
// Both captures are alphanumeric runs (0x14 is 0x10 + 4), wider than hex, so a letter past F still
// matches here and is refused later by ParseHexStrict.
const char kUsbHardwareId[] = "USB\\VID_\x14&PID_\x14";
// The leading 0x01 takes any run of one or more characters, such as PCI\, up to the first place
// where the rest of the pattern fits.
const char kPciHardwareIdWithRevision[] = "\x01VEN_\x15&DEV_\x15&SUBSYS_\x15&REV_\x15";
const char kPciHardwareId[] = "\x01VEN_\x15&DEV_\x15&SUBSYS_\x15";
// 0x1A is 0x10 + 0x08 + 2: it captures a run of characters that are not blank, here everything
// after the second backslash up to a blank or the end.
const char kUsbInstanceId[] = "\x01\\VID_\x14&PID_\x14\\\x1A";

const char kDriveNameFormat[] = "\\\\.\\PhysicalDrive%1";

// The capture, which is not terminated, for ParseHexU64, which takes a character limit.
uint64_t HexOfCapture(const CATextSlice& slice) { return ParseHexU64(slice.text, slice.Length()); }

// Room for every capture of the library's patterns, taken before matching: once it is there, no
// heap failure can make the first of two patterns fail and the second answer in its place.
const uint32_t kCaptureRoom = 8;
bool HasCaptureRoom(const CATextSlices& captures) { return captures.capacity >= kCaptureRoom; }

bool IsSerialChar(char c) { return CharIsAlnumA(c) || c == '-' || c == '+'; }
}  // namespace

void SetDriveName(CADriveIdentity& drive, int32_t number) {
  FormatPosA(drive.name, kDriveTextSize, kDriveNameFormat, CAFmtArg(number));
}

bool SplitTokens(CATextSlices& tokens, const CATextSlice& text, const CATextSlice& separators) {
  tokens.Clear();
  const int32_t length = text.Length();
  const int32_t separatorCount = separators.Length();
  if (length == 0 || separatorCount == 0) {
    CATextSlice whole = {text.text, length};
    return tokens.Append(&whole);
  }
  int32_t start = 0;
  for (int32_t i = 0; i <= length; ++i) {
    const bool atSeparator = i < length && memchr(separators.text, text.text[i], separatorCount) != nullptr;
    if (i < length && !atSeparator) continue;
    if (i > start) {
      CATextSlice token = {text.text + start, i - start};
      if (!tokens.Append(&token)) {
        tokens.Clear();
        return false;
      }
    }
    start = i + 1;
  }
  return true;
}

// Characters up to the space, and bytes from 0x80 up, are skipped, so "1 F" gives 1 * 16 + 15 =
// 31. Any other non-hex character, or no digit at all, gives -1. A value with bit 31 set comes
// back negative, which callers testing for >= 0 also refuse.
int32_t ParseHexStrict(const CATextSlice& slice) {
  if (!slice.text || slice.length == 0) return -1;
  uint32_t value = 0;
  bool anyDigit = false;
  for (int32_t i = 0; slice.length < 0 || i < slice.length; ++i) {
    const char c = slice.text[i];
    if (c == '\0') break;
    if (static_cast<int8_t>(c) <= 32) continue;
    const uint8_t digit = HexValueOf(c);
    if (digit > 15) return -1;
    value = value * 16 + digit;
    anyDigit = true;
  }
  return anyDigit ? static_cast<int32_t>(value) : -1;
}

bool ParseUsbHardwareId(const char* text, CAUsbId& out, bool* noMemory) {
  out = CAUsbId();
  if (!text || !*text) return false;
  CATextSlices captures(kCaptureRoom);
  if (!HasCaptureRoom(captures)) {
    if (noMemory) *noMemory = true;
    return false;
  }
  if (!MatchPattern(captures, text, kUsbHardwareIdWithRevision) && !MatchPattern(captures, text, kUsbHardwareId))
    return false;
  if (captures.count < 2) return false;
  out.vendorId = ParseHexStrict(captures[0]);
  out.productId = ParseHexStrict(captures[1]);
  if (captures.count > 2) out.revision = ParseHexStrict(captures[2]);
  return out.vendorId >= 0 && out.productId >= 0;
}

bool ParsePciHardwareId(const char* text, CAPciId& out, bool* noMemory) {
  out = CAPciId();
  if (!text || !*text || !StrStrA(text, "PCI")) return false;
  CATextSlices captures(kCaptureRoom);
  if (!HasCaptureRoom(captures)) {
    if (noMemory) *noMemory = true;
    return false;
  }
  if (!MatchPattern(captures, text, kPciHardwareIdWithRevision) && !MatchPattern(captures, text, kPciHardwareId))
    return false;
  if (captures.count < 3) return false;
  out.vendor = static_cast<int32_t>(HexOfCapture(captures[0]));
  out.device = static_cast<int32_t>(HexOfCapture(captures[1]));
  const uint64_t subsystem = HexOfCapture(captures[2]);
  out.subsystemVendor = static_cast<int32_t>(subsystem & 0xFFFF);
  out.subsystemDevice = static_cast<int32_t>((subsystem >> 16) & 0xFFFF);
  if (captures.count > 3) out.revision = static_cast<uint8_t>(HexOfCapture(captures[3]));
  return out.vendor >= 0 && out.device >= 0;
}

bool IsGeneratedInstanceId(const CATextSlice& part) { return part.Length() >= 2 && part.text[1] == '&'; }

bool ParseUsbDeviceId(const char* text, CAUsbSerialId& out) {
  out = CAUsbSerialId();
  if (!text || !*text) return false;
  CATextSlices captures(kCaptureRoom);
  if (!HasCaptureRoom(captures)) return false;
  if (!MatchPattern(captures, text, kUsbInstanceId) || captures.count != 3) return false;
  const int32_t serialLength = captures[2].Length();
  if (serialLength == 0) return false;
  out.id.vendorId = ParseHexStrict(captures[0]);
  out.id.productId = ParseHexStrict(captures[1]);
  if (IsGeneratedInstanceId(captures[2])) return out.id.vendorId >= 0 && out.id.productId >= 0;  // no serial
  out.serialLength = static_cast<uint32_t>(serialLength < kDriveTextSize - 1 ? serialLength : kDriveTextSize - 1);
  memcpy(out.serial, captures[2].text, out.serialLength);
  for (uint32_t i = 0; i < out.serialLength; ++i)
    if (!CharIsAlnumA(out.serial[i])) out.serial[i] = '\0';
  return out.id.vendorId >= 0 && out.id.productId >= 0;
}

bool SerialFromDevicePath(const char* text, char* out, int32_t size, const char* separators, uint32_t skip) {
  if (!text || !out || !separators || size <= 0) return false;
  out[0] = '\0';
  if (!StrStrA(text, "USB") && !StrStrA(text, "usb")) return false;
  CATextSlices tokens;
  if (!SplitTokens(tokens, CATextSlice{text, -1}, CATextSlice{separators, -1}) || tokens.count <= skip) return false;
  const CATextSlice& chosen = tokens[tokens.count - skip - 1];
  if (IsGeneratedInstanceId(chosen)) return false;  // a device without a serial: nothing in its id is one
  CATextSlices parts;
  if (!SplitTokens(parts, chosen, CATextSlice{"&", 1})) return false;
  for (uint32_t k = parts.count; k-- > 0;) {
    const CATextSlice& part = parts[k];
    const int32_t length = part.Length();
    if (length < 4) continue;
    int32_t copied = 0;
    for (int32_t i = 0; i < length && copied < size - 1; ++i)
      if (IsSerialChar(part.text[i])) out[copied++] = part.text[i];
    if (copied >= 4) {
      out[copied] = '\0';
      return true;
    }
    out[0] = '\0';
  }
  return false;
}

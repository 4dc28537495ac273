// Device identifier texts: the USB, PCI and drive records, a tokeniser and the extractors built on base's pattern matcher.
//
// Windows names devices by text: hardware identifiers (USB\VID_0781&PID_5567&REV_0100,
// PCI\VEN_8086&DEV_1E31&SUBSYS_05351028&REV_04), instance identifiers
// (USBSTOR\DISK&VEN_X&PROD_Y&REV_1.00\4C530012345678&0) and device interface paths that join the
// same parts by '#'. Everything here is narrow text with ASCII character tests. Every function
// accepts null pointers and gives its neutral result (false, -1, an empty list); a heap failure
// while collecting slices is a failed match or split, never a partial answer.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "base/pattern.h"

// USB identity; -1 marks an absent field.
struct CAUsbId {
  int32_t vendorId = -1;
  int32_t productId = -1;
  int32_t revision = -1;
};

// PCI identity of a host controller. The subsystem fields are the low and high 16 bits of the
// SUBSYS_ value.
struct CAPciId {
  int32_t vendor = -1;
  int32_t device = -1;
  uint8_t revision = 0;
  int32_t subsystemVendor = -1;
  int32_t subsystemDevice = -1;
};

enum : uint32_t { kMediaUnknown = 0, kMediaFixed = 1, kMediaRemovable = 2 };
enum : int32_t { kDriveTextSize = 256 };

// The drive record both scans fill. A fresh record has an empty name and serial, number -1, media
// kind 0 and absent PCI and USB identities.
struct CADriveIdentity {
  char name[kDriveTextSize];
  int32_t number;
  uint32_t mediaKind;
  CAPciId pci;
  CAUsbId usb;
  char serial[kDriveTextSize];

  CADriveIdentity() : name{}, number(-1), mediaKind(kMediaUnknown), pci(), usb(), serial{} {}
};

// name = "\\.\PhysicalDrive<number>", cut to the record's 256 bytes.
void SetDriveName(CADriveIdentity& drive, int32_t number);

// The tokens list is emptied and receives the non-empty runs of text between any of the separator
// characters, in order. No separator characters: the whole text is one token; an empty text gives
// one empty token. False (and an empty list) only when the heap refuses.
bool SplitTokens(CATextSlices& tokens, const CATextSlice& text, const CATextSlice& separators);

// The slice's hexadecimal value, as the low 32 bits taken signed: characters at or below 32 (as
// signed bytes, so also 0x80-0xFF) are skipped, a terminator ends the slice early, any other
// non-hex character, no digit at all or an empty slice give -1.
int32_t ParseHexStrict(const CATextSlice& slice);

// USB\VID_xxxx&PID_xxxx with an optional &REV_xxxx, from the start of the text. out starts as all
// -1; true when vendor and product id were read (both >= 0). Both parsers set *noMemory (when
// given) when the text could not be matched for want of memory, which is no answer about it.
bool ParseUsbHardwareId(const char* text, CAUsbId& out, bool* noMemory = nullptr);
// <anything>VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx with an optional &REV_xx, in a text holding "PCI".
// out starts fresh; true when vendor and device are both >= 0.
bool ParsePciHardwareId(const char* text, CAPciId& out, bool* noMemory = nullptr);

// A USB identity with the serial an instance identifier carries. The serial bytes hold the serial
// with every byte that is not a letter or digit replaced by 0, so they form zero-separated
// segments; serialLength counts all of them (at most 255), the bytes after it are 0.
struct CAUsbSerialId {
  CAUsbId id;
  char serial[kDriveTextSize];
  uint32_t serialLength;

  CAUsbSerialId() : id(), serial{}, serialLength(0) {}
};
// Whether an instance id's last part is one Windows made up for a device without a serial number
// (7&2a2b2c2d&0, 6&1F2E3D4C&0&1: a '&' as the second character). It changes when the device moves
// to another port, so nothing in it is a serial.
bool IsGeneratedInstanceId(const CATextSlice& part);

// <anything>\VID_xxxx&PID_xxxx\<instance>, the instance part running to the first blank. out starts
// fresh (revision always -1); true when vendor and product id are both >= 0 and an instance part
// was there. A generated instance part gives no serial (length 0).
bool ParseUsbDeviceId(const char* text, CAUsbSerialId& out);

// The serial inside a device path or instance identifier holding "USB" or "usb": the text is split
// at the separators, the token skip places before the last is split at '&', and from the last
// sub-token to the first the first one that gives at least 4 letters, digits, '-' or '+' is copied
// into out (cut to size - 1 characters). A generated token (IsGeneratedInstanceId) gives none.
// False, with out empty when it could be written, otherwise.
bool SerialFromDevicePath(const char* text, char* out, int32_t size, const char* separators, uint32_t skip);

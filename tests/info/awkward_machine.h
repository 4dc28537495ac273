// Invented machines for setupkit-info's tests: one whose texts hold quotes, backslashes, control
// and non-ASCII characters in every section, and one whose every source fails.
#pragma once
#include <string.h>

#include "base/mem.h"
#include "info/info_program.h"
#include "machine/system_info.h"

namespace awkward {
// U+00E9, a quote, a backslash, a tab, U+0001, U+20AC, U+1F600 as a surrogate pair and a lone
// surrogate (which becomes U+FFFD).
const char16_t kWindowsName[] = u"Win\u00e9 \"Q\" C:\\x\ty\u0001 \u20ac \U0001F600 \xD800!";
const char kServicePack[] = "Pack \xe9\\\x7f";  // code page 1252

inline bool Windows(CAWinVersionInfo* info, char* servicePack) {
  memcpy(info->name, kWindowsName, sizeof(kWindowsName));
  info->isNT = 1;
  info->major = 6;
  info->minor = 1;
  info->build = 7601;
  info->spMajor = 1;
  info->kind = 7;
  info->comctlMajor = 6;
  info->comctlMinor = 16;
  strcpy(servicePack, kServicePack);
  return true;
}

// Identity texts as WMI would give them, in the ANSI code page; the machine description collapses
// their blanks and drops "None".
class Machine : public CVSystemInfoImp {
 public:
  Machine() {
    const char16_t text[] = u"2 x \"Fast\" CPU\\3 \u00e9\n, 3000 MHz, 16384 MB RAM";
    memcpy(description, text, sizeof(text));
    processorCount = 2;
    totalMemory = 1ull << 34;
  }
  bool LoadIdentityStrings() override {
    strcpy(identity[kIdentityProductUuid], "uuid \"1\"");
    strcpy(identity[kIdentityBoardManufacturer], "  Caf\xe9   \\ Co\x01  ");
    strcpy(identity[kIdentityBoardSerial], " None ");
    strcpy(identity[kIdentityBiosVersion], "none");
    strcpy(identity[kIdentityBiosReleaseDate], "05/23/2019");
    return true;
  }
  uint32_t ReadFirmwareArea(void* buffer, uint32_t size) override {
    if (size != kFirmwareAreaSize) return 0;
    memset(buffer, 0, size);
    memcpy(static_cast<uint8_t*>(buffer) + kRomStampOffset, "05/23/19\0\xFC\0", kRomStampSize);
    return size;
  }
};

inline CVSystemInfo* MachineSource() {
  static Machine machine;
  return &machine;
}

inline bool UsbDrives(CADynArray<CADriveIdentity>& list) {
  CADriveIdentity drives[2];
  SetDriveName(drives[0], 1);
  drives[0].number = 1;
  drives[0].mediaKind = kMediaRemovable;
  drives[0].usb = {0x0781, 0x5567, 0x0100};
  drives[0].pci = {0x8086, 0x1E31, 4, 0x1028, 0x0535};
  strcpy(drives[0].serial, "SN\"\\\x02\xe9");
  SetDriveName(drives[1], 12);
  drives[1].number = 12;
  drives[1].usb = {0xABCD, 0x0001, -1};
  return list.AppendCopy(drives, 2);
}

const CWInfoSourceApi kSources = {Windows, MachineSource, UsbDrives};

inline bool WindowsFails(CAWinVersionInfo*, char*) { return false; }
inline CVSystemInfo* MachineFails() { return nullptr; }
inline bool UsbDrivesFail(CADynArray<CADriveIdentity>&) { return false; }

const CWInfoSourceApi kFailingSources = {WindowsFails, MachineFails, UsbDrivesFail};
}  // namespace awkward

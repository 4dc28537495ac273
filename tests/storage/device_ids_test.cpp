// Identifier parsing on real identifier texts: hardware and instance identifiers, interface paths, the tokeniser.
#include "storage/device_ids.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "heap_faults.h"
#include "text_slices.h"

namespace {
using text_slices::Join;
using text_slices::Texts;

// Each character of the separator text separates by itself, so "&\\" splits at either one. Empty
// runs are dropped: "##a##b#" gives two tokens and "###" gives none, yet still succeeds. An empty
// text is different and gives one empty token, so a caller must not take a count of 1 as proof of
// content. Without separators the whole text is one token.
TEST(SplitTokens, NonEmptyRunsBetweenAnySeparator) {
  struct Case {
    const char* text;
    const char* separators;
    const char* tokens;
  } cases[] = {
      {"\\\\?\\usbstor#disk&ven_x#4c53&0#{53f5}", "#", "[\\\\?\\usbstor][disk&ven_x][4c53&0][{53f5}]"},
      {"##a##b#", "#", "[a][b]"},
      {"###", "#", ""},
      {"a&b\\c", "&\\", "[a][b][c]"},
      {"whole text", "", "[whole text]"},
      {"", "#", "[]"},
      {"", "", "[]"},
  };
  for (const Case& c : cases) {
    CATextSlices tokens;
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(SplitTokens(tokens, CATextSlice{c.text, -1}, CATextSlice{c.separators, -1}));
    EXPECT_EQ(Join(Texts(tokens)), c.tokens);
  }
  // A length of 3 ends the text after "a#b", so the second '#' and the 'c' are never reached.
  CATextSlices tokens;
  EXPECT_TRUE(SplitTokens(tokens, CATextSlice{"a#b#c", 3}, CATextSlice{"#", -1}));
  EXPECT_EQ(Join(Texts(tokens)), "[a][b]") << "only the slice is split";
}

// The return value is what separates this from a text of separators only, which also leaves the
// list empty but returns true.
TEST(SplitTokens, AHeapFailureGivesAnEmptyList) {
  CATextSlices tokens;
  MemFaultAfter(1, true);
  EXPECT_FALSE(SplitTokens(tokens, CATextSlice{"a#b", -1}, CATextSlice{"#", -1}));
  MemFaultAfter(0);
  EXPECT_EQ(tokens.count, 0u);
}

// Blanks may stand anywhere, so "1 2\t3" gives 0x123, but a text without a digit fails. A zero
// byte ends the text even inside an explicit length: "12\0" "34" with length 5 gives 0x12. Only
// the last eight digits are kept, as each new one shifts the value by four bits: "123456789" gives
// 0x23456789. Eight digits also reach the sign bit, so "FFFFFFFF" gives -1, the same value as a
// failure. The split literals keep an escape from taking in the digits that follow.
TEST(ParseHexStrict, DigitsWithBlanksSkippedAnythingElseFails) {
  struct Case {
    const char* text;
    int32_t length;
    int32_t value;
  } cases[] = {
      {" 1F", -1, 0x1F},     {"1G", -1, -1},       {"", -1, -1},          {"0781", -1, 0x781},
      {"abcDEF", -1, 0xABCDEF}, {"  ", -1, -1},    {"1 2\t3", -1, 0x123}, {"\xE9" "12", -1, 0x12},
      {"12", 0, -1},         {"1234", 2, 0x12},    {"12\0" "34", 5, 0x12}, {"FFFFFFFF", -1, -1},
      {"80000000", -1, INT32_MIN}, {"123456789", -1, 0x23456789}, {"-1", -1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHexStrict(CATextSlice{c.text, c.length}), c.value) << c.text;
  EXPECT_EQ(ParseHexStrict(CATextSlice{nullptr, 4}), -1);
}

// The revision is optional: without it the parse succeeds and leaves -1. Vendor and product are
// converted one by one, so "VID_07G1" fails the parse with vendor -1 while the product still holds
// 0x5567. Callers must therefore go by the return value and not by a single field.
TEST(ParseUsbHardwareId, RealHardwareIds) {
  struct Case {
    const char* text;
    bool ok;
    int32_t vendor, product, revision;
  } cases[] = {
      {"USB\\VID_0781&PID_5567&REV_0100", true, 0x0781, 0x5567, 0x0100},
      {"USB\\VID_0781&PID_5567", true, 0x0781, 0x5567, -1},
      {"USB\\VID_04E8&PID_61F5&REV_0100", true, 0x04E8, 0x61F5, 0x0100},  // UAS disk's USB device
      {"USB\\VID_05E3&PID_0751&REV_1414", true, 0x05E3, 0x0751, 0x1414},  // card reader
      {"USB\\VID_046D&PID_C52B&REV_1211&MI_00", true, 0x046D, 0xC52B, 0x1211},  // composite interface
      {"USB\\VID_046D&PID_C52B&MI_00", true, 0x046D, 0xC52B, -1},
      {"USB\\ROOT_HUB20&VID8086&PID3B3C", false, -1, -1, -1},
      {"USB\\ROOT_HUB30", false, -1, -1, -1},
      {"USB\\Class_08&SubClass_06&Prot_50", false, -1, -1, -1},
      {"USBSTOR\\DiskSanDisk_Cruzer_Blade____1.00", false, -1, -1, -1},
      {"usb\\vid_0781&pid_5567", false, -1, -1, -1},  // hardware ids are upper case
      {"USB\\VID_07G1&PID_5567", false, -1, 0x5567, -1},
      {"", false, -1, -1, -1},
  };
  for (const Case& c : cases) {
    CAUsbId id;
    // A value that no row expects, so a failing parse has to reset the field to -1 itself.
    id.vendorId = 99;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUsbHardwareId(c.text, id), c.ok);
    EXPECT_EQ(id.vendorId, c.vendor);
    EXPECT_EQ(id.productId, c.product);
    EXPECT_EQ(id.revision, c.revision);
  }
  CAUsbId id;
  EXPECT_FALSE(ParseUsbHardwareId(nullptr, id));
}

// The eight SUBSYS digits hold the device first and the vendor second: 05351028 gives device
// 0x0535 and vendor 0x1028. SUBSYS is required, and without it even the vendor and device stay at
// -1. The revision is an unsigned byte that defaults to 0, so a missing REV looks the same as
// REV_00.
TEST(ParsePciHardwareId, RealHardwareIds) {
  struct Case {
    const char* text;
    bool ok;
    int32_t vendor, device;
    uint8_t revision;
    int32_t subVendor, subDevice;
  } cases[] = {
      {"PCI\\VEN_8086&DEV_1E31&SUBSYS_05351028&REV_04", true, 0x8086, 0x1E31, 4, 0x1028, 0x0535},
      {"PCI\\VEN_8086&DEV_1E31&SUBSYS_05351028", true, 0x8086, 0x1E31, 0, 0x1028, 0x0535},
      {"PCI\\VEN_1022&DEV_149C&SUBSYS_7C561462&REV_00", true, 0x1022, 0x149C, 0, 0x1462, 0x7C56},
      {"PCI\\VEN_1B21&DEV_1242&SUBSYS_85751043&REV_FF", true, 0x1B21, 0x1242, 0xFF, 0x1043, 0x8575},
      {"PCI\\VEN_8086&DEV_1E31&CC_0C0330", false, -1, -1, 0, -1, -1},
      {"PCI\\VEN_8086&DEV_1E31", false, -1, -1, 0, -1, -1},
      {"ACPI\\VEN_8086&DEV_1E31&SUBSYS_05351028", false, -1, -1, 0, -1, -1},  // no "PCI"
      {"USB\\VID_0781&PID_5567", false, -1, -1, 0, -1, -1},
      {"", false, -1, -1, 0, -1, -1},
  };
  for (const Case& c : cases) {
    CAPciId id;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePciHardwareId(c.text, id), c.ok);
    EXPECT_EQ(id.vendor, c.vendor);
    EXPECT_EQ(id.device, c.device);
    EXPECT_EQ(id.revision, c.revision);
    EXPECT_EQ(id.subsystemVendor, c.subVendor);
    EXPECT_EQ(id.subsystemDevice, c.subDevice);
  }
  CAPciId id;
  EXPECT_FALSE(ParsePciHardwareId(nullptr, id));
}

// The serial bytes as text, each zero byte inside the length shown as '|'.
std::string Segments(const CAUsbSerialId& id) {
  std::string out;
  // The serial may hold zero bytes that count in its length, so it cannot be compared as a C
  // string. "AB-12_CD34" is stored with zeros in place of '-' and '_' and shown here as
  // "AB|12|CD34".
  for (uint32_t i = 0; i < id.serialLength; ++i) out += id.serial[i] ? id.serial[i] : '|';
  return out;
}

// Success does not promise a serial: when '&' is the second character after the last backslash,
// the ids are filled and the serial stays empty, so callers must check its length. Nothing at all
// after that backslash is a failure. A vendor that is not hex fails the parse too, but product and
// serial are still filled in.
TEST(ParseUsbDeviceId, InstanceIdsWithSerials) {
  struct Case {
    const char* text;
    bool ok;
    int32_t vendor, product;
    const char* segments;
  } cases[] = {
      {"USB\\VID_0781&PID_5567\\4C530012345678", true, 0x0781, 0x5567, "4C530012345678"},
      {"USB\\VID_0781&PID_5567\\AB-12_CD34", true, 0x0781, 0x5567, "AB|12|CD34"},
      {"USB\\VID_05E3&PID_0751\\000000000272", true, 0x05E3, 0x0751, "000000000272"},
      {"USB\\VID_04E8&PID_61F5\\S3R1NB0J600123X", true, 0x04E8, 0x61F5, "S3R1NB0J600123X"},
      // No serial: Windows made the instance id up from the port, so none is given.
      {"USB\\VID_046D&PID_C31C\\6&3A1B2C4D&0&2", true, 0x046D, 0xC31C, ""},
      {"USB\\VID_058F&PID_6387\\X&3C4D5E6F", true, 0x058F, 0x6387, ""},
      {"USB\\VID_058F&PID_6387\\XY&3C4D5E6F", true, 0x058F, 0x6387, "XY|3C4D5E6F"},  // '&' third: a serial
      {"USB\\VID_046D&PID_C52B&MI_00\\7&2A2B3C&0&0000", false, -1, -1, ""},  // composite interface
      {"USB\\ROOT_HUB20\\4&1B2C3D4E&0", false, -1, -1, ""},
      {"USB\\VID_0781&PID_5567\\", false, -1, -1, ""},
      {"USB\\VID_0781&PID_5567\\ 1234", false, -1, -1, ""},  // a blank ends the serial before it starts
      {"USB\\VID_0781&PID_5567\\1234 tail", true, 0x0781, 0x5567, "1234"},
      {"\\VID_0781&PID_5567\\1234", false, -1, -1, ""},  // the leading run needs one character
      {"USB\\VID_XYZ1&PID_5567\\1234", false, -1, 0x5567, "1234"},
      {"", false, -1, -1, ""},
  };
  for (const Case& c : cases) {
    CAUsbSerialId id;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUsbDeviceId(c.text, id), c.ok);
    EXPECT_EQ(id.id.vendorId, c.vendor);
    EXPECT_EQ(id.id.productId, c.product);
    // None of these instance ids carries a revision, so the field must keep its -1 in every row.
    EXPECT_EQ(id.id.revision, -1);
    EXPECT_EQ(Segments(id), c.segments);
  }
}

// Of the 300 characters 255 are kept, at indexes 0 to 254, and index 255 stays zero. A serial cut
// like this is still a success.
TEST(ParseUsbDeviceId, LongSerialsStopAt255AndTheRestIsZero) {
  std::string text = "USB\\VID_0781&PID_5567\\" + std::string(300, 'A');
  CAUsbSerialId id;
  ASSERT_TRUE(ParseUsbDeviceId(text.c_str(), id));
  EXPECT_EQ(id.serialLength, 255u);
  EXPECT_EQ(id.serial[254], 'A');
  EXPECT_EQ(id.serial[255], '\0');
}

// The path is split at the separators and skip counts tokens back from the end: 1 passes over the
// interface GUID, 0 takes the last token. A skip past the first token fails. The chosen token is
// split again at '&', and parts shorter than 4 characters are passed over, so "a1&2a2b2c2d&0"
// gives "2a2b2c2d". An '&' in second place rejects the token. Characters that do not belong in a
// serial are dropped, as the '_' in "AB_CD", while '-' and '+' stay.
TEST(SerialFromDevicePath, InterfacePathsAndInstanceIds) {
  struct Case {
    const char* text;
    const char* separators;
    uint32_t skip;
    bool ok;
    const char* serial;
  } cases[] = {
      {"\\\\?\\usbstor#disk&ven_x&prod_y&rev_1.00#4c530012345678&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", "#", 1,
       true, "4c530012345678"},
      {"\\\\?\\USBSTOR#Disk&Ven_SanDisk&Prod_Cruzer_Blade&Rev_1.00#4C530012345678&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
       "#", 1, true, "4C530012345678"},
      {"USBSTOR\\DISK&VEN_X&PROD_Y&REV_1.00\\4C530012345678&0", "\\", 0, true, "4C530012345678"},
      // Card reader, second slot: the same serial, another LUN.
      {"\\\\?\\usbstor#disk&ven_generic-&prod_sd_mmc&rev_1.00#000000000272&1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
       "#", 1, true, "000000000272"},
      // No serial of its own: Windows makes the instance id up ('&' second), and it changes with the port.
      {"\\\\?\\usbstor#disk&ven_x&prod_y&rev_1.00#7&2a2b2c2d&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", "#", 1, false,
       ""},
      {"USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&2B3C4D5E&0", "\\", 0, false, ""},
      // A UAS disk whose product name holds "usb": its unit number is no serial either.
      {"\\\\?\\scsi#disk&ven_jmicron&prod_usb3.1_enclosure#7&1c8b7b1&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
       "#", 1, false, ""},
      {"\\\\?\\usbstor#disk&ven_x&prod_y&rev_1.00#a1&2a2b2c2d&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", "#", 1, true,
       "2a2b2c2d"},  // '&' third: a serial's part
      {"USB\\VID_0781&PID_5567\\4C53-0012+AB_CD", "\\", 0, true, "4C53-0012+ABCD"},
      // UAS disks sit under the SCSI enumerator: no "USB" in the path.
      {"\\\\?\\scsi#disk&ven_samsung&prod_portable_ssd_t5#4&1234abcd&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
       "#", 1, false, ""},
      {"\\\\?\\ide#diskwdc_wd10ezex#5&1a2b3c4d&0&0.0.0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", "#", 1, false, ""},
      {"\\\\?\\usbstor#disk#ABC&0#{53f5}", "#", 1, false, ""},  // neither sub-token has 4 characters
      {"\\\\?\\usbstor#disk#__..&0#{53f5}", "#", 1, false, ""},  // 4 characters, none of them a serial's
      {"usb#only", "#", 2, false, ""},
      {"usb#only", "#", 1, false, ""},  // the chosen token "usb" is too short
      {"USB", "", 0, false, ""},
  };
  for (const Case& c : cases) {
    char out[256];
    // The buffer starts without a terminator, so the failing rows pass only if the call itself
    // writes an empty text.
    memset(out, 'x', sizeof(out));
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SerialFromDevicePath(c.text, out, sizeof(out), c.separators, c.skip), c.ok);
    EXPECT_STREQ(out, c.serial);
  }
}

// Two kinds of failure treat the buffer differently: a path that yields no serial empties it,
// while refused arguments leave it as it was.
TEST(SerialFromDevicePath, CutsToTheBufferAndRefusesNullArguments) {
  const char* path = "USBSTOR\\DISK\\4C530012345678&0";
  // Room for five characters and the terminator, so the serial is cut to "4C530" and still
  // accepted.
  char out[6];
  EXPECT_TRUE(SerialFromDevicePath(path, out, sizeof(out), "\\", 0));
  EXPECT_STREQ(out, "4C530");
  // The minimum of 4 characters applies to what fits, so a buffer of 4 bytes can never receive a
  // serial, however long the one in the path is.
  char tiny[4] = "abc";
  EXPECT_FALSE(SerialFromDevicePath(path, tiny, sizeof(tiny), "\\", 0)) << "3 characters are not a serial";
  EXPECT_STREQ(tiny, "");
  char untouched[8] = "keep";
  EXPECT_FALSE(SerialFromDevicePath(nullptr, untouched, 8, "\\", 0));
  EXPECT_FALSE(SerialFromDevicePath(path, untouched, 0, "\\", 0));
  EXPECT_FALSE(SerialFromDevicePath(path, untouched, 8, nullptr, 0));
  EXPECT_STREQ(untouched, "keep");
  EXPECT_FALSE(SerialFromDevicePath(path, nullptr, 8, "\\", 0));
}

// In a fresh record -1 stands for an unknown number or id, since 0 could be a real one. The PCI
// revision is the exception and starts at 0.
TEST(DriveIdentity, FreshRecordAndName) {
  CADriveIdentity drive;
  EXPECT_STREQ(drive.name, "");
  EXPECT_EQ(drive.number, -1);
  EXPECT_EQ(drive.mediaKind, 0u);
  EXPECT_EQ(drive.pci.vendor, -1);
  EXPECT_EQ(drive.pci.revision, 0);
  EXPECT_EQ(drive.pci.subsystemDevice, -1);
  EXPECT_EQ(drive.usb.vendorId, -1);
  EXPECT_EQ(drive.usb.revision, -1);
  EXPECT_STREQ(drive.serial, "");
  SetDriveName(drive, 12);
  EXPECT_STREQ(drive.name, "\\\\.\\PhysicalDrive12");
}

}  // namespace

namespace {
// A heap failure makes a parse fail; it never lets the plain pattern answer for the one with revision.
TEST(ParseUsbHardwareId, AHeapFailureFailsTheParseRatherThanDroppingTheRevision) {
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "and every allocation after it" : "that allocation alone");
    ForEachHeapFault([&](HeapFault& fault) {
      CAUsbId id;
      fault.Arm(persistent);
      const bool ok = ParseUsbHardwareId("USB\\VID_0781&PID_5567&REV_0100", id);
      const bool hit = fault.Disarm();
      if (ok) {
        EXPECT_EQ(id.revision, 0x0100);
      } else {
        EXPECT_TRUE(hit) << "only a heap failure fails this parse";
        EXPECT_EQ(id.vendorId, -1);
      }
    });
    ForEachHeapFault([&](HeapFault& fault) {
      CAPciId pci;
      fault.Arm(persistent);
      const bool ok = ParsePciHardwareId("PCI\\VEN_8086&DEV_1E31&SUBSYS_05351028&REV_04", pci);
      const bool hit = fault.Disarm();
      if (ok) {
        EXPECT_EQ(pci.revision, 4);
      } else {
        EXPECT_TRUE(hit) << "only a heap failure fails this parse";
      }
    });
  }
}
}  // namespace

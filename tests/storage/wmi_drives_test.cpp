// The WMI pairing on recorded rows of real machines: sticks, keyboards, identical sticks, odd disks and media types.
#include "storage/wmi_drives.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "base/mem.h"
#include "base/str.h"
#include "heap_faults.h"
#include "storage/wmi_rows.h"

namespace {

// Feeds hand-built WMI rows to the pairing and checks the drive records that come out. Several
// tests fill a WmiMachine and hand it to ExpectDrives, which builds, compares and frees the
// records; those that look at a score or a controller call BuildWmiDriveRecords themselves and
// must release the list with MemDelete. Rows are kept in the order of the calls on the machine, so
// the order of the On calls is part of the input. Other tests call the helpers directly: the marks
// of mass storage, quoted values and serial segments. The last test makes allocations fail in turn
// and compares the count of live blocks.
struct Expected {
  const char* name;
  int32_t vendor, product;
  uint32_t mediaKind;
  const char* serial;
};

// Compares by position, so the expected drives must stand in the order of the machine's disk rows.
// The rows stay with the machine, and a test can add more and call this again. An ASSERT in here
// ends only this helper, not the test that called it.
void ExpectDrives(const WmiMachine& machine, std::initializer_list<Expected> expected) {
  CAWmiDriveList* records = BuildWmiDriveRecords(machine.rows);
  ASSERT_NE(records, nullptr);
  // Must be fatal: the loop below indexes the records by the expected entries and would run past a
  // shorter list.
  ASSERT_EQ(records->count, expected.size());
  uint32_t i = 0;
  for (const Expected& e : expected) {
    const CAWmiDriveRecord& r = (*records)[i++];
    SCOPED_TRACE(r.pnpDeviceId);
    EXPECT_STREQ(r.name, e.name);
    EXPECT_EQ(r.usb.vendorId, e.vendor);
    EXPECT_EQ(r.usb.productId, e.product);
    // The USB device ids paired here carry VID and PID only, so the revision stays -1. The REV_
    // part of a disk's own id must not end up here.
    EXPECT_EQ(r.usb.revision, -1);
    EXPECT_EQ(r.mediaKind, e.mediaKind);
    EXPECT_STREQ(r.serial, e.serial);
    EXPECT_EQ(r.pci.vendor, -1) << "WMI gives no PCI identity";
  }
  MemDelete(records);
}

// The disk's id repeats the device's serial 4C530012345678 and adds "&0". That shared part ties
// the two together, and the records are expected to report it without the suffix.
const char kStickDisk[] = "USBSTOR\\DISK&VEN_SANDISK&PROD_CRUZER_BLADE&REV_1.00\\4C530012345678&0";
const char kStickDevice[] = "USB\\VID_0781&PID_5567\\4C530012345678";
// Has a VID and a PID, so it competes for the disks on its controller, but its made-up instance id
// shares no serial with them.
const char kKeyboard[] = "USB\\VID_046D&PID_C31C\\6&3A1B2C4D&0&2";
// Carries no VID or PID, so it can give a disk no identity even when it is listed on the same
// controller.
const char kRootHub[] = "USB\\ROOT_HUB30\\4&2B8E0B4&0&0";

// The stick scores on its serial and its mass-storage mark, the keyboard only on sharing the
// controller. Running both orders shows that the higher score decides, not the first or last
// device seen.
TEST(WmiPairing, AStickBeatsAKeyboardOnItsControllerInEitherOrder) {
  for (bool keyboardFirst : {true, false}) {
    SCOPED_TRACE(keyboardFirst ? "keyboard first" : "stick first");
    WmiMachine m;
    // This disk is never put on a USB controller, so it must keep -1 for its ids. Its made-up
    // instance id yields no serial either.
    m.Disk(0, "SCSI\\DISK&VEN_SAMSUNG&PROD_SSD_860\\4&1A2B3C4D&0&000000", "Fixed hard disk media");
    m.Disk(1, kStickDisk);
    m.Hub("USB Root Hub (USB 3.0)", kRootHub).Hub("USB Mass Storage Device", kStickDevice);
    m.Hub("USB Input Device", kKeyboard);
    m.On(kController1, kRootHub);
    if (keyboardFirst) m.On(kController1, kKeyboard);
    m.On(kController1, kStickDevice).On(kController1, kStickDisk);
    if (!keyboardFirst) m.On(kController1, kKeyboard);
    ExpectDrives(m, {{"\\\\.\\PhysicalDrive0", -1, -1, 1, ""},
                     {"\\\\.\\PhysicalDrive1", 0x0781, 0x5567, 2, "4C530012345678"}});
  }
}

// The scores add up from three signs: 1 for sharing the disk's controller, 2 for a mass-storage
// mark that fits the disk, 4 for a serial segment found in the disk's id. A marked device with the
// disk's serial thus gets 1 + 2 + 4 = 7, one with the serial alone 1 + 4 = 5.
TEST(WmiPairing, ScoresOfOneThreeFiveAndSeven) {
  const char* withSerial = "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\AAAA1111&0";
  // No serial: Windows made the disk's id up, so only the mass-storage mark can tell.
  const char* madeUp = "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&2B3C4D5E&0";
  struct Case {
    const char* disk;
    const char* device;
    bool massStorage;
    uint32_t score;
  } cases[] = {
      {withSerial, "USB\\VID_058F&PID_6387\\BBBB2222", false, 1},
      {withSerial, "USB\\VID_058F&PID_6387\\BBBB2222", true, 3},
      {withSerial, "USB\\VID_058F&PID_6387\\AAAA1111", false, 5},  // its serial is in the disk's id
      {withSerial, "USB\\VID_058F&PID_6387\\AAAA1111", true, 7},
      {withSerial, "USB\\VID_058F&PID_6387\\7&0&AAA", true, 3},  // segments below 4 characters do not count
      // A made-up id shares no serial, even when a part of it happens to be in the disk's id.
      {madeUp, "USB\\VID_058F&PID_6387\\6&2B3C4D5E&0&1", false, 1},
      {madeUp, "USB\\VID_058F&PID_6387\\6&2B3C4D5E&0&1", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    WmiMachine m;
    m.Disk(3, c.disk);
    // Without this row the device is known only from its controller association, which is enough
    // for the base score of 1.
    if (c.massStorage) m.Hub("USB Mass Storage Device", c.device);
    m.On(kController1, c.device).On(kController1, c.disk);
    CAWmiDriveList* records = BuildWmiDriveRecords(m.rows);
    ASSERT_EQ(records->count, 1u);
    EXPECT_EQ((*records)[0].bestScore, c.score);
    // Even a score of 1 gives the disk an identity, as long as no other device reaches the same
    // score.
    EXPECT_EQ((*records)[0].usb.vendorId, 0x058F);
    EXPECT_STREQ((*records)[0].controller, kController1);
    MemDelete(records);
  }
}

// Both sticks are marked as mass storage and neither shares a serial, so each scores 1 + 2 = 3 for
// each disk. With nothing to choose by, the ids stay -1 rather than risk naming the wrong stick.
TEST(WmiPairing, TwoIdenticalSticksOnOneControllerTieAndNeitherDiskIsPaired) {
  const char* disk0 = "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&2B3C4D5E&0";
  const char* disk1 = "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&3C4D5E6F&0";
  const char* stick0 = "USB\\VID_058F&PID_6387\\6&1F2E3D4C&0&1";
  const char* stick1 = "USB\\VID_058F&PID_6387\\6&5A6B7C8D&0&2";
  WmiMachine m;
  m.Disk(1, disk0).Disk(2, disk1);
  m.Hub("USB Mass Storage Device", stick0).Hub("USB Mass Storage Device", stick1);
  m.On(kController1, stick0).On(kController1, disk0).On(kController1, stick1).On(kController1, disk1);
  ExpectDrives(m, {{"\\\\.\\PhysicalDrive1", -1, -1, 2, ""}, {"\\\\.\\PhysicalDrive2", -1, -1, 2, ""}});

  // A later device that scores higher still wins after a tie: a stick whose serial is in a third disk's id.
  m.Disk(3, kStickDisk).On(kController1, kStickDisk);
  // This stick scores 7 for the third disk, where the two others reach 3. For the first two disks
  // it also gets only 3, so it joins their tie and leaves them unpaired.
  m.Hub("USB Mass Storage Device", kStickDevice).On(kController1, kStickDevice);
  ExpectDrives(m, {{"\\\\.\\PhysicalDrive1", -1, -1, 2, ""},
                   {"\\\\.\\PhysicalDrive2", -1, -1, 2, ""},
                   {"\\\\.\\PhysicalDrive3", 0x0781, 0x5567, 2, "4C530012345678"}});
}

// Disks are matched only with devices on their own controller, and the records still come out in
// the order of the disk rows, not of the associations.
TEST(WmiPairing, SticksOnTwoControllersPairWithTheirOwn) {
  const char* disk0 = "USBSTOR\\DISK&VEN_KINGSTON&PROD_DT_101_G2&REV_1.00\\001CC0EC34A2BB4169A1&0";
  const char* stick0 = "USB\\VID_0951&PID_1642\\001CC0EC34A2BB4169A1";
  WmiMachine m;
  m.Disk(1, kStickDisk).Disk(2, disk0);
  m.Hub("USB Mass Storage Device", kStickDevice).Hub("USB Mass Storage Device", stick0);
  m.On(kController1, kStickDevice).On(kController1, kStickDisk).On(kController2, stick0).On(kController2, disk0);
  ExpectDrives(m, {{"\\\\.\\PhysicalDrive1", 0x0781, 0x5567, 2, "4C530012345678"},
                   {"\\\\.\\PhysicalDrive2", 0x0951, 0x1642, 2, "001CC0EC34A2BB4169A1"}});
}

TEST(WmiPairing, ALaterAssociationGivesTheDiskItsController) {
  WmiMachine m;
  m.Disk(1, kStickDisk);
  m.Hub("USB Mass Storage Device", kStickDevice);
  // The disk is listed on both controllers and the last row wins. The stick is on the second one
  // only, so finding its vendor id shows that the pairing used the later controller and not just
  // reported it.
  m.On(kController2, kStickDevice).On(kController1, kStickDisk).On(kController2, kStickDisk);
  CAWmiDriveList* records = BuildWmiDriveRecords(m.rows);
  ASSERT_EQ(records->count, 1u);
  EXPECT_STREQ((*records)[0].controller, kController2);
  EXPECT_EQ((*records)[0].usb.vendorId, 0x0781);
  MemDelete(records);
}

// Eight disk rows go in and four records come out. No row is put on a controller, so the USB ids
// stay -1 even for USBSTOR disks, while the serial still comes from the disk's own id.
TEST(WmiPairing, DisksWithoutIndexOrPnpIdAreLeftOutAndMediaTypesGiveTheKind) {
  WmiMachine m;
  m.Disk(0, "IDE\\DISKWDC_WD10EZEX\\5&1A2B3C4D&0&0.0.0", "Fixed hard disk media");
  // The index value 1 is filled in all the same: the hasIndex flag alone must keep the row out.
  m.Disk(1, kStickDisk, "Removable Media", false);  // Index unreadable
  m.Disk(2, "");
  m.Disk(3, nullptr);
  m.Disk(0x80000000u, kStickDisk);  // a number that does not fit a signed drive number
  // External disks count as kind 1, like fixed ones, although they hang on USB.
  m.Disk(4, "USBSTOR\\DISK&VEN_WD&PROD_ELEMENTS_25A2&REV_1021\\575833314141&0", "External hard disk media");
  // An unknown media type and an unread one both give kind 0, and the disk is kept.
  m.Disk(5, "USBSTOR\\DISK&VEN_X&PROD_Y\\ABCD1234&0", "Format is unknown");
  m.Disk(6, "USBSTOR\\DISK&VEN_X&PROD_Y\\ABCD5678&0", nullptr);
  ExpectDrives(m, {{"\\\\.\\PhysicalDrive0", -1, -1, 1, ""},
                   {"\\\\.\\PhysicalDrive4", -1, -1, 1, "575833314141"},
                   {"\\\\.\\PhysicalDrive5", -1, -1, 0, "ABCD1234"},
                   {"\\\\.\\PhysicalDrive6", -1, -1, 0, "ABCD5678"}});
}

TEST(WmiPairing, WinesDisksWithNoUsbClassesEndWithoutUsbIdentity) {
  WmiMachine m;
  // These media types lack the word "media" or write it in lower case, and must still give kinds 1
  // and 2. The last part of the id, VEN_WINE, must not be reported as a serial.
  m.Disk(0, "IDE\\Disk\\VEN_WINE", "Fixed hard disk").Disk(1, "IDE\\Disk\\VEN_WINE", "Removable media");
  ExpectDrives(m, {{"\\\\.\\PhysicalDrive0", -1, -1, 1, ""}, {"\\\\.\\PhysicalDrive1", -1, -1, 2, ""}});
  CAWmiScanRows none;
  CAWmiDriveList* records = BuildWmiDriveRecords(none);
  // No rows give an empty list, not null, so a caller can tell a machine without disks from a
  // failed build.
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->count, 0u);
  MemDelete(records);
}

// The description text must match in case and may stand in the caption, the description or the
// name; the service name matches in either case but only as a whole. Signs and listing are checked
// apart: the last two rows carry signs, but their ids have no VID and PID, so nothing is added to
// the list.
TEST(WmiPairing, MassStorageDevicesAreMarkedByServiceOrDescription) {
  struct Case {
    const char* caption;
    const char* description;
    const char* name;
    bool hasName;
    const char* pnp;
    const char* service;  // null: not read
    uint8_t signs;
    bool listed;
  } cases[] = {
      {"USB Mass Storage Device", "", "", true, kStickDevice, nullptr, kMassStorageByText, true},
      {"Generic USB Hub", "USB Mass Storage Device", "", true, kStickDevice, nullptr, kMassStorageByText, true},
      {"Generic USB Hub", "Generic USB Hub", "USB Mass Storage Device", true, kStickDevice, nullptr,
       kMassStorageByText, true},
      {"Generic USB Hub", "Generic USB Hub", "USB Mass Storage Device", false, kStickDevice, nullptr, 0, false},
      {"usb mass storage device", "", "", true, kStickDevice, nullptr, 0, false},
      {"USB-Massenspeicherger\xe4t", "", "", true, kStickDevice, "USBSTOR", kMassStorageBulkOnly, true},
      {"P\xe9riph\xe9rique de stockage de masse USB", "", "", true, kStickDevice, "usbstor", kMassStorageBulkOnly,
       true},
      {"USB Attached SCSI (UAS) Mass Storage Device", "", "", true, "USB\\VID_04E8&PID_61F5\\S3R1NB0J600123X",
       "UASPStor", kMassStorageUas, true},
      {"USB Mass Storage Device", "", "", true, kStickDevice, "USBSTOR", kMassStorageBulkOnly | kMassStorageByText,
       true},
      {"USB-Eingabeger\xe4t", "", "", true, kKeyboard, "HidUsb", 0, false},
      {"USB Composite Device", "", "", true, "USB\\VID_0BDA&PID_0177\\20060413092100000", "usbccgp", 0, false},
      {"USBSTOR", "", "", true, kStickDevice, "USBSTOR2", 0, false},  // a service of another name
      // The mass-storage function of a composite device: its ids lead its made-up instance id.
      {"USB Mass Storage Device", "", "", true, "USB\\VID_0781&PID_5567&MI_00\\7&1&0", "USBSTOR",
       kMassStorageBulkOnly | kMassStorageByText, true},
      {"USB Mass Storage Device", "", "", true, kRootHub, "USBSTOR", kMassStorageBulkOnly | kMassStorageByText, false},
      {"USB Mass Storage Device", "", "", true, "USBSTOR\\DISK&VEN_X&PROD_Y\\1234&0", "disk",
       kMassStorageByText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + " / " + c.pnp);
    CAWmiHubRow row = {};
    row.hasCaption = row.hasDescription = row.hasPnpDeviceId = true;
    row.hasName = c.hasName;
    // A null service means that it could not be read. The flag has to say so, since the text alone
    // would look the same as an empty service.
    row.hasService = c.service != nullptr;
    StrCopyA(row.caption, c.caption, 256);
    StrCopyA(row.description, c.description, 256);
    StrCopyA(row.name, c.name, 256);
    StrCopyA(row.pnpDeviceId, c.pnp, 256);
    StrCopyA(row.service, c.service, 256);
    EXPECT_EQ(MassStorageSigns(row), c.signs);
    // A fresh list for each case, because rows of one device are merged and several cases share
    // the stick's id.
    CADynArray<CAMassStorageId> list;
    AddMassStorage(list, row);
    ASSERT_EQ(list.count, c.listed ? 1u : 0u);
    if (list.count) {
      EXPECT_EQ(list[0].id.revision, -1);
      EXPECT_EQ(list[0].signs, c.signs);
    }
  }
  // Two rows of one device add up their signs.
  CAWmiHubRow row = {};
  row.hasCaption = row.hasPnpDeviceId = true;
  StrCopyA(row.caption, "USB Mass Storage Device", 256);
  StrCopyA(row.pnpDeviceId, kStickDevice, 256);
  CADynArray<CAMassStorageId> list;
  AddMassStorage(list, row);
  // The caption text is still in the row, so clearing the flag is what leaves the service as the
  // second row's only sign. Both signs in one entry then prove that the rows were merged.
  row.hasCaption = false;
  row.hasService = true;
  StrCopyA(row.service, "USBSTOR", 256);
  AddMassStorage(list, row);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list[0].signs, kMassStorageByText | kMassStorageBulkOnly);
}

// A service sign is held against the disk's id: bulk-only fits ids that begin with USBSTOR, in
// either case, and UAS fits the others, a null id included. The description counts for both kinds,
// but only when no service sign is set: text alone fits the UAS disk, text with bulk-only does
// not.
TEST(WmiPairing, AServiceCountsForDisksOfItsKindTheDescriptionForAny) {
  const char* stickDisk = kStickDisk;
  const char* uasDisk = "SCSI\\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD_T5\\7&1C8B7B1&0&000000";
  struct Case {
    uint8_t signs;
    const char* disk;
    bool counts;
  } cases[] = {
      {kMassStorageBulkOnly, stickDisk, true},
      {kMassStorageBulkOnly, uasDisk, false},
      {kMassStorageUas, uasDisk, true},
      {kMassStorageUas, stickDisk, false},
      {kMassStorageBulkOnly | kMassStorageUas, uasDisk, true},
      {kMassStorageByText, uasDisk, true},
      {kMassStorageByText, stickDisk, true},
      {kMassStorageByText | kMassStorageBulkOnly, uasDisk, false},  // the service decides
      {kMassStorageBulkOnly, "usbstor\\disk&ven_x\\1234&0", true},
      {0, stickDisk, false},
      {kMassStorageUas, nullptr, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsMassStorageOf(c.signs, c.disk), c.counts) << int(c.signs) << " " << (c.disk ? c.disk : "(null)");
}

// A stick whose serial the disk's id does not show, beside a keyboard on one controller, as WMI
// describes them in three display languages. Only the mark of mass storage tells them apart.
TEST(WmiPairing, TheStickIsFoundInAnyDisplayLanguage) {
  // The made-up id rules out a serial match, so the stick can reach 3 at most and the keyboard 1.
  // When no sign is readable both have 1, and the tie leaves the disk without ids.
  const char* disk = "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\7&2B3C4D5E&0";
  const char* stick = "USB\\VID_058F&PID_6387\\6&1F2E3D4C&0&1";
  struct Case {
    const char* language;
    const char* stickCaption;
    const char* keyboardCaption;
    const char* hubService;  // as Win32_USBHub gives it; null: not read
    bool serviceRow;         // a Win32_PnPEntity row of the USBSTOR service
    int32_t vendor;
  } cases[] = {
      {"English", "USB Mass Storage Device", "USB Input Device", "USBSTOR", true, 0x058F},
      {"German", "USB-Massenspeicherger\xe4t", "USB-Eingabeger\xe4t", "USBSTOR", true, 0x058F},
      {"French", "P\xe9riph\xe9rique de stockage de masse USB", "P\xe9riph\xe9rique d'entr\xe9" "e USB", "USBSTOR", true,
       0x058F},
      {"German, service from Win32_PnPEntity only", "USB-Massenspeicherger\xe4t", "USB-Eingabeger\xe4t", nullptr, true,
       0x058F},
      {"French, service from Win32_USBHub only", "P\xe9riph\xe9rique de stockage de masse USB",
       "P\xe9riph\xe9rique d'entr\xe9" "e USB", "USBSTOR", false, 0x058F},
      {"English, no service anywhere: the description", "USB Mass Storage Device", "USB Input Device", nullptr, false,
       0x058F},
      {"German, no service anywhere: a tie", "USB-Massenspeicherger\xe4t", "USB-Eingabeger\xe4t", nullptr, false, -1},
  };
  for (const Case& c : cases) {
    for (bool keyboardFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.language) + (keyboardFirst ? ", keyboard first" : ""));
      WmiMachine m;
      m.Disk(1, disk);
      // The keyboard's service is given only when the stick's is, as if the whole property could
      // not be read.
      m.Hub(c.stickCaption, stick, c.hubService).Hub(c.keyboardCaption, kKeyboard, c.hubService ? "HidUsb" : nullptr);
      // Comes on top of the hub row for the same device. The two must count as one device, or the
      // stick would tie with itself.
      if (c.serviceRow) m.Service(stick, "USBSTOR");
      if (keyboardFirst) m.On(kController1, kKeyboard);
      m.On(kController1, stick).On(kController1, disk);
      if (!keyboardFirst) m.On(kController1, kKeyboard);
      // A case that expects no vendor expects no product either.
      ExpectDrives(m, {{"\\\\.\\PhysicalDrive1", c.vendor, c.vendor < 0 ? -1 : 0x6387, 2, ""}});
    }
  }
}

// A stick and a UAS SSD on one xHCI controller: the controller's list holds both devices and both
// disks, and the SSD's serial is not in its disk's id.
TEST(WmiPairing, AUasDiskPairsWithTheUasDeviceNotTheStickBesideIt) {
  // This serial appears nowhere in the SSD's disk id, so only the service can link the two.
  const char* uasDevice = "USB\\VID_04E8&PID_61F5\\S3R1NB0J600123X";
  const char* uasDisk = "SCSI\\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD_T5\\7&1C8B7B1&0&000000";
  WmiMachine m;
  m.Disk(1, kStickDisk).Disk(2, uasDisk, "External hard disk media");
  m.Hub("USB Root Hub (USB 3.0)", kRootHub, "USBHUB3").Hub("USB Mass Storage Device", kStickDevice, "USBSTOR");
  // The UAS device has no hub row at all: its mark comes from this row alone.
  m.Service(kStickDevice, "USBSTOR").Service(uasDevice, "UASPStor");
  m.On(kController1, kRootHub).On(kController1, kStickDevice).On(kController1, kStickDisk);
  m.On(kController1, uasDevice).On(kController1, uasDisk);
  // For the SSD's disk the UAS device scores 1 + 2 = 3, while the stick's bulk-only sign does not
  // fit a SCSI id and leaves it at 1. For the stick's own disk the serial decides, 7 against 1.
  ExpectDrives(m, {{"\\\\.\\PhysicalDrive1", 0x0781, 0x5567, 2, "4C530012345678"},
                   {"\\\\.\\PhysicalDrive2", 0x04E8, 0x61F5, 1, ""}});

  // With the English description as the only sign the SSD's disk goes to the stick: the merge with
  // the Setup API scan, whose identity wins, mends that.
  WmiMachine english;
  english.Disk(1, kStickDisk).Disk(2, uasDisk, "External hard disk media");
  english.Hub("USB Mass Storage Device", kStickDevice);
  english.On(kController1, kStickDevice).On(kController1, kStickDisk);
  english.On(kController1, uasDevice).On(kController1, uasDisk);
  // Here the stick's mark is text only and fits both disks, so it scores 3 for the SSD's disk
  // against 1 for the unmarked UAS device.
  ExpectDrives(english, {{"\\\\.\\PhysicalDrive1", 0x0781, 0x5567, 2, "4C530012345678"},
                         {"\\\\.\\PhysicalDrive2", 0x0781, 0x5567, 1, ""}});
}

// Copying starts after the first quote and stops at the next one, at the end of the text or when
// the buffer is full, with one byte kept for the terminator: "abcdef" into 4 bytes gives "abc". An
// empty result counts as failure, which is why a size of 1 returns false.
TEST(ExtractQuotedValue, UndoesWmisDoubledBackslashes) {
  struct Case {
    const char* text;
    int32_t size;
    bool ok;
    const char* value;
  } cases[] = {
      {"\\\\PC\\root\\cimv2:Win32_PnPEntity.DeviceID=\"USB\\\\VID_0781&PID_5567\\\\4C530012345678\"", 256, true,
       "USB\\VID_0781&PID_5567\\4C530012345678"},
      {"a=\"x\\\"y\"", 256, true, "x\\y"},  // the character after a backslash is dropped, a quote too
      {"a=\"abc", 256, true, "abc"},        // no closing quote: to the end
      {"a=\"abc\\", 256, true, "abc"},      // a final backslash is not copied
      {"a=\"\\", 256, false, ""},
      {"a=\"\"", 256, false, ""},
      {"no quotes", 256, false, ""},
      {"\"first\" \"second\"", 256, true, "first"},
      {"\"abcdef\"", 4, true, "abc"},
      {"\"abcdef\"", 1, false, ""},
  };
  for (const Case& c : cases) {
    char out[256];
    // Filled with non-zero bytes so that a missing terminator shows up; the failing cases too must
    // write an empty string.
    memset(out, 'x', sizeof(out));
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExtractQuotedValue(c.text, out, c.size), c.ok);
    EXPECT_STREQ(out, c.value);
  }
  // Bad arguments differ from text without a value: they return false and leave the buffer as it
  // was, so "abc" must survive both calls.
  char out[4] = "abc";
  EXPECT_FALSE(ExtractQuotedValue(nullptr, out, 4));
  EXPECT_FALSE(ExtractQuotedValue("\"x\"", out, 0));
  EXPECT_STREQ(out, "abc");
  EXPECT_FALSE(ExtractQuotedValue("\"x\"", nullptr, 4));
}

// The serial is split at characters that are not letters or digits, and one segment of four or
// more found in the text is enough: AB-12_CD34 gives AB, 12 and CD34, of which only CD34 is long
// enough to count.
TEST(SerialSegmentIn, SegmentsOfFourOrMoreFoundInTheText) {
  struct Case {
    const char* instanceId;
    const char* text;
    bool found;
  } cases[] = {
      {"USB\\VID_0781&PID_5567\\4C530012345678", kStickDisk, true},
      {"USB\\VID_0781&PID_5567\\4C530012345679", kStickDisk, false},
      {"USB\\VID_0781&PID_5567\\AB-12_CD34", "XXCD34", true},
      {"USB\\VID_0781&PID_5567\\AB-12_CD34", "AB12", false},  // AB and 12 are too short
      {"USB\\VID_0781&PID_5567\\4c530012345678", kStickDisk, false},  // case-sensitive
      {"USB\\VID_0781&PID_5567\\4C530012345678", "", false},
  };
  for (const Case& c : cases) {
    CAUsbSerialId id;
    ASSERT_TRUE(ParseUsbDeviceId(c.instanceId, id)) << c.instanceId;
    EXPECT_EQ(SerialSegmentIn(id, c.text), c.found) << c.instanceId << " in " << c.text;
  }
  // An id that was never parsed has no serial, so it matches nothing, and a null text is accepted.
  CAUsbSerialId empty;
  EXPECT_FALSE(SerialSegmentIn(empty, kStickDisk));
  EXPECT_FALSE(SerialSegmentIn(empty, nullptr));
  CAUsbSerialId full;  // no terminator inside the serial bytes
  // The serial is one unbroken run of A, far longer than the text, so it cannot be found there.
  // The search must stop at the end of the serial bytes by itself, as no zero ends them.
  memset(full.serial, 'A', sizeof(full.serial));
  full.serialLength = 255;
  EXPECT_FALSE(SerialSegmentIn(full, "AAAA"));
}

TEST(WmiPairing, HeapFailuresLoseRowsNotMemory) {
  WmiMachine m;
  m.Disk(1, kStickDisk).Hub("USB Mass Storage Device", kStickDevice).On(kController1, kStickDevice);
  m.On(kController1, kStickDisk);
  const int32_t before = MemLiveBlocks();
  ForEachHeapFault([&](HeapFault& fault) {
    fault.Arm();
    CAWmiDriveList* records = BuildWmiDriveRecords(m.rows);
    if (!fault.Disarm()) {
      ASSERT_NE(records, nullptr);
      EXPECT_EQ(records->count, 1u) << "the untouched run pairs the stick";
    }
    if (records) {
      EXPECT_LE(records->count, 1u);
      MemDelete(records);
    }
    EXPECT_EQ(MemLiveBlocks(), before);
  });
}

}  // namespace

// The USB drive list's decisions: which disks are opened, identities from ancestors in any order, serial matching and the merge.
#include "storage/usb_drives.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/str.h"

namespace {

// A multi-string from its strings; the final terminator is part of the length, as the system gives it.
std::string Multi(std::initializer_list<const char*> strings) {
  // Appending a char* stops before its terminator, so each string's zero is added by hand.
  // Multi({"A", "B"}) gives the 5 bytes A, 0, B, 0, 0, and an empty list gives a single zero.
  std::string out;
  for (const char* s : strings) {
    out += s;
    out += '\0';
  }
  // The zero is added as a char, because a "\0" literal would count as an empty string and add
  // nothing.
  return out + '\0';
}

// The cases pin down that a USB or SCSI prefix alone is not enough: a CD drive also starts with
// USBSTOR, and one disk with DVD in its name is turned down although it lists GenDisk. Prefixes
// are matched with case.
TEST(IsScannedDiskHardwareIds, UsbAndScsiDisksButNoOpticalDrives) {
  struct Case {
    const char* what;
    std::string ids;
    bool scanned;
  } cases[] = {
      {"USB stick", Multi({"USBSTOR\\DiskSanDisk_Cruzer_Blade____1.00", "USBSTOR\\DiskSanDisk_Cruzer_Blade____",
                           "USBSTOR\\DiskSanDisk_", "USBSTOR\\SanDisk_Cruzer_Blade____1", "SanDisk_Cruzer_Blade____1",
                           "USBSTOR\\GenDisk", "GenDisk"}),
       true},
      {"UAS disk", Multi({"SCSI\\DiskSamsung_Portable_SSD_T50", "SCSI\\DiskSamsung_Portable_SSD_T5",
                          "SCSI\\DiskSamsung_", "SCSI\\Samsung_Portable_SSD_T50", "Samsung_Portable_SSD_T50",
                          "GenDisk"}),
       true},
      {"SATA disk", Multi({"IDE\\DiskWDC_WD10EZEX-08WN4A0_01.01A01", "IDE\\WDC_WD10EZEX-08WN4A0_01.01A01",
                           "IDE\\DiskWDC_WD10EZEX-08WN4A0", "WDC_WD10EZEX-08WN4A0_01.01A01", "GenDisk"}),
       false},
      {"USB CD drive", Multi({"USBSTOR\\CdRomHL-DT-ST_DVDRAM_GP57EB40_PR00", "USBSTOR\\CdRomHL-DT-ST_DVDRAM_GP57EB40",
                              "USBSTOR\\CdRomHL-DT-ST_", "GenCdRom"}),
       false},
      {"USB DVD writer named so", Multi({"USBSTOR\\DiskGeneric_DVD_Writer", "GenDisk"}), false},
      {"lower-case usb is not USB", Multi({"usbstor\\disk", "GenDisk"}), false},
      {"empty", Multi({}), false},
  };
  // size() counts the embedded zeros and the final one added by Multi, but not the extra
  // terminator std::string keeps after its data.
  for (const Case& c : cases)
    EXPECT_EQ(IsScannedDiskHardwareIds(c.ids.data(), static_cast<uint32_t>(c.ids.size())), c.scanned) << c.what;
  // A string that runs past the data is no string of it.
  const char unterminated[] = {'U', 'S', 'B', 'X'};
  // The bytes begin with USB, so a scan that accepted the unfinished tail as an id could say yes.
  // The array has no zero within its 4 bytes, so only the length can stop the search.
  EXPECT_FALSE(IsScannedDiskHardwareIds(unterminated, sizeof(unterminated)));
  // A null pointer has to be refused even when the length claims there is data.
  EXPECT_FALSE(IsScannedDiskHardwareIds(nullptr, 10));
}

const std::string kStickIds = Multi({"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_0781&PID_5567"});
// These ids have VID and PID without the underscore that the stick's ids carry, and they must not
// count as a USB identity. The case with only a root hub expects -1 for that reason.
const std::string kRootHubIds = Multi({"USB\\ROOT_HUB30&VID8086&PIDA36D&REV0010", "USB\\ROOT_HUB30&VID8086&PIDA36D",
                                       "USB\\ROOT_HUB30"});
const std::string kHubIds = Multi({"USB\\VID_05E3&PID_0608&REV_6060", "USB\\VID_05E3&PID_0608"});
const std::string kControllerIds =
    Multi({"PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10", "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043",
           "PCI\\VEN_8086&DEV_A36D&CC_0C0330", "PCI\\VEN_8086&DEV_A36D&CC_0C03"});
// A second PCI device with another device number, A340 against the controller's A36D, so a result
// shows which of the two PCI ancestors was taken.
const std::string kBridgeIds = Multi({"PCI\\VEN_8086&DEV_A340&SUBSYS_86941043&REV_F0"});

struct Seen {
  uint32_t device;
  std::string ids;
};
// Stands for hardware ids that could not be read for lack of memory.
const std::string kUnreadable = "(unreadable)";

struct ChainCase {
  const char* what;
  // Nearest first: the index is the level, so in {10, 15, 30} device 10 has level 0 and device 30
  // level 2.
  std::vector<uint32_t> ancestors;
  std::vector<Seen> listed;  // the devices in the order the system lists them
  // -1 stands for not found, here and in the PCI pair below.
  int32_t vendor, product, revision;
  // True when the nearest USB ancestor gave two identities; vendor, product and revision are then
  // expected to be -1, while the PCI result is unaffected.
  bool conflict;
  int32_t pciVendor, pciDevice;
};

TEST(ApplyAncestorHardwareIds, TheNearestAncestorWinsWhateverTheOrder) {
  const std::string twoIdentities = Multi({"USB\\VID_0781&PID_5567&REV_0100", "USB\\VID_0781&PID_5581"});
  const std::string revisionLater = Multi({"USB\\VID_0781&PID_5567", "USB\\VID_0781&PID_5567&REV_0100"});
  ChainCase cases[] = {
      {"stick, parent first", {10, 20, 30, 40},
       {{10, kStickIds}, {20, kRootHubIds}, {30, kControllerIds}, {40, kBridgeIds}},
       0x0781, 0x5567, 0x0100, false, 0x8086, 0xA36D},
      {"stick behind a hub, farthest first", {10, 15, 20, 30},
       {{30, kControllerIds}, {20, kRootHubIds}, {15, kHubIds}, {10, kStickIds}},
       0x0781, 0x5567, 0x0100, false, 0x8086, 0xA36D},
      {"nearest PCI ancestor wins over a bridge listed later", {10, 30, 40},
       {{10, kStickIds}, {30, kControllerIds}, {40, kBridgeIds}},
       0x0781, 0x5567, 0x0100, false, 0x8086, 0xA36D},
      {"bridge listed first, then the controller", {10, 30, 40},
       {{40, kBridgeIds}, {10, kStickIds}, {30, kControllerIds}},
       0x0781, 0x5567, 0x0100, false, 0x8086, 0xA36D},
      {"nearest ancestor with two identities", {10, 15, 30},
       {{10, twoIdentities}, {15, kHubIds}, {30, kControllerIds}},
       -1, -1, -1, true, 0x8086, 0xA36D},
      {"a hub first, then the nearest with two identities", {10, 15, 30},
       {{15, kHubIds}, {10, twoIdentities}},
       -1, -1, -1, true, -1, -1},
      {"a revision given by a later id of the same device", {10}, {{10, revisionLater}}, 0x0781, 0x5567, 0x0100, false,
       -1, -1},
      {"devices outside the chain change nothing", {10, 30}, {{11, kHubIds}, {31, kBridgeIds}}, -1, -1, -1, false, -1,
       -1},
      {"only a root hub: no USB identity", {20, 30}, {{20, kRootHubIds}, {30, kControllerIds}}, -1, -1, -1, false,
       0x8086, 0xA36D},
      {"a farther ancestor with two identities, then the nearest", {10, 15, 30},
       {{15, twoIdentities}, {10, kStickIds}, {30, kControllerIds}},
       0x0781, 0x5567, 0x0100, false, 0x8086, 0xA36D},
      {"two identities at a farther level, the stick nearer, a hub between", {10, 15, 16, 30},
       {{16, twoIdentities}, {15, kHubIds}, {10, kStickIds}},
       0x0781, 0x5567, 0x0100, false, -1, -1},
      {"an unreadable hub: the stick nearer still names the drive, the controller beyond does not", {10, 15, 30},
       {{15, kUnreadable}, {10, kStickIds}, {30, kControllerIds}},
       0x0781, 0x5567, 0x0100, false, -1, -1},
      {"the nearest ancestor unreadable: none farther names the drive", {10, 15, 30},
       {{10, kUnreadable}, {15, kHubIds}, {30, kControllerIds}},
       -1, -1, -1, true, -1, -1},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every order the system could list the devices in gives the same answer.
    std::vector<size_t> order(c.listed.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    int orders = 0;
    do {
      CADriveScanRecord record;
      CAAncestorChain chain;
      for (uint32_t a : c.ancestors) ASSERT_TRUE(chain.ancestors.Append(&a));
      std::string listing;
      for (size_t i : order) {
        const Seen& s = c.listed[i];
        listing += std::to_string(s.device) + " ";
        const uint32_t level = AncestorLevelOfInterest(chain, s.device);
        if (level == kNoAncestorLevel) continue;
        if (s.ids == kUnreadable)
          ApplyUnreadableAncestor(record, chain, level);
        else
          ApplyAncestorHardwareIds(record, chain, level, s.ids.data(), static_cast<uint32_t>(s.ids.size()));
      }
      SCOPED_TRACE("listed " + listing);
      EXPECT_EQ(record.usb.vendorId, c.vendor);
      EXPECT_EQ(record.usb.productId, c.product);
      EXPECT_EQ(record.usb.revision, c.revision);
      EXPECT_EQ(record.usbConflict != 0, c.conflict);
      EXPECT_EQ(record.pci.vendor, c.pciVendor);
      EXPECT_EQ(record.pci.device, c.pciDevice);
      ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_GE(orders, 1);
  }
}

TEST(AncestorLevelOfInterest, OnlyNearerThanWhatGaveAnIdentity) {
  CAAncestorChain chain;
  for (uint32_t a : {10u, 20u, 30u}) chain.ancestors.Append(&a);
  EXPECT_EQ(AncestorLevelOfInterest(chain, 20), 1u);
  EXPECT_EQ(AncestorLevelOfInterest(chain, 99), kNoAncestorLevel);
  // Device 20 has level 1: too far for USB, already found at 0, but nearer than PCI at 2. Being
  // nearer for one of the two kinds is enough.
  chain.pciLevel = 2;
  chain.usbLevel = 0;
  EXPECT_EQ(AncestorLevelOfInterest(chain, 20), 1u) << "nearer than the PCI ancestor";
  // An equal level is not nearer, so the ancestor that gave the identity is not looked at again.
  chain.pciLevel = 1;
  EXPECT_EQ(AncestorLevelOfInterest(chain, 20), kNoAncestorLevel);
  // Level 0 equals the USB level but is still below the PCI level of 1.
  EXPECT_EQ(AncestorLevelOfInterest(chain, 10), 0u);
}

// At most eight characters are compared, fewer if one serial is shorter. An empty or null serial
// matches, and so does the two-character AB although it differs from 4C, while the three-character
// 4C6 is already compared and fails.
TEST(SerialsMatch, EightCharactersWithoutCaseOrAShortSerial) {
  struct Case {
    const char *a, *b;
    bool match;
  } cases[] = {
      {"4c530012345678", "4C530012345678", true},
      {"4C530012", "4C530012345678", true},
      {"4C530012XYZ", "4C530012345678", true},  // only the first 8 count
      {"4C530013", "4C530012345678", false},
      {"4C5", "4C530012345678", true},  // the shorter length decides
      {"4C6", "4C530012345678", false},
      {"", "4C530012345678", true},
      {"AB", "4C530012345678", true},
      {nullptr, "4C530012345678", true},
      {"abcdefgh", "ABCDEFGH", true},
  };
  for (const Case& c : cases) {
    // The null check is for the message only: streaming a null char pointer is undefined. In these
    // cases b is never null.
    EXPECT_EQ(SerialsMatch(c.a, c.b), c.match) << (c.a ? c.a : "(null)") << " / " << c.b;
    EXPECT_EQ(SerialsMatch(c.b, c.a), c.match) << "either order";
  }
}

// Builds a record the way a scan would deliver it. The defaults mean unknown: media kind 0 and
// revision -1, which a later record may fill.
CADriveIdentity Drive(int32_t number, int32_t vendor, int32_t product, const char* serial, uint32_t media = 0,
                      int32_t revision = -1) {
  CADriveIdentity d;
  d.number = number;
  // The name comes from the number given here, so tests that afterwards set number to -1 still
  // have a named drive.
  SetDriveName(d, number);
  d.usb.vendorId = vendor;
  d.usb.productId = product;
  d.usb.revision = revision;
  d.mediaKind = media;
  StrCopyA(d.serial, serial, sizeof(d.serial));
  return d;
}

std::string Describe(const CADriveList& list) {
  std::string out;
  for (uint32_t i = 0; i < list.count; ++i) {
    char line[400];
    snprintf(line, sizeof(line), "[%s %04X:%04X rev %d media %u %s]", list[i].name + 4,
             static_cast<unsigned>(list[i].usb.vendorId & 0xFFFF), static_cast<unsigned>(list[i].usb.productId & 0xFFFF),
             list[i].usb.revision, list[i].mediaKind, list[i].serial);
    out += line;
  }
  return out;
}

TEST(MergeDriveIdentity, OneEntryPerDriveNumberTheFirstIdentityKept) {
  struct Case {
    const char* what;
    // Merged in this order, which matters: the first record for a drive settles its vendor and
    // product, and later ones only fill gaps or lengthen a matching serial.
    std::vector<CADriveIdentity> records;
    const char* list;
  } cases[] = {
      {"seen by both scans", {Drive(1, 0x781, 0x5567, "4c530012345678", 2, 0x100), Drive(1, 0x781, 0x5567, "4C530012345678")},
       "[PhysicalDrive1 0781:5567 rev 256 media 2 4C530012345678]"},
      {"eight characters agree: the longer serial stays",
       {Drive(1, 0x781, 0x5567, "4C530012"), Drive(1, 0x781, 0x5567, "4c530012345678")},
       "[PhysicalDrive1 0781:5567 rev -1 media 0 4C530012345678]"},
      {"a difference within eight characters: one number, one drive, the first serial",
       {Drive(1, 0x781, 0x5567, "4C530012345678"), Drive(1, 0x781, 0x5567, "4C530013345678")},
       "[PhysicalDrive1 0781:5567 rev -1 media 0 4C530012345678]"},
      {"a short serial merges, and a longer matching one replaces it",
       {Drive(2, 0x781, 0x5567, "4C530012345678"), Drive(2, 0x781, 0x5567, "AB", 1, 0x200)},
       "[PhysicalDrive2 0781:5567 rev 512 media 1 4C530012345678]"},
      {"an empty serial is filled",
       {Drive(2, 0x781, 0x5567, ""), Drive(2, 0x781, 0x5567, "abc123")},
       "[PhysicalDrive2 0781:5567 rev -1 media 0 ABC123]"},
      {"media kind and revision are kept once known",
       {Drive(3, 0x781, 0x5567, "X1Y2Z3", 2, 0x100), Drive(3, 0x781, 0x5567, "X1Y2Z3", 1, 0x200)},
       "[PhysicalDrive3 0781:5567 rev 256 media 2 X1Y2Z3]"},
      {"another drive number: separate entries; other ids on the same number: the first kept",
       {Drive(1, 0x781, 0x5567, "SAME1234"), Drive(2, 0x781, 0x5567, "SAME1234"), Drive(1, 0x781, 0x5581, "SAME1234")},
       "[PhysicalDrive1 0781:5567 rev -1 media 0 SAME1234][PhysicalDrive2 0781:5567 rev -1 media 0 SAME1234]"},
      // A stick and a UAS SSD on one controller: WMI paired the SSD's disk with the stick.
      {"a UAS disk that WMI paired with the stick beside it",
       {Drive(1, 0x781, 0x5567, "4c530012345678", 2, 0x100), Drive(2, 0x4E8, 0x61F5, "", 1, 0x100),
        Drive(1, 0x781, 0x5567, "4C530012345678", 2), Drive(2, 0x781, 0x5567, "", 1)},
       "[PhysicalDrive1 0781:5567 rev 256 media 2 4C530012345678][PhysicalDrive2 04E8:61F5 rev 256 media 1 ]"},
      {"the revision of another device is not taken",
       {Drive(4, 0x4E8, 0x61F5, ""), Drive(4, 0x781, 0x5567, "", 2, 0x100)},
       "[PhysicalDrive4 04E8:61F5 rev -1 media 2 ]"},
      {"a different serial on the same number is not taken",
       {Drive(5, 0x781, 0x5567, "4C530012345678"), Drive(5, 0x781, 0x5567, "99887766554433221100")},
       "[PhysicalDrive5 0781:5567 rev -1 media 0 4C530012345678]"},
      {"no vendor, no product or no name: passed over",
       {Drive(1, -1, 0x5567, "A1B2C3"), Drive(1, 0x781, -1, "A1B2C3"), [] {
          // Number and ids are valid here, so the missing name alone is what gets the record
          // passed over.
          CADriveIdentity d = Drive(1, 0x781, 0x5567, "A1B2C3");
          d.name[0] = '\0';
          return d;
        }()},
       ""},
      {"records without a number meet by name",
       {[] {
          // Without a number the name decides. The second record has other ids but the same name,
          // so it joins this entry, giving it serial and media kind but not its ids. The third has
          // number 1, does not meet an entry numbered -1, and becomes a second entry.
          CADriveIdentity d = Drive(1, 0x781, 0x5567, "");
          d.number = -1;
          return d;
        }(),
        [] {
          CADriveIdentity d = Drive(1, 0x951, 0x1642, "A1B2C3D4", 2);
          d.number = -1;
          return d;
        }(),
        Drive(1, 0x951, 0x1642, "")},
       "[PhysicalDrive1 0781:5567 rev -1 media 2 A1B2C3D4][PhysicalDrive1 0951:1642 rev -1 media 0 ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CADriveList list;
    for (const CADriveIdentity& r : c.records) MergeDriveIdentity(list, r);
    EXPECT_EQ(Describe(list), c.list);
  }
}

TEST(MergeUsbDriveScans, OnlyUsbDrivesWithANumberAndTheSetupApiFirst) {
  CADriveScanList setup;
  CADriveScanRecord stick;
  // Assigning through the base reference replaces only the identity part; the fields that the scan
  // record adds keep their defaults.
  static_cast<CADriveIdentity&>(stick) = Drive(1, 0x781, 0x5567, "4c530012345678", 0, 0x100);
  CADriveScanRecord sata;
  static_cast<CADriveIdentity&>(sata) = Drive(0, -1, -1, "");
  CADriveScanRecord noNumber;
  static_cast<CADriveIdentity&>(noNumber) = Drive(5, 0x781, 0x5567, "Z9Y8X7W6");
  // Name and ids stay valid, so the number alone keeps this drive out. MergeDriveIdentity by
  // itself would accept such a record by name.
  noNumber.number = -1;
  setup.Append(&sata);
  setup.Append(&stick);
  setup.Append(&noNumber);
  CAWmiDriveList wmi;
  CAWmiDriveRecord same;
  static_cast<CADriveIdentity&>(same) = Drive(1, 0x781, 0x5567, "4C530012345678", 2);
  CAWmiDriveRecord other;
  static_cast<CADriveIdentity&>(other) = Drive(4, 0x951, 0x1642, "001CC0EC34A2BB4169A1", 2);
  wmi.Append(&same);
  wmi.Append(&other);

  CADriveList list;
  // Were the list not cleared, PhysicalDrive0 would show up in the description below.
  list.Append(&sata);  // emptied first
  EXPECT_TRUE(MergeUsbDriveScans(list, &setup, &wmi));
  // Drive 1 combines both scans: revision 256 from the first, media kind 2 from WMI, which the
  // first scan left at 0.
  EXPECT_EQ(Describe(list),
            "[PhysicalDrive1 0781:5567 rev 256 media 2 4C530012345678]"
            "[PhysicalDrive4 0951:1642 rev -1 media 2 001CC0EC34A2BB4169A1]");
  // One missing scan is no failure. The count stays 2 because the list is emptied on each call.
  EXPECT_TRUE(MergeUsbDriveScans(list, nullptr, &wmi));
  EXPECT_EQ(list.count, 2u);
  // Of the three records only the stick remains: the SATA disk has no USB ids and the other has no
  // number.
  EXPECT_TRUE(MergeUsbDriveScans(list, &setup, nullptr));
  EXPECT_EQ(list.count, 1u);
  // Failure needs both scans to be missing, and the list is emptied even then.
  EXPECT_FALSE(MergeUsbDriveScans(list, nullptr, nullptr));
  EXPECT_EQ(list.count, 0u);
}

TEST(MergeUsbDriveScans, TheSetupApiIdentityWinsAndWmiFillsOnlyGaps) {
  CAPciId controller;
  controller.vendor = 0x8086;
  controller.device = 0xA36D;
  CADriveScanList setup;
  CADriveScanRecord stick;  // media kind unknown: a short descriptor
  static_cast<CADriveIdentity&>(stick) = Drive(1, 0x781, 0x5567, "", 0, 0x100);
  stick.pci = controller;
  CADriveScanRecord ssd;
  static_cast<CADriveIdentity&>(ssd) = Drive(2, 0x4E8, 0x61F5, "", 1, 0x100);
  ssd.pci = controller;
  CADriveScanRecord twoIds;  // its nearest USB ancestor gave two identities
  static_cast<CADriveIdentity&>(twoIds) = Drive(3, -1, -1, "", 2);
  // Unlike the SATA disk in the test above, this drive has ids of -1 but is still expected in the
  // list, because the WMI row for number 3 supplies them. Its media kind and PCI ids come from
  // this record.
  twoIds.usbConflict = 1;
  twoIds.pci = controller;
  setup.Append(&stick);
  setup.Append(&ssd);
  setup.Append(&twoIds);
  CAWmiDriveList wmi;
  CAWmiDriveRecord r;
  // One record is reused for all four rows, so the list has to hold copies for the expected result
  // to come out.
  static_cast<CADriveIdentity&>(r) = Drive(2, 0x781, 0x5567, "", 1);  // the stick's ids on the SSD's disk
  wmi.Append(&r);
  static_cast<CADriveIdentity&>(r) = Drive(1, 0x781, 0x5567, "4c530012345678", 2);
  wmi.Append(&r);
  static_cast<CADriveIdentity&>(r) = Drive(3, 0x5DC, 0xA838, "AA11BB22", 0);
  wmi.Append(&r);
  // Media kind goes from 0 to 2 with the earlier row for drive 1, so the 1 given here comes too
  // late.
  static_cast<CADriveIdentity&>(r) = Drive(1, 0x781, 0x5567, "4C530012345678", 1);  // a second WMI row, once more
  wmi.Append(&r);

  CADriveList list;
  ASSERT_TRUE(MergeUsbDriveScans(list, &setup, &wmi));
  EXPECT_EQ(Describe(list),
            "[PhysicalDrive1 0781:5567 rev 256 media 2 4C530012345678]"
            "[PhysicalDrive2 04E8:61F5 rev 256 media 1 ]"
            "[PhysicalDrive3 05DC:A838 rev -1 media 2 AA11BB22]");
  // Stops the test on a wrong count, so that the loop below cannot pass by running over too few
  // entries.
  ASSERT_EQ(list.count, 3u);
  // The WMI rows set no PCI ids, so finding the controller on each drive shows that merging kept
  // those of the first scan, also for drive 3.
  for (uint32_t i = 0; i < list.count; ++i) EXPECT_EQ(list[i].pci.device, 0xA36D) << list[i].name;
}

}  // namespace

// UsbDrives and UsbDrive INDEX FIELD on invented drive lists, in both widths: fields, the stack,
// the error flag, snapshots across calls and their memory.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "leak_check.h"
#include "info/info_gather.h"
#include "plugin/operations.h"
#include "plugin/plugin_state.h"
#include "plugin/stack_support.h"
#include "storage/usb_drives.h"
#include "volumes/sim_volumes.h"
#include "wmi/wmi_outcome.h"

using plugin_test::FakeStackInstaller;
using plugin_test::T;

namespace {

// Two drives as the merged scans give them: a removable stick with every id, and a fixed disk
// whose revision, serial and PCI identity are unknown.
bool TwoDrives(CADriveList& list) {
  CADriveIdentity stick;
  // The drive numbers 2 and 11 differ from the list positions 0 and 1, so a lookup that took INDEX
  // for the drive number would fail the cases below.
  SetDriveName(stick, 2);
  stick.number = 2;
  stick.mediaKind = kMediaRemovable;
  stick.usb.vendorId = 0x0781;
  stick.usb.productId = 0x5567;
  stick.usb.revision = 0x0100;
  strcpy(stick.serial, "4C530012345678");
  stick.pci.vendor = 0x8086;
  // Given with a lower-case hex digit on purpose: the field must come back as "1E31". Likewise
  // pci.revision 4 must read "04", two digits wide, and the disk's productId 0x00ef must read
  // "00EF".
  stick.pci.device = 0x1e31;
  stick.pci.subsystemVendor = 0x1028;
  stick.pci.subsystemDevice = 0x0535;
  stick.pci.revision = 4;
  // The members not assigned here keep their constructed values, and the operation must show those
  // as empty text without an error.
  CADriveIdentity disk;
  SetDriveName(disk, 11);
  disk.number = 11;
  disk.mediaKind = kMediaFixed;
  disk.usb.vendorId = 0xabcd;
  disk.usb.productId = 0x00ef;
  return list.Append(&stick) && list.Append(&disk);
}
// Succeeds without adding a drive, so the result is the count "0" and no error, unlike a scan that
// fails.
bool NoDrives(CADriveList&) { return true; }
bool ScanFails(CADriveList&) { return false; }

// Tests switch the scan between two calls through this pointer, while g_sources keeps pointing at
// Enumerate.
bool (*g_enumerate)(CADriveList&) = TwoDrives;
bool Enumerate(CADynArray<CADriveIdentity>& list) { return g_enumerate(list); }

// The stick answers its descriptor and length, the disk nothing.
void StickFacts(int32_t number, CADriveFacts* facts) {
  *facts = CADriveFacts();
  // The facts were reset above, so drive 11 comes back with default ones, which must read as empty
  // size and texts.
  if (number != 2) return;
  facts->hasSize = 1;
  // Above 4294967296, so a size cut to 32 bits would not read back as the same number.
  facts->sizeBytes = 16008609792ull;
  strcpy(facts->vendor, "SanDisk");
  strcpy(facts->product, "Cruzer Blade");
}
// The simulated machine's volumes with their facts, for the drives' letters.
CAWNTVolumes* SimulatedVolumes() { return MemNew<CAWNTVolumes>(kVolumeSnapshotFlags, sim::Api()); }
bool SimulatedFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts) {
  return GatherVolumeFacts(volumes, facts, sim::FactsApi());
}

// Without volumes by default: the drives' volume fields are then absent.
CWInfoSourceApi g_sources = {nullptr, nullptr, Enumerate, nullptr, nullptr, nullptr, nullptr, nullptr};

template <typename Char>
struct Script : plugin_test::SnapshotScript<Char> {
  Script() { this->sources.info = &g_sources; }
  std::basic_string<Char> UsbDrives(bool* error) { return this->Result(OpUsbDrives, error); }
  std::basic_string<Char> UsbDrive(const std::string& index, const std::string& field, bool* error) {
    return this->Item(OpUsbDrive, index, field, error);
  }
};

// The latest list the plug-in holds, or null.
const CAInfoSheet* UsbSnapshot() {
  const CAPluginState* state = HeldPluginState();
  return state ? state->usbDrives.list : nullptr;
}

template <typename Char>
class UsbOperations : public LeakCheckTest {
 protected:
  void SetUp() override {
    ForgetUnloadCallbackForTesting();
    ReleasePluginState();
    g_enumerate = TwoDrives;
    g_sources = {nullptr, nullptr, Enumerate, nullptr, nullptr, nullptr, nullptr, nullptr};
    LeakCheckTest::SetUp();
  }
};
typedef ::testing::Types<char, char16_t> Widths;
TYPED_TEST_SUITE(UsbOperations, Widths);
}  // namespace

uint8_t WmiTimedOut() { return kWmiTimedOut; }

// The device tree is the list's source and WMI fills gaps: without WMI the list stands, no error.
TYPED_TEST(UsbOperations, AListWithoutWmiIsNoFailure) {
  typedef TypeParam Char;
  g_sources.usbWmiOutcome = WmiTimedOut;
  Script<Char> script;
  bool error = true;
  EXPECT_EQ(script.UsbDrives(&error), T<Char>("2"));
  EXPECT_FALSE(error);
  EXPECT_EQ(script.UsbDrive("1", "vid", &error), T<Char>("ABCD"));
  EXPECT_FALSE(error);
  ASSERT_NE(UsbSnapshot(), nullptr);
  EXPECT_STREQ(UsbSnapshot()->UnavailableReason(kInfoUsb), InfoWmiReason(kWmiTimedOut)) << "the sheet says so";
}

TYPED_TEST(UsbOperations, EveryFieldOfEveryDrive) {
  typedef TypeParam Char;
  Script<Char> script;
  bool error = true;
  EXPECT_EQ(script.UsbDrives(&error), T<Char>("2"));
  EXPECT_FALSE(error);
  const struct {
    const char* index;
    const char* field;
    const char* value;
  } cases[] = {
      {"0", "number", "2"},
      {"0", "name", "\\\\.\\PhysicalDrive2"},
      {"0", "media", "removable"},
      {"0", "vid", "0781"},
      {"0", "pid", "5567"},
      {"0", "revision", "0100"},
      {"0", "serial", "4C530012345678"},
      {"0", "pci_vendor", "8086"},
      {"0", "pci_device", "1E31"},
      {"0", "pci_subsystem_vendor", "1028"},
      {"0", "pci_subsystem_device", "0535"},
      {"0", "pci_revision", "04"},
      {"1", "number", "11"},
      {"1", "media", "fixed"},
      {"1", "vid", "ABCD"},
      {"1", "pid", "00EF"},
      // Unknown to the scans: empty, no error.
      {"1", "revision", ""},
      {"1", "serial", ""},
      {"1", "pci_vendor", ""},
      {"1", "pci_revision", ""},
      // No volume list and no drive facts were asked for.
      {"0", "mount_points", ""},
      {"0", "size_bytes", ""},
      {"0", "vendor", ""},
      {"0", "system", ""},
  };
  // One snapshot serves all the reads; each call pops its index and field and must leave one
  // result above the sentinel.
  for (const auto& c : cases) {
    EXPECT_EQ(script.UsbDrive(c.index, c.field, &error), T<Char>(c.value)) << c.index << " " << c.field;
    EXPECT_FALSE(error) << c.index << " " << c.field;
  }
}

TYPED_TEST(UsbOperations, BadIndexesFieldsAndMissingSnapshotsSetTheErrorFlag) {
  typedef TypeParam Char;
  Script<Char> script;
  bool error = false;
  // Before any snapshot.
  EXPECT_EQ(script.UsbDrive("0", "name", &error), T<Char>(""));
  EXPECT_TRUE(error);
  // With a snapshot in place, the failures below come from the arguments alone.
  script.UsbDrives(&error);
  // "2" is the first index past the two drives. "4294967296" is 2^32, which would wrap to 0 in 32
  // bits and reach the stick. "", "x", " 1" and "0x1" are texts that a lenient number parser could
  // take for 0 or 1. "Name" shows that field names are case-sensitive.
  const struct {
    const char* index;
    const char* field;
  } cases[] = {{"2", "name"}, {"-1", "name"}, {"", "name"}, {"x", "name"}, {"0x1", "name"}, {" 1", "name"},
               {"4294967296", "name"}, {"99999999999", "name"}, {"0", ""}, {"0", "Name"}, {"0", "usb.vid"}};
  for (const auto& c : cases) {
    EXPECT_EQ(script.UsbDrive(c.index, c.field, &error), T<Char>("")) << c.index << " " << c.field;
    EXPECT_TRUE(error) << c.index << " " << c.field;
  }
  // The snapshot is still good after the failures.
  EXPECT_EQ(script.UsbDrive("1", "number", &error), T<Char>("11"));
  EXPECT_FALSE(error);
}

TYPED_TEST(UsbOperations, EachSnapshotReplacesTheLastAndAFailedScanLeavesNone) {
  typedef TypeParam Char;
  Script<Char> script;
  bool error = true;
  EXPECT_EQ(script.UsbDrives(&error), T<Char>("2"));
  // Index 0 was valid a moment ago, so its failure below shows that the empty list took the old
  // one's place.
  g_enumerate = NoDrives;
  EXPECT_EQ(script.UsbDrives(&error), T<Char>("0"));
  EXPECT_FALSE(error);
  EXPECT_EQ(script.UsbDrive("0", "name", &error), T<Char>(""));
  EXPECT_TRUE(error) << "drive 0 of an empty list";
  g_enumerate = TwoDrives;
  // Fills the snapshot again, so that the failed scan has one to drop.
  script.UsbDrives(&error);
  g_enumerate = ScanFails;
  EXPECT_EQ(script.UsbDrives(&error), T<Char>(""));
  EXPECT_TRUE(error);
  EXPECT_EQ(UsbSnapshot(), nullptr);
  EXPECT_EQ(script.UsbDrive("0", "name", &error), T<Char>(""));
  EXPECT_TRUE(error);
}

TYPED_TEST(UsbOperations, SnapshotsLiveUntilUnloadAndNothingLeaksOverAThousandCycles) {
  typedef TypeParam Char;
  typedef FakeStackInstaller<Char> Installer;
  int32_t afterFirst = 0;
  {
    Script<Char> script;
    bool error;
    for (int cycle = 0; cycle < 1000; ++cycle) {
      ASSERT_EQ(script.UsbDrives(&error), T<Char>("2"));
      ASSERT_EQ(script.UsbDrive("1", "vid", &error), T<Char>("ABCD"));
      // The count after the first cycle, with one snapshot alive, is the baseline. Every later
      // cycle builds a new snapshot and must end at the same count, which holds only if the one
      // before was freed.
      if (cycle == 0) afterFirst = this->LiveSinceStart();
      ASSERT_EQ(this->LiveSinceStart(), afterFirst) << "cycle " << cycle << ": the old snapshot was not freed";
    }
    EXPECT_GT(afterFirst, 0) << "the snapshot lives between calls";
    EXPECT_EQ(Installer::registrations(), 1) << "the callback is registered once per load";
  }
  EXPECT_EQ(UsbSnapshot(), nullptr) << "the unload callback frees the snapshot";
}

// The stick's letters, size and texts, joined to the volumes whose extents lie on drive 2; the
// fixed disk 11 holds no listed volume and answers no control request.
TYPED_TEST(UsbOperations, DrivesCarryTheirVolumesSizeAndTexts) {
  typedef TypeParam Char;
  sim::System system;
  system.AddVolume(u"c", u'C', u"\\Device\\HarddiskVolume1", 3);
  system.AddVolume(u"e", u'E', u"\\Device\\HarddiskVolume5", 2);
  system.AddVolume(u"f", u'F', u"\\Device\\HarddiskVolume6", 2);
  system.volumes[1].pathNames.push_back(u"C:\\stick\\");
  system.extents[u"\\\\?\\volume{c}"] = {0};
  system.extents[u"\\\\?\\volume{e}"] = {2};
  system.extents[u"\\\\?\\volume{f}"] = {2, 2};
  sim::g_system = &system;
  g_sources.volumes = SimulatedVolumes;
  g_sources.volumeFacts = SimulatedFacts;
  g_sources.driveFacts = StickFacts;
  Script<Char> script;
  bool error = true;
  EXPECT_EQ(script.UsbDrives(&error), T<Char>("2"));
  const struct {
    const char* index;
    const char* field;
    const char* value;
  } cases[] = {
      {"0", "mount_points", "E:\\|F:\\|C:\\stick\\"},  // drive letters first, then folders
      {"0", "volume_names", "\\\\?\\Volume{e}\\|\\\\?\\Volume{f}\\"},
      {"0", "size_bytes", "16008609792"},
      {"0", "vendor", "SanDisk"},
      {"0", "product", "Cruzer Blade"},
      {"0", "system", "0"},
      {"1", "mount_points", ""},
      {"1", "volume_names", ""},
      {"1", "size_bytes", ""},
      {"1", "vendor", ""},
      {"1", "system", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script.UsbDrive(c.index, c.field, &error), T<Char>(c.value)) << c.index << " " << c.field;
    EXPECT_FALSE(error) << c.index << " " << c.field;
  }
  // A drive that holds the volume of the Windows folder is a system drive.
  system.extents[u"\\\\?\\volume{c}"] = {2};
  EXPECT_EQ(script.UsbDrives(&error), T<Char>("2"));
  EXPECT_EQ(script.UsbDrive("0", "system", &error), T<Char>("1"));
  EXPECT_EQ(script.UsbDrive("0", "mount_points", &error), T<Char>("C:\\|E:\\|F:\\|C:\\stick\\"));
  EXPECT_FALSE(error);
  ReleasePluginState();
  sim::g_system = nullptr;
}

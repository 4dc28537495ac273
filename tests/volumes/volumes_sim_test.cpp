// The volume enumeration on simulated machines: folder mount points, merged and repaired records,
// network drives, NT 4.0, name hashes, link cycles, substituted drives and page files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heap_faults.h"
#include "leak_check.h"
#include "volumes/sim_volumes.h"
#include "volumes/volumes.h"

namespace {
using sim::Entries;
using sim::Narrow;
using sim::Recorder;
using Strings = std::vector<std::string>;

const char16_t kDisk1[] = u"\\Device\\HarddiskVolume1";
const char16_t kDisk2[] = u"\\Device\\HarddiskVolume2";
const char16_t kDisk3[] = u"\\Device\\HarddiskVolume3";
// The values GetDriveTypeW returns for these kinds of drive; the simulated drive types are written
// in them too.
const uint32_t kRemovable = 2, kFixed = 3, kRemote = 4, kCdRom = 5;

// Each test edits system_ and then constructs a Recorder, which enumerates in its constructor
// through the simulated API. The simulation reads the machine through sim::g_system, so changes to
// system_ count only for Recorders built after them.
class VolumesSimTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    sim::WarmCrcTable();
    LeakCheckTest::SetUp();
    sim::g_system = &system_;
  }
  void TearDown() override {
    // The Recorders are locals of the test bodies, so all of them are destroyed by now; a handle
    // still counted here was never closed.
    EXPECT_EQ(system_.openSearches, 0) << "a search, directory or key was left open";
    EXPECT_EQ(system_.errorMode, 0u) << "the error mode was not restored";
    // system_ dies with the fixture, so the global pointer must not outlive it.
    sim::g_system = nullptr;
    LeakCheckTest::TearDown();
  }
  // C: fixed on HarddiskVolume1, D: a CD-ROM on HarddiskVolume2.
  void TwoVolumes() {
    // C: becomes record 0 and D: record 1; the tests index v[0] and v[1] by this order, so further
    // volumes have to be added after these two.
    system_.AddVolume(u"c", u'C', kDisk1, kFixed);
    system_.AddVolume(u"d", u'D', kDisk2, kCdRom);
  }
  sim::System system_;
};

// The plain run that other tests build on: with no flags, two volumes give two records and exactly
// ten messages.
TEST_F(VolumesSimTest, TypicalMachineGivesOneRecordPerVolumeWithItsPathsAndMessages) {
  TwoVolumes();
  // The record must still begin with C:\, since drive roots are put before folders whatever the
  // order of the system's answer.
  system_.volumes[0].pathNames = {u"E:\\mnt\\c\\", u"C:\\"};  // the system lists the folder first
  Recorder v(0, sim::Api());
  ASSERT_EQ(v.count, 2u);
  EXPECT_EQ(Narrow(v[0].volumeName), "\\\\?\\Volume{c}\\");
  // The volume name without its final backslash: with the backslash Windows would open the root
  // folder instead of the volume device.
  EXPECT_EQ(Narrow(v[0].devicePath), "\\\\?\\Volume{c}");
  EXPECT_EQ(Narrow(v[0].nativeName), Narrow(kDisk1));
  EXPECT_EQ(v[0].driveType, kFixed);
  EXPECT_EQ(Entries(v[0].mountPoints), (Strings{"C:\\", "E:\\mnt\\c\\"}));
  EXPECT_TRUE(v[0].hasDriveRoot);
  EXPECT_FALSE(v[0].foundByMountPoint);
  EXPECT_EQ(Narrow(v[1].nativeName), Narrow(kDisk2));
  EXPECT_EQ(v[1].driveType, kCdRom);
  EXPECT_EQ(Entries(v[1].mountPoints), Strings{"D:\\"});
  EXPECT_EQ(v.messages, (Strings{
                            "log: NtVolumes: begin of enumeration of system volumes",
                            "log: NtVolumes: end of enumeration of system volumes",
                            "log: NtVolumes: begin of enumeration of logical drives",
                            "log: NtVolumes: adding mount point C:\\",
                            "log: NtVolumes: adding mount point D:\\",
                            "log: NtVolumes: end of enumeration of logical drives",
                            "log: NtVolumes: removing invalid mount points: begin",
                            "log: NtVolumes: removing invalid mount points: end",
                            "log: NtVolumes: removing subst disks: begin",
                            "log: NtVolumes: removing subst disks: end",
                        }));
  EXPECT_EQ(v.nameHashes.count, 0u) << "hashes without VolNameHashes";
}

TEST_F(VolumesSimTest, FolderMountPointIsFoundInOnePassAndTheNextReportsNone) {
  TwoVolumes();
  // Letter 0 gives the volume no drive letter, so only the folder on C: can lead to it.
  sim::Volume& data = system_.AddVolume(u"data", 0, kDisk3, kFixed);
  system_.volumes[0].folders = {u"mnt\\data\\"};
  // Keys of the simulated tables are written in lower case, whatever the case of the paths the
  // test expects back.
  system_.mountPointVolumes[u"c:\\mnt\\data\\"] = data.name;
  system_.volumes[2].pathNames = {};  // the system's path names do not list it: only the scan does
  Recorder v(VolScanMountPoints, sim::Api());
  ASSERT_EQ(v.count, 3u);
  EXPECT_EQ(Entries(v[2].mountPoints), Strings{"C:\\mnt\\data\\"});
  EXPECT_FALSE(v[2].hasDriveRoot);
  EXPECT_EQ(Narrow(v[2].nativeName), Narrow(kDisk3));
  EXPECT_TRUE(v[0].scanned);
  EXPECT_FALSE(v[1].scanned) << "a CD-ROM is scanned only with VolScanAllTypes";
  // The scan repeats until a pass finds nothing: the first pass adds one mount point, the second
  // reports 0 and ends it.
  const Strings scan = {
      "log: NtVolumes: begin of scan for additional mount points",
      "log: NtVolumes: adding mount point C:\\mnt\\data\\",
      "log: NtVolumes: end of scan for additional mount points, 1 new mount point have been found",
      "log: NtVolumes: begin of scan for additional mount points",
      "log: NtVolumes: end of scan for additional mount points, 0 new mount point have been found",
  };
  // The first six messages are two for the system volumes and four for the drives (begin, C:\,
  // D:\, end); the five after them are the two scan passes.
  Strings seen(v.messages.begin() + 6, v.messages.begin() + 11);
  EXPECT_EQ(seen, scan);
}

// Here the folder mount point lies on the CD-ROM drive D:, so it is found only if the scan also
// enters drives that are not fixed disks.
TEST_F(VolumesSimTest, ScanOfOtherTypesNeedsVolScanAllTypes) {
  TwoVolumes();
  sim::Volume& data = system_.AddVolume(u"data", 0, kDisk3, kFixed);
  system_.volumes[1].folders = {u"data\\"};
  system_.mountPointVolumes[u"d:\\data\\"] = data.name;
  for (uint32_t flags : std::vector<uint32_t>{VolScanMountPoints, VolScanMountPoints | VolScanAllTypes}) {
    SCOPED_TRACE(flags);
    Recorder v(flags, sim::Api());
    const CAWNTVolume* found = v.WithMountPoint(u"D:\\data\\");
    EXPECT_EQ(found != nullptr, (flags & VolScanAllTypes) != 0);
  }
}

TEST_F(VolumesSimTest, FolderMountPointForAnUnlistedVolumeIsDroppedOrRepaired) {
  // The scan reports C:\mnt\a\ (no volume name at all), C:\mnt\b\ (a volume name the list lacks,
  // no link) and C:\mnt\c\ (a volume name the list lacks, linked to a device no record has).
  TwoVolumes();
  system_.volumes[0].folders = {u"mnt\\a\\", u"mnt\\b\\", u"mnt\\c\\"};
  system_.mountPointVolumes[u"c:\\mnt\\b\\"] = u"\\\\?\\Volume{b}\\";
  system_.mountPointVolumes[u"c:\\mnt\\c\\"] = u"\\\\?\\Volume{c2}\\";
  system_.driveTypes[u"c:\\mnt\\b\\"] = kFixed;
  system_.driveTypes[u"c:\\mnt\\c\\"] = kFixed;
  // The link gives the unlisted name a device. That is the one difference from mnt\b\, and it
  // decides between repairing the record and dropping it.
  system_.links[u"\\??\\volume{c2}"] = kDisk3;
  Recorder v(VolScanMountPoints, sim::Api());
  // Nothing follows the bar because this mount point had no volume name; the next message carries
  // the name that was found but not listed.
  EXPECT_TRUE(v.Said("dropped: C:\\mnt\\a\\ | "));
  EXPECT_TRUE(v.Said("dropped: C:\\mnt\\b\\ | \\\\?\\Volume{b}\\"));
  EXPECT_TRUE(v.Said("log: Removing invalid volume name \\\\?\\Volume{c2}\\ for mount-point C:\\mnt\\c\\, "
                     "using non-volume access"));
  EXPECT_EQ(v.WithMountPoint(u"C:\\mnt\\a\\"), nullptr);
  EXPECT_EQ(v.WithMountPoint(u"C:\\mnt\\b\\"), nullptr);
  const CAWNTVolume* c = v.WithMountPoint(u"C:\\mnt\\c\\");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Narrow(c->volumeName), "");
  // The folder names no drive of its own: the record keeps its device, not C:'s.
  EXPECT_EQ(Narrow(c->devicePath), "");
  EXPECT_EQ(Narrow(c->nativeName), Narrow(kDisk3));
  // C:, D: and the repaired record; the two dropped mount points leave no empty records behind.
  EXPECT_EQ(v.count, 3u);
}

TEST_F(VolumesSimTest, DriveLetterOfAnUnlistedNameOnAListedDeviceIsMerged) {
  TwoVolumes();
  system_.AddVolume(u"e", 0, kDisk3, kFixed);  // listed, without path names
  // Bit 0 of the drive mask is A:, so bit 4 is E:.
  system_.drives |= 1u << 4;
  system_.driveTypes[u"e:\\"] = kFixed;
  // The drive letter answers with a name that the volume list lacks. Only the device behind it,
  // HarddiskVolume3, ties it to the listed volume e.
  system_.mountPointVolumes[u"e:\\"] = u"\\\\?\\Volume{alias}\\";
  system_.links[u"\\??\\volume{alias}"] = kDisk3;
  Recorder v(0, sim::Api());
  ASSERT_EQ(v.count, 3u);
  // The record keeps its listed name; the alias is used to find it and is not stored in its place.
  EXPECT_EQ(Narrow(v[2].volumeName), "\\\\?\\Volume{e}\\");
  EXPECT_EQ(Entries(v[2].mountPoints), Strings{"E:\\"});
  // Only the record that received a mount point by its native name is marked; C: below stays
  // unmarked.
  EXPECT_TRUE(v[2].hasMergedMountPoint);
  EXPECT_TRUE(v[2].hasDriveRoot);
  EXPECT_FALSE(v[0].hasMergedMountPoint);
}

TEST_F(VolumesSimTest, DriveLetterOfAnUnlistedNameOnAnUnknownDeviceGetsDriveAccess) {
  TwoVolumes();
  // Bit 5 is F:.
  system_.drives |= 1u << 5;
  system_.driveTypes[u"f:\\"] = kRemovable;
  system_.mountPointVolumes[u"f:\\"] = u"\\\\?\\Volume{f}\\";
  // No record has this device, so there is nothing to merge with, unlike the case of E: above.
  system_.links[u"\\??\\volume{f}"] = u"\\Device\\Floppy0";
  // The letter has a link of its own, which still leads to the device once the volume name has
  // been removed.
  system_.links[u"\\??\\f:"] = u"\\Device\\Floppy0";
  Recorder v(0, sim::Api());
  EXPECT_TRUE(v.Said("log: Removing invalid volume name \\\\?\\Volume{f}\\ for mount-point F:\\, "
                     "using non-volume access"));
  const CAWNTVolume* f = v.WithMountPoint(u"F:\\");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Narrow(f->volumeName), "");
  EXPECT_EQ(Narrow(f->devicePath), "\\\\.\\F:");
  EXPECT_EQ(Narrow(f->nativeName), "\\Device\\Floppy0");
  EXPECT_TRUE(f->foundByMountPoint);
}

TEST_F(VolumesSimTest, NetworkDriveIsKeptOnlyWithVolKeepNonLocal) {
  TwoVolumes();
  system_.drives |= 1u << 13;
  system_.driveTypes[u"n:\\"] = kRemote;
  // A bait: if the enumeration asked for the volume name of a remote drive, this name would show
  // up in the record and fail the check below.
  system_.mountPointVolumes[u"n:\\"] = u"\\\\?\\Volume{never-asked}\\";
  for (uint32_t flags : std::vector<uint32_t>{0, VolKeepNonLocal}) {
    SCOPED_TRACE(flags);
    Recorder v(flags, sim::Api());
    const CAWNTVolume* n = v.WithMountPoint(u"N:\\");
    EXPECT_TRUE(v.Said("log: NtVolumes: adding mount point N:\\"));
    // The ten messages of the plain two-volume run and the "adding mount point" line for N:\. The
    // number is the same with and without the flag.
    EXPECT_EQ(v.messages.size(), 11u) << "a skipped network drive sends no message of its own";
    if (!(flags & VolKeepNonLocal)) {
      EXPECT_EQ(n, nullptr);
      continue;
    }
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(Narrow(n->volumeName), "") << "a remote drive gets no volume-name query";
    EXPECT_EQ(n->driveType, kRemote);
    EXPECT_EQ(Narrow(n->devicePath), "");
  }
}

// Wine's volume list gives a network drive a volume of its own (with N:\ as its path name); the
// drive letter, which gets no volume-name query, is that record's, not a second one.
TEST_F(VolumesSimTest, ANetworkDriveTheVolumeListGivesIsOneRecord) {
  TwoVolumes();
  system_.AddVolume(u"n", u'N', u"\\Device\\Harddisk1", kRemote);
  for (bool indexed : {true, false}) {
    Recorder v(VolKeepNonLocal, sim::Api(), indexed);
    uint32_t holding = 0;
    for (uint32_t i = 0; i < v.count; ++i) holding += v[i].FindMountPoint(CAWNTVolume::kExact, u"N:\\").text != nullptr;
    EXPECT_EQ(holding, 1u) << "records with N:\\, indexed " << indexed;
    const CAWNTVolume* n = v.WithMountPoint(u"N:\\");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(Narrow(n->volumeName), "\\\\?\\Volume{n}\\");
    EXPECT_EQ(n->driveType, kRemote);
    EXPECT_EQ(v.count, 3u);
  }
}

TEST_F(VolumesSimTest, WithoutTheVolumeTableOnlyLocalDriveLettersRemain) {
  TwoVolumes();
  // Neither volume names nor path names can be had, so the drive letters are the only source of
  // records.
  system_.volumeApi = false;
  system_.pathNamesApi = false;
  system_.drives |= 1u << 13;
  system_.driveTypes[u"n:\\"] = kRemote;
  Recorder v(0, sim::Api());
  ASSERT_EQ(v.count, 2u);
  EXPECT_EQ(v.messages[0], "log: NtVolumes: begin of enumeration of system volumes");
  // The first "begin" is followed at once by the next step: the "end" message is left out when the
  // volume enumeration cannot start.
  EXPECT_EQ(v.messages[1], "log: NtVolumes: begin of enumeration of logical drives");
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Narrow(v[i].volumeName), "");
    EXPECT_FALSE(v[i].foundByMountPoint);
  }
  // With no volume name the device is reached through the drive letter, and the native name comes
  // from the letter's link.
  EXPECT_EQ(Narrow(v[0].devicePath), "\\\\.\\C:");
  EXPECT_EQ(Narrow(v[0].nativeName), Narrow(kDisk1));
  EXPECT_EQ(Narrow(v[1].devicePath), "\\\\.\\D:");
}

TEST_F(VolumesSimTest, HashesOnlyCollectsTheNamesWithoutRecords) {
  TwoVolumes();
  system_.devices = {u"HarddiskVolume1", u"HarddiskVolume9"};
  {
    // Hashes alone, with no request to collect any, leave nothing to do: no message is sent and
    // not one call reaches the simulated system.
    Recorder v(VolHashesOnly, sim::Api());
    EXPECT_EQ(v.count, 0u);
    EXPECT_EQ(v.nameHashes.count, 0u);
    EXPECT_TRUE(v.messages.empty());
    EXPECT_EQ(system_.calls, 0u);
  }
  // VolScanMountPoints has no effect here, as there are no records to scan; the last check of the
  // test holds this.
  Recorder v(VolHashesOnly | VolNameHashes | VolNativeVolumes | VolScanMountPoints, sim::Api());
  EXPECT_EQ(v.count, 0u);
  // The order is part of the check: each volume's name and then its paths, and after them the
  // \Device entries. HarddiskVolume1 is included because without records no entry counts as
  // already known.
  std::vector<uint32_t> expected;
  for (const char16_t* name : {u"\\\\?\\Volume{c}\\", u"C:\\", u"\\\\?\\Volume{d}\\", u"D:\\",
                               u"\\Device\\HarddiskVolume1", u"\\Device\\HarddiskVolume9"})
    expected.push_back(sim::NameCrc(name));
  // C:\ and D:\ come from the path names and again from the drive letters: each once.
  EXPECT_EQ(std::vector<uint32_t>(v.nameHashes.data, v.nameHashes.data + v.nameHashes.count), expected);
  EXPECT_FALSE(v.Said("log: NtVolumes: removing invalid mount points: begin"));
  EXPECT_FALSE(v.Said("log: NtVolumes: begin of scan for additional mount points"));
}

TEST_F(VolumesSimTest, NameHashesBesideRecords) {
  TwoVolumes();
  Recorder v(VolNameHashes, sim::Api());
  EXPECT_EQ(v.count, 2u);
  // Two volume names and two drive roots. The native names of the records are not hashed without
  // VolNativeVolumes.
  EXPECT_EQ(v.nameHashes.count, 4u);
  EXPECT_EQ(v.nameHashes[0], sim::NameCrc(u"\\\\?\\Volume{c}\\"));
}

// The cases in turn: a chain of two links; a chain A, B, A that stops at B because A was already
// visited; a link to itself; and an empty target, which leaves the last name reached.
TEST_F(VolumesSimTest, LinkChainsEndAtTheDeviceOrBeforeACycle) {
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> links;  // from \??\Volume{c}
    const char* nativeName;
  } cases[] = {
      {{{u"\\??\\volume{c}", u"\\GLOBAL??\\X"}, {u"\\global??\\x", kDisk1}}, "\\Device\\HarddiskVolume1"},
      {{{u"\\??\\volume{c}", u"\\Device\\A"}, {u"\\device\\a", u"\\Device\\B"}, {u"\\device\\b", u"\\Device\\A"}},
       "\\Device\\B"},
      {{{u"\\??\\volume{c}", u"\\Device\\A"}, {u"\\device\\a", u"\\Device\\A"}}, "\\Device\\A"},
      {{{u"\\??\\volume{c}", u"\\Device\\A"}, {u"\\device\\a", u""}}, "\\Device\\A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nativeName);
    // Assigned in place, so sim::g_system goes on pointing at the right object while each case
    // starts from an empty machine.
    system_ = sim::System();
    // Built by hand instead of with AddVolume, so that the links of the case are the only ones
    // there are.
    sim::Volume v;
    v.name = u"\\\\?\\Volume{c}\\";
    system_.volumes.push_back(v);
    for (const auto& link : c.links) system_.links[link.first] = link.second;
    Recorder volumes(0, sim::Api());
    ASSERT_EQ(volumes.count, 1u);
    EXPECT_EQ(Narrow(volumes[0].nativeName), c.nativeName);
  }
}

TEST_F(VolumesSimTest, SubstitutedDriveIsMarkedOrRemoved) {
  TwoVolumes();
  // Bits 23 and 24 are X: and Y:.
  system_.drives |= 1u << 23 | 1u << 24;
  system_.driveTypes[u"x:\\"] = kFixed;
  system_.links[u"\\??\\x:"] = u"\\??\\C:\\work";
  system_.driveTypes[u"y:\\"] = kFixed;
  system_.links[u"\\??\\y:"] = u"\\??\\UNC\\server\\share";
  for (uint32_t flags : std::vector<uint32_t>{0, VolRemoveSubst}) {
    SCOPED_TRACE(flags);
    Recorder v(flags, sim::Api());
    const CAWNTVolume* x = v.WithMountPoint(u"X:\\");
    const CAWNTVolume* y = v.WithMountPoint(u"Y:\\");
    // The message is sent exactly when the record is removed; with flags 0 both drives stay and
    // are only marked.
    EXPECT_EQ(v.Said("dropped: X:\\ | "), (flags & VolRemoveSubst) != 0);
    EXPECT_EQ(v.Said("dropped: Y:\\ | "), (flags & VolRemoveSubst) != 0);
    EXPECT_FALSE(v[0].isSubst) << "a volume device is never a candidate";
    if (flags & VolRemoveSubst) {
      EXPECT_EQ(x, nullptr);
      EXPECT_EQ(y, nullptr);
      EXPECT_EQ(v.count, 2u);
      continue;
    }
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(x->isSubst);
    EXPECT_EQ(Narrow(x->devicePath), "\\\\.\\X:");
    EXPECT_EQ(Narrow(x->nativeName), "\\??\\C:\\work");
    EXPECT_TRUE(y->isSubst);
  }
  // A substituted-looking name whose device opens stays unmarked.
  system_.openable = {u"\\\\.\\x:"};
  Recorder v(VolRemoveSubst, sim::Api());
  ASSERT_NE(v.WithMountPoint(u"X:\\"), nullptr);
  EXPECT_FALSE(v.WithMountPoint(u"X:\\")->isSubst);
}

TEST_F(VolumesSimTest, NativeVolumesAddOnlyNewHarddiskVolumes) {
  TwoVolumes();
  // Only two entries are to be added. HarddiskVolume1 has a record already, the shadow copy has
  // the prefix but no number after it, Harddisk0 and HarddiskVolum lack the full prefix, and the
  // last one has the greatest length allowed: 14 + 233 = 247 units.
  system_.devices = {u"HarddiskVolume1", u"harddiskvolume7", u"HarddiskVolumeShadowCopy1", u"Harddisk0",
                     u"HarddiskVolum", std::u16string(u"HarddiskVolume") + std::u16string(233, u'9')};
  Recorder v(VolNativeVolumes, sim::Api());
  ASSERT_EQ(v.count, 4u);
  // The prefix is matched in any letter case, but the name is kept as the directory spells it.
  EXPECT_EQ(Narrow(v[2].nativeName), "\\Device\\harddiskvolume7");
  // A native volume is known by its device alone, so it has no path.
  EXPECT_EQ(v[2].mountPoints.count, 0u);
  // 8 units for "\Device\", 14 for "HarddiskVolume" and 233 digits, 255 in all.
  EXPECT_EQ(Narrow(v[3].nativeName).size(), 8u + 14 + 233) << "247 units still fit";
  EXPECT_TRUE(v.Said("log: NtVolumes: begin of enumeration of native volumes"));
  EXPECT_TRUE(v.Said("log: NtVolumes: end of enumeration of native volumes"));
  // One more digit makes the entry 248 units long; C:, D: and harddiskvolume7 remain.
  system_.devices.back() += u'9';
  Recorder longer(VolNativeVolumes, sim::Api());
  EXPECT_EQ(longer.count, 3u) << "an entry of 248 units is skipped";
  // If the directory cannot be opened, the step ends after its "begin" message.
  system_.deviceDirectory = false;
  Recorder none(VolNativeVolumes, sim::Api());
  EXPECT_TRUE(none.Said("log: NtVolumes: begin of enumeration of native volumes"));
  EXPECT_FALSE(none.Said("log: NtVolumes: end of enumeration of native volumes"));
}

TEST_F(VolumesSimTest, PathNamesBufferGrowsUpTo65536Units) {
  // extra is added to the 5 units of the real answer. 305 units lead to a second buffer of 512,
  // 1005 to one of exactly 1005, and 65536 is the largest one asked for. At 65537 there is no
  // second call.
  struct Case {
    uint32_t extra;
    std::vector<uint32_t> capacities;
    bool kept;
  } cases[] = {
      {0, {256}, true},
      {300, {256, 512}, true},
      {1000, {256, 1005}, true},
      {65531, {256, 65536}, true},
      {65532, {256}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    system_ = sim::System();
    system_.AddVolume(u"c", 0, kDisk1, kFixed).pathNames = {u"C:\\"};  // 5 units with the terminators
    system_.pathNamesExtra = c.extra;
    Recorder v(0, sim::Api());
    EXPECT_EQ(system_.pathNamesCapacities, c.capacities);
    // A volume whose path names are too long keeps its record and merely lacks the paths.
    ASSERT_EQ(v.count, 1u);
    EXPECT_EQ(v[0].mountPoints.count != 0, c.kept);
  }
}

TEST_F(VolumesSimTest, PageFilesGoToTheVolumesTheyLieOn) {
  struct Case {
    const char* what;
    std::vector<std::u16string> existing;  // empty: no value
    std::vector<std::u16string> paging;
    Strings onC, onD;
  } cases[] = {
      {"existing", {u"\\??\\C:\\pagefile.sys", u"\\??\\D:\\pagefile.sys"}, {u"c:\\other.sys 1 2"},
       {"pagefile.sys"}, {"pagefile.sys"}},
      {"paging with sizes", {}, {u"c:\\pagefile.sys 1024 4096", u"D:\\swap\\p.sys 0 0"}, {"pagefile.sys"},
       {"swap\\p.sys"}},
      {"paging without sizes", {}, {u"?:\\pagefile.sys"}, {}, {}},
      {"existing unusable", {u"\\??\\", u"C:\\x.sys"}, {u"d:\\p.sys 1 1"}, {}, {"p.sys"}},
      {"no volume", {u"\\??\\Q:\\pagefile.sys"}, {u"c:\\p.sys 1 1"}, {}, {}},
      {"by volume name", {u"\\??\\\\\\?\\Volume{d}\\pagefile.sys"}, {}, {}, {"pagefile.sys"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Values set by the case before must not remain, so the machine is rebuilt each time.
    system_ = sim::System();
    TwoVolumes();
    if (!c.existing.empty()) system_.SetMultiString(u"ExistingPageFiles", c.existing);
    if (!c.paging.empty()) system_.SetMultiString(u"PagingFiles", c.paging);
    Recorder v(VolPageFiles, sim::Api());
    ASSERT_EQ(v.count, 2u);
    EXPECT_EQ(Entries(v[0].pageFiles), c.onC);
    EXPECT_EQ(Entries(v[1].pageFiles), c.onD);
    // Page files are the last step of the enumeration, after the mount points they are matched
    // against are final.
    EXPECT_EQ(v.messages[v.messages.size() - 2], "log: NtVolumes: detecting pagefiles: begin");
    EXPECT_EQ(v.messages.back(), "log: NtVolumes: detecting pagefiles: end");
  }
}

TEST_F(VolumesSimTest, PageFileValuesThatDoNotFitOrAreMissingAreSkipped) {
  TwoVolumes();
  std::vector<std::u16string> many(60, u"\\??\\C:\\pagefile.sys");  // 1200 units: above 1024 bytes
  system_.SetMultiString(u"ExistingPageFiles", many);
  system_.SetMultiString(u"PagingFiles", {u"d:\\pagefile.sys 16 16"});
  Recorder v(VolPageFiles, sim::Api());
  // The value that is too long is skipped as a whole, not cut, and PagingFiles is used in its
  // place.
  EXPECT_EQ(Entries(v[0].pageFiles), Strings{});
  EXPECT_EQ(Entries(v[1].pageFiles), Strings{"pagefile.sys"});
  // A value filling the whole buffer without a terminator still ends inside it.
  system_.values[u"ExistingPageFiles"].assign(1024, 'C');
  std::u16string path = u"\\??\\C:\\";
  memcpy(system_.values[u"ExistingPageFiles"].data(), path.data(), path.size() * 2);
  Recorder full(VolPageFiles, sim::Api());
  ASSERT_EQ(full[0].pageFiles.count, 512u - 7 + 1);
  system_.memoryKey = false;
  Recorder none(VolPageFiles, sim::Api());
  EXPECT_EQ(none[1].pageFiles.count, 0u);
  // Without the registry key the step still sends its "end" message, unlike the native volumes
  // without their directory.
  EXPECT_EQ(none.messages.back(), "log: NtVolumes: detecting pagefiles: end");
}

// With one block refused at each place in turn, the list is either the untouched one, record for
// record and hash for hash, or it says it lost something to memory: never a shorter or reordered
// list given as whole. Refused index blocks are not lost: the lookups then search the records.
TEST_F(VolumesSimTest, EveryAllocationFailureGivesTheWholeListOrSaysItLostToMemory) {
  TwoVolumes();
  system_.volumes[0].folders = {u"mnt\\a\\"};
  // No usable entry in the first value: the second one's entries are matched against the pattern.
  system_.SetMultiString(u"ExistingPageFiles", {u"C:\\pagefile.sys"});
  system_.SetMultiString(u"PagingFiles", {u"c:\\pagefile.sys 16 16", u"d:\\pagefile.sys 16 16"});
  system_.devices = {u"HarddiskVolume8"};
  const uint32_t all = VolScanMountPoints | VolNativeVolumes | VolPageFiles | VolNameHashes | VolKeepNonLocal;
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed lookups" : "searched lookups");
    const sim::System machine = system_;
    const Recorder clean(all, sim::Api(), indexed);
    ASSERT_FALSE(clean.LostToMemory());
    ASSERT_GE(clean.count, 3u);
    ASSERT_EQ(Entries(clean[0].pageFiles), Strings{"pagefile.sys"});
    uint32_t lost = 0, whole = 0;
    ForEachHeapFault(
        [&](HeapFault& fault) {
          system_ = machine;
          fault.Arm();
          {
            Recorder v(all, sim::Api(), indexed);
            const bool hit = fault.Disarm();
            for (uint32_t i = 0; i < v.count; ++i)
              EXPECT_TRUE(v[i].volumeName[0] || v[i].nativeName[0] || v[i].mountPoints.count)
                  << "record without a name";
            if (v.LostToMemory()) {
              EXPECT_TRUE(hit);
              ++lost;
            } else {
              // The messages are formatted by the recorder, whose own blocks the fault may reach.
              v.messages = clean.messages;
              EXPECT_TRUE(sim::SameEnumeration(v, clean)) << v.count << " records against " << clean.count;
              if (hit) ++whole;
            }
          }
        },
        400);
    EXPECT_GT(lost, 5u) << "the refusals the list needed are told";
    if (indexed) {
      EXPECT_GT(whole, 0u) << "a refused index block costs nothing";
    }
  }
}

// A machine large enough to grow the indexes: names that differ only in letter case, volumes
// the system does not list (found by their mount points, then merged by native name or dropped),
// shared native names, \Device entries with and without records, names repeated in the hashes.
TEST_F(VolumesSimTest, IndexedLookupsGiveWhatSearchingTheRecordsGives) {
  // Both ways of searching enumerate the same machine and must agree in full; the searching one is
  // the reference for the indexes.
  const uint32_t kVolumes = 300;
  for (uint32_t i = 0; i < kVolumes; ++i) {
    const std::u16string n = sim::Number(i);
    // The first 24 volumes get the letters C: to Z:, the rest none.
    const char16_t letter = i < 24 ? static_cast<char16_t>(u'C' + i) : 0;
    // Every fifth volume shares the native name of the one before it, every second unlisted one
    // the same name as the others of its kind.
    const bool listed = i % 9 != 8;
    // Volume 4 gets number 3, like volume 3. Of the unlisted ones, 17 and 35 both get 9999, while
    // 26 gets 326.
    const uint32_t number = listed ? (i % 5 == 4 ? i - 1 : i) : i % 2 ? 9999 : kVolumes + i;
    const std::u16string device = u"\\Device\\HarddiskVolume" + sim::Number(number);
    sim::Volume& v = system_.AddVolume(i % 7 == 6 ? u"G-" + n : u"g-" + n, letter, device, kFixed);
    v.listed = listed;
    const std::u16string folder = u"mnt\\" + n + u"\\";
    v.pathNames.push_back(u"C:\\" + folder);
    // Each folder is put on C:, so the scan also comes across the volumes that the system does not
    // list.
    system_.volumes[0].folders.push_back(folder);
    // Mount points name their volume in upper case, some of them an earlier volume's.
    const std::u16string named = i % 11 == 10 ? system_.volumes[i - 1].name : v.name;
    std::u16string upper = named;
    for (char16_t& c : upper)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    system_.mountPointVolumes[sim::Lower(u"C:\\" + folder)] = upper;
    // substr(8) takes off "\Device\", as directory entries are bare names.
    system_.devices.push_back(device.substr(8));
    if (i % 13 == 0) system_.devices.push_back(u"HarddiskVolume" + sim::Number(kVolumes + i));
  }
  const uint32_t every = VolKeepNonLocal | VolScanMountPoints | VolScanAllTypes | VolNativeVolumes | VolPageFiles |
                         VolRemoveSubst | VolNameHashes;
  for (uint32_t flags : {every, every & ~VolNativeVolumes, static_cast<uint32_t>(VolNameHashes | VolHashesOnly)}) {
    // An enumeration leaves traces in the simulated system, such as its call count, so both runs
    // start from the same copy.
    const sim::System machine = system_;
    Recorder indexed(flags, sim::Api());
    system_ = machine;
    // The third argument false turns the indexes off, and each lookup goes through the records.
    Recorder searched(flags, sim::Api(), false);
    system_ = machine;
    EXPECT_TRUE(sim::SameEnumeration(indexed, searched))
        << "flags " << flags << ": " << indexed.count << " records against " << searched.count;
    // Two equal but nearly empty lists would prove nothing, so a minimum size is asked for. With
    // VolHashesOnly there are no records to count.
    if (!(flags & VolHashesOnly)) {
      EXPECT_GT(indexed.count, kVolumes / 2);
    }
    EXPECT_GT(indexed.nameHashes.count, kVolumes);
  }
}

TEST(VolumeRecordTest, AddMountPointToVolumePutsDriveRootsFirstAndAddsEachOnce) {
  CAWNTVolume v;
  EXPECT_TRUE(v.AddMountPointToVolume(u"E:\\mnt\\x\\", false));
  EXPECT_FALSE(v.hasDriveRoot);
  EXPECT_TRUE(v.AddMountPointToVolume(u"C:\\", false));
  EXPECT_TRUE(v.AddMountPointToVolume(u"F:\\b\\", true));
  // False means that nothing was added, here for a duplicate and below for null.
  EXPECT_FALSE(v.AddMountPointToVolume(u"c:\\", true)) << "present, in another case";
  EXPECT_FALSE(v.AddMountPointToVolume(nullptr, true));
  EXPECT_EQ(Entries(v.mountPoints), (Strings{"C:\\", "E:\\mnt\\x\\", "F:\\b\\"}));
  EXPECT_TRUE(v.hasDriveRoot);
  EXPECT_TRUE(v.hasMergedMountPoint);
}

TEST(VolumeRecordTest, FindMountPointExactAndLongestPrefix) {
  CAWNTVolume v;
  // The last path repeats the second in another case and is not added, so the first spelling is
  // the one found later.
  for (const char16_t* p : {u"C:\\", u"C:\\mnt\\", u"C:\\mnt\\data\\", u"c:\\MNT\\"}) v.AddMountPointToVolume(p, false);
  const char16_t empty = 0;
  v.mountPoints.Append(&empty);  // an empty entry never matches
  struct Case {
    CAWNTVolume::FindMode mode;
    const char16_t* path;
    const char* found;
  } cases[] = {
      {CAWNTVolume::kExact, u"c:\\MNT\\", "C:\\mnt\\"},
      {CAWNTVolume::kExact, u"C:\\mnt", nullptr},
      {CAWNTVolume::kExact, u"", nullptr},
      {CAWNTVolume::kExact, nullptr, nullptr},
      {CAWNTVolume::kPrefix, u"C:\\mnt\\data\\pagefile.sys", "C:\\mnt\\data\\"},
      {CAWNTVolume::kPrefix, u"C:\\mnt\\datb", "C:\\mnt\\"},
      {CAWNTVolume::kPrefix, u"c:\\x", "C:\\"},
      {CAWNTVolume::kPrefix, u"C:", nullptr},
      {CAWNTVolume::kPrefix, u"D:\\", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? Narrow(c.path) : "null");
    CAWNTVolume::Found f = v.FindMountPoint(c.mode, c.path);
    if (!c.found) {
      EXPECT_EQ(f.text, nullptr);
      EXPECT_EQ(f.length, 0u);
      continue;
    }
    ASSERT_NE(f.text, nullptr);
    EXPECT_EQ(Narrow(std::u16string(f.text, f.length)), c.found);
    // Found is a pointer into the record's own list and a length, not a copy, and the length must
    // reach exactly to the entry's terminator.
    EXPECT_EQ(f.text[f.length], 0) << "points into the list at a whole entry";
  }
}

TEST(VolumeTextTest, DriveRootsLocalTypesAndCaseInsensitiveComparison) {
  for (const auto& c : std::vector<std::pair<const char16_t*, bool>>{
           {u"C:\\", true}, {u"\x0444:\\", true}, {u"C:", false}, {u"C:\\x", false}, {u":\\", false},
           {u"C:/", false}, {nullptr, false}})
    EXPECT_EQ(IsDriveRoot(c.first), c.second) << (c.first ? Narrow(c.first) : "null");
  for (uint32_t type = 0; type < 8; ++type)
    EXPECT_EQ(IsLocalDriveType(type), type == 2 || type == 3 || type == 5 || type == 6) << type;

  struct Case {
    const char16_t* a;
    const char16_t* b;
    uint32_t n;
    int result;
  } cases[] = {
      {u"HarddiskVolume1", u"harddiskvolume", 14, 0},
      {u"ABC", u"abd", 3, -1},
      {u"abd", u"ABC", 3, 1},
      {u"ab", u"ab", 10, 0},         // stops at the terminator
      {u"ab", u"abc", 10, -1},       // the terminator differs from 'c'
      {u"\x0416x", u"\x0436y", 1, 0},  // Cyrillic case mapping
      {u"\x0416x", u"\x0436y", 2, -1},
      {nullptr, u"a", 1, 1},
      {u"a", nullptr, 1, 1},
      // Equal units, then a case difference, then a real one, each inside and past the count.
      {u"VoLuMe\x00C9x", u"vOlUmE\x00E9y", 7, 0},
      {u"VoLuMe\x00C9x", u"vOlUmE\x00E9y", 8, -1},
      {u"abc", u"abcd", 3, 0},
      {u"abc\0x", u"ABC\0y", 6, 0},  // nothing after the terminator counts
      // Pairs beyond Latin-1: runs of every second code point, other pages, differences that wrap.
      {u"\x0100\x0102\x0178", u"\x0101\x0103\x00FF", 3, 0},
      {u"\x0101", u"\x0102", 1, -1},   // a lower-case unit of an every-second run stays itself
      {u"\x03A3", u"\x03C2", 1, 1},    // capital sigma is small sigma, not final sigma
      {u"\x212A\x2126", u"kk", 1, 0},  // the Kelvin sign is k
      {u"\x212A\x2126", u"k\x03C9", 2, 0},  // the Ohm sign is omega
      {u"\x0130", u"i", 1, 0},
      {u"\xFF21\x0531\x10A0", u"\xFF41\x0561\x2D00", 3, 0},  // fullwidth, Armenian, Georgian
      {u"\x13A0", u"\xAB70", 1, 0},   // Cherokee: the capital's page is below the small letter's
      {u"\x1E9E", u"\x00DF", 1, 0},   // capital sharp s
      {u"\x00D7", u"\x00F7", 1, -1},  // the multiplication sign in the middle of Latin-1's letters
  };
  for (const Case& c : cases) EXPECT_EQ(StrNICmpW(c.a, c.b, c.n), c.result) << (c.a ? Narrow(c.a) : "null");
}
}  // namespace

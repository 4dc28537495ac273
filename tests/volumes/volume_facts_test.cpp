// The volume facts: the disk-extent answer, the serial's text, the volume of a mount point and of a
// path, and the gathering on simulated machines (a CD drive without a disc, a network drive, a
// spanned volume larger than the first buffer, a heap that refuses).
#include "volumes/volume_facts.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "heap_faults.h"
#include "leak_check.h"
#include "volumes/sim_volumes.h"

namespace {
// A VOLUME_DISK_EXTENTS answer: the count announced, then one 24-byte extent per disk number.
std::vector<uint8_t> Extents(uint32_t announced, const std::vector<uint32_t>& disks) {
  std::vector<uint8_t> bytes(8 + 24 * disks.size(), 0xEE);
  memcpy(bytes.data(), &announced, 4);
  for (size_t i = 0; i < disks.size(); ++i) memcpy(bytes.data() + 8 + 24 * i, &disks[i], 4);
  return bytes;
}

TEST(DiskExtents, TheAnswerGivesItsDistinctDiskNumbersInOrder) {
  const struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t size;  // of the bytes given; ~0u: all of them
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"one extent", Extents(1, {0}), ~0u, {0}},
      {"a spanned volume", Extents(3, {2, 0, 5}), ~0u, {2, 0, 5}},
      {"two extents on one disk", Extents(3, {4, 4, 1}), ~0u, {4, 1}},
      {"no extent (Wine's answer)", std::vector<uint8_t>(32, 0), ~0u, {}},
      {"more announced than held", Extents(9, {3, 7}), ~0u, {3, 7}},
      {"fewer announced than held", Extents(1, {3, 7}), ~0u, {3}},
      {"an extent cut short", Extents(2, {3, 7}), 8 + 24 + 23, {3}},
      {"only the count", Extents(1, {3}), 8, {}},
      {"shorter than the count", Extents(1, {3}), 3, {}},
      {"nothing", {}, 0, {}},
      {"large numbers", Extents(2, {0xFFFFFFFFu, 0x80000000u}), ~0u, {0xFFFFFFFFu, 0x80000000u}},
  };
  for (const Case& c : cases) {
    uint32_t numbers[kMaxVolumeDisks];
    const uint32_t size = c.size == ~0u ? static_cast<uint32_t>(c.bytes.size()) : c.size;
    const uint32_t found = ParseDiskExtents(c.bytes.data(), size, numbers, kMaxVolumeDisks);
    EXPECT_EQ(std::vector<uint32_t>(numbers, numbers + found), c.numbers) << c.what;
  }
  // Beyond the capacity the numbers are cut; a null answer or list gives none.
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 40; ++i) many.push_back(100 + i);
  std::vector<uint8_t> bytes = Extents(40, many);
  uint32_t numbers[kMaxVolumeDisks];
  EXPECT_EQ(ParseDiskExtents(bytes.data(), static_cast<uint32_t>(bytes.size()), numbers, kMaxVolumeDisks), kMaxVolumeDisks);
  EXPECT_EQ(numbers[kMaxVolumeDisks - 1], 100 + kMaxVolumeDisks - 1);
  EXPECT_EQ(ParseDiskExtents(nullptr, 32, numbers, kMaxVolumeDisks), 0u);
  EXPECT_EQ(ParseDiskExtents(bytes.data(), 32, nullptr, kMaxVolumeDisks), 0u);
  EXPECT_EQ(DiskExtentCount(bytes.data(), 4), 40u);
  EXPECT_EQ(DiskExtentCount(bytes.data(), 3), 0u);
}

TEST(VolumeSerial, IsTwoGroupsOfFourUpperCaseHexDigits) {
  const struct {
    uint32_t serial;
    const char* text;
  } cases[] = {{0x43000000, "4300-0000"}, {0x5A000000, "5A00-0000"}, {0x1234abcd, "1234-ABCD"},
               {0, "0000-0000"},          {0xFFFFFFFF, "FFFF-FFFF"}, {0x000F00F0, "000F-00F0"}};
  for (const auto& c : cases) {
    char text[10];
    memset(text, 'x', sizeof text);
    FormatVolumeSerial(c.serial, text);
    EXPECT_STREQ(text, c.text);
  }
}

class VolumeFactsTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    sim::WarmCrcTable();
    // C: fixed on disk 0, with the Windows folder; D: a CD drive without a disc; E: a stick on disk 2
    // with a folder mount point C:\stick\; N: a network drive; S: a spanned volume on 40 extents.
    system_.AddVolume(u"c", u'C', u"\\Device\\HarddiskVolume1", 3);
    system_.AddVolume(u"d", u'D', u"\\Device\\CdRom0", 5);
    system_.AddVolume(u"e", u'E', u"\\Device\\HarddiskVolume5", 2);
    system_.AddVolume(u"s", u'S', u"\\Device\\HarddiskVolume7", 3);
    system_.volumes[2].pathNames.push_back(u"C:\\stick\\");
    system_.drives |= 1u << (u'N' - u'A');
    system_.driveTypes[u"n:\\"] = 4;
    sim::System::RootFacts c;
    c.label = u"System";
    c.serial = 0x1234ABCD;
    c.freeBytes = 100;
    c.totalBytes = 1000;
    system_.roots[u"c:\\"] = c;
    sim::System::RootFacts stick;
    stick.label = u"STICK";
    stick.fileSystem = u"FAT32";
    stick.flags = kVolumeReadOnlyFlag | 0x3;
    stick.space = false;  // answers its label but not its space
    system_.roots[u"e:\\"] = stick;
    sim::System::RootFacts share;
    share.fileSystem = u"NTFS";
    share.freeBytes = 7;
    share.totalBytes = 9;
    system_.roots[u"n:\\"] = share;
    system_.roots[u"s:\\"] = c;
    system_.extents[u"\\\\?\\volume{c}"] = {0};
    system_.extents[u"\\\\?\\volume{e}"] = {2};
    std::vector<uint32_t> spanned;
    for (uint32_t i = 0; i < 40; ++i) spanned.push_back(3 + i % 35);
    system_.extents[u"\\\\?\\volume{s}"] = spanned;
    sim::g_system = &system_;
    LeakCheckTest::SetUp();
  }
  void TearDown() override {
    LeakCheckTest::TearDown();
    sim::g_system = nullptr;
  }
  static uint32_t IndexOf(const CAWNTVolumes& volumes, const char16_t* mountPoint) {
    for (uint32_t i = 0; i < volumes.count; ++i)
      if (volumes.data[i].FindMountPoint(CAWNTVolume::kExact, mountPoint).text) return i;
    return kNoVolumeIndex;
  }
  // A path, the index of the record that holds it, and the share root given for a record to add.
  struct PathCase {
    const char* what;
    std::u16string path;
    uint32_t index;
    const char16_t* shareRoot;  // null: none
  };
  static void ExpectVolumeOfPath(const CAWNTVolumes& volumes, const PathCase& k, uint32_t waitMs) {
    char16_t* share = reinterpret_cast<char16_t*>(1);
    EXPECT_EQ(VolumeIndexOfPath(volumes, k.path.c_str(), sim::FactsApi(), &share, waitMs), k.index) << k.what;
    EXPECT_EQ(share ? std::u16string(share) : std::u16string(u"(none)"), k.shareRoot ? k.shareRoot : u"(none)")
        << k.what;
    MemFree(share);
  }
  sim::System system_;
};

TEST_F(VolumeFactsTest, EachVolumeHasWhatTheSystemAnswersAndNothingElse) {
  CAWNTVolumes volumes(VolKeepNonLocal | VolScanMountPoints, sim::Api());
  CAVolumeFactsList facts;
  ASSERT_TRUE(GatherVolumeFacts(volumes, facts, sim::FactsApi()));
  ASSERT_EQ(facts.count, volumes.count);
  const uint32_t c = IndexOf(volumes, u"C:\\"), d = IndexOf(volumes, u"D:\\"), e = IndexOf(volumes, u"E:\\"),
                 n = IndexOf(volumes, u"N:\\"), s = IndexOf(volumes, u"S:\\");
  ASSERT_TRUE(c < volumes.count && d < volumes.count && e < volumes.count && n < volumes.count && s < volumes.count);
  const struct {
    const char* what;
    uint32_t index;
    bool info, space, extents, readOnly, system;
    const char16_t* label;
    const char16_t* fileSystem;
    std::vector<uint32_t> disks;
  } cases[] = {
      {"C:", c, true, true, true, false, true, u"System", u"NTFS", {0}},
      {"the CD drive without a disc", d, false, false, false, false, false, u"", u"", {}},
      {"the stick", e, true, false, true, true, false, u"STICK", u"FAT32", {2}},
      {"the network drive", n, true, true, false, false, false, u"", u"NTFS", {}},
  };
  for (const auto& k : cases) {
    const CAVolumeFacts& f = facts.data[k.index];
    EXPECT_EQ(f.hasInfo != 0, k.info) << k.what;
    EXPECT_EQ(f.hasSpace != 0, k.space) << k.what;
    EXPECT_EQ(f.hasExtents != 0, k.extents) << k.what;
    EXPECT_EQ(f.readOnly != 0, k.readOnly) << k.what;
    EXPECT_EQ(f.system != 0, k.system) << k.what;
    EXPECT_EQ(std::u16string(f.label), k.label) << k.what;
    EXPECT_EQ(std::u16string(f.fileSystem), k.fileSystem) << k.what;
    EXPECT_EQ(std::vector<uint32_t>(f.diskNumbers, f.diskNumbers + f.diskCount), k.disks) << k.what;
  }
  EXPECT_EQ(facts.data[c].serial, 0x1234ABCDu);
  EXPECT_EQ(facts.data[c].freeBytes, 100u);
  EXPECT_EQ(facts.data[c].totalBytes, 1000u);
  // 40 extents do not fit the first buffer: asked again with room for all of them, 35 disks of which
  // the first 32 are kept.
  EXPECT_TRUE(facts.data[s].hasExtents);
  EXPECT_EQ(facts.data[s].diskCount, kMaxVolumeDisks);
  EXPECT_EQ(facts.data[s].diskNumbers[0], 3u);
  const std::vector<uint32_t>& asked = system_.extentCapacities;
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 8u + 24u * 40u), 1) << "asked again once, with room for 40";
  // The error mode is the caller's again.
  EXPECT_EQ(system_.errorMode, 0u);
}

// A network drive is asked its label, file system and space (on a thread of its own, under the
// remote bound), never its device or its extents; a share that does not answer costs the bound and
// leaves its facts absent, while the one that answers keeps its own.
TEST_F(VolumeFactsTest, RemoteRootsAreAskedUnderOneBoundAndNeverOpened) {
  CAWNTVolumes volumes(VolKeepNonLocal, sim::Api());
  CAVolumeFactsList facts;
  ASSERT_TRUE(GatherVolumeFacts(volumes, facts, sim::FactsApi()));
  const uint32_t n = IndexOf(volumes, u"N:\\");
  ASSERT_LT(n, volumes.count);
  EXPECT_TRUE(facts.data[n].hasInfo);
  EXPECT_EQ(facts.data[n].freeBytes, 7u);
  EXPECT_FALSE(facts.data[n].hasExtents);
  for (const std::u16string& device : system_.extentDevices)
    EXPECT_NE(device, u"\\\\.\\n:") << "the share's device was opened";
  EXPECT_EQ(system_.errorMode, 0u) << "the caller's error mode is its own again";

  sim::System::RootFacts dead;
  dead.hangs = true;
  system_.roots[u"m:\\"] = dead;
  const char16_t* roots[] = {u"N:\\", u"M:\\", nullptr};
  CAVolumeFacts answers[3];
  memset(answers, 0xFF, sizeof answers);
  CAVolumeFacts* slots[] = {&answers[0], &answers[1], &answers[2]};
  const int32_t blocksBefore = LiveSinceStart();
  const auto start = std::chrono::steady_clock::now();
  GatherRemoteFacts(roots, slots, 3, sim::FactsApi(), 200);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(3)) << "the dead share held the caller";
  EXPECT_TRUE(answers[0].hasInfo && answers[0].hasSpace) << "the share that answers";
  EXPECT_EQ(answers[0].totalBytes, 9u);
  EXPECT_FALSE(answers[1].hasInfo || answers[1].hasSpace || answers[1].hasExtents) << "the share that does not";
  EXPECT_FALSE(answers[2].hasInfo || answers[2].hasSpace) << "no root, nothing asked";
  // The thread left behind ends once its share answers, and frees what it held (the leak check).
  {
    std::lock_guard<std::mutex> guard(sim::Lock());
    system_.released = true;
  }
  for (int i = 0; i < 1000 && LiveSinceStart() != blocksBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::lock_guard<std::mutex> guard(sim::Lock());
  EXPECT_EQ(system_.hungAnswers, 1);
}

// The drives' join needs disk numbers and the system volume alone: nothing else is asked, and a
// network drive not at all.
TEST_F(VolumeFactsTest, TheJoinAsksDisksOnly) {
  CAWNTVolumes volumes(VolKeepNonLocal, sim::Api());
  CAVolumeFactsList facts;
  ASSERT_TRUE(GatherVolumeDiskFacts(volumes, facts, sim::FactsApi()));
  ASSERT_EQ(facts.count, volumes.count);
  EXPECT_TRUE(system_.rootsAsked.empty()) << "a label, file system or space was asked";
  const uint32_t c = IndexOf(volumes, u"C:\\"), e = IndexOf(volumes, u"E:\\"), n = IndexOf(volumes, u"N:\\");
  ASSERT_TRUE(c < volumes.count && e < volumes.count && n < volumes.count);
  EXPECT_TRUE(facts.data[c].hasExtents && facts.data[c].system);
  EXPECT_EQ(facts.data[e].diskNumbers[0], 2u);
  EXPECT_FALSE(facts.data[c].hasInfo || facts.data[c].hasSpace);
  EXPECT_FALSE(facts.data[n].hasExtents || facts.data[n].hasInfo);
  for (const std::u16string& device : system_.extentDevices) EXPECT_NE(device, u"\\\\.\\n:");
}

TEST_F(VolumeFactsTest, AVolumeWithoutItsOwnDeviceAnswersThroughItsDriveLetter) {
  system_.extents.erase(u"\\\\?\\volume{c}");
  system_.extents[u"\\\\.\\c:"] = {6};
  CAWNTVolumes volumes(0, sim::Api());
  CAVolumeFactsList facts;
  ASSERT_TRUE(GatherVolumeFacts(volumes, facts, sim::FactsApi()));
  const uint32_t c = IndexOf(volumes, u"C:\\");
  ASSERT_LT(c, volumes.count);
  EXPECT_TRUE(facts.data[c].hasExtents);
  EXPECT_EQ(facts.data[c].diskCount, 1u);
  EXPECT_EQ(facts.data[c].diskNumbers[0], 6u);
}

TEST_F(VolumeFactsTest, APathBelongsToTheVolumeOfItsMountPoint) {
  CAWNTVolumes volumes(VolKeepNonLocal | VolScanMountPoints, sim::Api());
  const uint32_t c = IndexOf(volumes, u"C:\\"), e = IndexOf(volumes, u"E:\\"), n = IndexOf(volumes, u"N:\\");
  const struct {
    const char16_t* path;
    uint32_t index;
  } cases[] = {
      {u"C:\\Program Files\\Example", c},
      {u"c:\\", c},
      {u"C:", c},
      {u"C:\\stick\\setup.exe", e},  // a folder mount point: the mounted volume, not C:
      {u"C:\\stick", e},
      {u"C:\\sticky\\x", c},
      {u"E:\\portable", e},
      {u"N:\\share\\app", n},
      {u"Q:\\nothing", kNoVolumeIndex},
      {u"\\\\server\\share", kNoVolumeIndex},
      {u"", kNoVolumeIndex},
      {nullptr, kNoVolumeIndex},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(VolumeIndexOfPath(volumes, k.path, sim::FactsApi()), k.index) << sim::Narrow(k.path);
  }
  // Answers as GetVolumePathNameW gives them: \\?\ before a drive, a volume name, no final backslash.
  const struct {
    const char16_t* mountPoint;
    uint32_t index;
  } answers[] = {
      {u"\\\\?\\C:\\", c},         {u"\\\\?\\Volume{E}\\", e}, {u"C:\\STICK", e},
      {u"\\\\?\\Volume{x}\\", kNoVolumeIndex}, {u"\\\\?\\", kNoVolumeIndex}, {u"\\", kNoVolumeIndex},
  };
  for (const auto& k : answers) {
    EXPECT_EQ(VolumeIndexOfMountPoint(volumes, k.mountPoint), k.index) << sim::Narrow(k.mountPoint);
  }
}

// Every spelling of a path finds its volume: GetVolumePathNameW's answer (in the spelling given, as
// Windows documents it) is resolved to the volume name mounted there. E: is also mounted on
// C:\Program Files\Data\ (8.3 name PROGRA~1); C:\link is a junction to a folder of D:; N: is a
// network drive mapped to \\server\builds.
TEST_F(VolumeFactsTest, EverySpellingOfAPathFindsItsVolume) {
  system_.volumes[2].pathNames.push_back(u"C:\\Program Files\\Data\\");
  // The system opens the folder, so its 8.3 spelling names the same volume.
  system_.mountPointVolumes[u"c:\\progra~1\\data\\"] = u"\\\\?\\Volume{e}\\";
  system_.dosDevices[u"n:"] = u"\\Device\\LanmanRedirector\\;N:0000000000012345\\server\\builds";
  system_.dosDevices[u"c:"] = u"\\Device\\HarddiskVolume1";
  const struct Answer {
    const char16_t* path;
    const char16_t* answer;
  } answers[] = {
      {u"\\\\.\\c:\\program files\\example", u"\\\\.\\C:\\"},
      {u"\\\\?\\c:\\program files\\example", u"\\\\?\\C:\\"},
      {u"c:/program files/example", u"C:\\"},
      {u"c:/stick/setup.exe", u"C:\\stick\\"},
      {u"c:\\progra~1\\data\\setup.exe", u"C:\\PROGRA~1\\Data\\"},
      {u"\\\\?\\volume{e}\\portable", u"\\\\?\\Volume{e}\\"},
      // A junction shares the mount points' reparse tag: either answer leads to C:.
      {u"c:\\link\\setup.exe", u"C:\\link\\"},
      {u"c:\\link2\\setup.exe", u"C:\\"},
      {u"\\\\server\\share\\dir\\app", u"\\\\server\\share\\"},
      {u"\\\\server\\builds\\nightly", u"\\\\server\\builds\\"},
      {u"\\\\server\\builds", u"\\\\server\\builds\\"},
      {u"\\\\server\\builds\\sub\\x", u"\\\\server\\builds\\"},
      {u"q:\\nothing", u"Q:\\"},
      // Answers the system does not give (Wine for shares): the call fails.
      {u"\\\\other\\pub\\x", u""},
      {u"\\\\server", u""},
  };
  for (const Answer& a : answers) system_.volumePathAnswers[a.path] = a.answer;
  CAWNTVolumes volumes(VolKeepNonLocal | VolScanMountPoints, sim::Api());
  const uint32_t c = IndexOf(volumes, u"C:\\"), e = IndexOf(volumes, u"E:\\"), n = IndexOf(volumes, u"N:\\");
  ASSERT_TRUE(c < volumes.count && e < volumes.count && n < volumes.count);
  const uint32_t none = kNoVolumeIndex;
  const PathCase cases[] = {
      {"plain", u"C:\\Program Files\\Example", c, nullptr},
      {"\\\\.\\ before the drive", u"\\\\.\\C:\\Program Files\\Example", c, nullptr},
      {"\\\\?\\ before the drive", u"\\\\?\\C:\\Program Files\\Example", c, nullptr},
      {"forward slashes", u"C:/Program Files/Example", c, nullptr},
      {"forward slashes through a folder mount point", u"C:/stick/setup.exe", e, nullptr},
      {"an 8.3 name through a folder mount point", u"C:\\PROGRA~1\\Data\\setup.exe", e, nullptr},
      {"the long name of that folder", u"C:\\Program Files\\Data\\setup.exe", e, nullptr},
      {"a folder mount point", u"C:\\stick\\setup.exe", e, nullptr},
      {"a volume name", u"\\\\?\\Volume{e}\\portable", e, nullptr},
      {"a junction the system reports", u"C:\\link\\setup.exe", c, nullptr},
      {"a junction the system does not report", u"C:\\link2\\setup.exe", c, nullptr},
      {"a share without a mapped letter", u"\\\\server\\share\\dir\\app", none, u"\\\\server\\share\\"},
      {"a share mapped to N:", u"\\\\server\\builds\\nightly", n, nullptr},
      {"the share itself", u"\\\\server\\builds", n, nullptr},
      {"below a mapped folder of the share", u"\\\\server\\builds\\sub\\x", n, nullptr},
      {"a mapped share in its long form", u"\\\\?\\UNC\\server\\builds\\nightly", n, nullptr},
      {"a mapped drive's letter", u"N:\\nightly", n, nullptr},
      {"a share the system does not answer for", u"\\\\other\\pub\\x", none, u"\\\\other\\pub\\"},
      {"a share in its long form", u"\\\\?\\UNC\\other\\pub\\x", none, u"\\\\other\\pub\\"},
      {"a server without a share", u"\\\\server", none, nullptr},
      {"a missing letter the system answers", u"Q:\\nothing", none, nullptr},
      {"a missing letter the system does not answer", u"R:\\nothing", none, nullptr},
      {"empty", u"", none, nullptr},
  };
  for (const PathCase& k : cases) ExpectVolumeOfPath(volumes, k, kRemoteFactsBound);
}

// What an installer meets in .onVerifyInstDir, with the answers Windows documents: a relative path
// is on the boot volume, a full path's own name is asked (.. climbed, a final dot and blank
// dropped), names that do not exist yet are left off, and a remote path that does not exist yet
// is refused as a whole, so its mount point is the path's own root. The long path runs below the
// folder mount point C:\stick\.
TEST_F(VolumeFactsTest, WhatAnInstallerTypesFindsItsVolume) {
  std::u16string deep = u"C:\\stick";
  while (deep.size() < 300) deep += u"\\folder";
  const std::u16string longPrefixed = u"\\\\?\\" + deep + u"\\setup.exe";
  const struct Answer {
    std::u16string path, answer;
  } answers[] = {
      {u"setup\\app", u"C:\\"},
      {u"C:app", u"C:\\"},
      {u"C:\\Program Files\\..\\..\\..\\stick\\setup.exe", u"C:\\stick\\"},
      {u"C:\\stick. ", u"C:\\stick\\"},
      {longPrefixed, u"\\\\?\\C:\\stick\\"},
      // Remote paths that do not exist (yet): the call fails.
      {u"\\\\server\\share\\new\\folder", u""},
      {u"//server/share/new", u""},
      {u"\\\\server/share", u""},
      {u"n:\\new\\folder", u""},
      {u"n:/new", u""},
      {u"\\\\?\\n:\\new", u""},
      {u"n:new", u""},
      {u"q:\\new", u""},
      {u"\\\\server\\", u""},
      {u"\\\\server\\\\x", u""},
  };
  for (const Answer& a : answers) {
    std::u16string lower;
    for (char16_t unit : a.path) lower += unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    system_.volumePathAnswers[lower] = a.answer;
  }
  CAWNTVolumes volumes(VolKeepNonLocal | VolScanMountPoints, sim::Api());
  const uint32_t c = IndexOf(volumes, u"C:\\"), d = IndexOf(volumes, u"D:\\"), e = IndexOf(volumes, u"E:\\"),
                 n = IndexOf(volumes, u"N:\\");
  ASSERT_TRUE(c < volumes.count && d < volumes.count && e < volumes.count && n < volumes.count);
  const uint32_t none = kNoVolumeIndex;
  const PathCase cases[] = {
      {"a relative path", u"setup\\app", c, nullptr},
      {"a drive without its backslash", u"C:", c, nullptr},
      {"a drive and a relative path", u"C:app", c, nullptr},
      {".. above the root", u"C:\\Program Files\\..\\..\\..\\stick\\setup.exe", e, nullptr},
      {"a final dot and blank", u"C:\\stick. ", e, nullptr},
      {"folders that do not exist yet", u"C:\\stick\\new\\deeper\\setup.exe", e, nullptr},
      {"longer than 260 characters", deep + u"\\setup.exe", e, nullptr},
      {"longer than 260 characters after \\\\?\\", longPrefixed, e, nullptr},
      {"a CD drive without a disc", u"D:\\setup", d, nullptr},
      {"a share's folder that does not exist yet", u"\\\\server\\share\\new\\folder", none, u"\\\\server\\share\\"},
      {"a share with forward slashes", u"//server/share/new", none, u"\\\\server\\share\\"},
      {"a share with both slashes", u"\\\\server/share", none, u"\\\\server\\share\\"},
      {"a network drive's folder that does not exist yet", u"N:\\new\\folder", n, nullptr},
      {"the same with a forward slash", u"N:/new", n, nullptr},
      {"the network drive alone", u"N:", n, nullptr},
      {"the same after \\\\?\\", u"\\\\?\\N:\\new", n, nullptr},
      // The folder of N: that a relative path starts in is the system's to say.
      {"a network drive and a relative path", u"N:new", none, nullptr},
      {"a missing letter", u"Q:\\new", none, nullptr},
      {"a server and its backslash", u"\\\\server\\", none, nullptr},
      {"an empty share name", u"\\\\server\\\\x", none, nullptr},
  };
  for (const PathCase& k : cases) ExpectVolumeOfPath(volumes, k, kRemoteFactsBound);
}

// A laptop off its network: every share and the network drive N: (mapped to \\server\builds) are
// dead, so any question that reaches them waits for the redirector. A path on a share or on N: is
// found from its text alone, with no question asked; a path that only the system can place (a
// relative one in a current folder on a share, a letter mapped after the list was taken) is asked
// under the bound and lies on no volume when the answer does not come.
TEST_F(VolumeFactsTest, APathOnADeadShareCostsNoMoreThanTheBound) {
  system_.dosDevices[u"n:"] = u"\\Device\\LanmanRedirector\\;N:0000000000012345\\server\\builds";
  system_.deadPaths = {u"\\\\server", u"//server", u"\\\\?\\unc\\", u"n:", u"\\\\?\\n:", u"setup", u"q:"};
  CAWNTVolumes volumes(VolKeepNonLocal | VolScanMountPoints, sim::Api());
  const uint32_t c = IndexOf(volumes, u"C:\\"), n = IndexOf(volumes, u"N:\\"), none = kNoVolumeIndex;
  ASSERT_TRUE(c < volumes.count && n < volumes.count);
  const int32_t blocksBefore = LiveSinceStart();
  const struct Case {
    PathCase path;
    bool asks;  // only the system can place it: asked, under the bound
  } cases[] = {
      {{"a share's folder", u"\\\\server\\share\\dir\\app", none, u"\\\\server\\share\\"}, false},
      {{"a share with forward slashes", u"//server/share/new", none, u"\\\\server\\share\\"}, false},
      {{"the share mapped to N:", u"\\\\server\\builds\\nightly", n, nullptr}, false},
      {{"the same in its long form", u"\\\\?\\UNC\\server\\builds\\x", n, nullptr}, false},
      {{"a folder of N:", u"N:\\nightly\\setup.exe", n, nullptr}, false},
      {{"N: with a forward slash", u"N:/new", n, nullptr}, false},
      {{"N: alone", u"N:", n, nullptr}, false},
      {{"N: after \\\\?\\", u"\\\\?\\N:\\new", n, nullptr}, false},
      {{"a server without a share", u"\\\\server", none, nullptr}, false},
      {{"a relative path in a folder of a dead share", u"setup\\app", none, nullptr}, true},
      {{"N: and a relative path", u"N:new", none, nullptr}, false},
      {{"a letter mapped since to a dead share", u"Q:\\new", none, nullptr}, true},
      {{"a local drive", u"C:\\Program Files\\Example", c, nullptr}, true},
  };
  for (const Case& k : cases) {
    {
      std::lock_guard<std::mutex> guard(sim::Lock());
      system_.pathsAsked.clear();
    }
    const auto start = std::chrono::steady_clock::now();
    ExpectVolumeOfPath(volumes, k.path, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << k.path.what;
    std::lock_guard<std::mutex> guard(sim::Lock());
    EXPECT_EQ(!system_.pathsAsked.empty(), k.asks) << k.path.what << ": " << sim::Narrow(system_.pathsAsked.empty() ? u"" : system_.pathsAsked[0]);
  }
  // The questions left behind end once the shares answer, and free what they held (the leak check).
  {
    std::lock_guard<std::mutex> guard(sim::Lock());
    system_.released = true;
  }
  for (int i = 0; i < 1000 && LiveSinceStart() != blocksBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A share's record is added on demand: remote, its root the one mount point, the facts its root
// answers; it is then found like any other.
TEST_F(VolumeFactsTest, AShareGetsARecordOfItsOwn) {
  sim::System::RootFacts share;
  share.label = u"Builds";
  share.serial = 0xC0FFEE00;
  share.freeBytes = 1000;
  share.totalBytes = 5000;
  system_.roots[u"\\\\server\\share\\"] = share;
  system_.volumePathAnswers[u"\\\\server\\share\\app"] = u"\\\\server\\share\\";
  CAWNTVolumes volumes(VolKeepNonLocal, sim::Api());
  CAVolumeFactsList facts;
  ASSERT_TRUE(GatherVolumeFacts(volumes, facts, sim::FactsApi()));
  const uint32_t count = volumes.count;
  const uint32_t added = AddShareVolume(volumes, facts, u"\\\\server\\share\\", sim::FactsApi());
  ASSERT_EQ(added, count);
  ASSERT_EQ(facts.count, volumes.count);
  const CAWNTVolume& record = volumes.data[added];
  EXPECT_EQ(record.driveType, 4u);
  EXPECT_EQ(sim::Entries(record.mountPoints), std::vector<std::string>{"\\\\server\\share\\"});
  EXPECT_EQ(record.volumeName[0], 0);
  EXPECT_EQ(record.devicePath[0], 0);
  const CAVolumeFacts& f = facts.data[added];
  EXPECT_TRUE(f.hasInfo && f.hasSpace);
  EXPECT_FALSE(f.hasExtents);
  EXPECT_EQ(std::u16string(f.label), u"Builds");
  EXPECT_EQ(f.freeBytes, 1000u);
  EXPECT_EQ(system_.errorMode, 0u);
  char16_t* root = nullptr;
  EXPECT_EQ(VolumeIndexOfPath(volumes, u"\\\\server\\share\\app", sim::FactsApi(), &root), added);
  EXPECT_EQ(root, nullptr);
  // Only a share's root makes a record; a heap that refuses adds nothing.
  EXPECT_EQ(AddShareVolume(volumes, facts, u"C:\\", sim::FactsApi()), kNoVolumeIndex);
  EXPECT_EQ(AddShareVolume(volumes, facts, u"\\\\server\\share\\dir\\", sim::FactsApi()), kNoVolumeIndex);
  ForEachHeapFault([&](HeapFault& fault) {
    const uint32_t before = volumes.count;
    fault.Arm(true);
    const uint32_t index = AddShareVolume(volumes, facts, u"\\\\other\\pub\\", sim::FactsApi());
    if (!fault.Disarm()) {
      EXPECT_NE(index, kNoVolumeIndex);
    }
    EXPECT_EQ(volumes.count, index == kNoVolumeIndex ? before : before + 1);
    EXPECT_EQ(facts.count, volumes.count);
  });
}

TEST_F(VolumeFactsTest, AHeapThatRefusesLeavesNoFactsOrAnswersNoVolume) {
  CAWNTVolumes volumes(VolKeepNonLocal, sim::Api());
  CAVolumeFactsList facts;
  MemFaultAfter(1, true);
  const bool gathered = GatherVolumeFacts(volumes, facts, sim::FactsApi());
  const uint32_t index = VolumeIndexOfPath(volumes, u"C:\\x", sim::FactsApi());
  MemFaultAfter(0);
  EXPECT_FALSE(gathered);
  EXPECT_EQ(facts.count, 0u);
  EXPECT_EQ(index, kNoVolumeIndex);
  // Without a Windows folder no volume is the system one, and none is known not to be.
  system_.windowsFolder = u"";
  ASSERT_TRUE(GatherVolumeFacts(volumes, facts, sim::FactsApi()));
  for (uint32_t i = 0; i < facts.count; ++i) EXPECT_FALSE(facts.data[i].system || facts.data[i].systemKnown) << i;
}

// The spanned volume's extents need a block of their own: refused, that fact is absent and the
// gathering says so, while the other facts stay.
TEST_F(VolumeFactsTest, ARefusedBlockForAFactMakesTheGatheringFail) {
  CAWNTVolumes volumes(VolKeepNonLocal, sim::Api());
  const uint32_t s = IndexOf(volumes, u"S:\\"), c = IndexOf(volumes, u"C:\\");
  ASSERT_TRUE(s < volumes.count && c < volumes.count);
  bool seen = false;
  ForEachHeapFault([&](HeapFault& fault) {
    CAVolumeFactsList facts;
    fault.Arm(true);
    const bool gathered = GatherVolumeFacts(volumes, facts, sim::FactsApi());
    if (!fault.Disarm()) {
      EXPECT_TRUE(gathered);
    }
    // The first run that kept the records but failed is the one that refused the extents' block.
    if (seen || gathered || facts.count != volumes.count) return;
    seen = true;
    EXPECT_FALSE(facts.data[s].hasExtents);
    EXPECT_TRUE(facts.data[s].hasInfo);
    EXPECT_TRUE(facts.data[c].hasExtents);
  });
  EXPECT_TRUE(seen) << "no fault left the records and refused the extents' block";
  // The space of the whole volume beside the caller's.
  system_.roots[u"c:\\"].diskFreeBytes = 400;
  CAVolumeFactsList facts;
  ASSERT_TRUE(GatherVolumeFacts(volumes, facts, sim::FactsApi()));
  EXPECT_EQ(facts.data[c].freeBytes, 100u);
  EXPECT_EQ(facts.data[c].diskFreeBytes, 400u);
  EXPECT_TRUE(facts.data[c].systemKnown && facts.data[c].system);
  EXPECT_TRUE(facts.data[s].systemKnown && !facts.data[s].system);
}
}  // namespace

// The section fillers on invented records: what becomes a value and what stays absent.
#include "info/info_gather.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/str.h"
#include "info_test_util.h"
#include "leak_check.h"
#include "volumes/sim_volumes.h"

namespace {
// Feeds hand-built records to the section fillers and reads the results back from a CAInfoSheet,
// checking both the values and what stays absent. The Windows table starts one step earlier, from
// raw version answers: ComposeWinVersionInfo and InfoServicePackText turn these into what
// FillWindowsSection takes. Machine, USB and volume records go to their fillers directly. Small
// readers turn a value or its absence into a string, so one table column can expect either.
class InfoGatherTest : public LeakCheckTest {};

CAWinVersionAnswers NT(uint32_t major, uint32_t minor, uint32_t build, uint16_t spMajor, const char* csd) {
  CAWinVersionAnswers answers;
  memset(&answers, 0, sizeof(answers));
  answers.querySize = 156;
  answers.platformId = 2;
  answers.platform.isNT = answers.platform.hasWideApi = 1;
  answers.major = major;
  answers.minor = minor;
  answers.build = build;
  answers.productType = 1;
  answers.suiteMask = 0x0100;
  answers.spMajor = spMajor;
  strcpy(answers.csdVersion, csd);
  return answers;
}

// The Windows section as the program fills it: from the record composed of the answers.
void FillFromAnswers(CAInfoSheet& sheet, const CAWinVersionAnswers& answers) {
  CAWinVersionInfo info;
  ComposeWinVersionInfo(answers, &info);
  FillWindowsSection(sheet, info);
}

// Gives "<absent>" for a null value, so a missing field shows up as a failed comparison and not as
// a crash. It reads the number member without looking at the type, so pass it number fields only.
std::string NumberOf(const CAInfoSheet& sheet, uint32_t field) {
  const CAInfoValue* value = sheet.Value(kInfoWindows, 0, field);
  return value ? std::to_string(value->number) : "<absent>";
}
// Keeps three outcomes apart: a flag known to be false gives "no", which is not the same as
// "<absent>".
std::string BoolOf(const CAInfoSheet& sheet, uint32_t field) {
  const CAInfoValue* value = sheet.Value(kInfoWindows, 0, field);
  return value ? (value->boolean ? "yes" : "no") : "<absent>";
}

TEST_F(InfoGatherTest, WindowsSectionFromComposedRecords) {
  // The query answers 6.2 build 9200 while the registry says 10.0 build 19045, and the registry
  // must win. Its minorNumber is never set and stays 0 from the memset, so the expected minor "0"
  // can only come from the registry, not from the query's 2.
  CAWinVersionAnswers win10 = NT(6, 2, 9200, 0, "");
  win10.registry.keyOpened = win10.registry.hasMajorNumber = win10.registry.hasMinorNumber = 1;
  win10.registry.majorNumber = 10;
  win10.registry.hasBuildNumber = 1;
  strcpy(win10.registry.buildNumber, "19045");
  win10.isUefi = 1;
  win10.hasComctlVersion = 1;
  win10.comctlMajor = 6;
  win10.comctlMinor = 16;

  CAWinVersionAnswers win98;
  memset(&win98, 0, sizeof(win98));
  win98.querySize = 148;
  win98.platformId = 1;
  win98.major = 4;
  win98.minor = 10;
  // On this platform the build's high word repeats the version: 4, 10 and 2222 pack to 0x040A08AE.
  // The expected 2222 is the low 16 bits alone.
  win98.build = (4u << 24) | (10u << 16) | 2222;
  strcpy(win98.csdVersion, " A ");

  // With querySize left at 0 no version query has answered, so versionWord is all there is to go
  // by. The name shrinks to "Windows" and the numbers are absent, yet the kind (0) and the flags
  // are still given.
  CAWinVersionAnswers nothing;
  memset(&nothing, 0, sizeof(nothing));
  nothing.versionWord = 0x80000000u;  // GetVersion's answer for "not NT", major 0

  // The expected columns are strings so that a row can ask for "<absent>". Text and number of the
  // service pack are judged apart: a text with number 0 is dropped, while a blank text with number
  // 3 leaves the text absent and still gives the 3.
  struct Case {
    const char* why;
    CAWinVersionAnswers answers;
    std::string name, major, minor, build, servicePack, spMajor, kind, nt, win9x, uefi, comctlMajor;
  } cases[] = {
      {"7 SP1", NT(6, 1, 7601, 1, "Service Pack 1"), "Windows 7 Build 7601, Service Pack 1", "6", "1", "7601",
       "Service Pack 1", "1", "7", "yes", "no", "no", "<absent>"},
      {"10 from the registry", win10, "Windows 10 Build 19045", "10", "0", "19045", "<absent>", "0", "13", "yes",
       "no", "yes", "6"},
      {"SP text without a number", NT(5, 1, 2600, 0, "Service Pack 3"), "Windows XP Pro Build 2600", "5", "1",
       "2600", "<absent>", "0", "3", "yes", "no", "no", "<absent>"},
      {"blank SP text", NT(5, 1, 2600, 3, "   "), "Windows XP Pro Build 2600", "5", "1", "2600", "<absent>", "3",
       "3", "yes", "no", "no", "<absent>"},
      {"SP text of the code page", NT(5, 1, 2600, 2, "Servi\xe7" "e Pack 2"),
       "Windows XP Pro Build 2600, Servi\xc3\xa7" "e Pack 2", "5", "1", "2600", "Servi\xc3\xa7" "e Pack 2", "2", "3",
       "yes", "no", "no", "<absent>"},
      {"98 SE, no SP number in the plain query", win98, "Windows 98 Build 2222", "4", "10", "2222", "<absent>", "0",
       "0", "no", "yes", "no", "<absent>"},
      {"nothing known", nothing, "Windows", "<absent>", "<absent>", "<absent>", "<absent>", "<absent>", "0", "no",
       "no", "no", "<absent>"},
  };
  for (const Case& c : cases) {
    CAInfoSheet sheet;
    FillFromAnswers(sheet, c.answers);
    EXPECT_EQ(TextOf(sheet, kInfoWindows, 0, kWinName), c.name) << c.why;
    EXPECT_EQ(NumberOf(sheet, kWinMajor), c.major) << c.why;
    EXPECT_EQ(NumberOf(sheet, kWinMinor), c.minor) << c.why;
    EXPECT_EQ(NumberOf(sheet, kWinBuild), c.build) << c.why;
    EXPECT_EQ(TextOf(sheet, kInfoWindows, 0, kWinServicePack), c.servicePack) << c.why;
    EXPECT_EQ(NumberOf(sheet, kWinServicePackMajor), c.spMajor) << c.why;
    EXPECT_EQ(NumberOf(sheet, kWinKind), c.kind) << c.why;
    EXPECT_EQ(BoolOf(sheet, kWinNT), c.nt) << c.why;
    EXPECT_EQ(BoolOf(sheet, kWin9x), c.win9x) << c.why;
    EXPECT_EQ(BoolOf(sheet, kWinUefi), c.uefi) << c.why;
    EXPECT_EQ(NumberOf(sheet, kWinComctlMajor), c.comctlMajor) << c.why;
    // Only the Windows 10 row sets a comctl version, 6.16, so the minor number is derived from the
    // major one and needs no column of its own.
    EXPECT_EQ(NumberOf(sheet, kWinComctlMinor), c.comctlMajor == "6" ? "16" : "<absent>") << c.why;
    // A fact that is not known must simply not be set. If a filler tried to store it and was
    // refused, the count would rise here.
    EXPECT_EQ(sheet.lostValues, 0u) << c.why;
  }
}

TEST_F(InfoGatherTest, AnEmptyRecordLeavesEveryValueButTheFlagsAndKindAbsent) {
  CAWinVersionInfo info;
  memset(&info, 0, sizeof(info));
  CAInfoSheet sheet;
  FillWindowsSection(sheet, info);
  for (uint32_t f = 0; f < kWinFieldCount; ++f) {
    const CAInfoType type = InfoSectionDef(kInfoWindows).fields[f].type;
    EXPECT_EQ(sheet.Value(kInfoWindows, 0, f) != nullptr, type == kInfoBool || f == kWinKind)
        << InfoSectionDef(kInfoWindows).fields[f].name;
  }
}
TEST_F(InfoGatherTest, SixtyFourBitWindowsAndTheNativeArchitectureAsTheRecordHasThem) {
  struct Case {
    uint8_t os64;
    uint8_t arch;
    std::string os64Field, archField;
  } cases[] = {
      {1, kArchX64, "yes", "x64"}, {1, kArchArm64, "yes", "arm64"}, {0, kArchX86, "no", "x86"},
      {1, kArchUnknown, "yes", "<absent>"},  // a WOW64 process that could not ask: no architecture
  };
  for (const Case& c : cases) {
    CAWinVersionInfo info;
    memset(&info, 0, sizeof(info));
    info.isOs64Bit = c.os64;
    info.nativeArch = c.arch;
    CAInfoSheet sheet;
    FillWindowsSection(sheet, info);
    EXPECT_EQ(BoolOf(sheet, kWinOs64Bit), c.os64Field) << c.archField;
    const CAInfoValue* arch = sheet.Value(kInfoWindows, 0, kWinNativeArch);
    EXPECT_EQ(arch ? std::string(sheet.Text(*arch)) : "<absent>", c.archField);
  }
}

// A machine description whose firmware area ends with the given stamp (null: no area at all).
class StampMachine : public CVSystemInfoImp {
 public:
  explicit StampMachine(const char* stamp) : stamp_(stamp) {}
  uint32_t ReadFirmwareArea(void* buffer, uint32_t size) override {
    if (!stamp_ || size != kFirmwareAreaSize) return 0;
    memcpy(static_cast<uint8_t*>(buffer) + kRomStampOffset, stamp_, kRomStampSize);
    return size;
  }

 private:
  const char* stamp_;
};

TEST_F(InfoGatherTest, MachineSectionTakesTheDescriptionsFactsAndTheRomStampWhenPlausible) {
  struct Case {
    const char* stamp;
    std::string romDate, romStamp;
  } cases[] = {
      {"12/31/99\0\xFC\0", "12/31/99", "31322F33312F393900FC00"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B", "<absent>", "0102030405060708090A0B"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "<absent>", "<absent>"},  // all equal: no stamp
      {nullptr, "<absent>", "<absent>"},
  };
  for (const Case& c : cases) {
    StampMachine machine(c.stamp);
    CAInfoSheet sheet;
    FillMachineSection(sheet, machine);
    EXPECT_EQ(TextOf(sheet, kInfoMachine, 0, kMachRomDate), c.romDate);
    EXPECT_EQ(TextOf(sheet, kInfoMachine, 0, kMachRomStamp), c.romStamp);
    // A bare description: one processor, nothing else known.
    ASSERT_NE(sheet.Value(kInfoMachine, 0, kMachProcessorCount), nullptr);
    EXPECT_EQ(sheet.Value(kInfoMachine, 0, kMachProcessorCount)->number, 1u);
    for (uint32_t f : {kMachDescription, kMachPhysicalMemory, kMachProductUuid, kMachBiosReleaseDate})
      EXPECT_EQ(sheet.Value(kInfoMachine, 0, f), nullptr) << InfoSectionDef(kInfoMachine).fields[f].name;
  }

  // Texts that fill their whole field are taken up to its end.
  StampMachine full(nullptr);
  for (uint32_t i = 0; i < kSystemTextSize; ++i) full.description[i] = u'd';
  std::fill(&full.identity[0][0], &full.identity[0][0] + kIdentityCount * kIdentitySize, u'x');
  full.identityLoaded = 1;
  full.totalMemory = 1;
  CAInfoSheet sheet;
  FillMachineSection(sheet, full);
  EXPECT_EQ(TextOf(sheet, kInfoMachine, 0, kMachDescription), std::string(kSystemTextSize, 'd'));
  EXPECT_EQ(TextOf(sheet, kInfoMachine, 0, kMachBiosReleaseDate), std::string(kIdentitySize, 'x'));
  EXPECT_EQ(sheet.Value(kInfoMachine, 0, kMachPhysicalMemory)->number, 1u);
}

TEST_F(InfoGatherTest, UsbDrivesGiveHexadecimalIdsAndAbsentValuesForWhatIsUnknown) {
  CADriveIdentity drives[3];
  SetDriveName(drives[0], 0);
  // Drive number 0 is a real number and must appear, while drives[1] keeps its default and has
  // none.
  drives[0].number = 0;
  drives[0].mediaKind = kMediaFixed;
  drives[0].usb = {0x0781, 0x5567, 0x0100};
  // The third member is the revision. Its 0 is a known value, expected as "00".
  drives[0].pci = {0x8086, 0x1E31, 0, 0x1028, 0x0535};
  strcpy(drives[0].serial, "4C530012345678");
  // Ids are padded to four digits but never cut: 0xA gives "000A" and 0x12345 gives "12345". A
  // revision of 0 is known and gives "0000".
  drives[1].usb = {0x12345, 0xA, 0};
  // A media kind without a name of its own is left absent.
  drives[1].mediaKind = 7;
  memset(drives[2].name, 'n', sizeof(drives[2].name));  // no terminator inside the field

  CAInfoSheet sheet;
  FillUsbSection(sheet, drives, 3);
  ASSERT_EQ(sheet.RecordCount(kInfoUsb), 3u);
  struct Case {
    uint32_t record, field;
    std::string value;
  } cases[] = {
      {0, kUsbName, "\\\\.\\PhysicalDrive0"}, {0, kUsbMedia, "fixed"},        {0, kUsbVid, "0781"},
      {0, kUsbPid, "5567"},                   {0, kUsbRevision, "0100"},      {0, kUsbSerial, "4C530012345678"},
      {0, kUsbPciVendor, "8086"},             {0, kUsbPciDevice, "1E31"},     {0, kUsbPciSubsystemVendor, "1028"},
      {0, kUsbPciSubsystemDevice, "0535"},    {0, kUsbPciRevision, "00"},     {1, kUsbName, "<absent>"},
      {1, kUsbMedia, "<absent>"},             {1, kUsbVid, "12345"},          {1, kUsbPid, "000A"},
      {1, kUsbRevision, "0000"},              {1, kUsbSerial, "<absent>"},    {1, kUsbPciVendor, "<absent>"},
      {1, kUsbPciRevision, "<absent>"},       {2, kUsbName, std::string(kDriveTextSize, 'n')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextOf(sheet, kInfoUsb, c.record, c.field), c.value) << c.record << " " << c.field;
  EXPECT_EQ(sheet.Value(kInfoUsb, 0, kUsbNumber)->number, 0u);
  EXPECT_EQ(sheet.Value(kInfoUsb, 1, kUsbNumber), nullptr);

  // A null array is fine with a count of 0. The section must then be present without records,
  // which tells "no drives" from "could not ask".
  CAInfoSheet none;
  FillUsbSection(none, nullptr, 0);
  EXPECT_TRUE(none.IsPresent(kInfoUsb));
  EXPECT_EQ(none.RecordCount(kInfoUsb), 0u);
}

TEST_F(InfoGatherTest, VolumesGiveTheirNamesDriveTypeFlagsAndLists) {
  CAWNTVolume volumes[3];
  const char16_t name[] = u"\\\\?\\Volume{1}\\";
  memcpy(volumes[0].volumeName, name, sizeof(name));
  memcpy(volumes[0].devicePath, name, sizeof(name) - 2 * sizeof(char16_t));
  volumes[0].driveType = 3;
  volumes[0].AddMountPointToVolume(u"C:\\mnt\\", false);
  volumes[0].AddMountPointToVolume(u"C:\\", true);
  volumes[0].pageFiles.AppendCopy(u"pagefile.sys\0swap\\x.sys", 24);
  volumes[1].driveType = 6;
  volumes[1].isSubst = 1;
  volumes[2].driveType = 9;

  CAInfoSheet sheet;
  FillVolumesSection(sheet, volumes, 3);
  ASSERT_EQ(sheet.RecordCount(kInfoVolumes), 3u);
  EXPECT_EQ(TextOf(sheet, kInfoVolumes, 0, kVolVolumeName), "\\\\?\\Volume{1}\\");
  EXPECT_EQ(TextOf(sheet, kInfoVolumes, 0, kVolDevicePath), "\\\\?\\Volume{1}");
  EXPECT_EQ(TextOf(sheet, kInfoVolumes, 0, kVolNativeName), "<absent>");
  const CAInfoValue* mounts = sheet.Value(kInfoVolumes, 0, kVolMountPoints);
  ASSERT_NE(mounts, nullptr);
  EXPECT_EQ(std::string(sheet.Text(*mounts), mounts->length), std::string("C:\\\0C:\\mnt\\\0", 12));
  EXPECT_EQ(sheet.Value(kInfoVolumes, 0, kVolPageFiles)->items, 2u);
  EXPECT_EQ(sheet.Value(kInfoVolumes, 0, kVolMerged)->boolean, 1);
  EXPECT_EQ(sheet.Value(kInfoVolumes, 1, kVolSubst)->boolean, 1);
  EXPECT_EQ(sheet.Value(kInfoVolumes, 1, kVolMountPoints)->items, 0u);  // present and empty
  const std::string types[] = {"fixed", "ramdisk", "<absent>"};
  for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(TextOf(sheet, kInfoVolumes, r, kVolDriveType), types[r]) << r;
  const char* const names[] = {"unknown", "no_root_dir", "removable", "fixed", "remote", "cdrom", "ramdisk"};
  for (uint32_t type = 0; type < 7; ++type) {
    CAWNTVolume one;
    one.driveType = type;
    CAInfoSheet typed;
    FillVolumesSection(typed, &one, 1);
    EXPECT_EQ(TextOf(typed, kInfoVolumes, 0, kVolDriveType), names[type]);
  }
}
// A value as the plug-in shows it: a boolean as 1 or 0, a number in decimal, a list joined by |.
std::string Shown(const CAInfoSheet& sheet, uint32_t section, uint32_t record, uint32_t field) {
  const CAInfoValue* value = sheet.Value(section, record, field);
  if (!value) return "<absent>";
  const CAInfoType type = InfoSectionDef(section).fields[field].type;
  if (type == kInfoBool) return value->boolean ? "1" : "0";
  if (type == kInfoNumber) return std::to_string(value->number);
  std::string text(sheet.Text(*value), value->length);
  if (type == kInfoTextList || type == kInfoNumberList) {
    if (!text.empty() && text.back() == 0) text.pop_back();
    for (char& c : text)
      if (c == 0) c = '|';
  }
  return text;
}

// The stick (drive 2) holds E: and a volume mounted only on a folder, which the enumeration listed
// first; the system volume C: is on the disk each case says, or says nothing.
TEST_F(InfoGatherTest, AUsbDriveListsLettersFirstAndIsASystemDriveOnlyWhenThatIsDecided) {
  CAWNTVolume volumes[3];
  volumes[0].AddMountPointToVolume(u"C:\\mnt\\p1\\", false);
  volumes[1].AddMountPointToVolume(u"F:\\", false);
  volumes[1].AddMountPointToVolume(u"C:\\mnt\\p2\\", false);
  volumes[2].AddMountPointToVolume(u"C:\\", false);
  CADriveIdentity stick;
  SetDriveName(stick, 2);
  stick.number = 2;
  const struct Case {
    const char* what;
    bool known, answered;
    std::vector<uint32_t> systemDisks;
    const char* system;
  } cases[] = {
      {"Windows on another disk", true, true, {0}, "0"},
      {"Windows on the stick", true, true, {2}, "1"},
      {"Windows spanning the stick", true, true, {0, 2}, "1"},
      {"Windows on a volume of no disk (Wine)", true, true, {}, "0"},
      {"the system volume's extents did not answer", true, false, {}, "<absent>"},
      {"the Windows folder's volume was not found", false, true, {0}, "<absent>"},
  };
  for (const Case& c : cases) {
    CAVolumeFacts facts[3];
    memset(facts, 0, sizeof(facts));
    for (CAVolumeFacts& f : facts) f.systemKnown = c.known;
    facts[0].hasExtents = facts[1].hasExtents = 1;
    facts[0].diskCount = facts[1].diskCount = 1;
    facts[0].diskNumbers[0] = facts[1].diskNumbers[0] = 2;
    facts[2].system = c.known;
    facts[2].hasExtents = c.answered;
    facts[2].diskCount = static_cast<uint32_t>(c.systemDisks.size());
    for (size_t i = 0; i < c.systemDisks.size(); ++i) facts[2].diskNumbers[i] = c.systemDisks[i];
    CAWNTVolumes list(VolHashesOnly, sim::Api());  // asks nothing: an empty list to fill
    for (CAWNTVolume& v : volumes) ASSERT_TRUE(list.Append(&v));
    CAInfoSheet sheet;
    FillUsbSection(sheet, &stick, 1, nullptr, &list, facts);
    list.count = 0;  // the records stay the test's
    const std::string onStick = c.systemDisks.size() == 2 || (c.systemDisks.size() == 1 && c.systemDisks[0] == 2)
                                    ? "F:\\|C:\\|C:\\mnt\\p1\\|C:\\mnt\\p2\\"
                                    : "F:\\|C:\\mnt\\p1\\|C:\\mnt\\p2\\";
    EXPECT_EQ(Shown(sheet, kInfoUsb, 0, kUsbMountPoints), c.answered ? onStick : "F:\\|C:\\mnt\\p1\\|C:\\mnt\\p2\\")
        << c.what;
    EXPECT_EQ(Shown(sheet, kInfoUsb, 0, kUsbSystem), c.system) << c.what;
  }
}

// A volume's facts as fields: the space the caller may use, the free bytes for the caller and for
// the whole volume; disk numbers only where it lies on a disk; system only when decided.
TEST_F(InfoGatherTest, VolumeFactsBecomeFieldsOnlyWhereTheyWereDecided) {
  const struct Case {
    const char* what;
    bool space, extents, known, system;
    std::vector<uint32_t> disks;
    const char* total;
    const char* free;
    const char* diskFree;
    const char* diskNumbers;
    const char* shownSystem;
  } cases[] = {
      {"a fixed disk with a quota", true, true, true, true, {0}, "500", "100", "900", "0", "1"},
      {"a stick", true, true, true, false, {2, 3}, "500", "100", "900", "2|3", "0"},
      {"a network drive", true, false, true, false, {}, "500", "100", "900", "<absent>", "0"},
      {"a volume on no disk (Wine's)", true, true, true, false, {}, "500", "100", "900", "<absent>", "0"},
      {"no space, the Windows folder not found", false, true, false, false, {1}, "<absent>", "<absent>",
       "<absent>", "1", "<absent>"},
  };
  for (const Case& c : cases) {
    CAWNTVolume volume;
    CAVolumeFacts f;
    memset(&f, 0, sizeof(f));
    f.hasSpace = c.space;
    f.totalBytes = 500;
    f.freeBytes = 100;
    f.diskFreeBytes = 900;
    f.hasExtents = c.extents;
    f.diskCount = static_cast<uint32_t>(c.disks.size());
    for (size_t i = 0; i < c.disks.size(); ++i) f.diskNumbers[i] = c.disks[i];
    f.systemKnown = c.known;
    f.system = c.system;
    CAInfoSheet sheet;
    FillVolumesSection(sheet, &volume, 1, &f);
    EXPECT_EQ(Shown(sheet, kInfoVolumes, 0, kVolTotalBytes), c.total) << c.what;
    EXPECT_EQ(Shown(sheet, kInfoVolumes, 0, kVolFreeBytes), c.free) << c.what;
    EXPECT_EQ(Shown(sheet, kInfoVolumes, 0, kVolDiskFreeBytes), c.diskFree) << c.what;
    EXPECT_EQ(Shown(sheet, kInfoVolumes, 0, kVolDiskNumbers), c.diskNumbers) << c.what;
    EXPECT_EQ(Shown(sheet, kInfoVolumes, 0, kVolSystem), c.shownSystem) << c.what;
    // The space asked again, and no longer answered.
    f.freeBytes = 7;
    SetVolumeSpace(sheet, 0, f);
    EXPECT_EQ(Shown(sheet, kInfoVolumes, 0, kVolFreeBytes), c.space ? "7" : "<absent>") << c.what;
    f.hasSpace = 0;
    SetVolumeSpace(sheet, 0, f);
    EXPECT_EQ(Shown(sheet, kInfoVolumes, 0, kVolDiskFreeBytes), "<absent>") << c.what;
  }
}
}  // namespace

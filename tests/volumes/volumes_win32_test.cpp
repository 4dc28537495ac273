// The volume enumeration on Wine's real volumes: C: and Z:, their links and \Device entries, a real
// substituted drive, and page-file values in this process's own stand-in for HKEY_LOCAL_MACHINE.
#include <gtest/gtest.h>
#include <stdio.h>
#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "hklm_override.h"
#include "leak_check.h"
#include "volumes/sim_volumes.h"
#include "volumes/volume_facts.h"
#include "volumes/volumes.h"

namespace {
using sim::Entries;
using sim::Narrow;
using sim::Recorder;
using Strings = std::vector<std::string>;

const uint32_t kEveryBit = VolKeepNonLocal | VolScanMountPoints | VolScanAllTypes | VolNativeVolumes | VolPageFiles |
                           VolRemoveSubst | VolNameHashes;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

class VolumesWin32Test : public LeakCheckTest {
 protected:
  void SetUp() override {
    sim::WarmCrcTable();
    LeakCheckTest::SetUp();
  }
};

bool QueryLink(const char16_t* path, char16_t (&target)[128]) {
  return Win32NTVolumesApi().querySymbolicLink(path, target, sizeof(target));
}

TEST_F(VolumesWin32Test, WineVolumesHaveTheirNamesPathsAndDevices) {
  DWORD before = GetLogicalDrives();
  Recorder v(0, Win32NTVolumesApi());
  const CAWNTVolume* c = v.WithMountPoint(u"C:\\");
  ASSERT_NE(c, nullptr) << "no record holds C:\\";
  EXPECT_EQ(Narrow(c->volumeName).rfind("\\\\?\\Volume{", 0), 0u) << Narrow(c->volumeName);
  EXPECT_EQ(Narrow(c->volumeName).back(), '\\');
  EXPECT_EQ(Narrow(c->devicePath) + "\\", Narrow(c->volumeName));
  EXPECT_EQ(Upper(Narrow(c->nativeName)), "\\DEVICE\\HARDDISKVOLUME1");
  EXPECT_EQ(c->driveType, static_cast<uint32_t>(DRIVE_FIXED));
  EXPECT_EQ(Entries(c->mountPoints)[0], "C:\\");
  EXPECT_FALSE(c->foundByMountPoint);
  EXPECT_FALSE(c->isSubst);
  const CAWNTVolume* z = v.WithMountPoint(u"Z:\\");
  ASSERT_NE(z, nullptr);
  EXPECT_NE(z, c);
  EXPECT_NE(Narrow(z->nativeName), "");
  // Every drive letter lands in exactly one record; each record has a name of some kind.
  // Letters present before and after (other tests of this prefix add and remove drives).
  DWORD drives = GetLogicalDrives() & before;
  for (uint32_t i = 0; i < v.count; ++i)
    EXPECT_TRUE(v[i].volumeName[0] || v[i].devicePath[0] || v[i].nativeName[0]) << "record " << i;
  for (int letter = 0; letter < 26; ++letter) {
    if (!(drives & (1u << letter))) continue;
    const char16_t root[] = {static_cast<char16_t>(u'A' + letter), u':', u'\\', 0};
    int holders = 0;
    for (uint32_t i = 0; i < v.count; ++i) holders += v[i].FindMountPoint(CAWNTVolume::kExact, root).text != nullptr;
    UINT type = GetDriveTypeW(reinterpret_cast<LPCWSTR>(root));
    EXPECT_EQ(holders, IsLocalDriveType(type) ? 1 : 0) << Narrow(root) << " of type " << type;
  }
  // The plain constructor takes the same system calls and gives the same C: (other tests of the
  // prefix may add drives meanwhile).
  CAWNTVolumes plain(0);
  ASSERT_GT(plain.count, 0u);
  EXPECT_EQ(Narrow(plain[0].volumeName), Narrow(v[0].volumeName));
  EXPECT_EQ(Narrow(plain[0].nativeName), Narrow(v[0].nativeName));
  EXPECT_EQ(Entries(plain[0].mountPoints), Entries(v[0].mountPoints));
  EXPECT_EQ(v.messages[0], "log: NtVolumes: begin of enumeration of system volumes");
  EXPECT_TRUE(v.Said("log: NtVolumes: end of enumeration of system volumes"));
  EXPECT_TRUE(v.Said("log: NtVolumes: adding mount point C:\\"));
}

TEST_F(VolumesWin32Test, EveryOptionBitOnWine) {
  Recorder v(kEveryBit, Win32NTVolumesApi());
  // Wine has no FindFirstVolumeMountPointW (120): one pass that finds nothing.
  EXPECT_TRUE(v.Said("log: NtVolumes: end of scan for additional mount points, 0 new mount point have been found"));
  EXPECT_TRUE(v.Said("log: NtVolumes: end of enumeration of native volumes"));
  EXPECT_TRUE(v.Said("log: NtVolumes: detecting pagefiles: end"));
  for (uint32_t i = 0; i < v.count; ++i) {
    EXPECT_TRUE(v[i].scanned || v[i].mountPoints.count == 0 || v[i].volumeName[0] == 0) << "record " << i;
    EXPECT_FALSE(v[i].isSubst);
  }
  // \Device lists HarddiskVolume1 and 2: one record each, whether from a volume or from \Device.
  for (const char16_t* device : {u"\\Device\\HarddiskVolume1", u"\\Device\\HarddiskVolume2"}) {
    int holders = 0;
    for (uint32_t i = 0; i < v.count; ++i) holders += Upper(Narrow(v[i].nativeName)) == Upper(Narrow(device));
    EXPECT_EQ(holders, 1) << Narrow(device);
  }
  // The hashes are those of the names the records show.
  const CAWNTVolume* c = v.WithMountPoint(u"C:\\");
  ASSERT_NE(c, nullptr);
  for (const char16_t* name : {c->volumeName, static_cast<const char16_t*>(u"C:\\")}) {
    uint32_t crc = sim::NameCrc(name);
    EXPECT_NE(v.nameHashes.Find(crc, 0), v.nameHashes.count) << Narrow(name);
  }
  // Hashes only: the same hashes, no records.
  Recorder hashes(kEveryBit | VolHashesOnly, Win32NTVolumesApi());
  EXPECT_EQ(hashes.count, 0u);
  for (uint32_t i = 0; i < v.nameHashes.count; ++i)
    EXPECT_NE(hashes.nameHashes.Find(v.nameHashes[i], 0), hashes.nameHashes.count) << i;
}

// A drive letter of another type, defined through Wine's mount manager as winecfg does (no server
// restart needed) on a Unix folder, and removed again when the test ends.
struct WineUnixDrive {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
const DWORD kDefineUnixDrive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

bool DefineWineDrive(char16_t letter, const char* unixPath, DWORD type) {
  HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return false;
  char buffer[512] = {};
  WineUnixDrive* drive = reinterpret_cast<WineUnixDrive*>(buffer);
  DWORD size = sizeof(*drive);
  if (unixPath) {
    drive->mountPointOffset = static_cast<USHORT>(size);
    strcpy(buffer + size, unixPath);
    size += static_cast<DWORD>(strlen(unixPath)) + 1;
  }
  drive->size = size;
  drive->type = type;
  drive->letter = static_cast<WCHAR>(letter + (u'a' - u'A'));
  DWORD returned = 0;
  BOOL done = DeviceIoControl(manager, kDefineUnixDrive, drive, size, nullptr, 0, &returned, nullptr);
  CloseHandle(manager);
  return done;
}

char16_t FreeDriveLetter(char16_t from) {
  DWORD drives = GetLogicalDrives();
  for (char16_t letter = from; letter > u'M'; --letter)
    if (!(drives & (1u << (letter - u'A')))) return letter;
  return 0;
}

class OtherDriveTypeTest : public VolumesWin32Test {
 protected:
  void SetUp() override {
    VolumesWin32Test::SetUp();
    letter_ = FreeDriveLetter(u'R');
    ASSERT_NE(letter_, 0) << "no free drive letter";
    ASSERT_TRUE(DefineWineDrive(letter_, "/tmp", DRIVE_CDROM)) << "the mount manager refused: " << GetLastError();
    defined_ = true;
  }
  void TearDown() override {
    if (defined_) {
      EXPECT_TRUE(DefineWineDrive(letter_, nullptr, DRIVE_NO_ROOT_DIR)) << GetLastError();
      EXPECT_FALSE(GetLogicalDrives() & (1u << (letter_ - u'A'))) << "the drive is still there";
    }
    VolumesWin32Test::TearDown();
  }
  char16_t letter_ = 0;
  bool defined_ = false;
};

TEST_F(OtherDriveTypeTest, CdRomIsScannedOnlyWithVolScanAllTypes) {
  const char16_t root[] = {letter_, u':', u'\\', 0};
  ASSERT_EQ(GetDriveTypeW(reinterpret_cast<LPCWSTR>(root)), static_cast<UINT>(DRIVE_CDROM));
  for (uint32_t flags : std::vector<uint32_t>{VolScanMountPoints, VolScanMountPoints | VolScanAllTypes}) {
    SCOPED_TRACE(flags);
    Recorder v(flags, Win32NTVolumesApi());
    const CAWNTVolume* cd = v.WithMountPoint(root);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->driveType, static_cast<uint32_t>(DRIVE_CDROM));
    EXPECT_EQ(Narrow(cd->volumeName).rfind("\\\\?\\Volume{", 0), 0u) << Narrow(cd->volumeName);
    EXPECT_FALSE(cd->foundByMountPoint) << "the system's volume list gives it";
    EXPECT_NE(Narrow(cd->nativeName), "");
    EXPECT_EQ(cd->scanned != 0, (flags & VolScanAllTypes) != 0);
    EXPECT_TRUE(v.WithMountPoint(u"C:\\")->scanned);
  }
}

// A drive made with DefineDosDeviceW on a folder of C:, removed again when the test ends.
class SubstDriveTest : public VolumesWin32Test {
 protected:
  void SetUp() override {
    VolumesWin32Test::SetUp();
    letter_ = FreeDriveLetter(u'Y');
    ASSERT_NE(letter_, 0) << "no free drive letter";
    char folder[64];
    snprintf(folder, sizeof(folder), "C:\\setupkit-subst-%lu", GetCurrentProcessId());
    folder_ = folder;
    CreateDirectoryA(folder, nullptr);
    const char device[] = {static_cast<char>(letter_), ':', 0};
    ASSERT_TRUE(DefineDosDeviceA(0, device, folder)) << "DefineDosDevice failed with " << GetLastError();
    defined_ = true;
  }
  void TearDown() override {
    if (defined_) {
      const char device[] = {static_cast<char>(letter_), ':', 0};
      EXPECT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, device, nullptr)) << GetLastError();
      EXPECT_FALSE(GetLogicalDrives() & (1u << (letter_ - u'A'))) << "the drive is still there";
    }
    RemoveDirectoryA(folder_.c_str());
    VolumesWin32Test::TearDown();
  }
  char16_t letter_ = 0;
  std::string folder_;
  bool defined_ = false;
};

// Windows gives a substituted drive the type of the drive it lies on; Wine's GetDriveTypeW says 1
// (no root directory), because it does not follow the drive's link to the folder. The drive type
// is the only answer taken from a stand-in; the link and the failed open are Wine's own.
char16_t g_substRoot[4];
uint32_t DriveTypeAsWindows(const char16_t* path) {
  if (StrNICmpW(path, g_substRoot, 4) == 0) return DRIVE_FIXED;
  return Win32NTVolumesApi().getDriveType(path);
}

TEST_F(SubstDriveTest, IsMarkedWithoutVolRemoveSubstAndRemovedWithIt) {
  const char16_t root[] = {letter_, u':', u'\\', 0};
  const std::string device = std::string("\\\\.\\") + static_cast<char>(letter_) + ":";
  UINT wineType = GetDriveTypeW(reinterpret_cast<LPCWSTR>(root));
  EXPECT_TRUE(wineType == DRIVE_NO_ROOT_DIR || wineType == DRIVE_FIXED) << wineType;
  char16_t target[128];
  const char16_t link[] = {u'\\', u'?', u'?', u'\\', letter_, u':', 0};
  ASSERT_TRUE(QueryLink(link, target));
  EXPECT_EQ(Upper(Narrow(target)), Upper("\\??\\" + folder_));
  memcpy(g_substRoot, root, sizeof(root));
  CWNTVolumesApi api = Win32NTVolumesApi();
  api.getDriveType = DriveTypeAsWindows;
  {
    Recorder v(0, api);
    const CAWNTVolume* s = v.WithMountPoint(root);
    ASSERT_NE(s, nullptr) << "no record for the substituted drive";
    EXPECT_TRUE(s->isSubst);
    EXPECT_EQ(Narrow(s->volumeName), "");
    EXPECT_EQ(Narrow(s->devicePath), device);
    EXPECT_EQ(Upper(Narrow(s->nativeName)), Upper("\\??\\" + folder_));
    EXPECT_FALSE(v.WithMountPoint(u"C:\\")->isSubst);
    // A path on the drive, existing or not yet: the drive's record, or C:'s, which holds its
    // files; which one Wine's answer gives is printed.
    for (const char16_t* rest : {u"", u"app", u"not\\yet\\setup.exe"}) {
      const std::u16string path = std::u16string(root) + rest;
      const uint32_t index = VolumeIndexOfPath(v, path.c_str(), Win32VolumeFactsApi());
      ASSERT_LT(index, v.count) << Narrow(path.c_str());
      const bool own = &v.data[index] == s;
      EXPECT_TRUE(own || &v.data[index] == v.WithMountPoint(u"C:\\")) << Narrow(path.c_str());
      printf("%s lies on %s\n", Narrow(path.c_str()).c_str(), own ? "the substituted drive's record" : "C:");
    }
  }
  Recorder v(VolRemoveSubst, api);
  EXPECT_EQ(v.WithMountPoint(root), nullptr);
  EXPECT_TRUE(v.Said("dropped: " + Narrow(root) + " | "));
  EXPECT_NE(v.WithMountPoint(u"C:\\"), nullptr);
}

// Page-file values below a volatile key of this process that stands in for HKEY_LOCAL_MACHINE
// (RegOverridePredefKey), so other programs of the prefix see nothing of them.
class PageFileRegistryTest : public VolumesWin32Test {
 protected:
  void SetUp() override {
    VolumesWin32Test::SetUp();
    ASSERT_TRUE(hklm_.ok());
    root_ = hklm_.root();
  }
  void SetMulti(const char* name, const std::vector<std::u16string>& entries) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root_, kKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::u16string all;
    for (const auto& e : entries) all += e + u'\0';
    all += u'\0';
    std::u16string wideName(name, name + strlen(name));
    EXPECT_EQ(RegSetValueExW(key, reinterpret_cast<LPCWSTR>(wideName.c_str()), 0, REG_MULTI_SZ,
                             reinterpret_cast<const BYTE*>(all.data()), static_cast<DWORD>(all.size() * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
  HklmOverride hklm_{"PageFiles"};
  HKEY root_ = nullptr;
};

TEST_F(PageFileRegistryTest, ExistingPageFilesAndPagingFilesGoToC) {
  struct Case {
    std::vector<std::u16string> existing, paging;
    Strings onC;
  } cases[] = {
      {{u"\\??\\C:\\pagefile.sys", u"\\??\\Q:\\pagefile.sys"}, {u"c:\\other.sys 1 2"}, {"pagefile.sys"}},
      {{}, {u"c:\\swap\\pagefile.sys 1024 4096"}, {"swap\\pagefile.sys"}},
      {{}, {u"?:\\pagefile.sys"}, {}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onC.empty() ? "none" : c.onC[0]);
    ASSERT_EQ(RegDeleteTreeA(root_, nullptr), ERROR_SUCCESS);
    if (!c.existing.empty()) SetMulti("ExistingPageFiles", c.existing);
    if (!c.paging.empty()) SetMulti("PagingFiles", c.paging);
    Recorder v(VolPageFiles, Win32NTVolumesApi());
    const CAWNTVolume* drive = v.WithMountPoint(u"C:\\");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Entries(drive->pageFiles), c.onC);
    for (uint32_t i = 0; i < v.count; ++i) {
      if (&v[i] == drive) continue;
      EXPECT_EQ(v[i].pageFiles.count, 0u) << "record " << i;
    }
  }
}
}  // namespace

// Wine's answers for its two drives: NTFS without a label, the drive letter as serial, the host's
// space figures (compared with the host's own in tests/info), no disk extents; C: holds the Windows
// folder. The volume of a path under C:\ and Z:\, and of one on no drive.
TEST_F(VolumesWin32Test, WineDrivesAnswerTheirFactsAndThePathsTheirVolumes) {
  CAWNTVolumes volumes(VolKeepNonLocal | VolScanMountPoints | VolNativeVolumes | VolPageFiles);
  CAVolumeFactsList facts;
  ASSERT_TRUE(GatherVolumeFacts(volumes, facts));
  ASSERT_EQ(facts.count, volumes.count);
  const struct {
    const char16_t* root;
    uint32_t serial;
    bool system;
  } drives[] = {{u"C:\\", 0x43000000, true}, {u"Z:\\", 0x5A000000, false}};
  for (const auto& d : drives) {
    const uint32_t index = VolumeIndexOfMountPoint(volumes, d.root);
    ASSERT_LT(index, volumes.count) << Narrow(d.root);
    const CAVolumeFacts& f = facts.data[index];
    EXPECT_TRUE(f.hasInfo) << Narrow(d.root);
    EXPECT_EQ(Narrow(f.fileSystem), "NTFS") << Narrow(d.root);
    EXPECT_EQ(Narrow(f.label), "") << Narrow(d.root);
    EXPECT_EQ(f.serial, d.serial) << Narrow(d.root) << ": serial " << std::hex << f.serial;
    EXPECT_FALSE(f.readOnly) << Narrow(d.root);
    EXPECT_TRUE(f.hasSpace) << Narrow(d.root);
    EXPECT_GT(f.totalBytes, 0u) << Narrow(d.root);
    EXPECT_LE(f.freeBytes, f.totalBytes) << Narrow(d.root);
    EXPECT_EQ(f.diskCount, 0u) << Narrow(d.root) << ": Wine answers the extents with none";
    EXPECT_EQ(f.system != 0, d.system) << Narrow(d.root);
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(d.root), &available, &total, &free));
    EXPECT_EQ(f.totalBytes, total.QuadPart) << Narrow(d.root);
  }
  const uint32_t c = VolumeIndexOfMountPoint(volumes, u"C:\\"), z = VolumeIndexOfMountPoint(volumes, u"Z:\\");
  // Wine answers \\.\C:\ and \\?\C:\ for the prefixed spellings and has no volume name for them
  // (error 4390), fails GetVolumePathNameW for a share (error 123) and for a missing letter (error 2):
  // the spellings find C: all the same, and a share path gives its root to add.
  CreateDirectoryW(L"C:\\setupkit-spellings", nullptr);
  // A relative path lies on the drive of the current folder (the test's, on Z:).
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  const uint32_t here = current[0] == L'C' || current[0] == L'c' ? c : z;
  std::u16string deep = u"C:\\setupkit-spellings\\not-yet";
  while (deep.size() < 300) deep += u"\\folder";
  deep += u"\\setup.exe";
  const std::u16string deepPrefixed = u"\\\\?\\" + deep;
  char16_t cName[64] = {};
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(L"C:\\", reinterpret_cast<LPWSTR>(cName), 64));
  const std::u16string byName = std::u16string(cName) + u"setupkit-spellings";
  const struct {
    const char16_t* path;
    uint32_t index;
    const char16_t* shareRoot;
    bool orNone = false;  // Wine may answer no mount point for it (error 123 below a volume name)
  } paths[] = {
      {u"setupkit\\relative", here, nullptr},
      {u"C:setupkit-relative", c, nullptr},
      {u"C:\\windows\\..\\..\\..\\setupkit-spellings", c, nullptr},
      {u"C:\\setupkit-spellings. ", c, nullptr},
      {u"C:\\setupkit-spellings\\not\\yet\\setup.exe", c, nullptr},
      {deep.c_str(), c, nullptr},
      {deepPrefixed.c_str(), c, nullptr},
      {byName.c_str(), c, nullptr, true},
      {u"//server/share/dir", kNoVolumeIndex, u"\\\\server\\share\\"},
      {u"\\\\Server\\Share", kNoVolumeIndex, u"\\\\Server\\Share\\"},
      {u"\\\\server", kNoVolumeIndex, nullptr},
      {u"\\\\server\\", kNoVolumeIndex, nullptr},
      {u"", kNoVolumeIndex, nullptr},
      {u"C:\\windows\\system32", c, nullptr},
      {u"c:\\", c, nullptr},
      {u"C:", c, nullptr},
      {u"Z:\\tmp\\setup", z, nullptr},
      {u"\\\\.\\C:\\setupkit-spellings\\x", c, nullptr},
      {u"\\\\?\\C:\\setupkit-spellings\\x", c, nullptr},
      {u"C:/setupkit-spellings/x", c, nullptr},
      {u"C:\\SETUPK~1\\x", c, nullptr},
      {u"Q:\\not\\a\\drive", kNoVolumeIndex, nullptr},
      {u"\\\\server\\share\\dir", kNoVolumeIndex, u"\\\\server\\share\\"},
      {u"\\\\?\\UNC\\server\\share\\dir", kNoVolumeIndex, u"\\\\server\\share\\"},
  };
  for (const auto& p : paths) {
    SetLastError(0xdeadbeef);
    char16_t* share = nullptr;
    const uint32_t index = VolumeIndexOfPath(volumes, p.path, Win32VolumeFactsApi(), &share);
    if (p.orNone && index == kNoVolumeIndex) printf("Wine has no volume for %s\n", Narrow(p.path).c_str());
    else EXPECT_EQ(index, p.index) << Narrow(p.path) << ", last error " << GetLastError();
    EXPECT_EQ(share ? Narrow(share) : "(none)", p.shareRoot ? Narrow(p.shareRoot) : "(none)") << Narrow(p.path);
    MemFree(share);
  }
  RemoveDirectoryW(L"C:\\setupkit-spellings");
  // A share Wine cannot reach gets its record, remote, without facts.
  const uint32_t added = AddShareVolume(volumes, facts, u"\\\\server\\share\\", Win32VolumeFactsApi());
  ASSERT_EQ(added, volumes.count - 1);
  EXPECT_EQ(volumes.data[added].driveType, 4u);
  EXPECT_FALSE(facts.data[added].hasInfo);
  EXPECT_FALSE(facts.data[added].hasSpace);
  EXPECT_EQ(VolumeIndexOfPath(volumes, u"\\\\server\\share\\dir", Win32VolumeFactsApi()), added);
}

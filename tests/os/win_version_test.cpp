// The Windows version record composed from recorded answers, without a system call.
#include "os/win_version.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "base/str.h"

namespace {
// kSuiteHome is 0x0100 and 0x0200 together. The cases below show that 0x0200 alone brings the word
// Home on a workstation, while 0x0100 alone adds no word.
enum : uint16_t { kSuiteSingleUserTS = 0x0100, kSuiteHome = 0x0300 };

// Every UTF-16 unit from 0x80 on becomes one '?', so the length is kept but the letter is lost. A
// test that cares which letter came out has to compare the UTF-16 text itself.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// Recorded answers of an NT system whose extended version query succeeded.
CAWinVersionAnswers NT(uint32_t major, uint32_t minor, uint32_t build, uint8_t productType,
                       uint16_t suiteMask = kSuiteSingleUserTS, uint16_t spMajor = 0, const char* csd = "") {
  CAWinVersionAnswers answers;
  memset(&answers, 0, sizeof(answers));
  answers.querySize = 156;
  answers.platformId = 2;
  answers.platform.isNT = answers.platform.hasWideApi = 1;
  answers.major = major;
  answers.minor = minor;
  answers.build = build;
  answers.productType = productType;
  answers.suiteMask = suiteMask;
  answers.spMajor = spMajor;
  strcpy(answers.csdVersion, csd);
  return answers;
}

// A 9x system: only the plain query succeeds there, and the build's high word holds the version.
CAWinVersionAnswers Win9x(uint32_t minor, uint32_t build, const char* csd = "") {
  CAWinVersionAnswers answers;
  memset(&answers, 0, sizeof(answers));
  // With this size the service-pack number is not taken from the answers, so even a visible csd
  // text stays out of the name.
  answers.querySize = 148;
  answers.platformId = 1;
  answers.major = 4;
  answers.minor = minor;
  // Win9x(10, 2222) gives 0x040A08AE, of which the record keeps the low word 0x08AE, 2222. The
  // build passed in must stay below 65536, or it would run into the minor version.
  answers.build = (4u << 24) | (minor << 16) | build;
  strcpy(answers.csdVersion, csd);
  return answers;
}

CAWinVersionAnswers FallbackOnly(uint32_t versionWord) {
  CAWinVersionAnswers answers;
  memset(&answers, 0, sizeof(answers));
  answers.versionWord = versionWord;
  ComposeSystemFacts(false, 0, versionWord, false, &answers.platform);
  return answers;
}

// A null argument leaves that value as it was, so a second call can replace one text and keep what
// an earlier call set. An empty string is different: the value is then present but empty. The key
// counts as opened even if all three are null.
void SetCurrentVersionValues(CAWinVersionAnswers* answers, const char* currentVersion, const char* buildNumber,
                             const char* csdVersion = nullptr) {
  CAWinVersionRegistry& values = answers->registry;
  values.keyOpened = 1;
  if (currentVersion) {
    values.hasCurrentVersion = 1;
    strcpy(values.currentVersion, currentVersion);
  }
  if (buildNumber) {
    values.hasBuildNumber = 1;
    strcpy(values.buildNumber, buildNumber);
  }
  if (csdVersion) {
    values.hasCsdVersion = 1;
    strcpy(values.csdVersion, csdVersion);
  }
}

// Sets both flags, because the two numbers count only as a pair. The text values stay untouched,
// so this combines with SetCurrentVersionValues in either order.
void SetVersionNumbers(CAWinVersionAnswers* answers, uint32_t major, uint32_t minor) {
  answers->registry.keyOpened = 1;
  answers->registry.hasMajorNumber = answers->registry.hasMinorNumber = 1;
  answers->registry.majorNumber = major;
  answers->registry.minorNumber = minor;
}

// Starts from a record full of 0xCD instead of zeros. A field the composition forgot would read as
// 3452816845 in 32 bits and fail a comparison with 0, where a zeroed record would hide the
// omission.
CAWinVersionInfo Compose(const CAWinVersionAnswers& answers) {
  CAWinVersionInfo info;
  memset(&info, 0xCD, sizeof(info));  // every field must be written
  ComposeWinVersionInfo(answers, &info);
  return info;
}

std::string NameOf(const CAWinVersionAnswers& answers) { return Narrow(Compose(answers).name); }

// ---- The base names and kinds of the NT family ----

TEST(WinVersionCompose, ChoosesTheBaseNameAndKindByVersionProductTypeAndBuild) {
  struct Case {
    uint32_t major, minor, build;
    // 1 is a workstation, 2 and 3 are servers. With 0 the type is unknown, and NT 4.0 then gets
    // neither Workstation nor Server in its name.
    uint8_t product;
    int32_t serverR2Metric;
    // 9 stands for x64. It changes the name only for a 5.2 workstation whose R2 metric is 0.
    uint16_t architecture;
    uint32_t kind;
    const char* name;
  } cases[] = {
      {3, 51, 1057, 1, 0, 0, kWinUnknown, "Windows NT 3.51 Workstation Build 1057"},
      {4, 0, 1381, 1, 0, 0, kWinNT4, "Windows NT 4.0 Workstation Build 1381"},
      {4, 0, 1381, 2, 0, 0, kWinNT4, "Windows NT 4.0 Server Build 1381"},
      {4, 0, 1381, 0, 0, 0, kWinNT4, "Windows NT 4.0 Build 1381"},
      {5, 0, 2195, 1, 0, 0, kWin2000, "Windows 2000 Professional Build 2195"},
      {5, 0, 2195, 3, 0, 0, kWin2000, "Windows 2000 Server Build 2195"},
      {5, 1, 2600, 1, 0, 0, kWinXP, "Windows XP Pro Build 2600"},
      // 5.2 and later minors: the R2 metric first, then the x64 workstation, else Server 2003.
      {5, 2, 3790, 3, 1, 0, kWinServer2003, "Windows Server 2003 R2 Build 3790"},
      {5, 2, 3790, 1, 1, 9, kWinServer2003, "Windows Server 2003 R2 Build 3790"},
      {5, 2, 3790, 1, 0, 9, kWinXP, "Windows XP Pro x64 Pro Build 3790"},
      {5, 2, 3790, 1, 0, 0, kWinServer2003, "Windows Server 2003 Build 3790"},
      {5, 2, 3790, 3, 0, 9, kWinServer2003, "Windows Server 2003 Build 3790"},
      {5, 3, 3800, 3, 0, 0, kWinServer2003, "Windows Server 2003 Build 3800"},
      {6, 0, 6002, 1, 0, 0, kWinVista, "Windows Vista Build 6002"},
      {6, 0, 6002, 3, 0, 0, kWinServer2008, "Windows 2008 Build 6002"},
      {6, 1, 7601, 1, 0, 0, kWin7, "Windows 7 Build 7601"},
      {6, 1, 7601, 2, 0, 0, kWinServer2008R2, "Windows 2008 R2 Build 7601"},
      {6, 2, 9200, 1, 0, 0, kWin8, "Windows 8 Build 9200"},
      {6, 2, 9200, 3, 0, 0, kWinServer2012, "Windows Server 2012 Build 9200"},
      {6, 3, 9600, 1, 0, 0, kWin81, "Windows 8.1 Build 9600"},
      {6, 3, 9600, 3, 0, 0, kWinServer2012R2, "Windows Server 2012 R2 Build 9600"},
      // 6.4 (the first Windows 10 previews) and every 10.x: by product type and build.
      {6, 4, 9841, 1, 0, 0, kWin10, "Windows 10 Build 9841"},
      {6, 4, 9841, 3, 0, 0, kWinServer2016, "Windows Server 2016 Build 9841"},
      {10, 0, 19045, 1, 0, 0, kWin10, "Windows 10 Build 19045"},
      {10, 0, 21995, 1, 0, 0, kWin10, "Windows 10 Build 21995"},
      {10, 0, 21996, 1, 0, 0, kWin11, "Windows 11 Build 21996"},
      {10, 0, 22000, 1, 0, 0, kWin11, "Windows 11 Build 22000"},
      {10, 5, 19045, 1, 0, 0, kWin10, "Windows 10 Build 19045"},
      {10, 0, 14393, 3, 0, 0, kWinServer2016, "Windows Server 2016 Build 14393"},
      {10, 0, 17762, 3, 0, 0, kWinServer2016, "Windows Server 2016 Build 17762"},
      {10, 0, 17763, 3, 0, 0, kWinServer2019, "Windows Server 2019 Build 17763"},
      {10, 0, 19499, 2, 0, 0, kWinServer2019, "Windows Server 2019 Build 19499"},
      {10, 0, 19500, 3, 0, 0, kWinServer2022, "Windows Server 2022 Build 19500"},
      {10, 0, 26100, 3, 0, 0, kWinServer2022, "Windows Server 2022 Build 26100"},
      // Beyond the table: the generic name, kind 18 for the newer and 0 for majors 7 to 9.
      {6, 5, 9999, 1, 0, 0, kWinNewer, "Windows 6.5 Build 9999"},
      {11, 0, 30000, 1, 0, 0, kWinNewer, "Windows 11.0 Build 30000"},
      {12, 0, 40000, 3, 0, 0, kWinNewer, "Windows 12.0 Build 40000"},
      {7, 0, 1, 1, 0, 0, kWinUnknown, "Windows 7.0 Build 1"},
      {8, 1, 1, 1, 0, 0, kWinUnknown, "Windows 8.1 Build 1"},
      {9, 0, 1, 3, 0, 0, kWinUnknown, "Windows 9.0 Build 1"},
  };
  for (const auto& c : cases) {
    // The zero suite mask keeps edition words out of the names. The registry key stays unopened,
    // so rows from 6.2 on are named by the version given here and not by a corrected one.
    CAWinVersionAnswers answers = NT(c.major, c.minor, c.build, c.product, 0);
    answers.serverR2Metric = c.serverR2Metric;
    answers.nativeArchitecture = c.architecture;
    CAWinVersionInfo info = Compose(answers);
    EXPECT_EQ(Narrow(info.name), c.name) << c.major << "." << c.minor << " build " << c.build << " P" << int(c.product);
    EXPECT_EQ(info.kind, c.kind) << c.name;
    // Only product types above 1 count as a server. The flag does not follow the name: a 5.2
    // workstation without x64 is called Windows Server 2003 and still has isServer 0.
    EXPECT_EQ(info.isServer, c.product > 1 ? 1 : 0) << c.name;
    EXPECT_EQ(info.major, c.major) << c.name;
    EXPECT_EQ(info.minor, c.minor) << c.name;
    EXPECT_EQ(info.build, c.build) << c.name;
  }
}

TEST(WinVersionCompose, HoldsThePlatformFactsAndCopiesTheBootEnvironmentOnlyOnNT) {
  CAWinVersionAnswers nt = NT(10, 0, 19045, 1);
  nt.platform.isWow64 = nt.isUefi = nt.isWinPE = 1;
  nt.hasComctlVersion = 1;
  nt.comctlMajor = 6;
  nt.comctlMinor = 16;
  CAWinVersionInfo info = Compose(nt);
  EXPECT_EQ(info.platform.isNT, 1);
  EXPECT_EQ(info.is9x, 0);
  EXPECT_EQ(info.platform.hasWideApi, 1);
  EXPECT_EQ(info.isServer, 0);
  EXPECT_EQ(info.platform.isWow64, 1);
  EXPECT_EQ(info.isUefi, 1);
  EXPECT_EQ(info.isWinPE, 1);
  EXPECT_EQ(info.win9xKind, 0u);
  EXPECT_EQ(info.comctlMajor, 6u);
  EXPECT_EQ(info.comctlMinor, 16u);

  CAWinVersionAnswers me = Win9x(90, 3000);
  me.isUefi = me.isWinPE = 1;  // never asked there; must not leak into the record
  me.comctlMajor = 5;                       // without hasComctlVersion the version is unknown
  info = Compose(me);
  EXPECT_EQ(info.platform.isNT, 0);
  EXPECT_EQ(info.is9x, 1);
  EXPECT_EQ(info.platform.hasWideApi, 0);
  EXPECT_EQ(info.platform.isWow64 | info.isUefi | info.isWinPE | info.isServer, 0);
  EXPECT_EQ(info.comctlMajor, 0u);
  EXPECT_EQ(info.kind, 0u);
}

// The record built first without its parts and given them later, a part at a time from answers
// that hold the platform facts and that part's answers alone, in any order and more than once:
// each part given is the one the whole composition makes, the parts not given are 0, and the rest
// of the record is the same.
TEST(WinVersionCompose, ARecordGivenItsPartsLaterIsTheOneComposedWhole) {
  CAWinVersionAnswers uefi = NT(10, 0, 19045, 1);
  uefi.isUefi = 1;
  uefi.hasComctlVersion = 1, uefi.comctlMajor = 6, uefi.comctlMinor = 16;
  uefi.arch.hasNativeSystemInfo = 1, uefi.arch.processorArchitecture = 9, uefi.arch.isWow64 = 1;  // x64 Windows
  CAWinVersionAnswers nt4 = NT(4, 0, 1381, 1, 0, 6, "Service Pack 6a");
  nt4.isWinPE = 1;  // comctl32 has no DllGetVersion there
  CAWinVersionAnswers me = Win9x(90, 3000);
  me.isUefi = me.isWinPE = 1;  // never asked there; must not reach the record by a part either
  me.hasComctlVersion = 1, me.comctlMajor = 5, me.comctlMinor = 81;
  CAWinVersionAnswers word = FallbackOnly(0x00000004);  // NT 4 known by the version word alone
  word.isUefi = 1;
  const struct {
    const char* what;
    CAWinVersionAnswers answers;
  } systems[] = {{"UEFI Windows 10", uefi}, {"NT 4.0", nt4}, {"Windows Me", me}, {"the version word", word}};
  const std::vector<std::vector<uint32_t>> orders = {
      {},
      {kWinVersionBootEnv},
      {kWinVersionComctl},
      {kWinVersionBootEnv, kWinVersionComctl},
      {kWinVersionComctl, kWinVersionBootEnv, kWinVersionComctl},
      {kWinVersionWhole},
      {kWinVersionBootEnv, kWinVersionWhole, kWinVersionBootEnv},
      {kWinVersionArch},
      {kWinVersionArch, kWinVersionComctl, kWinVersionArch, kWinVersionBootEnv},
  };
  for (const auto& system : systems) {
    const CAWinVersionInfo whole = Compose(system.answers);
    for (size_t o = 0; o < orders.size(); ++o) {
      SCOPED_TRACE(std::string(system.what) + ", order " + std::to_string(o));
      CAWinVersionAnswers base = system.answers;  // as gathered without the parts
      base.isUefi = base.isWinPE = 0;
      base.hasComctlVersion = 0, base.comctlMajor = base.comctlMinor = 0;
      memset(&base.arch, 0, sizeof(base.arch));
      CAWinVersionInfo info;
      memset(&info, 0xCD, sizeof(info));
      ComposeWinVersionInfo(base, &info, 0);
      uint32_t given = 0;
      for (uint32_t part : orders[o]) {
        CAWinVersionAnswers answers;
        memset(&answers, 0, sizeof(answers));
        answers.platform = info.platform;
        if (part & kWinVersionBootEnv) answers.isUefi = system.answers.isUefi, answers.isWinPE = system.answers.isWinPE;
        if (part & kWinVersionComctl) {
          answers.hasComctlVersion = system.answers.hasComctlVersion;
          answers.comctlMajor = system.answers.comctlMajor, answers.comctlMinor = system.answers.comctlMinor;
        }
        if (part & kWinVersionArch) answers.arch = system.answers.arch;
        ComposeWinVersionParts(answers, part, &info);
        given |= part;
      }
      CAWinVersionInfo expected = whole;
      if (!(given & kWinVersionBootEnv)) expected.isUefi = expected.isWinPE = 0;
      if (!(given & kWinVersionComctl)) expected.comctlMajor = expected.comctlMinor = 0;
      if (!(given & kWinVersionArch)) expected.isOs64Bit = 0, expected.nativeArch = kArchUnknown;
      EXPECT_EQ(memcmp(&info, &expected, sizeof(info)), 0)
          << "uefi " << int(info.isUefi) << " winpe " << int(info.isWinPE) << " comctl " << info.comctlMajor << "."
          << info.comctlMinor << " arch " << int(info.nativeArch) << "/" << int(info.isOs64Bit) << ", name "
          << Narrow(info.name);
    }
  }
}

// ---- The edition words ----

TEST(WinVersionCompose, AppendsTheEditionWordsOfTheSuiteMaskInOrder) {
  struct Case {
    uint32_t major, minor;
    uint8_t product;
    // Each bit adds its own word, in a fixed order that is not the order of the bits. 0x0692 is
    // 0x0400, 0x0200, 0x0080, 0x0010 and 0x0002: on Server 2003 that gives Web, Datacenter,
    // Enterprise and Terminal Services, while the Home bit 0x0200 is dropped on a server. Bit
    // 0x0002 reads Advanced Server up to 5.1, Enterprise Edition on 5.2 and Vista, and plain
    // Enterprise from Server 2008 on.
    uint16_t suite;
    const char* name;
  } cases[] = {
      {5, 1, 1, kSuiteSingleUserTS, "Windows XP Pro Build 1"},
      {5, 1, 1, kSuiteHome, "Windows XP Home Build 1"},
      {10, 0, 1, kSuiteHome, "Windows 10 Home Build 1"},
      {10, 0, 1, kSuiteSingleUserTS, "Windows 10 Build 1"},
      {5, 2, 3, 0x0200, "Windows Server 2003 Build 1"},  // no Home on a server
      {12, 0, 1, 0x0200, "Windows 12.0 Home Build 1"},   // the generic name takes edition words too
      // Web, Datacenter and Enterprise: the long words below kind 6, the short ones from it on.
      {5, 2, 3, 0x0400, "Windows Server 2003 Web Edition Build 1"},
      {6, 0, 3, 0x0400, "Windows 2008 Web Build 1"},
      {5, 2, 3, 0x0080, "Windows Server 2003 Datacenter Edition Build 1"},
      {6, 0, 3, 0x0080, "Windows 2008 Datacenter Build 1"},
      {6, 1, 3, 0x0080, "Windows 2008 R2 Datacenter Build 1"},
      {4, 0, 3, 0x0002, "Windows NT 4.0 Server Advanced Server Build 1"},
      {5, 0, 3, 0x0002, "Windows 2000 Server Advanced Server Build 1"},
      {5, 2, 3, 0x0002, "Windows Server 2003 Enterprise Edition Build 1"},
      {6, 0, 1, 0x0002, "Windows Vista Enterprise Edition Build 1"},
      {6, 0, 3, 0x0002, "Windows 2008 Enterprise Build 1"},
      {10, 0, 3, 0x0002, "Windows Server 2016 Enterprise Build 1"},
      // Terminal services only below kind 6.
      {6, 0, 1, 0x0010, "Windows Vista / Terminal Services Build 1"},
      {6, 1, 1, 0x0010, "Windows 7 Build 1"},
      {5, 2, 3, 0x0010, "Windows Server 2003 / Terminal Services Build 1"},
      {6, 0, 3, 0x0010, "Windows 2008 Build 1"},
      {5, 2, 3, 0x0692,
       "Windows Server 2003 Web Edition Datacenter Edition Enterprise Edition / Terminal Services Build 1"},
      {5, 1, 1, 0x0292, "Windows XP Home Datacenter Edition Advanced Server / Terminal Services Build 1"},
  };
  for (const auto& c : cases) {
    // Build 1 keeps the names short, but it also picks the lowest entry where the build decides,
    // so a 10.0 server is Windows Server 2016 here.
    EXPECT_EQ(NameOf(NT(c.major, c.minor, 1, c.product, c.suite)), c.name)
        << c.major << "." << c.minor << " P" << int(c.product) << " suite 0x" << std::hex << c.suite;
  }
}

TEST(WinVersionCompose, NamesTheSystemsOfTheRecordedExamples) {
  CAWinVersionAnswers xpX64 = NT(5, 2, 3790, 1, kSuiteSingleUserTS, 2, "Service Pack 2");
  // Without this the same answers would be named Windows Server 2003, as 5.2 is read as XP only
  // for an x64 workstation.
  xpX64.nativeArchitecture = 9;
  struct Case {
    CAWinVersionAnswers answers;
    uint32_t kind;
    const char* name;
  } cases[] = {
      {NT(5, 1, 2600, 1, kSuiteSingleUserTS, 3, "Service Pack 3"), kWinXP, "Windows XP Pro Build 2600, Service Pack 3"},
      {NT(5, 1, 2600, 1, kSuiteHome, 3, "Service Pack 3"), kWinXP, "Windows XP Home Build 2600, Service Pack 3"},
      {xpX64, kWinXP, "Windows XP Pro x64 Pro Build 3790, Service Pack 2"},
      {NT(5, 2, 3790, 3, 0x0002), kWinServer2003, "Windows Server 2003 Enterprise Edition Build 3790"},
      {NT(5, 2, 3790, 3, 0x0002, 2, "Service Pack 2"), kWinServer2003,
       "Windows Server 2003 Enterprise Edition Build 3790, Service Pack 2"},
      {NT(5, 0, 2195, 3, 0x0002), kWin2000, "Windows 2000 Server Advanced Server Build 2195"},
      {NT(4, 0, 1381, 1, 0, 6, "Service Pack 6a"), kWinNT4, "Windows NT 4.0 Workstation Build 1381, Service Pack 6a"},
  };
  for (const auto& c : cases) {
    CAWinVersionInfo info = Compose(c.answers);
    EXPECT_EQ(Narrow(info.name), c.name);
    EXPECT_EQ(info.kind, c.kind) << c.name;
    // The number is copied apart from the text. For "Service Pack 6a" the record holds 6, and the
    // letter survives only in the name.
    EXPECT_EQ(info.spMajor, c.answers.spMajor) << c.name;
  }
}

// ---- The service-pack text ----

TEST(WinVersionCompose, AddsTheServicePackTextOnlyWhenItsNumberIsSetAndItHasVisibleText) {
  struct Case {
    uint16_t spMajor;
    const char* csd;
    const char* name;
    const char* kept;  // the record's service-pack text
  } cases[] = {
      {1, "Service Pack 1", "Windows 7 Build 7601, Service Pack 1", "Service Pack 1"},
      {1, "  Service Pack 1  ", "Windows 7 Build 7601,   Service Pack 1  ", "  Service Pack 1  "},  // untrimmed
      {1, "", "Windows 7 Build 7601", ""},
      {1, " \t \r\n", "Windows 7 Build 7601", ""},
      {1, "A", "Windows 7 Build 7601, A", "A"},
      {1, "A  ", "Windows 7 Build 7601, A  ", "A  "},
      {0, "Service Pack 1", "Windows 7 Build 7601", ""},
      // Letters of the ANSI code page are text, not blanks.
      {1, "\xC9\xE9", "Windows 7 Build 7601, ??", "\xC9\xE9"},
  };
  for (const auto& c : cases) {
    CAWinVersionInfo info = Compose(NT(6, 1, 7601, 1, kSuiteSingleUserTS, c.spMajor, c.csd));
    EXPECT_EQ(Narrow(info.name), c.name) << "sp " << c.spMajor << " text '" << c.csd << "'";
    EXPECT_STREQ(info.servicePackText, c.kept) << "sp " << c.spMajor << " text '" << c.csd << "'";
  }
  CAWinVersionInfo accented = Compose(NT(6, 1, 7601, 1, kSuiteSingleUserTS, 1, "\xC9\xE9"));
  EXPECT_EQ(std::u16string(accented.name), u"Windows 7 Build 7601, \u00C9\u00E9");
}

// Whatever the text came from (the query, the registry on Windows 8 and later, a plain query that has
// no service-pack number), the record keeps exactly the text its name ends with.
TEST(WinVersionCompose, KeepsTheServicePackTextTheNameEndsWith) {
  CAWinVersionAnswers refined = NT(6, 2, 9200, 1, kSuiteSingleUserTS, 1, "old");
  SetCurrentVersionValues(&refined, nullptr, nullptr, "Service Pack 9");
  CAWinVersionAnswers plainQuery = NT(4, 0, 1381, 1, kSuiteSingleUserTS, 6, "Service Pack 6");
  plainQuery.querySize = 148;
  CAWinVersionAnswers nineX = Win9x(10, 2222, " A ");
  nineX.spMajor = 1;  // stale: the plain query has no service-pack number
  const struct {
    CAWinVersionAnswers answers;
    const char* kept;
  } cases[] = {
      {NT(6, 1, 7601, 1, kSuiteSingleUserTS, 1, "Service Pack 1"), "Service Pack 1"},
      {NT(5, 2, 3790, 1, kSuiteSingleUserTS, 2, "\x80 SP"), "\x80 SP"},
      {refined, "Service Pack 9"},
      {plainQuery, ""},
      {nineX, ""},
      {NT(6, 0, 6002, 1, kSuiteSingleUserTS, 2, ""), ""},
      {FallbackOnly(0x1DB10106), ""},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const CAWinVersionInfo info = Compose(cases[i].answers);
    EXPECT_STREQ(info.servicePackText, cases[i].kept) << i;
    char16_t wide[kServicePackTextSize + 2] = u", ";
    ConvToWide(cases[i].kept[0] ? cases[i].kept : "-", -1, wide + 2, kServicePackTextSize, kCodecAnsi);
    const std::u16string name(info.name), suffix(wide);
    const bool endsWithText =
        name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    EXPECT_EQ(endsWithText, cases[i].kept[0] != 0) << i << ": " << Narrow(info.name);
  }
}

TEST(WinVersionCompose, KeepsTheLongestPossibleNameWhole) {
  // Every word at once, the largest build and a service-pack text that fills its 128 bytes.
  std::string csd(127, 'x');
  // Replaces 13 characters with 13 others, so the text stays at 127 and fills the 128 bytes
  // exactly with its terminator.
  csd.replace(0, 13, "Service Pack ");
  // An NT build is kept in all its 32 bits, unlike a 9x one, so this prints the ten digits
  // 4294967295. Version 5.2 gives the long edition words, and the suite mask sets every bit that
  // has a word.
  CAWinVersionAnswers answers = NT(5, 2, 0xFFFFFFFFu, 3, 0x0692, 9, csd.c_str());
  answers.serverR2Metric = 1;
  std::string expected =
      "Windows Server 2003 R2 Web Edition Datacenter Edition Enterprise Edition / Terminal Services Build "
      "4294967295, " +
      csd;
  CAWinVersionInfo info = Compose(answers);
  EXPECT_EQ(Narrow(info.name), expected);
  // Strictly less, to leave room for the terminator: the name has 238 characters, 111 before the
  // service-pack text and 127 in it. A longer word in the name tables has to be matched by
  // kWinNameSize.
  EXPECT_LT(expected.size(), size_t(kWinNameSize));
}

TEST(WinVersionCompose, CutsARegistryServicePackTextToItsHundredTwentyEightBytes) {
  // CSDVersion can be longer than the service-pack text (512 against 128 bytes).
  CAWinVersionAnswers answers = NT(6, 2, 9200, 1, kSuiteSingleUserTS, 1, "Service Pack 1");
  SetCurrentVersionValues(&answers, nullptr, nullptr, std::string(511, 'y').c_str());
  CAWinVersionInfo info = Compose(answers);
  EXPECT_EQ(Narrow(info.name), "Windows 8 Build 9200, " + std::string(127, 'y'));
  EXPECT_EQ(std::string(info.servicePackText), std::string(127, 'y'));
}

// ---- The registry correction on Windows 8 and later ----

TEST(WinVersionRefine, AppliesTheRegistryValuesByTheirRules) {
  struct Case {
    const char* what;
    // The pair is used only if both numbers are present and pass their checks; 10 and 0 do, while
    // a major of 6 or a minor of 1000 does not. An accepted pair replaces the query even
    // downwards, as 10.0 does for 10.5. Otherwise currentVersion decides.
    int32_t majorNumber, minorNumber;  // -1: value absent
    // Needs exactly one dot and can only raise the version. Major and minor are compared as a
    // pair, so "7.0" beats 6.2 although its minor is lower. Blanks, a plus sign and trailing
    // letters are accepted: " +6. \t3x" reads as 6.3.
    const char* currentVersion;        // null: value absent
    // Judged apart from the version and only ever raising the build: "6.3.1" is rejected, yet its
    // row still moves from 9200 to 9600. The comparison has to respect the sign, since "-1" taken
    // as unsigned would be 4294967295 and win.
    const char* buildNumber;
    uint32_t major, minor, build;  // the query's, then the expected
    uint32_t wantMajor, wantMinor, wantBuild;
  } cases[] = {
      {"8.1 without a manifest", -1, -1, "6.3", "9600", 6, 2, 9200, 6, 3, 9600},
      {"Windows 10 numbers", 10, 0, "6.3", "19045", 6, 2, 9200, 10, 0, 19045},
      {"numbers replace a higher query", 10, 0, "6.3", "19045", 10, 5, 9200, 10, 0, 19045},
      {"major number 6 is ignored", 6, 3, "6.3", "9600", 6, 2, 9200, 6, 3, 9600},
      {"minor number 1000 is ignored", 10, 1000, "6.3", "9600", 6, 2, 9200, 6, 3, 9600},
      {"major number without minor", 10, -1, "6.3", "9600", 6, 2, 9200, 6, 3, 9600},
      {"minor number without major", -1, 0, "6.3", "9600", 6, 2, 9200, 6, 3, 9600},
      {"two dots", -1, -1, "6.3.1", "9600", 6, 2, 9200, 6, 2, 9600},
      {"two dots, higher pair", -1, -1, "10.0.5", "9600", 6, 2, 9200, 6, 2, 9600},
      {"no dot", -1, -1, "10", "9600", 6, 2, 9200, 6, 2, 9600},
      {"lower pair", -1, -1, "6.1", "7601", 6, 2, 9200, 6, 2, 9200},
      {"equal pair", -1, -1, "6.2", "9200", 6, 2, 9200, 6, 2, 9200},
      {"higher major, lower minor", -1, -1, "7.0", "9200", 6, 2, 9200, 7, 0, 9200},
      {"blanks and signs", -1, -1, " +6. \t3x", "  9600 rc", 6, 2, 9200, 6, 3, 9600},
      {"negative numbers are lower", -1, -1, "-6.5", "-1", 6, 2, 9200, 6, 2, 9200},
      {"no digits give 0", -1, -1, "a.b", "none", 6, 2, 9200, 6, 2, 9200},
      {"build only", -1, -1, nullptr, "9201", 6, 2, 9200, 6, 2, 9201},
      {"nothing", -1, -1, nullptr, nullptr, 6, 2, 9200, 6, 2, 9200},
  };
  for (const auto& c : cases) {
    CAWinVersionRegistry values;
    memset(&values, 0, sizeof(values));
    values.keyOpened = 1;
    // The number of a value that was not read counts for nothing, even one that would pass.
    values.hasMajorNumber = c.majorNumber >= 0;
    values.majorNumber = c.majorNumber >= 0 ? static_cast<uint32_t>(c.majorNumber) : 10;
    values.hasMinorNumber = c.minorNumber >= 0;
    values.minorNumber = c.minorNumber >= 0 ? static_cast<uint32_t>(c.minorNumber) : 0;
    if (c.currentVersion) {
      values.hasCurrentVersion = 1;
      strcpy(values.currentVersion, c.currentVersion);
    }
    if (c.buildNumber) {
      values.hasBuildNumber = 1;
      strcpy(values.buildNumber, c.buildNumber);
    }
    // The correction writes through its pointers, so it works on copies; the row must keep the
    // query's numbers for the second run below.
    uint32_t major = c.major, minor = c.minor, build = c.build;
    // No row has a CSDVersion, so this marker must survive every correction.
    char servicePack[kServicePackTextSize] = "unchanged";
    RefineVersionFromRegistry(values, &major, &minor, &build, servicePack);
    EXPECT_EQ(major, c.wantMajor) << c.what;
    EXPECT_EQ(minor, c.wantMinor) << c.what;
    EXPECT_EQ(build, c.wantBuild) << c.what;
    EXPECT_STREQ(servicePack, "unchanged") << c.what;

    // A key that could not be opened changes nothing, whatever the record holds.
    values.keyOpened = 0;
    major = c.major, minor = c.minor, build = c.build;
    RefineVersionFromRegistry(values, &major, &minor, &build, servicePack);
    // Packs the three numbers into one for a single comparison: 6.2 build 9200 becomes 600209200.
    // The parts stay apart as long as the minor is below 1000 and the build below 100000.
    EXPECT_EQ(major * 100000000ull + minor * 100000ull + build, c.major * 100000000ull + c.minor * 100000ull + c.build)
        << c.what << " (key not opened)";
  }
}

TEST(WinVersionRefine, ReplacesTheServicePackTextWithANonEmptyCSDVersion) {
  CAWinVersionRegistry values;
  memset(&values, 0, sizeof(values));
  // The value is marked as read while its zeroed text is empty, which is not the same as an absent
  // value. Neither may wipe the text of the query.
  values.keyOpened = values.hasCsdVersion = 1;
  uint32_t major = 6, minor = 2, build = 9200;
  char servicePack[kServicePackTextSize] = "Service Pack 1";
  RefineVersionFromRegistry(values, &major, &minor, &build, servicePack);
  EXPECT_STREQ(servicePack, "Service Pack 1") << "an empty CSDVersion";
  strcpy(values.csdVersion, "Service Pack 2");
  RefineVersionFromRegistry(values, &major, &minor, &build, servicePack);
  EXPECT_STREQ(servicePack, "Service Pack 2");
}

TEST(WinVersionCompose, RefinesOnlyNTVersionsFromSixPointTwoOn) {
  struct Case {
    CAWinVersionAnswers answers;
    const char* name;
  } cases[] = {
      {NT(6, 2, 9200, 1), "Windows 8.1 Build 9600"},
      {NT(6, 3, 9600, 1), "Windows 8.1 Build 9600"},
      {NT(6, 1, 7601, 1), "Windows 7 Build 7601"},
      {Win9x(10, 2222), "Windows 98 Build 2222"},
  };
  for (auto& c : cases) {
    SetCurrentVersionValues(&c.answers, "6.3", "9600");
    EXPECT_EQ(NameOf(c.answers), c.name);
  }

  // Windows 10 (query 6.2 without a manifest) and Windows 11 by the version numbers.
  CAWinVersionAnswers ten = NT(6, 2, 9200, 1, kSuiteSingleUserTS);
  SetVersionNumbers(&ten, 10, 0);
  SetCurrentVersionValues(&ten, "6.3", "19045");
  CAWinVersionInfo info = Compose(ten);
  EXPECT_EQ(Narrow(info.name), "Windows 10 Build 19045");
  EXPECT_EQ(info.kind, uint32_t(kWin10));
  EXPECT_EQ(info.major * 1000 + info.minor, 10000u);
  ten.suiteMask = kSuiteHome;
  EXPECT_EQ(NameOf(ten), "Windows 10 Home Build 19045");
  SetCurrentVersionValues(&ten, "6.3", "22631");
  info = Compose(ten);
  EXPECT_EQ(Narrow(info.name), "Windows 11 Home Build 22631");
  EXPECT_EQ(info.kind, uint32_t(kWin11));

  // A CSDVersion becomes the text, but only a service-pack number of the query lets it in.
  CAWinVersionAnswers withPack = NT(6, 2, 9200, 3, 0, 1, "Service Pack 1");
  SetCurrentVersionValues(&withPack, nullptr, nullptr, "Service Pack 2");
  info = Compose(withPack);
  EXPECT_EQ(Narrow(info.name), "Windows Server 2012 Build 9200, Service Pack 2");
  EXPECT_STREQ(info.servicePackText, "Service Pack 2");
  withPack.spMajor = 0;
  EXPECT_EQ(NameOf(withPack), "Windows Server 2012 Build 9200");

  // Whether the text has anything visible is asked of the corrected text.
  CAWinVersionAnswers blankQueryText = NT(6, 2, 9200, 3, 0, 1, "  ");
  SetCurrentVersionValues(&blankQueryText, nullptr, nullptr, "Service Pack 1");
  EXPECT_EQ(NameOf(blankQueryText), "Windows Server 2012 Build 9200, Service Pack 1");
  CAWinVersionAnswers blankRegistryText = NT(6, 2, 9200, 3, 0, 1, "Service Pack 1");
  SetCurrentVersionValues(&blankRegistryText, nullptr, nullptr, "  ");
  EXPECT_EQ(NameOf(blankRegistryText), "Windows Server 2012 Build 9200");
}

TEST(WinVersionCompose, KeepsTheQueryWhenTheRegistryHoldsAnOlderVersionAsWineDoesUnderAppDefaults) {
  // Wine answers the per-program version but leaves the prefix's own values (win7) in the registry.
  CAWinVersionAnswers answers = NT(6, 2, 9200, 1);
  SetVersionNumbers(&answers, 6, 1);
  // Nothing here may win: major number 6 is ignored, "6.1" is below 6.2 and 7601 below 9200. The
  // service-pack text does not show either, because the query gave no number for it.
  SetCurrentVersionValues(&answers, "6.1", "7601", "Service Pack 1");
  CAWinVersionInfo info = Compose(answers);
  EXPECT_EQ(Narrow(info.name), "Windows 8 Build 9200");
  EXPECT_EQ(info.kind, uint32_t(kWin8));
  EXPECT_EQ(info.spMajor, 0u);
}

// ---- The 9x family, the plain query and the GetVersion fallback ----

TEST(WinVersionCompose, NamesThe9xFamilyByMinorVersionAndBuild) {
  struct Case {
    // For minor versions below 10 the build decides: up to 1080 it is Windows 95, from 1081 on
    // OSR2. Minors 10 to 89 are Windows 98 and 90 is ME, whatever the build. A build of 0 leaves
    // the word Build out of the name.
    uint32_t minor, build;
    uint32_t win9xKind;
    const char* name;
  } cases[] = {
      {0, 950, kWin95, "Windows 95 Build 950"},
      {0, 1080, kWin95, "Windows 95 Build 1080"},
      {0, 1081, kWin95Osr2, "Windows 95 OSR2 Build 1081"},
      {0, 1111, kWin95Osr2, "Windows 95 OSR2 Build 1111"},
      {9, 950, kWin95, "Windows 95 Build 950"},
      {10, 1998, kWin98, "Windows 98 Build 1998"},
      {10, 2222, kWin98, "Windows 98 Build 2222"},
      {89, 2222, kWin98, "Windows 98 Build 2222"},
      {90, 3000, kWinMe, "Windows ME Build 3000"},
      {90, 0, kWinMe, "Windows ME"},
  };
  for (const auto& c : cases) {
    // Wine's 98 SE answers the text " A ", and a 9x query gives no service-pack number.
    CAWinVersionInfo info = Compose(Win9x(c.minor, c.build, " A "));
    EXPECT_EQ(Narrow(info.name), c.name) << "4." << c.minor << " build " << c.build;
    EXPECT_EQ(info.win9xKind, c.win9xKind) << c.name;
    // For 4.90 build 3000 the answer holds 0x045A0BB8, and the record must show 0x0BB8.
    EXPECT_EQ(info.build, c.build) << c.name << ": only the low 16 bits are the build";
    EXPECT_EQ(info.is9x, 1) << c.name;
  }
}

TEST(WinVersionCompose, IgnoresTheExtendedFieldsWhenOnlyThePlainQuerySucceeded) {
  // NT 4.0 before service pack 6 fills only OSVERSIONINFOA, its text included.
  CAWinVersionAnswers answers = NT(4, 0, 1381, 1, kSuiteSingleUserTS, 5, "Service Pack 5");
  // The smaller size overrides what NT() filled in: product type 1 adds no Workstation, and
  // service pack 5 counts as 0, which keeps its text out of the name as well.
  answers.querySize = 148;
  CAWinVersionInfo info = Compose(answers);
  EXPECT_EQ(Narrow(info.name), "Windows NT 4.0 Build 1381");
  EXPECT_EQ(info.kind, uint32_t(kWinNT4));
  EXPECT_EQ(info.spMajor, 0u);
  EXPECT_EQ(info.isServer, 0);
}

TEST(WinVersionCompose, FallsBackToTheGetVersionWord) {
  struct Case {
    uint32_t word;
    uint8_t isNT, is9x;
    uint32_t major, minor, build;
    const char* name;
  } cases[] = {
      {0x05650004, 1, 0, 4, 0, 1381, "Windows NT 4.0 Build 1381"},
      {0x08930005, 1, 0, 5, 0, 2195, "Windows 2000 Build 2195"},
      {0x0ECE0205, 1, 0, 5, 2, 3790, "Windows Server 2003 Build 3790"},
      // No product type: not a workstation, so the server names, though without isServer.
      {0x1DB10106, 1, 0, 6, 1, 7601, "Windows 2008 R2 Build 7601"},
      {0x4A65000A, 1, 0, 10, 0, 19045, "Windows Server 2019 Build 19045"},
      {0xC0000A04, 0, 1, 4, 10, 0, "Windows 98"},
      {0xC0005A04, 0, 1, 4, 90, 0, "Windows ME"},
      {0xC000FF04, 0, 1, 4, 255, 0, "Windows ME"},
      {0x80000A03, 0, 0, 3, 10, 0, "Windows 3.10"},  // Win32s: neither family
      {0x80000000, 0, 0, 0, 0, 0, "Windows"},
  };
  for (const auto& c : cases) {
    CAWinVersionAnswers answers = FallbackOnly(c.word);
    answers.productType = 3;  // stale fields of a failed query are not read
    answers.spMajor = 2;
    strcpy(answers.csdVersion, "Service Pack 2");
    CAWinVersionInfo info = Compose(answers);
    EXPECT_EQ(Narrow(info.name), c.name) << std::hex << c.word;
    EXPECT_EQ(info.platform.isNT, c.isNT) << c.name;
    EXPECT_EQ(info.is9x, c.is9x) << c.name;
    EXPECT_EQ(info.major, c.major) << c.name;
    EXPECT_EQ(info.minor, c.minor) << c.name;
    EXPECT_EQ(info.build, c.build) << c.name;
    EXPECT_EQ(info.spMajor, 0u) << c.name;
    EXPECT_EQ(info.isServer, 0) << c.name;
  }
}

TEST(WinVersionCompose, NamesASystemThatTellsNothingWindows) {
  CAWinVersionAnswers unknown;
  memset(&unknown, 0, sizeof(unknown));
  unknown.querySize = 156;  // platform 0, version 0.0
  CAWinVersionInfo info = Compose(unknown);
  EXPECT_EQ(Narrow(info.name), "Windows");
  EXPECT_EQ(info.platform.isNT | info.is9x | info.platform.hasWideApi, 0);
  EXPECT_EQ(info.kind, 0u);

  unknown.platformId = 3;  // a platform of neither family
  unknown.major = 5;
  unknown.build = 7;
  EXPECT_EQ(NameOf(unknown), "Windows 5.0 Build 7");
}

TEST(WinVersionAnswers, TellTheFamilyAndWhetherTheRegistryIsNeeded) {
  EXPECT_TRUE(AnswersShowNT(NT(5, 1, 2600, 1)));
  EXPECT_FALSE(AnswersShowNT(Win9x(10, 2222)));
  EXPECT_TRUE(AnswersShowNT(FallbackOnly(0x05650004)));
  EXPECT_FALSE(AnswersShowNT(FallbackOnly(0xC0000A04)));
  EXPECT_FALSE(AnswersNeedRegistryRefinement(NT(6, 1, 7601, 1)));
  EXPECT_TRUE(AnswersNeedRegistryRefinement(NT(6, 2, 9200, 1)));
  EXPECT_TRUE(AnswersNeedRegistryRefinement(NT(10, 0, 1, 1)));
  EXPECT_TRUE(AnswersNeedRegistryRefinement(NT(7, 0, 1, 1)));
  EXPECT_FALSE(AnswersNeedRegistryRefinement(FallbackOnly(0x23F00206)));
  CAWinVersionAnswers failedQuery = NT(6, 2, 9200, 1);  // stale fields of a query that failed
  failedQuery.querySize = 0;
  failedQuery.versionWord = 0x23F00206;
  EXPECT_FALSE(AnswersNeedRegistryRefinement(failedQuery));
}

// Only the 5.2 rows of the name ask SM_SERVERR2 and the native architecture, so only NT 5.2 and
// later 5.x minors gather them with the record (elsewhere they wait for the processor fields).
TEST(WinVersionAnswers, OnlyNT52AndLaterMinorsNeedTheServer2003Facts) {
  CAWinVersionAnswers failedQuery = NT(6, 1, 7601, 1);  // stale fields of a query that failed
  failedQuery.querySize = 0;
  failedQuery.versionWord = 0x0ECE0205;
  const struct {
    const char* what;
    CAWinVersionAnswers answers;
    bool needed;
  } cases[] = {
      {"5.2 workstation", NT(5, 2, 3790, 1), true},
      {"5.2 server", NT(5, 2, 3790, 3), true},
      {"5.3", NT(5, 3, 1, 1), true},
      {"5.1", NT(5, 1, 2600, 1), false},
      {"5.0", NT(5, 0, 2195, 3), false},
      {"6.0", NT(6, 0, 6002, 1), false},
      {"10.0", NT(10, 0, 19045, 1), false},
      {"4.0", NT(4, 0, 1381, 1), false},
      {"version word 5.2", FallbackOnly(0x0ECE0205), true},
      {"version word 5.1", FallbackOnly(0x0A280105), false},
      {"failed query, word 5.2", failedQuery, true},
      {"9x", Win9x(10, 2222), false},
      {"9x by the word", FallbackOnly(0xC0000A04), false},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswersNeedServer2003Facts(c.answers), c.needed) << c.what;
}
}  // namespace

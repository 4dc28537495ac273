// Composing the Windows version record and display name from recorded system answers.
#include "os/win_version.h"

#include <string.h>

#include "base/fmt.h"
#include "base/str.h"

namespace {
enum : uint32_t { kPlatformWin9x = 1, kPlatformNT = 2 };
enum : uint32_t { kQueryExtended = 156 };
enum : uint8_t { kProductWorkstation = 1 };
enum : uint16_t {
  kSuiteEnterprise = 0x0002,
  kSuiteTerminal = 0x0010,
  kSuiteDatacenter = 0x0080,
  kSuitePersonal = 0x0200,
  kSuiteBlade = 0x0400,  // web edition
};
enum : uint16_t { kArchitectureAmd64 = 9 };
enum : uint32_t { kFirstWin11Build = 21996, kFirstServer2019Build = 17763, kFirstServer2022Build = 19500 };
enum : uint32_t { kFirstOsr2Build = 1081 };

// The working name: 8-bit text whose appends cut silently at kWinNameSize bytes.
struct NameBuilder {
  char text[kWinNameSize];

  // text must already be terminated, because the append starts at its end; ComposeWinVersionInfo
  // sets the first byte to 0 for this.
  void Append(const char* words) { StrCatA(text, words, kWinNameSize); }
  void AppendFormatted(const char* format, uint32_t first, uint32_t second = 0) {
    int32_t used = StrLenA(text);
    // With 255 bytes used only the terminator fits, so there is no space to hand to the formatter.
    if (used >= kWinNameSize - 1) return;
    // The formatter leaves no terminator when the output fills or overflows the space.
    FormatPrintfA(text + used, kWinNameSize - used, format, first, second);
    text[kWinNameSize - 1] = 0;
  }
  bool Empty() const { return text[0] == 0; }
  // Major 0 means that no version was learnt, so the name carries no number: 11.0 gives "Windows
  // 11.0", 0.0 just "Windows".
  void AppendGenericName(uint32_t major, uint32_t minor) {
    if (major > 0) {
      AppendFormatted("Windows %u.%u", major, minor);
    } else {
      Append("Windows");
    }
  }
};

// The minor counts only when the majors are equal: 10.0 is at least 6.2, but 5.2 is not.
bool VersionAtLeast(uint32_t major, uint32_t minor, uint32_t wantMajor, uint32_t wantMinor) {
  return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

// Leading decimal digits after optional blanks and a sign, as the run-time library's atoi reads them
// (clamped to the 32-bit range); 0 when there are none.
int64_t ParseLeadingDecimal(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  for (; CharIsDigitA(*text); ++text) {
    // Digits are dropped once the value exceeds INT32_MAX, so it peaks at 21474836479 and cannot
    // overflow 64 bits however long the text is. The clamp below then brings it into range.
    if (value <= INT32_MAX) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return value;
}

// A service-pack text counts when it holds anything but control characters and blanks. Bytes from
// 0x80 up are letters of the code page, not blanks.
bool HasVisibleText(const char* text) {
  for (int32_t i = StrLenA(text) - 1; i >= 0; --i) {
    // Without the cast a signed char from 0x80 up would be negative and count as a blank.
    if (static_cast<uint8_t>(text[i]) > ' ') return true;
  }
  return false;
}

// The fields of the version query the composition reads, after the family and the refinement.
struct Queried {
  uint32_t major, minor, build, spMajor;
  uint16_t suiteMask;
  uint8_t productType;
  char spText[kServicePackTextSize];
};

// Expects the numbers after the registry refinement. It sets info->kind in every branch but leaves
// the name empty for versions it has no words for, which tells the caller to append the generic
// one.
void ChooseNTBaseName(const CAWinVersionAnswers& answers, const Queried& q, CAWinVersionInfo* info, NameBuilder* name) {
  const uint32_t major = q.major, minor = q.minor;
  const uint8_t product = q.productType;
  const bool workstation = product == kProductWorkstation;
  if (major <= 4) {
    info->kind = major == 4 ? kWinNT4 : kWinUnknown;
    name->AppendFormatted("Windows NT %u.%u", major, minor);
    // A plain version query leaves the product type 0, which is neither workstation nor server and
    // gets no word.
    if (product == kProductWorkstation) name->Append(" Workstation");
    if (product > kProductWorkstation) name->Append(" Server");
  } else if (major == 5) {
    if (minor == 0) {
      info->kind = kWin2000;
      name->Append("Windows 2000");
      if (product == kProductWorkstation) name->Append(" Professional");
      if (product > kProductWorkstation) name->Append(" Server");
    } else if (minor == 1) {
      info->kind = kWinXP;
      name->Append("Windows XP");
    } else if (answers.serverR2Metric != 0) {
      // Version 5.2 is shared by several systems, so the number alone cannot choose. The R2 metric
      // is tested first, then a workstation on native AMD64 is taken for XP x64, and the rest is
      // Server 2003.
      info->kind = kWinServer2003;
      name->Append("Windows Server 2003 R2");
    } else if (workstation && answers.nativeArchitecture == kArchitectureAmd64) {
      info->kind = kWinXP;
      name->Append("Windows XP Pro x64");
    } else {
      info->kind = kWinServer2003;
      name->Append("Windows Server 2003");
    }
  } else if (major == 6 && minor <= 3) {
    static const struct {
      uint32_t workstationKind, serverKind;
      const char *workstationName, *serverName;
    } kSixRows[] = {
        {kWinVista, kWinServer2008, "Windows Vista", "Windows 2008"},
        {kWin7, kWinServer2008R2, "Windows 7", "Windows 2008 R2"},
        {kWin8, kWinServer2012, "Windows 8", "Windows Server 2012"},
        {kWin81, kWinServer2012R2, "Windows 8.1", "Windows Server 2012 R2"},
    };
    // The condition above keeps minor within 0 to 3, the four rows. A 6.1 workstation takes row 1
    // and becomes Windows 7; any other product type there becomes Windows 2008 R2.
    const auto& row = kSixRows[minor];
    info->kind = workstation ? row.workstationKind : row.serverKind;
    name->Append(workstation ? row.workstationName : row.serverName);
  } else if ((major == 6 && minor == 4) || major == 10) {
    // Windows 10, 11 and the servers from 2016 on all report 10.0, so the build tells them apart:
    // a workstation at 19045 is Windows 10 and at 22631 Windows 11, a server at 17763 is 2019 and
    // at 20348 2022.
    const uint32_t build = q.build;
    if (workstation) {
      info->kind = build >= kFirstWin11Build ? kWin11 : kWin10;
    } else if (build >= kFirstServer2022Build) {
      info->kind = kWinServer2022;
    } else {
      info->kind = build >= kFirstServer2019Build ? kWinServer2019 : kWinServer2016;
    }
    static const char* const kTenNames[] = {"Windows 10", "Windows Server 2016", "Windows Server 2019",
                                            "Windows Server 2022", "Windows 11"};
    // The names stand in WinKind order from kWin10 to kWin11: kWinServer2022 is 16, so 16 - 13
    // picks entry 3. A kind inserted in that range needs its name at the same place.
    name->Append(kTenNames[info->kind - kWin10]);
  } else if (major > 10 || major == 6) {
    info->kind = kWinNewer;  // generic name
  } else {
    info->kind = kWinUnknown;  // majors 7 to 9: generic name
  }
}

// Needs info.kind and info.isServer already set. The suite bits are tested one by one, so a mask
// with several of them adds several phrases, in this order.
void AppendEditionWords(const Queried& q, const CAWinVersionInfo& info, NameBuilder* name) {
  const uint32_t kind = info.kind;
  const uint16_t suite = q.suiteMask;
  if (!info.isServer) {
    if (suite & kSuitePersonal) {
      name->Append(" Home");
    } else if (kind == kWinXP) {
      name->Append(" Pro");
    }
  }
  // The kinds are compared by their enum order, so renumbering WinKind changes these words: the
  // web bit gives " Web Edition" on Server 2003 and " Web" on Server 2008.
  if (suite & kSuiteBlade) name->Append(kind < kWinServer2008 ? " Web Edition" : " Web");
  if (suite & kSuiteDatacenter) name->Append(kind < kWinServer2008 ? " Datacenter Edition" : " Datacenter");
  if (suite & kSuiteEnterprise) {
    if (kind < kWinServer2003) {
      name->Append(" Advanced Server");
    } else {
      name->Append(kind < kWinServer2008 ? " Enterprise Edition" : " Enterprise");
    }
  }
  if ((suite & kSuiteTerminal) && kind < kWinServer2008) name->Append(" / Terminal Services");
}

uint32_t Win9xKindOf(uint32_t minor, uint32_t build) {
  // Minor 0 with build 950 is Windows 95 and with 1111 OSR2; minor 10 is Windows 98 and minor 90
  // Windows ME.
  if (minor < 10) return build >= kFirstOsr2Build ? kWin95Osr2 : kWin95;
  return minor < 90 ? kWin98 : kWinMe;
}
}  // namespace

bool AnswersShowNT(const CAWinVersionAnswers& answers) { return answers.platform.isNT != 0; }

bool AnswersNeedServer2003Facts(const CAWinVersionAnswers& answers) {
  if (!AnswersShowNT(answers)) return false;
  const uint32_t major = answers.querySize ? answers.major : answers.versionWord & 0xFF;
  const uint32_t minor = answers.querySize ? answers.minor : (answers.versionWord >> 8) & 0xFF;
  return major == 5 && minor >= 2;
}

bool AnswersNeedRegistryRefinement(const CAWinVersionAnswers& answers) {
  // From Windows 8.1 on, the version query may answer 6.2 to a program whose manifest does not
  // name the newer system, so 6.2 itself has to be checked too.
  return answers.querySize != 0 && answers.platformId == kPlatformNT &&
         VersionAtLeast(answers.major, answers.minor, 6, 2);
}

void RefineVersionFromRegistry(const CAWinVersionRegistry& values, uint32_t* major, uint32_t* minor, uint32_t* build,
                               char* servicePackText) {
  if (!values.keyOpened) return;
  // On Windows 10 the CurrentVersion text stays at 6.3, so the two numbers are preferred: a
  // queried 6.2 becomes 10.0.
  if (values.hasMajorNumber && values.hasMinorNumber && values.majorNumber >= 10 && values.minorNumber < 1000) {
    *major = values.majorNumber;
    *minor = values.minorNumber;
  } else if (values.hasCurrentVersion) {
    char version[kVersionValueTextSize];
    StrCopyA(version, values.currentVersion, kVersionValueTextSize);
    int32_t dots = 0, dotAt = -1;
    for (int32_t i = 0; version[i]; ++i) {
      if (version[i] != '.') continue;
      ++dots;
      dotAt = i;
      // Ending the text at the dot splits it in place: "6.3" becomes "6" and "3". The loop goes on
      // to the next character, so further dots are still counted, and "6.3.1" is ignored.
      version[i] = 0;
    }
    if (dots == 1) {
      int64_t newMajor = ParseLeadingDecimal(version), newMinor = ParseLeadingDecimal(version + dotAt + 1);
      if (newMajor > *major || (newMajor == *major && newMinor >= *minor)) {
        *major = static_cast<uint32_t>(newMajor);
        *minor = static_cast<uint32_t>(newMinor);
      }
    }
  }
  if (values.hasBuildNumber) {
    int64_t newBuild = ParseLeadingDecimal(values.buildNumber);
    // The comparison is made in 64 bits, so a negative number in the text stays below any build
    // and cannot wrap to a huge one.
    if (newBuild >= *build) *build = static_cast<uint32_t>(newBuild);
  }
  if (values.hasCsdVersion && values.csdVersion[0]) StrCopyA(servicePackText, values.csdVersion, kServicePackTextSize);
}

namespace {
// IMAGE_FILE_MACHINE_* and PROCESSOR_ARCHITECTURE_* of the architectures Windows runs on.
struct ArchCodes {
  uint16_t machine;
  uint16_t processorArchitecture;
  uint8_t arch;
  uint8_t is64Bit;
  const char* name;
};
const ArchCodes kArchCodes[] = {
    {0x014C, 0, kArchX86, 0, "x86"},     {0x8664, 9, kArchX64, 1, "x64"},  {0xAA64, 12, kArchArm64, 1, "arm64"},
    {0x01C4, 5, kArchArm, 0, "arm"},     {0x0200, 6, kArchIa64, 1, "ia64"},
};
const ArchCodes* ArchOfMachine(uint16_t machine) {
  for (const ArchCodes& codes : kArchCodes)
    if (codes.machine == machine) return &codes;
  return nullptr;
}
const ArchCodes* ArchOfProcessorArchitecture(uint16_t architecture) {
  for (const ArchCodes& codes : kArchCodes)
    if (codes.processorArchitecture == architecture) return &codes;
  return nullptr;
}
}  // namespace

const char* NativeArchName(uint32_t arch) {
  for (const ArchCodes& codes : kArchCodes)
    if (codes.arch == arch) return codes.name;
  return "";
}

CAArch DecideArch(const CAArchAnswers& answers) {
  const ArchCodes* native = answers.hasWow64Process2 ? ArchOfMachine(answers.nativeMachine) : nullptr;
  // GetSystemInfo describes the process's own world: native only outside WOW64.
  if (!native && (answers.hasNativeSystemInfo || !answers.isWow64))
    native = ArchOfProcessorArchitecture(answers.processorArchitecture);
  CAArch arch;
  arch.nativeArch = native ? native->arch : static_cast<uint8_t>(kArchUnknown);
  arch.isOs64Bit = answers.processIs64Bit || answers.isWow64 || (native && native->is64Bit);
  return arch;
}

void ComposeWinVersionParts(const CAWinVersionAnswers& answers, uint32_t parts, CAWinVersionInfo* info) {
  if (parts & kWinVersionArch) {
    const CAArch arch = DecideArch(answers.arch);
    info->nativeArch = arch.nativeArch;
    info->isOs64Bit = arch.isOs64Bit;
  }
  if ((parts & kWinVersionBootEnv) && info->platform.isNT) {
    info->isUefi = answers.isUefi != 0;
    info->isWinPE = answers.isWinPE != 0;
  }
  if ((parts & kWinVersionComctl) && answers.hasComctlVersion) {
    info->comctlMajor = answers.comctlMajor;
    info->comctlMinor = answers.comctlMinor;
  }
}

void ComposeWinVersionInfo(const CAWinVersionAnswers& answers, CAWinVersionInfo* info, uint32_t parts) {
  memset(info, 0, sizeof(*info));
  info->platform = answers.platform;
  ComposeWinVersionParts(answers, parts, info);

  Queried q = {};
  bool keepServicePack = false;
  if (answers.querySize != 0) {
    info->is9x = answers.platformId == kPlatformWin9x;
    q.major = answers.major;
    q.minor = answers.minor;
    q.build = answers.build;
    StrCopyA(q.spText, answers.csdVersion, kServicePackTextSize);
    // The plain query leaves the extended fields as they were before the call: zero.
    if (answers.querySize == kQueryExtended) {
      q.spMajor = answers.spMajor;
      q.suiteMask = answers.suiteMask;
      q.productType = answers.productType;
    }
    if (AnswersNeedRegistryRefinement(answers))
      RefineVersionFromRegistry(answers.registry, &q.major, &q.minor, &q.build, q.spText);
    if (info->is9x) q.build &= 0xFFFF;
    keepServicePack = q.spMajor > 0 && HasVisibleText(q.spText);
  } else {
    const uint32_t word = answers.versionWord;
    q.major = word & 0xFF;
    q.minor = (word >> 8) & 0xFF;
    if (info->platform.isNT) {
      q.build = word >> 16;
    } else if (q.major >= 4) {
      info->is9x = 1;
    }
  }
  info->major = q.major;
  info->minor = q.minor;
  info->build = q.build;
  info->spMajor = q.spMajor;

  NameBuilder name;
  name.text[0] = 0;
  if (info->platform.isNT) {
    ChooseNTBaseName(answers, q, info, &name);
    if (name.Empty()) name.AppendGenericName(q.major, q.minor);
    info->isServer = q.productType > kProductWorkstation;
    AppendEditionWords(q, *info, &name);
  } else if (info->is9x) {
    info->win9xKind = Win9xKindOf(q.minor, q.build);
    static const char* const k9xNames[] = {"Windows 95", "Windows 95 OSR2", "Windows 98", "Windows ME"};
    name.Append(k9xNames[info->win9xKind - kWin95]);
  }

  if (name.Empty()) name.AppendGenericName(q.major, q.minor);
  if (q.build > 0) name.AppendFormatted(" Build %u", q.build);
  if (keepServicePack) {
    StrCopyA(info->servicePackText, q.spText, kServicePackTextSize);
    name.Append(", ");
    name.Append(q.spText);
  }
  if (ConvToWide(name.text, -1, info->name, kWinNameSize, kCodecAnsi) <= 0) info->name[0] = 0;
}

// The Windows version record and its composed display name.
#pragma once
#include <stdint.h>

#include "base/system_facts.h"

// What the running Windows is, as recognised from its version numbers and product type; compared by
// order (the edition words test against kWinServer2003 and kWinServer2008).
enum WinKind : uint32_t {
  kWinUnknown = 0,  // also NT 3.x and NT majors 7, 8 and 9
  kWinNT4 = 1,
  kWin2000 = 2,
  kWinXP = 3,  // XP Professional x64 too
  kWinServer2003 = 4,
  kWinVista = 5,
  kWinServer2008 = 6,
  kWin7 = 7,
  kWinServer2008R2 = 8,
  kWin8 = 9,
  kWinServer2012 = 10,
  kWin81 = 11,
  kWinServer2012R2 = 12,
  kWin10 = 13,
  kWinServer2016 = 14,
  kWinServer2019 = 15,
  kWinServer2022 = 16,
  kWin11 = 17,
  kWinNewer = 18,  // major above 10, or 6.5 and later minors
};

enum : uint32_t { kWin95 = 1, kWin95Osr2 = 2, kWin98 = 3, kWinMe = 4 };

enum : int32_t { kWinNameSize = 256, kServicePackTextSize = 128, kVersionValueTextSize = 512 };

// The running system, described once per process. The flags are 0 or 1; isUefi and isWinPE are only
// ever set on the NT family. Numbers that cannot be learnt are 0.
struct CAWinVersionInfo {
  // NT, the wide API and WOW64: the process-wide platform facts base's wrappers decide on
  // (GetSystemFacts), as the answers recorded them.
  CASystemFacts platform;
  uint8_t is9x;
  uint8_t isServer;
  uint8_t isUefi;
  uint8_t isWinPE;
  uint32_t build;
  uint32_t major;
  uint32_t minor;
  uint32_t spMajor;
  uint32_t comctlMajor;
  uint32_t comctlMinor;
  uint32_t win9xKind;  // 0 outside the 9x family, else kWin95 .. kWinMe
  uint32_t kind;       // a WinKind
  char16_t name[kWinNameSize];
  // The service-pack text the name ends with (code-page text): the query's, or the registry's on
  // Windows 8 and later, kept when the service-pack number is above 0 and the text is not all
  // blanks; empty when the name has none.
  char servicePackText[kServicePackTextSize];
  // Beyond the version: Windows itself is 64-bit (whatever this process's width), and the native
  // processor architecture, a CANativeArch.
  uint8_t isOs64Bit;
  uint8_t nativeArch;
};

// The processor architectures of Windows, as the native_arch field names them (NativeArchName).
enum CANativeArch : uint8_t { kArchUnknown = 0, kArchX86 = 1, kArchX64 = 2, kArchArm64 = 3, kArchArm = 4, kArchIa64 = 5 };
// "x86", "x64", "arm64", "arm", "ia64"; "" for kArchUnknown and values beyond.
const char* NativeArchName(uint32_t arch);

// The parts of the record that are asked for only when a reader needs them: the boot environment
// (isUefi and isWinPE, a dozen questions to the system that the version numbers and the name do not
// need), the common-controls version (comctlMajor and comctlMinor, which loads comctl32.dll) and the
// processor (isOs64Bit and nativeArch: IsWow64Process2 and GetNativeSystemInfo, each a request to
// the system that the name needs only on NT 5.2).
enum : uint32_t { kWinVersionBootEnv = 1, kWinVersionComctl = 2, kWinVersionArch = 4, kWinVersionWhole = 7 };

// The process-wide record, whole: built from the system's answers on the first call (which must not
// race with another: base/first_use.h) and unchanged afterwards.
const CAWinVersionInfo& GetWinVersionInfo();
// The same record with at least the given parts built (kWinVersion* flags; 0 for none): the fields of
// a part not built yet are 0. Everything else is built on the first call, as above. A part is built
// once, by the first call that asks for it; another thread asking for it meanwhile waits for it.
const CAWinVersionInfo& GetWinVersionInfoWith(uint32_t parts);

// The version of a DLL from its DllGetVersion export, the library loaded under error mode 0x8000 and
// freed again. False (outputs untouched) when the library, the export or the call fails.
bool GetDllVersion(const char* fileName, uint32_t* minor, uint32_t* major);

// ---- Recorded answers and the decisions made on them (no system call below this line) ----

// The values under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion that correct the version query on
// Windows 8 and later. A has* flag says the read succeeded; texts are terminated within their buffer.
struct CAWinVersionRegistry {
  uint8_t keyOpened;
  uint8_t hasMajorNumber;  // CurrentMajorVersionNumber, 4 bytes
  uint8_t hasMinorNumber;  // CurrentMinorVersionNumber, 4 bytes
  uint8_t hasCurrentVersion;
  uint8_t hasBuildNumber;  // CurrentBuildNumber, text
  uint8_t hasCsdVersion;
  uint32_t majorNumber;
  uint32_t minorNumber;
  char currentVersion[kVersionValueTextSize];
  char buildNumber[kVersionValueTextSize];
  char csdVersion[kVersionValueTextSize];
};

// What the system answers about its processor and this process's place on it.
struct CAArchAnswers {
  uint8_t hasWow64Process2;  // IsWow64Process2 is exported and succeeded (Windows 10 1511 and later)
  uint16_t processMachine;   // its IMAGE_FILE_MACHINE_* of the process: 0 when not under WOW64
  uint16_t nativeMachine;    // its IMAGE_FILE_MACHINE_* of the native system
  uint8_t hasNativeSystemInfo;     // GetNativeSystemInfo answered processorArchitecture (XP and later)
  uint16_t processorArchitecture;  // wProcessorArchitecture of GetNativeSystemInfo, else of GetSystemInfo
  uint8_t isWow64;                 // the platform facts' WOW64
  uint8_t processIs64Bit;          // this program is a 64-bit one
};
struct CAArch {
  uint8_t nativeArch;  // a CANativeArch
  uint8_t isOs64Bit;
};
// The native architecture from IsWow64Process2's native machine; where that is missing or names
// none of the known machines, from GetNativeSystemInfo's architecture (which an x64 program
// emulated on ARM64 would see as x64, but ARM64 Windows always has IsWow64Process2); without
// GetNativeSystemInfo (Windows 2000 and older, which have no WOW64), GetSystemInfo's, which is then
// the native one; unknown for a WOW64 process that has neither. Windows is 64-bit when this program
// is, when it runs under WOW64, or when the native architecture is a 64-bit one.
CAArch DecideArch(const CAArchAnswers& answers);

// Everything the record is composed from, as the system answered it.
struct CAWinVersionAnswers {
  // GetVersionExA: the size that succeeded (156 for OSVERSIONINFOEXA, 148 for the plain record) or 0
  // when both failed. The fields after csdVersion are only meaningful for 156.
  uint32_t querySize;
  uint32_t platformId;
  uint32_t major;
  uint32_t minor;
  uint32_t build;
  char csdVersion[kServicePackTextSize];
  uint16_t spMajor;
  uint16_t spMinor;
  uint16_t suiteMask;
  uint8_t productType;
  uint32_t versionWord;  // GetVersion, used when querySize is 0
  CAWinVersionRegistry registry;
  int32_t serverR2Metric;       // GetSystemMetrics(SM_SERVERR2)
  uint16_t nativeArchitecture;  // wProcessorArchitecture of GetNativeSystemInfo (or GetSystemInfo)
  CASystemFacts platform;       // GetSystemFacts: the record holds it as it is
  uint8_t isUefi;
  uint8_t isWinPE;
  uint8_t hasComctlVersion;
  uint32_t comctlMajor;
  uint32_t comctlMinor;
  CAArchAnswers arch;
};

// Which family the answers show (the platform facts'), so the gathering asks the NT-only questions
// only there.
bool AnswersShowNT(const CAWinVersionAnswers& answers);
// Whether the registry correction applies: NT and a queried version of 6.2 or later.
bool AnswersNeedRegistryRefinement(const CAWinVersionAnswers& answers);
// Whether the name needs the SM_SERVERR2 metric and the native processor architecture: NT 5.2 and
// later minors (the query's version, or GetVersion's when the queries failed).
bool AnswersNeedServer2003Facts(const CAWinVersionAnswers& answers);

// Corrects the version query by the registry values: CurrentMajor/MinorVersionNumber (major 10 or
// more, minor below 1000) replace major and minor outright, else a CurrentVersion text with exactly
// one dot replaces them when its pair is not lower; CurrentBuildNumber replaces a lower build; a
// non-empty CSDVersion replaces servicePackText (kServicePackTextSize bytes). Nothing changes when
// the key was not opened.
void RefineVersionFromRegistry(const CAWinVersionRegistry& values, uint32_t* major, uint32_t* minor, uint32_t* build,
                               char* servicePackText);

// Builds the record, its name included, from the answers: everything but the parts (kWinVersion*
// flags) not given, whose fields stay 0.
void ComposeWinVersionInfo(const CAWinVersionAnswers& answers, CAWinVersionInfo* info,
                           uint32_t parts = kWinVersionWhole);
// Copies the answers of the given parts (kWinVersion* flags) into a record composed before: the boot
// environment's only on the NT family, the common-controls version only when it was learnt, the
// processor's as DecideArch decides on them.
void ComposeWinVersionParts(const CAWinVersionAnswers& answers, uint32_t parts, CAWinVersionInfo* info);

// ---- Gathering (the system calls) ----

// Reads the CurrentVersion values (access 0x101 under WOW64). values is cleared first.
void ReadVersionRegistry(CAWinVersionRegistry* values);
// Asks the system everything ComposeWinVersionInfo needs, the parts not given (kWinVersion* flags)
// left unasked; answers is cleared first.
void GatherWinVersionAnswers(CAWinVersionAnswers* answers, uint32_t parts = kWinVersionWhole);
// Asks the questions of the given parts alone, into answers, whose platform facts tell the family.
void GatherWinVersionParts(CAWinVersionAnswers* answers, uint32_t parts);
// Asks the processor questions through the boot environment's exports (os/boot_env.h); WOW64 is
// the platform facts' answer, not asked again. answers is cleared first.
struct CWBootEnvApi;
void GatherArchAnswers(const CWBootEnvApi& api, const CASystemFacts& platform, CAArchAnswers* answers);

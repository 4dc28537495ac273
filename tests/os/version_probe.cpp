// Prints the version record and the answers it was composed from, one "field=value" line each.
#include <stdio.h>

#include "base/str.h"
#include "base/system_facts.h"
#include "os/win_version.h"

int main() {
  const CAWinVersionInfo& info = GetWinVersionInfo();
  char name[kWinNameSize * 3];
  if (ConvToNarrow(info.name, -1, name, sizeof(name), kCodecUtf8) <= 0) name[0] = 0;
  printf("name=%s\n", name);
  printf("is9x=%u\nisNT=%u\nhasWideApi=%u\nisServer=%u\nisWow64=%u\nisUefi=%u\nisWinPE=%u\n", info.is9x,
         info.platform.isNT, info.platform.hasWideApi, info.isServer, info.platform.isWow64, info.isUefi, info.isWinPE);
  printf("servicePack=%s\n", info.servicePackText);
  printf("major=%u\nminor=%u\nbuild=%u\nspMajor=%u\nwin9xKind=%u\nkind=%u\ncomctlMajor=%u\ncomctlMinor=%u\n",
         info.major, info.minor, info.build, info.spMajor, info.win9xKind, info.kind, info.comctlMajor,
         info.comctlMinor);

  const CASystemFacts& facts = GetSystemFacts();
  printf("facts.isNT=%u\nfacts.hasWideApi=%u\nfacts.isWow64=%u\n", facts.isNT, facts.hasWideApi, facts.isWow64);

  CAWinVersionAnswers answers;
  GatherWinVersionAnswers(&answers);
  printf("query.size=%u\nquery.platform=%u\nquery.version=%u.%u.%u\nquery.csd=%s\nquery.sp=%u.%u\n", answers.querySize,
         answers.platformId, answers.major, answers.minor, answers.build, answers.csdVersion, answers.spMajor,
         answers.spMinor);
  printf("query.suite=0x%04x\nquery.product=%u\nversionWord=0x%08x\n", answers.suiteMask, answers.productType,
         answers.versionWord);
  CAWinVersionRegistry values;
  ReadVersionRegistry(&values);  // read even where the composition does not ask, to show it
  printf("registry.opened=%u\n", values.keyOpened);
  if (values.hasMajorNumber) printf("registry.CurrentMajorVersionNumber=%u\n", values.majorNumber);
  if (values.hasMinorNumber) printf("registry.CurrentMinorVersionNumber=%u\n", values.minorNumber);
  if (values.hasCurrentVersion) printf("registry.CurrentVersion=%s\n", values.currentVersion);
  if (values.hasBuildNumber) printf("registry.CurrentBuildNumber=%s\n", values.buildNumber);
  if (values.hasCsdVersion) printf("registry.CSDVersion=%s\n", values.csdVersion);
  printf("serverR2Metric=%d\nnativeArchitecture=%u\n", answers.serverR2Metric, answers.nativeArchitecture);
  printf("isOs64Bit=%u\nnativeArch=%s\n", info.isOs64Bit, NativeArchName(info.nativeArch));
  const CAArchAnswers& arch = answers.arch;
  printf("arch.wow64Process2=%u\narch.machines=0x%04x,0x%04x\narch.nativeSystemInfo=%u\narch.architecture=%u\n",
         arch.hasWow64Process2, arch.processMachine, arch.nativeMachine, arch.hasNativeSystemInfo,
         arch.processorArchitecture);
  return 0;
}

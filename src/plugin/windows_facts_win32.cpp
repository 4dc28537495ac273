// The Windows facts of the running system: the process-wide version record and the service-pack
// text its name was composed with.
#include "base/str.h"
#include "plugin/stack_ops.h"

namespace {
// The service-pack text the name ends with: the query's, corrected by the registry on Windows 8
// and later, and only while the record has a service pack.
void ReadServicePackText(const CAWinVersionInfo& info, char* text) {
  text[0] = 0;
  if (info.spMajor == 0) return;
  const CAWinVersionAnswers& answers = GetWinVersionAnswers();
  StrCopyA(text, answers.csdVersion, kServicePackTextSize);
  if (AnswersNeedRegistryRefinement(answers)) {
    uint32_t major = answers.major, minor = answers.minor, build = answers.build;
    RefineVersionFromRegistry(answers.registry, &major, &minor, &build, text);
  }
}
}  // namespace

const CAWindowsFacts& RunningWindowsFacts() {
  static char servicePack[kServicePackTextSize];
  static CAWindowsFacts facts;
  if (!facts.info) {
    const CAWinVersionInfo& info = GetWinVersionInfo();
    ReadServicePackText(info, servicePack);
    facts.servicePackText = servicePack;
    facts.info = &info;
    facts.constant = true;
  }
  return facts;
}

// The section fillers: library records turned into fact-sheet fields.
#include "info/info_gather.h"

#include "base/str.h"

namespace {
const uint32_t kExtendedQuerySize = 156;  // OSVERSIONINFOEXA: the only query that has a service-pack number
}

void FillWindowsSection(CAInfoSheet& sheet, const CAWinVersionInfo& info, const char* servicePackText) {
  const uint32_t s = kInfoWindows;
  if (info.name[0]) sheet.SetTextW(s, 0, kWinName, info.name, -1);
  if (info.major) {
    sheet.SetNumber(s, 0, kWinMajor, info.major);
    sheet.SetNumber(s, 0, kWinMinor, info.minor);
    sheet.SetNumber(s, 0, kWinServicePackMajor, info.spMajor);
  }
  if (info.build) sheet.SetNumber(s, 0, kWinBuild, info.build);
  if (servicePackText && servicePackText[0]) sheet.SetTextA(s, 0, kWinServicePack, servicePackText, -1, kCodecAnsi);
  sheet.SetNumber(s, 0, kWinKind, info.kind);
  sheet.SetBool(s, 0, kWinNT, info.isNT);
  sheet.SetBool(s, 0, kWin9x, info.is9x);
  sheet.SetBool(s, 0, kWinServer, info.isServer);
  sheet.SetBool(s, 0, kWinWow64, info.isWow64);
  sheet.SetBool(s, 0, kWinUefi, info.isUefi);
  sheet.SetBool(s, 0, kWinWinPE, info.isWinPE);
  if (info.comctlMajor || info.comctlMinor) {
    sheet.SetNumber(s, 0, kWinComctlMajor, info.comctlMajor);
    sheet.SetNumber(s, 0, kWinComctlMinor, info.comctlMinor);
  }
}

bool InfoServicePackText(const CAWinVersionAnswers& answers, char* text) {
  text[0] = 0;
  if (answers.querySize != kExtendedQuerySize || answers.spMajor == 0) return false;
  uint32_t major = answers.major, minor = answers.minor, build = answers.build;
  StrCopyA(text, answers.csdVersion, kServicePackTextSize);
  if (AnswersNeedRegistryRefinement(answers)) RefineVersionFromRegistry(answers.registry, &major, &minor, &build, text);
  // As the composition decides: anything above a blank (bytes from 0x80 up are letters) keeps the text.
  for (int32_t i = 0; text[i]; ++i)
    if (static_cast<uint8_t>(text[i]) > ' ') return true;
  text[0] = 0;
  return false;
}

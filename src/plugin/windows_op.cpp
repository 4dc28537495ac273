// Windows FIELD: one fact of the version record and the boot environment.
#include <string.h>

#include "plugin/stack_ops.h"

namespace {
enum WindowsField : uint8_t {
  kOpName, kOpMajor, kOpMinor, kOpBuild, kOpServicePack, kOpServicePackMajor, kOpKind, kOpNT, kOpWin9x, kOpServer, kOpWow64, kOpUefi,
  kOpWinPE, kOpComctlMajor, kOpComctlMinor
};
struct FieldName {
  const char* name;
  WindowsField field;
};
const FieldName kFields[] = {
    {"name", kOpName},
    {"major", kOpMajor},
    {"minor", kOpMinor},
    {"build", kOpBuild},
    {"service_pack", kOpServicePack},
    {"service_pack_major", kOpServicePackMajor},
    {"kind", kOpKind},
    {"nt", kOpNT},
    {"win9x", kOpWin9x},
    {"server", kOpServer},
    {"wow64", kOpWow64},
    {"uefi", kOpUefi},
    {"winpe", kOpWinPE},
    {"comctl_major", kOpComctlMajor},
    {"comctl_minor", kOpComctlMinor},
};

bool HasText(const char* text) {
  if (!text) return false;
  for (; *text; ++text) {
    if (*text != ' ') return true;
  }
  return false;
}
}  // namespace

bool WindowsFact(const CAWindowsFacts& facts, const char* field, CAFact* fact) {
  if (!field || !facts.info) return false;
  const CAWinVersionInfo& info = *facts.info;
  for (const FieldName& entry : kFields) {
    if (strcmp(entry.name, field) != 0) continue;
    // Version numbers are unknown with a major version of 0, a build of 0, comctl32's of 0.0.
    bool version = info.major != 0;
    bool comctl = info.comctlMajor != 0 || info.comctlMinor != 0;
    switch (entry.field) {
      case kOpName: *fact = info.name[0] ? FactWide(info.name, -1) : FactAbsent(); break;
      case kOpMajor: *fact = version ? FactNumber(info.major) : FactAbsent(); break;
      case kOpMinor: *fact = version ? FactNumber(info.minor) : FactAbsent(); break;
      case kOpBuild: *fact = version && info.build ? FactNumber(info.build) : FactAbsent(); break;
      case kOpServicePack:
        *fact = HasText(facts.servicePackText) ? FactAnsi(facts.servicePackText, -1) : FactAbsent();
        break;
      case kOpServicePackMajor: *fact = version ? FactNumber(info.spMajor) : FactAbsent(); break;
      case kOpKind: *fact = FactNumber(info.kind); break;
      case kOpNT: *fact = FactBool(info.isNT); break;
      case kOpWin9x: *fact = FactBool(info.is9x); break;
      case kOpServer: *fact = FactBool(info.isServer); break;
      case kOpWow64: *fact = FactBool(info.isWow64); break;
      case kOpUefi: *fact = FactBool(info.isUefi); break;
      case kOpWinPE: *fact = FactBool(info.isWinPE); break;
      case kOpComctlMajor: *fact = comctl ? FactNumber(info.comctlMajor) : FactAbsent(); break;
      case kOpComctlMinor: *fact = comctl ? FactNumber(info.comctlMinor) : FactAbsent(); break;
    }
    return true;
  }
  return false;
}

template <typename Char>
void OpWindows(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, const CAWindowsFacts& facts) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  char field[32];
  CAFact fact;
  if (!Ops::PopName(field, sizeof field) || !WindowsFact(facts, field, &fact) || !Ops::PushFact(fact)) Ops::Fail();
}

template void OpWindows<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CAWindowsFacts&);
template void OpWindows<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                  const CAWindowsFacts&);

// Windows FIELD: one fact of the version record and the boot environment.
#include <string.h>

#include "plugin/stack_ops.h"

namespace {
enum WindowsField : uint8_t {
  kName, kMajor, kMinor, kBuild, kServicePack, kServicePackMajor, kKind, kNT, kWin9x, kServer, kWow64, kUefi,
  kWinPE, kComctlMajor, kComctlMinor
};
struct FieldName {
  const char* name;
  WindowsField field;
};
const FieldName kFields[] = {
    {"name", kName},
    {"major", kMajor},
    {"minor", kMinor},
    {"build", kBuild},
    {"service_pack", kServicePack},
    {"service_pack_major", kServicePackMajor},
    {"kind", kKind},
    {"nt", kNT},
    {"win9x", kWin9x},
    {"server", kServer},
    {"wow64", kWow64},
    {"uefi", kUefi},
    {"winpe", kWinPE},
    {"comctl_major", kComctlMajor},
    {"comctl_minor", kComctlMinor},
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
      case kName: *fact = info.name[0] ? FactWide(info.name, -1) : FactAbsent(); break;
      case kMajor: *fact = version ? FactNumber(info.major) : FactAbsent(); break;
      case kMinor: *fact = version ? FactNumber(info.minor) : FactAbsent(); break;
      case kBuild: *fact = version && info.build ? FactNumber(info.build) : FactAbsent(); break;
      case kServicePack:
        *fact = HasText(facts.servicePackText) ? FactAnsi(facts.servicePackText, -1) : FactAbsent();
        break;
      case kServicePackMajor: *fact = version ? FactNumber(info.spMajor) : FactAbsent(); break;
      case kKind: *fact = FactNumber(info.kind); break;
      case kNT: *fact = FactBool(info.isNT); break;
      case kWin9x: *fact = FactBool(info.is9x); break;
      case kServer: *fact = FactBool(info.isServer); break;
      case kWow64: *fact = FactBool(info.isWow64); break;
      case kUefi: *fact = FactBool(info.isUefi); break;
      case kWinPE: *fact = FactBool(info.isWinPE); break;
      case kComctlMajor: *fact = comctl ? FactNumber(info.comctlMajor) : FactAbsent(); break;
      case kComctlMinor: *fact = comctl ? FactNumber(info.comctlMinor) : FactAbsent(); break;
    }
    return true;
  }
  return false;
}

template <typename Char>
void OpWindows(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, const CAWindowsFacts& facts) {
  typedef CTStackOps<Char> Ops;
  StackOperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  char field[32];
  CAFact fact;
  if (!Ops::PopName(field, sizeof field) || !WindowsFact(facts, field, &fact) || !Ops::PushFact(fact)) Ops::Fail();
}

template void OpWindows<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CAWindowsFacts&);
template void OpWindows<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                  const CAWindowsFacts&);

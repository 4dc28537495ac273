// The call path of the exported operations, the running system's sources, the plug-in's state and
// the fields of the fact sheet as the operations push them.
#include "plugin/operation.h"

#include "base/file.h"
#include "base/first_use.h"
#include "base/mem.h"
#include "info/info_sheet.h"
#include "info/info_sources.h"
#include "machine/system_info_win32.h"
#include "plugin/plugin_state.h"
#include "plugin/windows_facts.h"
#include "volumes/volume_facts.h"

template <typename Char>
const CWStackWidth& StackWidthOf() {
  static const CWStackWidth width = {CTStackOps<Char>::PopName, CTStackOps<Char>::PopIndex, CTStackOps<Char>::PopPath,
                                     CTStackOps<Char>::PushFact};
  return width;
}
template const CWStackWidth& StackWidthOf<char>();
template const CWStackWidth& StackWidthOf<char16_t>();

namespace {
CAPluginState* g_state;
}  // namespace

const CWPluginSources& RunningSystemSources() {
  static const CWPluginSources sources = {};
  return sources;
}

template <typename Char>
void RunOperation(bool (*operation)(CAOperationCall&), HWND hwndParent, int32_t stringSize, Char* variables,
                  NsisStackEntry** stackTop, NsisExtraParameters* extra, const CWPluginSources& sources) {
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  CAOperationCall call = {sources, StackWidthOf<Char>(), stringSize};
  if (!operation(call)) CTStackOps<Char>::Fail();
  OperationEpilogue();
}

template void RunOperation<char>(bool (*)(CAOperationCall&), HWND, int32_t, char*, NsisStackEntry**,
                                 NsisExtraParameters*, const CWPluginSources&);
template void RunOperation<char16_t>(bool (*)(CAOperationCall&), HWND, int32_t, char16_t*, NsisStackEntry**,
                                     NsisExtraParameters*, const CWPluginSources&);

bool CAOperationCall::PopIndexAndField(uint32_t* index, char* field, int32_t capacity) const {
  bool valid = false;
  if (!PopIndex(index, &valid)) return false;
  return PopName(field, capacity) && valid;
}

const CAWindowsFacts& CAOperationCall::WindowsFacts() const {
  return sources.windows ? *sources.windows : RunningWindowsFacts();
}
CVSystemInfo& CAOperationCall::Machine() const { return sources.machine ? *sources.machine : GetMachineDescription(); }
const CWInfoSourceApi& CAOperationCall::InfoSources() const {
  return sources.info ? *sources.info : Win32InfoSourceApi();
}
const CWVolumeFactsApi& CAOperationCall::VolumeFacts() const {
  return sources.volumeFacts ? *sources.volumeFacts : Win32VolumeFactsApi();
}
bool CAOperationCall::ReplaceFile(const char16_t* path, const uint8_t* data, uint32_t size) const {
  return sources.replaceFile ? sources.replaceFile(path, data, size) : ReplaceFileContent(path, data, size);
}
template <>
const CWUserAccountApi& CAOperationCall::UserAccount<char>() const {
  return sources.userAccount ? *sources.userAccount : Win32UserAccountApi();
}
template <>
const CWUserAccountApiW& CAOperationCall::UserAccount<char16_t>() const {
  return sources.userAccountW ? *sources.userAccountW : Win32UserAccountApiW();
}

CAPluginState* PluginState() {
  SETUPKIT_FIRST_USE("the plug-in's state");
  if (!g_state) {
    SETUPKIT_FIRST_USE_BUILD();
    g_state = MemNew<CAPluginState>();
  }
  return g_state;
}
const CAPluginState* HeldPluginState() { return g_state; }
void ReleasePluginState() {
  if (g_state) MemDelete(g_state);
  g_state = nullptr;
}

bool PushSheetField(const CAOperationCall& call, const CAInfoSheet& sheet, uint32_t section, uint32_t record,
                    uint32_t f) {
  if (section >= kInfoSectionCount || f >= InfoSectionDef(section).fieldCount) return false;
  const CAInfoValue* value = sheet.Value(section, record, f);
  if (!value) return call.Push(FactAbsent());
  switch (InfoSectionDef(section).fields[f].type) {
    case kInfoNumber:
      return call.Push(FactNumber(value->number));
    case kInfoBool:
      return call.Push(FactBool(value->boolean != 0));
    case kInfoText:
      return call.Push(FactUtf8(sheet.Text(*value), static_cast<int32_t>(value->length)));
    case kInfoTextList:
    case kInfoNumberList:
    default: {
      // The items stand back to back, each with its terminator: the terminators between them become '|'.
      if (value->items == 0 || value->length == 0) return call.Push(FactAbsent());
      char* joined = static_cast<char*>(MemAlloc(value->length));
      if (!joined) return false;
      const char* items = sheet.Text(*value);
      for (uint32_t i = 0; i + 1 < value->length; ++i) joined[i] = items[i] ? items[i] : '|';
      joined[value->length - 1] = 0;
      const bool pushed = call.Push(FactUtf8(joined, static_cast<int32_t>(value->length - 1)));
      MemFree(joined);
      return pushed;
    }
  }
}

bool PushSheetField(const CAOperationCall& call, const CAInfoSheet& sheet, uint32_t section, uint32_t record,
                    const char* field) {
  return PushSheetField(call, sheet, section, record, InfoFieldByName(section, field));
}

bool PushIndexedSheetField(const CAOperationCall& call, const CAInfoSheet* sheet, uint32_t section) {
  uint32_t index = 0;
  char field[32];
  return call.PopIndexAndField(&index, field, sizeof field) && sheet && index < sheet->RecordCount(section) &&
         PushSheetField(call, *sheet, section, index, field);
}

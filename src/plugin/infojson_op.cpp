// InfoJson PATH: setupkit-info's JSON document of this machine, written to a file in one step.
#include "base/file.h"
#include "base/mem.h"
#include "info/info_write.h"
#include "plugin/stack_ops.h"

namespace {
bool ReplaceFile(const char16_t* path, const uint8_t* data, uint32_t size) {
  return ReplaceFileContent(path, data, size);
}

// The path argument in UTF-16 (a MemAlloc block), or null.
char16_t* PathOf(char* text) { return ConvDupWide(text, -1, kCodecAnsi, nullptr, 0, -1); }
char16_t* PathOf(char16_t* text) {
  int32_t units = StrLenW(text);
  char16_t* copy = static_cast<char16_t*>(MemAlloc((static_cast<uint32_t>(units) + 1) * sizeof(char16_t)));
  if (copy) StrCopyW(copy, text, units + 1);
  return copy;
}
}  // namespace

const CWInfoJsonApi& Win32InfoJsonApi() {
  static const CWInfoJsonApi api = {&Win32InfoSourceApi(), ReplaceFile};
  return api;
}

template <typename Char>
void OpInfoJson(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra, const CWInfoJsonApi& api) {
  typedef CTStackOps<Char> Ops;
  OperationPrologue(hwndParent, stringSize, variables, stackTop, extra);
  uint32_t slot = stringSize > 0 ? static_cast<uint32_t>(stringSize) : 1;
  Char* text = static_cast<Char*>(MemAlloc(slot * sizeof(Char)));
  bool popped = text && CTPluginStack<Char>::Pop(text, static_cast<int32_t>(slot));
  if (!text) CTPluginStack<Char>::Pop(nullptr, 0);  // the argument goes whatever happens
  char16_t* path = popped && text[0] ? PathOf(text) : nullptr;
  MemFree(text);
  bool written = false;
  CADynArray<char> json;
  if (path) {
    CAInfoSheet sheet;
    GatherInfoSheet(sheet, kInfoAllSections, *api.sources);
    written = sheet.lostValues == 0 && WriteInfoJson(sheet, kInfoAllSections, json) &&
              api.replaceFile(path, reinterpret_cast<const uint8_t*>(json.data), json.count);
    MemFree(path);
  }
  if (!written || !Ops::PushFact(FactNumber(json.count))) Ops::Fail();
}

template void OpInfoJson<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CWInfoJsonApi&);
template void OpInfoJson<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                   const CWInfoJsonApi&);

// InfoJson PATH: setupkit-info's JSON document of this machine, written to a file in one step.
#include "base/file.h"
#include "base/mem.h"
#include "info/info_write.h"
#include "plugin/stack_ops.h"

namespace {
// Gathers the full fact sheet, builds its JSON in memory, hands the bytes to the api's replace
// function and pushes their count as the result. A null path, a lost value or a failed write ends
// in Fail instead.
bool ReplaceFile(const char16_t* path, const uint8_t* data, uint32_t size) {
  return ReplaceFileContent(path, data, size);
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
  char16_t* path = Ops::PopPath(stringSize);
  bool written = false;
  CADynArray<char> json;
  if (path) {
    CAInfoSheet sheet;
    GatherInfoSheet(sheet, kInfoAllSections, *api.sources);
    // The order matters: a sheet with lost values is not serialized, and the file is replaced only
    // after the whole document stands in json.
    written = sheet.lostValues == 0 && WriteInfoJson(sheet, kInfoAllSections, json) &&
              api.replaceFile(path, reinterpret_cast<const uint8_t*>(json.data), json.count);
    MemFree(path);
  }
  // PushFact runs only after a successful write; if the push itself fails, Fail is called although
  // the file is already written.
  if (!written || !Ops::PushFact(FactNumber(json.count))) Ops::Fail();
}

template void OpInfoJson<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CWInfoJsonApi&);
template void OpInfoJson<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                   const CWInfoJsonApi&);

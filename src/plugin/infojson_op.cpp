// InfoJson PATH: setupkit-info's JSON document of this machine, written to a file in one step.
#include "base/mem.h"
#include "info/info_sources.h"
#include "info/info_write.h"
#include "plugin/operations.h"

bool OpInfoJson(CAOperationCall& call) {
  char16_t* path = call.PopPath();
  if (!path) return false;
  CADynArray<char> json;
  CAInfoSheet sheet;
  GatherInfoSheet(sheet, kInfoAllSections, call.InfoSources());
  const bool written = sheet.lostValues == 0 && WriteInfoJson(sheet, kInfoAllSections, json) &&
                       call.ReplaceFile(path, reinterpret_cast<const uint8_t*>(json.data), json.count);
  MemFree(path);
  return written && call.Push(FactNumber(json.count));
}

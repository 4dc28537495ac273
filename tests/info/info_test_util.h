// Helpers of the fact-sheet tests: outputs as std::string, values read back.
#pragma once
#include <string>

#include "base/dynarray.h"
#include "info/info_sheet.h"

inline std::string AsString(const CADynArray<char>& text) { return std::string(text.data ? text.data : "", text.count); }

// A text value's bytes, or "<absent>".
inline std::string TextOf(const CAInfoSheet& sheet, uint32_t section, uint32_t record, uint32_t field) {
  const CAInfoValue* value = sheet.Value(section, record, field);
  return value ? std::string(sheet.Text(*value), value->length) : "<absent>";
}

// Lists of terminated UTF-16 texts.
#include "volumes/wide_text.h"

bool SplitMultiString(CATextSlicesW& entries, const char16_t* text, int32_t length) {
  entries.Clear();
  if (!text || length < 0) return false;
  int32_t start = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != 0) continue;
    CATextSliceW entry = {text + start, i - start};
    if (!entries.Append(&entry)) {
      entries.Clear();
      return false;
    }
    start = i + 1;
  }
  if (start < length || length == 0) {
    CATextSliceW entry = {text + start, length - start};
    if (!entries.Append(&entry)) {
      entries.Clear();
      return false;
    }
  }
  return true;
}

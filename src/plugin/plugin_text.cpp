// The width-specific text helpers of the plug-in that only compute.
#include "plugin/plugin_text.h"

namespace {
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace

int32_t StrCopyWholeW(char16_t* destination, const char16_t* source, int32_t capacity) {
  if (!destination || !source || capacity <= 0) return 0;
  int32_t count = StrNLenW(source, static_cast<uint32_t>(capacity - 1));
  // A pair cut in two would leave a lone half that later conversions turn into a replacement.
  if (count > 0 && IsHighSurrogate(source[count - 1]) && IsLowSurrogate(source[count])) --count;
  for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
  destination[count] = 0;
  return count;
}

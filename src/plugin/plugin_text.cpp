// The width-specific text helpers of the plug-in that only compute.
#include "plugin/plugin_text.h"

namespace {
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace

int32_t StrWholeLengthW(const char16_t* text, uint32_t limit) {
  int32_t count = StrNLenW(text, limit);
  // A pair cut in two would leave a lone half that later conversions turn into a replacement.
  if (count > 0 && IsHighSurrogate(text[count - 1]) && IsLowSurrogate(text[count])) --count;
  return count;
}

int32_t StrCopyWholeW(char16_t* destination, const char16_t* source, int32_t capacity) {
  if (!destination || !source || capacity <= 0) return 0;
  int32_t count = StrWholeLengthW(source, static_cast<uint32_t>(capacity - 1));
  for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
  destination[count] = 0;
  return count;
}

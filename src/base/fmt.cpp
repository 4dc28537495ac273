// The positional formatter, its sink, the bounded integer printers and the bounded printf wrapper.
#include "base/fmt.h"

#include "base/platform.h"

int32_t FormatPrintfVA(char* buffer, int32_t capacity, const char* format, va_list args) {
  if (!buffer || !format || capacity < 0) return 0;
  return PlatformFormatV(buffer, capacity, format, args);
}

int32_t FormatPrintfA(char* buffer, int32_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = FormatPrintfVA(buffer, capacity, format, args);
  va_end(args);
  return result;
}

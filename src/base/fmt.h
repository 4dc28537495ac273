// Formatted output: the positional message formatter, its output sink, bounded integer printers, bounded printf.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#if defined(__MINGW32__)
#define SETUPKIT_PRINTF_FORMAT(fmt, first) __attribute__((format(ms_printf, fmt, first)))
#else
#define SETUPKIT_PRINTF_FORMAT(fmt, first)
#endif

// The run-time library's bounded printf: the number of characters written (when that equals the
// capacity no terminator was written), or a negative value when the output did not fit; the buffer
// then holds capacity characters and no terminator. A null buffer, a null format or a negative
// capacity gives 0 without formatting.
int32_t FormatPrintfA(char* buffer, int32_t capacity, const char* format, ...) SETUPKIT_PRINTF_FORMAT(3, 4);
int32_t FormatPrintfVA(char* buffer, int32_t capacity, const char* format, va_list args);

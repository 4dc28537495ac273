// Host stand-in for the platform services of platform.h, so that the portable code builds and runs on
// Linux under the sanitizers and the fuzzers: heap on malloc, the ANSI and OEM code pages as fixed
// tables of code pages 1252 and 437 (what the Windows test prefix uses), interlocked words on the
// compiler's atomics, and a bounded printf with the results of msvcrt's _vsnprintf.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "base/platform.h"

void* PlatformHeapAlloc(uint32_t size) { return malloc(size ? size : 1); }

void* PlatformHeapRealloc(void* block, uint32_t size) {
  // HeapReAlloc of a null block fails; realloc would allocate.
  if (!block) return nullptr;
  return realloc(block, size ? size : 1);
}

int PlatformHeapFree(void* block) {
  free(block);
  return 1;
}

namespace {

// Bytes 0x80..0xFF of the two code pages. Bytes below 0x80 are ASCII in both (0x00-0x1F and 0x7F
// stay control characters, as MultiByteToWideChar gives them without MB_USEGLYPHCHARS); the five
// unassigned bytes of 1252 map to the same-numbered C1 controls, as Windows maps them.
const uint16_t kCp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

const uint16_t* HighTable(uint32_t codePage) { return codePage == kCodePageOem ? kCp437High : kCp1252High; }

// UTF-16 unit to byte 0x80..0xFF of a code page, 0 where it has none: built once, for the fuzzers' speed.
struct ReverseTables {
  uint8_t bytes[2][65536];
  ReverseTables() : bytes() {
    for (int k = 0; k < 128; ++k) {
      bytes[0][kCp1252High[k]] = static_cast<uint8_t>(0x80 + k);
      bytes[1][kCp437High[k]] = static_cast<uint8_t>(0x80 + k);
    }
  }
};
const uint8_t* ReverseTable(uint32_t codePage) {
  static const ReverseTables tables;
  return tables.bytes[codePage == kCodePageOem ? 1 : 0];
}

// The system functions' treatment of lengths and capacities, shared by both directions: a length of
// -1 takes the text with its terminator, 0 or below -1 is an error; capacity 0 asks for the size.
bool CheckArguments(const void* source, int32_t sourceLength, const void* destination, int32_t capacity) {
  if (!source || sourceLength == 0 || sourceLength < -1 || capacity < 0) return false;
  if (capacity > 0 && !destination) return false;
  return true;
}

}  // namespace

namespace {
// Composition flags are accepted and ignored: the stand-in has no composition tables.
int32_t PlatformMultiByteToWide(uint32_t codePage, uint32_t, const char* source, int32_t sourceLength,
                                char16_t* destination, int32_t capacity) {
  if (!CheckArguments(source, sourceLength, destination, capacity)) return 0;
  if (sourceLength == -1) sourceLength = static_cast<int32_t>(strlen(source)) + 1;
  if (capacity == 0) return sourceLength;
  const uint16_t* high = HighTable(codePage);
  int32_t count = sourceLength < capacity ? sourceLength : capacity;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t byte = static_cast<uint8_t>(source[i]);
    destination[i] = static_cast<char16_t>(byte < 0x80 ? byte : high[byte - 0x80]);
  }
  return sourceLength <= capacity ? sourceLength : 0;  // too small: ERROR_INSUFFICIENT_BUFFER
}

// Without best-fit tables: every character the code page lacks becomes the default character (a
// space when none is given).
int32_t PlatformWideToMultiByte(uint32_t codePage, uint32_t, const char16_t* source, int32_t sourceLength,
                                char* destination, int32_t capacity, const char* defaultText, int32_t* usedDefault) {
  const char defaultChar = defaultText ? *defaultText : '?';
  if (usedDefault) *usedDefault = 0;
  if (!CheckArguments(source, sourceLength, destination, capacity)) return 0;
  if (sourceLength == -1) {
    sourceLength = 1;
    while (source[sourceLength - 1]) ++sourceLength;
  }
  if (capacity == 0) return sourceLength;
  const uint8_t* reverse = ReverseTable(codePage);
  int32_t count = sourceLength < capacity ? sourceLength : capacity;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t unit = source[i];
    bool mapped = unit < 0x80 || reverse[unit];
    if (!mapped && usedDefault) *usedDefault = 1;
    destination[i] = unit < 0x80 ? static_cast<char>(unit) : mapped ? static_cast<char>(reverse[unit]) : defaultChar;
  }
  return sourceLength <= capacity ? sourceLength : 0;
}

// The test prefix's code pages: ANSI 1252, OEM 437, both single-byte.
uint32_t ActiveCodePage(uint32_t which) { return which == kCodePageOem ? 437 : 1252; }
uint32_t ActualKind(uint32_t codePage) { return codePage == 437 || codePage == kCodePageOem ? kCodePageOem : kCodePageAnsi; }
int32_t MultiByteToWide(uint32_t codePage, uint32_t flags, const char* source, int32_t sourceLength,
                        char16_t* destination, int32_t capacity) {
  return PlatformMultiByteToWide(ActualKind(codePage), flags, source, sourceLength, destination, capacity);
}
int32_t WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* source, int32_t sourceLength,
                        char* destination, int32_t capacity, const char* defaultChar, int32_t* usedDefault) {
  return PlatformWideToMultiByte(ActualKind(codePage), flags, source, sourceLength, destination, capacity,
                                 defaultChar, usedDefault);
}
bool CodePageInfo(uint32_t, uint32_t* maxCharSize, uint8_t leadByteRanges[12]) {
  *maxCharSize = 1;
  for (int i = 0; i < 12; ++i) leadByteRanges[i] = 0;
  return true;
}
uint32_t LastError() { return kErrorInsufficientBuffer; }
const CWCodePageApi kHostCodePageApi = {ActiveCodePage, MultiByteToWide, WideToMultiByte, CodePageInfo, LastError};
}  // namespace

const CWCodePageApi& PlatformCodePageApi() { return kHostCodePageApi; }

#if defined(SETUPKIT_FIRST_USE_CHECK)
// Numbers of the host's threads in the order they first ask, from 1.
uint32_t PlatformThreadId() {
  static std::atomic<uint32_t> next{1};
  thread_local uint32_t id = next.fetch_add(1);
  return id;
}

// A debugger break on the host is the end of the process, with the text on stderr.
void PlatformDebugBreak(const char* text, const char* object) {
  fprintf(stderr, "%s%s\n", text, object);
  abort();
}
#endif

// The host build links the library into its programs only.
bool PlatformLibraryInProgramImage() { return true; }

// Threads of the host's own, with the same handshake as the Win32 one.
void PlatformRunBounded(CABoundedWork* const* blocks, uint32_t count, uint32_t bound, CABoundedResult* results) {
  struct Run {
    CABoundedWork* block;
    std::shared_ptr<std::promise<void>> ended;
    std::future<void> done;
  };
  std::vector<Run> runs;
  const auto begin = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    results[i] = kBoundedNotStarted;
    if (!blocks[i]) continue;
    blocks[i]->state = 0;
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    CABoundedWork* block = blocks[i];
    std::thread([block, ended] {
      block->work(block);
      if (PlatformInterlockedCompareExchange(&block->state, 1, 0) == 2) MemFree(block);
      ended->set_value();
    }).detach();
    runs.push_back({block, ended, std::move(done)});
    results[i] = kBoundedAbandoned;
  }
  uint32_t r = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (results[i] == kBoundedNotStarted) continue;
    Run& run = runs[r++];
    const bool ended = run.done.wait_until(begin + std::chrono::milliseconds(bound)) == std::future_status::ready;
    if (ended || PlatformInterlockedCompareExchange(&run.block->state, 2, 0) == 1) {
      results[i] = kBoundedDone;
      if (!ended) run.done.wait();
    }
  }
}

namespace {

// Output of the bounded printf: at most capacity characters, counting what would have been written.
struct Output {
  char* buffer;
  int32_t capacity;
  int64_t written;

  void Put(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i, ++written) {
      if (written < capacity) buffer[written] = text[i];
    }
  }
  void Repeat(char c, int64_t count) {
    for (int64_t i = 0; i < count; ++i, ++written) {
      if (written < capacity) buffer[written] = c;
    }
  }
};

// The digits of a magnitude in style 'f' or 'e' with precision digits after the point, rounded as
// msvcrt rounds: half away from zero on the exact decimal value, where glibc takes exact halves to
// the even digit (2.5 gives 3, 0.125 at two places 0.13). glibc's digits are exact when enough are
// asked for (1074 decimals hold every double, 767 significant digits too), so the rounding is done
// here on those. pointAt is the number of digits before the point; exponent is the 'e' exponent.
struct Digits {
  std::string digits;
  size_t pointAt = 0;
  int exponent = 0;
};
Digits RoundedDigits(double magnitude, char style, int precision) {
  char exact[1500];
  snprintf(exact, sizeof exact, style == 'f' ? "%.1100f" : "%.800e", magnitude);
  Digits out;
  const char* p = exact;
  for (; *p && *p != 'e'; ++p) {
    if (*p == '.')
      out.pointAt = out.digits.size();
    else
      out.digits += *p;
  }
  if (*p == 'e') out.exponent = atoi(p + 1);
  size_t keep = out.pointAt + static_cast<size_t>(precision);
  bool up = keep < out.digits.size() && out.digits[keep] >= '5';
  out.digits.resize(keep, '0');
  if (up) {
    size_t i = keep;
    while (i > 0 && out.digits[i - 1] == '9') out.digits[--i] = '0';
    if (i > 0) {
      ++out.digits[i - 1];
    } else {
      out.digits.insert(out.digits.begin(), '1');
      ++out.pointAt;
    }
  }
  if (style == 'e' && out.pointAt > 1) {  // 9.9 rounded up to 10.0: one digit before the point again
    out.digits.pop_back();
    out.pointAt = 1;
    ++out.exponent;
  }
  return out;
}

// msvcrt writes at least three exponent digits ("1e+003"); glibc writes two.
std::string Spelt(const Digits& d, char style, bool alternate) {
  std::string text = d.digits.substr(0, d.pointAt);
  if (d.pointAt < d.digits.size() || alternate) text += '.';
  text += d.digits.substr(d.pointAt);
  if (style == 'e' || style == 'E') {
    char exponent[16];
    snprintf(exponent, sizeof exponent, "%c%c%03d", style, d.exponent < 0 ? '-' : '+', abs(d.exponent));
    text += exponent;
  }
  return text;
}

// One conversion of a double the way msvcrt spells it, without the field width; precision -1: none given.
void FormatDouble(char* text, size_t size, const char* flags, int precision, char conversion, double value) {
  const char* sign = signbit(value) ? "-" : strchr(flags, '+') ? "+" : strchr(flags, ' ') ? " " : "";
  if (isinf(value) || isnan(value)) {
    // msvcrt spells these as the digits 1#INF, 1#QNAN and (a negative NaN) 1#IND, and applies the
    // precision to them as to any digits: cut and rounded up on the next character ("%.2f" gives
    // 1.#J), or padded with zeros; 'e' adds its exponent. 'g' keeps the whole word without a
    // precision or with precision 0, and pads only with '#'.
    const bool general = conversion == 'g' || conversion == 'G';
    std::string fraction = isinf(value) ? "#INF" : signbit(value) ? "#IND" : "#QNAN";
    if (!general || precision > 0) {
      const size_t places = static_cast<size_t>(general ? precision - 1 : precision < 0 ? 6 : precision);
      if (places < fraction.size()) {
        const bool up = fraction[places] >= '5';
        fraction.resize(places);
        if (up && places > 0) ++fraction.back();
      } else if (!general || strchr(flags, '#')) {
        fraction.append(places - fraction.size(), '0');
      }
    }
    std::string body = fraction.empty() ? "1" : "1." + fraction;
    if (conversion == 'e' || conversion == 'E') body += conversion == 'e' ? "e+000" : "E+000";
    snprintf(text, size, "%s%s", sign, body.c_str());
    return;
  }
  if (precision < 0) precision = 6;
  const bool alternate = strchr(flags, '#') != nullptr;
  const double magnitude = fabs(value);
  std::string body;
  if (conversion == 'f') {
    body = Spelt(RoundedDigits(magnitude, 'f', precision), 'f', alternate);
  } else if (conversion == 'e' || conversion == 'E') {
    body = Spelt(RoundedDigits(magnitude, 'e', precision), conversion, alternate);
  } else {
    // 'g': the exponent of the value rounded to the significant digits picks 'f' or 'e'; trailing
    // zeros go unless '#' keeps them.
    const int significant = precision == 0 ? 1 : precision;
    Digits scientific = RoundedDigits(magnitude, 'e', significant - 1);
    const int exponent = scientific.exponent;
    const bool fixed = exponent >= -4 && exponent < significant;
    const char style = fixed ? 'f' : (conversion == 'G' ? 'E' : 'e');
    Digits d = fixed ? RoundedDigits(magnitude, 'f', significant - 1 - exponent) : scientific;
    if (!alternate) {
      while (d.digits.size() > d.pointAt && d.digits.back() == '0') d.digits.pop_back();
    }
    body = Spelt(d, style, alternate);
  }
  snprintf(text, size, "%s%s", sign, body.c_str());
}

}  // namespace

// The formats msvcrt knows, spelt for glibc: the I64 and I32 size prefixes, h, l, ll; the result of
// _vsnprintf (characters written, no terminator when they fill the buffer, negative when they do not
// fit). %n is not supported: it is written as the letter n, like any conversion msvcrt does not know.
int32_t PlatformFormatV(char* buffer, int32_t capacity, const char* format, va_list args) {
  if (capacity < 0) capacity = 0;
  Output out{buffer, capacity, 0};
  for (const char* p = format; *p;) {
    if (*p != '%') {
      out.Put(p++, 1);
      continue;
    }
    ++p;
    char flags[8] = {};
    size_t flagCount = 0;
    while (*p && strchr("-+ #0", *p)) {
      if (flagCount < sizeof flags - 1 && !strchr(flags, *p)) flags[flagCount++] = *p;
      ++p;
    }
    int64_t width = 0;
    if (*p == '*') {
      int given = va_arg(args, int);
      if (given < 0 && flagCount < sizeof flags - 1 && !strchr(flags, '-')) flags[flagCount++] = '-';
      width = given < 0 ? -static_cast<int64_t>(given) : given;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') width = width < 100000 ? width * 10 + (*p++ - '0') : (++p, width);
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision < 100000 ? precision * 10 + (*p++ - '0') : (++p, precision);
      }
    }
    int size = 32;  // 16, 32 or 64 bits of an integer argument
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      size = 64, p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'l' && p[1] == 'l') {
      size = 64, p += 2;
    } else if (*p == 'h') {
      size = 16, ++p;
    } else if (*p == 'l' || *p == 'L') {
      ++p;
    }
    if (!*p) break;  // a conversion cut short by the format's end writes nothing
    char conversion = *p++;
    char text[1024];  // a double of 309 integer digits with 300 decimals fits
    text[0] = 0;
    char single[32];
    switch (conversion) {
      case '%':
        out.Put("%", 1);
        continue;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        bool isSigned = conversion == 'd' || conversion == 'i';
        long long value;
        if (size == 64) {
          value = va_arg(args, long long);
        } else {
          int word = va_arg(args, int);
          if (size == 16) word = isSigned ? static_cast<short>(word) : static_cast<unsigned short>(word);
          value = isSigned ? static_cast<long long>(word) : static_cast<long long>(static_cast<unsigned>(word));
        }
        // glibc pads integers itself (the zeros go after a sign or 0x), up to a width that fits the text.
        int fieldWidth = width <= 300 ? static_cast<int>(width) : 0;
        if (precision >= 0) {
          snprintf(single, sizeof single, "%%%s%d.%dll%c", flags, fieldWidth, precision < 300 ? precision : 300,
                   conversion);
        } else {
          snprintf(single, sizeof single, "%%%s%dll%c", flags, fieldWidth, conversion);
        }
        snprintf(text, sizeof text, single, value);
        if (fieldWidth) width = 0;
        break;
      }
      case 'c':
        text[0] = static_cast<char>(va_arg(args, int));
        text[1] = 0;
        if (!text[0]) {  // a zero character is written, not taken as the end
          out.Repeat(' ', strchr(flags, '-') ? 0 : width - 1);
          out.Put(text, 1);
          out.Repeat(' ', strchr(flags, '-') ? width - 1 : 0);
          continue;
        }
        break;
      case 's': {
        const char* value = va_arg(args, const char*);
        if (!value) value = "(null)";
        size_t length = strlen(value);
        if (precision >= 0 && static_cast<size_t>(precision) < length) length = precision;
        int64_t pad = width > static_cast<int64_t>(length) ? width - static_cast<int64_t>(length) : 0;
        if (!strchr(flags, '-')) out.Repeat(strchr(flags, '0') ? '0' : ' ', pad);  // msvcrt zero-pads texts too
        out.Put(value, length);
        if (strchr(flags, '-')) out.Repeat(' ', pad);
        continue;
      }
      case 'p':
        snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        // Precisions are bounded to what the text holds. 'g' takes up to 800 significant digits, past
        // the 767 a double can have, so that a long precision still picks the style msvcrt picks.
        const int limit = conversion == 'g' || conversion == 'G' ? 800 : 300;
        FormatDouble(text, sizeof text, flags, precision < limit ? precision : limit, conversion,
                     va_arg(args, double));
        break;
      }
      default:  // an unknown conversion character is written by itself
        out.Put(&conversion, 1);
        continue;
    }
    size_t length = strlen(text);
    int64_t pad = width > static_cast<int64_t>(length) ? width - static_cast<int64_t>(length) : 0;
    if (strchr(flags, '-')) {
      out.Put(text, length);
      out.Repeat(' ', pad);
    } else if (strchr(flags, '0') && conversion != 'c') {
      size_t sign = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
      out.Put(text, sign);
      out.Repeat('0', pad);
      out.Put(text + sign, length - sign);
    } else {
      out.Repeat(' ', pad);
      out.Put(text, length);
    }
  }
  if (out.written < capacity) {
    buffer[out.written] = 0;
    return static_cast<int32_t>(out.written);
  }
  return out.written == capacity ? capacity : -1;
}

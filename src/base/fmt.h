// Formatted output: the positional message formatter, its output sink, bounded integer printers, bounded printf.
//
// Messages with numbered placeholders ("\\.\PhysicalDrive%1") take their arguments as typed records
// (CAFmtArg) and are written into a CAFmtSink by FormatPosCore; FormatPosA is the one-record entry
// into a caller's buffer. Classic printf formats go through FormatPrintfA. Output is narrow text.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "base/str.h"

// CAFmtArg flags. For the floating-point kinds the low four bits pick the style instead:
// 0 'f', 1 'e', 2 'E', 4 'g', 8 'G', anything else 'f'.
enum : uint32_t {
  kFmtHexLower = 0x1,
  kFmtHexUpper = 0x2,
  kFmtSignMask = 0xC,    // signedness request at construction:
  kFmtUnsigned = 0x4,    //   treat the value as unsigned
  kFmtSigned = 0xC,      //   treat the value as signed (0: as its type says)
  kFmtZeroPad = 0x10,    // pad with '0' when no pad character is given
  kFmtSpaceSign = 0x20,  // a space before a non-negative decimal number (wins over '+')
  kFmtPlusSign = 0x40,   // a '+' before a non-negative decimal number
  kFmtLeft = 0x100,      // padding follows the text
  kFmtKindMask = 0x0FF00000,
  kFmtNegative = 0x10000000,

  kFmtStyleF = 0,
  kFmtStyleE = 1,
  kFmtStyleUpperE = 2,
  kFmtStyleG = 4,
  kFmtStyleUpperG = 8,
};

// Argument kinds (bits 20-27 of the flags).
enum : uint32_t {
  kFmtInt32 = 0x100000,
  kFmtInt64 = 0x200000,
  kFmtCharA = 0x300000,
  kFmtCharW = 0x400000,
  kFmtTextA = 0x600000,
  kFmtTextW = 0x700000,
  kFmtDouble = 0x900000,
  kFmtFloat = 0x1000000,
  kFmtUInt32 = 0x1100000,  // unsigned 32-bit integer, never signed
};

// Status codes of FormatPosCore.
enum : int32_t {
  kFmtDone = 0,
  kFmtCut = 1,           // done, but a growable sink could not grow and output was lost
  kFmtInvalid = 3,       // null format, records, record or text; failed conversion; bad or too long float text
  kFmtNumberFailed = 4,  // an integer did not fit its scratch buffer
  kFmtUnknownKind = 6,
};

// Tag of the constructor for the unsigned-never-signed kind.
enum CAFmtNeverSigned { kFmtNeverSigned };

// One argument: a plain record of 32-bit words in this order. value holds the 32-bit integer, the
// character, the float or the text pointer, and the low half of a 64-bit integer or a double; second
// holds a text's length in characters (-1 = NUL-terminated), the high half of a 64-bit value or the
// precision of a float; third the precision of a double. The low byte of codec is the narrow pad
// character (0 = none), its kind bits the encoding of UTF-16 arguments and of the UTF-16 pad.
struct CAFmtArg {
  int32_t width;
  uint32_t flags;
  TextCodec codec;
  uint32_t widePad;
  union {
    uint32_t value;
    float floatValue;
    const void* pointer;
  };
  int32_t second;
  int32_t third;

  // All zero: no kind, so formatting it gives kFmtUnknownKind until the fields are set.
  CAFmtArg() : width(0), flags(0), codec(0), widePad(0), value(0), second(0), third(0) {}

  // Integers: a negative width is stored as 0; flags gain the kind and, by the signedness request
  // and the value, the negative bit.
  CAFmtArg(int32_t number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0);
  CAFmtArg(uint32_t number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0);
  CAFmtArg(int64_t number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0);
  CAFmtArg(uint64_t number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0);
#if __SIZEOF_LONG__ == 4
  // DWORD and LONG are longs on Windows.
  CAFmtArg(long number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0)
      : CAFmtArg(static_cast<int32_t>(number), width, flags, codec, widePad) {}
  CAFmtArg(unsigned long number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0)
      : CAFmtArg(static_cast<uint32_t>(number), width, flags, codec, widePad) {}
#endif
  CAFmtArg(CAFmtNeverSigned, uint32_t number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0,
           char16_t widePad = 0);

  CAFmtArg(char character, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0);
  CAFmtArg(char16_t character, int32_t width = 0, uint32_t flags = 0, TextCodec codec = kCodecAnsi,
           char16_t widePad = 0);
  // Texts with their length in characters (-1 = NUL-terminated).
  CAFmtArg(const char* text, int32_t length = -1, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0,
           char16_t widePad = 0);
  CAFmtArg(const char16_t* text, int32_t length = -1, int32_t width = 0, uint32_t flags = 0,
           TextCodec codec = kCodecAnsi, char16_t widePad = 0);
  // Floating point; the style is in the low four flag bits. The precision is what printf takes and
  // comes last, so that all numeric constructors share their leading parameters.
  CAFmtArg(double number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0,
           int32_t precision = 6);
  CAFmtArg(float number, int32_t width = 0, uint32_t flags = 0, TextCodec codec = 0, char16_t widePad = 0,
           int32_t precision = 6);
};

// CAFmtSink flags.
enum : uint32_t {
  kFmtSinkGrowable = 0x1,
  kFmtSinkOwned = 0x2,          // the buffer is a MemAlloc block freed with the sink
  kFmtSinkNoTerminator = 0x4,   // Detach writes no NUL
  kFmtSinkOverflow = 0x8,       // a character was lost because the buffer could not grow
  kFmtSinkCallerBuffer = 0x10,  // the caller's buffer, copied into a heap block at the first growth
  kFmtSinkCallerHeap = 0x20,    // with 0x10: the caller's buffer is a heap block and may be reallocated
  kFmtSinkMaxCapacity = 0x40000000,
};

// Where the formatter writes. A character is stored only while position + 1 < capacity, so one byte
// always remains for the terminator. A fixed buffer (neither 0x1 nor 0x10) truncates silently; a
// growable one doubles up to 1 GiB and sets kFmtSinkOverflow when it cannot.
struct CAFmtSink {
  char* buffer;
  int32_t capacity;
  int32_t position;
  uint32_t flags;

  CAFmtSink() : buffer(nullptr), capacity(0), position(0), flags(0) {}
  ~CAFmtSink();
  CAFmtSink(const CAFmtSink&) = delete;
  CAFmtSink& operator=(const CAFmtSink&) = delete;

  // Takes a buffer of capacity >= 1 with the given flags; otherwise becomes growable and owned with
  // a block of its own (260 bytes). Called on a sink that owns no block.
  void Init(char* buffer, int32_t capacity, uint32_t flags);
  // A block of size bytes (0 or less: 260; else clamped to 2..1 GiB); on failure buffer and capacity are 0.
  bool Reserve(int32_t size);
  // Doubles the capacity; false, with nothing changed, when that is impossible.
  bool Grow();
  bool Put(char byte);
  // Terminates (unless 0x4) and hands over the buffer and its text's length; the caller owns the
  // buffer when the sink did. The sink is left empty, growable and owned. Null and 0 without a buffer.
  char* Detach(int32_t* length);
};

// Writes format into the sink, replacing %1..%N by the records args[0..N-1] (any order, any number
// of times; numbers outside 1..count write nothing). %% writes '%', '%' before another character
// writes that character. Returns a status (kFmtDone, kFmtCut, ...). The records name their own
// encodings; codec is the encoding of the narrow output.
int32_t FormatPosCore(CAFmtSink& sink, const char* format, TextCodec codec, const CAFmtArg* const* args, int32_t count);
// One record into a caller's buffer (cut to capacity - 1 characters and terminated): the length
// written, 0 on failure. With a null buffer or capacity below 1 only the length is computed.
int32_t FormatPosA(char* buffer, int32_t capacity, const char* format, const CAFmtArg& arg);

// Digits of value in base 2..36 (letters by upper), after a '-' when negative (the value is then
// negated): the characters written including the sign and excluding the terminator, or 0 with an
// empty text when they and the terminator do not fit in size bytes.
int32_t U32ToTextN(uint32_t value, char* buffer, int32_t size, uint32_t base, bool negative, bool upper);
int32_t U64ToTextN(uint64_t value, char* buffer, int32_t size, uint32_t base, bool negative, bool upper);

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

// The positional formatter, its sink, the bounded integer printers and the bounded printf wrapper.
#include "base/fmt.h"

#include <string.h>

#include "base/mem.h"
#include "base/platform.h"

// Expands numbered placeholders in a narrow format into a byte sink and turns numbers into text. A
// CAFmtArg constructor packs value, kind and layout into a record; FormatPosCore scans the format
// and passes a placeholder's record to EmitArg, which picks an Emit function by kind, and these
// end in PadAndPut and CAFmtSink::Put. The sink's overflow flag signals lost output, while other
// failures travel back as status codes. Records keep a pointer to their text, so that text must
// outlive the formatting. Init gives a sink its buffer, Detach hands the text over, and the
// destructor frees a block still owned.
static_assert(sizeof(void*) != 4 || sizeof(CAFmtArg) == 28, "seven 32-bit words");

namespace {
const int32_t kDefaultSinkSize = 260;
const uint32_t kMaxTextLength = 0x40000000;

int32_t ClampWidth(int32_t width) { return width < 0 ? 0 : width; }

// The negative bit from the signedness request, the value's sign and whether its type is signed.
uint32_t NegativeBit(uint32_t flags, bool belowZero, bool signedType) {
  uint32_t request = flags & kFmtSignMask;
  // An explicit request overrides the type: a uint32_t of 0xFFFFFFFF prints as -1 with kFmtSigned
  // and as 4294967295 without a request, while an int32_t of -1 with kFmtUnsigned also prints as
  // 4294967295.
  bool negative = belowZero && (request == kFmtSigned || (request == 0 && signedType));
  return negative ? static_cast<uint32_t>(kFmtNegative) : 0u;
}

template <typename Unsigned>
int32_t UToTextN(Unsigned value, char* buffer, int32_t size, uint32_t base, bool negative, bool upper) {
  if (!buffer || size < 1) return 0;
  if (base < 2 || base > 36) {
    buffer[0] = 0;
    return 0;
  }
  int32_t count = 0;
  if (negative) {
    buffer[count++] = '-';
    // Negation is done modulo the width of the unsigned type, so the most negative value works
    // too: 0x80000000 stays 0x80000000 and prints as -2147483648.
    value = static_cast<Unsigned>(0 - value);
  }
  const int32_t firstDigit = count;
  const char letterBase = upper ? 'A' : 'a';
  // At least one digit, so zero prints 0; a digit is stored only where the buffer has room.
  do {
    if (count >= size) break;
    uint32_t digit = static_cast<uint32_t>(value % base);
    buffer[count++] = static_cast<char>(digit < 10 ? '0' + digit : letterBase + (digit - 10));
    value = static_cast<Unsigned>(value / base);
  } while (value != 0);
  // Reaching size is a failure even when all digits were stored, because the terminator needs a
  // byte: 255 in base 16 needs size 3, and size 2 gives an empty text.
  if (value != 0 || count >= size) {
    buffer[0] = 0;
    return 0;
  }
  buffer[count] = 0;
  // Starts at firstDigit so that the '-' keeps its place; 120 is stored as "021" and swapped into
  // "120".
  for (int32_t low = firstDigit, high = count - 1; low < high; ++low, --high) {
    char swap = buffer[low];
    buffer[low] = buffer[high];
    buffer[high] = swap;
  }
  return count;
}

// Chooses by precedence: the low byte of codec, then widePad, then '0' or ' ' by kFmtZeroPad. The
// zero flag therefore has no effect once either pad character is set.
char PadCharacter(const CAFmtArg& arg) {
  char narrow = static_cast<char>(arg.codec & 0xFF);
  if (narrow) return narrow;
  char16_t wide = static_cast<char16_t>(arg.widePad);
  if (!wide) return (arg.flags & kFmtZeroPad) ? '0' : ' ';
  if (arg.codec & kCodecKindMask) {
    char converted[8];
    // Padding is counted in single bytes, so a pad that does not convert to exactly one byte is
    // replaced by a space.
    return ConvToNarrow(&wide, 1, converted, sizeof converted, arg.codec) == 1 ? converted[0] : ' ';
  }
  return static_cast<char>(wide & 0xFF);
}

bool PutPad(CAFmtSink& sink, char pad, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!sink.Put(pad)) return false;
  }
  return true;
}

// Narrow text as is, UTF-16 text as the low byte of each unit.
template <typename Char>
bool PutText(CAFmtSink& sink, const Char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (!sink.Put(static_cast<char>(text[i] & 0xFF))) return false;
  }
  return true;
}

int32_t BoundedLength(const char* text) { return StrNLenA(text, kMaxTextLength); }
int32_t BoundedLength(const char16_t* text) { return StrNLenW(text, kMaxTextLength); }

template <typename Char>
int32_t PadAndPut(CAFmtSink& sink, const CAFmtArg& arg, const Char* text, int32_t length, char pad) {
  if (length < 0) length = BoundedLength(text);
  int32_t padding = arg.width > length ? arg.width - length : 0;
  if (arg.flags & kFmtLeft) {
    // The second part is skipped once the first fails, so a text that was cut is not followed by
    // padding.
    if (PutText(sink, text, length)) PutPad(sink, pad, padding);
  } else {
    if (PutPad(sink, pad, padding)) PutText(sink, text, length);
  }
  // The result comes from the overflow flag and not from the Put results, so a full fixed buffer
  // still counts as kFmtDone; only a sink that tried to grow and could not reports kFmtCut.
  return (sink.flags & kFmtSinkOverflow) ? kFmtCut : kFmtDone;
}

int32_t EmitNarrow(CAFmtSink& sink, const CAFmtArg& arg, const char* text, int32_t length, bool convert) {
  if (!text) return kFmtInvalid;
  if (convert && (arg.codec & kCodecKindMask)) {
    CATmpStrA wrapped(text, length);
    int32_t trimmed = wrapped.Length();
    if (length >= 1 && trimmed < 1) return kFmtInvalid;
    // Only the length is taken from the wrapper; the bytes written below still come from the
    // caller's text.
    length = trimmed;
  }
  return PadAndPut(sink, arg, text, length, PadCharacter(arg));
}

int32_t EmitWide(CAFmtSink& sink, const CAFmtArg& arg, const char16_t* text, int32_t length) {
  if (!text) return kFmtInvalid;
  // Without an encoding kind there is no conversion: PutText writes the low byte of each UTF-16
  // unit, so U+0141 comes out as 0x41.
  if (!(arg.codec & kCodecKindMask)) return PadAndPut(sink, arg, text, length, PadCharacter(arg));
  CATmpStrA converted(text, length, arg.codec);
  int32_t convertedLength = converted.Length();
  // A terminated text converts at least to its terminator: no block means the conversion failed.
  if (length >= 1 ? convertedLength < 1 : (length < 0 && !converted.text)) return kFmtInvalid;
  return PadAndPut(sink, arg, converted.text, convertedLength, PadCharacter(arg));
}

// Builds sign and digits in a scratch buffer and emits them as one text, so the width covers both.
// Callers pass mayBeNegative as false for the never-signed kind, which then gets no '-', ' ' or
// '+'.
int32_t EmitInteger(CAFmtSink& sink, const CAFmtArg& arg, uint64_t value, bool wide, bool mayBeNegative) {
  uint32_t base = (arg.flags & (kFmtHexLower | kFmtHexUpper)) ? 16 : 10;
  bool upper = (arg.flags & kFmtHexUpper) != 0;
  // Hexadecimal shows the stored bits and ignores the negative flag: an int32_t of -1 prints as
  // ffffffff.
  bool negative = mayBeNegative && base == 10 && (arg.flags & kFmtNegative);
  // The longest case is a 64-bit decimal: 20 digits, a sign and the terminator take 22 bytes.
  char scratch[32];
  int32_t prefix = 0;
  if (mayBeNegative && base == 10 && !negative) {
    if (arg.flags & kFmtSpaceSign)
      scratch[prefix++] = ' ';
    else if (arg.flags & kFmtPlusSign)
      scratch[prefix++] = '+';
  }
  int32_t size = static_cast<int32_t>(sizeof scratch) - prefix;
  int32_t digits = wide ? U64ToTextN(value, scratch + prefix, size, base, negative, upper)
                        : U32ToTextN(static_cast<uint32_t>(value), scratch + prefix, size, base, negative, upper);
  if (digits < 1) return kFmtNumberFailed;
  return EmitNarrow(sink, arg, scratch, prefix + digits, true);
}

// Works in two passes: the first prints a format such as "%.6f" from the precision and style, the
// second applies it to the value.
int32_t EmitFloating(CAFmtSink& sink, const CAFmtArg& arg, double value, int32_t precision) {
  // Spliced into the format, a negative precision would print as text ("%.-1f" gives -1f).
  if (precision < 0) return kFmtInvalid;
  const char* style;
  // These are the same low bits that mean hexadecimal and signedness for integers, so kFmtHexLower
  // on a floating-point record selects the 'e' style.
  switch (arg.flags & 0xF) {
    case kFmtStyleE:
      style = "e";
      break;
    case kFmtStyleUpperE:
      style = "E";
      break;
    case kFmtStyleG:
      style = "g";
      break;
    case kFmtStyleUpperG:
      style = "G";
      break;
    default:
      style = "f";
      break;
  }
  char format[10];
  FormatPrintfA(format, sizeof format, "%%.%d%s", precision, style);
  // The bounded printf leaves no terminator when its output fills the buffer, and the next call
  // reads format as a terminated string.
  format[sizeof format - 1] = 0;
  char text[32];
  int32_t length = FormatPrintfA(text, sizeof text, format, value);
  // Output longer than the 32 scratch bytes comes back negative and ends here: 1e40 in style 'f'
  // with precision 6 needs 48 characters and is refused, not cut.
  if (length < 1) return kFmtInvalid;
  // The text is not terminated when it fills the scratch buffer exactly: its length goes along.
  return EmitNarrow(sink, arg, text, length, false);
}

// Joins the two words that the 64-bit and double constructors split: low 1 and high 2 give
// 0x200000001.
uint64_t High(uint32_t low, int32_t high) { return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low; }

// The meaning of second and third depends on the kind, so each case must read the words as the
// matching constructor wrote them.
int32_t EmitArg(CAFmtSink& sink, const CAFmtArg& arg) {
  switch (arg.flags & kFmtKindMask) {
    case kFmtInt32:
      return EmitInteger(sink, arg, arg.value, false, true);
    case kFmtInt64:
      return EmitInteger(sink, arg, High(arg.value, arg.second), true, true);
    case kFmtUInt32:
      return EmitInteger(sink, arg, arg.value, false, false);
    case kFmtCharA: {
      char character = static_cast<char>(arg.value & 0xFF);
      // The address of a local is enough here, since the character is written to the sink before
      // the call returns.
      return EmitNarrow(sink, arg, &character, 1, true);
    }
    case kFmtCharW: {
      char16_t character = static_cast<char16_t>(arg.value & 0xFFFF);
      return EmitWide(sink, arg, &character, 1);
    }
    case kFmtTextA:
      return EmitNarrow(sink, arg, static_cast<const char*>(arg.pointer), arg.second, true);
    case kFmtTextW:
      return EmitWide(sink, arg, static_cast<const char16_t*>(arg.pointer), arg.second);
    case kFmtDouble: {
      uint64_t bits = High(arg.value, arg.second);
      double number;
      memcpy(&number, &bits, sizeof number);
      // A double fills value and second with its bits, so its precision is in third; a float needs
      // one word and keeps its precision in second.
      return EmitFloating(sink, arg, number, arg.third);
    }
    case kFmtFloat:
      return EmitFloating(sink, arg, static_cast<double>(arg.floatValue), arg.second);
    default:
      return kFmtUnknownKind;
  }
}
}  // namespace

CAFmtArg::CAFmtArg(int32_t number, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad)
    : width(ClampWidth(width)),
      flags(flags | kFmtInt32 | NegativeBit(flags, number < 0, true)),
      codec(codec),
      widePad(widePad),
      value(static_cast<uint32_t>(number)),
      second(0),
      third(0) {}

// Shares the kFmtInt32 kind with the signed constructor; the negative bit alone tells them apart
// when printed, which is what lets a signedness request work on an unsigned type. As that kind may
// be negative, ' ' and '+' prefixes apply as well.
CAFmtArg::CAFmtArg(uint32_t number, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad)
    : width(ClampWidth(width)),
      flags(flags | kFmtInt32 | NegativeBit(flags, static_cast<int32_t>(number) < 0, false)),
      codec(codec),
      widePad(widePad),
      value(number),
      second(0),
      third(0) {}

CAFmtArg::CAFmtArg(int64_t number, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad)
    : width(ClampWidth(width)),
      flags(flags | kFmtInt64 | NegativeBit(flags, number < 0, true)),
      codec(codec),
      widePad(widePad),
      value(static_cast<uint32_t>(number)),
      second(static_cast<int32_t>(static_cast<uint64_t>(number) >> 32)),
      third(0) {}

CAFmtArg::CAFmtArg(uint64_t number, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad)
    : width(ClampWidth(width)),
      flags(flags | kFmtInt64 | NegativeBit(flags, static_cast<int64_t>(number) < 0, false)),
      codec(codec),
      widePad(widePad),
      value(static_cast<uint32_t>(number)),
      second(static_cast<int32_t>(number >> 32)),
      third(0) {}

// Leaves out NegativeBit and uses a kind of its own, so a kFmtSigned request changes nothing:
// 0xFFFFFFFF prints as 4294967295.
CAFmtArg::CAFmtArg(CAFmtNeverSigned, uint32_t number, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad)
    : width(ClampWidth(width)),
      flags(flags | kFmtUInt32),
      codec(codec),
      widePad(widePad),
      value(number),
      second(0),
      third(0) {}

CAFmtArg::CAFmtArg(char character, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad)
    : width(ClampWidth(width)),
      flags(flags | kFmtCharA),
      codec(codec),
      widePad(widePad),
      value(static_cast<uint8_t>(character)),
      second(0),
      third(0) {}

CAFmtArg::CAFmtArg(char16_t character, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad)
    : width(ClampWidth(width)),
      flags(flags | kFmtCharW),
      codec(codec),
      widePad(widePad),
      value(character),
      second(0),
      third(0) {}

CAFmtArg::CAFmtArg(const char* text, int32_t length, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad)
    : width(ClampWidth(width)), flags(flags | kFmtTextA), codec(codec), widePad(widePad), second(length), third(0) {
  pointer = text;
}

CAFmtArg::CAFmtArg(const char16_t* text, int32_t length, int32_t width, uint32_t flags, TextCodec codec,
                   char16_t widePad)
    : width(ClampWidth(width)), flags(flags | kFmtTextW), codec(codec), widePad(widePad), second(length), third(0) {
  pointer = text;
}

CAFmtArg::CAFmtArg(double number, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad, int32_t precision)
    : width(ClampWidth(width)), flags(flags | kFmtDouble), codec(codec), widePad(widePad), third(precision) {
  uint64_t bits;
  memcpy(&bits, &number, sizeof bits);
  value = static_cast<uint32_t>(bits);
  second = static_cast<int32_t>(bits >> 32);
}

CAFmtArg::CAFmtArg(float number, int32_t width, uint32_t flags, TextCodec codec, char16_t widePad, int32_t precision)
    : width(ClampWidth(width)), flags(flags | kFmtFloat), codec(codec), widePad(widePad), second(precision), third(0) {
  floatValue = number;
}

CAFmtSink::~CAFmtSink() {
  // A caller's buffer lacks the owned flag until Grow replaces it, so it is not freed here.
  if ((flags & kFmtSinkOwned) && buffer) MemFree(buffer);
}

void CAFmtSink::Init(char* buffer_, int32_t capacity_, uint32_t flags_) {
  if (capacity_ >= 1 && buffer_) {
    buffer = buffer_;
    capacity = capacity_;
    position = 0;
    flags = flags_;
    return;
  }
  buffer = nullptr;
  capacity = 0;
  position = 0;
  flags = kFmtSinkGrowable | kFmtSinkOwned;
  // The result needs no check: after a failed allocation buffer is null, the first Put cannot
  // grow, and the loss is reported through kFmtSinkOverflow.
  Reserve(0);
}

// Sets buffer without releasing a previous one, so the sink must not own a block at this point.
// The lower limit of 2 leaves room for one character and a terminator.
bool CAFmtSink::Reserve(int32_t size) {
  if (size <= 0)
    size = kDefaultSinkSize;
  else if (size < 2)
    size = 2;
  else if (size > static_cast<int32_t>(kFmtSinkMaxCapacity))
    size = kFmtSinkMaxCapacity;
  buffer = static_cast<char*>(MemAlloc(static_cast<uint32_t>(size)));
  capacity = buffer ? size : 0;
  return buffer != nullptr;
}

bool CAFmtSink::Grow() {
  // Compared before doubling, so a capacity near 2^31 cannot wrap past the bound.
  if (!buffer || capacity < 1 || capacity > static_cast<int32_t>(kFmtSinkMaxCapacity / 2)) return false;
  const int32_t grown = capacity * 2;
  char* block;
  if (flags & kFmtSinkCallerBuffer) {
    // A heap block from the caller is reallocated and may move, after which the caller's old
    // pointer must not be used. Any other caller buffer is copied and left as it was, so the
    // finished text is then found only through the sink.
    if (flags & kFmtSinkCallerHeap) {
      block = static_cast<char*>(MemRealloc(buffer, static_cast<uint32_t>(grown)));
    } else {
      block = static_cast<char*>(MemAlloc(static_cast<uint32_t>(grown)));
      if (block) memcpy(block, buffer, static_cast<uint32_t>(capacity));
    }
    if (!block) return false;
    // From here on the block belongs to the sink: later growth takes the realloc branch and the
    // destructor frees it.
    flags = (flags & ~(kFmtSinkCallerBuffer | kFmtSinkCallerHeap)) | kFmtSinkGrowable | kFmtSinkOwned;
  } else {
    block = static_cast<char*>(MemRealloc(buffer, static_cast<uint32_t>(grown)));
    // The members are updated only after this test, because a failed realloc leaves the old block
    // valid and still in use.
    if (!block) return false;
  }
  buffer = block;
  capacity = grown;
  return true;
}

bool CAFmtSink::Put(char byte) {
  // With capacity 260 the positions 0 to 258 are written directly, and the 260th character
  // triggers growth. The 64-bit sum keeps position + 1 from overflowing.
  if (static_cast<int64_t>(position) + 1 >= capacity) {  // no room for the byte and a terminator
    // Pulls a position beyond the end back to the last byte, so that a write after growth lands
    // inside the block.
    if (position >= capacity) position = capacity < 1 ? 0 : capacity - 1;
    // A fixed buffer stops here without setting the overflow flag, which makes truncation silent.
    if (!(flags & (kFmtSinkGrowable | kFmtSinkCallerBuffer))) return false;
    if (!Grow()) {
      flags = (flags & ~kFmtSinkGrowable) | kFmtSinkOverflow;
      return false;
    }
  }
  buffer[position++] = byte;
  return true;
}

char* CAFmtSink::Detach(int32_t* length) {
  char* text = nullptr;
  int32_t written = 0;
  if (buffer && capacity > 0) {
    // Limits the length to capacity - 1 so that the terminator below stays inside the buffer.
    written = position < 0 ? 0 : position > capacity - 1 ? capacity - 1 : position;
    if (!(flags & kFmtSinkNoTerminator)) buffer[written] = 0;
    text = buffer;
    // Forgetting the buffer is what transfers ownership; otherwise the destructor could free the
    // block the caller now holds.
    buffer = nullptr;
    capacity = 0;
    position = 0;
    flags = kFmtSinkGrowable | kFmtSinkOwned;
  }
  if (length) *length = written;
  return text;
}

int32_t FormatPosCore(CAFmtSink& sink, const char* format, TextCodec, const CAFmtArg* const* args, int32_t count) {
  if (!format || (!args && count != 0)) return kFmtInvalid;
  int32_t status = kFmtDone;
  const char* p = format;
  // A full fixed buffer does not end this loop by itself: placeholders are still evaluated, and a
  // bad record among them still gives an error, until a literal character fails to be written.
  while (*p && status == kFmtDone && !(sink.flags & kFmtSinkOverflow)) {
    char c = *p++;
    if (c == '%') {
      // A lone '%' at the end of the format writes nothing.
      if (!*p) break;
      if (CharIsDigitA(*p)) {
        // A number beyond 32 bits stays at the largest value, so that it does not wrap into 1..count.
        uint32_t number = 0;
        // Takes as many digits as follow, so "%12" means record 12 and never record 1 followed by
        // a '2'.
        while (CharIsDigitA(*p)) {
          uint32_t digit = static_cast<uint32_t>(*p++ - '0');
          // The division tests for overflow beforehand: 429496729 followed by 5 gives 4294967295
          // exactly, followed by 6 it is held at that value. Since count is at most 2147483647, a
          // held number fails the range test below.
          number = number > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : number * 10 + digit;
        }
        if (number >= 1 && count > 0 && number <= static_cast<uint32_t>(count)) {
          const CAFmtArg* arg = args[number - 1];
          status = arg ? EmitArg(sink, *arg) : kFmtInvalid;
        }
        continue;
      }
      c = *p++;
    }
    if (!sink.Put(c)) break;
  }
  // A growable sink that lost characters reports it, whichever write hit the limit.
  if (status == kFmtDone && (sink.flags & kFmtSinkOverflow)) status = kFmtCut;
  return status;
}

// A usable buffer becomes a fixed sink and the text is cut to fit. Otherwise Init gives the sink a
// block of its own, the whole text is formatted there to learn its length, and the block is freed.
int32_t FormatPosA(char* buffer, int32_t capacity, const char* format, const CAFmtArg& arg) {
  CAFmtSink sink;
  sink.Init(buffer, capacity, 0);
  const CAFmtArg* args[1] = {&arg};
  int32_t status = FormatPosCore(sink, format, kCodecAnsi, args, 1);
  if (status != kFmtDone && status != kFmtCut) {
    // The caller's buffer holds an empty text rather than an unterminated part of the message.
    if (buffer && sink.buffer == buffer) buffer[0] = 0;
    return 0;
  }
  int32_t length = 0;
  char* text = sink.Detach(&length);
  // Detach ended the sink's ownership, so a block that is not the caller's buffer has to be freed
  // here.
  if (text && text != buffer) MemFree(text);
  return length < 0 ? 0 : length;
}

int32_t U32ToTextN(uint32_t value, char* buffer, int32_t size, uint32_t base, bool negative, bool upper) {
  return UToTextN(value, buffer, size, base, negative, upper);
}

int32_t U64ToTextN(uint64_t value, char* buffer, int32_t size, uint32_t base, bool negative, bool upper) {
  return UToTextN(value, buffer, size, base, negative, upper);
}

int32_t FormatPrintfVA(char* buffer, int32_t capacity, const char* format, va_list args) {
  // A capacity of 0 passes this test and goes on to the platform call; only a negative one is
  // refused.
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

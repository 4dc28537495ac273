// Null-tolerant string functions, character classes, conversions and their holders, numbers, hex and GUID text.
#include "base/str.h"

#include "base/mem.h"
#include "base/platform.h"
#include "base/utf8.h"

namespace {
// Provides text primitives for char and UTF-16 that accept null pointers, and builds conversions,
// number parsing and hex and GUID text on them. Shared templates do the work, and the public A and
// W functions pick the character type. Conversions use the library's own UTF-8 routines or the
// code-page table currently in use; the allocating forms measure first, then fill a block that the
// temporary string holders free. Hex and GUID routines send their bytes through a bounded writer,
// which refuses output beyond its capacity.
template <typename Char>
int32_t Length(const Char* text) {
  if (!text) return 0;
  const Char* p = text;
  while (*p) ++p;
  return static_cast<int32_t>(p - text);
}

template <typename Char>
int32_t BoundedLength(const Char* text, uint32_t limit) {
  if (!text) return 0;
  // The limit is tested before the character is read, so text without a terminator is fine as long
  // as limit characters are readable.
  uint32_t n = 0;
  while (n < limit && text[n]) ++n;
  return static_cast<int32_t>(n);
}

template <typename Char>
Char* Copy(Char* destination, const Char* source, int32_t capacity) {
  if (!destination || !source) return nullptr;
  if (capacity <= 0) return destination;
  int32_t n = 0;
  // One place is kept for the terminator: with capacity 4, "abcdef" is copied as "abc" and a zero.
  while (n < capacity - 1 && source[n]) {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = 0;
  return destination;
}

// Characters of type Unit compared as that type.
template <typename Unit, typename Char>
int Compare(const Char* a, const Char* b, uint32_t count) {
  // A null argument counts as different, even when both are null, so this 1 says nothing about
  // order.
  if (!a || !b) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    // The cast decides the order: as signed char, byte 0xE9 is -23 and sorts before 'A'; UTF-16
    // units compare unsigned.
    Unit ca = static_cast<Unit>(a[i]);
    Unit cb = static_cast<Unit>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

template <typename Unit, typename Char>
const Char* Find(const Char* text, const Char* pattern) {
  if (!text || !pattern) return nullptr;
  if (!*pattern) return text;
  const Char* rest = pattern + 1;
  uint32_t restLength = static_cast<uint32_t>(Length(rest));
  for (const Char* p = text; *p; ++p) {
    // Near the end of text, Compare meets the terminator, finds it unequal to the pattern's next
    // character and stops, so nothing past the end is read.
    if (*p == *pattern && Compare<Unit>(p + 1, rest, restLength) == 0) return p;
  }
  return nullptr;
}

uint32_t SystemCodePage(TextCodec codec) {
  // Returns the actual page number, not the constants 0 or 1, so that CodePageCallOf can recognise
  // pages such as 65001 that need special arguments.
  return CodePageApi().activeCodePage((codec & kCodecKindMask) == kCodecOem ? kCodePageOem : kCodePageAnsi);
}

// Null means the platform's table. The pointer is read and written without a lock.
const CWCodePageApi* g_codePageApi;

template <typename Char>
int32_t CopyWhole(Char* destination, const Char* source, int32_t capacity, int32_t (*whole)(const Char*, uint32_t)) {
  if (!destination || !source || capacity <= 0) return 0;
  // The measuring function gets one less than the capacity, which leaves room for the terminator.
  // The returned count excludes it.
  int32_t count = whole(source, static_cast<uint32_t>(capacity - 1));
  for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
  destination[count] = 0;
  return count;
}

bool IsUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Whether each byte value is a lead byte of the code page (GetCPInfo's ranges); false when it has none.
bool LeadBytes(const CWCodePageApi& api, uint32_t codePage, bool lead[256]) {
  uint32_t maxCharSize = 1;
  uint8_t ranges[12] = {0};
  // Only double-byte pages qualify. For others the caller keeps its plain cut.
  if (!api.codePageInfo(codePage, &maxCharSize, ranges) || maxCharSize != 2) return false;
  for (int b = 0; b < 256; ++b) lead[b] = false;
  bool any = false;
  for (int i = 0; i + 1 < 12 && (ranges[i] || ranges[i + 1]); i += 2) {
    // The counter is an int because a range may end at 0xFF, where an 8-bit counter would wrap and
    // loop forever.
    for (int b = ranges[i]; b <= ranges[i + 1]; ++b) lead[b] = any = true;
  }
  return any;
}

bool IsUtf8(TextCodec codec) { return (codec & kCodecKindMask) == kCodecUtf8; }

// Both allocating conversions: Unit is the result's unit, Source the source's.
template <typename Unit, typename Source, typename Convert>
Unit* ConvDup(const Source* source, int32_t sourceLength, int32_t* sizeOut, int32_t maxLength, Convert convert) {
  if (!source) return nullptr;
  if (maxLength >= 0) {
    // Scanning one past the maximum is enough to see that text is too long: with a maximum of 5,
    // "abc" gives 3, while "abcdefgh" gives 6 and is clipped to 5 below.
    if (sourceLength < 0) sourceLength = BoundedLength(source, static_cast<uint32_t>(maxLength) + 1);
    if (sourceLength >= maxLength) sourceLength = maxLength;
  }
  // The first pass only measures. A negative sourceLength with no maximum reaches the converter
  // unchanged, which then finds the end itself.
  int32_t needed = convert(source, sourceLength, nullptr, 0);
  if (needed < 1) return nullptr;
  // Computed in 64 bits so that the extra unit and the multiplication cannot wrap before the size
  // is narrowed for MemAlloc.
  uint64_t bytes = (static_cast<uint64_t>(needed) + 1) * sizeof(Unit);
  if (bytes > UINT32_MAX) return nullptr;
  Unit* block = static_cast<Unit*>(MemAlloc(static_cast<uint32_t>(bytes)));
  if (!block) return nullptr;
  int32_t written = convert(source, sourceLength, block, needed + 1);
  if (written < 0) {
    MemFree(block);
    return nullptr;
  }
  int32_t size;
  // The size includes one terminator whether or not the converter wrote it. "abc" with length 3
  // writes 3 units, gets a zero appended and has size 4; with length -1 the system converter
  // writes 4 units including the zero, and the size is again 4.
  if (written >= 1 && block[written - 1] == 0) {
    size = written;
  } else if (written < needed + 1) {
    block[written] = 0;
    size = written + 1;
  } else {
    block[needed] = 0;
    size = written;
  }
  if (sizeOut) *sizeOut = size;
  return block;
}

template <typename Holder>
int32_t HolderSize(Holder& holder) {
  // A negative size means not yet measured. The result is cached, so later changes to the text are
  // not noticed.
  if (holder.size < 0) holder.size = holder.text ? Length(holder.text) + 1 : 0;
  return holder.size;
}

template <typename Holder>
int32_t HolderLength(Holder& holder) {
  if (holder.length < 0) {
    int32_t n = holder.text ? HolderSize(holder) : 0;  // a null text has no characters, whatever size it was given
    while (n > 0 && holder.text[n - 1] == 0) --n;
    holder.length = n;
  }
  return holder.length;
}

// Bytes per dash-separated group, 16 in total. In text that makes 32 hex digits and 4 dashes, 36
// characters.
const int kGuidGroupBytes[5] = {4, 2, 2, 2, 6};
}  // namespace

int32_t StrLenA(const char* text) { return Length(text); }
int32_t StrLenW(const char16_t* text) { return Length(text); }
int32_t StrNLenA(const char* text, uint32_t limit) { return BoundedLength(text, limit); }
int32_t StrNLenW(const char16_t* text, uint32_t limit) { return BoundedLength(text, limit); }
char* StrCopyA(char* destination, const char* source, int32_t capacity) { return Copy(destination, source, capacity); }
char16_t* StrCopyW(char16_t* destination, const char16_t* source, int32_t capacity) {
  return Copy(destination, source, capacity);
}

char* StrCatA(char* destination, const char* source, int32_t capacity) {
  if (!destination || !source) return nullptr;
  if (capacity <= 0) return destination;
  // Capacity is that of the whole destination, not the space left. With capacity 8 and "abcde"
  // present, 3 places remain, so appending "xyz" adds "xy" and the terminator.
  int32_t used = BoundedLength(destination, static_cast<uint32_t>(capacity));
  // No terminator was found within the capacity, so the destination is left as it is.
  if (used >= capacity) return destination;
  Copy(destination + used, source, capacity - used);
  return destination;
}

int StrNCmpA(const char* a, const char* b, uint32_t count) { return Compare<signed char>(a, b, count); }
int StrNCmpW(const char16_t* a, const char16_t* b, uint32_t count) { return Compare<uint16_t>(a, b, count); }
const char* StrStrA(const char* text, const char* pattern) { return Find<signed char>(text, pattern); }
const char16_t* StrStrW(const char16_t* text, const char16_t* pattern) { return Find<uint16_t>(text, pattern); }

char CharToUpperA(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char CharToLowerA(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char16_t CharToLowerW(char16_t c) {
  // The runs of c's page in order, each placed after the one before it, up to the first that ends
  // at or after c: whether it holds c.
  const uint32_t low = c & 0xFF;
  const uint8_t* page = kLowerPageRuns + (c >> 8);
  uint32_t after = 0;  // the low byte after the previous run
  for (uint32_t k = page[0]; k < page[1]; ++k) {
    const CALowerRun& run = kLowerRuns[k];
    const uint32_t start = after + run.gap;
    if (low < start) break;
    const uint32_t everySecond = run.span >> 7, last = start + ((run.span & 0x7Fu) << everySecond);
    if (low <= last) return (low - start) & everySecond ? c : static_cast<char16_t>(c + run.delta);
    after = last + 1;
  }
  return c;
}

bool CharIsDigitA(char c) { return c >= '0' && c <= '9'; }
bool CharIsAlnumA(char c) { return CharIsDigitA(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool CharIsBlankA(char c) { return CharIsSpaceOrTabA(c) || c == '\n' || c == '\r'; }
bool CharIsSpaceOrTabA(char c) { return c == ' ' || c == '\t'; }

const CWCodePageApi& CodePageApi() { return g_codePageApi ? *g_codePageApi : PlatformCodePageApi(); }

const CWCodePageApi* SetCodePageApi(const CWCodePageApi* api) {
  const CWCodePageApi* previous = g_codePageApi;
  g_codePageApi = api;
  return previous;
}

CACodePageCall CodePageCallOf(uint32_t codePage, uint32_t flags) {
  const uint32_t kInvalidCharFlags = 0x08 | 0x80;  // MB_ERR_INVALID_CHARS, WC_ERR_INVALID_CHARS
  bool ownTables = codePage == 42 || (codePage >= 50220 && codePage <= 50229) || codePage == 52936 ||
                   codePage == 54936 || (codePage >= 57002 && codePage <= 57011);
  bool unicode = codePage == kCodePageUtf7 || codePage == kCodePageUtf8;
  // These pages reject the ordinary flags. If the ANSI page is UTF-8, kPrecomposed (1) masked with
  // 0x88 becomes 0 and the call is accepted.
  if (ownTables || unicode) flags &= kInvalidCharFlags;
  // For UTF-7 and UTF-8 the system requires null for both the default character and the
  // used-default pointer.
  return CACodePageCall{flags, !unicode};
}

int32_t ConvToWide(const char* source, int32_t sourceLength, char16_t* destination, int32_t capacity, TextCodec codec) {
  if (IsUtf8(codec)) return Utf8Decode(source, sourceLength, destination, capacity, codec);
  // A null destination is allowed with capacity 0, which is how ConvDup asks for the needed size.
  if (!source || (!destination && capacity > 0)) return 0;
  const uint32_t kPrecomposed = 1, kComposite = 2;
  const CWCodePageApi& api = CodePageApi();
  const uint32_t codePage = SystemCodePage(codec);
  CACodePageCall call = CodePageCallOf(codePage, (codec & kCodecComposite) ? kComposite : kPrecomposed);
  return api.multiByteToWide(codePage, call.flags, source, sourceLength, destination, capacity);
}

int32_t ConvToNarrow(const char16_t* source, int32_t sourceLength, char* destination, int32_t capacity,
                     TextCodec codec) {
  if (IsUtf8(codec)) return Utf8Encode(source, sourceLength, destination, capacity, codec);
  if (!source || (!destination && capacity > 0)) return 0;
  const uint32_t kCompositeCheck = 0x200, kNoBestFit = 0x400;
  // The low byte of codec carries the replacement character; zero selects a space.
  char replacement[2] = {static_cast<char>(codec & 0xFF), 0};
  if (!replacement[0]) replacement[0] = ' ';
  const CWCodePageApi& api = CodePageApi();
  const uint32_t codePage = SystemCodePage(codec);
  uint32_t flags = (codec & kCodecComposite) ? kCompositeCheck : 0;
  if (codec & kCodecNoBestFit) flags |= kNoBestFit;
  CACodePageCall call = CodePageCallOf(codePage, flags);
  int32_t usedDefault = 0;  // requested, not consulted
  const char* defaultChar = call.withDefault ? replacement : nullptr;
  int32_t* used = call.withDefault ? &usedDefault : nullptr;
  int32_t result =
      api.wideToMultiByte(codePage, call.flags, source, sourceLength, destination, capacity, defaultChar, used);
  // A system older than the flag converts without it.
  if (result == 0 && (call.flags & kNoBestFit) && api.lastError() == kErrorInvalidFlags) {
    result = api.wideToMultiByte(codePage, call.flags & ~kNoBestFit, source, sourceLength, destination, capacity,
                                 defaultChar, used);
  }
  return result;
}

int32_t StrWholeLengthA(const char* text, uint32_t limit) {
  int32_t length = StrNLenA(text, limit);
  // Reads the character at the limit, so text must be readable there unless it ends earlier.
  if (!text || text[length] == 0) return length;  // nothing cut
  const CWCodePageApi& api = CodePageApi();
  const uint32_t codePage = api.activeCodePage(kCodePageAnsi);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  if (codePage == kCodePageUtf8) {
    // Back to the first byte of the sequence the cut falls into (a sequence has at most four).
    int32_t start = length;
    while (start > 0 && length - start < 3 && IsUtf8Continuation(bytes[start])) --start;
    // Cutting the bytes 61 C3 A9 at 2 lands on A9, steps back to C3 and returns 1. If three steps
    // back still find a continuation byte, the text is malformed and the plain cut stands.
    return IsUtf8Continuation(bytes[start]) ? length : start;
  }
  bool lead[256];
  if (!LeadBytes(api, codePage, lead)) return length;
  // Characters are found from the start: a trail byte may look like a lead byte.
  int32_t at = 0;
  while (at < length) {
    // A lead byte directly before the terminator counts as one byte, so the walk does not step
    // over the end.
    int32_t step = lead[bytes[at]] && bytes[at + 1] ? 2 : 1;
    // With 0x81 as a lead byte, 41 81 40 cut at 2 stops here at 1, since the pair would end at 3.
    if (at + step > length) break;
    at += step;
  }
  return at;
}

int32_t StrWholeLengthW(const char16_t* text, uint32_t limit) {
  // Null text gives 0, and the test for count > 0 below then keeps it from being dereferenced.
  int32_t count = StrNLenW(text, limit);
  // A pair cut in two would leave a lone half that later conversions turn into a replacement.
  if (count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF && text[count] >= 0xDC00 &&
      text[count] <= 0xDFFF) {
    --count;
  }
  return count;
}

int32_t StrCopyWholeA(char* destination, const char* source, int32_t capacity) {
  return CopyWhole(destination, source, capacity, StrWholeLengthA);
}
int32_t StrCopyWholeW(char16_t* destination, const char16_t* source, int32_t capacity) {
  return CopyWhole(destination, source, capacity, StrWholeLengthW);
}

char16_t* ConvDupWide(const char* source, int32_t sourceLength, TextCodec codec, int32_t* sizeOut, uint32_t,
                      int32_t maxLength) {
  return ConvDup<char16_t>(
      source, sourceLength, sizeOut, maxLength,
      [codec](const char* s, int32_t n, char16_t* d, int32_t c) { return ConvToWide(s, n, d, c, codec); });
}

char* ConvDupNarrow(const char16_t* source, int32_t sourceLength, TextCodec codec, int32_t* sizeOut, uint32_t,
                    int32_t maxLength) {
  return ConvDup<char>(
      source, sourceLength, sizeOut, maxLength,
      [codec](const char16_t* s, int32_t n, char* d, int32_t c) { return ConvToNarrow(s, n, d, c, codec); });
}

CATmpStrA::CATmpStrA(const char16_t* source, int32_t sourceLength, TextCodec codec, uint32_t reserved,
                     int32_t maxLength)
    : text(nullptr), size(-1), length(-1), owned(1) {
  // A failed conversion leaves size at -1, since ConvDup writes it only on success; Size() then
  // reports 0 for the null text.
  text = ConvDupNarrow(source, sourceLength, codec, &size, reserved, maxLength);
}
CATmpStrA::CATmpStrA(const char* borrowed, int32_t borrowedSize)
    : text(const_cast<char*>(borrowed)), size(borrowedSize), length(-1), owned(0) {}
CATmpStrA::~CATmpStrA() {
  if (owned && text) MemFree(text);
}
int32_t CATmpStrA::Size() { return HolderSize(*this); }
int32_t CATmpStrA::Length() { return HolderLength(*this); }

CATmpStrW::CATmpStrW(const char* source, int32_t sourceLength, TextCodec codec, uint32_t reserved, int32_t maxLength)
    : text(nullptr), size(-1), length(-1), owned(1) {
  text = ConvDupWide(source, sourceLength, codec, &size, reserved, maxLength);
}
CATmpStrW::CATmpStrW(const char16_t* borrowed, int32_t borrowedSize)
    : text(const_cast<char16_t*>(borrowed)), size(borrowedSize), length(-1), owned(0) {}
CATmpStrW::~CATmpStrW() {
  if (owned && text) MemFree(text);
}
int32_t CATmpStrW::Size() { return HolderSize(*this); }
int32_t CATmpStrW::Length() { return HolderLength(*this); }

namespace {
// Counts one character against the maximum; false when the maximum ends the parse.
inline bool TakeChar(int32_t& maxChars) {
  // Zero ends the parse; a negative maximum is not counted down and so means no limit.
  if (maxChars == 0) return false;
  if (maxChars > 0) --maxChars;
  return true;
}
}  // namespace

uint64_t ParseDecU64(const char* text, int32_t maxChars, uint8_t* success) {
  if (success) *success = 0;
  if (!text) return 0;
  uint64_t value = 0;
  // The success pointer also selects the mode. With it, "1,234" stops at the comma and returns 1
  // with success 0; without it, non-digits are skipped and the result is 1234. Values too large
  // wrap modulo 2^64.
  for (const char* p = text; *p && TakeChar(maxChars); ++p) {
    if (CharIsDigitA(*p)) {
      value = value * 10 + static_cast<uint64_t>(*p - '0');
      if (success) *success = 1;
    } else if (success) {
      *success = 0;
      break;
    }
  }
  return value;
}

int64_t ParseDecI64(const char* text, int32_t maxChars, uint8_t* success) {
  if (success) *success = 0;
  if (!text) return 0;
  bool negative = false;
  // The sign uses up one of maxChars. A lone "-" leaves success at 0, because no digit follows.
  if (*text == '-' && TakeChar(maxChars)) {
    negative = true;
    ++text;
  }
  uint64_t magnitude = ParseDecU64(text, maxChars, success);
  // Negating as unsigned avoids signed overflow: a magnitude of 2^63 becomes the smallest int64_t.
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

uint64_t ParseHexU64(const char* text, int32_t maxChars) {
  if (!text) return 0;
  uint64_t value = 0;
  for (const char* p = text; *p && TakeChar(maxChars); ++p) {
    uint8_t byte = static_cast<uint8_t>(*p);
    uint32_t digit = byte < 0x80 ? HexDigitValue(byte) : 0xFF;
    // Characters that are not hex digits are skipped but still count against maxChars, so "0x1F"
    // gives 0x1F after four characters. Beyond 16 digits, the earliest ones are shifted out.
    if ((digit & 0xFF) != 0xFF) value = (value << 4) | digit;
  }
  return value;
}

uint32_t HexDigitValue(char16_t unit) {
  if (unit >= '0' && unit <= '9') return unit - '0';
  if (unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
  if (unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
  return 0xFF;
}

// The caller must supply enough room, as no size is passed: base 2 can need 64 digits, a sign and
// a terminator, 66 bytes.
char* U64ToText(uint64_t value, char* buffer, uint32_t base, bool negative) {
  if (!buffer) return nullptr;
  if (base < 2 || base > 36) {
    buffer[0] = 0;
    return buffer;
  }
  char* p = buffer;
  if (negative) {
    *p++ = '-';
    // The value arrives as a two's complement pattern, and unsigned negation recovers its
    // magnitude, including that of the smallest int64_t.
    value = 0 - value;
  }
  char* digits = p;
  do {
    // Digits come out lowest first and are reversed below. The loop body runs once even for 0,
    // which gives "0".
    uint32_t digit = static_cast<uint32_t>(value % base);
    *p++ = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value);
  *p = 0;
  // Reversal starts after any minus sign, which keeps its place in front.
  for (char* q = p - 1; digits < q; ++digits, --q) {
    char swap = *digits;
    *digits = *q;
    *q = swap;
  }
  return buffer;
}

char* I64ToText(int64_t value, char* buffer, uint32_t base) {
  // Only base 10 shows a sign; -1 in base 16 becomes sixteen f digits.
  return U64ToText(static_cast<uint64_t>(value), buffer, base, base == 10 && value < 0);
}

uint8_t HexCharOf(uint32_t value, bool upper) {
  if (value < 10) return static_cast<uint8_t>('0' + value);
  if (value < 16) return static_cast<uint8_t>((upper ? 'A' : 'a') + value - 10);
  return 255;
}

uint8_t HexValueOf(char c) {
  uint32_t value = HexDigitValue(static_cast<uint8_t>(c));
  return static_cast<uint8_t>(value);
}

bool CAByteWriter::Put(uint8_t byte) {
  // A refused byte leaves position unchanged, so it still tells how much was written.
  if (!buffer || position >= capacity) return false;
  buffer[position++] = byte;
  return true;
}

bool HexToBytes(const char* text, int32_t length, CAByteWriter& writer, bool strict) {
  if (!text) return false;
  if (length < 0) length = StrLenA(text);
  if (length == 0) return false;
  uint32_t accumulator = 0;
  bool half = false;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t value = HexValueOf(text[i]);
    if (value == 255) {
      if (strict) return false;
      // The pending half byte survives a skipped character, so "4 a" still yields 0x4A when not
      // strict.
      continue;
    }
    // For "4a" this goes from 4 to 4 * 16 + 10 = 74, and the byte is written on the second digit.
    accumulator = accumulator * 16 + value;
    if (half && !writer.Put(static_cast<uint8_t>(accumulator))) return false;
    if (half) accumulator = 0;
    half = !half;
  }
  return true;
}

bool BytesToHex(const uint8_t* bytes, uint32_t count, CAByteWriter& writer, bool upper) {
  if (!bytes) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // Writes two characters per byte and no terminator; GuidToText adds its own.
    if (!writer.Put(HexCharOf(bytes[i] >> 4, upper)) || !writer.Put(HexCharOf(bytes[i] & 15, upper))) return false;
  }
  return true;
}

bool GuidFromText(uint8_t* guid16, const char* text, int32_t length, int layout) {
  if (!guid16 || !text) return false;
  if (length < 0) length = StrLenA(text);
  // Text beyond the first 36 characters is ignored. A leading brace fails as a non-hex character
  // in the strict parse.
  if (length < 36) return false;
  CAByteWriter writer{guid16, 16, 0};
  int32_t at = 0;
  for (int group = 0; group < 5; ++group) {
    int32_t chars = kGuidGroupBytes[group] * 2;
    if (layout == kGuidWindows && group < 3) {
      // The Windows layout stores the first three groups little-endian, so the digit pairs are
      // read from last to first: "00112233" is stored as 33 22 11 00.
      for (int32_t pair = chars - 2; pair >= 0; pair -= 2) {
        if (!HexToBytes(text + at + pair, 2, writer, true)) return false;
      }
    } else if (!HexToBytes(text + at, chars, writer, true)) {
      return false;
    }
    at += chars;
    if (group < 4) {
      if (text[at] != '-' || at + 1 >= length) return false;
      ++at;
    }
  }
  return true;
}

bool GuidToText(const uint8_t* guid16, char* destination, int32_t destinationSize, int layout) {
  if (!destination) return false;
  // Emptied before the other checks, so that a refused call leaves an empty string wherever there
  // is room for one.
  if (destinationSize > 0) destination[0] = 0;
  if (destinationSize < 37 || !guid16) return false;
  // At least 37 bytes are known to be available, exactly 36 characters and the terminator, so the
  // writes below cannot run out of room and their results are not checked.
  CAByteWriter writer{reinterpret_cast<uint8_t*>(destination), static_cast<uint32_t>(destinationSize), 0};
  int32_t at = 0;
  for (int group = 0; group < 5; ++group) {
    int32_t bytes = kGuidGroupBytes[group];
    if (layout == kGuidWindows && group < 3) {
      // Mirrors GuidFromText: the bytes of the first three groups are read backwards, turning 33
      // 22 11 00 into "00112233".
      for (int32_t k = bytes - 1; k >= 0; --k) BytesToHex(guid16 + at + k, 1, writer, false);
    } else {
      BytesToHex(guid16 + at, static_cast<uint32_t>(bytes), writer, false);
    }
    at += bytes;
    if (group < 4) writer.Put('-');
  }
  writer.Put(0);
  return true;
}

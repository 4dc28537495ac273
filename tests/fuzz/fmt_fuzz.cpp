// The positional formatter on fuzzed formats, records and sinks against a plain model; FormatPosA; the bounded integer printers.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/fmt.h"
#include "base/mem.h"
#include "base/str.h"

namespace {

// Input layout (missing bytes read as 0):
//   0      entry (bits 0-1: 0/1 FormatPosCore, 2 FormatPosA, 3 integer printers), the rest by entry
// FormatPosCore:
//   0      bits 2-4 sink kind, bit 5 null format, bits 6-7 heap fault mode (0 none, 1 once, 2 from then on)
//   1      fault countdown, 2-3 capacity of a caller's buffer
//   4      bits 0-3 record count (at most kMaxRecords), bits 4-6 how the records are passed
//   then   kRecordBytes per record, the format up to a 0 byte, and the pool the texts come from
// FormatPosA:
//   0      bits 2-4 buffer mode, bits 6-7 fault mode; 1 fault countdown; 2 capacity; one record, format, pool
// Integer printers:
//   1      base, 2 size, 3 bit 0 negative, bit 1 upper, bit 2 64-bit, bit 3 null buffer; 4-11 the value
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
};

const int kMaxRecords = 9;
const int64_t kUnlimited = INT64_MAX;
// Inputs whose whole output would be longer are skipped: megabytes of padding find nothing more
// than 64 KiB do (eight doublings of a growable sink), and would slow every run down.
const size_t kMaxOutput = 1 << 16;
const int32_t kTooLong = -1;

// ---- the model

struct Piece {
  int32_t status;
  std::string text;
};

char ModelPad(const CAFmtArg& arg) {
  char narrow = static_cast<char>(arg.codec & 0xFF);
  if (narrow) return narrow;
  char16_t wide = static_cast<char16_t>(arg.widePad);
  if (!wide) return (arg.flags & kFmtZeroPad) ? '0' : ' ';
  if (!(arg.codec & kCodecKindMask)) return static_cast<char>(wide & 0xFF);
  // The pad character converted by the record's codec when that gives exactly one byte.
  char converted[8];
  return ConvToNarrow(&wide, 1, converted, sizeof converted, arg.codec) == 1 ? converted[0] : ' ';
}

Piece Padded(const CAFmtArg& arg, const std::string& text) {
  std::string padding;
  if (arg.width > static_cast<int64_t>(text.size())) padding.assign(arg.width - text.size(), ModelPad(arg));
  return {kFmtDone, (arg.flags & kFmtLeft) ? text + padding : padding + text};
}

std::string TrimTrailingNuls(std::string text) {
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

// Narrow text: as given without a codec kind; with one, trailing NULs are dropped, and a text of
// NULs only is a failed conversion.
Piece ModelNarrow(const CAFmtArg& arg, const char* text, int32_t length, bool convert) {
  if (!text) return {kFmtInvalid, ""};
  std::string bytes = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
  if (convert && (arg.codec & kCodecKindMask)) {
    bytes = TrimTrailingNuls(bytes);
    if (length >= 1 && bytes.empty()) return {kFmtInvalid, ""};
  }
  return Padded(arg, bytes);
}

// UTF-16 text: low bytes without a codec kind, else converted by the codec with trailing NULs
// dropped; a failed or empty conversion of a non-empty text is invalid.
Piece ModelWide(const CAFmtArg& arg, const char16_t* text, int32_t length) {
  if (!text) return {kFmtInvalid, ""};
  std::string bytes;
  if (!(arg.codec & kCodecKindMask)) {
    int32_t n = length;
    if (n < 0) {
      n = 0;
      while (text[n]) ++n;
    }
    for (int32_t i = 0; i < n; ++i) bytes += static_cast<char>(text[i] & 0xFF);
    return Padded(arg, bytes);
  }
  int32_t needed = ConvToNarrow(text, length, nullptr, 0, arg.codec);
  if (needed < 1) return length == 0 ? Padded(arg, "") : Piece{kFmtInvalid, ""};
  std::vector<char> converted(static_cast<size_t>(needed) + 1);
  int32_t written = ConvToNarrow(text, length, converted.data(), needed + 1, arg.codec);
  if (written < 0) return {kFmtInvalid, ""};
  bytes = TrimTrailingNuls(std::string(converted.data(), static_cast<size_t>(written)));
  if (length >= 1 && bytes.empty()) return {kFmtInvalid, ""};
  return Padded(arg, bytes);
}

Piece ModelInteger(const CAFmtArg& arg, uint64_t value, bool wide, bool mayBeNegative) {
  bool hex = (arg.flags & (kFmtHexLower | kFmtHexUpper)) != 0;
  bool negative = mayBeNegative && !hex && (arg.flags & kFmtNegative);
  std::string text;
  if (mayBeNegative && !hex && !negative) {
    if (arg.flags & kFmtSpaceSign)
      text += ' ';
    else if (arg.flags & kFmtPlusSign)
      text += '+';
  }
  uint64_t magnitude = wide ? value : static_cast<uint32_t>(value);
  if (negative) {
    text += '-';
    magnitude = wide ? 0 - magnitude : static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
  }
  char digits[32];
  snprintf(digits, sizeof digits, !hex ? "%llu" : (arg.flags & kFmtHexUpper) ? "%llX" : "%llx",
           static_cast<unsigned long long>(magnitude));
  text += digits;
  return ModelNarrow(arg, text.data(), static_cast<int32_t>(text.size()), true);
}

Piece ModelFloating(const CAFmtArg& arg, double value, int32_t precision) {
  if (precision < 0) return {kFmtInvalid, ""};
  // The conversion "%.<precision><style>" has nine characters at most: a longer one is cut and fails.
  if (precision > 999999) return {kFmtInvalid, ""};
  const char* format;
  switch (arg.flags & 0xF) {
    case kFmtStyleE:
      format = "%.*e";
      break;
    case kFmtStyleUpperE:
      format = "%.*E";
      break;
    case kFmtStyleG:
      format = "%.*g";
      break;
    case kFmtStyleUpperG:
      format = "%.*G";
      break;
    default:
      format = "%.*f";
      break;
  }
  // The text must fit 32 characters, a terminator not needed.
  char text[32];
  int32_t length = FormatPrintfA(text, sizeof text, format, precision, value);
  if (length < 1) return {kFmtInvalid, ""};
  return ModelNarrow(arg, text, length, false);
}

uint64_t Halves(uint32_t low, int32_t high) { return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low; }

Piece ModelArg(const CAFmtArg& arg) {
  switch (arg.flags & kFmtKindMask) {
    case kFmtInt32:
      return ModelInteger(arg, arg.value, false, true);
    case kFmtInt64:
      return ModelInteger(arg, Halves(arg.value, arg.second), true, true);
    case kFmtUInt32:
      return ModelInteger(arg, arg.value, false, false);
    case kFmtCharA: {
      char character = static_cast<char>(arg.value & 0xFF);
      return ModelNarrow(arg, &character, 1, true);
    }
    case kFmtCharW: {
      char16_t character = static_cast<char16_t>(arg.value & 0xFFFF);
      return ModelWide(arg, &character, 1);
    }
    case kFmtTextA:
      return ModelNarrow(arg, static_cast<const char*>(arg.pointer), arg.second, true);
    case kFmtTextW:
      return ModelWide(arg, static_cast<const char16_t*>(arg.pointer), arg.second);
    case kFmtDouble: {
      uint64_t bits = Halves(arg.value, arg.second);
      double number;
      memcpy(&number, &bits, sizeof number);
      return ModelFloating(arg, number, arg.third);
    }
    case kFmtFloat:
      return ModelFloating(arg, static_cast<double>(arg.floatValue), arg.second);
    default:
      return {kFmtUnknownKind, ""};
  }
}

// The walk over the format with a sink that keeps `limit` characters (a fixed buffer keeps
// capacity - 1): the first failing record ends it with its status; a literal character that does
// not fit ends it too, while records after a full sink are still evaluated.
// Each record's piece is worked out once (the conversions are slow) and kept in memo.
struct Memo {
  std::vector<Piece> pieces;
  std::vector<bool> known;
};

Piece ModelFormat(const char* format, const CAFmtArg* const* args, int32_t count, int64_t limit, Memo& memo) {
  if (!format || (!args && count != 0)) return {kFmtInvalid, ""};
  if (count > 0 && memo.known.size() < static_cast<size_t>(count)) {
    memo.pieces.resize(static_cast<size_t>(count));
    memo.known.resize(static_cast<size_t>(count), false);
  }
  std::string out;
  for (const char* p = format; *p;) {
    char c = *p++;
    if (c == '%') {
      if (!*p) break;
      if (*p >= '0' && *p <= '9') {
        // The whole run of digits is the number; any number outside 1..count writes nothing.
        uint64_t number = 0;
        while (*p >= '0' && *p <= '9') {
          if (number <= 0xFFFFFFFFu) number = number * 10 + static_cast<uint64_t>(*p - '0');
          ++p;
        }
        if (number >= 1 && count > 0 && number <= static_cast<uint64_t>(count)) {
          const size_t index = static_cast<size_t>(number - 1);
          if (!memo.known[index]) {
            memo.pieces[index] = args[index] ? ModelArg(*args[index]) : Piece{kFmtInvalid, ""};
            memo.known[index] = true;
          }
          const Piece& piece = memo.pieces[index];
          if (piece.status != kFmtDone) return {piece.status, out};
          if (out.size() + piece.text.size() > kMaxOutput) return {kTooLong, ""};
          for (char k : piece.text) {
            if (static_cast<int64_t>(out.size()) >= limit) break;
            out += k;
          }
        }
        continue;
      }
      c = *p++;
    }
    if (static_cast<int64_t>(out.size()) >= limit) break;
    out += c;
  }
  return {kFmtDone, out};
}

bool IsPrefix(const std::string& prefix, const std::string& text) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// ---- fuzzed records

// Texts get blocks of their own that end with them: exactly the given length, or the text and
// its terminator when the length asks for one, so that any read outside is a heap overflow.
struct Blocks {
  std::vector<void*> owned;
  ~Blocks() {
    for (void* block : owned) free(block);
  }
  void* Copy(const void* data, size_t bytes) {
    void* block = malloc(bytes ? bytes : 1);
    if (!block) abort();
    if (bytes) memcpy(block, data, bytes);
    owned.push_back(block);
    return block;
  }
};

// The text pool: the input's last bytes, as narrow text and as little-endian UTF-16 units.
struct Pool {
  std::vector<char> narrow;
  std::vector<char16_t> wide;
};

// A text length from a selector: terminated (-1, or another negative value, which also asks for
// the terminator), the whole rest of the pool, a part of it, or 0.
int32_t TextLength(uint32_t selector, int32_t available, bool* terminated) {
  *terminated = false;
  switch (selector & 7) {
    case 0:
    case 1:
      *terminated = true;
      return -1;
    case 2:
    case 7:
      return available;
    case 3:
      return static_cast<int32_t>((selector >> 8) % static_cast<uint32_t>(available + 1));
    case 4:
      *terminated = true;
      return -2;
    case 5:
      *terminated = true;
      return INT32_MIN;
    default:
      return 0;
  }
}

template <typename Unit>
const Unit* PlaceText(const std::vector<Unit>& pool, uint32_t offsetSelector, uint32_t lengthSelector, Blocks& blocks,
                      int32_t* length) {
  size_t offset = pool.empty() ? 0 : offsetSelector % (pool.size() + 1);
  int32_t available = static_cast<int32_t>(pool.size() - offset);
  bool terminated;
  *length = TextLength(lengthSelector, available, &terminated);
  std::vector<Unit> text(pool.begin() + static_cast<ptrdiff_t>(offset),
                         pool.begin() + static_cast<ptrdiff_t>(offset) + (terminated ? available : *length));
  if (terminated) text.push_back(0);
  return static_cast<const Unit*>(blocks.Copy(text.data(), text.size() * sizeof(Unit)));
}

// A precision from a selector: small ones mostly, negative ones, and those around the longest
// the conversion's format can hold.
int32_t Precision(uint32_t selector) {
  uint32_t amount = selector >> 8;
  switch (selector & 0xF) {
    case 10:
      return -1 - static_cast<int32_t>(amount % 3);
    case 11:
      return 999999 - static_cast<int32_t>(amount % 3);
    case 12:
      return 1000000 + static_cast<int32_t>(amount % 3);
    case 13:
    case 14:
      return static_cast<int32_t>(selector);
    default:
      return static_cast<int32_t>(amount % 41);
  }
}

const TextCodec kCodecKinds[8] = {0, kCodecAnsi, kCodecOem, kCodecUtf8, kCodecAnsi | kCodecCompose, 0x300,
                                  kCodecUtf8 | kCodecComposite, 0xFFFF00};

const int kRecordBytes = 21;

// One record: kind, flags, width, codec, pads and the three value words, either set field by field
// as callers write them by hand or through the constructor of the kind.
struct FuzzedRecord {
  CAFmtArg arg;
  bool null = false;
};

FuzzedRecord ReadRecord(Reader& in, const Pool& pool, Blocks& blocks) {
  const uint32_t kinds[10] = {kFmtInt32,  kFmtInt64, kFmtUInt32, kFmtCharA, kFmtCharW,
                              kFmtTextA,  kFmtTextW, kFmtDouble, kFmtFloat, 0};
  uint8_t selector = in.Byte();
  uint32_t lowFlags = in.U16();
  uint8_t extra = in.Byte();
  int8_t widthByte = static_cast<int8_t>(in.Byte());
  uint8_t codecKind = in.Byte(), codecLow = in.Byte();
  uint32_t widePad = in.U16() | ((extra & 0x4) ? 0x10000u : 0u);  // only the low 16 bits count
  uint32_t value = in.U32();
  int32_t second = static_cast<int32_t>(in.U32());
  int32_t third = static_cast<int32_t>(in.U32());

  FuzzedRecord record;
  record.null = (selector & 0x10) != 0;
  uint32_t kind = kinds[(selector & 0xF) % 10];
  if (kind == 0) kind = (static_cast<uint32_t>(extra) << 20) & kFmtKindMask;  // any kind bits, unknown ones too
  bool byConstructor = (selector & 0x40) != 0;
  bool nullText = (selector & 0x20) != 0;
  int32_t width = (extra & 0x2) ? widthByte * 37 : widthByte;
  TextCodec codec = kCodecKinds[codecKind & 7] | codecLow;
  uint32_t flags = lowFlags | ((extra & 0x1) ? static_cast<uint32_t>(kFmtNegative) : 0u);
  char16_t pad = static_cast<char16_t>(widePad);

  CAFmtArg& arg = record.arg;
  if (byConstructor) {
    // The constructors add the kind and, for integers, the negative bit from the sign request.
    switch (kind) {
      case kFmtInt32:
        arg = (extra & 0x8) ? CAFmtArg(static_cast<uint32_t>(value), width, lowFlags, codec, pad)
                            : CAFmtArg(static_cast<int32_t>(value), width, lowFlags, codec, pad);
        break;
      case kFmtInt64:
        arg = (extra & 0x8) ? CAFmtArg(Halves(value, second), width, lowFlags, codec, pad)
                            : CAFmtArg(static_cast<int64_t>(Halves(value, second)), width, lowFlags, codec, pad);
        break;
      case kFmtUInt32:
        arg = CAFmtArg(kFmtNeverSigned, value, width, lowFlags, codec, pad);
        break;
      case kFmtCharA:
        arg = CAFmtArg(static_cast<char>(value), width, lowFlags, codec, pad);
        break;
      case kFmtCharW:
        arg = CAFmtArg(static_cast<char16_t>(value), width, lowFlags, codec, pad);
        break;
      case kFmtTextA: {
        int32_t length;
        const char* text = PlaceText(pool.narrow, value, static_cast<uint32_t>(second), blocks, &length);
        arg = CAFmtArg(nullText ? nullptr : text, length, width, lowFlags, codec, pad);
        break;
      }
      case kFmtTextW: {
        int32_t length;
        const char16_t* text = PlaceText(pool.wide, value, static_cast<uint32_t>(second), blocks, &length);
        arg = CAFmtArg(nullText ? nullptr : text, length, width, lowFlags, codec, pad);
        break;
      }
      case kFmtDouble: {
        uint64_t bits = Halves(value, second);
        double number;
        memcpy(&number, &bits, sizeof number);
        arg = CAFmtArg(number, width, lowFlags, codec, pad, Precision(static_cast<uint32_t>(third)));
        break;
      }
      case kFmtFloat: {
        float number;
        memcpy(&number, &value, sizeof number);
        arg = CAFmtArg(number, width, lowFlags, codec, pad, Precision(static_cast<uint32_t>(second)));
        break;
      }
      default:
        arg.flags = flags | kind;
        break;
    }
    if (arg.width < 0) abort();  // constructors store a negative width as 0
    if ((arg.flags & kFmtKindMask) != kind) abort();
    return record;
  }
  arg.width = width;
  arg.flags = flags | kind;
  arg.codec = codec;
  arg.widePad = widePad;
  arg.value = value;
  arg.second = second;
  arg.third = third;
  if (kind == kFmtTextA || kind == kFmtTextW) {
    int32_t length;
    const void* text = kind == kFmtTextA
                           ? static_cast<const void*>(PlaceText(pool.narrow, value, static_cast<uint32_t>(second), blocks, &length))
                           : static_cast<const void*>(PlaceText(pool.wide, value, static_cast<uint32_t>(second), blocks, &length));
    arg.pointer = nullText ? nullptr : text;
    arg.second = length;
  } else if (kind == kFmtDouble) {
    arg.third = Precision(static_cast<uint32_t>(third));
  } else if (kind == kFmtFloat) {
    arg.second = Precision(static_cast<uint32_t>(second));
  }
  return record;
}

// The format (up to a 0 byte of the input) and the pool after it.
std::string ReadFormat(Reader& in) {
  std::string format;
  while (in.at < in.size && in.data[in.at] != 0) format += static_cast<char>(in.data[in.at++]);
  if (in.at < in.size) ++in.at;
  return format;
}

Pool ReadPool(Reader& in) {
  Pool pool;
  pool.narrow.assign(in.data + in.at, in.data + in.size);
  for (size_t i = in.at; i + 1 < in.size; i += 2) pool.wide.push_back(static_cast<char16_t>(in.data[i] | (in.data[i + 1] << 8)));
  return pool;
}

void ArmFaults(uint8_t mode, uint8_t countdown) {
  if (mode == 1) MemFaultAfter(1u + countdown, false);
  if (mode >= 2) MemFaultAfter(1u + countdown, true);
}

// ---- FormatPosCore

enum SinkKind {
  kSinkFixed,           // a caller's buffer, truncating
  kSinkFixedBare,       // the same, Detach writing no terminator
  kSinkOwn,             // growable with a block of its own
  kSinkCallerCopied,    // a caller's buffer, copied into a heap block at the first growth
  kSinkCallerHeap,      // a caller's MemAlloc block, reallocated at the first growth
  kSinkGrowableBorrow,  // a caller's MemAlloc block marked growable but not owned
  kSinkNoBuffer,        // Init without a usable buffer: growable and owned
  kSinkAlreadyCut,      // growable and already cut: takes nothing
};

void CheckCore(Reader& in, uint8_t head) {
  const SinkKind kind = static_cast<SinkKind>((head >> 2) & 7);
  const bool nullFormat = (head & 0x20) != 0;
  const uint8_t faultMode = head >> 6;
  const uint8_t countdown = in.Byte();
  int32_t capacity = in.U16() % 600;
  const uint8_t counts = in.Byte();
  int recordCount = (counts & 0xF) % (kMaxRecords + 1);
  const uint8_t passing = (counts >> 4) & 7;

  std::vector<uint8_t> recordBytes;
  for (int i = 0; i < recordCount * kRecordBytes; ++i) recordBytes.push_back(in.Byte());
  std::string format = ReadFormat(in);
  Pool pool = ReadPool(in);
  Blocks blocks;
  Reader recordReader{recordBytes.data(), recordBytes.size(), 0};
  std::vector<FuzzedRecord> records;
  for (int i = 0; i < recordCount; ++i) records.push_back(ReadRecord(recordReader, pool, blocks));
  std::vector<const CAFmtArg*> pointers;
  for (const FuzzedRecord& record : records) pointers.push_back(record.null ? nullptr : &record.arg);
  const CAFmtArg* const* args = pointers.empty() ? nullptr : pointers.data();
  int32_t count = recordCount;
  switch (passing) {
    case 1:
      count = -1 - (countdown & 3);  // no number is in range
      break;
    case 2:
      count = recordCount > 0 ? recordCount - 1 : 0;
      break;
    case 3:
      args = nullptr;  // invalid unless the count is 0
      break;
    default:
      break;
  }
  const char* formatText = nullFormat ? nullptr : format.c_str();
  Memo memo;
  if (ModelFormat(formatText, args, count, kUnlimited, memo).status == kTooLong) return;

  const int32_t liveBefore = MemLiveBlocks();
  {
    // The sink's buffer.
    char* callerBlock = nullptr;  // malloc (fixed, copied) or MemAlloc (heap, borrowed)
    bool callerFromMem = false;
    CAFmtSink sink;
    const bool fixed = kind == kSinkFixed || kind == kSinkFixedBare;
    if (kind != kSinkOwn && kind != kSinkNoBuffer && kind != kSinkAlreadyCut) {
      if (capacity < 1) capacity = 1;
      callerFromMem = kind == kSinkCallerHeap || kind == kSinkGrowableBorrow;
      callerBlock = static_cast<char*>(callerFromMem ? MemAlloc(static_cast<uint32_t>(capacity)) : malloc(capacity));
      if (!callerBlock) abort();
      memset(callerBlock, '#', static_cast<size_t>(capacity));
    }
    ArmFaults(faultMode, countdown);
    switch (kind) {
      case kSinkFixed:
        sink.Init(callerBlock, capacity, 0);
        break;
      case kSinkFixedBare:
        sink.Init(callerBlock, capacity, kFmtSinkNoTerminator);
        break;
      case kSinkCallerCopied:
        sink.Init(callerBlock, capacity, kFmtSinkCallerBuffer);
        break;
      case kSinkCallerHeap:
        sink.Init(callerBlock, capacity, kFmtSinkCallerBuffer | kFmtSinkCallerHeap);
        break;
      case kSinkGrowableBorrow:
        sink.Init(callerBlock, capacity, kFmtSinkGrowable);
        break;
      case kSinkNoBuffer: {
        char local[4];
        sink.Init((countdown & 1) ? local : nullptr, (countdown & 2) ? 0 : -capacity, kFmtSinkNoTerminator);
        if (!MemFaultHit() && (sink.capacity != 260 || sink.flags != (kFmtSinkGrowable | kFmtSinkOwned) || sink.buffer == local))
          abort();
        break;
      }
      case kSinkOwn:
      case kSinkAlreadyCut:
        sink.Init(nullptr, 0, 0);
        if (kind == kSinkAlreadyCut) sink.flags |= kFmtSinkOverflow;
        break;
    }
    const int32_t initialCapacity = sink.capacity;

    int32_t status = FormatPosCore(sink, formatText, kCodecAnsi, args, count);
    const bool hit = MemFaultHit();
    MemFaultAfter(0);

    // The model of the whole walk, with the fixed buffer's limit where there is one.
    Piece model = ModelFormat(formatText, args, count, fixed ? capacity - 1 : kUnlimited, memo);
    if (kind == kSinkAlreadyCut) {
      // The arguments are checked; then the walk ends before the first character.
      model = !formatText || (!args && count != 0) ? Piece{kFmtInvalid, ""} : Piece{kFmtCut, ""};
    }

    const uint32_t flagsAfter = sink.flags;
    const bool ownedAfter = (flagsAfter & kFmtSinkOwned) != 0;
    if (sink.position < 0 || (sink.capacity > 0 && sink.position > sink.capacity - 1)) abort();
    int32_t length = -1;
    char* text = sink.Detach(&length);
    if (length < 0 || (!text && length != 0)) abort();
    std::string got = text ? std::string(text, static_cast<size_t>(length)) : std::string();
    if (text && !(flagsAfter & kFmtSinkNoTerminator) && text[length] != 0) abort();  // terminated as promised
    if (text && got.find('\0') == std::string::npos && !(flagsAfter & kFmtSinkNoTerminator) &&
        strlen(text) != static_cast<size_t>(length))
      abort();

    if (fixed) {
      // A fixed buffer truncates silently and is never replaced.
      if (text != callerBlock || (flagsAfter & kFmtSinkOverflow) || status == kFmtCut) abort();
      if (length > capacity - 1) abort();
    }
    if (!hit) {
      if (status != model.status || got != model.text) abort();
    } else {
      // A heap failure loses the rest of the output (kFmtCut) or fails a conversion (kFmtInvalid);
      // whatever was kept is the model's text from the start.
      if (status == kFmtDone) {
        if (model.status != kFmtDone || got != model.text) abort();
      } else if (status == kFmtCut || status == kFmtInvalid) {
        if (!IsPrefix(got, model.text)) abort();
        if (status == kFmtCut && !(flagsAfter & kFmtSinkOverflow)) abort();
      } else if (status != model.status || got != model.text) {
        abort();
      }
    }
    if (status == kFmtCut && !hit && kind != kSinkAlreadyCut) abort();  // nothing else stops a growable sink short of 1 GiB
    if (kind == kSinkCallerCopied && text && text != callerBlock) {
      // After the copy, the caller's buffer keeps what fitted before the first growth.
      size_t kept = static_cast<size_t>(initialCapacity - 1) < got.size() ? static_cast<size_t>(initialCapacity - 1) : got.size();
      if (memcmp(callerBlock, got.data(), kept) != 0) abort();
    }

    // Hand every block back: what the sink owned, then the caller's own.
    if (kind == kSinkGrowableBorrow) {
      if (text) MemFree(text);  // the caller's block, possibly reallocated
    } else if (kind == kSinkCallerHeap) {
      if (text) MemFree(text);  // the caller's block, or what it was reallocated into
    } else if (ownedAfter && text && text != callerBlock) {
      MemFree(text);
    }
    if (callerBlock && !callerFromMem) free(callerBlock);
  }
  if (MemLiveBlocks() != liveBefore) abort();
}

// ---- FormatPosA

void CheckPosA(Reader& in, uint8_t head) {
  const uint8_t bufferMode = (head >> 2) & 7;
  const uint8_t faultMode = head >> 6;
  const uint8_t countdown = in.Byte();
  int32_t capacity = in.Byte();
  std::vector<uint8_t> recordBytes;
  for (int i = 0; i < kRecordBytes; ++i) recordBytes.push_back(in.Byte());
  std::string format = ReadFormat(in);
  Pool pool = ReadPool(in);
  Blocks blocks;
  Reader recordReader{recordBytes.data(), recordBytes.size(), 0};
  FuzzedRecord record = ReadRecord(recordReader, pool, blocks);
  const char* formatText = (head & 0x20) ? nullptr : format.c_str();

  // Buffer modes: 0-3 a buffer of the capacity (at least 1), 4 null with 0, 5 null with a positive
  // capacity, 6 a buffer with capacity 0, 7 a buffer with a negative capacity.
  bool withBuffer = bufferMode < 4 || bufferMode >= 6;
  if (bufferMode < 4 && capacity < 1) capacity = 1;
  if (bufferMode == 4 || bufferMode == 6) capacity = 0;
  if (bufferMode == 5) capacity += 1;
  if (bufferMode == 7) capacity = -1 - capacity;
  const size_t blockSize = capacity > 0 ? static_cast<size_t>(capacity) : 4;
  char* buffer = withBuffer ? static_cast<char*>(malloc(blockSize)) : nullptr;
  if (withBuffer && !buffer) abort();
  if (buffer) memset(buffer, '#', blockSize);
  const bool fills = buffer && capacity >= 1;

  const CAFmtArg* args[1] = {&record.arg};
  Memo memo;
  if (ModelFormat(formatText, args, 1, kUnlimited, memo).status == kTooLong) {
    free(buffer);
    return;
  }
  Piece model = ModelFormat(formatText, args, 1, fills ? capacity - 1 : kUnlimited, memo);

  const int32_t liveBefore = MemLiveBlocks();
  ArmFaults(faultMode, countdown);
  int32_t length = FormatPosA(buffer, capacity, formatText, record.arg);
  const bool hit = MemFaultHit();
  MemFaultAfter(0);
  if (MemLiveBlocks() != liveBefore) abort();

  int32_t expected = model.status == kFmtDone ? static_cast<int32_t>(model.text.size()) : 0;
  if (!hit) {
    if (length != expected) abort();
  } else if (length < 0 || length > static_cast<int32_t>(model.text.size())) {
    abort();
  }
  if (fills) {
    // The caller's buffer holds the text, cut and terminated, or an empty text on failure.
    if (length > capacity - 1 || buffer[length] != 0) abort();
    if (memcmp(buffer, model.text.data(), static_cast<size_t>(length)) != 0) abort();
  } else if (buffer) {
    for (size_t i = 0; i < blockSize; ++i) {
      if (buffer[i] != '#') abort();  // no room given: nothing written
    }
  }
  free(buffer);
}

// ---- bounded integer printers

void CheckIntegerPrinters(Reader& in) {
  uint32_t base = in.Byte() % 40;
  int32_t size = static_cast<int8_t>(in.Byte()) % 80;
  uint8_t options = in.Byte();
  bool negative = options & 1, upper = (options & 2) != 0, wide = (options & 4) != 0, nullBuffer = (options & 8) != 0;
  uint64_t value = in.U64();
  if (!wide) value = static_cast<uint32_t>(value);

  const size_t blockSize = size > 0 ? static_cast<size_t>(size) : 4;
  char* buffer = nullBuffer ? nullptr : static_cast<char*>(malloc(blockSize));
  if (buffer) memset(buffer, '#', blockSize);
  int32_t count = wide ? U64ToTextN(value, buffer, size, base, negative, upper)
                       : U32ToTextN(static_cast<uint32_t>(value), buffer, size, base, negative, upper);
  if (!buffer || size < 1) {
    if (count != 0) abort();
    for (size_t i = 0; buffer && i < blockSize; ++i) {
      if (buffer[i] != '#') abort();
    }
    free(buffer);
    return;
  }
  std::string expected;
  if (base >= 2 && base <= 36) {
    uint64_t magnitude = negative ? (wide ? 0 - value : static_cast<uint32_t>(0u - static_cast<uint32_t>(value))) : value;
    std::string digits;
    do {
      uint32_t digit = static_cast<uint32_t>(magnitude % base);
      digits.insert(digits.begin(), static_cast<char>(digit < 10 ? '0' + digit : (upper ? 'A' : 'a') + digit - 10));
      magnitude /= base;
    } while (magnitude);
    expected = (negative ? "-" : "") + digits;
    if (static_cast<int32_t>(expected.size()) + 1 > size) expected.clear();  // does not fit with its terminator
  }
  if (count != static_cast<int32_t>(expected.size())) abort();
  if (memcmp(buffer, expected.c_str(), expected.size() + 1) != 0) abort();  // the text or an empty one
  free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemFaultAfter(0);
  const int32_t liveBefore = MemLiveBlocks();
  Reader in{data, size, 0};
  uint8_t head = in.Byte();
  switch (head & 3) {
    case 0:
    case 1:
      CheckCore(in, head);
      break;
    case 2:
      CheckPosA(in, head);
      break;
    default:
      CheckIntegerPrinters(in);
      break;
  }
  MemFaultAfter(0);
  if (MemLiveBlocks() != liveBefore) abort();
  return 0;
}

// The UTF-8 codec: every path (character, scalar, SSE2, SSSE3) against a plain model, the replacing decoder against its own, bounds, canaries and round trips.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/mem.h"
#include "base/str.h"
#include "base/utf8.h"
#include "utf8_paths.h"

namespace {

// Input layout (missing bytes read as 0):
//   0      direction (bit 0: 0 decode, 1 encode), bits 1-3 source offset, bits 4-6 length mode,
//          bit 7 kCodecReplaceLoneSurrogates on both codecs (encoding replaces, decoding ignores it)
//   1      capacity mode, 2 capacity amount
//   3      codec selector for the other paths, 4 for the character path
//   5...   the source: bytes, or pairs of bytes as little-endian UTF-16 units
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

const uint8_t kCanaryByte = 0xA5;
const char16_t kCanaryUnit = 0xA5A5;
const int32_t kGuard = 8;  // canary units or bytes behind the capacity

// memcmp that takes an empty range with null pointers.
bool Same(const void* a, const void* b, size_t bytes) { return bytes == 0 || memcmp(a, b, bytes) == 0; }

TextCodec CodecOf(uint8_t selector) {
  // The codec names only the replacement character here; the codec must not change the result
  // (kCodecReplaceIllFormed, which does, is checked on its own).
  const TextCodec kinds[] = {kCodecUtf8, kCodecUtf8, kCodecAnsi, 0, kCodecUtf8 | kCodecCompose, kCodecOem,
                             kCodecUtf8 | kCodecComposite, 0xFFFF00};
  return kinds[selector & 7] | (selector & 0x80 ? (selector & 0x7F) : 0);
}

// The character path is fed the second codec byte, every other path the first.
bool ByCharacter(const char* name) {
  return strcmp(name, "Utf8DecodeByCharacter") == 0 || strcmp(name, "Utf8EncodeByCharacter") == 0;
}

// The decoder as documented, one character at a time: the units of the whole conversion, and the
// number of source bytes behind each unit boundary is not needed, because the destination takes
// units one by one (a pair may be cut after its high unit).
std::vector<char16_t> ModelDecode(const uint8_t* p, const uint8_t* end) {
  std::vector<char16_t> out;
  while (p < end) {
    uint32_t lead = *p;
    if (lead >= 0x01 && lead <= 0x7F) {
      out.push_back(static_cast<char16_t>(lead));
      ++p;
      continue;
    }
    int following = lead >= 0xC0 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF7 ? 3 : 0;
    if (following == 0) {
      if (lead == 0) out.push_back(0);  // converted, and ends the input
      break;
    }
    if (end - p < following + 1) break;
    uint32_t value = lead & (0x3F >> following);
    bool ok = true;
    for (int k = 1; k <= following; ++k) {
      if ((p[k] & 0xC0) != 0x80) ok = false;
      value = (value << 6) | (p[k] & 0x3F);
    }
    if (!ok) break;
    p += following + 1;
    if (following == 3 && value >= 0x10000 && value <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));  // overlong and out-of-range forms keep their low 16 bits
    }
  }
  return out;
}

// The encoder as documented: the bytes of each character, so that a capacity can cut at characters.
// replaceLone (kCodecReplaceLoneSurrogates) makes a lone surrogate of either kind U+FFFD.
std::vector<std::vector<uint8_t>> ModelEncode(const char16_t* p, const char16_t* end, bool replaceLone) {
  std::vector<std::vector<uint8_t>> out;
  while (p < end) {
    uint32_t unit = *p++;
    if (unit == 0) {
      out.push_back({0});
      break;
    }
    if (unit < 0x80) {
      out.push_back({static_cast<uint8_t>(unit)});
    } else if (unit < 0x800) {
      out.push_back({static_cast<uint8_t>(0xC0 | (unit >> 6)), static_cast<uint8_t>(0x80 | (unit & 0x3F))});
    } else if (unit < 0xD800 || unit > 0xDBFF) {
      if (replaceLone && unit >= 0xDC00 && unit <= 0xDFFF) unit = 0xFFFD;
      out.push_back({static_cast<uint8_t>(0xE0 | (unit >> 12)), static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F)),
                     static_cast<uint8_t>(0x80 | (unit & 0x3F))});
    } else if (p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      uint32_t value = 0x10000 + ((unit - 0xD800) << 10) + (*p++ - 0xDC00u);
      out.push_back({static_cast<uint8_t>(0xF0 | (value >> 18)), static_cast<uint8_t>(0x80 | ((value >> 12) & 0x3F)),
                     static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F)), static_cast<uint8_t>(0x80 | (value & 0x3F))});
    } else if (replaceLone) {
      out.push_back({0xEF, 0xBF, 0xBD});
    }
    // Otherwise a high surrogate without its low one is dropped.
  }
  return out;
}

// A source of count units at a byte offset 0..7 inside a block that ends with it, so that a read
// past the end is a heap overflow; the block's start is 8-byte aligned (malloc gives 16).
template <typename Unit>
struct PlacedSource {
  uint8_t* block = nullptr;
  Unit* text = nullptr;

  PlacedSource(const std::vector<Unit>& units, size_t offset) {
    size_t bytes = offset + units.size() * sizeof(Unit);
    block = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
    if (!block) abort();
    memset(block, 0x5A, offset);
    text = reinterpret_cast<Unit*>(block + offset);
    if (!units.empty()) memcpy(text, units.data(), units.size() * sizeof(Unit));
  }
  ~PlacedSource() { free(block); }
};

// A destination of capacity units plus canary units, ending its block.
template <typename Unit>
struct Destination {
  Unit* units = nullptr;
  size_t total = 0;

  Destination(int32_t capacity, Unit canary) {
    total = static_cast<size_t>(capacity > 0 ? capacity : 0) + kGuard;
    units = static_cast<Unit*>(malloc(total * sizeof(Unit)));
    if (!units) abort();
    for (size_t i = 0; i < total; ++i) units[i] = canary;
  }
  ~Destination() { free(units); }
  // Nothing changed from unit `from` on.
  bool UntouchedFrom(size_t from, Unit canary) const {
    for (size_t i = from; i < total; ++i) {
      if (units[i] != canary) return false;
    }
    return true;
  }
};

// The capacity to convert into, from the needed count and two input bytes; -1 asks for a null
// destination with a positive capacity, which gives 0.
struct CapacityChoice {
  int32_t capacity;
  bool nullDestination;
};
CapacityChoice ChooseCapacity(uint8_t mode, uint8_t amount, int32_t needed) {
  switch (mode % 8) {
    case 0:
      return {needed, false};  // exact
    case 1:
      return {needed - 1 - amount % 8 < 0 ? 0 : needed - 1 - amount % 8, false};  // smaller
    case 2:
      return {needed + 1 + amount % 16, false};  // larger
    case 3:
      return {amount, false};
    case 4:
      return {0, false};  // a destination with no room
    case 5:
      return {1 + amount % 8, true};  // null destination, positive capacity
    case 6:
      return {-1 - amount % 4, (amount & 0x80) != 0};  // negative capacity, with or without a destination
    default:
      return {needed > 2 ? needed / 2 : needed, false};
  }
}

// A source length: -1 (or -2, which converts nothing) on a terminated text, the exact count, or fewer.
int32_t ChooseLength(uint8_t mode, int32_t count, bool* terminated) {
  *terminated = false;
  switch (mode % 8) {
    case 0:
    case 1:
      *terminated = true;
      return -1;
    case 2:
      *terminated = true;
      return -2;  // only -1 takes the terminated text: any other negative length converts nothing
    case 3:
      return count > 0 ? count - 1 : 0;
    case 4:
      return count / 2;
    case 5:
      return 0;
    default:
      return count;
  }
}

// The replacing decoder (kCodecReplaceIllFormed) as documented: well-formed sequences by the ranges
// of the Unicode standard's table of well-formed byte sequences, any other byte one U+FFFD; a 0
// byte is converted and ends the input.
std::vector<char16_t> ModelDecodeReplacing(const uint8_t* p, const uint8_t* end) {
  std::vector<char16_t> out;
  auto in = [&](const uint8_t* at, uint8_t lo, uint8_t hi) { return at < end && *at >= lo && *at <= hi; };
  while (p < end) {
    const uint8_t b = *p;
    int n = 0;
    if (b < 0x80) {
      n = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = in(p + 1, 0x80, 0xBF) ? 2 : 0;
    } else if (b == 0xE0) {
      n = in(p + 1, 0xA0, 0xBF) && in(p + 2, 0x80, 0xBF) ? 3 : 0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      n = in(p + 1, 0x80, 0xBF) && in(p + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xED) {
      n = in(p + 1, 0x80, 0x9F) && in(p + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xF0) {
      n = in(p + 1, 0x90, 0xBF) && in(p + 2, 0x80, 0xBF) && in(p + 3, 0x80, 0xBF) ? 4 : 0;
    } else if (b >= 0xF1 && b <= 0xF3) {
      n = in(p + 1, 0x80, 0xBF) && in(p + 2, 0x80, 0xBF) && in(p + 3, 0x80, 0xBF) ? 4 : 0;
    } else if (b == 0xF4) {
      n = in(p + 1, 0x80, 0x8F) && in(p + 2, 0x80, 0xBF) && in(p + 3, 0x80, 0xBF) ? 4 : 0;
    }
    if (n == 0) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    uint32_t value = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < n; ++k) value = (value << 6) | (p[k] & 0x3F);
    p += n;
    if (value >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
      if (value == 0) break;
    }
  }
  return out;
}

// Every path of the replacing decoder against its model, counting and into a destination of the
// chosen capacity.
void CheckDecodeReplacing(const char* text, int32_t length, int32_t span, const CapacityChoice& choice) {
  const uint8_t* start = reinterpret_cast<const uint8_t*>(text);
  const std::vector<char16_t> model = span > 0 ? ModelDecodeReplacing(start, start + span) : std::vector<char16_t>();
  const int32_t counted = static_cast<int32_t>(model.size());
  const TextCodec codec = kCodecUtf8 | kCodecReplaceIllFormed;
  for (const DecodePath& path : DecodePaths()) {
    if (path.decode(text, length, nullptr, 0, codec) != counted) abort();
    Destination<char16_t> out(choice.capacity, kCanaryUnit);
    int32_t w = path.decode(text, length, choice.nullDestination ? nullptr : out.units, choice.capacity, codec);
    if (choice.nullDestination || choice.capacity <= 0) {
      if (w != 0 || !out.UntouchedFrom(0, kCanaryUnit)) abort();
      continue;
    }
    if (w != (counted < choice.capacity ? counted : choice.capacity)) abort();
    if (!Same(out.units, model.data(), static_cast<size_t>(w) * sizeof(char16_t))) abort();
    if (!out.UntouchedFrom(static_cast<size_t>(w), kCanaryUnit)) abort();
  }
}

void CheckDecode(Reader& in, uint8_t head) {
  size_t offset = (head >> 1) & 7;
  uint8_t lengthMode = (head >> 4) & 7;
  uint8_t capacityMode = in.Byte(), amount = in.Byte();
  TextCodec wordCodec = CodecOf(in.Byte()), characterCodec = CodecOf(in.Byte());
  if (head & 0x80) wordCodec |= kCodecReplaceLoneSurrogates, characterCodec |= kCodecReplaceLoneSurrogates;
  std::vector<char> bytes(in.data + in.at, in.data + in.size);
  bool terminated;
  int32_t length = ChooseLength(lengthMode, static_cast<int32_t>(bytes.size()), &terminated);
  if (terminated) bytes.push_back(0);
  PlacedSource<char> source(bytes, offset);
  const uint8_t* start = reinterpret_cast<const uint8_t*>(source.text);
  int32_t span = length == -1 ? static_cast<int32_t>(strlen(source.text)) + 1 : length;
  std::vector<char16_t> model = span > 0 ? ModelDecode(start, start + span) : std::vector<char16_t>();
  const int32_t expected = static_cast<int32_t>(model.size());

  int32_t counted = Utf8Decode(source.text, length, nullptr, 0, wordCodec);
  if (counted != expected) abort();
  if (ConvToWide(source.text, length, nullptr, 0, kCodecUtf8 | (wordCodec & 0xFF)) != counted) abort();
  for (const DecodePath& path : DecodePaths()) {
    const TextCodec codec = ByCharacter(path.name) ? characterCodec : wordCodec;
    if (path.decode(source.text, length, nullptr, 0, codec) != counted) abort();
  }

  CapacityChoice choice = ChooseCapacity(capacityMode, amount, counted);
  CheckDecodeReplacing(source.text, length, span, choice);
  // The destination takes units until it is full; a pair may lose its low unit.
  const int32_t fits = counted < choice.capacity ? counted : choice.capacity;
  for (const DecodePath& path : DecodePaths()) {
    const TextCodec codec = ByCharacter(path.name) ? characterCodec : wordCodec;
    Destination<char16_t> out(choice.capacity, kCanaryUnit);
    int32_t w = path.decode(source.text, length, choice.nullDestination ? nullptr : out.units, choice.capacity, codec);
    if (choice.nullDestination || choice.capacity <= 0) {
      // No room or no destination: nothing converted, nothing written.
      if (w != 0 || !out.UntouchedFrom(0, kCanaryUnit)) abort();
      continue;
    }
    if (w != fits) abort();
    if (!Same(out.units, model.data(), static_cast<size_t>(w) * sizeof(char16_t))) abort();
    if (!out.UntouchedFrom(static_cast<size_t>(w), kCanaryUnit)) abort();
  }
}

void CheckEncode(Reader& in, uint8_t head) {
  size_t offset = (head >> 1) & 6;  // UTF-16 units stay 2-byte aligned; 0, 2, 4, 6 against the 8-byte words
  uint8_t lengthMode = (head >> 4) & 7;
  uint8_t capacityMode = in.Byte(), amount = in.Byte();
  TextCodec wordCodec = CodecOf(in.Byte()), characterCodec = CodecOf(in.Byte());
  // Head bit 7: lone surrogates replaced, on every path.
  const bool replaceLone = (head & 0x80) != 0;
  if (replaceLone) wordCodec |= kCodecReplaceLoneSurrogates, characterCodec |= kCodecReplaceLoneSurrogates;
  std::vector<char16_t> units;
  for (size_t i = in.at; i + 1 < in.size; i += 2) units.push_back(static_cast<char16_t>(in.data[i] | (in.data[i + 1] << 8)));
  bool terminated;
  int32_t length = ChooseLength(lengthMode, static_cast<int32_t>(units.size()), &terminated);
  if (terminated) units.push_back(0);
  PlacedSource<char16_t> source(units, offset);
  int32_t span = length;
  if (length == -1) {
    span = 1;
    while (source.text[span - 1]) ++span;
  }
  std::vector<std::vector<uint8_t>> model =
      span > 0 ? ModelEncode(source.text, source.text + span, replaceLone) : std::vector<std::vector<uint8_t>>();
  std::vector<uint8_t> modelBytes;
  for (const std::vector<uint8_t>& character : model) modelBytes.insert(modelBytes.end(), character.begin(), character.end());
  const int32_t expected = static_cast<int32_t>(modelBytes.size());

  int32_t counted = Utf8Encode(source.text, length, nullptr, 0, wordCodec);
  if (counted != expected) abort();
  if (ConvToNarrow(source.text, length, nullptr, 0, kCodecUtf8 | (wordCodec & (0xFF | kCodecReplaceLoneSurrogates))) !=
      counted)
    abort();
  for (const EncodePath& path : EncodePaths()) {
    const TextCodec codec = ByCharacter(path.name) ? characterCodec : wordCodec;
    if (path.encode(source.text, length, nullptr, 0, codec) != counted) abort();
  }

  CapacityChoice choice = ChooseCapacity(capacityMode, amount, counted);
  // Whole characters only, as many as fit.
  int32_t fits = 0;
  for (const std::vector<uint8_t>& ch : model) {
    if (fits + static_cast<int32_t>(ch.size()) > choice.capacity) break;
    fits += static_cast<int32_t>(ch.size());
  }
  for (const EncodePath& path : EncodePaths()) {
    const TextCodec codec = ByCharacter(path.name) ? characterCodec : wordCodec;
    Destination<char> out(choice.capacity, static_cast<char>(kCanaryByte));
    int32_t w = path.encode(source.text, length, choice.nullDestination ? nullptr : out.units, choice.capacity, codec);
    if (choice.nullDestination || choice.capacity <= 0) {
      if (w != 0 || !out.UntouchedFrom(0, static_cast<char>(kCanaryByte))) abort();
      continue;
    }
    if (w != fits) abort();
    if (!Same(out.units, modelBytes.data(), static_cast<size_t>(w))) abort();
    if (!out.UntouchedFrom(static_cast<size_t>(w), static_cast<char>(kCanaryByte))) abort();
  }

  // Round trip: UTF-16 without lone surrogates and without a 0 unit comes back unit for unit.
  if (length <= 0) return;
  bool clean = true;
  for (int32_t i = 0; i < length && clean; ++i) {
    char16_t u = source.text[i];
    if (u == 0) {
      clean = false;
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < length && source.text[i + 1] >= 0xDC00 && source.text[i + 1] <= 0xDFFF)
        ++i;
      else
        clean = false;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      clean = false;
    }
  }
  if (!clean) return;
  std::vector<char> encoded(static_cast<size_t>(counted) + 1);
  if (Utf8Encode(source.text, length, encoded.data(), counted, wordCodec) != counted) abort();
  // The encoded text at the same offset, ending its block, through every decoder.
  PlacedSource<char> again(std::vector<char>(encoded.begin(), encoded.begin() + counted), offset + 1);
  if (Utf8Decode(again.text, counted, nullptr, 0, wordCodec) != length) abort();
  for (const DecodePath& path : DecodePaths()) {
    Destination<char16_t> back(length, kCanaryUnit);
    if (path.decode(again.text, counted, back.units, length, characterCodec) != length) abort();
    if (!Same(back.units, source.text, static_cast<size_t>(length) * sizeof(char16_t))) abort();
    if (!back.UntouchedFrom(static_cast<size_t>(length), kCanaryUnit)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemFaultAfter(0);
  const int32_t liveBefore = MemLiveBlocks();
  Reader in{data, size, 0};
  uint8_t head = in.Byte();
  if (head & 1)
    CheckEncode(in, head);
  else
    CheckDecode(in, head);
  if (MemLiveBlocks() != liveBefore) abort();  // the codec allocates nothing
  return 0;
}

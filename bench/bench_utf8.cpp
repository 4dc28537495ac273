// Rows of the UTF-8 codec: decoding and encoding 16 MiB against the system's CP_UTF8 conversions.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "base/str.h"
#include "base/utf8.h"
#include "bench.h"

namespace {

// Builds an ASCII and a mixed text of exactly 16 MiB and times the codec on them against
// MultiByteToWideChar and WideCharToMultiByte, checking the outputs as well as the speed.
// DecodeAndEncode makes two rows from one text, decoding first because the encoders read the units
// that the system's decoder left. Differing outputs do not stop the run; they become the row's
// note. A path asked for by name is skipped when the processor lacks it.
const size_t kTextBytes = 16u << 20;

std::string AsciiText() {
  const char* words[] = {"the", "installer", "writes", "settings", "of",   "every", "user",
                         "to",  "registry",  "and",    "reads",    "them", "back",  "when",
                         "it",  "starts",    "again",  "value",    "key"};
  // The fixed seed gives the same text on each run, so the rows of different runs can be compared.
  std::mt19937 random(1);
  std::uniform_int_distribution<size_t> pick(0, sizeof words / sizeof words[0] - 1);
  std::string text;
  text.reserve(kTextBytes + 64);
  while (text.size() < kTextBytes) {
    text += words[pick(random)];
    text += random() % 10 ? " " : ".\n";
  }
  // A cut at any byte is harmless here, as each character is one byte long.
  text.resize(kTextBytes);
  return text;
}

// Sentences in European languages (ASCII with 2-byte letters, Greek and Cyrillic) and East Asian
// ones (3-byte characters, no spaces), with a few characters beyond the BMP (4 bytes).
std::string MixedText() {
  const char* european[] = {"the",   "installer", "settings", "Grüße",  "aus", "Köln",   "café",
                            "déjà",  "vu",        "naïve",    "façade", "für", "Straße", "Ærøskøbing",
                            "Łódź",  "zażółć",    "gęślą",    "jaźń",   "año", "niño",   "Καλημέρα",
                            "κόσμε", "Привет",    "мир",      "данные", "и",   "ключ",   "value"};
  const char* asian[] = {"東京都", "日本語の",     "テキスト", "中文字符", "한국어",
                         "設定",   "インストール", "値",       "は",       "を"};
  const char* beyond[] = {"😀", "🎉", "𝄞", "𠀋"};
  std::mt19937 random(2);
  auto pick = [&random](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
  std::string text;
  // The slack takes the last sentence without reallocation: at most 13 words of 18 bytes and a
  // 3-byte full stop, 237 bytes.
  text.reserve(kTextBytes + 256);
  while (text.size() < kTextBytes) {
    const bool east = random() % 3 == 0;
    const int words = 4 + static_cast<int>(random() % 10);
    for (int w = 0; w < words; ++w) {
      if (random() % 50 == 0) {
        // The 4 is the length of beyond and has to follow it. Tested before the language, these
        // characters turn up in both kinds of sentence, with no space before them.
        text += beyond[pick(4)];
      } else if (east) {
        text += asian[pick(sizeof asian / sizeof asian[0])];
      } else {
        if (w) text += ' ';
        text += european[pick(sizeof european / sizeof european[0])];
      }
    }
    text += east ? "。" : ".\n";
  }
  // Cut back to a whole character, then fill with spaces to the exact size.
  text.resize(kTextBytes);
  size_t end = text.size();
  while (end > 0 && (static_cast<uint8_t>(text[end - 1]) & 0xC0) == 0x80) --end;
  // The loop above stopped just after a lead byte, which goes too, so a character cut short leaves
  // nothing behind: a text ending in E6 9D loses both bytes and gets two spaces. A multi-byte
  // character that was complete is replaced the same way.
  if (end > 0 && static_cast<uint8_t>(text[end - 1]) >= 0xC0) --end;
  text.replace(end, std::string::npos, kTextBytes - end, ' ');
  return text;
}

// Gives each width's share of the characters, not of the bytes. The text must hold at least one
// character, since the shares divide by their number.
std::string Composition(const std::string& text) {
  size_t widths[5] = {};
  size_t characters = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    ++characters;
    // The lead byte tells the length: C3 counts as 2, E6 as 3, F0 as 4. The loop variable is
    // unsigned so that these comparisons work for bytes from 0x80 up.
    ++widths[c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4];
  }
  char line[160];
  snprintf(line, sizeof line, "Mixed text: %.1f%% 1-byte, %.1f%% 2-byte, %.1f%% 3-byte, %.1f%% 4-byte characters",
           100.0 * widths[1] / characters, 100.0 * widths[2] / characters, 100.0 * widths[3] / characters,
           100.0 * widths[4] / characters);
  return line;
}

// One path of the codec: the one ConvToWide and ConvToNarrow take (the fastest the processor has),
// or a given one, to show what a processor without the vector paths gets.
struct Path {
  const char* label;  // added to the row's name
  bool chosen;        // through ConvToWide and ConvToNarrow
  Utf8Path path;
  // Lowest accepted ratio to the system's speed, used for both directions.
  double goal;
};

void DecodeAndEncode(const char* label, const std::string& text, const Path& way) {
  if (!way.chosen && !Utf8HasPath(way.path)) return;
  const int32_t bytes = static_cast<int32_t>(text.size());
  // With no output buffer the call only counts; its result sizes both wide buffers.
  const int32_t units = ConvToWide(text.data(), bytes, nullptr, 0, kCodecUtf8);
  std::vector<char16_t> oursWide(units), systemWide(units);
  int32_t oursCount = 0, systemCount = 0;
  auto decode = [&](char16_t* out) {
    return way.chosen ? ConvToWide(text.data(), bytes, out, units, kCodecUtf8)
                      : Utf8DecodeOnPath(way.path, text.data(), bytes, out, units, kCodecUtf8);
  };
  // Reads systemWide, so it must not run before the decode timing has filled it. Taking the
  // system's units keeps a decoding error of the codec out of the encode row.
  auto encode = [&](char* out) {
    return way.chosen ? ConvToNarrow(systemWide.data(), units, out, bytes, kCodecUtf8)
                      : Utf8EncodeOnPath(way.path, systemWide.data(), units, out, bytes, kCodecUtf8);
  };

  bench::Timing decoding =
      bench::MeasureBest({[&] {
                           oursCount = decode(oursWide.data());
                           bench::Keep(oursCount + oursWide[oursCount / 2]);
                         }},
                         {[&] {
                           systemCount = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes,
                                                             reinterpret_cast<wchar_t*>(systemWide.data()), units);
                           bench::Keep(systemCount + systemWide[systemCount / 2]);
                         }});
  std::string note;
  if (oursCount != systemCount || oursWide != systemWide)
    note = std::string(label) + way.label + " decode: outputs differ";
  bench::AddRow({std::string("UTF-8 decode, 16 MiB ") + label + way.label, "MultiByteToWideChar",
                 bench::Unit::kMegabytesPerSecond, static_cast<double>(bytes), decoding, bench::AtLeast(way.goal),
                 note});

  // The text is whole UTF-8, so encoding its units takes exactly as many bytes again.
  std::vector<char> oursNarrow(bytes), systemNarrow(bytes);
  bench::Timing encoding = bench::MeasureBest({[&] {
                                                oursCount = encode(oursNarrow.data());
                                                bench::Keep(oursCount + oursNarrow[oursCount / 2]);
                                              }},
                                              {[&] {
                                                systemCount = WideCharToMultiByte(
                                                    CP_UTF8, 0, reinterpret_cast<const wchar_t*>(systemWide.data()),
                                                    units, systemNarrow.data(), bytes, nullptr, nullptr);
                                                bench::Keep(systemCount + systemNarrow[systemCount / 2]);
                                              }});
  // Otherwise a decode mismatch would show up again on the encode row.
  note.clear();
  // The last test catches both encoders agreeing on bytes that are not the source text.
  if (oursCount != systemCount || oursNarrow != systemNarrow || memcmp(oursNarrow.data(), text.data(), bytes) != 0) {
    note = std::string(label) + way.label + " encode: outputs differ";
  }
  bench::AddRow({std::string("UTF-8 encode, 16 MiB ") + label + way.label, "WideCharToMultiByte",
                 bench::Unit::kMegabytesPerSecond, static_cast<double>(bytes), encoding, bench::AtLeast(way.goal),
                 note});
}

const char* PathName(Utf8Path path) { return path == kUtf8Ssse3 ? "SSSE3" : path == kUtf8Sse2 ? "SSE2" : "scalar"; }

}  // namespace

SETUPKIT_BENCH_GROUP(Utf8Rows, "UTF-8 codec") {
  DecodeAndEncode("ASCII", AsciiText(), {"", true, kUtf8Scalar, 2.0});
  std::string mixed = MixedText();
  bench::AddLegend(Composition(mixed) + "; MB/s of UTF-8 text in both directions.");
  bench::AddLegend(std::string("UTF-8 rows without a path named take the ") + PathName(Utf8BestPath()) +
                   " path on this processor; the rows of the other paths show what a processor without it gets.");
  DecodeAndEncode("mixed", mixed, {"", true, kUtf8Scalar, 1.5});
  DecodeAndEncode("mixed", mixed, {", SSE2 path", false, kUtf8Sse2, 1.2});
  // A goal below 1 lets this path be slower than the system: 80 MB/s against 100 still passes.
  DecodeAndEncode("mixed", mixed, {", scalar path", false, kUtf8Scalar, 0.8});
}

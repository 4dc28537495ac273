// MatchPattern on UTF-16 text against a plain model of its rules: the page-file pattern and fuzzed
// patterns of classes and literals over fuzzed UTF-16 texts, captures compared as offsets, heap
// failure at any call.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "base/mem.h"
#include "base/pattern.h"

namespace {
typedef std::vector<std::pair<size_t, size_t>> Captures;  // offset, length

bool InClass(char16_t c, unsigned kind) {
  const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  const bool digit = c >= '0' && c <= '9';
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  switch (kind) {
    case 1: return true;
    case 2: case 6: return blank;
    case 3: return digit;
    case 4: return digit || letter;
    case 5: return hex;
  }
  return false;
}
bool IsClass(char16_t p) { return p < 32 && (p & 7) != 0 && (p & 7) != 7; }
bool Matches(char16_t c, char16_t p) { return IsClass(p) ? InClass(c, p & 7) != ((p & 8) != 0) : c == p; }

// The rules: an empty pattern matches; an empty text or a pattern longer than the text fails; a
// literal matches one equal unit; an optional blank that does not match takes nothing; a class at
// the end takes the longest run, one followed by more pattern the shortest run after which the
// rest matches, and the run stops at the first unit outside the class.
bool Model(const std::u16string& t, size_t ti, const std::u16string& p, size_t pi, Captures& out) {
  const size_t T = t.size() - ti, P = p.size() - pi;
  if (P == 0) return true;
  if (T == 0 || P > T) return false;
  const char16_t e = p[pi];
  const bool capture = IsClass(e) && (e & 0x10);
  if (!IsClass(e)) return t[ti] == e && Model(t, ti + 1, p, pi + 1, out);
  if (!Matches(t[ti], e)) {
    if ((e & 7) != 6) return false;
    if (capture) out.push_back({ti, 0});
    return Model(t, ti, p, pi + 1, out);
  }
  if (P == 1) {
    size_t k = 1;
    while (k < T && Matches(t[ti + k], e)) ++k;
    if (capture) out.push_back({ti, k});
    return true;
  }
  for (size_t k = 1; k < T; ++k) {
    Captures rest;
    if (Model(t, ti + k, p, pi + 1, rest)) {
      if (capture) out.push_back({ti, k});
      out.insert(out.end(), rest.begin(), rest.end());
      return true;
    }
    if (!Matches(t[ti + k], e)) return false;
  }
  return false;
}

const char16_t kTextUnits[] = {u'a', u'F', u'z', u'1', u'9', u' ', u'\t', u':', u'\\', u'.', 0x0444, 0x1A, 0x03, u'?'};
const char16_t kPageFile[] = {0x1A, 0x02, 0x03, 0x02, 0x03};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t fault = data[1];
  data += 2;
  size -= 2;
  std::u16string pattern;
  if (mode & 1) {
    pattern.assign(kPageFile, 5);
  } else {
    // Up to 5 pattern units: bytes below 0x40 are taken as they are (classes and odd literals),
    // others become text-like literals.
    size_t n = (mode >> 1) % 6;
    for (; n > 0 && size > 0; --n, ++data, --size)
      pattern += *data < 0x40 ? static_cast<char16_t>(*data & 0x1F) : kTextUnits[*data % 14];
  }
  std::u16string text;
  for (size_t i = 0; i < size && i < 24; ++i) text += kTextUnits[data[i] % 14];

  Captures expected;
  const bool modelResult = Model(text, 0, pattern, 0, expected);
  const int32_t live = MemLiveBlocks();
  {
    CATextSlicesW captures;
    MemFaultAfter(fault & 0x80 ? (fault & 7) + 1 : 0);
    const bool result = MatchPattern(captures, {text.c_str(), -1}, {pattern.data(), static_cast<int32_t>(pattern.size())});
    const bool hit = MemFaultHit();
    MemFaultAfter(0);
    if (!result && hit) {
      if (captures.count) abort();  // exhausted memory fails, and leaves nothing
    } else {
      if (result != modelResult) abort();
      if (!result && captures.count) abort();
      if (result) {
        if (captures.count != expected.size()) abort();
        for (uint32_t i = 0; i < captures.count; ++i)
          if (captures[i].text != text.c_str() + expected[i].first ||
              captures[i].length != static_cast<int32_t>(expected[i].second))
            abort();
      }
    }
  }
  if (MemLiveBlocks() != live) abort();
  return 0;
}

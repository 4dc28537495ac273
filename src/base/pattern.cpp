// Text slices and the pattern matcher, one implementation for both widths.
#include "base/pattern.h"

#include "base/str.h"

template <>
int32_t CATextSlice::Length() const {
  if (!text) return 0;
  return length >= 0 ? length : StrLenA(text);
}
template <>
int32_t CATextSliceW::Length() const {
  if (!text) return 0;
  return length >= 0 ? length : StrLenW(text);
}

namespace {
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// The unit as the matcher compares it: a narrow byte taken unsigned.
inline char16_t Unit(char c) { return static_cast<char16_t>(static_cast<uint8_t>(c)); }
inline char16_t Unit(char16_t c) { return c; }

// The captures, and whether memory ran out: that ends the whole match (a missing capture would
// shift the ones after it), where a mismatch of the rest of the pattern only makes a run try one
// more unit.
template <typename Char>
struct CAMatcher {
  CADynArray<CATextSliceOf<Char>>& captures;
  bool exhausted;

  bool Capture(const Char* at, int32_t length) {
    CATextSliceOf<Char> slice = {at, length};
    if (!captures.Append(&slice)) exhausted = true;
    return !exhausted;
  }

  // text[0..t) against pattern[0..p); recursion goes one level per lazy or optional class.
  bool Match(const Char* text, int32_t t, const Char* pattern, int32_t p) {
    if (p == 0) return true;
    if (t == 0 || p > t) return false;
    for (int32_t i = 0; i < p; ++i) {
      const CAPatternUnitMatch m = MatchPatternUnit(Unit(text[i]), Unit(pattern[i]));
      if (!m.matched && !m.optional) return false;
      if (m.capture && !Capture(text + i, m.optional ? 0 : 1)) return false;
      if (m.optional) return Match(text + i, t - i, pattern + i + 1, p - i - 1);
      if (!m.isClass) continue;

      // A run of the class starts at i; its capture, if any, is the last one so far.
      const uint32_t mark = captures.count;
      const bool last = i == p - 1;
      for (int32_t j = i + 1; j < t; ++j) {
        captures.count = mark;  // what failed attempts of the rest left behind
        const bool inClass = MatchPatternUnit(Unit(text[j]), Unit(pattern[i])).matched;
        if (last) {
          if (!inClass) return true;
          if (m.capture) captures[mark - 1].length = j - i + 1;
          continue;
        }
        if (Match(text + j, t - j, pattern + i + 1, p - i - 1)) {
          if (m.capture) captures[mark - 1].length = j - i;
          return true;
        }
        if (exhausted || !inClass) return false;
      }
      captures.count = mark;
      return last;
    }
    return true;
  }
};

template <typename Char>
bool MatchSlices(CADynArray<CATextSliceOf<Char>>& captures, const CATextSliceOf<Char>& text,
                 const CATextSliceOf<Char>& pattern) {
  captures.Clear();
  CAMatcher<Char> matcher = {captures, false};
  if (matcher.Match(text.text, text.Length(), pattern.text, pattern.Length())) return true;
  captures.Clear();
  return false;
}
}  // namespace

CAPatternUnitMatch MatchPatternUnit(char16_t textUnit, char16_t patternUnit) {
  const unsigned kind = patternUnit & 7u;
  if (patternUnit >= 32 || kind == 0 || kind == 7) return {textUnit == patternUnit, false, false, false};
  bool in = false;
  switch (kind) {
    case kPatAny: in = true; break;
    case kPatBlank:
    case kPatOptionalBlank: in = IsBlank(textUnit); break;
    case kPatDigit: in = IsDigit(textUnit); break;
    case kPatAlnum: in = IsDigit(textUnit) || IsLetter(textUnit); break;
    case kPatHex: in = IsHex(textUnit); break;
  }
  if (patternUnit & kPatNegate) in = !in;
  return {in, true, (patternUnit & kPatCapture) != 0, kind == kPatOptionalBlank && !in};
}

bool MatchPattern(CATextSlices& captures, const CATextSlice& text, const CATextSlice& pattern) {
  return MatchSlices(captures, text, pattern);
}
bool MatchPattern(CATextSlicesW& captures, const CATextSliceW& text, const CATextSliceW& pattern) {
  return MatchSlices(captures, text, pattern);
}

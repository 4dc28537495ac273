// Text slices and the pattern matcher: one matcher for both widths, reading units of either.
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

// Text or pattern units of either width (1: bytes taken unsigned, 2: UTF-16), from a position.
struct CAUnits {
  const void* at;
  int32_t width;

  char16_t operator[](int32_t i) const {
    return width == 1 ? static_cast<const uint8_t*>(at)[i] : static_cast<const char16_t*>(at)[i];
  }
  CAUnits operator+(int32_t i) const { return {static_cast<const char*>(at) + i * width, width}; }
};

// The caller's capture list, whichever its slice type: its count in place, and the two operations
// that depend on the type, so that one matcher serves both widths.
struct CACaptureList {
  void* list;
  uint32_t& count;
  bool (*append)(void* list, const void* at, int32_t length);
  void (*setLength)(void* list, uint32_t index, int32_t length);
};
template <typename Char>
bool AppendSlice(void* list, const void* at, int32_t length) {
  const CATextSliceOf<Char> slice = {static_cast<const Char*>(at), length};
  return static_cast<CADynArray<CATextSliceOf<Char>>*>(list)->Append(&slice);
}
template <typename Char>
void SetSliceLength(void* list, uint32_t index, int32_t length) {
  (*static_cast<CADynArray<CATextSliceOf<Char>>*>(list))[index].length = length;
}

// The captures, and whether memory ran out: that ends the whole match (a missing capture would
// shift the ones after it), where a mismatch of the rest of the pattern only makes a run try one
// more unit.
struct CAMatcher {
  CACaptureList captures;
  bool exhausted;

  bool Capture(const void* at, int32_t length) {
    if (!captures.append(captures.list, at, length)) exhausted = true;
    return !exhausted;
  }

  // text[0..t) against pattern[0..p); recursion goes one level per lazy or optional class.
  bool Match(CAUnits text, int32_t t, CAUnits pattern, int32_t p) {
    if (p == 0) return true;
    if (t == 0 || p > t) return false;
    for (int32_t i = 0; i < p; ++i) {
      const CAPatternUnitMatch m = MatchPatternUnit(text[i], pattern[i]);
      if (!m.matched && !m.optional) return false;
      if (m.capture && !Capture((text + i).at, m.optional ? 0 : 1)) return false;
      if (m.optional) return Match(text + i, t - i, pattern + (i + 1), p - i - 1);
      if (!m.isClass) continue;

      // A run of the class starts at i; its capture, if any, is the last one so far.
      const uint32_t mark = captures.count;
      const bool last = i == p - 1;
      for (int32_t j = i + 1; j < t; ++j) {
        captures.count = mark;  // what failed attempts of the rest left behind
        const bool inClass = MatchPatternUnit(text[j], pattern[i]).matched;
        if (last) {
          if (!inClass) return true;
          if (m.capture) captures.setLength(captures.list, mark - 1, j - i + 1);
          continue;
        }
        if (Match(text + j, t - j, pattern + (i + 1), p - i - 1)) {
          if (m.capture) captures.setLength(captures.list, mark - 1, j - i);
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

bool MatchUnits(const CACaptureList& list, CAUnits text, int32_t t, CAUnits pattern, int32_t p) {
  list.count = 0;
  CAMatcher matcher = {list, false};
  if (matcher.Match(text, t, pattern, p)) return true;
  list.count = 0;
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
  const CACaptureList list = {&captures, captures.count, AppendSlice<char>, SetSliceLength<char>};
  return MatchUnits(list, {text.text, 1}, text.Length(), {pattern.text, 1}, pattern.Length());
}
bool MatchPattern(CATextSlicesW& captures, const CATextSliceW& text, const CATextSliceW& pattern) {
  const CACaptureList list = {&captures, captures.count, AppendSlice<char16_t>, SetSliceLength<char16_t>};
  return MatchUnits(list, {text.text, 2}, text.Length(), {pattern.text, 2}, pattern.Length());
}

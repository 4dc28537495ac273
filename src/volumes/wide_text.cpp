// Lists of terminated UTF-16 texts and the UTF-16 pattern matcher.
#include "volumes/wide_text.h"

#include "base/str.h"

int32_t CATextSliceW::Length() const {
  if (!text) return 0;
  return length >= 0 ? length : StrLenW(text);
}

bool SplitMultiString(CATextSlicesW& entries, const char16_t* text, int32_t length) {
  entries.Clear();
  if (!text || length < 0) return false;
  int32_t start = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != 0) continue;
    CATextSliceW entry = {text + start, i - start};
    if (!entries.Append(&entry)) {
      entries.Clear();
      return false;
    }
    start = i + 1;
  }
  if (start < length || length == 0) {
    CATextSliceW entry = {text + start, length - start};
    if (!entries.Append(&entry)) {
      entries.Clear();
      return false;
    }
  }
  return true;
}

namespace {
struct UnitMatch {
  bool matched;
  bool isClass;
  bool capture;
  bool optional;  // a class 6 that did not match: it matches nothing here
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

UnitMatch MatchUnit(char16_t c, char16_t p) {
  const unsigned kind = p & 7u;
  if (p >= 32 || kind == 0 || kind == 7) return {c == p, false, false, false};
  bool in = false;
  switch (kind) {
    case kPatAny: in = true; break;
    case kPatBlank:
    case kPatOptionalBlank: in = IsBlank(c); break;
    case kPatDigit: in = IsDigit(c); break;
    case kPatAlnum: in = IsDigit(c) || IsLetter(c); break;
    case kPatHex: in = IsHex(c); break;
  }
  if (p & kPatNegate) in = !in;
  return {in, true, (p & kPatCapture) != 0, kind == kPatOptionalBlank && !in};
}

// The captures, and whether memory ran out: that ends the whole match, where a mismatch of the
// rest of the pattern would only make a run try one more unit.
struct Matcher {
  CATextSlicesW& captures;
  bool exhausted;

  bool Capture(const char16_t* at, int32_t length) {
    CATextSliceW slice = {at, length};
    if (!captures.Append(&slice)) exhausted = true;
    return !exhausted;
  }
  bool Match(const char16_t* text, int32_t t, const char16_t* pattern, int32_t p);
};

// The matcher on text[0..t) and pattern[0..p); recursion goes one level per lazy or optional class.
bool Matcher::Match(const char16_t* text, int32_t t, const char16_t* pattern, int32_t p) {
  if (p == 0) return true;
  if (t == 0 || p > t) return false;
  for (int32_t i = 0; i < p; ++i) {
    const UnitMatch m = MatchUnit(text[i], pattern[i]);
    if (!m.matched && !m.optional) return false;
    if (m.capture && !Capture(text + i, m.optional ? 0 : 1)) return false;
    if (m.optional) return Match(text + i, t - i, pattern + i + 1, p - i - 1);
    if (!m.isClass) continue;

    // A run of the class starts at i; its capture, if any, is the last one so far.
    const uint32_t mark = captures.count;
    const bool last = i == p - 1;
    for (int32_t j = i + 1; j < t; ++j) {
      captures.count = mark;  // what failed attempts of the rest left behind
      if (last) {
        if (!MatchUnit(text[j], pattern[i]).matched) return true;
        if (m.capture) captures[mark - 1].length = j - i + 1;
        continue;
      }
      if (Match(text + j, t - j, pattern + i + 1, p - i - 1)) {
        if (m.capture) captures[mark - 1].length = j - i;
        return true;
      }
      if (exhausted || !MatchUnit(text[j], pattern[i]).matched) return false;
    }
    captures.count = mark;
    return last;
  }
  return true;
}
}  // namespace

bool MatchPatternW(CATextSlicesW& captures, CATextSliceW text, CATextSliceW pattern) {
  captures.Clear();
  Matcher matcher = {captures, false};
  if (matcher.Match(text.text, text.Length(), pattern.text, pattern.Length())) return true;
  captures.Clear();
  return false;
}

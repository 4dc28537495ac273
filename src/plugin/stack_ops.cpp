// Arguments and results of the stack operations in both widths.
#include "plugin/stack_ops.h"

#include "base/fmt.h"
#include "base/mem.h"
#include "base/str.h"
#include "plugin/plugin_text.h"
#include "plugin/stack.h"

namespace {
// Longer than every field name and every index; a longer argument names nothing.
const int32_t kArgumentSize = 64;
const int32_t kShortUnits = 512;

template <typename Char>
bool PushAscii(const char* text) {
  return CTPluginStack<Char>::PushAscii(text, StrLenA(text));
}

// UTF-16 text pushed in the installer's width.
bool PushWide(char16_t*, const char16_t* text, int32_t length);
bool PushWide(char*, const char16_t* text, int32_t length);

bool PushWide(char16_t*, const char16_t* text, int32_t length) {
  if (length < 0) return CTPluginStack<char16_t>::Push(text);
  char16_t* copy = static_cast<char16_t*>(MemAlloc((static_cast<uint32_t>(length) + 1) * sizeof(char16_t)));
  if (!copy) return false;
  for (int32_t i = 0; i < length; ++i) copy[i] = text[i];
  copy[length] = 0;
  bool pushed = CTPluginStack<char16_t>::Push(copy);
  MemFree(copy);
  return pushed;
}

// UTF-16 into the ANSI code page, '?' for what it lacks. No best-fit mapping: a path whose Ł
// became L would name another folder. Bytes written (or needed, for a null destination), 0 on failure.
int32_t AnsiFromWide(const char16_t* text, int32_t units, char* destination, int32_t capacity) {
  return ConvToNarrow(text, units, destination, capacity, kCodecAnsi | kCodecNoBestFit | '?');
}

bool PushWide(char*, const char16_t* text, int32_t length) {
  int32_t units = length < 0 ? StrLenW(text) : length;
  if (units == 0) return CTPluginStack<char>::Push("");
  // A short text (every fixed-size text of the records) is converted on the machine stack: a code
  // page takes at most three bytes per unit (UTF-8 as the ANSI code page; a double-byte one two).
  char shortText[3 * kShortUnits + 1];
  char* narrow = shortText;
  int32_t capacity = 3 * kShortUnits;
  if (units >= kShortUnits) {
    capacity = AnsiFromWide(text, units, nullptr, 0);
    narrow = capacity > 0 ? static_cast<char*>(MemAlloc(static_cast<uint32_t>(capacity) + 1)) : nullptr;
    if (!narrow) return false;
  }
  int32_t bytes = AnsiFromWide(text, units, narrow, capacity);
  bool pushed = false;
  if (bytes > 0) {
    narrow[bytes] = 0;
    pushed = CTPluginStack<char>::Push(narrow);
  }
  if (narrow != shortText) MemFree(narrow);
  return pushed;
}

// Code-page text pushed into an ANSI installer as it is.
bool PushNarrow(const char* text, int32_t length) {
  if (length < 0) return CTPluginStack<char>::Push(text);
  char* copy = static_cast<char*>(MemAlloc(static_cast<uint32_t>(length) + 1));
  if (!copy) return false;
  for (int32_t i = 0; i < length; ++i) copy[i] = text[i];
  copy[length] = 0;
  bool pushed = CTPluginStack<char>::Push(copy);
  MemFree(copy);
  return pushed;
}

// Code-page or UTF-8 text (`bytes` of it, not only ASCII) pushed in the installer's width through
// UTF-16. A short text (every fact but a long list) is converted on the machine stack. Kept out of
// line so that the callers' common paths do not carry its buffers.
template <typename Char>
__attribute__((noinline)) bool PushConverted(Char*, const char* text, int32_t bytes, TextCodec codec) {
  if (bytes < kShortUnits) {
    char16_t shortText[kShortUnits];
    const int32_t units = ConvToWide(text, bytes, shortText, kShortUnits - 1, codec);
    if (units > 0) {
      shortText[units] = 0;
      return PushWide(static_cast<Char*>(nullptr), shortText, -1);
    }
  }
  char16_t* wide = ConvDupWide(text, bytes, codec, nullptr, 0, -1);
  if (!wide) return false;
  bool pushed = PushWide(static_cast<Char*>(nullptr), wide, -1);
  MemFree(wide);
  return pushed;
}
}  // namespace

template <typename Char>
bool CTStackOps<Char>::PopName(char* name, int32_t capacity) {
  Char text[kArgumentSize];
  if (!CTPluginStack<Char>::Pop(text, kArgumentSize)) return false;
  if (!name || capacity <= 0) return true;
  name[0] = 0;
  int32_t length = CTPluginText<Char>::Length(text);
  if (length >= capacity || length >= kArgumentSize - 1) return true;
  for (int32_t i = 0; i < length; ++i) {
    uint32_t unit = static_cast<uint32_t>(text[i]) & (sizeof(Char) == 1 ? 0xFFu : 0xFFFFu);
    if (unit == 0 || unit >= 0x80) {
      name[0] = 0;
      return true;
    }
    name[i] = static_cast<char>(unit);
  }
  name[length] = 0;
  return true;
}

template <typename Char>
bool CTStackOps<Char>::PopIndex(uint32_t* index, bool* valid) {
  *valid = false;
  Char text[kArgumentSize];
  if (!CTPluginStack<Char>::Pop(text, kArgumentSize)) return false;
  int32_t length = CTPluginText<Char>::Length(text);
  if (length == 0 || length > 10) return true;
  uint64_t value = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return true;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  if (value > 0xFFFFFFFFu) return true;
  *index = static_cast<uint32_t>(value);
  *valid = true;
  return true;
}

namespace {
// An argument in UTF-16 (a MemAlloc block), or null.
char16_t* WideCopyOf(const char* text) { return ConvDupWide(text, -1, kCodecAnsi, nullptr, 0, -1); }
char16_t* WideCopyOf(const char16_t* text) {
  int32_t units = StrLenW(text);
  char16_t* copy = static_cast<char16_t*>(MemAlloc((static_cast<uint32_t>(units) + 1) * sizeof(char16_t)));
  if (copy) StrCopyW(copy, text, units + 1);
  return copy;
}
}  // namespace

template <typename Char>
char16_t* CTStackOps<Char>::PopPath(int32_t stringSize) {
  uint32_t slot = stringSize > 0 ? static_cast<uint32_t>(stringSize) : 1;
  Char* text = static_cast<Char*>(MemAlloc(slot * sizeof(Char)));
  bool popped = text && CTPluginStack<Char>::Pop(text, static_cast<int32_t>(slot));
  if (!text) CTPluginStack<Char>::Pop(nullptr, 0);  // the argument goes whatever happens
  char16_t* path = popped && text[0] ? WideCopyOf(text) : nullptr;
  MemFree(text);
  return path;
}

template <typename Char>
bool CTStackOps<Char>::PushFact(const CAFact& fact) {
  switch (fact.kind) {
    case kFactNumber: {
      char digits[24];
      U64ToTextN(fact.number, digits, sizeof digits, 10, false, false);
      return PushAscii<Char>(digits);
    }
    case kFactBool:
      return PushAscii<Char>(fact.number ? "1" : "0");
    case kFactTextW:
      if (!fact.wide) return PushAscii<Char>("");
      return PushWide(static_cast<Char*>(nullptr), fact.wide, fact.length);
    case kFactTextUtf8:
    case kFactTextAnsi: {
      if (!fact.utf8 || fact.length == 0 || (fact.length < 0 && !*fact.utf8)) return PushAscii<Char>("");
      if (fact.kind == kFactTextAnsi && sizeof(Char) == 1) return PushNarrow(fact.utf8, fact.length);
      // Text of ASCII alone is the same in every code page and in UTF-16: it goes into the entry as
      // it is, and only other text is converted.
      const int32_t bytes = fact.length < 0 ? StrLenA(fact.utf8) : fact.length;
      return CTPluginStack<Char>::PushAscii(fact.utf8, bytes) ||
             PushConverted(static_cast<Char*>(nullptr), fact.utf8, bytes,
                           fact.kind == kFactTextAnsi ? kCodecAnsi : kCodecUtf8);
    }
    case kFactAbsent:
    default:
      return PushAscii<Char>("");
  }
}

template <typename Char>
void CTStackOps<Char>::Fail() {
  SetInstallerError();
  CTPluginStack<Char>::Push(nullptr);
}

template struct CTStackOps<char>;
template struct CTStackOps<char16_t>;

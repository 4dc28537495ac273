// Identity texts: CollapseBlanks, UuidToUpper and CimDateToText on one field each against plain
// models of their rules, and the whole path of eight texts through FillIdentityTexts and
// GetIdentityStrings ("None" made empty) against the models combined. The input's bytes after the
// first are the texts' UTF-16 units, two bytes each (low byte first).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/str.h"
#include "machine/system_info.h"

namespace {
typedef std::u16string Text;

bool IsBlank(char16_t c) { return c == ' ' || c == '\t'; }

size_t UnitsUpTo(const char16_t* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// The text of a field: up to its terminator, at most the field's size.
Text FieldText(const char16_t* field) { return Text(field, UnitsUpTo(field, kIdentitySize)); }

// Blanks: leading ones go, each inner run keeps its first character, none stays at the end; the
// result must fit the field with its terminator.
Text ModelCollapse(const Text& text) {
  Text out;
  bool pending = false;
  char16_t blank = 0;
  for (char16_t c : text) {
    if (IsBlank(c)) {
      if (!out.empty() && !pending) {
        pending = true;
        blank = c;
      }
      continue;
    }
    if (pending) out += blank;
    pending = false;
    out += c;
  }
  if (out.size() > kIdentitySize - 1) out.resize(kIdentitySize - 1);
  if (!out.empty() && IsBlank(out.back())) out.pop_back();
  return out;
}

Text ModelUpper(const Text& text) {
  Text out = text;
  for (char16_t& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 'a' + 'A');
  return out;
}

Text ModelDate(const Text& text) {
  if (text.size() < 14) return u"";
  return text.substr(4, 2) + u"/" + text.substr(6, 2) + u"/" + text.substr(0, 4);
}

// A field in a block of exactly its size, so that the sanitizer sees any byte past it; the bytes
// after the text are filled so that an unterminated field can be made.
struct Field {
  char16_t* block;
  Field(const Text& units, bool terminated) {
    block = static_cast<char16_t*>(malloc(kIdentitySize * sizeof(char16_t)));
    for (uint32_t i = 0; i < kIdentitySize; ++i) block[i] = i < units.size() ? units[i] : terminated ? 0 : u'Z';
  }
  ~Field() { free(block); }
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;
};

void Check(bool ok) {
  if (!ok) abort();
}

// Stand-in platform step: the eight raw texts as a source would give them.
class FuzzInfo : public CVSystemInfoImp {
 public:
  std::vector<Text> raw;
  int loads = 0;
  bool LoadIdentityStrings() override {
    ++loads;
    FillIdentityTexts(identity, Query, this);
    return true;
  }
  static bool Query(void* context, const char*, const char*, char16_t* text, uint32_t size) {
    FuzzInfo* self = static_cast<FuzzInfo*>(context);
    const Text& next = self->raw[self->queried++];
    if (next == u"!") return false;  // a failed query
    StrCopyW(text, next.c_str(), static_cast<int32_t>(size));
    return true;
  }
  size_t queried = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  Text units;
  for (size_t i = 1; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | data[i + 1] << 8);

  // One field through each rewrite; the units after the text stay as they were.
  {
    Field field(units, flags & 1);
    const Text before(field.block, kIdentitySize);
    const Text text = FieldText(field.block);
    switch ((flags >> 1) % 3) {
      case 0: {
        CollapseBlanks(field.block);
        const Text got = FieldText(field.block);
        Check(got.size() < kIdentitySize);  // terminated inside the field
        Check(got == ModelCollapse(text));
        break;
      }
      case 1:
        UuidToUpper(field.block);
        Check(FieldText(field.block) == ModelUpper(text));
        Check(Text(field.block, kIdentitySize).substr(text.size()) == before.substr(text.size()));
        break;
      default: {
        CimDateToText(field.block);
        const Text expected = ModelDate(text);
        Check(FieldText(field.block) == expected);
        const size_t kept = expected.empty() ? 1 : 11;
        Check(Text(field.block, kIdentitySize).substr(kept) == before.substr(kept));
        break;
      }
    }
  }

  // Eight texts separated by '\n' through the whole load.
  FuzzInfo info;
  const Text& all = units;
  size_t start = 0;
  for (uint32_t i = 0; i < kIdentityCount; ++i) {
    const size_t end = all.find('\n', start);
    info.raw.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  const char16_t* texts = info.GetIdentityStrings();
  Check(info.GetIdentityStrings() == texts && info.loads == 1);
  for (uint32_t i = 0; i < kIdentityCount; ++i) {
    Text raw = info.raw[i] == u"!" ? u"" : info.raw[i];
    raw = raw.substr(0, UnitsUpTo(raw.c_str(), kIdentitySize - 1));  // the query's bounded copy
    if (i == kIdentityProductUuid) raw = ModelUpper(raw);
    if (i == kIdentityBiosReleaseDate) raw = ModelDate(raw);
    Text expected = ModelCollapse(raw);
    if (expected == u"None") expected.clear();
    const char16_t* got = texts + i * kIdentitySize;
    Check(UnitsUpTo(got, kIdentitySize) < kIdentitySize);
    Check(expected == got);
  }
  return 0;
}

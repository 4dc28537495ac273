// Identity texts: CollapseBlanks, UuidToUpper and CimDateToText on one field each against plain
// models of their rules, and the whole path of eight texts through FillIdentityTexts and
// GetIdentityStrings ("None" made empty) against the models combined.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/str.h"
#include "machine/system_info.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text of a field: up to its terminator, at most the field's size.
std::string FieldText(const char* field) { return std::string(field, strnlen(field, kIdentitySize)); }

// Blanks: leading ones go, each inner run keeps its first character, none stays at the end; the
// result must fit the field with its terminator.
std::string ModelCollapse(const std::string& text) {
  std::string out;
  bool pending = false;
  char blank = 0;
  for (char c : text) {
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

std::string ModelUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ModelDate(const std::string& text) {
  if (text.size() < 14) return "";
  return text.substr(4, 2) + "/" + text.substr(6, 2) + "/" + text.substr(0, 4);
}

// A field in a block of exactly its size, so that the sanitizer sees any byte past it; the bytes
// after the text are filled so that an unterminated field can be made.
struct Field {
  char* block;
  Field(const uint8_t* data, size_t size, bool terminated) {
    block = static_cast<char*>(malloc(kIdentitySize));
    memset(block, terminated ? 0 : 'Z', kIdentitySize);
    memcpy(block, data, size < kIdentitySize ? size : kIdentitySize);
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
  std::vector<std::string> raw;
  int loads = 0;
  bool LoadIdentityStrings() override {
    ++loads;
    FillIdentityTexts(identity, Query, this);
    return true;
  }
  static bool Query(void* context, const char*, const char*, char* text, uint32_t size) {
    FuzzInfo* self = static_cast<FuzzInfo*>(context);
    const std::string& next = self->raw[self->queried++];
    if (next == "!") return false;  // a failed query
    StrCopyA(text, next.c_str(), static_cast<int32_t>(size));
    return true;
  }
  size_t queried = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;

  // One field through each rewrite; the bytes after the text stay as they were.
  {
    Field field(data, size, flags & 1);
    const std::vector<char> before(field.block, field.block + kIdentitySize);
    const std::string text = FieldText(field.block);
    switch ((flags >> 1) % 3) {
      case 0: {
        CollapseBlanks(field.block);
        const std::string got = FieldText(field.block);
        Check(got.size() < kIdentitySize);  // terminated inside the field
        Check(got == ModelCollapse(text));
        break;
      }
      case 1:
        UuidToUpper(field.block);
        Check(FieldText(field.block) == ModelUpper(text));
        Check(memcmp(field.block + text.size(), before.data() + text.size(), kIdentitySize - text.size()) == 0);
        break;
      default: {
        CimDateToText(field.block);
        const std::string expected = ModelDate(text);
        Check(FieldText(field.block) == expected);
        const size_t kept = expected.empty() ? 1 : 11;
        Check(memcmp(field.block + kept, before.data() + kept, kIdentitySize - kept) == 0);
        break;
      }
    }
  }

  // Eight texts separated by '\n' through the whole load.
  FuzzInfo info;
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (uint32_t i = 0; i < kIdentityCount; ++i) {
    const size_t end = all.find('\n', start);
    info.raw.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  const char* texts = info.GetIdentityStrings();
  Check(info.GetIdentityStrings() == texts && info.loads == 1);
  for (uint32_t i = 0; i < kIdentityCount; ++i) {
    std::string raw = info.raw[i] == "!" ? "" : info.raw[i];
    raw = raw.substr(0, strnlen(raw.c_str(), kIdentitySize - 1));  // the query's bounded copy
    if (i == kIdentityProductUuid) raw = ModelUpper(raw);
    if (i == kIdentityBiosReleaseDate) raw = ModelDate(raw);
    std::string expected = ModelCollapse(raw);
    if (expected == "None") expected.clear();
    const char* got = texts + i * kIdentitySize;
    Check(strnlen(got, kIdentitySize) < kIdentitySize);
    Check(expected == got);
  }
  return 0;
}

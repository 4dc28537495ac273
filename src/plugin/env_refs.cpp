// Finding and expanding %NAME% references to environment variables.
#include "plugin/env_refs.h"

#include <stdlib.h>

#include "base/mem.h"
#include "base/str.h"

bool IsRefNameChar(char c) { return CharIsAlnumA(c) || c == '_'; }

int32_t FindEnvRef(const char* text, uint32_t* referenceLength) {
  if (!text || !*text) return -1;
  if (referenceLength) *referenceLength = 0;
  int32_t start = -1;
  bool open = false;
  for (int32_t at = 0; text[at]; ++at) {
    char c = text[at];
    if (c == '%') {
      if (start >= 0 && at > start + 1) {
        if (referenceLength) *referenceLength = static_cast<uint32_t>(at - start + 1);
        return start;
      }
      if (start >= 0) {
        start = -1;  // %% is plain text, and its second sign opens nothing
        open = false;
      } else {
        start = at;
      }
    } else if (start >= 0) {
      if (c == '<' && at == start + 1) open = true;
      if (!open && !IsRefNameChar(c)) start = -1;
    }
  }
  return -1;
}

char* StrDupSized(const char* text, int32_t capacity) {
  // Only the part that is copied is measured: the expansion copies each name out of the rest of
  // its text, which would otherwise be read to its end once per reference.
  uint32_t length =
      static_cast<uint32_t>(capacity >= 0 ? StrNLenA(text, static_cast<uint32_t>(capacity)) : StrLenA(text));
  uint32_t size = capacity >= 0 ? static_cast<uint32_t>(capacity) : length;
  if (size == UINT32_MAX) return nullptr;
  char* block = static_cast<char*>(MemAlloc(size + 1));
  if (!block) return nullptr;
  uint32_t copied = length < size ? length : size;
  for (uint32_t i = 0; i < copied; ++i) block[i] = text[i];
  block[copied] = 0;
  block[size] = 0;
  return block;
}

namespace {
// Names this long or longer are never found (the system's limit for a variable name).
const int32_t kMaxNameLength = 32767;
const uint32_t kGrowthSlack = 256;

// The output under construction; on a failed growth it is given up and the expansion returns an
// empty text.
struct Output {
  char* text;
  uint32_t length;
  uint32_t capacity;

  bool Append(const char* bytes, uint32_t count) {
    if (length + count >= capacity) {
      uint64_t wanted = static_cast<uint64_t>(length) + count + kGrowthSlack;
      if (wanted > INT32_MAX) return false;
      // At least doubling keeps the copies linear in the output: growing by the slack alone
      // copied the whole output again for every long value.
      uint64_t doubled = 2 * static_cast<uint64_t>(capacity);
      if (wanted < doubled) wanted = doubled < INT32_MAX ? doubled : INT32_MAX;
      text[length] = 0;
      char* grown = StrDupSized(text, static_cast<int32_t>(wanted));
      if (!grown) return false;
      MemFree(text);
      text = grown;
      capacity = static_cast<uint32_t>(wanted);
    }
    for (uint32_t i = 0; i < count; ++i) text[length + i] = bytes[i];
    length += count;
    return true;
  }
};
}  // namespace

char* ExpandEnvRefs(const char* text) {
  if (!text) return StrDupSized(nullptr, -1);
  uint32_t n = static_cast<uint32_t>(StrLenA(text));
  if (n > INT32_MAX - kGrowthSlack) return StrDupSized(nullptr, -1);
  Output out{StrDupSized(nullptr, static_cast<int32_t>(n + kGrowthSlack)), 0, n + kGrowthSlack};
  if (!out.text) return StrDupSized(nullptr, -1);

  uint32_t p = 0;
  while (p < n) {
    uint32_t referenceLength = 0;
    int32_t found = FindEnvRef(text + p, &referenceLength);
    uint32_t literal = found >= 0 ? static_cast<uint32_t>(found) : n - p;
    if (literal > 0) {
      if (!out.Append(text + p, literal)) {
        MemFree(out.text);
        return StrDupSized(nullptr, -1);
      }
      p += literal;
    }
    if (p >= n || referenceLength < 3) break;

    uint32_t nameLength = referenceLength - 2;
    char* name = StrDupSized(text + p + 1, static_cast<int32_t>(nameLength));
    if (!name) break;
    const char* value = nameLength < static_cast<uint32_t>(kMaxNameLength) ? getenv(name) : nullptr;
    bool kept = !value || out.Append(value, static_cast<uint32_t>(StrLenA(value)));
    MemFree(name);
    if (!kept) {
      MemFree(out.text);
      return StrDupSized(nullptr, -1);
    }
    p += referenceLength;
  }
  out.text[out.length] = 0;
  return out.text;
}

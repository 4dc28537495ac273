// Finding and expanding %NAME% references to environment variables, once for both text widths.
#include "plugin/env_refs.h"

#include "base/mem.h"
#include "plugin/plugin_text.h"

namespace {
// Names this long or longer are never found (the system's limit for a variable name).
const int32_t kMaxNameLength = 32767;
const uint32_t kGrowthSlack = 256;

int32_t EnvLookup(const char* name, char* buffer, int32_t capacity, CAEnvScratch* scratch) {
  return EnvLookupA(name, buffer, capacity, scratch);
}
int32_t EnvLookup(const char16_t* name, char16_t* buffer, int32_t capacity, CAEnvScratch* scratch) {
  return EnvLookupW(name, buffer, capacity, scratch);
}

// The output under construction; on a failed growth it is given up and the expansion returns an
// empty text.
template <typename Char>
struct Output {
  Char* text;
  uint32_t length;
  uint32_t capacity;
  CAEnvScratch scratch;  // the lookups' own, kept over the whole expansion

  bool Append(const Char* units, uint32_t count) {
    if (!Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) text[length + i] = units[i];
    length += count;
    return true;
  }

  // Appends the value of the variable name, looked up straight into the output; an unset variable
  // appends nothing. False when the output cannot grow to hold the value or the lookup ran out of heap.
  bool AppendVariable(const Char* name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      // The block holds capacity characters and a terminator: the value and its terminator fit
      // when the lookup needs at most what lies behind the output so far.
      const uint32_t room = capacity + 1 - length;
      const int32_t found =
          EnvLookup(name, text + length, room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room), &scratch);
      if (found == kEnvLookupNoMemory) return false;
      if (found < 0) return true;
      if (static_cast<uint32_t>(found) < room) {
        length += static_cast<uint32_t>(found);
        return true;
      }
      // found is the size the value needs with its terminator; it may change between two lookups.
      if (!Reserve(static_cast<uint32_t>(found))) return false;
    }
    return true;
  }

  // Room for count more characters behind the output and a terminator.
  bool Reserve(uint32_t count) {
    if (length + count >= capacity) {
      uint64_t wanted = static_cast<uint64_t>(length) + count + kGrowthSlack;
      if (wanted > INT32_MAX / sizeof(Char)) return false;
      // At least doubling keeps the copies linear in the output: growing by the slack alone
      // copied the whole output again for every long value.
      uint64_t doubled = 2 * static_cast<uint64_t>(capacity);
      const uint64_t limit = INT32_MAX / sizeof(Char);
      if (wanted < doubled) wanted = doubled < limit ? doubled : limit;
      text[length] = 0;
      Char* grown = CTEnvRefs<Char>::DupSized(text, static_cast<int32_t>(wanted));
      if (!grown) return false;
      MemFree(text);
      text = grown;
      capacity = static_cast<uint32_t>(wanted);
    }
    return true;
  }
};
}  // namespace

template <typename Char>
bool CTEnvRefs<Char>::IsNameChar(Char c) {
  return CTPluginText<Char>::IsAsciiAlnum(c) || c == '_';
}

template <typename Char>
int32_t CTEnvRefs<Char>::Find(const Char* text, uint32_t* referenceLength) {
  if (!text || !*text) return -1;
  if (referenceLength) *referenceLength = 0;
  int32_t start = -1;
  bool open = false;
  for (int32_t at = 0; text[at]; ++at) {
    Char c = text[at];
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
      if (!open && !IsNameChar(c)) start = -1;
    }
  }
  return -1;
}

template <typename Char>
Char* CTEnvRefs<Char>::DupSized(const Char* text, int32_t capacity) {
  // Only the part that is copied is measured: the expansion copies each name out of the rest of
  // its text, which would otherwise be read to its end once per reference.
  uint32_t length = static_cast<uint32_t>(capacity >= 0
                                              ? CTPluginText<Char>::LengthWithin(text, static_cast<uint32_t>(capacity))
                                              : CTPluginText<Char>::Length(text));
  uint32_t size = capacity >= 0 ? static_cast<uint32_t>(capacity) : length;
  if (size >= UINT32_MAX / sizeof(Char)) return nullptr;
  Char* block = static_cast<Char*>(MemAlloc((size + 1) * static_cast<uint32_t>(sizeof(Char))));
  if (!block) return nullptr;
  uint32_t copied = length < size ? length : size;
  for (uint32_t i = 0; i < copied; ++i) block[i] = text[i];
  block[copied] = 0;
  block[size] = 0;
  return block;
}

template <typename Char>
Char* CTEnvRefs<Char>::Expand(const Char* text) {
  if (!text) return DupSized(nullptr, -1);
  uint32_t n = static_cast<uint32_t>(CTPluginText<Char>::Length(text));
  if (n > INT32_MAX / sizeof(Char) - kGrowthSlack) return DupSized(nullptr, -1);
  Output<Char> out;
  out.text = DupSized(nullptr, static_cast<int32_t>(n + kGrowthSlack));
  out.length = 0;
  out.capacity = n + kGrowthSlack;
  if (!out.text) return DupSized(nullptr, -1);

  uint32_t p = 0;
  while (p < n) {
    uint32_t referenceLength = 0;
    int32_t found = Find(text + p, &referenceLength);
    uint32_t literal = found >= 0 ? static_cast<uint32_t>(found) : n - p;
    if (literal > 0) {
      if (!out.Append(text + p, literal)) {
        MemFree(out.text);
        return DupSized(nullptr, -1);
      }
      p += literal;
    }
    if (p >= n || referenceLength < 3) break;

    uint32_t nameLength = referenceLength - 2;
    Char* name = DupSized(text + p + 1, static_cast<int32_t>(nameLength));
    if (!name) break;
    bool kept = nameLength >= static_cast<uint32_t>(kMaxNameLength) || out.AppendVariable(name);
    MemFree(name);
    if (!kept) {
      MemFree(out.text);
      return DupSized(nullptr, -1);
    }
    p += referenceLength;
  }
  out.text[out.length] = 0;
  return out.text;
}

template struct CTEnvRefs<char>;
template struct CTEnvRefs<char16_t>;

bool IsRefNameChar(char c) { return CTEnvRefs<char>::IsNameChar(c); }
bool IsRefNameCharW(char16_t c) { return CTEnvRefs<char16_t>::IsNameChar(c); }
int32_t FindEnvRef(const char* text, uint32_t* referenceLength) { return CTEnvRefs<char>::Find(text, referenceLength); }
int32_t FindEnvRefW(const char16_t* text, uint32_t* referenceLength) {
  return CTEnvRefs<char16_t>::Find(text, referenceLength);
}
char* StrDupSized(const char* text, int32_t capacity) { return CTEnvRefs<char>::DupSized(text, capacity); }
char16_t* StrDupSizedW(const char16_t* text, int32_t capacity) { return CTEnvRefs<char16_t>::DupSized(text, capacity); }
char* ExpandEnvRefs(const char* text) { return CTEnvRefs<char>::Expand(text); }
char16_t* ExpandEnvRefsW(const char16_t* text) { return CTEnvRefs<char16_t>::Expand(text); }

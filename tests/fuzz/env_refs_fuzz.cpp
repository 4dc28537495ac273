// %NAME% references on arbitrary text: FindEnvRef's bounds, ExpandEnvRefs against a model, heap failure, StrDupSized;
// the UTF-16 forms on the same text read unit by unit.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "base/mem.h"
#include "plugin/env_refs.h"
#include "plugin/plugin_text.h"

extern char** environ;

namespace {
// Names of 32767 characters or more are never looked up; a text byte 0x01 stands for a run of
// 32766 'L' so that inputs reach the names on both sides of that limit.
const size_t kMaxNameLength = 32767;
const size_t kLongRun = kMaxNameLength - 1;
const char kLongRunByte = '\x01';

struct Variable {
  std::string name, value;
};

// The environment as the lookups see it: fixed variables defined once, then every entry split at
// its first '=' (no name a reference can hold matches an entry across an '=' of its value: only
// open-form names hold one, and no value of an entry starting with '<' does), the first of equal
// names winning as in the run-time library.
struct Environment {
  std::unordered_map<std::string, std::string> values;
  bool foldsCase = false;

  Environment() {
    const Variable fixed[] = {
        {"SKT_USER", "Jane Doe"},
        {"SKT_CO", "Acme"},
        {"Skt_Case", "mixed case"},
        {"SKT_CASE", "upper case"},
        {"skt_case", "lower case"},
        {"Q", "q-value"},
        {"_", "underscore"},
        {"SKT_EMPTY", ""},
        {"SKT_PCT", "%SKT_USER% 100%"},  // a value is not expanded again
        {"<Some Name", "open value"},
        {"<", "just the sign"},
        {"<x y", "xy"},
        {"SKT_BIG", std::string(300, 'B')},
        {"SKT_HUGE", std::string(5000, 'H') + "%"},
        {std::string(kLongRun, 'L'), "longest name"},
        {std::string(kMaxNameLength, 'L'), "too long a name"},
    };
    for (const Variable& v : fixed) {
      if (setenv(v.name.c_str(), v.value.c_str(), 1) != 0) abort();
    }
    // The host library may or may not ignore letter case; the model follows what it does.
    foldsCase = getenv("sKT_uSER") != nullptr;
    for (char** entry = environ; *entry; ++entry) {
      const char* split = strchr(*entry, '=');
      if (!split) continue;
      std::string name(*entry, static_cast<size_t>(split - *entry));
      if (name[0] == '<' && strchr(split + 1, '=')) abort();
      values.emplace(Key(name), split + 1);
    }
    for (const Variable& v : fixed) {
      const char* seen = getenv(v.name.c_str());
      if (!seen || (!foldsCase && v.value != seen)) abort();
    }
  }

  std::string Key(std::string name) const {
    if (foldsCase) {
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return name;
  }

  // The value of a name, or null when none is defined or the name is too long to be looked up.
  const char* Lookup(const std::string& name) const {
    if (name.size() >= kMaxNameLength) return nullptr;
    auto found = values.find(Key(name));
    return found == values.end() ? nullptr : found->second.c_str();
  }
};

const Environment& Env() {
  static const Environment env;
  return env;
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

struct Reference {
  size_t offset, length;  // length with both signs
};

// The first complete reference at or after from: %NAME% with name characters, or %<any text%;
// %% is plain text and its second sign opens nothing. A sign that ends a dropped candidate may
// open the next one.
bool FirstReference(const std::string& text, size_t from, Reference* found) {
  size_t i = from;
  while (i < text.size()) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      i += 2;
      continue;
    }
    size_t k = i + 1;
    if (k < text.size() && text[k] == '<') {
      size_t close = text.find('%', k + 1);
      if (close == std::string::npos) return false;
      *found = {i, close - i + 1};
      return true;
    }
    while (k < text.size() && IsNameChar(text[k])) ++k;
    if (k < text.size() && text[k] == '%') {
      *found = {i, k - i + 1};
      return true;
    }
    i = k;
  }
  return false;
}

// The expansion, and how much of it had been produced when each reference was reached (what a
// failed copy of that reference's name leaves; the output only grows, so each is a prefix of it).
std::string ModelExpand(const std::string& text, std::vector<size_t>* prefixes) {
  std::string out;
  size_t p = 0;
  Reference r;
  while (FirstReference(text, p, &r)) {
    out.append(text, p, r.offset - p);
    prefixes->push_back(out.size());
    const char* value = Env().Lookup(text.substr(r.offset + 1, r.length - 2));
    if (value) out += value;
    p = r.offset + r.length;
  }
  out.append(text, p, std::string::npos);
  return out;
}

void CheckFind(const std::string& text) {
  uint32_t length = 0xDEADBEEF;
  int32_t offset = FindEnvRef(text.c_str(), &length);
  Reference model;
  bool expected = FirstReference(text, 0, &model);
  if (text.empty()) {
    if (offset != -1 || length != 0xDEADBEEF) abort();
    return;
  }
  if (!expected) {
    if (offset != -1 || length != 0) abort();
    return;
  }
  if (offset < 0 || static_cast<size_t>(offset) != model.offset || length != model.length) abort();
  // The reference lies inside the text and has the form of one.
  size_t end = static_cast<size_t>(offset) + length;
  if (length < 3 || end > text.size() || text[offset] != '%' || text[end - 1] != '%') abort();
  std::string name = text.substr(offset + 1, length - 2);
  if (name.find('%') != std::string::npos) abort();
  for (char c : name) {
    if (name[0] != '<' && !IsNameChar(c)) abort();
  }
  for (char c : text.substr(0, 64)) {
    if (IsRefNameChar(c) != IsNameChar(c)) abort();
  }
  if (FindEnvRef(text.c_str(), nullptr) != offset) abort();
}

void CheckStrDupSized(const std::string& text, int32_t capacity, uint8_t fault) {
  int32_t live = MemLiveBlocks();
  if (fault) MemFaultAfter(1);
  const char* source = (capacity & 1) ? text.c_str() : nullptr;
  char* block = StrDupSized(source, capacity);
  bool hit = MemFaultHit();
  MemFaultAfter(0);
  if (hit != !block) abort();
  if (block) {
    size_t length = source ? strlen(source) : 0;
    size_t size = capacity >= 0 ? static_cast<size_t>(capacity) : length;
    size_t copied = length < size ? length : size;
    if (memcmp(block, source ? source : "", copied) != 0 || block[copied] != 0) abort();
    if (block[size] != 0) abort();  // the sanitizer reports a block shorter than size + 1
    MemFree(block);
  }
  if (MemLiveBlocks() != live) abort();
}

// Each byte as the unit of the same value.
std::u16string Widened(const std::string& text) {
  std::u16string wide;
  for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

// The UTF-16 expansion by the same references (units stand one for one for bytes), with the values
// of the UTF-16 environment, and the prefixes a failed name copy leaves.
std::u16string ModelExpandW(const std::string& text, std::vector<size_t>* prefixes) {
  std::u16string out;
  const std::u16string wide = Widened(text);
  size_t p = 0;
  Reference r;
  while (FirstReference(text, p, &r)) {
    out.append(wide, p, r.offset - p);
    prefixes->push_back(out.size());
    if (r.length - 2 < kMaxNameLength) {
      const std::u16string name = wide.substr(r.offset + 1, r.length - 2);
      const int32_t needed = EnvLookupW(name.c_str(), nullptr, 0);
      if (needed > 0) {
        std::u16string value(static_cast<size_t>(needed), u'\0');
        if (EnvLookupW(name.c_str(), &value[0], needed) >= 0) out += value.c_str();
      }
    }
    p = r.offset + r.length;
  }
  out.append(wide, p, std::u16string::npos);
  return out;
}

void CheckWide(const std::string& text, int32_t capacity, uint8_t control) {
  const std::u16string wide = Widened(text);
  uint32_t length = 0xDEADBEEF, lengthW = 0xDEADBEEF;
  if (FindEnvRefW(wide.c_str(), &lengthW) != FindEnvRef(text.c_str(), &length) || length != lengthW) abort();
  for (char c : text.substr(0, 64)) {
    if (IsRefNameCharW(static_cast<char16_t>(static_cast<unsigned char>(c))) != IsNameChar(c)) abort();
    // A unit beyond a byte whose low byte is a name character is none.
    if (IsRefNameCharW(static_cast<char16_t>(0x100 | static_cast<unsigned char>(c)))) abort();
  }

  int32_t live = MemLiveBlocks();
  if (control & 0x40) MemFaultAfter(1);
  const char16_t* source = (capacity & 1) ? wide.c_str() : nullptr;
  char16_t* block = StrDupSizedW(source, capacity);
  bool hit = MemFaultHit();
  MemFaultAfter(0);
  if (hit != !block) abort();
  if (block) {
    size_t n = source ? wide.size() : 0;
    size_t size = capacity >= 0 ? static_cast<size_t>(capacity) : n;
    size_t copied = n < size ? n : size;
    if ((copied && memcmp(block, source, copied * 2) != 0) || block[copied] != 0 || block[size] != 0) abort();
    MemFree(block);
  }

  std::vector<size_t> prefixes;
  std::u16string expected = ModelExpandW(text, &prefixes);
  uint32_t failing = control & 0x3F;
  bool persistent = (control & 0x40) != 0;
  MemFaultAfter(failing, persistent);
  char16_t* result = ExpandEnvRefsW(wide.c_str());
  hit = MemFaultHit();
  MemFaultAfter(0);
  if (!hit) {
    if (!result || expected != result) abort();
  } else if (!result) {
    if (!persistent) abort();
  } else {
    std::u16string got(result);
    bool allowed = got.empty();
    for (size_t prefix : prefixes) allowed = allowed || prefix == got.size();
    if (!allowed || expected.compare(0, got.size(), got) != 0) abort();
  }
  if (result) MemFree(result);
  if (MemLiveBlocks() != live) abort();
}
}  // namespace

// Input: a heap-failure byte (bits 0-5: the failing allocation, 0 for none; bit 6: every later
// one fails too; exactly 0x80: the first byte 0x01 of the text stands for 32766 'L'), a capacity
// byte for StrDupSized (0xFF: -1; from 0x80 up, three times the byte), the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Env();
  uint8_t control = data[0];
  int32_t capacity = data[1] == 0xFF ? -1 : static_cast<int32_t>(data[1]) * (data[1] & 0x80 ? 3 : 1);
  std::string text;
  // A text that long takes milliseconds to check, so only one run and only without heap failure.
  int longRuns = control == 0x80 ? 1 : 0;
  for (size_t i = 2; i < size && data[i]; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == kLongRunByte && longRuns > 0) {
      text.append(kLongRun, 'L');
      --longRuns;
    } else {
      text += c;
    }
  }

  CheckFind(text);
  CheckStrDupSized(text, capacity, control & 0x40);

  std::vector<size_t> prefixes;
  std::string expected = ModelExpand(text, &prefixes);
  int32_t live = MemLiveBlocks();
  uint32_t failing = control & 0x3F;
  bool persistent = (control & 0x40) != 0;
  MemFaultAfter(failing, persistent);
  char* result = ExpandEnvRefs(text.c_str());
  bool hit = MemFaultHit();
  MemFaultAfter(0);
  if (!hit) {
    if (!result || expected != result) abort();
  } else if (!result) {
    if (!persistent) abort();  // null only when not even an empty text could be allocated
  } else {
    size_t length = strlen(result);
    bool allowed = length == 0;
    for (size_t prefix : prefixes) allowed = allowed || prefix == length;
    if (!allowed || expected.compare(0, length, result) != 0) abort();
  }
  if (result) MemFree(result);
  if (MemLiveBlocks() != live) abort();

  CheckWide(text, capacity, control);
  return 0;
}

// Environment lookups of the plug-ins in the run-time library's environment tables.
//
// getenv and _wgetenv compare each entry with a locale-aware case-blind comparison, some 40 ns an
// entry under Wine, which made the lookups most of REUC's time. A name of ASCII characters other
// than '=' (every plain reference) is instead looked up here in the very tables they read, with the
// same rule: the first entry whose text before its first '=' equals the name, ASCII letters
// compared without case (the run-time library's "C" locale folds no other letters). Other names
// go to getenv and _wgetenv themselves.
#include <stdlib.h>

#include "plugin/plugin_text.h"

namespace {
template <typename Char>
Char FoldAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
bool IsPlainName(const Char* name) {
  for (; *name; ++name) {
    if (*name == '=' || static_cast<uint32_t>(*name) >= 0x80) return false;
  }
  return true;
}

template <typename Char>
const Char* FindInTable(const Char* const* table, const Char* name) {
  const Char first = FoldAscii(name[0]);
  for (; *table; ++table) {
    const Char* entry = *table;
    if (FoldAscii(entry[0]) != first) continue;
    uint32_t i = 1;
    while (name[i] && FoldAscii(entry[i]) == FoldAscii(name[i])) ++i;
    if (!name[i] && entry[i] == '=') return entry + i + 1;
  }
  return nullptr;
}
}  // namespace

const char* EnvValueA(const char* name) {
  if (!name || !*name) return nullptr;
  if (!IsPlainName(name) || !_environ) return getenv(name);
  return FindInTable<char>(_environ, name);
}

const char16_t* EnvValueW(const char16_t* name) {
  if (!name || !*name) return nullptr;
  // The UTF-16 table is made by the first UTF-16 lookup.
  if (!IsPlainName(name) || !_wenviron) return reinterpret_cast<const char16_t*>(_wgetenv(reinterpret_cast<const wchar_t*>(name)));
  return FindInTable<char16_t>(reinterpret_cast<const char16_t* const*>(_wenviron), name);
}

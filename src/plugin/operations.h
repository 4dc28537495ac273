// The plug-in's operations, each written once over the installer's character type. exports.cpp
// gives every operation its exported name in each plug-in (x86-ansi: char, x86-unicode: char16_t).
#pragma once
#include "plugin/frame.h"
#include "plugin/user_name.h"

// REUC: expands the user and company names in $3 and $4; an empty $3 gets the account's name,
// asked through api.
template <typename Char>
void Reuc(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop, NsisExtraParameters* extra,
          const CTUserAccountApi<Char>& api = Win32UserAccountApiOf<Char>());
extern template void Reuc<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, const CWUserAccountApi&);
extern template void Reuc<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                    const CWUserAccountApiW&);

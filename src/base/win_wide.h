// The library's UTF-16 text (char16_t) as the wide-character pointers of the system's W functions.
#pragma once

// wchar_t is a 16-bit UTF-16 unit on Windows, so the cast keeps every unit as it is.
inline const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* AsWide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

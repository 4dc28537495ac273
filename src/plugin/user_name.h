// The name proposed for an installation's user: the account's full name, else its logon name.
#pragma once
#include <stdint.h>
#include <windows.h>

// The character type the system's functions of a width take: GetUserNameA's char, GetUserNameW's
// wchar_t (UTF-16 units, as char16_t in the library).
template <typename Char>
struct CTSystemChar;
template <>
struct CTSystemChar<char> {
  typedef char type;
};
template <>
struct CTSystemChar<char16_t> {
  typedef wchar_t type;
};

// The system calls behind the proposal, so tests can stand in for an account with a full name or
// a system without netapi32. Win32UserAccountApi() and Win32UserAccountApiW() give the real ones.
template <typename Char>
struct CTUserAccountApi {
  BOOL(WINAPI* getUserName)(typename CTSystemChar<Char>::type* buffer, LPDWORD size);
  HMODULE (*loadLibrary)(const char* name);
  FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
};
typedef CTUserAccountApi<char> CWUserAccountApi;
typedef CTUserAccountApi<char16_t> CWUserAccountApiW;
const CWUserAccountApi& Win32UserAccountApi();
const CWUserAccountApiW& Win32UserAccountApiW();
template <typename Char>
const CTUserAccountApi<Char>& Win32UserAccountApiOf();

// The proposal over one character type; the functions below are its two widths.
template <typename Char>
struct CTUserName {
  static bool Logon(Char* buffer, uint32_t capacity, const CTUserAccountApi<Char>& api);
  static bool Full(Char* buffer, uint32_t capacity, const CTUserAccountApi<Char>& api);
};
extern template struct CTUserName<char>;
extern template struct CTUserName<char16_t>;

// GetUserNameA (GetUserNameW) into buffer; false for a null buffer or capacity 0. The capacity is
// not updated.
bool GetLogonUserName(char* buffer, uint32_t capacity, const CWUserAccountApi& api = Win32UserAccountApi());
bool GetLogonUserNameW(char16_t* buffer, uint32_t capacity, const CWUserAccountApiW& api = Win32UserAccountApiW());

// The account's full name (NetUserGetInfo level 10, cut to the buffer; the narrow form converts it
// to the ANSI code page, the wide form keeps it as it is and does not cut through a surrogate pair)
// or, when it has none or netapi32 cannot tell, the logon name. False when the buffer is null, the
// capacity 0 or no logon name is available.
bool GetUserFullName(char* buffer, uint32_t capacity, const CWUserAccountApi& api = Win32UserAccountApi());
bool GetUserFullNameW(char16_t* buffer, uint32_t capacity, const CWUserAccountApiW& api = Win32UserAccountApiW());

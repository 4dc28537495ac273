// The name proposed for an installation's user: the account's full name, else its logon name.
#pragma once
#include <stdint.h>
#include <windows.h>

// The system calls behind the proposal, so tests can stand in for an account with a full name or
// a system without netapi32. Win32UserAccountApi() gives the real ones.
struct CWUserAccountApi {
  BOOL(WINAPI* getUserName)(LPSTR buffer, LPDWORD size);
  HMODULE (*loadLibrary)(const char* name);
  FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
};
const CWUserAccountApi& Win32UserAccountApi();

// GetUserNameA into buffer; false for a null buffer or capacity 0. The capacity is not updated.
bool GetLogonUserName(char* buffer, uint32_t capacity, const CWUserAccountApi& api = Win32UserAccountApi());

// The account's full name (NetUserGetInfo level 10, converted to the ANSI code page and cut to the
// buffer) or, when it has none or netapi32 cannot tell, the logon name. False when the buffer is
// null, the capacity 0 or no logon name is available.
bool GetUserFullName(char* buffer, uint32_t capacity, const CWUserAccountApi& api = Win32UserAccountApi());

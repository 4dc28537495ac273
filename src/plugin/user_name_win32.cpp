// Logon and full name of the account that runs the installer, in both widths.
#include "base/dll.h"
#include "base/str.h"
#include "plugin/plugin_text.h"
#include "plugin/user_name.h"

namespace {
// Level 10 of NetUserGetInfo; only the full name is read.
struct UserInfo10 {
  LPWSTR name;
  LPWSTR comment;
  LPWSTR userComment;
  LPWSTR fullName;
};
const DWORD kUserInfoLevel = 10;
typedef DWORD(WINAPI* NetUserGetInfoFn)(LPCWSTR server, LPCWSTR user, DWORD level, LPBYTE* record);
typedef DWORD(WINAPI* NetApiBufferFreeFn)(LPVOID buffer);

const CWUserAccountApi kWin32Api = {GetUserNameA, LoadSystemLibrary, GetProcAddress};
const CWUserAccountApiW kWin32ApiW = {GetUserNameW, LoadSystemLibrary, GetProcAddress};

// The level-10 record of the local account, or null; its status is not examined, only the record.
LPBYTE AskRecord(NetUserGetInfoFn getInfo, const char16_t* logonName) {
  LPBYTE record = nullptr;
  getInfo(nullptr, reinterpret_cast<LPCWSTR>(logonName), kUserInfoLevel, &record);
  return record;
}
// An ANSI logon name goes to the system converted from the ANSI code page.
LPBYTE AskRecord(NetUserGetInfoFn getInfo, const char* logonName) {
  CATmpStrW wide(logonName, -1, kCodecAnsi);
  return wide.text ? AskRecord(getInfo, wide.text) : nullptr;
}

// Converted apart and then cut to the buffer, so a name too long for it still leaves a terminated
// text, and a failed conversion leaves the logon name.
void StoreFullName(char* buffer, uint32_t capacity, const char16_t* fullName) {
  CATmpStrA narrow(fullName, -1, kCodecAnsi);
  if (narrow.Length() > 0)
    StrCopyWholeA(buffer, narrow.text, capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity));
}
// The UTF-16 record's name as it is, without a trip through a code page.
void StoreFullName(char16_t* buffer, uint32_t capacity, const char16_t* fullName) {
  StrCopyWholeW(buffer, fullName, capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity));
}
}  // namespace

const CWUserAccountApi& Win32UserAccountApi() { return kWin32Api; }
const CWUserAccountApiW& Win32UserAccountApiW() { return kWin32ApiW; }
template <>
const CWUserAccountApi& Win32UserAccountApiOf<char>() {
  return kWin32Api;
}
template <>
const CWUserAccountApiW& Win32UserAccountApiOf<char16_t>() {
  return kWin32ApiW;
}

template <typename Char>
bool CTUserName<Char>::Logon(Char* buffer, uint32_t capacity, const CTUserAccountApi<Char>& api) {
  if (!buffer || capacity == 0) return false;
  DWORD size = capacity;
  return api.getUserName(reinterpret_cast<typename CTSystemChar<Char>::type*>(buffer), &size) != FALSE;
}

template <typename Char>
bool CTUserName<Char>::Full(Char* buffer, uint32_t capacity, const CTUserAccountApi<Char>& api) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  if (!Logon(buffer, capacity, api)) return false;

  // netapi32 stays loaded: it is a system library and may be asked again.
  HMODULE netapi = api.loadLibrary("netapi32.dll");
  if (!netapi) return true;
  auto getInfo = ProcAs<NetUserGetInfoFn>(api.getProcAddress(netapi, "NetUserGetInfo"));
  auto freeBuffer = ProcAs<NetApiBufferFreeFn>(api.getProcAddress(netapi, "NetApiBufferFree"));
  if (!getInfo || !freeBuffer) return true;

  LPBYTE record = AskRecord(getInfo, buffer);
  if (!record) return true;

  const char16_t* fullName = reinterpret_cast<const char16_t*>(reinterpret_cast<UserInfo10*>(record)->fullName);
  if (fullName && *fullName) StoreFullName(buffer, capacity, fullName);
  freeBuffer(record);
  return true;
}

template struct CTUserName<char>;
template struct CTUserName<char16_t>;

bool GetLogonUserName(char* buffer, uint32_t capacity, const CWUserAccountApi& api) {
  return CTUserName<char>::Logon(buffer, capacity, api);
}
bool GetLogonUserNameW(char16_t* buffer, uint32_t capacity, const CWUserAccountApiW& api) {
  return CTUserName<char16_t>::Logon(buffer, capacity, api);
}
bool GetUserFullName(char* buffer, uint32_t capacity, const CWUserAccountApi& api) {
  return CTUserName<char>::Full(buffer, capacity, api);
}
bool GetUserFullNameW(char16_t* buffer, uint32_t capacity, const CWUserAccountApiW& api) {
  return CTUserName<char16_t>::Full(buffer, capacity, api);
}

// Logon and full name of the account that runs the installer.
#include "base/dll.h"
#include "base/str.h"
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
}  // namespace

const CWUserAccountApi& Win32UserAccountApi() { return kWin32Api; }

bool GetLogonUserName(char* buffer, uint32_t capacity, const CWUserAccountApi& api) {
  if (!buffer || capacity == 0) return false;
  DWORD size = capacity;
  return api.getUserName(buffer, &size) != FALSE;
}

bool GetUserFullName(char* buffer, uint32_t capacity, const CWUserAccountApi& api) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  if (!GetLogonUserName(buffer, capacity, api)) return false;

  // netapi32 stays loaded: it is a system library and may be asked again.
  HMODULE netapi = api.loadLibrary("netapi32.dll");
  if (!netapi) return true;
  auto getInfo = ProcAs<NetUserGetInfoFn>(api.getProcAddress(netapi, "NetUserGetInfo"));
  auto freeBuffer = ProcAs<NetApiBufferFreeFn>(api.getProcAddress(netapi, "NetApiBufferFree"));
  if (!getInfo || !freeBuffer) return true;

  CATmpStrW logonName(buffer, -1, kCodecAnsi);
  if (!logonName.text) return true;
  LPBYTE record = nullptr;
  getInfo(nullptr, reinterpret_cast<LPCWSTR>(logonName.text), kUserInfoLevel, &record);  // only the record counts
  if (!record) return true;

  const char16_t* fullName = reinterpret_cast<const char16_t*>(reinterpret_cast<UserInfo10*>(record)->fullName);
  if (fullName && *fullName) {
    // Converted apart and then cut to the buffer, so a name too long for it still leaves a
    // terminated text, and a failed conversion leaves the logon name.
    CATmpStrA narrow(fullName, -1, kCodecAnsi);
    if (narrow.Length() > 0)
      StrCopyA(buffer, narrow.text, capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity));
  }
  freeBuffer(record);
  return true;
}

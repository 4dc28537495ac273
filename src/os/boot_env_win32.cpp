// The boot environment as the running system answers it.
#include "base/native_api.h"
#include "base/regkey.h"
#include "base/str.h"
#include "base/system_facts.h"
#include "os/boot_env.h"

namespace {
// Both functions are looked up in kernel32 at run time, so the program still starts on a Windows
// that lacks one of them.
typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE process, PBOOL wow64);
typedef DWORD(WINAPI* GetFirmwareEnvironmentVariableAFn)(LPCSTR name, LPCSTR guid, PVOID buffer, DWORD size);

const char kSystemEnvironmentPrivilege[] = "SeSystemEnvironmentPrivilege";
// The empty variable of the all-zero namespace: no firmware has it, but only UEFI firmware says so.
const char kZeroGuid[] = "{00000000-0000-0000-0000-000000000000}";
const DWORD kFirmwareBufferSize = 256;

const char kSetupKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup";
const char kMiniNTKey[] = "SYSTEM\\CurrentControlSet\\Control\\MiniNT";
const char kControlKey[] = "SYSTEM\\CurrentControlSet\\Control";
const DWORD kValueBufferSize = 512;

bool QueryLinkTarget(const char16_t* path, char16_t* target, uint16_t capacity) {
  return QuerySymbolicLinkTarget(path, target, capacity);
}

const CWBootEnvApi kWin32Api = {Kernel32Proc, EnableProcessPrivilege, GetSystemDirectoryA, QueryLinkTarget};

// Shared by EnableSystemEnvironmentPrivilege and the plain IsUefiFirmware: whichever runs first
// makes the attempt, and the other reuses its answer.
CAPrivilegeOnce g_systemEnvironment = {false, false};

// Whether the value can be read into a buffer of kValueBufferSize; its type and content do not matter.
bool ReadsValue(CWRegKey& key, const char* name) {
  BYTE data[kValueBufferSize];
  uint32_t size = sizeof(data);
  return key.ReadValueA(name, data, size);
}
}  // namespace

const CWBootEnvApi& Win32BootEnvApi() { return kWin32Api; }

bool IsWow64(const CWBootEnvApi& api) {
  auto isWow64Process = ProcAs<IsWow64ProcessFn>(api.getKernelProc("IsWow64Process"));
  if (!isWow64Process) return false;
  BOOL wow64 = FALSE;
  return isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}
bool IsWow64() { return GetSystemFacts().isWow64 != 0; }

bool EnableProcessPrivilege(const char* privilege) {
  if (!privilege) return false;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  bool enabled = false;
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The token works with LUIDs, so the name is translated first. An unknown name skips the
  // adjustment but still reaches CloseHandle.
  if (LookupPrivilegeValueA(nullptr, privilege, &privileges.Privileges[0].Luid)) {
    // A token without the privilege is adjusted "successfully"; only the last error tells.
    SetLastError(ERROR_SUCCESS);
    enabled = AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr) &&
              GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  }
  CloseHandle(token);
  return enabled;
}

// A failure is remembered like a success, so a refused privilege is not tried again through the
// same record.
bool EnablePrivilegeOnce(CAPrivilegeOnce& once, const char* privilege, const CWBootEnvApi& api) {
  if (!once.done) {
    once.result = api.enablePrivilege(privilege);
    once.done = true;
  }
  return once.result;
}
bool EnableSystemEnvironmentPrivilege() {
  return EnablePrivilegeOnce(g_systemEnvironment, kSystemEnvironmentPrivilege, kWin32Api);
}

bool IsUefiFirmware(CAPrivilegeOnce& once, const CWBootEnvApi& api) {
  auto readVariable = ProcAs<GetFirmwareEnvironmentVariableAFn>(api.getKernelProc("GetFirmwareEnvironmentVariableA"));
  if (!readVariable) return false;
  EnablePrivilegeOnce(once, kSystemEnvironmentPrivilege, api);  // without it UEFI answers 1314, handled below
  char buffer[kFirmwareBufferSize];
  if (readVariable("", kZeroGuid, buffer, sizeof(buffer))) return true;
  // Fetched at once, before another call can overwrite it. A legacy BIOS gives 1 and the answer is
  // false; UEFI firmware that finds no such variable gives 203 and the answer is true. 1314 does
  // not settle the question and is answered false.
  DWORD error = GetLastError();
  // ERROR_INVALID_FUNCTION: no firmware variables at all, a legacy BIOS.
  return error != ERROR_INVALID_FUNCTION && error != ERROR_PRIVILEGE_NOT_HELD;
}
bool IsUefiFirmware() { return IsUefiFirmware(g_systemEnvironment, kWin32Api); }

bool IsWinPE(const CWBootEnvApi& api) {
  const uint32_t flags = kRegKeyValuesOnly | (IsWow64(api) ? static_cast<uint32_t>(kRegKeyView64) : 0u);
  int indications = 0;

  CWRegKey key;
  if (!key.OpenA(HKEY_LOCAL_MACHINE, kSetupKey, flags) || !ReadsValue(key, "BootDir")) ++indications;
  // The key's presence alone counts, in the view the process has.
  if (key.OpenA(HKEY_LOCAL_MACHINE, kMiniNTKey, kRegKeyValuesOnly)) ++indications;
  key.Close();
  if (indications >= 2) return true;

  if (key.OpenA(HKEY_LOCAL_MACHINE, kControlKey, flags)) {
    bool firmwareType = ReadsValue(key, "PEFirmwareType");
    bool bootType = ReadsValue(key, "PEBootType");
    key.Close();
    if (firmwareType || bootType) ++indications;
  }
  if (indications >= 2) return true;

  // A Windows PE booted from its image runs from a RAM disk: the system drive links to \Device\Ramdisk....
  char systemDirectory[256];
  UINT length = api.getSystemDirectory(systemDirectory, sizeof(systemDirectory));
  if (length == 0 || length >= sizeof(systemDirectory) || systemDirectory[0] == 0) return false;
  if (systemDirectory[1] != ':' && (systemDirectory[1] == 0 || systemDirectory[2] != '\\')) return false;
  const char16_t drive[] = {u'\\', u'?', u'?', u'\\', static_cast<char16_t>(systemDirectory[0]), u':', 0};
  char16_t target[128];
  if (api.querySymbolicLinkTarget(drive, target, sizeof(target)) && StrStrW(target, u"amdisk")) ++indications;
  return indications >= 2;
}
bool IsWinPE() { return IsWinPE(kWin32Api); }

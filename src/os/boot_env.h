// The boot environment: WOW64, privileges, UEFI firmware, Windows PE.
#pragma once
#include <stdint.h>
#include <windows.h>

// Whether this process runs under WOW64: the process-wide platform fact (base/system_facts.h), asked
// of the system once. False when kernel32 lacks IsWow64Process or the call fails.
bool IsWow64();
// Enables one privilege, named as the system names it, in the process token. False when the token
// does not hold the privilege, the name is unknown or null.
bool EnableProcessPrivilege(const char* privilege);
// Enables SeSystemEnvironmentPrivilege at the first call; later calls repeat that answer.
bool EnableSystemEnvironmentPrivilege();
// Whether the machine booted from UEFI firmware (legacy BIOS otherwise).
bool IsUefiFirmware();
// Whether the running system is a Windows PE: two of its indications (no BootDir in the Setup key,
// a MiniNT key, the PE values under Control, a system drive on a RAM disk) are found.
bool IsWinPE();

// The system calls behind these answers that a machine cannot vary, so tests can stand in for UEFI
// firmware, a system without an export or a RAM-disk system drive. Win32BootEnvApi() gives the real ones.
struct CWBootEnvApi {
  FARPROC (*getKernelProc)(const char* name);  // an export of the loaded kernel32, or null
  bool (*enablePrivilege)(const char* privilege);
  UINT(WINAPI* getSystemDirectory)(LPSTR buffer, UINT size);
  bool (*querySymbolicLinkTarget)(const char16_t* path, char16_t* target, uint16_t capacity);
};
const CWBootEnvApi& Win32BootEnvApi();

// A privilege enabled at most once: the first call enables it, later calls repeat that answer.
struct CAPrivilegeOnce {
  bool done;
  bool result;
};
bool EnablePrivilegeOnce(CAPrivilegeOnce& once, const char* privilege, const CWBootEnvApi& api);

// The queries above on other system calls; IsUefiFirmware enables SeSystemEnvironmentPrivilege through once.
bool IsWow64(const CWBootEnvApi& api);
bool IsUefiFirmware(CAPrivilegeOnce& once, const CWBootEnvApi& api);
bool IsWinPE(const CWBootEnvApi& api);

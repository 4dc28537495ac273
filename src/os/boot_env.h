// The boot environment: WOW64, privileges, UEFI firmware, Windows PE.
#pragma once
#include <stdint.h>
#include <windows.h>

// Whether this process runs under WOW64; asked anew at every call. False when kernel32 lacks
// IsWow64Process or the call fails.
bool IsWow64();
// Enables one privilege, named as the system names it, in the process token.
bool EnableProcessPrivilege(const char* privilege);
// Enables SeSystemEnvironmentPrivilege at the first call; later calls repeat that answer.
bool EnableSystemEnvironmentPrivilege();
// Whether the machine booted from UEFI firmware (legacy BIOS otherwise).
bool IsUefiFirmware();
// Whether the running system is a Windows PE (two of its indications are found).
bool IsWinPE();

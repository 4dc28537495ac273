// Late-bound kernel32 volume and mount-point function tables.
#pragma once
#include <windows.h>

#include "base/dll.h"

// kernel32's volume and mount-point functions of Windows 2000, all required.
class CW2KVolumeApi : public CADllApi {
 public:
  BOOL(WINAPI* GetVolumeNameForVolumeMountPointW)(LPCWSTR mountPoint, LPWSTR volumeName, DWORD length) = nullptr;
  HANDLE(WINAPI* FindFirstVolumeW)(LPWSTR volumeName, DWORD length) = nullptr;
  BOOL(WINAPI* FindNextVolumeW)(HANDLE find, LPWSTR volumeName, DWORD length) = nullptr;
  BOOL(WINAPI* FindVolumeClose)(HANDLE find) = nullptr;
  HANDLE(WINAPI* FindFirstVolumeMountPointW)(LPCWSTR rootPath, LPWSTR mountPoint, DWORD length) = nullptr;
  BOOL(WINAPI* FindNextVolumeMountPointW)(HANDLE find, LPWSTR mountPoint, DWORD length) = nullptr;
  BOOL(WINAPI* FindVolumeMountPointClose)(HANDLE find) = nullptr;
  BOOL(WINAPI* SetVolumeMountPointW)(LPCWSTR mountPoint, LPCWSTR volumeName) = nullptr;
  BOOL(WINAPI* DeleteVolumeMountPointW)(LPCWSTR mountPoint) = nullptr;

  explicit CW2KVolumeApi(const char* moduleName = "kernel32.dll");
};

// kernel32's volume function of Windows XP.
class CWXPVolumeApi : public CADllApi {
 public:
  BOOL(WINAPI* GetVolumePathNamesForVolumeNameW)
  (LPCWSTR volumeName, LPWSTR names, DWORD length, PDWORD returnedLength) = nullptr;

  explicit CWXPVolumeApi(const char* moduleName = "kernel32.dll");
};

// The process-wide tables, built at first use and freed at exit.
CW2KVolumeApi& GetW2KVolumeApi();
CWXPVolumeApi& GetXPVolumeApi();

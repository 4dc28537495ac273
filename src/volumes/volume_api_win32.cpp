// The volume (kernel32) function tables.
#include "volumes/volume_api.h"

// Binds kernel32's volume functions by name at run time into two separate tables, so that a
// missing Windows XP function leaves the Windows 2000 table usable.
CW2KVolumeApi::CW2KVolumeApi(const char* moduleName) : CADllApi(moduleName) {
  // The chain stops at the first name that fails to bind, leaving the later pointers null, so
  // available must be checked before any call.
  available =
      Bind(GetVolumeNameForVolumeMountPointW, "GetVolumeNameForVolumeMountPointW") &&
      Bind(FindFirstVolumeW, "FindFirstVolumeW") && Bind(FindNextVolumeW, "FindNextVolumeW") &&
      Bind(FindVolumeClose, "FindVolumeClose") && Bind(FindFirstVolumeMountPointW, "FindFirstVolumeMountPointW") &&
      Bind(FindNextVolumeMountPointW, "FindNextVolumeMountPointW") &&
      Bind(FindVolumeMountPointClose, "FindVolumeMountPointClose") &&
      Bind(SetVolumeMountPointW, "SetVolumeMountPointW") && Bind(DeleteVolumeMountPointW, "DeleteVolumeMountPointW");
}

CWXPVolumeApi::CWXPVolumeApi(const char* moduleName) : CADllApi(moduleName) {
  available = Bind(GetVolumePathNamesForVolumeNameW, "GetVolumePathNamesForVolumeNameW");
}

CW2KVolumeApi& GetW2KVolumeApi() { return ProcessTable<CW2KVolumeApi>(); }
CWXPVolumeApi& GetXPVolumeApi() { return ProcessTable<CWXPVolumeApi>(); }

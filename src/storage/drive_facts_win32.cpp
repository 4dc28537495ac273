// The calls behind a physical drive's facts on the running Windows.
#include <string.h>
#include <windows.h>

#include "base/file.h"
#include "base/mem.h"
#include "storage/drive_facts.h"

namespace {
CWDriveHandle Open(int32_t number, bool read) {
  CADriveIdentity named;
  SetDriveName(named, number);
  CWFile* drive = MemNew<CWFile>();
  if (!drive) return kNoDriveHandle;
  if (!drive->Open(named.name, read ? kFileRead : kFileControlOnly | kFileNoAccess, nullptr, kCodecAnsi)) {
    MemDelete(drive);
    return kNoDriveHandle;
  }
  return reinterpret_cast<CWDriveHandle>(drive);
}

uint32_t Control(CWDriveHandle drive, uint32_t code, const void* in, uint32_t inBytes, void* out, uint32_t outBytes) {
  return reinterpret_cast<CWFile*>(drive)->Control(code, in, inBytes, out, outBytes);
}

void Close(CWDriveHandle drive) { MemDelete(reinterpret_cast<CWFile*>(drive)); }

const CWDriveFactsApi kWin32Api = {Open, Control, Close};
}  // namespace

const CWDriveFactsApi& Win32DriveFactsApi() { return kWin32Api; }

void GatherDriveFacts(int32_t number, CADriveFacts* facts) { GatherDriveFacts(number, facts, kWin32Api); }

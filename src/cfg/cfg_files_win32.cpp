// Settings files on Windows: the file I/O behind file storages, and the file storage factory.
#include <string.h>

#include "cfg/cfg_file_io.h"

namespace {
const CWFileApi& ApiOf(const CACfgFileIo& io) { return *static_cast<const CWFileApi*>(io.context); }

CACfgReadResult ReadAll(const CACfgFileIo& io, const char16_t* path, CABuffer& content) {
  uint32_t error = ReadWholeFile(path, content, nullptr, ApiOf(io));
  if (error == 0) return kCfgReadDone;
  // A file that is not there holds nothing; one that is there but will not open may hold much.
  return IsErrorOfKind(error, kErrorKindNotFound) ? kCfgReadMissing : kCfgReadFailed;
}

bool WriteAll(const CACfgFileIo& io, const char16_t* path, const uint8_t* data, uint32_t size, bool makeDir) {
  return ReplaceFileContent(path, data, size, makeDir ? static_cast<uint32_t>(kReplaceMakeDir) : 0u, nullptr,
                            ApiOf(io));
}

void* Lock(const CACfgFileIo& io, const char16_t* path, bool makeDir) {
  if (makeDir) CreateParentDirectory(path, ApiOf(io));
  CWFileLock* lock = MemNew<CWFileLock>(ApiOf(io));
  if (lock && !lock->Acquire(path, kCfgFileLockTimeout)) {
    MemDelete(lock);
    lock = nullptr;
  }
  return lock;
}

void Unlock(const CACfgFileIo&, void* token) { MemDelete(static_cast<CWFileLock*>(token)); }
}  // namespace

CACfgFileIo CfgFileIoOn(const CWFileApi& api) { return CACfgFileIo{ReadAll, WriteAll, Lock, Unlock, &api}; }

CACfgFileIo CfgUnlockedFileIoOn(const CWFileApi& api) { return CACfgFileIo{ReadAll, WriteAll, nullptr, nullptr, &api}; }

const CACfgFileIo& Win32CfgFileIo() {
  static const CACfgFileIo io = CfgFileIoOn(Win32FileApi());
  return io;
}

CACfgStorage* CfgFileStorageFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, &Win32CfgFileIo());
}

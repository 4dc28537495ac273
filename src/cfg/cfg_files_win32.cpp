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
  // A settings file keeps its ACL, owner and streams, and one in a folder its user may not add
  // files to (Program Files for a standard user) is still saved.
  uint32_t options = kReplaceKeepIdentity | kReplaceRewriteWhereRefused | (makeDir ? kReplaceMakeDir : 0u);
  return ReplaceFileContent(path, data, size, options, nullptr, ApiOf(io));
}

void* Lock(const CACfgFileIo& io, const char16_t* path, bool makeDir) {
  if (makeDir) CreateParentDirectory(path, ApiOf(io));
  CWFileLock* lock = MemNew<CWFileLock>(ApiOf(io));
  if (lock && !lock->Acquire(path, kCfgFileLockTimeout)) {
    MemDelete(lock);
    return nullptr;
  }
  // Every writer of the file holds this lock while its temporary file exists: those there now were
  // left by saves that ended with their process.
  if (lock) RemoveStaleTemporaries(path, ApiOf(io));
  return lock;
}

char16_t* Resolve(const CACfgFileIo& io, const char16_t* path) { return ResolveFilePath(path, ApiOf(io)); }

void Unlock(const CACfgFileIo&, void* token) { MemDelete(static_cast<CWFileLock*>(token)); }
}  // namespace

CACfgFileIo CfgFileIoOn(const CWFileApi& api) { return CACfgFileIo{ReadAll, WriteAll, Lock, Unlock, Resolve, &api}; }

CACfgFileIo CfgUnlockedFileIoOn(const CWFileApi& api) {
  return CACfgFileIo{ReadAll, WriteAll, nullptr, nullptr, Resolve, &api};
}

const CACfgFileIo& Win32CfgFileIo() {
  // Static because storages keep a pointer to this table.
  static const CACfgFileIo io = CfgFileIoOn(Win32FileApi());
  return io;
}

CACfgStorage* CfgFileStorageFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, &Win32CfgFileIo());
}

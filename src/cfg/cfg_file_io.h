// Settings files on Windows: the file I/O of file storages on CWFile and the file storage factory.
#pragma once
#include <stdint.h>

#include "base/file.h"
#include "cfg/cfg_files.h"

// How long a save waits for the lock that writers of one settings file share.
const uint32_t kCfgFileLockTimeout = 10000;  // milliseconds

// File I/O for file storages on the given system calls: the file's one name (ResolveFilePath), the
// whole file read in one block (ReadWholeFile), the replacement in one step (ReplaceFileContent)
// and the lock file beside the settings file (CWFileLock), taken from the file's one name so that
// every spelling of it shares one lock, with the leftovers of ended saves removed while it is
// held (RemoveStaleTemporaries). Its context is &api, which must outlive it.
CACfgFileIo CfgFileIoOn(const CWFileApi& api);
// The same without the lock.
CACfgFileIo CfgUnlockedFileIoOn(const CWFileApi& api);
const CACfgFileIo& Win32CfgFileIo();

// The factory of file and memory storages that CreateCfg uses.
CACfgStorage* CfgFileStorageFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core);

// Settings files on Windows: the whole-file read and the replacement in one step behind file storages.
#pragma once
#include <stdint.h>

#include "base/file.h"
#include "cfg/cfg_files.h"

// The whole file in content through CWFile (mode 0x1). False when it cannot be opened, is empty,
// larger than 2 GiB or reads short; unread is set in all these cases but a missing or empty file.
bool CfgReadFileContent(const char16_t* path, CABuffer& content, bool& unread,
                        const CWFileApi& api = Win32FileApi());

// Makes data the file's whole content: written to a new file beside it, flushed, then moved over
// the old one in one step (MoveFileEx, replacing, write-through), which keeps the old file's
// attributes. On any failure the old file is left byte for byte as it was and the new one is
// removed. A read-only file is not replaced. With makeDir the folder up to the path's last
// separator is created first (one level; an existing folder is fine).
bool CfgReplaceFileContent(const char16_t* path, const uint8_t* data, uint32_t size, bool makeDir,
                           const CWFileApi& api = Win32FileApi());

// File I/O for file storages on the given system calls; its context is &api, which must outlive it.
CACfgFileIo CfgFileIoOn(const CWFileApi& api);
const CACfgFileIo& Win32CfgFileIo();

// The factory of file and memory storages that CreateCfg uses.
CACfgStorage* CfgFileStorageFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core);

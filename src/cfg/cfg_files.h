// The file and memory-image back-end of the settings store and the I/O it reaches files through.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "base/mem.h"
#include "cfg/cfg_core.h"
#include "cfg/cfg_image.h"

// One version of a settings file as the file I/O tells it: two known stamps that are equal mean
// that the file was not changed in between (the Windows I/O keeps the file object's identity, size
// and times). known is false when the system could not say.
struct CACfgFileStamp {
  bool known;
  uint64_t words[6];
};
bool CfgSameFileStamp(const CACfgFileStamp& a, const CACfgFileStamp& b);

// What a read of the whole file gave.
enum CACfgReadResult : uint32_t {
  kCfgReadDone,     // content holds the file (possibly empty)
  kCfgReadMissing,  // no file there
  kCfgReadFailed,   // a file is there whose content could not be read
};

// How a file storage reaches its file; the Windows build gives one built on CWFile, the host build
// none (file storages then neither load nor save). context is the implementation's own. stampOf and
// lock may be null: saves then neither check whether the file changed nor lock it.
struct CACfgFileIo {
  // The whole file in content, and the stamp of the version read.
  CACfgReadResult (*readAll)(const CACfgFileIo& io, const char16_t* path, CABuffer& content, CACfgFileStamp& stamp);
  // The stamp of the file as it is now; false (stamp unknown) when it cannot be had.
  bool (*stampOf)(const CACfgFileIo& io, const char16_t* path, CACfgFileStamp& stamp);
  // Makes data the file's whole content in one step, or leaves the file as it was and gives
  // false; written is the stamp of the new version. With makeDir the folder named by the path up
  // to its last separator is created first (one level).
  bool (*writeAll)(const CACfgFileIo& io, const char16_t* path, const uint8_t* data, uint32_t size, bool makeDir,
                   CACfgFileStamp& written);
  // Takes the lock that writers of the file share, waiting a bounded time; a token for unlock, or
  // null when it could not be had. With makeDir the file's folder is created first, as for writeAll.
  void* (*lock)(const CACfgFileIo& io, const char16_t* path, bool makeDir);
  void (*unlock)(const CACfgFileIo& io, void* token);
  const void* context;
};

// One image, a settings file (CFGF_FILE) or a memory image (CFGF_MEMORY): loaded whole on the first
// Load, rebuilt and written whole by every Save, in the text format (CFGF_TEXT) or else the binary
// one (CFGF_BINARY), through the crypt hook with CFGF_ENCODED. After a load of a non-empty image,
// later saves keep its encoding: a plain image drops CFGF_ENCODED, a decoded one CFGF_PLAIN_OK.
//
// What an image holds is never lost by a save:
// - A storage that has not loaded yet loads before its first save, so that a Set before any Get
//   adds to the image instead of replacing it.
// - Save writes nothing and gives false when an image is there that was not read whole: a file
//   that exists but cannot be opened or read, an image the hook refused to decode without
//   CFGF_PLAIN_OK, a load cut short by exhausted memory, a binary image whose records stop before
//   its end at anything but zero bytes (the padding of a fixed block).
// - A file save is a read-merge-replace under the lock that writers of the file share (a lock
//   file beside it, see CWFileLock): when the file changed since this storage read it, it is read
//   again, the entries this store did not change take the file's values (and those the file no
//   longer holds are deleted from the store), the store's own changes stay, and the result
//   replaces the file in one step. Two stores, in one process or in two, that each add keys to the
//   same file therefore keep each other's keys.
// - A memory image is merged the same way when its bytes changed since this storage read or wrote
//   them (another store on the same buffer or block); a block too small for the image is left as
//   it was and Save gives false.
// - An entry whose key or value the text format cannot give back is left out and makes Save give
//   false (the other entries are written): a key the text format cannot hold (CfgTextKeyFits), an
//   integer of more than 8 bytes, a type without a text form, a UTF-16 value that converts to no
//   text, and a text holding one of the bytes 0x01-0x03, which the format uses to protect line ends
//   and separators and which would come back as those characters.
// - Save also gives false, writing nothing, when the image cannot be built for want of memory.
class CACfgStorageFiles : public CACfgStorage {
 public:
  // Takes the crypt hook of params; path and memory images are those of params. Check Valid().
  CACfgStorageFiles(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core, const CACfgFileIo* io);
  ~CACfgStorageFiles() override;

  // False when the path could not be copied.
  bool Valid() const { return valid_; }

  bool LoadsWhole() override { return true; }
  bool IsLoaded() override { return loaded_; }
  bool Load(const CACfgKey* key) override;
  bool Save() override;

  uint32_t LoadedSize() const { return loadedSize_; }

 private:
  // What decoding a raw image gave.
  enum DecodeResult { kDecodedPlain, kDecodedByHook, kDecodeRefused };
  CACfgReadResult ReadImage(CABuffer& image, CACfgFileStamp& stamp);
  CACfgFileStamp MemoryImageStamp() const;
  DecodeResult Decode(CABuffer& raw, CABuffer& decoded);
  bool Parse(CABuffer& content, CACfgCore* target, bool& whole);
  bool MergeChangedFile();
  bool SaveLocked();
  bool BuildImage(CADynArray<uint8_t>& image, bool& allFit);
  bool WriteImage(const uint8_t* data, uint32_t size);

  char16_t* path_ = nullptr;
  CADynArray<uint8_t>* imageBuffer_;
  uint8_t* imageBlock_;
  uint32_t imageBlockSize_;
  CACfgFileCrypt* crypt_;
  CACfgTextChars chars_;
  const CACfgFileIo* io_;
  bool valid_ = true;
  bool loaded_ = false;
  bool imageUnread_ = false;  // an image is there that the load did not read whole
  uint32_t loadedSize_ = 0;   // of the content last read or written
  CACfgFileStamp stamp_ = {};  // of the file last read or written
};

// A file or memory storage in a fresh heap block, or null (nothing taken from params then).
CACfgStorage* CfgNewFileStorage(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core,
                                const CACfgFileIo* io);

// The file and memory-image back-end of the settings store and the I/O it reaches files through.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "base/mem.h"
#include "cfg/cfg_core.h"
#include "cfg/cfg_image.h"

// One content of an image: its size and a hash of its bytes. Two known stamps that are equal mean
// that the content did not change in between. known is false when there was nothing to hash.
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
// none (file storages then neither load nor save). context is the implementation's own. lock may
// be null: saves then do not lock the file.
struct CACfgFileIo {
  // The whole file in content.
  CACfgReadResult (*readAll)(const CACfgFileIo& io, const char16_t* path, CABuffer& content);
  // Makes data the file's whole content in one step, or leaves the file as it was and gives
  // false. With makeDir the folder named by the path up to its last separator is created first
  // (one level).
  bool (*writeAll)(const CACfgFileIo& io, const char16_t* path, const uint8_t* data, uint32_t size, bool makeDir);
  // Takes the lock that writers of the file share, waiting a bounded time; a token for unlock, or
  // null when it could not be had. With makeDir the file's folder is created first, as for writeAll.
  // Holding it, removes what earlier saves of the file that did not end left beside it.
  void* (*lock)(const CACfgFileIo& io, const char16_t* path, bool makeDir);
  void (*unlock)(const CACfgFileIo& io, void* token);
  // The one name of the file, whatever the spelling of path (links, 8.3 names, trailing dots,
  // relative parts resolved), which a save uses for every call above; null when it cannot be had
  // (the path is then used as given). Freed with MemFree. May be null.
  char16_t* (*resolve)(const CACfgFileIo& io, const char16_t* path);
  const void* context;
};

// One image, a settings file (CFGF_FILE) or a memory image (CFGF_MEMORY), in the text format
// (CFGF_TEXT) or else the binary one (CFGF_BINARY), through the crypt hook with CFGF_ENCODED:
// loaded whole on the first Load, written by a Save that has a change of its own to write. After a
// load of a non-empty image, later saves keep its encoding: a plain image drops CFGF_ENCODED, a
// decoded one CFGF_PLAIN_OK.
//
// Nothing is written without a change: Save writes only when an entry it serves was set, deleted
// or given another default since this storage last wrote (CACfgStorage::changeBit), and even then
// not when the image would come out as it is. Opening, Get, List and destroying a store that
// changed nothing leave the file byte for byte as it was, with its times; a Save with nothing to
// write gives true, so that a Set reports only the storages it had something to write to.
//
// A text save edits the image as it is at that moment, so that what people write into settings
// files by hand survives it (CfgEditTextImage): the line of each key this store changed is
// replaced in place by the writer's line (unless it already reads as that value, as after a Set
// before any Get of the value the file holds), every line of a key it deleted (or set empty, or
// back to its default) is removed, and keys that have no line yet are appended at the end;
// comments, blank lines, [Section] lines, lines the reader skips, keys the store did not change
// and later lines of a key stay byte for byte, each with its own line end. An image that is empty (or missing) is
// written whole, as every served entry's line, in the order of the store's entries. A binary image
// is always written whole.
//
// Byte-order marks (text format): a UTF-8 mark at the start of the image is skipped by the reader
// and kept at the start by every save. A UTF-16 image (starting FF FE or FE FF, as editors save
// "Unicode" text) is never written over: its storage loads nothing (Load gives false) and a save
// that has something to write gives false and leaves the image as it is. No save makes an image
// begin with a mark it did not have: lines that would begin it with the bytes of one (a key that
// begins with them) get a line end before them.
//
// What an image holds is never lost by a save:
// - Every save reads the image as it is now (a file under the lock that writers of the file share,
//   a lock file beside it, see CWFileLock) and compares its content with what this storage last
//   read or wrote. When another writer changed it, the entries this store did not change take the
//   image's values (and those the image no longer holds are deleted from the store), the store's
//   own changes stay, and those changes are made to the image as it is. Two stores, in one process
//   or in two, that each add keys to the same file therefore keep each other's keys.
// - A file is replaced in one step (ReplaceFileContent with kReplaceKeepIdentity: ReplaceFileW, so
//   that it keeps its ACL, owner, attributes and streams), through its one name (ResolveFilePath:
//   a link stays a link and its target gets the content). A file whose folder refuses new files
//   but which may itself be written (Program Files for a standard user) is rewritten in place
//   under the lock instead: that is not one step, and a save that fails or is killed midway leaves
//   it partly written.
// - A storage that has not loaded yet takes the image's content at its first save, so that a Set
//   before any Get adds to the image instead of replacing it.
// - Save writes nothing and gives false when an image is there that cannot be read whole now: a
//   file that exists but cannot be opened or read, an image the hook refuses to decode without
//   CFGF_PLAIN_OK, a UTF-16 text, a read cut short by exhausted memory, a binary image whose
//   records stop before its end at anything but zero bytes (the padding of a fixed block). A first
//   load that failed (a file held without read sharing for a moment) is tried again by the save.
// - A memory image block too small for the image is left as it was and Save gives false.
// - A changed entry whose key or value the text format cannot give back is left out and makes
//   Save give false (the other changes are written, and its line in the file stays as it was): a
//   key the text format cannot hold (CfgTextKeyFits), an integer of more than 8 bytes, a type
//   without a text form, a UTF-16 value that converts to no text, and a text holding one of the
//   bytes 0x01-0x03, which the format uses to protect line ends and separators and which would
//   come back as those characters.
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
  // Parse reads content in place (the text reader restores protected bytes); ParseCopy leaves it.
  bool Parse(uint8_t* content, uint32_t size, CACfgCore* target, bool& whole);
  bool ParseCopy(const CABuffer& content, CACfgCore* target, bool& whole);
  bool MergeChanged(const CABuffer& content);
  bool HoldsChange();
  bool SaveLocked();
  bool BuildImage(CADynArray<uint8_t>& image, bool& allFit);
  bool EditImage(const uint8_t* base, uint32_t size, CADynArray<uint8_t>& image, bool& allFit);
  bool WriteImage(const uint8_t* data, uint32_t size);

  // The file's one name (CACfgFileIo::resolve) for the calls of one Load or Save.
  class CAResolvedPath {
   public:
    explicit CAResolvedPath(CACfgStorageFiles& storage);
    ~CAResolvedPath();
    CAResolvedPath(const CAResolvedPath&) = delete;
    CAResolvedPath& operator=(const CAResolvedPath&) = delete;

   private:
    CACfgStorageFiles& storage_;
  };
  const char16_t* CallPath() const { return resolved_ ? resolved_ : path_; }

  char16_t* path_ = nullptr;
  char16_t* resolved_ = nullptr;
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
  CACfgFileStamp stamp_ = {};  // of the image last read or written
};

// A file or memory storage in a fresh heap block, or null (nothing taken from params then).
CACfgStorage* CfgNewFileStorage(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core,
                                const CACfgFileIo* io);

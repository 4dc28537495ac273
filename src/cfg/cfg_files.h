// The file and memory-image back-end of the settings store, and the encoding hook its images pass through.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "base/mem.h"
#include "cfg/cfg_core.h"
#include "cfg/cfg_image.h"

// The caller's transformation of whole images. Direction kCfgEncode turns an image into what is
// written, kCfgDecode what was read back into an image. Each direction is asked twice: first with a
// null output and *outputLength 0 for the size it needs, then with a block of that size; on return
// *outputLength holds the bytes needed or produced. False (or a length of 0) is a failure. A storage
// that is given a hook owns it and destroys it with itself.
class CACfgFileCrypt : public CAHeapObject {
 public:
  virtual bool Transform(uint32_t direction, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                         uint32_t* outputLength) = 0;
  virtual ~CACfgFileCrypt() {}
};
enum : uint32_t { kCfgEncode = 0, kCfgDecode = 1 };

// How a file storage reaches its file; the Windows build gives one built on CWFile, the host build
// none (file storages then neither load nor save). context is the implementation's own.
struct CACfgFileIo {
  // The whole file in content; false when it cannot be opened, is empty or reads short. unread is
  // set when a file is there with content that could not be read (not for a missing or empty one).
  bool (*readAll)(const CACfgFileIo& io, const char16_t* path, CABuffer& content, bool& unread);
  // Makes data the file's whole content, or leaves the file as it was and gives false. With
  // makeDir the folder named by the path up to its last separator is created first (one level).
  bool (*writeAll)(const CACfgFileIo& io, const char16_t* path, const uint8_t* data, uint32_t size, bool makeDir);
  const void* context;
};

// One image, a settings file (CFGF_FILE) or a memory image (CFGF_MEMORY): loaded whole on the first
// Load, rebuilt and written whole by every Save, in the text format (CFGF_TEXT) or else the binary
// one (CFGF_BINARY), through the crypt hook with CFGF_ENCODED. After a load of a non-empty image,
// later saves keep its encoding: a plain image drops CFGF_ENCODED, a decoded one CFGF_PLAIN_OK.
//
// Beyond what the formats promise: Save writes nothing and gives false when the image could not be
// built for want of memory, or when an image is there that the load could not read whole (a file
// that exists but cannot be opened or read, an image the hook refused to decode without
// CFGF_PLAIN_OK, a load cut short by exhausted memory), so that what it holds is not overwritten; an
// entry whose key the text format cannot hold is left out and makes Save give false; a file is
// replaced in one step or left as it was.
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
  bool ReadImage(CABuffer& image);
  bool BuildImage(CADynArray<uint8_t>& image, bool& allKeysFit);
  bool Encode(CADynArray<uint8_t>& image, CABuffer& encoded);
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
  uint32_t loadedSize_ = 0;
};

// A file or memory storage in a fresh heap block, or null (nothing taken from params then).
CACfgStorage* CfgNewFileStorage(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core,
                                const CACfgFileIo* io);

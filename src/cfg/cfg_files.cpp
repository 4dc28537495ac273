// The file and memory-image back-end of the settings store.
#include "cfg/cfg_files.h"

#include <string.h>

#include "base/str.h"

namespace {
const uint32_t kKindBits = CFGF_REGISTRY | CFGF_FILE | CFGF_MEMORY;
const uint32_t kEncodingBits = CFGF_PLAIN_OK | CFGF_ENCODED;
const uint32_t kFormatBits = CFGF_TEXT | CFGF_BINARY;

// Whether the storage writes the entry: all four parts of the flags meet.
bool Serves(uint32_t storageFlags, uint32_t entryFlags) {
  uint32_t m = storageFlags & entryFlags;
  return (m & kKindBits) && (m & kEncodingBits) && (m & kFormatBits) && (m & CFGF_GROUPS);
}

bool SlotsEqual(const CACfgValueSlot& a, const CACfgValueSlot& b) {
  if (a.length != b.length) return false;
  return a.length == 0 || memcmp(a.data, b.data, a.length) == 0;
}

// What the hook's two calls gave.
enum TransformResult { kTransformed, kRefused, kNoMemory };

// The two calls of the hook's protocol, the result in out. A refusal, an empty result or a result
// larger than announced is kRefused.
TransformResult RunTransform(CACfgFileCrypt* crypt, uint32_t direction, const uint8_t* input, uint32_t inputLength,
                             CABuffer& out) {
  if (!crypt) return kRefused;
  uint32_t needed = 0;
  if (!crypt->Transform(direction, input, inputLength, nullptr, &needed) || needed == 0) return kRefused;
  if (!out.Reset(needed)) return kNoMemory;
  uint32_t produced = needed;
  if (!crypt->Transform(direction, input, inputLength, out.data, &produced) || produced == 0 || produced > needed) {
    out.Free();
    return kRefused;
  }
  out.size = produced;
  return kTransformed;
}
}  // namespace

CACfgStorageFiles::CACfgStorageFiles(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core,
                                     const CACfgFileIo* io)
    : CACfgStorage(flags & ~CFGF_REGISTRY, core),
      imageBuffer_(params ? params->imageBuffer : nullptr),
      imageBlock_(params ? params->imageBlock : nullptr),
      imageBlockSize_(params ? params->imageBlockSize : 0),
      crypt_(nullptr),
      io_(io) {
  static const char kDefaults[6] = {'=', '"', '\n', '\r', '#', ';'};
  chars_ = CfgTextChars(params ? params->special : kDefaults);
  if (params && params->path && params->path[0]) {
    int32_t units = StrLenW(params->path) + 1;
    path_ = static_cast<char16_t*>(MemAlloc(static_cast<uint32_t>(units) * 2));
    if (path_) {
      memcpy(path_, params->path, static_cast<uint32_t>(units) * 2);
    } else {
      valid_ = false;
      return;  // the hook stays the caller's
    }
  }
  crypt_ = params ? params->crypt : nullptr;
}

CACfgStorageFiles::~CACfgStorageFiles() {
  if (path_) MemFree(path_);
  if (crypt_) delete crypt_;
}

CACfgStorage* CfgNewFileStorage(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core,
                                const CACfgFileIo* io) {
  CACfgStorageFiles* storage = MemNew<CACfgStorageFiles>(flags, params, core, io);
  if (storage && !storage->Valid()) {
    MemDelete(storage);  // it took nothing from params
    return nullptr;
  }
  return storage;
}

bool CACfgStorageFiles::ReadImage(CABuffer& image) {
  if (flags & CFGF_FILE) {
    if (!path_ || !io_ || !io_->readAll) return false;
    bool unread = false;
    bool read = io_->readAll(*io_, path_, image, unread);
    if (unread) imageUnread_ = true;
    return read;
  }
  if (!(flags & CFGF_MEMORY)) return true;  // no image at all
  if (imageBuffer_ && imageBuffer_->count > 0) {
    if (!image.Allocate(imageBuffer_->count)) {
      imageUnread_ = true;
      return false;
    }
    memcpy(image.data, imageBuffer_->data, imageBuffer_->count);
    return true;
  }
  if (imageBlock_ && imageBlockSize_ > 0) {
    if (!image.Allocate(imageBlockSize_)) {
      imageUnread_ = true;
      return false;
    }
    memcpy(image.data, imageBlock_, imageBlockSize_);
    return true;
  }
  return imageBuffer_ || imageBlock_;
}

bool CACfgStorageFiles::Load(const CACfgKey*) {
  if (loaded_) return false;
  loaded_ = true;
  CABuffer raw;
  if (!ReadImage(raw)) return false;

  CABuffer decoded;
  bool wasDecoded = false;
  if ((flags & CFGF_ENCODED) && raw.size > 0) {
    TransformResult result = RunTransform(crypt_, kCfgDecode, raw.data, raw.size, decoded);
    if (result == kNoMemory) {
      imageUnread_ = true;
      return false;
    }
    wasDecoded = result == kTransformed;
    if (!wasDecoded && !(flags & CFGF_PLAIN_OK)) {
      imageUnread_ = true;  // an image the hook cannot decode (another key?) is not written over
      return false;
    }
  }
  CABuffer& content = wasDecoded ? decoded : raw;
  loadedSize_ = content.size;
  uint32_t entryFlags = flags & kCfgSelectionBits;
  bool stored = true;
  if (flags & CFGF_TEXT) {
    stored = CfgReadTextImage(content.data, content.size, chars_, core, entryFlags);
  } else if (flags & CFGF_BINARY) {
    stored = CfgReadBinaryImage(content.data, content.size, core, entryFlags);
  }
  if (loadedSize_ != 0) flags &= wasDecoded ? ~CFGF_PLAIN_OK : ~CFGF_ENCODED;
  if (!stored) {
    imageUnread_ = true;
    return false;
  }
  return true;
}

bool CACfgStorageFiles::BuildImage(CADynArray<uint8_t>& image, bool& allKeysFit) {
  allKeysFit = true;
  const bool text = (flags & CFGF_TEXT) != 0;
  CACfgTextWriter writer(chars_);
  for (CACfgEntry* entry = core->NextEntry(nullptr); entry; entry = core->NextEntry(entry)) {
    if (entry->flags & CFGF_DELETED) continue;
    if (!entry->current.data || entry->current.length == 0) continue;
    if (SlotsEqual(entry->current, entry->defaultValue)) continue;
    if (!Serves(flags, entry->flags)) continue;
    bool appended;
    if (text) {
      if (!CfgTextKeyFits(entry->key, entry->keyLength, chars_)) {
        allKeysFit = false;  // it would come back under another key, or break the lines after it
        continue;
      }
      appended = writer.AppendLine(image, entry->key, entry->keyLength, entry->type, entry->current.data,
                                   entry->current.length);
    } else {
      appended = CfgAppendBinaryRecord(image, entry->key, entry->keyLength, entry->current.data, entry->current.length);
    }
    if (!appended) return false;
  }
  return true;
}

bool CACfgStorageFiles::WriteImage(const uint8_t* data, uint32_t size) {
  if (flags & CFGF_FILE) {
    if (!io_ || !io_->writeAll) return false;
    return io_->writeAll(*io_, path_, data, size, (flags & CFGF_MAKE_DIR) != 0);
  }
  if (imageBuffer_) {
    // Room first, so that a refusal leaves the caller's image as it was.
    if (size > imageBuffer_->count) {
      uint32_t extra = size - imageBuffer_->count;
      if (!imageBuffer_->InsertGap(imageBuffer_->count, extra, false)) return false;
      imageBuffer_->Remove(imageBuffer_->count - extra, extra);
    }
    imageBuffer_->Clear();
    imageBuffer_->AppendCopy(data, size);
  }
  if (imageBlock_ && imageBlockSize_ > 0) {
    uint32_t copied = size < imageBlockSize_ ? size : imageBlockSize_;
    if (copied) memcpy(imageBlock_, data, copied);
    memset(imageBlock_ + copied, 0, imageBlockSize_ - copied);
  }
  return true;
}

bool CACfgStorageFiles::Save() {
  if ((flags & CFGF_FILE) && !path_) return false;
  if (!(flags & CFGF_FILE) && !imageBuffer_ && !(imageBlock_ && imageBlockSize_ > 0)) return false;
  if (flags & CFGF_READONLY) return true;
  // What a load could not bring in would be lost by writing the rest.
  if (imageUnread_) return false;

  CADynArray<uint8_t> image;
  bool allKeysFit = true;
  if (!BuildImage(image, allKeysFit)) return false;
  if (image.count == 0 && loadedSize_ == 0) return allKeysFit;

  CABuffer encoded;
  const uint8_t* data = image.data;
  uint32_t size = image.count;
  if ((flags & CFGF_ENCODED) && size > 0) {
    if (RunTransform(crypt_, kCfgEncode, image.data, image.count, encoded) != kTransformed) return false;
    data = encoded.data;
    size = encoded.size;
  }
  if (!WriteImage(data, size)) return false;
  return allKeysFit;
}

// The file and memory-image back-end of the settings store.
#include "cfg/cfg_files.h"

#include <string.h>

#include "base/str.h"

namespace {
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
// What tells one content of an image from another: its size and a 64-bit hash of its bytes,
// eight at a time, so that a save can afford to hash the whole file it has just read.
CACfgFileStamp MemoryStamp(const uint8_t* data, uint32_t size) {
  CACfgFileStamp stamp;
  memset(&stamp, 0, sizeof stamp);
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
  uint32_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    memcpy(&word, data + i, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 29;
  }
  for (; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3ull;
  stamp.known = true;
  stamp.words[0] = size;
  stamp.words[1] = hash;
  return stamp;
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

bool CfgSameFileStamp(const CACfgFileStamp& a, const CACfgFileStamp& b) {
  return a.known && b.known && memcmp(a.words, b.words, sizeof a.words) == 0;
}

CACfgReadResult CACfgStorageFiles::ReadImage(CABuffer& image, CACfgFileStamp& stamp) {
  memset(&stamp, 0, sizeof stamp);
  if (flags & CFGF_FILE) {
    if (!path_ || !io_ || !io_->readAll) return kCfgReadMissing;
    CACfgReadResult read = io_->readAll(*io_, CallPath(), image);
    if (read != kCfgReadFailed) stamp = MemoryStamp(image.data, image.size);
    return read;
  }
  if (!(flags & CFGF_MEMORY)) return kCfgReadDone;  // no image at all
  if (imageBuffer_ && imageBuffer_->count > 0) {
    if (!image.Allocate(imageBuffer_->count)) return kCfgReadFailed;
    memcpy(image.data, imageBuffer_->data, imageBuffer_->count);
  } else if (imageBlock_ && imageBlockSize_ > 0) {
    if (!image.Allocate(imageBlockSize_)) return kCfgReadFailed;
    memcpy(image.data, imageBlock_, imageBlockSize_);
  } else if (!imageBuffer_ && !imageBlock_) {
    return kCfgReadMissing;
  }
  stamp = MemoryStamp(image.data, image.size);
  return kCfgReadDone;
}

CACfgFileStamp CACfgStorageFiles::MemoryImageStamp() const {
  if (imageBuffer_ && imageBuffer_->count > 0) return MemoryStamp(imageBuffer_->data, imageBuffer_->count);
  if (imageBlock_ && imageBlockSize_ > 0) return MemoryStamp(imageBlock_, imageBlockSize_);
  return MemoryStamp(nullptr, 0);
}

CACfgStorageFiles::DecodeResult CACfgStorageFiles::Decode(CABuffer& raw, CABuffer& decoded) {
  if (!(flags & CFGF_ENCODED) || raw.size == 0) return kDecodedPlain;
  TransformResult result = RunTransform(crypt_, kCfgDecode, raw.data, raw.size, decoded);
  if (result == kTransformed) return kDecodedByHook;
  // An image the hook cannot decode (another key?) is taken plain only where that is allowed.
  return result == kRefused && (flags & CFGF_PLAIN_OK) ? kDecodedPlain : kDecodeRefused;
}

bool CACfgStorageFiles::Parse(uint8_t* content, uint32_t size, CACfgCore* target, bool& whole) {
  whole = true;
  uint32_t entryFlags = flags & kCfgSelectionBits;
  if (flags & CFGF_TEXT) {
    // A text in UTF-16 holds nothing this reader could give back, and nothing may be written over it.
    if (CfgIsUtf16TextImage(content, size)) {
      whole = false;
      return true;
    }
    return CfgReadTextImage(content, size, chars_, target, entryFlags);
  }
  if (flags & CFGF_BINARY) return CfgReadBinaryImage(content, size, target, entryFlags, &whole);
  return true;
}

bool CACfgStorageFiles::ParseCopy(const CABuffer& content, CACfgCore* target, bool& whole) {
  whole = true;
  CABuffer copy;
  if (!copy.Allocate(content.size)) return false;
  if (content.size) memcpy(copy.data, content.data, content.size);
  return Parse(copy.data, copy.size, target, whole);
}

CACfgStorageFiles::CAResolvedPath::CAResolvedPath(CACfgStorageFiles& storage) : storage_(storage) {
  if ((storage.flags & CFGF_FILE) && storage.path_ && storage.io_ && storage.io_->resolve) {
    storage.resolved_ = storage.io_->resolve(*storage.io_, storage.path_);
  }
}

CACfgStorageFiles::CAResolvedPath::~CAResolvedPath() {
  if (storage_.resolved_) MemFree(storage_.resolved_);
  storage_.resolved_ = nullptr;
}

bool CACfgStorageFiles::Load(const CACfgKey*) {
  if (loaded_) return false;
  loaded_ = true;
  CAResolvedPath resolved(*this);
  CABuffer raw;
  CACfgReadResult read = ReadImage(raw, stamp_);
  if (read == kCfgReadFailed) imageUnread_ = true;
  if (read != kCfgReadDone) return false;
  if ((flags & CFGF_FILE) && raw.size == 0) return false;  // an empty file loads nothing

  CABuffer decoded;
  DecodeResult decoding = Decode(raw, decoded);
  if (decoding == kDecodeRefused) {
    imageUnread_ = true;
    return false;
  }
  CABuffer& content = decoding == kDecodedByHook ? decoded : raw;
  if ((flags & CFGF_TEXT) && CfgIsUtf16TextImage(content.data, content.size)) {
    imageUnread_ = true;  // loads nothing, and no save writes over it
    return false;
  }
  loadedSize_ = content.size;
  bool whole = true;
  bool stored = Parse(content.data, content.size, core, whole);
  if (loadedSize_ != 0) flags &= decoding == kDecodedByHook ? ~CFGF_PLAIN_OK : ~CFGF_ENCODED;
  // What was not read whole would be lost by writing the rest back. Records read before a bad one
  // are there to be read all the same.
  if (!stored || !whole) imageUnread_ = true;
  return stored;
}

bool CACfgStorageFiles::MergeChanged(const CABuffer& content) {
  // The file as it is now, in a store of its own, so that what it no longer holds shows.
  CACfgCore* now = CreateCfgWith(CACfgStorageFactories{nullptr, nullptr});
  if (!now) return false;
  bool whole = true;
  bool merged = ParseCopy(content, now, whole) && whole;
  if (merged) {
    // What this store did not change takes the file's value; its own changes stay (SetEntry
    // never lets a load replace them).
    const uint32_t entryFlags = flags & kCfgSelectionBits;
    for (CACfgEntry* e = now->NextEntry(nullptr); e && merged; e = now->NextEntry(e)) {
      CACfgKey key = {e->key, e->keyLength};
      if (!core->SetEntry(&key, e->current.data, e->current.length, e->type, entryFlags)) merged = false;
    }
    // What the file no longer holds was deleted by another writer: it leaves this store too, at
    // once, so that nothing keeps it from coming back when a writer sets it again.
    CADynArray<CACfgEntry*> gone;
    for (CACfgEntry* e = core->NextEntry(nullptr); e && merged; e = core->NextEntry(e)) {
      if (CfgEntryHoldsChange(*e) || !e->current.data || CfgSlotsEqual(e->current, e->defaultValue)) continue;
      if (!CfgStorageMatches(flags, e->flags)) continue;
      if (now->Index().Find(e->key, e->keyLength, CACfgEntryIndex::Hash(e->key, e->keyLength))) continue;
      if (!gone.Append(&e)) merged = false;
    }
    if (merged) {
      for (uint32_t i = 0; i < gone.count; ++i) core->DropEntry(gone[i]);
    }
  }
  delete now;
  return merged;
}

bool CACfgStorageFiles::BuildImage(CADynArray<uint8_t>& image, bool& allFit) {
  allFit = true;
  const bool text = (flags & CFGF_TEXT) != 0;
  CACfgTextWriter writer(chars_);
  for (CACfgEntry* entry = core->NextEntry(nullptr); entry; entry = core->NextEntry(entry)) {
    if (entry->flags & CFGF_DELETED) continue;
    if (!entry->current.data || entry->current.length == 0) continue;
    if (CfgSlotsEqual(entry->current, entry->defaultValue)) continue;
    if (!CfgStorageMatches(flags, entry->flags)) continue;
    if (text) {
      if (!CfgTextKeyFits(entry->key, entry->keyLength, chars_)) {
        allFit = false;  // it would come back under another key, or break the lines after it
        continue;
      }
      CACfgLineResult line = writer.AppendLine(image, entry->key, entry->keyLength, entry->type, entry->current.data,
                                               entry->current.length);
      if (line == kCfgLineNoMemory) return false;
      if (line == kCfgLineNoTextForm) allFit = false;  // written as it stands, it would read back otherwise
    } else if (!CfgAppendBinaryRecord(image, entry->key, entry->keyLength, entry->current.data,
                                      entry->current.length)) {
      return false;
    }
  }
  return true;
}

bool CACfgStorageFiles::EditImage(const uint8_t* base, uint32_t size, CADynArray<uint8_t>& image, bool& allFit) {
  allFit = true;
  CADynArray<CACfgLineEdit> edits;
  CADynArray<uint8_t> lines;
  CACfgTextWriter writer(chars_);
  for (CACfgEntry* entry = core->NextEntry(nullptr); entry; entry = core->NextEntry(entry)) {
    if (!HoldsChangeFor(*entry) || !CfgStorageMatches(flags, entry->flags)) continue;
    CACfgLineEdit edit = {entry->key, entry->keyLength, 0, 0, false};
    // What a whole image would leave out goes from the file: a deleted or emptied key, and one
    // back at its default.
    edit.remove = (entry->flags & CFGF_DELETED) || !entry->current.data || entry->current.length == 0 ||
                  CfgSlotsEqual(entry->current, entry->defaultValue);
    if (!edit.remove) {
      if (!CfgTextKeyFits(entry->key, entry->keyLength, chars_)) {
        allFit = false;  // its line stays as the file has it
        continue;
      }
      const uint32_t at = lines.count;
      CACfgLineResult line = writer.AppendLine(lines, entry->key, entry->keyLength, entry->type, entry->current.data,
                                               entry->current.length);
      if (line == kCfgLineNoMemory) return false;
      if (line == kCfgLineNoTextForm) {
        allFit = false;
        continue;
      }
      edit.lineOffset = at;
      edit.lineLength = lines.count - at - 1;  // the editor ends it as the file ends its lines
    }
    if (!edits.Append(&edit)) return false;
  }
  return CfgEditTextImage(base, size, chars_, edits.data, edits.count, lines.data, image);
}

bool CACfgStorageFiles::HoldsChange() {
  if (!(core->UnsavedBits() & (changeBit | changeBit << 16))) return false;
  for (CACfgEntry* entry = core->NextEntry(nullptr); entry; entry = core->NextEntry(entry)) {
    if (HoldsChangeFor(*entry) && CfgStorageMatches(flags, entry->flags)) return true;
  }
  return false;
}

bool CACfgStorageFiles::WriteImage(const uint8_t* data, uint32_t size) {
  if (flags & CFGF_FILE) {
    if (!io_ || !io_->writeAll) return false;
    if (!io_->writeAll(*io_, CallPath(), data, size, (flags & CFGF_MAKE_DIR) != 0)) return false;
    stamp_ = MemoryStamp(data, size);
    return true;
  }
  // Both targets are checked before either changes: a block too small would cut the image.
  if (imageBlock_ && imageBlockSize_ > 0 && size > imageBlockSize_) return false;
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
    if (size) memcpy(imageBlock_, data, size);
    memset(imageBlock_ + size, 0, imageBlockSize_ - size);
  }
  stamp_ = MemoryImageStamp();
  return true;
}

bool CACfgStorageFiles::Save() {
  if (flags & CFGF_READONLY) return true;
  // A storage without a change of its own leaves its image alone, and has nothing to report.
  if (!HoldsChange()) return true;
  if ((flags & CFGF_FILE) && !path_) return false;
  if (!(flags & CFGF_FILE) && !imageBuffer_ && !(imageBlock_ && imageBlockSize_ > 0)) return false;
  if (!(flags & CFGF_FILE) || !io_ || !io_->lock) {
    CAResolvedPath resolved(*this);
    return SaveLocked();
  }
  // One name of the file for the lock, the read and the replacement, whatever its spelling.
  CAResolvedPath resolved(*this);
  void* token = io_->lock(*io_, CallPath(), (flags & CFGF_MAKE_DIR) != 0);
  if (!token) return false;
  bool saved = SaveLocked();
  io_->unlock(*io_, token);
  return saved;
}

bool CACfgStorageFiles::SaveLocked() {
  // The image as it is now: what a save writes is that image with this store's changes made.
  CABuffer raw;
  CACfgFileStamp now;
  if (ReadImage(raw, now) == kCfgReadFailed) return false;
  CABuffer decoded;
  DecodeResult decoding = Decode(raw, decoded);
  if (decoding == kDecodeRefused) return false;
  CABuffer& content = decoding == kDecodedByHook ? decoded : raw;
  const bool text = (flags & CFGF_TEXT) != 0;

  if (!loaded_ || imageUnread_) {
    // The first read of the image, or another try of one that could not be read whole (a file
    // held without read sharing for a moment): the store takes what it holds, as a load would.
    loaded_ = true;
    bool whole = true;
    bool stored = ParseCopy(content, core, whole);
    imageUnread_ = !stored || !whole;
    if (imageUnread_) return false;
  } else if (!CfgSameFileStamp(now, stamp_)) {
    // Another writer changed the image since this storage read or wrote it.
    if (!MergeChanged(content)) return false;
  }
  stamp_ = now;
  loadedSize_ = content.size;
  if (content.size != 0) flags &= decoding == kDecodedByHook ? ~CFGF_PLAIN_OK : ~CFGF_ENCODED;

  // A fixed block's zero padding is no part of the image.
  uint32_t baseSize = content.size;
  if (!(flags & CFGF_FILE) && !imageBuffer_) {
    while (baseSize > 0 && content.data[baseSize - 1] == 0) --baseSize;
  }
  CADynArray<uint8_t> image;
  bool allFit = true;
  const bool marked = text && CfgHasUtf8Mark(content.data, baseSize);
  if (text && baseSize > (marked ? kCfgUtf8MarkLength : 0)) {
    if (!EditImage(content.data, baseSize, image, allFit)) return false;
  } else {
    // An image written from nothing.
    if (marked && !image.AppendCopy(content.data, kCfgUtf8MarkLength)) return false;
    if (!BuildImage(image, allFit)) return false;
  }
  // Lines that would begin an image without a mark with the bytes of one (a first key that begins
  // with them, or the line of one that the removed lines before it leave first) would read as
  // another key or as UTF-16: a line end before them keeps the image as it reads.
  if (text && !marked && (CfgHasUtf8Mark(image.data, image.count) || CfgIsUtf16TextImage(image.data, image.count))) {
    if (!image.InsertFill(&chars_.lineEnd, 0, 1)) return false;
  }
  // A save that would give the image it found writes nothing.
  if (image.count == baseSize && (baseSize == 0 || memcmp(image.data, content.data, baseSize) == 0)) return allFit;

  CABuffer encoded;
  const uint8_t* data = image.data;
  uint32_t size = image.count;
  if ((flags & CFGF_ENCODED) && size > 0) {
    if (RunTransform(crypt_, kCfgEncode, image.data, image.count, encoded) != kTransformed) return false;
    data = encoded.data;
    size = encoded.size;
  }
  if (!WriteImage(data, size)) return false;
  loadedSize_ = image.count;
  return allFit;
}

// The settings store core.
#include "cfg/cfg_core.h"

#include <string.h>

#include "base/base64.h"
#include "base/byte_order.h"
#include "base/str.h"

namespace {
// AddStorage keeps bits 0 to 25; Set clears bits 0, 24, 25, 30 and 31 of the caller's flags.
const uint32_t kAddStorageBits = 0x3FFFFFF;
const uint32_t kSetBits = 0x3CFFFFFE;

// A slot's copy of caller data: the bytes and two zero bytes, in room (an entry's shortValue) when
// one is given and they fit, else in a heap block. False when memory runs out.
bool CopyIntoSlot(CACfgValueSlot& slot, const void* data, uint32_t length, uint8_t* room) {
  slot.data = nullptr;
  slot.length = 0;
  if (!data || length == 0) return true;
  if (length > UINT32_MAX - 2) return false;
  uint8_t* block = room && length <= kCfgShortValueRoom - 2 ? room : static_cast<uint8_t*>(MemAlloc(length + 2));
  if (!block) return false;
  memcpy(block, data, length);
  block[length] = 0;
  block[length + 1] = 0;
  slot.data = block;
  slot.length = length;
  return true;
}

// Empties a slot without releasing anything (what it held was handed on).
void ClearSlot(CACfgValueSlot& slot) {
  CfgStoreShared(slot.data, static_cast<uint8_t*>(nullptr));
  CfgStoreShared(slot.length, 0u);
}

// Empties one of owner's slots, releasing its heap block (a short value needs no release).
void FreeSlot(const CACfgEntry& owner, CACfgValueSlot& slot) {
  if (owner.HasHeapBlock(slot)) MemFree(slot.data);
  ClearSlot(slot);
}

// Gives the entry's current value slot a value, published for readers without the lock.
void StoreCurrent(CACfgEntry& entry, uint8_t* data, uint32_t length) {
  CfgStoreShared(entry.current.length, length);
  CfgPublish(entry.current.data, data);
}

// Moves from's current value to to: a short value into to's own room, a heap block as it is.
void TakeCurrent(CACfgEntry& to, CACfgEntry& from) {
  if (from.HoldsShortValue()) {
    memcpy(to.shortValue, from.shortValue, from.current.length + 2);
    StoreCurrent(to, to.shortValue, from.current.length);
  } else {
    StoreCurrent(to, from.current.data, from.current.length);
  }
  from.current.data = nullptr;
  from.current.length = 0;
}

// Gives entry's short current value a heap block of its own. False when memory runs out; the value
// then stays where it is.
bool MoveShortValueToHeap(CACfgEntry& entry) {
  const uint32_t length = entry.current.length;
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(length + 2));
  if (!block) return false;
  memcpy(block, entry.shortValue, length + 2);
  entry.current.data = block;
  return true;
}

// The converted value of an untyped 8-bit text in the requested type. False when memory runs out;
// an empty result is a null block with length 0.
bool ConvertText(const char* text, uint32_t length, uint32_t type, CACfgValueSlot& out) {
  out.data = nullptr;
  out.length = 0;
  // Values are terminated, but conversions stop at the slot's end all the same.
  int32_t limit = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(length);
  uint8_t scratch[8];
  uint32_t size = 0;
  switch (type) {
    case CFGT_RAW: {
      size = Base64Decode(text, length, nullptr, 0);
      if (size == 0) return true;
      uint8_t* block = static_cast<uint8_t*>(MemAlloc(size));
      if (!block) return false;
      Base64Decode(text, length, block, size);
      out.data = block;
      out.length = size;
      return true;
    }
    case CFGT_UINT: {
      uint64_t value = ParseDecU64(text, limit, nullptr);
      size = value < 0xFFFFFFFFu ? 4 : 8;
      for (uint32_t i = 0; i < 8; ++i) scratch[i] = static_cast<uint8_t>(value >> (8 * i));
      break;
    }
    case CFGT_INT: {
      int64_t value = ParseDecI64(text, limit, nullptr);
      size = value >= INT32_MIN && value <= INT32_MAX ? 4 : 8;
      uint64_t bits = static_cast<uint64_t>(value);
      for (uint32_t i = 0; i < 8; ++i) scratch[i] = static_cast<uint8_t>(bits >> (8 * i));
      break;
    }
    case CFGT_UTF16: {
      int32_t units = ConvToWide(text, limit, nullptr, 0, kCodecUtf8);
      if (units <= 0) return true;
      // The units and a terminator, which counts in the length.
      if (static_cast<uint32_t>(units) > 0x3FFFFFFF) return false;
      uint32_t bytes = (static_cast<uint32_t>(units) + 1) * 2;
      char16_t* block = static_cast<char16_t*>(MemAlloc(bytes));
      if (!block) return false;
      ConvToWide(text, limit, block, units, kCodecUtf8);
      block[units] = 0;
      out.data = reinterpret_cast<uint8_t*>(block);
      out.length = bytes;
      return true;
    }
    default:
      return true;  // no conversion to this type: the value becomes empty
  }
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(size));
  if (!block) return false;
  memcpy(block, scratch, size);
  out.data = block;
  out.length = size;
  return true;
}

// Appends an unsigned LEB128 number.
bool AppendLeb128(CADynArray<uint8_t>& out, uint32_t value) {
  uint8_t bytes[5];
  uint32_t count = 0;
  do {
    uint8_t group = value & 0x7F;
    value >>= 7;
    bytes[count++] = value ? static_cast<uint8_t>(group | 0x80) : group;
  } while (value);
  return out.AppendCopy(bytes, count);
}
}  // namespace

bool CfgStorageMatches(uint32_t storageFlags, uint32_t flags) {
  uint32_t m = storageFlags & flags;
  if (!(m & kCfgKindBits) || !(m & CFGF_GROUPS)) return false;
  if (storageFlags & (CFGF_FILE | CFGF_MEMORY)) return (m & kCfgEncodingBits) && (m & kCfgFormatBits);
  return true;
}

bool CfgSlotsEqual(const CACfgValueSlot& a, const CACfgValueSlot& b) {
  if (a.length != b.length) return false;
  return a.length == 0 || memcmp(a.data, b.data, a.length) == 0;
}

CACfgStorageParams::CACfgStorageParams(const char16_t* path, CACfgFileCrypt* crypt)
    : path(path),
      imageBuffer(nullptr),
      imageBlock(nullptr),
      imageBlockSize(0),
      machineName(nullptr),
      crypt(crypt),
      special{'=', '"', '\n', '\r', '#', ';'} {}

// ---- Store ----

CACfgCore::CACfgCore(const CACfgStorageFactories& factories) : factories_(factories) {}

CACfgCore::~CACfgCore() {
  Set(nullptr, nullptr, 0, CFGT_RAW, 0);
  RemoveStorages();
  for (CACfgEntry* entry = index_.Next(nullptr); entry; entry = index_.Next(entry)) {
    if (entry->HasHeapKey()) MemFree(entry->key);
    FreeSlot(*entry, entry->defaultValue);
    FreeSlot(*entry, entry->current);
  }
  for (uint32_t i = 0; i < parked_.count; ++i) MemFree(parked_[i]);
}

CACfgStorage* CACfgCore::CreateStorage(uint32_t flags, const CACfgStorageParams* params) {
  // A kind that cannot be had falls through to the next one, without its own bit.
  if (flags & CFGF_REGISTRY) {
    CACfgStorage* storage = factories_.registry ? factories_.registry(flags, params, this) : nullptr;
    if (storage) return storage;
    flags &= ~CFGF_REGISTRY;
  }
  if (flags & CFGF_FILE) {
    CACfgStorage* storage = factories_.file ? factories_.file(flags, params, this) : nullptr;
    if (storage) return storage;
    flags &= ~CFGF_FILE;
  }
  if (flags & CFGF_MEMORY) {
    return factories_.file ? factories_.file(flags, params, this) : nullptr;
  }
  return nullptr;
}

bool CACfgCore::AddStorage(uint32_t flags, const CACfgStorageParams* params) {
  flags &= kAddStorageBits;
  CACfgStorage* storage = CreateStorage(flags, params);
  if (!storage) {
    // A hook handed over with a file or memory kind is the store's whatever the outcome, so that a
    // caller never has to guess whether a failed call destroyed it.
    if (params && params->crypt && (flags & (CFGF_FILE | CFGF_MEMORY))) delete params->crypt;
    return false;
  }
  // From here a file or memory storage owns the hook: destroying it destroys the hook.
  if (flags & CFGF_LOAD_NOW) {
    CACfgKey empty = {nullptr, 0};
    if (!storage->Load(&empty)) {
      delete storage;
      return false;
    }
  }
  const uint32_t place = storages_.count < 15 ? storages_.count : 15;
  storage->changeBit = 1u << place;
  if (!storages_.Append(&storage)) {
    delete storage;
    return false;
  }
  storageFlags_ |= storage->flags;
  return true;
}

bool CACfgCore::RemoveStorages() {
  for (uint32_t i = 0; i < storages_.count; ++i) delete storages_[i];
  storageFlags_ = 0;
  return storages_.Remove(0, storages_.count);
}

void CACfgCore::Pin() {
  CASpinLockGuard guard(lock_);
  ++pinCount_;
}

void CACfgCore::Unpin() {
  CASpinLockGuard guard(lock_);
  if (--pinCount_ > 0) return;
  for (uint32_t i = 0; i < parked_.count; ++i) MemFree(parked_[i]);
  parked_.Clear();
  index_.ReleaseRetired();
}

const uint8_t* CACfgCore::Get(const char* key, uint32_t* length, uint32_t type, uint32_t flags) {
  if (!key) return nullptr;
  // The key's length and hash in one pass over it.
  uint32_t keyLength = 0, tail = 0;
  const uint32_t hash = CACfgEntryIndex::HashTerminated(key, &keyLength, &tail);
  // The common read: a value that is there, fixed in its type and not deleted. No back-end is
  // asked and ConvertEntry would change nothing, so it is returned at once. It is read without
  // the lock, whose locked exchange would be a full barrier: the cache misses of one lookup could
  // not overlap those of the next. The change count tells whether a writer was at work: even
  // before and the same after, and what was read is what the store held. Otherwise, and for keys
  // too long for a node (their heap copies may be freed under a reader), the lock is taken.
  if (keyLength < sizeof(CACfgEntry::shortKey)) {
    const uint32_t before = CfgLoadPublished(changes_);
    const CACfgEntry* entry = nullptr;
    if (!(before & 1) && index_.FindShared(key, keyLength, tail, hash, &entry) && entry) {
      const uint32_t entryFlags = CfgLoadShared(entry->flags);
      const uint8_t* data = CfgLoadPublished(entry->current.data);
      const uint32_t dataLength = CfgLoadShared(entry->current.length);
      __atomic_thread_fence(__ATOMIC_ACQUIRE);
      if (CfgLoadShared(changes_) == before && (entryFlags & (CFGF_TYPED | CFGF_DELETED)) == CFGF_TYPED && data) {
        if (length) *length = dataLength;
        return data;
      }
    }
  }
  return GetLoading(key, keyLength, hash, length, type, flags & kCfgSelectionBits);
}

const uint8_t* CACfgCore::GetLoading(const char* key, uint32_t keyLength, uint32_t hash, uint32_t* length,
                                     uint32_t type, uint32_t flags) {
  CACfgKey record = {key, keyLength};
  // The entry is looked up under the lock, and anew after each load: another thread may have
  // changed or removed it meanwhile.
  for (uint32_t i = 0;; ++i) {
    {
      CASpinLockGuard guard(lock_);
      CACfgEntry* entry = index_.Find(key, keyLength, hash);
      // A key deleted and not yet committed reads as absent; no back-end may bring it back.
      if (entry && (entry->flags & CFGF_DELETED)) return nullptr;
      if (i >= storages_.count || (entry && entry->current.data)) {
        if (!entry) return nullptr;
        // A value that cannot take the type is returned in the type it has. A typed entry stays
        // as it is; an untyped one is converted, a change.
        if (!(entry->flags & CFGF_TYPED)) {
          BeginChange();
          ConvertEntry(entry, type);
          EndChange();
        }
        if (length) *length = entry->current.length;
        return entry->current.data;
      }
    }
    CACfgStorage* storage = storages_[i];
    if (CfgStorageMatches(storage->flags, flags)) storage->Load(&record);
  }
}

bool CACfgCore::Set(const char* key, const void* data, uint32_t length, uint32_t type, uint32_t flags) {
  flags &= kSetBits;
  bool stored = true;
  if (key && *key) {
    CACfgKey record = {key, static_cast<uint32_t>(StrLenA(key))};
    stored = SetEntry(&record, data, length, type, flags | CFGF_DIRTY | CFGF_TYPED);
  }
  if (holdingWrites_ || (flags & (CFGF_DEFAULT | CFGF_DIRTY))) return stored;
  bool saved = Commit();
  return stored && saved;
}

bool CACfgCore::Commit() {
  // Nothing changed since the last commit that every storage wrote: no entry holds a dirty mark,
  // a delete or a change still to write, so the walk below would change nothing.
  bool pending;
  {
    CASpinLockGuard guard(lock_);
    pending = unsavedBits_ != 0 || marksToClear_;
    marksToClear_ = false;
  }
  bool result = true;
  uint32_t failed = 0;
  for (uint32_t i = 0; i < storages_.count; ++i) {
    if (!storages_[i]->Save()) {
      result = false;
      failed |= storages_[i]->changeBit;
    }
  }
  if (!pending) return result;
  // Dirty marks are cleared also when a save failed. What a failed save did not write stays
  // marked unsaved for that storage (the bits of storages not attached are cleared, so that one
  // attached later writes only what changes from then on), and a deleted entry stays (reading as
  // absent) until every storage wrote the delete, so that neither a load nor the merge of a
  // changed settings file brings it back.
  const uint32_t kept = failed | failed << 16;
  {
    CASpinLockGuard guard(lock_);
    unsavedBits_ &= kept;
  }
  CACfgEntry* entry = NextEntry(nullptr);
  while (entry) {
    void* blocks[3] = {};
    {
      CASpinLockGuard guard(lock_);
      CfgStoreShared(entry->flags, entry->flags & ~CFGF_DIRTY);
      entry->unsaved &= kept;
      CACfgEntry* removed = (entry->flags & CFGF_DELETED) && !(entry->unsaved & kCfgUnsavedValue) ? entry : nullptr;
      entry = index_.Next(entry);
      if (removed) {
        BeginChange();
        // A pinned reader may hold the node's short value: the node is not reused until Unpin.
        // Its blocks leave it before the lock does: once on the free list the node is another
        // thread's to fill.
        if (index_.Remove(removed, pinCount_ > 0)) TakeBlocks(removed, blocks);
        EndChange();
      }
    }
    for (void* block : blocks)
      if (block) MemFree(block);
  }
  return result;
}

void CACfgCore::TakeBlocks(CACfgEntry* entry, void* blocks[3]) {
  blocks[0] = entry->HasHeapKey() ? entry->key : nullptr;
  blocks[1] = entry->HasHeapBlock(entry->defaultValue) ? entry->defaultValue.data : nullptr;
  blocks[2] = entry->HasHeapBlock(entry->current) ? entry->current.data : nullptr;
  entry->key = nullptr;
  ClearSlot(entry->defaultValue);
  ClearSlot(entry->current);
}

bool CACfgCore::SetEntry(const CACfgKey* key, const void* data, uint32_t length, uint32_t type, uint32_t flags) {
  if (!key || !key->bytes || key->length == 0) return false;
  if (flags & CFGF_DEFAULT) flags &= ~CFGF_DIRTY;
  const bool toDefault = (flags & CFGF_DEFAULT) != 0;
  // What back-ends store when they load carries routing bits only; whatever a caller sets is
  // marked typed (and dirty, or default, or deleted).
  const bool loading = (flags & (CFGF_DIRTY | CFGF_TYPED | CFGF_DEFAULT | CFGF_DELETED)) == 0;

  CACfgEntry fresh;
  memset(&fresh, 0, sizeof(fresh));
  fresh.type = type;
  fresh.flags = flags;
  CACfgValueSlot& freshSlot = toDefault ? fresh.defaultValue : fresh.current;
  // A short current value goes into fresh's own room; where it is kept is decided under the lock.
  if (!CopyIntoSlot(freshSlot, data, length, toDefault ? nullptr : fresh.shortValue)) return false;

  uint32_t hash = CACfgEntryIndex::Hash(key->bytes, key->length);
  CAChangeGuard guard(*this);
  if (flags & (CFGF_DIRTY | CFGF_DELETED)) marksToClear_ = true;
  CACfgEntry* entry = index_.Find(key->bytes, key->length, hash);
  if (!entry) {
    const bool heapKey = key->length >= sizeof(fresh.shortKey);
    char* keyCopy = heapKey ? static_cast<char*>(MemAlloc(key->length + 1)) : nullptr;
    CACfgEntry* inserted = keyCopy || !heapKey ? index_.Insert(hash) : nullptr;
    if (!inserted) {
      if (keyCopy) MemFree(keyCopy);
      FreeSlot(fresh, freshSlot);
      return false;
    }
    if (heapKey) {
      memcpy(keyCopy, key->bytes, key->length);
      keyCopy[key->length] = 0;
    } else {
      keyCopy = inserted->shortKey;
      CACfgEntryIndex::StoreShortKey(inserted, key->bytes, key->length);
    }
    inserted->key = keyCopy;
    CfgStoreShared(inserted->keyLength, key->length);
    inserted->type = fresh.type;
    CfgStoreShared(inserted->flags, fresh.flags);
    inserted->defaultValue = fresh.defaultValue;
    // A node from the free list holds nothing a reader could have: its room takes a short value.
    TakeCurrent(*inserted, fresh);
    inserted->unsaved = ((flags & CFGF_DIRTY) ? kCfgUnsavedValue : 0) | (toDefault && freshSlot.data ? kCfgUnsavedDefault : 0);
    unsavedBits_ |= inserted->unsaved;
    return true;
  }

  // A load never replaces what the caller changed and has not saved yet: the change stays and is
  // what the next commit writes.
  if (loading && CfgEntryHoldsChange(*entry)) {
    FreeSlot(fresh, freshSlot);
    return true;
  }

  // A default of another type never relabels the current value: an untyped value is converted to
  // the default's type where it can be; a value that keeps another type keeps it, and the default
  // is converted into that type where it can be (else kept apart with its own bytes).
  bool keepsType = false;
  if (toDefault && !(flags & CFGF_DELETED)) {
    bool takesType = (flags & CFGF_TYPED) ? ConvertEntry(entry, type) : entry->type == type;
    keepsType = !takesType && entry->current.data;
    if (keepsType && entry->type != type) {
      CACfgEntry asDefault;
      memset(&asDefault, 0, sizeof(asDefault));
      asDefault.type = type;
      asDefault.current = freshSlot;
      ConvertEntry(&asDefault, entry->type);
      freshSlot = asDefault.current;
    }
  } else if (!(flags & CFGF_DELETED)) {
    if (flags & CFGF_TYPED) {
      ConvertEntry(entry, type);
    } else if (entry->flags & CFGF_TYPED) {
      // A value loaded from storage takes the type the entry already has.
      ConvertEntry(&fresh, entry->type);
    }
    // An equal value changes nothing, unless the entry is marked deleted: then the value must be
    // stored to clear the mark, or the next commit would remove the key this Set reported stored.
    if (!(entry->flags & CFGF_DELETED) && CfgSlotsEqual(fresh.current, entry->current)) {
      FreeSlot(fresh, fresh.current);
      return true;
    }
  }
  CACfgValueSlot& target = toDefault ? entry->defaultValue : entry->current;
  const bool defaultChanged = toDefault && !CfgSlotsEqual(target, freshSlot);
  const bool pinned = pinCount_ > 0;
  // While pinned, a reader may hold the bytes in the entry's room: a short value then takes a heap
  // block instead, and the room keeps what it holds until a Set while unpinned.
  if (pinned && fresh.HoldsShortValue() && !MoveShortValueToHeap(fresh)) return false;
  // While pinned, a reader may hold the displaced block: park it, and change nothing when even
  // that cannot be done. A displaced short value stays in the room.
  if (pinned && entry->HasHeapBlock(target)) {
    if (!parked_.Append(&target.data)) {
      FreeSlot(fresh, freshSlot);
      return false;
    }
  } else if (entry->HasHeapBlock(target)) {
    MemFree(target.data);
  }
  if (keepsType) {
    // The routing of the default's Set, the type and typed state of the value that stays.
    CfgStoreShared(entry->flags, (fresh.flags & ~CFGF_TYPED) | (entry->flags & (CFGF_TYPED | CFGF_DIRTY)));
  } else {
    entry->type = fresh.type;
    // A default never clears the mark of a current value that still waits for its commit.
    CfgStoreShared(entry->flags, toDefault ? fresh.flags | (entry->flags & CFGF_DIRTY) : fresh.flags);
  }
  if (flags & CFGF_DIRTY) entry->unsaved |= kCfgUnsavedValue;
  if (defaultChanged) entry->unsaved |= kCfgUnsavedDefault;
  unsavedBits_ |= entry->unsaved;
  if (toDefault)
    target = freshSlot;
  else
    TakeCurrent(*entry, fresh);
  return true;
}

void CACfgCore::DropEntry(CACfgEntry* entry) {
  if (!entry) return;
  void* blocks[3] = {};
  {
    CAChangeGuard guard(*this);
    const bool pinned = pinCount_ > 0;
    // A short value stays in the node, which is not reused until Unpin.
    if (!index_.Remove(entry, pinned)) return;
    for (CACfgValueSlot* slot : {&entry->current, &entry->defaultValue}) {
      // A block that cannot be parked is released all the same, as a commit's removal does.
      if (pinned && entry->HasHeapBlock(*slot) && parked_.Append(&slot->data)) ClearSlot(*slot);
    }
    // The rest leaves the node before the lock does: once on the free list it is another thread's.
    TakeBlocks(entry, blocks);
  }
  for (void* block : blocks)
    if (block) MemFree(block);
}

void CACfgCore::MarkSaved(CACfgEntry* entry, uint32_t changeBit) {
  if (!entry) return;
  CASpinLockGuard guard(lock_);
  entry->unsaved &= ~(changeBit | changeBit << 16);
}

CACfgEntry* CACfgCore::NextEntry(const CACfgEntry* entry) {
  CASpinLockGuard guard(lock_);
  return index_.Next(entry);
}

bool CACfgCore::ConvertEntry(CACfgEntry* entry, uint32_t type) {
  if (!entry) return false;
  if (entry->flags & CFGF_TYPED) return entry->type == type;
  if (entry->current.data && entry->type != type) {
    CACfgValueSlot& value = entry->current;
    uint32_t valueType = entry->type;
    uint8_t* narrowBlock = nullptr;  // a UTF-16 value's ANSI form, until it replaces the value
    uint32_t narrowLength = 0;
    if (valueType == CFGT_UTF16) {
      int32_t units = static_cast<int32_t>(value.length / 2);
      if (units == 0) {
        // A single byte holds no UTF-16 unit: the text is empty, still untyped.
        FreeSlot(*entry, value);
        entry->type = CFGT_ANSI;
        return false;
      }
      char* text = ConvDupNarrow(reinterpret_cast<const char16_t*>(value.data), units, kCodecAnsi, nullptr, 0, -1);
      if (!text) return false;  // out of memory: the value keeps its UTF-16 bytes
      narrowBlock = reinterpret_cast<uint8_t*>(text);
      narrowLength = static_cast<uint32_t>(StrLenA(text)) + 1;
      valueType = CFGT_ANSI;
    }
    if (valueType == CFGT_ANSI && type != CFGT_ANSI) {
      const char* text =
          narrowBlock ? reinterpret_cast<const char*>(narrowBlock) : reinterpret_cast<const char*>(value.data);
      uint32_t textLength = narrowBlock ? narrowLength : value.length;
      CACfgValueSlot converted;
      bool ok = ConvertText(text, textLength, type, converted);
      if (narrowBlock) MemFree(narrowBlock);
      if (!ok) return false;  // the value keeps its bytes and type
      FreeSlot(*entry, value);
      StoreCurrent(*entry, converted.data, converted.length);
    } else if (narrowBlock) {
      FreeSlot(*entry, value);
      StoreCurrent(*entry, narrowBlock, narrowLength);
    } else if (valueType != CFGT_RAW) {
      return false;
    }
  }
  CfgStoreShared(entry->flags, entry->flags | CFGF_TYPED);
  entry->type = type;
  return true;
}

CADynArray<uint8_t>* CACfgCore::List(CADynArray<uint8_t>* out, uint32_t flags) {
  if (!out) return nullptr;
  if (flags & kCfgSelectionBits) {
    CACfgKey empty = {nullptr, 0};
    for (uint32_t i = 0; i < storages_.count; ++i) {
      CACfgStorage* storage = storages_[i];
      if (storage->LoadsWhole() && !storage->IsLoaded() && CfgStorageMatches(storage->flags, flags)) {
        storage->Load(&empty);
      }
    }
  }
  out->Clear();
  const uint8_t zero = 0;
  for (CACfgEntry* entry = NextEntry(nullptr); entry; entry = NextEntry(entry)) {
    uint8_t typeByte = static_cast<uint8_t>(entry->type);
    // A listing that does not fit in memory is no listing: a caller must not take a shortened
    // one for the whole store.
    if (!out->Append(&typeByte) || !AppendLeb128(*out, entry->current.length) ||
        !out->AppendCopy(reinterpret_cast<const uint8_t*>(entry->key), entry->keyLength) || !out->Append(&zero)) {
      out->Clear();
      return nullptr;
    }
  }
  return out;
}

// ---- Creation ----

CACfgCore* CreateCfgWith(const CACfgStorageFactories& factories) {
  CACfgCore* core = MemNew<CACfgCore>(factories);
  if (core && core->Index().BucketCount() == 0) {
    delete core;
    return nullptr;
  }
  return core;
}

CACfg* CreateCfg() { return CreateCfgWith(CfgDefaultStorageFactories()); }

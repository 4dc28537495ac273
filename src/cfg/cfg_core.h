// The settings store core: routing, conversions and the commit cycle over the entry index.
//
// A store keeps typed values under keys of 8-bit text (compared as exact bytes) and persists them
// through back-ends (CACfgStorage) attached in order. Values are loaded lazily: a key missing from
// memory is asked from the back-ends in attachment order when it is first read.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/dynarray.h"
#include "base/mem.h"
#include "base/spinlock.h"
#include "cfg/cfg_entry_index.h"

// Value types.
enum : uint32_t {
  CFGT_RAW = 0,
  CFGT_UINT = 0x10,
  CFGT_INT = 0x11,
  CFGT_ANSI = 0x20,
  CFGT_UTF16 = 0x21,
};

// One flags word for storages (configuration), entries (routing and state) and requests (routing).
enum : uint32_t {
  CFGF_READONLY = 0x1,
  CFGF_REGISTRY = 0x2,
  CFGF_FILE = 0x4,
  CFGF_MEMORY = 0x8,
  CFGF_PLAIN_OK = 0x10,
  CFGF_ENCODED = 0x20,
  CFGF_TEXT = 0x40,
  CFGF_BINARY = 0x80,
  CFGF_GROUPS = 0xFFFF00,
  CFGF_LOAD_NOW = 0x1000000,
  CFGF_MAKE_DIR = 0x2000000,
  CFGF_DEFAULT = 0x4000000,
  CFGF_DIRTY = 0x8000000,
  CFGF_COM_KEY = 0x10000000,
  CFGF_DELETED = 0x20000000,
  CFGF_TYPED = 0x40000000,
};

// The bits that select back-ends (kind, format, groups), as kept by loaded entries.
const uint32_t kCfgSelectionBits = 0xFFFFFE;
// The parts of a flags word the routing rule looks at besides the groups.
const uint32_t kCfgKindBits = CFGF_REGISTRY | CFGF_FILE | CFGF_MEMORY;
const uint32_t kCfgEncodingBits = CFGF_PLAIN_OK | CFGF_ENCODED;
const uint32_t kCfgFormatBits = CFGF_TEXT | CFGF_BINARY;

// Whether a storage with flags storageFlags serves a request or an entry with flags: a common kind
// bit and a common group bit, and for file and memory storages also a common encoding bit (0x30)
// and a common format bit (0xC0).
bool CfgStorageMatches(uint32_t storageFlags, uint32_t flags);

// A key as the back-ends receive it: bytes (not necessarily terminated) and their length.
struct CACfgKey {
  const char* bytes;
  uint32_t length;
};

// Whether two values hold the same bytes; two empty values are equal.
bool CfgSlotsEqual(const CACfgValueSlot& a, const CACfgValueSlot& b);

// The halves of CACfgEntry::unsaved: storages that have not written a change of the current value
// (or a delete), and storages that have not written a change of the default.
const uint32_t kCfgUnsavedValue = 0xFFFF;
const uint32_t kCfgUnsavedDefault = 0xFFFF0000;

// Whether the entry holds a change of the caller that no load may replace: a dirty mark, a delete
// mark, or a change a failed save did not write.
inline bool CfgEntryHoldsChange(const CACfgEntry& entry) {
  return (entry.unsaved & kCfgUnsavedValue) != 0 || (entry.flags & (CFGF_DIRTY | CFGF_DELETED)) != 0;
}

// The caller's transformation of whole images for file and memory storages. Direction kCfgEncode
// turns an image into what is written, kCfgDecode what was read back into an image. Each direction
// is asked twice: first with a null output and *outputLength 0 for the size it needs, then with a
// block of that size; on return *outputLength holds the bytes needed or produced. False (or a
// length of 0) is a failure.
class CACfgFileCrypt : public CAHeapObject {
 public:
  virtual bool Transform(uint32_t direction, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                         uint32_t* outputLength) = 0;
  virtual ~CACfgFileCrypt() {}
};
enum : uint32_t { kCfgEncode = 0, kCfgDecode = 1 };

// What AddStorage hands to a new back-end. Ownership of the crypt hook, one rule whatever the
// outcome: AddStorage with a file or memory kind (CFGF_FILE or CFGF_MEMORY) takes the hook. The
// storage it attaches destroys the hook with itself; when AddStorage gives false (no memory for the
// storage, a failed CFGF_LOAD_NOW load, no room in the storage list) the hook has been destroyed
// before it returns. Only a registry storage leaves the hook to the caller (it does not use one).
struct CACfgStorageParams {
  const char16_t* path;
  CADynArray<uint8_t>* imageBuffer;
  uint8_t* imageBlock;
  uint32_t imageBlockSize;
  const char* machineName;
  CACfgFileCrypt* crypt;
  // Separator, quote, line end, second line end, comment, second comment of the text format.
  char special[6];

  explicit CACfgStorageParams(const char16_t* path = nullptr, CACfgFileCrypt* crypt = nullptr);
};

class CACfgCore;

// A back-end. It keeps its flags word and the core through which it stores what it loads
// (SetEntry) and walks the entries it saves.
class CACfgStorage : public CAHeapObject {
 public:
  CACfgStorage(uint32_t flags, CACfgCore* core) : flags(flags), core(core) {}
  virtual ~CACfgStorage() {}
  CACfgStorage(const CACfgStorage&) = delete;
  CACfgStorage& operator=(const CACfgStorage&) = delete;

  // True for back-ends that load their whole content at once (files, memory images).
  virtual bool LoadsWhole() = 0;
  // True once a whole-content back-end has loaded.
  virtual bool IsLoaded() = 0;
  // Brings the key's value (or, for whole-content back-ends, everything; the key is then ignored)
  // into the store.
  virtual bool Load(const CACfgKey* key) = 0;
  // Writes the entries this back-end serves.
  virtual bool Save() = 0;

  uint32_t flags;
  CACfgCore* core;
  // This storage's bit in CACfgEntry::unsaved (its value half; shifted by 16, its default half),
  // given by AddStorage from the storage's place in the list; storages after the fifteenth share
  // the last bit. An entry the storage serves that has one of its bits set holds a change this
  // storage has not written: a storage without such an entry has nothing to write.
  uint32_t changeBit = 0;
  bool HoldsChangeFor(const CACfgEntry& entry) const {
    return (entry.unsaved & (changeBit | changeBit << 16)) != 0;
  }
};

// Creates a back-end in a MemAlloc block, or gives null. The registry and the file back-ends
// (which also serve memory images) plug in here.
typedef CACfgStorage* (*CACfgStorageFactory)(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core);
struct CACfgStorageFactories {
  CACfgStorageFactory registry;
  CACfgStorageFactory file;
};

// The store's interface. Get returns a pointer borrowed from the store: copy the bytes while the
// store is pinned. List fills out with a record per entry and returns it; it is null without an
// out, and null with out emptied when the records do not fit in memory (never a shortened list).
// Results are booleans and null pointers; nothing throws.
class CACfg : public CAHeapObject {
 public:
  virtual bool AddStorage(uint32_t flags, const CACfgStorageParams* params) = 0;
  virtual bool RemoveStorages() = 0;
  virtual uint32_t GetStorageFlags() = 0;
  virtual bool IsHoldingWrites() = 0;
  virtual bool SetHoldingWrites(bool hold) = 0;
  virtual void Pin() = 0;
  virtual void Unpin() = 0;
  virtual const uint8_t* Get(const char* key, uint32_t* length, uint32_t type, uint32_t flags) = 0;
  virtual bool Set(const char* key, const void* data, uint32_t length, uint32_t type, uint32_t flags) = 0;
  virtual CADynArray<uint8_t>* List(CADynArray<uint8_t>* out, uint32_t flags) = 0;
  virtual ~CACfg() {}
};

class CACfgCore : public CACfg {
 public:
  explicit CACfgCore(const CACfgStorageFactories& factories);
  ~CACfgCore() override;

  bool AddStorage(uint32_t flags, const CACfgStorageParams* params) override;
  bool RemoveStorages() override;
  uint32_t GetStorageFlags() override { return storageFlags_; }
  bool IsHoldingWrites() override { return holdingWrites_; }
  bool SetHoldingWrites(bool hold) override { return holdingWrites_ = hold; }
  void Pin() override;
  void Unpin() override;
  const uint8_t* Get(const char* key, uint32_t* length, uint32_t type, uint32_t flags) override;
  bool Set(const char* key, const void* data, uint32_t length, uint32_t type, uint32_t flags) override;
  CADynArray<uint8_t>* List(CADynArray<uint8_t>* out, uint32_t flags) override;

  // Shared with the back-ends. SetEntry stores a value under the lock; it is false for an empty
  // key and when memory for the copies runs out, in which case nothing changes.
  bool SetEntry(const CACfgKey* key, const void* data, uint32_t length, uint32_t type, uint32_t flags);
  // Entries one step at a time, each step under the lock; NextEntry(null) is the first.
  CACfgEntry* NextEntry(const CACfgEntry* entry);
  // Removes the entry at once, as a commit removes a deleted one (a back-end whose content lost the
  // key that another writer deleted); blocks a pinned reader may hold are parked. Not during a walk
  // of the entries.
  void DropEntry(CACfgEntry* entry);
  // The OR of every entry's unsaved bits, or more (bits are added as changes come and dropped by
  // commits): a storage whose bits it lacks holds no change, without a walk of the entries.
  uint32_t UnsavedBits() const { return unsavedBits_; }
  // Marks the entry's change written by the storage whose changeBit is given (a back-end that
  // writes entry by entry and keeps the mark of those it could not write).
  void MarkSaved(CACfgEntry* entry, uint32_t changeBit);
  // Fixes the entry in the requested type, converting an untyped text value. False when the entry
  // is typed otherwise or the value could not be converted (it then keeps its bytes and type).
  static bool ConvertEntry(CACfgEntry* entry, uint32_t type);

  // For tests and measurements.
  const CACfgEntryIndex& Index() const { return index_; }
  int32_t PinCount() const { return pinCount_; }
  uint32_t ParkedCount() const { return parked_.count; }

 private:
  CACfgStorage* CreateStorage(uint32_t flags, const CACfgStorageParams* params);
  bool Commit();
  // Get past its common case: the delete mark, the back-ends' loads and the conversion.
  const uint8_t* GetLoading(const char* key, uint32_t keyLength, uint32_t hash, uint32_t* length, uint32_t type,
                            uint32_t flags);

  // Changes that a Get without the lock could see are made under the lock between BeginChange and
  // EndChange, which make the change count odd and then even again (see Get).
  void BeginChange() {
    CfgStoreShared(changes_, changes_ + 1);
    __atomic_thread_fence(__ATOMIC_RELEASE);
  }
  void EndChange() { CfgPublish(changes_, changes_ + 1); }
  // The lock and a change, for the lifetime of the guard.
  class CAChangeGuard {
   public:
    explicit CAChangeGuard(CACfgCore& core) : core_(core) {
      core_.lock_.Acquire();
      core_.BeginChange();
    }
    ~CAChangeGuard() {
      core_.EndChange();
      core_.lock_.Release();
    }
    CAChangeGuard(const CAChangeGuard&) = delete;
    CAChangeGuard& operator=(const CAChangeGuard&) = delete;

   private:
    CACfgCore& core_;
  };
  // Takes the removed entry's heap blocks (key, values) out of it under the lock, into blocks,
  // for the caller to free after it; the entry keeps none.
  static void TakeBlocks(CACfgEntry* entry, void* blocks[3]);

  CACfgStorageFactories factories_;
  bool holdingWrites_ = false;
  uint32_t storageFlags_ = 0;
  CADynArray<CACfgStorage*> storages_;
  CASpinLock lock_;
  uint32_t changes_ = 0;  // odd while a change is being made
  int32_t pinCount_ = 0;
  uint32_t unsavedBits_ = 0;
  bool marksToClear_ = false;  // a dirty or delete mark was stored since the last commit's walk
  CACfgEntryIndex index_;
  CADynArray<uint8_t*> parked_;
};

// The back-ends that CreateCfg attaches through. Defined beside the back-ends of each platform
// (cfg_factories_win32.cpp), so that this file stays portable.
const CACfgStorageFactories& CfgDefaultStorageFactories();

// A new store in a fresh heap block, or null when memory is exhausted; destroy it with delete
// (the virtual destructor commits unless writes are held, then releases everything).
CACfg* CreateCfg();
// The same with other back-end factories (tests, custom back-ends).
CACfgCore* CreateCfgWith(const CACfgStorageFactories& factories);

// The volume enumeration over the system calls of CWNTVolumesApi: records, mount points, merging, page files.
#include "volumes/volumes.h"

#include <string.h>

#include "base/first_use.h"
#include "base/str.h"
#include "checksum/crc32.h"
#include "volumes/wide_text.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "name hashes are taken over little-endian units");

namespace {
const uint32_t kNameCapacity = 256;
const uint32_t kFirstPathNamesCapacity = 256;
const uint32_t kMaxPathNamesCapacity = 65536;
const uint32_t kDriveRemote = 4;
const uint32_t kDriveFixed = 3;
const uint32_t kDriveRamDisk = 6;
const uint32_t kDirectoryBufferBytes = 512;
const uint32_t kValueBufferBytes = 1024;
const TextCodec kArgCodec = kCodecAnsi;

const char kBeginSystemVolumes[] = "NtVolumes: begin of enumeration of system volumes";
const char kEndSystemVolumes[] = "NtVolumes: end of enumeration of system volumes";
const char kBeginLogicalDrives[] = "NtVolumes: begin of enumeration of logical drives";
const char kEndLogicalDrives[] = "NtVolumes: end of enumeration of logical drives";
const char kAddingMountPoint[] = "NtVolumes: adding mount point %1";
const char kBeginScan[] = "NtVolumes: begin of scan for additional mount points";
const char kEndScan[] = "NtVolumes: end of scan for additional mount points, %1 new mount point have been found";
const char kBeginNative[] = "NtVolumes: begin of enumeration of native volumes";
const char kEndNative[] = "NtVolumes: end of enumeration of native volumes";
const char kBeginInvalid[] = "NtVolumes: removing invalid mount points: begin";
const char kInvalidVolumeName[] = "Removing invalid volume name %1 for mount-point %2, using non-volume access";
const char kEndInvalid[] = "NtVolumes: removing invalid mount points: end";
const char kBeginSubst[] = "NtVolumes: removing subst disks: begin";
const char kEndSubst[] = "NtVolumes: removing subst disks: end";
const char kBeginPageFiles[] = "NtVolumes: detecting pagefiles: begin";
const char kEndPageFiles[] = "NtVolumes: detecting pagefiles: end";

const char kMemoryManagementKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
const char16_t kExistingPageFiles[] = u"ExistingPageFiles";
const char16_t kPagingFiles[] = u"PagingFiles";
const char16_t kDeviceDirectory[] = u"\\Device";
const char16_t kHarddiskVolume[] = u"HarddiskVolume";
const char16_t kShadowCopy[] = u"HarddiskVolumeShadowCopy";
const uint32_t kHarddiskVolumeLength = 14;
const uint32_t kShadowCopyLength = 24;
const uint32_t kMaxDeviceEntryLength = 247;  // "\Device\" and the entry within 255 units

CAFmtArg TextArg(const char16_t* text) { return CAFmtArg(text, -1, 0, 0, kArgCodec, 0); }

bool IsEmpty(const char16_t* text) { return !text || text[0] == 0; }

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Whole volume and native names compare folding only A to Z.
bool EqualsAsciiNoCase(const char16_t* a, const char16_t* b) {
  // Texts of different length differ at the shorter one's terminator, so neither is read past its
  // end. Neither may be null.
  for (;; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
    if (*a == 0) return true;
  }
}

// Bounded copy of length units (or up to the terminator) into a 256-unit field.
void CopyName(char16_t* field, const char16_t* text, int32_t length = -1) {
  // The loop leaves room for the terminator, so at most 255 units are copied and a longer text is
  // cut. A null text gives an empty field. With a length given, a zero unit does not stop the
  // copy.
  uint32_t n = 0;
  if (text)
    while (n + 1 < kNameCapacity && (length < 0 ? text[n] != 0 : n < static_cast<uint32_t>(length))) {
      field[n] = text[n];
      ++n;
    }
  field[n] = 0;
}

// The page-file entry of "PagingFiles": a captured run of non-blanks, blanks, digits, blanks,
// digits, built once from the ANSI code page.
const char16_t* PageFilePattern() {
  static char16_t pattern[8];
  static bool built = false;
  SETUPKIT_FIRST_USE("the page-file pattern");
  if (!built) {
    SETUPKIT_FIRST_USE_BUILD();
    const char bytes[] = {0x1A, 0x02, 0x03, 0x02, 0x03, 0};
    if (ConvToWide(bytes, -1, pattern, 8, kCodecAnsi) <= 0) pattern[0] = 0;
    built = true;
  }
  return pattern;
}
}  // namespace

CAWNTVolume::CAWNTVolume()
    : scanned(0), hasDriveRoot(0), hasMergedMountPoint(0), foundByMountPoint(0), driveType(0), isSubst(0) {
  memset(volumeName, 0, sizeof(volumeName));
  memset(devicePath, 0, sizeof(devicePath));
  memset(nativeName, 0, sizeof(nativeName));
}

// Each test runs only when the one before it held, so a shorter text is not read past its
// terminator. The first unit may be anything but zero; it is not checked to be a letter.
bool IsDriveRoot(const char16_t* text) { return text && text[0] && text[1] == u':' && text[2] == u'\\' && !text[3]; }

// The GetDriveType values for removable, fixed, CD and RAM drives. Left out are 4 (remote), 0
// (unknown) and 1 (no such root).
bool IsLocalDriveType(uint32_t driveType) { return driveType == 2 || driveType == 3 || driveType == 5 || driveType == 6; }

int StrNICmpW(const char16_t* a, const char16_t* b, uint32_t n) {
  if (!a || !b) return 1;
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) {  // the common case, and their lower-case forms are the same
      if (a[i] == 0) break;
      continue;
    }
    const char16_t x = CharToLowerW(a[i]);
    const char16_t y = CharToLowerW(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

CAWNTVolume::Found CAWNTVolume::FindMountPoint(FindMode mode, const char16_t* path) const {
  Found best = {nullptr, 0};
  if (!path) return best;
  const uint32_t pathLength = static_cast<uint32_t>(StrLenW(path));
  for (uint32_t at = 0; at < mountPoints.count;) {
    const char16_t* entry = mountPoints.data + at;
    const uint32_t length = static_cast<uint32_t>(StrNLenW(entry, mountPoints.count - at));
    at += length + 1;
    if (length == 0) continue;
    if (mode == kExact) {
      if (length == pathLength && StrNICmpW(entry, path, length) == 0) return {entry, length};
    } else if (length <= pathLength && length > best.length && StrNICmpW(entry, path, length) == 0) {
      best = {entry, length};
    }
  }
  return best;
}

bool CAWNTVolume::AddMountPointToVolume(const char16_t* path, bool merged, bool* noMemory) {
  return path && AddMountPointToVolume(path, static_cast<uint32_t>(StrLenW(path)), merged, noMemory);
}

bool CAWNTVolume::AddMountPointToVolume(const char16_t* path, uint32_t length, bool merged, bool* noMemory) {
  if (!path) return false;
  bool refused = false;
  bool* lost = noMemory ? noMemory : &refused;
  // The entry as a terminated text, for the search and the drive-root test.
  CADynArray<char16_t> entry;
  const char16_t terminator = 0;
  if (!entry.AppendCopy(path, length) || !entry.Append(&terminator)) return !(*lost = true);
  if (FindMountPoint(kExact, entry.data).text) return false;
  const bool root = IsDriveRoot(entry.data);
  if (!mountPoints.InsertCopy(entry.data, root ? 0 : mountPoints.count, entry.count)) return !(*lost = true);
  if (root) hasDriveRoot = 1;
  if (merged) hasMergedMountPoint = 1;
  return true;
}

CAWNTVolumes::CAWNTVolumes(uint32_t flags, const CWNTVolumesApi& api) : flags(flags), api_(&api) { Enumerate(); }

// Stores only the flags and the api: the list stays empty until Enumerate is called.
CAWNTVolumes::CAWNTVolumes(uint32_t flags, const CWNTVolumesApi& api, CAVolumesDeferred) : flags(flags), api_(&api) {}

void CAWNTVolumes::Log(const char*) {}
void CAWNTVolumes::Log1(const char*, const CAFmtArg&) {}
void CAWNTVolumes::Log2(const char*, const CAFmtArg&, const CAFmtArg&) {}
void CAWNTVolumes::OnMountPointDropped(const char16_t*, const char16_t*) {}

// The order matters. System volumes come first so that drive letters can join their records by
// name; mount points are scanned before native names are resolved, because scanning adds records;
// native volumes come after that, because they are compared with the resolved names. The removals
// need those names too, and page files are given out last, to the records that remain.
void CAWNTVolumes::Enumerate() {
  if ((flags & VolHashesOnly) && !(flags & VolNameHashes)) return;
  EnumerateSystemVolumes();
  EnumerateLogicalDrives();
  if (!(flags & VolHashesOnly)) {
    // A volume found behind a mount point may carry mount points itself, so the scan repeats until
    // a pass reports none. Scanned volumes are marked and skipped, which ends the loop.
    if (flags & VolScanMountPoints)
      while (ScanAdditionalMountPoints() != 0) {
      }
    for (uint32_t i = 0; i < count; ++i) ResolveVolumePaths(i);
  }
  if (flags & VolNativeVolumes) EnumerateNativeVolumes();
  if (flags & VolHashesOnly) return;
  RemoveInvalidMountPoints();
  RemoveSubstDrives();
  if (flags & VolPageFiles) DetectPageFiles();
}

// ---- Indexes ----

CAVolumeIndex::~CAVolumeIndex() { MemFree(slots_); }

// The capacity is a power of two, at least 16 and at least twice the expected entries: 8 entries
// give 16 slots, 9 give 32. A table of the right size is reused. When memory runs out the index is
// left unusable.
bool CAVolumeIndex::Reset(uint32_t expected) {
  uint32_t capacity = 16;
  while (capacity < 0x40000000u && capacity / 2 < expected) capacity *= 2;
  used_ = 0;
  if (capacity != capacity_ || !slots_) {
    MemFree(slots_);
    slots_ = static_cast<uint32_t*>(MemAlloc(capacity * 2 * sizeof(uint32_t)));
    capacity_ = slots_ ? capacity : 0;
  }
  usable = slots_ != nullptr;
  // A slot is two words, key and position. Bytes of 0xFF make every position kNone, the mark of a
  // free slot.
  if (usable) memset(slots_, 0xFF, capacity_ * 2 * sizeof(uint32_t));
  return usable;
}

// When memory runs out the old table stays as it was. Otherwise each entry is placed afresh, since
// its slot depends on the capacity; the new table and capacity must therefore be in place before
// the loop. The mask wraps the search around and needs a power of two.
bool CAVolumeIndex::Grow(uint32_t capacity) {
  uint32_t* slots = static_cast<uint32_t*>(MemAlloc(capacity * 2 * sizeof(uint32_t)));
  if (!slots) return false;
  memset(slots, 0xFF, capacity * 2 * sizeof(uint32_t));
  uint32_t* old = slots_;
  const uint32_t oldCapacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  for (uint32_t slot = 0; slot < oldCapacity; ++slot) {
    if (old[2 * slot + 1] == kNone) continue;
    uint32_t at = Home(old[2 * slot]);
    while (slots_[2 * at + 1] != kNone) at = (at + 1) & (capacity_ - 1);
    slots_[2 * at] = old[2 * slot];
    slots_[2 * at + 1] = old[2 * slot + 1];
  }
  MemFree(old);
  return true;
}

// Equal keys are not merged: each takes its own slot, so the key of one name can lead to several
// records. A failure turns the index off, and searches then read the list itself.
bool CAVolumeIndex::Insert(uint32_t key, uint32_t position) {
  // kNone marks a free slot, so it cannot be stored as a position.
  if (!usable || position == kNone) return usable = false;
  // At most half of the slots are filled, so the search for a free one below always ends. With 16
  // slots the ninth entry (9 * 2 = 18) makes the table grow to 32.
  if ((used_ + 1) * 2 > capacity_ && (capacity_ >= 0x40000000u || !Grow(capacity_ * 2))) return usable = false;
  uint32_t at = Home(key);
  while (slots_[2 * at + 1] != kNone) at = (at + 1) & (capacity_ - 1);
  slots_[2 * at] = key;
  slots_[2 * at + 1] = position;
  ++used_;
  return true;
}

bool CAVolumeIndex::Contains(uint32_t key) const {
  bool found = false;
  // The callback returns false, which ends the walk at the first match.
  ForEach(key, [&found](uint32_t) { return !(found = true); });
  return found;
}

namespace {
// The CRC-32 of a whole name with A to Z folded to lower case: equal for names that compare equal.
uint32_t FoldedNameKey(const char16_t* name) {
  char16_t folded[kNameCapacity];
  uint32_t n = 0;
  for (; n + 1 < kNameCapacity && name[n]; ++n) folded[n] = AsciiLower(name[n]);
  // A longer text (only a caller's, never a record's) gets the key of its first 255 units.
  return CAWNTVolumes::NameCrc(folded, static_cast<int32_t>(n));
}

// The first position of a record whose name, picked by field, equals name: through the index when
// it is usable (its candidates checked against the records), else by searching them in order.
template <class Field>
int32_t FindByName(const CAWNTVolume* records, uint32_t count, const CAVolumeIndex& index, const char16_t* name,
                   int32_t except, Field field) {
  if (!index.usable) {
    for (uint32_t i = 0; i < count; ++i)
      if (static_cast<int32_t>(i) != except && EqualsAsciiNoCase(field(records[i]), name))
        return static_cast<int32_t>(i);
    return -1;
  }
  // Candidates come in the order of the slots, not of the records, so the lowest position is kept.
  // This gives the same answer as the search in order above. The names are compared as well,
  // because different names can share a CRC.
  uint32_t first = CAVolumeIndex::kNone;
  index.ForEach(FoldedNameKey(name), [&](uint32_t i) {
    if (i < first && i < count && static_cast<int32_t>(i) != except && EqualsAsciiNoCase(field(records[i]), name))
      first = i;
    return true;
  });
  return first == CAVolumeIndex::kNone ? -1 : static_cast<int32_t>(first);
}

const char16_t* VolumeNameOf(const CAWNTVolume& record) { return record.volumeName; }
const char16_t* NativeNameOf(const CAWNTVolume& record) { return record.nativeName; }

// Indexes every record of a non-empty name; false when memory ran out.
template <class Field>
bool BuildIndex(CAVolumeIndex& index, const CAWNTVolume* records, uint32_t count, Field field) {
  if (!index.Reset(count)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (field(records[i])[0] && !index.Insert(FoldedNameKey(field(records[i])), i)) return false;
  return true;
}
}  // namespace

bool CAWNTVolumes::AppendRecord(const CAWNTVolume& record) {
  if (!Append(&record)) return !(lostToMemory_ = true);
  const uint32_t position = count - 1;
  if (byVolumeName_.usable && record.volumeName[0]) byVolumeName_.Insert(FoldedNameKey(record.volumeName), position);
  if (byNativeName_.usable && record.nativeName[0]) byNativeName_.Insert(FoldedNameKey(record.nativeName), position);
  return true;
}

// Positions after it move down by one: both indexes are built again at their next use.
void CAWNTVolumes::RemoveRecord(uint32_t index) {
  // The record's own lists are released before Remove closes the gap. References to this record or
  // a later one are stale afterwards, and a loop over the list must look at the same index again.
  data[index].~CAWNTVolume();
  Remove(index, 1);
  byVolumeName_.usable = false;
  byNativeName_.usable = false;
}

int32_t CAWNTVolumes::FindByVolumeName(const char16_t* volumeName) {
  // Built only when a search needs it, so several removals in a row cost one rebuild. If the build
  // fails, FindByName searches the records in order.
  if (useIndexes_ && !byVolumeName_.usable) BuildIndex(byVolumeName_, data, count, VolumeNameOf);
  return FindByName(data, count, byVolumeName_, volumeName, -1, VolumeNameOf);
}

int32_t CAWNTVolumes::FindByNativeName(const char16_t* nativeName, int32_t except) {
  if (useIndexes_ && !byNativeName_.usable) BuildIndex(byNativeName_, data, count, NativeNameOf);
  return FindByName(data, count, byNativeName_, nativeName, except, NativeNameOf);
}

uint32_t CAWNTVolumes::NameCrc(const char16_t* text, int32_t length) {
  const int32_t units = length < 0 ? StrLenW(text) : length;
  if (!text || units <= 0) return 0;
  CACrc32 crc(0);
  return crc.Crc32Update(text, static_cast<uint32_t>(units) * sizeof(char16_t));
}

void CAWNTVolumes::AddNameHash(const char16_t* text, int32_t length) {
  if (!(flags & VolNameHashes)) return;
  const uint32_t crc = NameCrc(text, length);
  if (useIndexes_ && !hashSet_.usable && hashSet_.Reset(nameHashes.count)) {
    for (uint32_t i = 0; i < nameHashes.count && hashSet_.Insert(nameHashes[i], i);) ++i;
  }
  const bool present = hashSet_.usable ? hashSet_.Contains(crc) : nameHashes.Find(crc, 0) != nameHashes.count;
  if (present) return;
  if (!nameHashes.Append(&crc)) {
    lostToMemory_ = true;
    return;
  }
  if (hashSet_.usable) hashSet_.Insert(crc, nameHashes.count - 1);
}

void CAWNTVolumes::EnumerateSystemVolumes() {
  Log(kBeginSystemVolumes);
  if (!api_->volumeApiAvailable()) return;
  const bool pathNames = api_->pathNamesApiAvailable();
  CAWNTVolume fresh;
  CWVolumeHandle search = api_->findFirstVolume(fresh.volumeName, kNameCapacity);
  for (bool found = search != kNoVolumeHandle; found;) {
    fresh.volumeName[kNameCapacity - 1] = 0;
    if (fresh.volumeName[0]) {
      AddNameHash(fresh.volumeName);
      // Stays -1 when only hashes are wanted or memory ran out; the path names are then still
      // hashed, but stored nowhere.
      int32_t record = -1;
      if (!(flags & VolHashesOnly) && AppendRecord(fresh)) record = static_cast<int32_t>(count - 1);
      if (pathNames) AddPathNames(fresh.volumeName, record);
      if (record >= 0) {
        CAWNTVolume& volume = data[record];
        // The type is asked at the first mount point, and by the volume name only when that gives
        // 0 (unknown) or there is no mount point.
        if (volume.driveType == 0 && volume.FirstMountPoint())
          volume.driveType = api_->getDriveType(volume.FirstMountPoint());
        if (volume.driveType == 0 && volume.volumeName[0]) volume.driveType = api_->getDriveType(volume.volumeName);
      }
    }
    // Cleared so that nothing of the previous name is left behind the next one.
    memset(fresh.volumeName, 0, sizeof(fresh.volumeName));
    found = api_->findNextVolume(search, fresh.volumeName, kNameCapacity);
  }
  if (search != kNoVolumeHandle) api_->findVolumeClose(search);
  Log(kEndSystemVolumes);
}

// The volume's path names: hashed, and added to the record when there is one.
void CAWNTVolumes::AddPathNames(const char16_t* volumeName, int32_t record) {
  uint32_t capacity = kFirstPathNamesCapacity;
  for (;;) {
    char16_t* names = static_cast<char16_t*>(MemAlloc(capacity * sizeof(char16_t)));
    if (!names) {
      lostToMemory_ = true;
      return;
    }
    memset(names, 0, capacity * sizeof(char16_t));
    uint32_t length = 0;
    api_->getVolumePathNames(volumeName, names, capacity, &length);
    if (length > capacity) {
      MemFree(names);
      const uint32_t doubled = capacity * 2;
      capacity = length > doubled ? length : doubled;
      if (capacity > kMaxPathNamesCapacity) return;
      continue;
    }
    CATextSlicesW entries;
    if (!SplitMultiString(entries, names, static_cast<int32_t>(length))) lostToMemory_ = true;
    for (uint32_t i = 0; i < entries.count; ++i) {
      const CATextSliceW& entry = entries[i];
      if (entry.length <= 0) continue;
      AddNameHash(entry.text, entry.length);
      if (record >= 0)
        data[record].AddMountPointToVolume(entry.text, static_cast<uint32_t>(entry.length), false, &lostToMemory_);
    }
    MemFree(names);
    return;
  }
}

void CAWNTVolumes::EnumerateLogicalDrives() {
  Log(kBeginLogicalDrives);
  const uint32_t drives = api_->getLogicalDrives();
  for (uint32_t letter = 0; letter < 26; ++letter) {
    if (!(drives & (1u << letter))) continue;
    const char16_t root[] = {static_cast<char16_t>(u'A' + letter), u':', u'\\', 0};
    AddNameHash(root);
    if (!(flags & VolHashesOnly)) AddMountPoint(root);
  }
  Log(kEndLogicalDrives);
}

void CAWNTVolumes::AddMountPoint(const char16_t* path) {
  if (IsEmpty(path)) return;
  Log1(kAddingMountPoint, TextArg(path));
  const bool root = IsDriveRoot(path);
  CAWNTVolume fresh;
  fresh.driveType = api_->getDriveType(path);
  if (api_->volumeApiAvailable() && fresh.driveType != kDriveRemote) {
    bool named;
    {
      CAErrorModeScope quiet(api_->setErrorMode, kErrorModeQuiet);
      named = api_->getVolumeNameForMountPoint(path, fresh.volumeName, kNameCapacity);
    }
    fresh.volumeName[kNameCapacity - 1] = 0;
    if (!named) {
      fresh.volumeName[0] = 0;
      for (uint32_t i = 0; i < count; ++i)
        if (data[i].FindMountPoint(CAWNTVolume::kExact, path).text) {
          CopyName(fresh.volumeName, data[i].volumeName);
          break;
        }
    }
  }
  if (!root && fresh.volumeName[0] == 0) {
    OnMountPointDropped(path, u"");
    return;
  }
  if (!IsLocalDriveType(fresh.driveType) && fresh.volumeName[0] == 0 && !(flags & VolKeepNonLocal)) return;

  int32_t target = fresh.volumeName[0] ? FindByVolumeName(fresh.volumeName) : -1;
  // A drive without a volume name that a record already holds (a network drive the system's volume
  // list also gave, as Wine's does) stays that record's: one record per drive.
  for (uint32_t i = 0; target < 0 && fresh.volumeName[0] == 0 && i < count; ++i)
    if (data[i].FindMountPoint(CAWNTVolume::kExact, path).text) target = static_cast<int32_t>(i);
  const bool created = target < 0;
  if (created) {
    if (fresh.volumeName[0]) fresh.foundByMountPoint = 1;
    if (!AppendRecord(fresh)) return;
    target = static_cast<int32_t>(count - 1);
  }
  data[target].driveType = fresh.driveType;
  // A new record exists for its mount point: without it (memory ran out) it goes again.
  if (!data[target].AddMountPointToVolume(path, false, &lostToMemory_) && created)
    RemoveRecord(static_cast<uint32_t>(target));
}

uint32_t CAWNTVolumes::ScanAdditionalMountPoints() {
  Log(kBeginScan);
  uint32_t found = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const CAWNTVolume& volume = data[i];
    if (volume.scanned || volume.volumeName[0] == 0 || !volume.FirstMountPoint()) continue;
    if (!(flags & VolScanAllTypes) && volume.driveType != kDriveFixed && volume.driveType != kDriveRamDisk) continue;

    // The base path, e.g. C:\, with the system's names written right after it.
    char16_t path[kNameCapacity];
    StrCopyW(path, volume.FirstMountPoint(), kNameCapacity);
    const uint32_t base = static_cast<uint32_t>(StrLenW(path));
    char16_t volumeName[kNameCapacity];
    CopyName(volumeName, volume.volumeName);
    CAErrorModeScope quiet(api_->setErrorMode, kErrorModeQuiet);
    if (api_->volumeApiAvailable()) {
      CWVolumeHandle search = api_->findFirstMountPoint(volumeName, path + base, kNameCapacity - base);
      if (search != kNoVolumeHandle) {
        for (;;) {
          path[kNameCapacity - 1] = 0;
          if (path[base] == 0) break;
          AddMountPoint(path);
          ++found;
          path[base] = 0;
          // A failed call leaves the buffer as it was: it ends the search.
          if (!api_->findNextMountPoint(search, path + base, kNameCapacity - base)) break;
        }
        api_->findMountPointClose(search);
      }
    }
    data[i].scanned = 1;
  }
  Log1(kEndScan, CAFmtArg(found, 0, kFmtUnsigned, kArgCodec, 0));
  return found;
}

void CAWNTVolumes::ResolveVolumePaths(uint32_t index) {
  if (index >= count) return;
  CAWNTVolume& volume = data[index];
  byNativeName_.usable = false;  // the native name is about to change
  if (volume.volumeName[0]) {
    CopyName(volume.devicePath, volume.volumeName);
    const int32_t length = StrLenW(volume.devicePath);
    if (length > 0 && volume.devicePath[length - 1] == u'\\') volume.devicePath[length - 1] = 0;
  } else if (IsLocalDriveType(volume.driveType)) {
    const char16_t* first = volume.FirstMountPoint();
    if (first) {
      // \\.\X: for a drive letter. A folder mount point names no drive of its own: taking the
      // letter of the volume it lies on would give this record that volume's device.
      volume.devicePath[0] = 0;
      if (first[0] && first[1] == u':' && (first[2] == 0 || IsDriveRoot(first))) {
        const char16_t device[] = {u'\\', u'\\', u'.', u'\\', first[0], u':', 0};
        CopyName(volume.devicePath, device);
      }
    }
  } else {
    volume.devicePath[0] = 0;
  }

  if (volume.devicePath[0]) {
    char16_t link[kNameCapacity];
    CopyName(link, volume.devicePath);
    if (link[1]) {
      link[1] = u'?';
      if (link[2]) link[2] = u'?';
    }
    if (!api_->querySymbolicLink(link, volume.nativeName, sizeof(volume.nativeName))) volume.nativeName[0] = 0;
  }
  if (volume.nativeName[0] == 0) return;

  // Follow the links to the device object; the names seen, by CRC-32, end a cycle.
  CADynArray<uint32_t> visited;
  for (;;) {
    char16_t target[kNameCapacity];
    if (!api_->querySymbolicLink(volume.nativeName, target, sizeof(target)) || target[0] == 0) break;
    if (visited.count == 0) {
      const uint32_t crc = NameCrc(volume.nativeName);
      if (!visited.Append(&crc)) {
        lostToMemory_ = true;
        break;
      }
    }
    const uint32_t crc = NameCrc(target);
    if (visited.Find(crc, 0) != visited.count) break;
    if (!visited.Append(&crc)) {
      lostToMemory_ = true;
      break;
    }
    CopyName(volume.nativeName, target);
  }
}

void CAWNTVolumes::EnumerateNativeVolumes() {
  if (!api_->nativeApiAvailable()) return;
  Log(kBeginNative);
  CWVolumeHandle directory = kNoVolumeHandle;
  if (api_->openDirectory(kDeviceDirectory, &directory) < 0) return;

  CAWNTVolume fresh;
  // \Device has 7 units, so the backslash goes to index 7 and each entry name is written from
  // index 8 on.
  const uint32_t prefix = static_cast<uint32_t>(StrLenW(kDeviceDirectory)) + 1;
  CopyName(fresh.nativeName, kDeviceDirectory);
  fresh.nativeName[prefix - 1] = u'\\';
  fresh.nativeName[prefix] = 0;

  alignas(8) uint8_t buffer[kDirectoryBufferBytes];
  uint32_t context = 0;
  for (bool restart = true;; restart = false) {
    CANtDirectoryEntry entry = {nullptr, 0};
    if (api_->queryDirectory(directory, buffer, sizeof(buffer), restart, &context, &entry) < 0) break;
    const uint32_t length = entry.name ? static_cast<uint32_t>(StrNLenW(entry.name, entry.nameBytes / 2)) : 0;
    // The name must begin with HarddiskVolume, in any case. Shadow copies begin with it too, so
    // the next test has to leave them out separately.
    if (length < kHarddiskVolumeLength || StrNICmpW(entry.name, kHarddiskVolume, kHarddiskVolumeLength) != 0) continue;
    if (length >= kShadowCopyLength && StrNICmpW(entry.name, kShadowCopy, kShadowCopyLength) == 0) continue;
    // 8 units of prefix and 247 of name make 255, and the terminator fills the field of 256.
    if (length > kMaxDeviceEntryLength) continue;
    memcpy(fresh.nativeName + prefix, entry.name, length * sizeof(char16_t));
    fresh.nativeName[prefix + length] = 0;
    AddNameHash(fresh.nativeName);
    // Only devices that no record resolved to are added; they get a record with nothing but a
    // native name.
    if (!(flags & VolHashesOnly) && FindByNativeName(fresh.nativeName, -1) < 0) AppendRecord(fresh);
  }
  api_->closeObject(directory);
  Log(kEndNative);
}

void CAWNTVolumes::RemoveInvalidMountPoints() {
  Log(kBeginInvalid);
  for (uint32_t i = 0; i < count;) {
    CAWNTVolume& volume = data[i];
    const bool unconfirmed = volume.foundByMountPoint || (volume.volumeName[0] == 0 && volume.FirstMountPoint());
    if (unconfirmed && volume.nativeName[0]) {
      const int32_t same = FindByNativeName(volume.nativeName, static_cast<int32_t>(i));
      if (same >= 0) {
        const char16_t* first = volume.FirstMountPoint();
        // The duplicate goes once the other record holds its mount point; should memory run
        // out, it stays rather than lose the mount point.
        if (!first || data[same].AddMountPointToVolume(first, true, &lostToMemory_) ||
            data[same].FindMountPoint(CAWNTVolume::kExact, first).text) {
          RemoveRecord(i);
          continue;
        }
      }
    }
    if (!volume.foundByMountPoint) {
      ++i;
      continue;
    }
    if (!volume.hasDriveRoot && volume.nativeName[0] == 0) {
      if (volume.FirstMountPoint()) OnMountPointDropped(volume.FirstMountPoint(), volume.volumeName);
      RemoveRecord(i);
      continue;
    }
    if (volume.FirstMountPoint())
      Log2(kInvalidVolumeName, TextArg(volume.volumeName), TextArg(volume.FirstMountPoint()));
    volume.volumeName[0] = 0;
    byVolumeName_.usable = false;
    ResolveVolumePaths(i);
    ++i;
  }
  Log(kEndInvalid);
}

namespace {
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// \??\C:\work or \??\UNC\server\share: the target of a substituted drive.
bool LooksSubstituted(const char16_t* name) {
  // At least 7 units must be there before indexes up to 6 are read. \Device\HarddiskVolume1 fails
  // at index 3, where it has a v and not a backslash.
  if (StrNLenW(name, 7) < 7 || name[0] != u'\\' || name[3] != u'\\') return false;
  return (IsAsciiLetter(name[4]) && name[5] == u':' && name[6] == u'\\') ||
         (name[4] == u'U' && name[5] == u'N' && name[6] == u'C');
}
}  // namespace

void CAWNTVolumes::RemoveSubstDrives() {
  Log(kBeginSubst);
  for (uint32_t i = 0; i < count;) {
    CAWNTVolume& volume = data[i];
    // The name alone does not decide: a record whose device opens (error 0) is kept unmarked,
    // whatever its native name looks like.
    if (!LooksSubstituted(volume.nativeName) || api_->openDeviceError(volume.devicePath) == 0) {
      ++i;
      continue;
    }
    if (flags & VolRemoveSubst) {
      if (volume.FirstMountPoint()) OnMountPointDropped(volume.FirstMountPoint(), volume.volumeName);
      RemoveRecord(i);
      continue;
    }
    volume.isSubst = 1;
    ++i;
  }
  Log(kEndSubst);
}

// Gives the page file at path (a full path such as C:\pagefile.sys) to the volume it lies on:
// the longest volume name or mount point that begins it.
void CAWNTVolumes::UsePageFile(const char16_t* path) {
  const uint32_t pathLength = static_cast<uint32_t>(StrLenW(path));
  int32_t chosen = -1;
  uint32_t best = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const CAWNTVolume& volume = data[i];
    const uint32_t nameLength = static_cast<uint32_t>(StrLenW(volume.volumeName));
    if (nameLength > best && pathLength > nameLength && StrNICmpW(path, volume.volumeName, nameLength) == 0) {
      chosen = static_cast<int32_t>(i);
      best = nameLength;
    }
    const CAWNTVolume::Found mount = volume.FindMountPoint(CAWNTVolume::kPrefix, path);
    if (mount.length > best) {
      chosen = static_cast<int32_t>(i);
      best = mount.length;
    }
  }
  if (chosen >= 0 && !data[chosen].pageFiles.AppendCopy(path + best, pathLength - best + 1)) lostToMemory_ = true;
}

void CAWNTVolumes::DetectPageFiles() {
  Log(kBeginPageFiles);
  char16_t keyPath[sizeof(kMemoryManagementKey)];
  CWVolumeHandle key = kNoVolumeHandle;
  if (ConvToWide(kMemoryManagementKey, -1, keyPath, sizeof(kMemoryManagementKey), kCodecAnsi) > 0)
    key = api_->openMachineKey(keyPath);
  if (key != kNoVolumeHandle) {
    const char16_t* values[] = {kExistingPageFiles, kPagingFiles};
    // The pattern's one capture has its room before any match: a match then needs no block, and
    // a failed one is the entry's own.
    CATextSlicesW captures;
    if (!captures.InsertGap(0, 1, true)) lostToMemory_ = true;
    for (uint32_t v = 0; v < 2; ++v) {
      // One unit beyond the value's room, so a terminator fits after data that fills it.
      char16_t buffer[kValueBufferBytes / 2 + 1];
      uint32_t bytes = kValueBufferBytes;
      if (!api_->readValue(key, values[v], buffer, &bytes) || bytes == 0) continue;
      if (bytes > kValueBufferBytes) continue;
      buffer[kValueBufferBytes / 2] = 0;
      CATextSlicesW entries;
      if (!SplitMultiString(entries, buffer, static_cast<int32_t>(bytes / 2))) lostToMemory_ = true;
      bool usable = false;
      for (uint32_t e = 0; e < entries.count; ++e) {
        const CATextSliceW entry = entries[e];
        if (entry.length <= 0) continue;
        char16_t* path = nullptr;
        int32_t pathLength = 0;
        if (v == 0) {
          if (entry.length <= 4 || StrNCmpW(entry.text, u"\\??\\", 4) != 0) continue;
          path = const_cast<char16_t*>(entry.text) + 4;
          pathLength = entry.length - 4;
        } else {
          if (!MatchPattern(captures, entry, {PageFilePattern(), -1}) || captures.count == 0 || captures[0].length <= 0)
            continue;
          path = const_cast<char16_t*>(captures[0].text);
          pathLength = captures[0].length;
        }
        path[pathLength] = 0;  // within the buffer: cuts the sizes after the path
        UsePageFile(path);
        usable = true;
      }
      if (usable) break;
    }
    api_->closeKey(key);
  }
  Log(kEndPageFiles);
}

// The NT volumes of the running system: volume names, device paths, native names, mount points, page files.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "base/error_mode.h"
#include "base/fmt.h"

// One volume. A fresh record is all zeros with both lists empty; records are moved as raw bytes
// and own their two lists. Texts are terminated within their 256 units and cut to fit.
struct CAWNTVolume {
  uint8_t scanned;              // already scanned for folder mount points
  uint8_t hasDriveRoot;         // one of its mount points is a drive root such as C:\ .
  uint8_t hasMergedMountPoint;  // it took a mount point over from a duplicate record
  uint8_t foundByMountPoint;    // made for a volume name the system's volume list did not give
  uint32_t driveType;           // GetDriveTypeW: 0 unknown, 1 no root, 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk
  uint8_t isSubst;              // a substituted drive kept in the list
  char16_t volumeName[256];     // \\?\Volume{...}\ with its backslash, or empty
  char16_t devicePath[256];     // the volume name without its backslash, or \\.\X:, or empty
  char16_t nativeName[256];     // the device's NT name after following links, e.g. \Device\HarddiskVolume3
  CADynArray<char16_t> mountPoints;  // terminated paths back to back, drive roots first
  CADynArray<char16_t> pageFiles;    // terminated paths relative to the volume's root

  CAWNTVolume();
  ~CAWNTVolume() = default;
  CAWNTVolume(const CAWNTVolume&) = delete;
  CAWNTVolume& operator=(const CAWNTVolume&) = delete;

  // A mount point found by FindMountPoint: its first unit inside mountPoints and its length, or null and 0.
  struct Found {
    const char16_t* text;
    uint32_t length;
  };
  enum FindMode { kExact, kPrefix };
  // Exact: the first entry equal to path (case-insensitive, by StrNICmpW). Prefix: the longest
  // entry that begins path, the first of equally long ones. Empty entries and a null path never match.
  Found FindMountPoint(FindMode mode, const char16_t* path) const;
  // Adds path (null or already present: nothing) with its terminator, at the front when it is a
  // drive root (then hasDriveRoot is set), else at the end; merged sets hasMergedMountPoint.
  // True when it was added; *noMemory (when given) is set when the heap refused what adding needed.
  bool AddMountPointToVolume(const char16_t* path, bool merged, bool* noMemory = nullptr);
  bool AddMountPointToVolume(const char16_t* path, uint32_t length, bool merged, bool* noMemory = nullptr);
  // The first mount point, or null when there is none.
  const char16_t* FirstMountPoint() const { return mountPoints.count ? mountPoints.data : nullptr; }
};

// Exactly three units: any non-zero unit, ':' and '\'.
bool IsDriveRoot(const char16_t* text);
// Removable, fixed, CD-ROM and RAM-disk drives (2, 3, 5, 6).
bool IsLocalDriveType(uint32_t driveType);
// Compares up to n units mapped through CharToLowerW, stopping after a terminator of a or at the
// first difference: -1, 0 or 1. A null text on either side gives 1.
int StrNICmpW(const char16_t* a, const char16_t* b, uint32_t n);

// Option bits of CAWNTVolumes.
enum : uint32_t {
  VolKeepNonLocal = 0x01,     // keep drives of no local type that have no volume name
  VolScanMountPoints = 0x02,  // scan volumes for folder mount points until a pass finds none
  VolScanAllTypes = 0x04,     // scan all volumes, not only fixed and RAM-disk ones
  VolNativeVolumes = 0x08,    // add the HarddiskVolume devices of \Device
  VolPageFiles = 0x10,        // assign page files to volumes
  VolRemoveSubst = 0x20,      // remove substituted drives (otherwise they stay, marked isSubst)
  VolNameHashes = 0x40,       // collect the CRC-32 of every name met in nameHashes
  VolHashesOnly = 0x80,       // build no records (without VolNameHashes: do nothing)
};

// Record positions by a 32-bit key (the CRC-32 of a name folded to lower case), in a table of open
// addressing: a key may stand for several records, and a finder checks each candidate against the
// records, so a stale entry is only a wasted probe. Without memory the table is not usable and
// its owner searches the records instead.
class CAVolumeIndex {
 public:
  static const uint32_t kNone = 0xFFFFFFFFu;

  CAVolumeIndex() = default;
  ~CAVolumeIndex();
  CAVolumeIndex(const CAVolumeIndex&) = delete;
  CAVolumeIndex& operator=(const CAVolumeIndex&) = delete;

  bool usable = false;  // holds every record of its kind; false until built, after a change it cannot follow

  // Empties the table for about expected entries; false (and not usable) without memory.
  bool Reset(uint32_t expected);
  // False (and not usable) when the table could not grow.
  bool Insert(uint32_t key, uint32_t position);
  // Whether the key is present (for tables used as a set).
  bool Contains(uint32_t key) const;
  // Calls take(position) for every entry of the key, in no particular order, until it returns false.
  template <class F>
  void ForEach(uint32_t key, F take) const {
    if (!capacity_) return;
    for (uint32_t slot = Home(key);; slot = (slot + 1) & (capacity_ - 1)) {
      const uint32_t position = slots_[2 * slot + 1];
      if (position == kNone) return;
      if (slots_[2 * slot] == key && !take(position)) return;
    }
  }

 private:
  uint32_t* slots_ = nullptr;  // key, position; a free slot has position kNone
  uint32_t capacity_ = 0;      // a power of two, kept at most half full
  uint32_t used_ = 0;

  uint32_t Home(uint32_t key) const { return (key * 0x9E3779B1u >> 7) & (capacity_ - 1); }
  bool Grow(uint32_t capacity);
};

// A search or object handle of the system, opaque to the enumeration.
typedef uintptr_t CWVolumeHandle;
const CWVolumeHandle kNoVolumeHandle = ~static_cast<CWVolumeHandle>(0);

// An entry of an NT object directory as the system gives it: its name (not necessarily terminated)
// and the name's counted length in bytes.
struct CANtDirectoryEntry {
  const char16_t* name;
  uint32_t nameBytes;
};

// The system calls behind the enumeration, so that tests can stand in for machines with folder
// mount points, other drives and page files. Win32NTVolumesApi() gives the real ones. Searches
// give kNoVolumeHandle when they fail; texts are UTF-16, capacities count units unless named bytes.
struct CWNTVolumesApi {
  bool (*volumeApiAvailable)();     // the volume and mount-point functions of Windows 2000
  bool (*pathNamesApiAvailable)();  // GetVolumePathNamesForVolumeNameW of Windows XP
  bool (*nativeApiAvailable)();     // ntdll's native functions
  CWVolumeHandle (*findFirstVolume)(char16_t* volumeName, uint32_t capacity);
  bool (*findNextVolume)(CWVolumeHandle search, char16_t* volumeName, uint32_t capacity);
  void (*findVolumeClose)(CWVolumeHandle search);
  // The reported length is the call's own output, whatever its result.
  bool (*getVolumePathNames)(const char16_t* volumeName, char16_t* names, uint32_t capacity, uint32_t* length);
  bool (*getVolumeNameForMountPoint)(const char16_t* mountPoint, char16_t* volumeName, uint32_t capacity);
  CWVolumeHandle (*findFirstMountPoint)(const char16_t* volumeName, char16_t* mountPoint, uint32_t capacity);
  bool (*findNextMountPoint)(CWVolumeHandle search, char16_t* mountPoint, uint32_t capacity);
  void (*findMountPointClose)(CWVolumeHandle search);
  uint32_t (*getLogicalDrives)();
  uint32_t (*getDriveType)(const char16_t* path);
  CAErrorModeSetter setErrorMode;  // SetCallerErrorMode of base/error_mode.h
  // QuerySymbolicLinkTarget: capacity in bytes.
  bool (*querySymbolicLink)(const char16_t* path, char16_t* target, uint16_t capacityBytes);
  // An NT object directory opened for query: its NTSTATUS.
  int32_t (*openDirectory)(const char16_t* path, CWVolumeHandle* directory);
  // One entry per call into buffer, restarting when asked, the context kept between calls: its NTSTATUS.
  int32_t (*queryDirectory)(CWVolumeHandle directory, void* buffer, uint32_t bytes, bool restart, uint32_t* context,
                            CANtDirectoryEntry* entry);
  void (*closeObject)(CWVolumeHandle object);
  // Opens the device for reading (CWFile, kFileRead: existing object, shared for reading and
  // writing) and closes it again: the Win32 error of the open, 0 when it opened.
  uint32_t (*openDeviceError)(const char16_t* devicePath);
  // A key below HKEY_LOCAL_MACHINE opened for reading (CWRegKey, no view flag), or kNoVolumeHandle.
  CWVolumeHandle (*openMachineKey)(const char16_t* path);
  // A value's data into buffer; bytes holds the capacity and receives the size. False when the
  // value is missing or does not fit.
  bool (*readValue)(CWVolumeHandle key, const char16_t* name, void* buffer, uint32_t* bytes);
  void (*closeKey)(CWVolumeHandle key);
};
const CWNTVolumesApi& Win32NTVolumesApi();

// The list of the volumes of the running system, built in the constructor (a new enumeration is a
// new object): the system's volume list, the drive letters, optionally folder mount points and
// the \Device directory; duplicates merged, unconfirmed volume names dropped or replaced by
// drive-letter access, substituted drives removed or marked, page files assigned. The object is
// the array of records. What the system does not answer is skipped. A block the enumeration
// needed and the heap refused (a record, a mount point, a page file, a name hash, a step's work
// space) is no answer of the system: LostToMemory() then tells that the list is not the system's
// whole, and whoever gives the list out fails instead of giving a shorter or reordered one.
//
// Progress messages go to the four hooks, which do nothing here. C++ does not dispatch virtual
// calls from a base constructor to a derived class, so a class that overrides them constructs
// with kVolumesDeferred and calls Enumerate() from its own constructor.
enum CAVolumesDeferred { kVolumesDeferred };

class CAWNTVolumes : public CADynArray<CAWNTVolume, uint32_t> {
 public:
  uint32_t flags;
  CADynArray<uint32_t> nameHashes;  // CRC-32 values without duplicates, with VolNameHashes

  explicit CAWNTVolumes(uint32_t flags);
  CAWNTVolumes(uint32_t flags, const CWNTVolumesApi& api);

  // Called by the constructors (or a derived class's, after kVolumesDeferred) once.
  void Enumerate();
  // Whether a block the enumeration needed was refused: the records may then lack or misplace a
  // volume, a mount point or a page file, and nameHashes a value.
  bool LostToMemory() const { return lostToMemory_; }

  // The stages, in the order Enumerate runs them.
  void EnumerateSystemVolumes();
  void EnumerateLogicalDrives();
  // Adds one mount point: to the record of its volume, or a new record; dropped when it has no
  // volume name and is no drive root, skipped when it is not local without VolKeepNonLocal.
  void AddMountPoint(const char16_t* path);
  // One pass over the records not yet scanned: the number of mount points the system reported.
  uint32_t ScanAdditionalMountPoints();
  void ResolveVolumePaths(uint32_t index);
  void EnumerateNativeVolumes();
  void RemoveInvalidMountPoints();
  void RemoveSubstDrives();
  void DetectPageFiles();

  // With VolNameHashes: the CRC-32 of the text's units (little-endian, terminator excluded; null
  // or empty gives 0) joins nameHashes unless it is there. length -1: up to the terminator.
  void AddNameHash(const char16_t* text, int32_t length = -1);
  // The CRC-32 of the text's units as AddNameHash computes it.
  static uint32_t NameCrc(const char16_t* text, int32_t length = -1);

  // The hooks.
  virtual void Log(const char* message);
  virtual void Log1(const char* format, const CAFmtArg& arg1);
  virtual void Log2(const char* format, const CAFmtArg& arg1, const CAFmtArg& arg2);
  virtual void OnMountPointDropped(const char16_t* mountPoint, const char16_t* volumeName);

 protected:
  CAWNTVolumes(uint32_t flags, CAVolumesDeferred);
  CAWNTVolumes(uint32_t flags, const CWNTVolumesApi& api, CAVolumesDeferred);

  // Records are found by volume name and by native name, and name hashes checked for duplicates,
  // through hash indexes, so that the enumeration stays linear in the number of volumes. A derived
  // class may clear this before Enumerate() to have every lookup search the records instead: the
  // same results, a model to compare with.
  bool useIndexes_ = true;

 private:
  const CWNTVolumesApi* api_;
  bool lostToMemory_ = false;
  CAVolumeIndex byVolumeName_;
  CAVolumeIndex byNativeName_;
  CAVolumeIndex hashSet_;  // the values of nameHashes

  bool AppendRecord(const CAWNTVolume& record);
  void RemoveRecord(uint32_t index);
  int32_t FindByVolumeName(const char16_t* volumeName);
  int32_t FindByNativeName(const char16_t* nativeName, int32_t except);
  void AddPathNames(const char16_t* volumeName, int32_t record);
  void UsePageFile(const char16_t* path);
};

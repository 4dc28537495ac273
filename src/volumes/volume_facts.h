// What the file system tells about each listed volume: label, file system, serial, space, the disks it lies on, the system volume.
//
// The facts of a volume list are gathered beside it, one record per volume at the same index, so
// that the list itself stays what the enumeration built. Each group of facts is present only when
// the system answered it: a CD drive without a disc, a network drive without rights or a volume
// that has no root to ask leave their group absent, and the other volumes are not affected.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "base/error_mode.h"
#include "volumes/volumes.h"

enum : uint32_t {
  kVolumeLabelUnits = 256,
  kFileSystemUnits = 64,
  kMaxVolumeDisks = 32,              // a spanned volume lies on 32 disks at most
  kVolumeReadOnlyFlag = 0x00080000,  // FILE_READ_ONLY_VOLUME
  kNoVolumeIndex = 0xFFFFFFFFu,
  // Milliseconds the remote roots of one call are waited for, all of them together: a share that
  // answers at all answers within it, a dead one (a laptop off its network) costs no more.
  kRemoteFactsBound = 3000,
};

struct CAVolumeFacts {
  uint8_t hasInfo;      // label, fileSystem, serial and readOnly were answered
  uint8_t hasSpace;     // totalBytes, freeBytes and diskFreeBytes were answered
  uint8_t hasExtents;   // diskNumbers were answered (a volume may lie on none)
  uint8_t readOnly;     // the volume reports itself read-only
  uint8_t systemKnown;  // the volume of the Windows folder was found: system is decided
  uint8_t system;       // the volume holds the Windows folder
  uint32_t serial;
  uint64_t totalBytes;     // the space the caller may use (its quota where one applies)
  uint64_t freeBytes;      // free to the caller, within its quota
  uint64_t diskFreeBytes;  // free on the whole volume
  uint32_t diskCount;
  uint32_t diskNumbers[kMaxVolumeDisks];  // distinct, in the order of the extents
  char16_t label[kVolumeLabelUnits];
  char16_t fileSystem[kFileSystemUnits];
};
typedef CADynArray<CAVolumeFacts> CAVolumeFactsList;

// The system calls behind the facts, so that tests can stand in for drives Wine cannot show.
// Win32VolumeFactsApi() gives the real ones. Texts are UTF-16, capacities count units.
struct CWVolumeFactsApi {
  // GetVolumeInformationW of a root that ends in a backslash.
  bool (*volumeInformation)(const char16_t* root, char16_t* label, uint32_t labelUnits, uint32_t* serial,
                            uint32_t* flags, char16_t* fileSystem, uint32_t fileSystemUnits);
  // GetDiskFreeSpaceExW: the bytes free to the caller, the total the caller may use and the bytes
  // free on the whole volume.
  bool (*diskFreeSpace)(const char16_t* root, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);
  // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS on the device: the bytes returned, or 0xFFFFFFFF with the
  // Win32 error in *error (ERROR_MORE_DATA with the extent count written when the buffer was short).
  uint32_t (*diskExtents)(const char16_t* devicePath, void* buffer, uint32_t bytes, uint32_t* error);
  // GetVolumePathNameW: the mount point (with its backslash) of the volume that holds path.
  bool (*volumePathName)(const char16_t* path, char16_t* volumePath, uint32_t units);
  // GetVolumeNameForVolumeMountPointW: the volume name (\\?\Volume{...}\) of a mount point that
  // ends in a backslash.
  bool (*volumeNameForMountPoint)(const char16_t* mountPoint, char16_t* volumeName, uint32_t units);
  // QueryDosDeviceW of a drive ("N:"): the first target, such as a network drive's
  // \Device\LanmanRedirector\;N:0000000000012345\server\share.
  bool (*dosDeviceTarget)(const char16_t* drive, char16_t* target, uint32_t units);
  // The system's Windows folder; its length, 0 when unknown.
  uint32_t (*windowsDirectory)(char16_t* folder, uint32_t units);
  // The calling thread's error mode: SetCallerErrorMode of base/error_mode.h.
  CAErrorModeSetter setErrorMode;
};
const CWVolumeFactsApi& Win32VolumeFactsApi();

// The distinct disk numbers of a VOLUME_DISK_EXTENTS answer of size bytes (a count, then extents
// of 24 bytes from offset 8, each opening with its disk number), in the order of the extents;
// extents the answer does not hold whole are left out, numbers beyond capacity cut. The count.
uint32_t ParseDiskExtents(const uint8_t* data, uint32_t size, uint32_t* numbers, uint32_t capacity);
// The extent count an answer announces (its first 4 bytes; 0 when shorter).
uint32_t DiskExtentCount(const uint8_t* data, uint32_t size);
// "XXXX-XXXX": the serial's high and low 16 bits in upper-case hexadecimal, into 10 bytes.
void FormatVolumeSerial(uint32_t serial, char* text);

// The record of a mount point as GetVolumePathNameW gives it: the first record with that mount point
// (compared without regard to case, a missing final backslash added, \\?\ or \\.\ before a drive
// root dropped), else the record of that volume name. kNoVolumeIndex when none has it.
uint32_t VolumeIndexOfMountPoint(const CAWNTVolumes& volumes, const char16_t* volumePath);
// The volume that holds path. The system gives the path's mount point (GetVolumePathNameW: a
// drive root, a folder mount point, a share's root \\server\share\, in the spelling given) and the
// volume name mounted there (GetVolumeNameForVolumeMountPointW), by which the record is found, so
// that every spelling of a path (\\.\, \\?\, 8.3 names, forward slashes) finds its volume. A
// mount point without a volume name (a network drive, a substituted drive) is found by its text. A
// path on a share is the record of that share's root, or of the network drive mapped to that share.
// kNoVolumeIndex for an empty path, one on no listed volume, or without memory; when the path lies
// on a share no record has, *shareRoot (if given) receives its root (\\server\share\) in a
// MemAlloc block the caller frees, else null.
// No question that could reach a remote root holds the caller: a path on a share, or on a letter
// the list has as a network drive, is placed by its text alone; one that only the system can place
// (a relative path, a letter the list does not have) is asked on a thread of its own, all such
// questions of the call within bound milliseconds, and lies on no volume when the answer does not
// come. Paths on listed local drives and volume names are asked directly. api lives as long as
// the process (a thread left behind still uses it).
uint32_t VolumeIndexOfPath(const CAWNTVolumes& volumes, const char16_t* path, const CWVolumeFactsApi& api,
                           char16_t** shareRoot = nullptr, uint32_t bound = kRemoteFactsBound);
// Appends the record of a share's root (\\server\share\): drive type remote, that one mount point,
// and its facts in facts (which holds one per volume). Its index, or kNoVolumeIndex (nothing added)
// without memory.
uint32_t AddShareVolume(CAWNTVolumes& volumes, CAVolumeFactsList& facts, const char16_t* root,
                        const CWVolumeFactsApi& api);

// The facts of remote roots (network drives, shares' roots \\server\share\): label, file system,
// serial, read-only and space, in this one place. Each root is asked on a thread of its own, and
// all are waited for together at most bound milliseconds; a root that has not answered by then has
// that group absent (hasInfo, hasSpace 0), and its thread is left to finish on its own. A remote
// root's device is never opened and its disk extents never asked (hasExtents 0). api is a table
// that lives as long as the process (a thread left behind still uses it). facts[i] belongs to
// roots[i]; null roots are skipped.
void GatherRemoteFacts(const char16_t* const* roots, CAVolumeFacts* const* facts, uint32_t count,
                       const CWVolumeFactsApi& api, uint32_t bound = kRemoteFactsBound);
inline void GatherRemoteFacts(const char16_t* root, CAVolumeFacts& facts, const CWVolumeFactsApi& api,
                              uint32_t bound = kRemoteFactsBound) {
  CAVolumeFacts* one = &facts;
  GatherRemoteFacts(&root, &one, 1, api, bound);
}

// Asks the volume's space again (one GetDiskFreeSpaceExW of its root): hasSpace and the space of
// now, or hasSpace cleared when the root no longer answers. Whether it answered.
bool RefreshVolumeSpace(const CAWNTVolume& volume, CAVolumeFacts& facts, const CWVolumeFactsApi& api);

// One record per volume, at the same index: facts is emptied first. False when the heap refused
// something: the records (facts then empty), or a block a volume's facts needed (that fact absent).
// Remote volumes' facts come from GatherRemoteFacts, all together.
bool GatherVolumeFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts, const CWVolumeFactsApi& api);
bool GatherVolumeFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts);
// Only what joining drives to volumes needs: the disk numbers of the local volumes and the system
// volume; no label, file system or space is asked, and no remote volume is touched at all.
bool GatherVolumeDiskFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts, const CWVolumeFactsApi& api);

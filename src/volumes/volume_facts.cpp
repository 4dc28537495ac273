// The facts of the listed volumes gathered through the seam, and the decisions they stand on.
#include "volumes/volume_facts.h"

#include <string.h>

#include "base/mem.h"
#include "base/str.h"

namespace {
const uint32_t kExtentsHeader = 8;     // VOLUME_DISK_EXTENTS: the count, padded to the 8-byte extents
const uint32_t kExtentSize = 24;       // DISK_EXTENT: disk number, padding, start and length
const uint32_t kMoreData = 234;        // ERROR_MORE_DATA
const uint32_t kControlFailed = 0xFFFFFFFFu;
const uint32_t kMostExtents = 4096;    // a larger announced count is not believed
const uint32_t kQuietErrors = 0x8001;  // SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX: no "insert a disc" box
const uint32_t kPathUnits = 262;       // MAX_PATH and room for a backslash

uint32_t ReadU32(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, sizeof(value));
  return value;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsAsciiNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
    if (*a == 0) return true;
  }
}

// The root GetVolumeInformationW and GetDiskFreeSpaceExW are asked about: the first mount point
// (a drive letter where there is one), else the volume name; null for a volume that has neither.
const char16_t* RootOf(const CAWNTVolume& volume) {
  if (const char16_t* first = volume.FirstMountPoint()) return first;
  return volume.volumeName[0] ? volume.volumeName : nullptr;
}

// The disk numbers of one device; false when it gives no answer.
bool ReadExtents(const char16_t* devicePath, CAVolumeFacts& facts, const CWVolumeFactsApi& api) {
  alignas(8) uint8_t local[kExtentsHeader + kExtentSize * kMaxVolumeDisks];
  memset(local, 0, sizeof(local));
  uint32_t error = 0;
  uint32_t got = api.diskExtents(devicePath, local, sizeof(local), &error);
  // An answer without even its count says nothing.
  if (got != kControlFailed && got < kExtentsHeader) return false;
  if (got != kControlFailed) {
    facts.diskCount = ParseDiskExtents(local, got, facts.diskNumbers, kMaxVolumeDisks);
    return true;
  }
  // More extents than the local buffer holds: once more with room for as many as announced.
  const uint32_t announced = DiskExtentCount(local, sizeof(local));
  if (error != kMoreData || announced <= kMaxVolumeDisks || announced > kMostExtents) return false;
  const uint32_t bytes = kExtentsHeader + kExtentSize * announced;
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(bytes));
  if (!block) return false;
  memset(block, 0, bytes);
  got = api.diskExtents(devicePath, block, bytes, &error);
  const bool answered = got != kControlFailed && got >= kExtentsHeader;
  if (answered) facts.diskCount = ParseDiskExtents(block, got, facts.diskNumbers, kMaxVolumeDisks);
  MemFree(block);
  return answered;
}

void GatherOne(const CAWNTVolume& volume, CAVolumeFacts& facts, const CWVolumeFactsApi& api) {
  if (const char16_t* root = RootOf(volume)) {
    uint32_t serial = 0, flags = 0;
    if (api.volumeInformation(root, facts.label, kVolumeLabelUnits, &serial, &flags, facts.fileSystem,
                              kFileSystemUnits)) {
      facts.hasInfo = 1;
      facts.serial = serial;
      facts.readOnly = (flags & kVolumeReadOnlyFlag) != 0;
      facts.label[kVolumeLabelUnits - 1] = 0;
      facts.fileSystem[kFileSystemUnits - 1] = 0;
    } else {
      facts.label[0] = facts.fileSystem[0] = 0;
    }
    uint64_t freeBytes = 0, totalBytes = 0;
    if (api.diskFreeSpace(root, &freeBytes, &totalBytes)) {
      facts.hasSpace = 1;
      facts.freeBytes = freeBytes;
      facts.totalBytes = totalBytes;
    }
  }
  // The volume's own device first; a drive letter's \\.\X: where that gives no answer.
  bool answered = volume.devicePath[0] && ReadExtents(volume.devicePath, facts, api);
  const char16_t* first = volume.FirstMountPoint();
  if (!answered && first && IsDriveRoot(first)) {
    const char16_t letterDevice[] = {u'\\', u'\\', u'.', u'\\', first[0], u':', 0};
    if (!EqualsAsciiNoCase(letterDevice, volume.devicePath)) answered = ReadExtents(letterDevice, facts, api);
  }
  facts.hasExtents = answered;
  if (!answered) facts.diskCount = 0;
}
}  // namespace

uint32_t DiskExtentCount(const uint8_t* data, uint32_t size) { return data && size >= 4 ? ReadU32(data) : 0; }

uint32_t ParseDiskExtents(const uint8_t* data, uint32_t size, uint32_t* numbers, uint32_t capacity) {
  if (!data || !numbers || size < kExtentsHeader) return 0;
  const uint32_t announced = ReadU32(data);
  const uint32_t whole = (size - kExtentsHeader) / kExtentSize;
  const uint32_t extents = announced < whole ? announced : whole;
  uint32_t found = 0;
  for (uint32_t i = 0; i < extents; ++i) {
    const uint32_t number = ReadU32(data + kExtentsHeader + i * kExtentSize);
    bool known = false;
    for (uint32_t k = 0; k < found && !known; ++k) known = numbers[k] == number;
    if (!known && found < capacity) numbers[found++] = number;
  }
  return found;
}

void FormatVolumeSerial(uint32_t serial, char* text) {
  for (uint32_t i = 0; i < 8; ++i) {
    text[i < 4 ? i : i + 1] = static_cast<char>(HexCharOf((serial >> (28 - 4 * i)) & 0xF, true));
  }
  text[4] = '-';
  text[9] = 0;
}

uint32_t VolumeIndexOfMountPoint(const CAWNTVolumes& volumes, const char16_t* volumePath) {
  if (!volumePath || !volumePath[0]) return kNoVolumeIndex;
  // \\?\C:\ names the drive C:\ (what GetVolumePathNameW answers for a path given in that form).
  if (volumePath[0] == u'\\' && volumePath[1] == u'\\' && volumePath[2] == u'?' && volumePath[3] == u'\\' &&
      volumePath[4] && volumePath[5] == u':')
    volumePath += 4;
  const uint32_t length = static_cast<uint32_t>(StrLenW(volumePath));
  char16_t* path = static_cast<char16_t*>(MemAlloc((length + 2) * sizeof(char16_t)));
  if (!path) return kNoVolumeIndex;
  memcpy(path, volumePath, length * sizeof(char16_t));
  uint32_t end = length;
  if (path[end - 1] != u'\\') path[end++] = u'\\';
  path[end] = 0;
  uint32_t found = kNoVolumeIndex;
  for (uint32_t i = 0; i < volumes.count && found == kNoVolumeIndex; ++i)
    if (volumes.data[i].FindMountPoint(CAWNTVolume::kExact, path).text) found = i;
  for (uint32_t i = 0; i < volumes.count && found == kNoVolumeIndex; ++i)
    if (volumes.data[i].volumeName[0] && EqualsAsciiNoCase(volumes.data[i].volumeName, path)) found = i;
  MemFree(path);
  return found;
}

uint32_t VolumeIndexOfPath(const CAWNTVolumes& volumes, const char16_t* path, const CWVolumeFactsApi& api) {
  if (!path || !path[0]) return kNoVolumeIndex;
  // The mount point is never longer than the path itself (plus its backslash).
  const uint32_t length = static_cast<uint32_t>(StrLenW(path));
  const uint32_t units = length + 2 > kPathUnits ? length + 2 : kPathUnits;
  char16_t* mountPoint = static_cast<char16_t*>(MemAlloc(units * sizeof(char16_t)));
  if (!mountPoint) return kNoVolumeIndex;
  memset(mountPoint, 0, units * sizeof(char16_t));
  uint32_t found = kNoVolumeIndex;
  if (api.volumePathName(path, mountPoint, units)) {
    mountPoint[units - 1] = 0;
    found = VolumeIndexOfMountPoint(volumes, mountPoint);
  }
  MemFree(mountPoint);
  return found;
}

bool GatherVolumeFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts, const CWVolumeFactsApi& api) {
  facts.Clear();
  if (volumes.count == 0) return true;
  if (!facts.InsertGap(0, volumes.count, false)) return false;
  memset(static_cast<void*>(facts.data), 0, facts.count * sizeof(CAVolumeFacts));
  const uint32_t previous = api.setErrorMode(kQuietErrors);
  for (uint32_t i = 0; i < volumes.count; ++i) GatherOne(volumes.data[i], facts.data[i], api);
  char16_t windows[kPathUnits];
  memset(windows, 0, sizeof(windows));
  const uint32_t length = api.windowsDirectory(windows, kPathUnits);
  if (length > 0 && length < kPathUnits) {
    const uint32_t system = VolumeIndexOfPath(volumes, windows, api);
    if (system != kNoVolumeIndex) facts.data[system].system = 1;
  }
  api.setErrorMode(previous);
  return true;
}

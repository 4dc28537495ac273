// The facts of the listed volumes gathered through the seam, and the decisions they stand on.
#include "volumes/volume_facts.h"

#include <string.h>

#include "base/mem.h"
#include "base/platform.h"
#include "base/str.h"

namespace {
const uint32_t kExtentsHeader = 8;     // VOLUME_DISK_EXTENTS: the count, padded to the 8-byte extents
const uint32_t kExtentSize = 24;       // DISK_EXTENT: disk number, padding, start and length
const uint32_t kMoreData = 234;        // ERROR_MORE_DATA
const uint32_t kControlFailed = 0xFFFFFFFFu;
const uint32_t kMostExtents = 4096;    // a larger announced count is not believed
const uint32_t kPathUnits = 262;       // MAX_PATH and room for a backslash
const uint32_t kNameUnits = 256;       // a volume name or device target, as the records hold them
const uint32_t kDriveTypeRemote = 4;   // DRIVE_REMOTE
const char16_t kLongUncPrefix[] = u"\\\\?\\UNC\\";
const uint32_t kLongUncPrefixUnits = 8;
const uint32_t kMostFolders = 64;      // folders climbed above a mount point that names no volume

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

// The disk numbers of one device; false when it gives no answer (*refused set when the heap refused
// the room for them).
bool ReadExtents(const char16_t* devicePath, CAVolumeFacts& facts, const CWVolumeFactsApi& api, bool* refused) {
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
  if (!block) {
    *refused = true;
    return false;
  }
  memset(block, 0, bytes);
  got = api.diskExtents(devicePath, block, bytes, &error);
  const bool answered = got != kControlFailed && got >= kExtentsHeader;
  if (answered) facts.diskCount = ParseDiskExtents(block, got, facts.diskNumbers, kMaxVolumeDisks);
  MemFree(block);
  return answered;
}

// The space facts of a root: set when it answers, else hasSpace cleared.
bool AskSpace(const char16_t* root, CAVolumeFacts& facts, const CWVolumeFactsApi& api) {
  uint64_t freeBytes = 0, totalBytes = 0, diskFree = 0;
  facts.hasSpace = api.diskFreeSpace(root, &freeBytes, &totalBytes, &diskFree);
  facts.freeBytes = facts.hasSpace ? freeBytes : 0;
  facts.totalBytes = facts.hasSpace ? totalBytes : 0;
  facts.diskFreeBytes = facts.hasSpace ? diskFree : 0;
  return facts.hasSpace;
}


// Label, file system, serial, read-only and space of a root.
void AskInformation(const char16_t* root, CAVolumeFacts& facts, const CWVolumeFactsApi& api) {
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
  AskSpace(root, facts, api);
}

// One remote root's questions and answers: a block that may outlive the call that asked them.
struct CARemoteAsk : CABoundedWork {
  const CWVolumeFactsApi* api;
  CAVolumeFacts facts;
  char16_t root[kPathUnits];
};

void AskRemote(CABoundedWork* work) {
  CARemoteAsk* ask = static_cast<CARemoteAsk*>(work);
  CAErrorModeScope quiet(ask->api->setErrorMode, kErrorModeQuiet);  // no "insert a disc" box
  AskInformation(ask->root, ask->facts, *ask->api);
}

// withInformation false: the disk numbers alone (for the drives' join). False when the heap refused
// what a fact needed.
bool GatherOne(const CAWNTVolume& volume, CAVolumeFacts& facts, const CWVolumeFactsApi& api,
               bool withInformation = true) {
  if (const char16_t* root = RootOf(volume)) {
    if (withInformation) AskInformation(root, facts, api);
  }
  // The volume's own device first; a drive letter's \\.\X: where that gives no answer.
  bool refused = false;
  bool answered = volume.devicePath[0] && ReadExtents(volume.devicePath, facts, api, &refused);
  const char16_t* first = volume.FirstMountPoint();
  if (!answered && first && IsDriveRoot(first)) {
    const char16_t letterDevice[] = {u'\\', u'\\', u'.', u'\\', first[0], u':', 0};
    if (!EqualsAsciiNoCase(letterDevice, volume.devicePath)) answered = ReadExtents(letterDevice, facts, api, &refused);
  }
  facts.hasExtents = answered;
  if (!answered) facts.diskCount = 0;
  return !refused;
}

// The facts of a share's root, through the one place remote roots are asked.
void GatherShareFacts(const CAWNTVolume& share, CAVolumeFacts& facts, const CWVolumeFactsApi& api) {
  GatherRemoteFacts(RootOf(share), facts, api);
  // The Windows folder is on no share.
  facts.systemKnown = 1;
}

bool IsRemote(const CAWNTVolume& volume) { return volume.driveType == kDriveTypeRemote; }

// The units before a drive root that GetVolumePathNameW keeps from the spelling given: 4 for
// \\?\C:\ and \\.\C:\, else 0.
uint32_t DriveRootPrefix(const char16_t* path) {
  const bool prefixed = path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') && path[3] == u'\\';
  return prefixed && path[4] && path[5] == u':' && (path[6] == 0 || path[6] == u'\\' || path[6] == u'/') ? 4 : 0;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// \\server\share (with or without a final backslash and more path after it, either slash between
// the names): the units of its server and of its share component; false for anything else
// (\\?\ and \\.\ paths included).
bool ShareComponents(const char16_t* path, uint32_t* serverUnits, uint32_t* shareUnits) {
  if (!path || !IsSeparator(path[0]) || !IsSeparator(path[1]) || path[2] == u'?' || path[2] == u'.') return false;
  uint32_t server = 0;
  while (path[2 + server] && path[2 + server] != u'\\' && path[2 + server] != u'/') ++server;
  if (server == 0 || !path[2 + server]) return false;
  const char16_t* share = path + 3 + server;
  uint32_t units = 0;
  while (share[units] && share[units] != u'\\' && share[units] != u'/') ++units;
  if (units == 0) return false;
  *serverUnits = server;
  *shareUnits = units;
  return true;
}

// A copy of a text in a MemAlloc block, or null.
char16_t* CopyText(const char16_t* text) {
  const uint32_t units = static_cast<uint32_t>(StrLenW(text)) + 1;
  char16_t* copy = static_cast<char16_t*>(MemAlloc(units * sizeof(char16_t)));
  if (copy) memcpy(copy, text, units * sizeof(char16_t));
  return copy;
}

// Exactly a share's root: \\server\share\ .
bool IsShareRoot(const char16_t* path) {
  uint32_t server = 0, share = 0;
  return ShareComponents(path, &server, &share) && path[3 + server + share] == u'\\' && path[4 + server + share] == 0;
}

// The root \\server\share\ of a path on a share into root (units with its terminator); false when
// the path is not on a share or the root does not fit.
bool ShareRootOf(const char16_t* path, char16_t* root, uint32_t units) {
  uint32_t server = 0, share = 0;
  if (!ShareComponents(path, &server, &share) || 5 + server + share > units) return false;
  memcpy(root, path, (3 + server + share) * sizeof(char16_t));
  root[0] = root[1] = root[2 + server] = u'\\';
  root[3 + server + share] = u'\\';
  root[4 + server + share] = 0;
  return true;
}

bool SameUnitsNoCase(const char16_t* a, const char16_t* b, uint32_t units) {
  for (uint32_t i = 0; i < units; ++i)
    if (CharToLowerW(a[i]) != CharToLowerW(b[i])) return false;
  return true;
}

// The record of a volume name (compared without regard to case).
uint32_t VolumeIndexOfName(const CAWNTVolumes& volumes, const char16_t* name) {
  for (uint32_t i = 0; i < volumes.count; ++i)
    if (volumes.data[i].volumeName[0] && StrNICmpW(volumes.data[i].volumeName, name, kNameUnits) == 0) return i;
  return kNoVolumeIndex;
}

// Whether a network drive's device target (\Device\LanmanRedirector\;N:0000000000012345\server\share,
// or below \Device\Mup) names the share of root (\\server\share\): the server and share after the
// redirector's ";N:..." component.
bool TargetNamesShare(const char16_t* target, const char16_t* root) {
  uint32_t server = 0, share = 0;
  if (!ShareComponents(root, &server, &share)) return false;
  const char16_t* at = target;
  while (*at && !(at[0] == u'\\' && at[1] == u';')) ++at;
  if (!*at) return false;
  at += 2;
  while (*at && *at != u'\\') ++at;
  // at is now \server\share...; root + 1 is \server\share\ .
  const uint32_t units = 2 + server + share;
  if (StrNLenW(at, units) < static_cast<int32_t>(units) || !SameUnitsNoCase(at, root + 1, units)) return false;
  return at[units] == 0 || at[units] == u'\\';
}

// The record of the drive letter a text begins with (X:, after \\?\ or \\.\, whatever follows),
// by its text alone; kNoVolumeIndex when the text names no drive or the list has none of that letter.
uint32_t DriveRecordOf(const CAWNTVolumes& volumes, const char16_t* text) {
  text += DriveRootPrefix(text);
  if (text[0] == 0 || text[1] != u':') return kNoVolumeIndex;
  const char16_t root[] = {text[0], u':', u'\\', 0};
  for (uint32_t i = 0; i < volumes.count; ++i)
    if (volumes.data[i].FindMountPoint(CAWNTVolume::kExact, root).text) return i;
  return kNoVolumeIndex;
}

// A text the system answers without the network: on a listed drive that is not remote, or a
// volume name (\\?\Volume{...}, only ever a local volume's).
bool KnownLocal(const CAWNTVolumes& volumes, const char16_t* text) {
  const char16_t kVolumePrefix[] = u"\\\\?\\Volume{";
  if (StrNICmpW(text, kVolumePrefix, 11) == 0) return true;
  const uint32_t record = DriveRecordOf(volumes, text);
  return record != kNoVolumeIndex && !IsRemote(volumes.data[record]);
}

// One question about a path that may reach a remote root, with its answer: a block that may outlive
// the call that asked it. The question and the answer's room follow the header in the same block.
struct CAPathAsk : CABoundedWork {
  const CWVolumeFactsApi* api;
  char16_t* question;
  char16_t* answer;
  uint32_t units;
  uint8_t volumeName;  // GetVolumeNameForVolumeMountPointW, else GetVolumePathNameW
  uint8_t answered;
};

void AskPath(CABoundedWork* work) {
  CAPathAsk* ask = static_cast<CAPathAsk*>(work);
  CAErrorModeScope quiet(ask->api->setErrorMode, kErrorModeQuiet);  // no "insert a disc" box
  ask->answered = ask->volumeName ? ask->api->volumeNameForMountPoint(ask->question, ask->answer, ask->units)
                                  : ask->api->volumePathName(ask->question, ask->answer, ask->units);
}

// The path questions of one lookup: asked directly where the text is known local, else on a thread
// of their own under the lookup's bound; once one has not answered in time, the others of the
// lookup are not asked at all.
struct CAPathQuestions {
  const CAWNTVolumes& volumes;
  const CWVolumeFactsApi& api;
  uint32_t bound;
  bool timedOut;

  bool Ask(bool volumeName, const char16_t* text, char16_t* answer, uint32_t units) {
    if (KnownLocal(volumes, text))
      return volumeName ? api.volumeNameForMountPoint(text, answer, units) : api.volumePathName(text, answer, units);
    if (timedOut) return false;
    const uint32_t length = static_cast<uint32_t>(StrLenW(text)) + 1;
    const uint32_t bytes = sizeof(CAPathAsk) + (length + units) * sizeof(char16_t);
    CAPathAsk* ask = static_cast<CAPathAsk*>(MemAlloc(bytes));
    if (!ask) return false;
    memset(static_cast<void*>(ask), 0, bytes);
    ask->work = AskPath;
    ask->api = &api;
    ask->question = reinterpret_cast<char16_t*>(ask + 1);
    ask->answer = ask->question + length;
    ask->units = units;
    ask->volumeName = volumeName;
    memcpy(ask->question, text, length * sizeof(char16_t));
    CABoundedWork* blocks[] = {ask};
    CABoundedResult result = kBoundedNotStarted;
    PlatformRunBounded(blocks, 1, bound, &result);
    if (result == kBoundedAbandoned) return timedOut = true, false;  // the block is its thread's
    const bool answered = result == kBoundedDone && ask->answered;
    if (answered) memcpy(answer, ask->answer, units * sizeof(char16_t));
    MemFree(ask);
    return answered;
  }
};

// The record of a mount point that is no share's root: by the volume name the system gives for it,
// else by its text (a network or substituted drive has no volume name; a network drive is not
// asked).
uint32_t VolumeIndexOfRoot(const CAWNTVolumes& volumes, const char16_t* root, CAPathQuestions& questions) {
  const uint32_t drive = DriveRecordOf(volumes, root);
  if (drive != kNoVolumeIndex && IsRemote(volumes.data[drive])) return VolumeIndexOfMountPoint(volumes, root);
  char16_t name[kNameUnits];
  name[0] = 0;
  uint32_t found = kNoVolumeIndex;
  if (questions.Ask(true, root, name, kNameUnits)) {
    name[kNameUnits - 1] = 0;
    found = VolumeIndexOfName(volumes, name);
  }
  return found != kNoVolumeIndex ? found : VolumeIndexOfMountPoint(volumes, root);
}

// Cuts a folder path that ends in a backslash after the folder above it (C:\a\b\ becomes C:\a\);
// false when nothing is left to cut (a drive root, or no backslash before the last).
bool CutLastFolder(char16_t* path) {
  int32_t end = StrLenW(path);
  if (end < 2 || path[end - 1] != u'\\') return false;
  int32_t at = end - 2;
  while (at >= 0 && path[at] != u'\\' && path[at] != u'/') --at;
  if (at < 2) return false;
  path[at + 1] = 0;
  return true;
}

// The root X:\ of a path below a drive letter (X:\..., X:/..., X: alone, after \\?\ or \\.\) into root
// (4 units at least); false for anything else, a path relative to a drive's current folder (X:dir)
// included.
bool DriveRootOf(const char16_t* path, char16_t* root) {
  path += DriveRootPrefix(path);
  const char16_t letter = static_cast<char16_t>(path[0] | 0x20);
  if (letter < u'a' || letter > u'z' || path[1] != u':' || (path[2] && !IsSeparator(path[2]))) return false;
  root[0] = path[0];
  root[1] = u':';
  root[2] = u'\\';
  root[3] = 0;
  return true;
}

// The record of a share's root: one with that mount point, else a network drive mapped to the share.
uint32_t VolumeIndexOfShare(const CAWNTVolumes& volumes, const char16_t* root, const CWVolumeFactsApi& api) {
  for (uint32_t i = 0; i < volumes.count; ++i)
    if (volumes.data[i].FindMountPoint(CAWNTVolume::kExact, root).text) return i;
  for (uint32_t i = 0; i < volumes.count; ++i) {
    const CAWNTVolume& volume = volumes.data[i];
    const char16_t* first = volume.FirstMountPoint();
    if (volume.driveType != kDriveTypeRemote || !first || !IsDriveRoot(first)) continue;
    const char16_t drive[] = {first[0], u':', 0};
    char16_t target[kNameUnits];
    target[0] = 0;
    if (api.dosDeviceTarget(drive, target, kNameUnits)) {
      target[kNameUnits - 1] = 0;
      if (TargetNamesShare(target, root)) return i;
    }
  }
  return kNoVolumeIndex;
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
  volumePath += DriveRootPrefix(volumePath);
  const uint32_t length = static_cast<uint32_t>(StrLenW(volumePath));
  char16_t* path = static_cast<char16_t*>(MemAlloc((length + 2) * sizeof(char16_t)));
  if (!path) return kNoVolumeIndex;
  memcpy(path, volumePath, length * sizeof(char16_t));
  uint32_t end = length;
  if (end == 0 || path[end - 1] != u'\\') path[end++] = u'\\';
  path[end] = 0;
  uint32_t found = kNoVolumeIndex;
  for (uint32_t i = 0; i < volumes.count && found == kNoVolumeIndex; ++i)
    if (volumes.data[i].FindMountPoint(CAWNTVolume::kExact, path).text) found = i;
  if (found == kNoVolumeIndex) found = VolumeIndexOfName(volumes, path);
  MemFree(path);
  return found;
}

uint32_t VolumeIndexOfPath(const CAWNTVolumes& volumes, const char16_t* path, const CWVolumeFactsApi& api,
                           char16_t** shareRoot, uint32_t bound) {
  if (shareRoot) *shareRoot = nullptr;
  if (!path || !path[0]) return kNoVolumeIndex;
  // \\?\UNC\server\share is \\server\share.
  char16_t* unc = nullptr;
  if (StrNICmpW(path, kLongUncPrefix, kLongUncPrefixUnits) == 0) {
    const uint32_t rest = static_cast<uint32_t>(StrLenW(path + kLongUncPrefixUnits));
    unc = static_cast<char16_t*>(MemAlloc((rest + 3) * sizeof(char16_t)));
    if (!unc) return kNoVolumeIndex;
    unc[0] = unc[1] = u'\\';
    memcpy(unc + 2, path + kLongUncPrefixUnits, (rest + 1) * sizeof(char16_t));
    path = unc;
  }
  // The mount point is never longer than the path itself (plus its backslash).
  const uint32_t length = static_cast<uint32_t>(StrLenW(path));
  const uint32_t units = length + 2 > kPathUnits ? length + 2 : kPathUnits;
  char16_t* mountPoint = static_cast<char16_t*>(MemAlloc(units * sizeof(char16_t)));
  if (!mountPoint) {
    MemFree(unc);
    return kNoVolumeIndex;
  }
  memset(mountPoint, 0, units * sizeof(char16_t));
  CAPathQuestions questions = {volumes, api, bound, false};
  // A share's root and a network drive's letter come from the path's text: a question about the
  // path would wait for the share, which on a laptop off its network never answers.
  const uint32_t drive = DriveRecordOf(volumes, path);
  const bool onShare = IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != u'?' && path[2] != u'.';
  const bool onNetworkDrive = drive != kNoVolumeIndex && IsRemote(volumes.data[drive]);
  bool answered = !onShare && !onNetworkDrive && questions.Ask(false, path, mountPoint, units);
  mountPoint[units - 1] = 0;
  // Windows answers with backslashes only; an answer that is not so is read as if it were.
  for (uint32_t i = 0; answered && mountPoint[i]; ++i)
    if (mountPoint[i] == u'/') mountPoint[i] = u'\\';
  // Where the system gives no mount point (Windows refuses a remote path that does not exist yet,
  // the folder an installer's user is still typing; Wine answers no share at all), the path's own
  // root: a share's first two components, or a drive's letter, which Windows answers for a local
  // path below it whatever does not exist.
  if (!answered) answered = ShareRootOf(path, mountPoint, units) || DriveRootOf(path, mountPoint);
  uint32_t found = kNoVolumeIndex;
  if (answered) {
    char16_t* root = mountPoint + DriveRootPrefix(mountPoint);
    const uint32_t end = static_cast<uint32_t>(StrLenW(root));
    if (end && root[end - 1] != u'\\' && root + end + 1 < mountPoint + units) root[end] = u'\\', root[end + 1] = 0;
    if (IsShareRoot(root)) {
      found = VolumeIndexOfShare(volumes, root, api);
      if (found == kNoVolumeIndex && shareRoot) *shareRoot = CopyText(root);
    } else {
      found = VolumeIndexOfRoot(volumes, root, questions);
      // A folder the system reports as a mount point but that names no volume (a junction, which
      // shares the mount points' reparse tag) lies on the volume of the folder above it.
      char16_t* above = found == kNoVolumeIndex ? static_cast<char16_t*>(MemAlloc(units * sizeof(char16_t))) : nullptr;
      if (above) StrCopyW(above, root, static_cast<int32_t>(units));
      for (uint32_t depth = 0; above && found == kNoVolumeIndex && depth < kMostFolders && CutLastFolder(above);
           ++depth) {
        if (!questions.Ask(false, above, mountPoint, units)) break;
        mountPoint[units - 1] = 0;
        root = mountPoint + DriveRootPrefix(mountPoint);
        found = VolumeIndexOfRoot(volumes, root, questions);
        StrCopyW(above, root, static_cast<int32_t>(units));
      }
      MemFree(above);
    }
  }
  MemFree(mountPoint);
  MemFree(unc);
  return found;
}

uint32_t AddShareVolume(CAWNTVolumes& volumes, CAVolumeFactsList& facts, const char16_t* root,
                        const CWVolumeFactsApi& api) {
  if (!root || !IsShareRoot(root) || facts.count != volumes.count) return kNoVolumeIndex;
  CAVolumeFacts none;
  memset(&none, 0, sizeof(none));
  if (!facts.Append(&none)) return kNoVolumeIndex;
  // A fresh record owns nothing yet: its bytes move into the list, which then owns what it gains.
  const CAWNTVolume fresh;
  if (!volumes.Append(&fresh)) {
    facts.Remove(facts.count - 1, 1);
    return kNoVolumeIndex;
  }
  const uint32_t index = volumes.count - 1;
  CAWNTVolume& share = volumes.data[index];
  share.driveType = kDriveTypeRemote;
  if (!share.AddMountPointToVolume(root, false)) {
    share.~CAWNTVolume();
    volumes.Remove(index, 1);
    facts.Remove(index, 1);
    return kNoVolumeIndex;
  }
  GatherShareFacts(share, facts.data[index], api);
  return index;
}

void GatherRemoteFacts(const char16_t* const* roots, CAVolumeFacts* const* facts, uint32_t count,
                       const CWVolumeFactsApi& api, uint32_t bound) {
  const uint32_t kMostAtOnce = 64;
  for (uint32_t first = 0; first < count; first += kMostAtOnce) {
    const uint32_t n = count - first < kMostAtOnce ? count - first : kMostAtOnce;
    CABoundedWork* asks[kMostAtOnce];
    CABoundedResult results[kMostAtOnce];
    for (uint32_t i = 0; i < n; ++i) {
      CAVolumeFacts& answer = *facts[first + i];
      answer.hasInfo = answer.hasSpace = answer.hasExtents = 0;
      answer.diskCount = 0;
      asks[i] = nullptr;
      const char16_t* root = roots[first + i];
      if (!root || StrLenW(root) >= static_cast<int32_t>(kPathUnits)) continue;
      CARemoteAsk* ask = static_cast<CARemoteAsk*>(MemAlloc(sizeof(CARemoteAsk)));
      if (!ask) continue;
      memset(static_cast<void*>(ask), 0, sizeof(CARemoteAsk));
      ask->work = AskRemote;
      ask->api = &api;
      StrCopyW(ask->root, root, kPathUnits);
      asks[i] = ask;
    }
    PlatformRunBounded(asks, n, bound, results);
    for (uint32_t i = 0; i < n; ++i) {
      if (!asks[i] || results[i] == kBoundedAbandoned) continue;  // an abandoned ask is its thread's
      CARemoteAsk* ask = static_cast<CARemoteAsk*>(asks[i]);
      if (results[i] == kBoundedDone) {
        CAVolumeFacts& answer = *facts[first + i];
        const uint8_t system = answer.system, systemKnown = answer.systemKnown;
        answer = ask->facts;
        answer.system = system;
        answer.systemKnown = systemKnown;
        answer.hasExtents = 0;
      }
      MemFree(ask);
    }
  }
}

bool RefreshVolumeSpace(const CAWNTVolume& volume, CAVolumeFacts& facts, const CWVolumeFactsApi& api) {
  const char16_t* root = RootOf(volume);
  if (!root) return facts.hasSpace = 0, false;
  if (IsRemote(volume)) {
    CAVolumeFacts fresh;
    memset(&fresh, 0, sizeof(fresh));
    GatherRemoteFacts(root, fresh, api);
    facts.hasSpace = fresh.hasSpace;
    facts.freeBytes = fresh.freeBytes;
    facts.totalBytes = fresh.totalBytes;
    facts.diskFreeBytes = fresh.diskFreeBytes;
    return facts.hasSpace;
  }
  CAErrorModeScope quiet(api.setErrorMode, kErrorModeQuiet);
  return AskSpace(root, facts, api);
}

namespace {
bool GatherFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts, const CWVolumeFactsApi& api,
                 bool withInformation) {
  facts.Clear();
  if (volumes.count == 0) return true;
  if (!facts.InsertGap(0, volumes.count, false)) return false;
  memset(static_cast<void*>(facts.data), 0, facts.count * sizeof(CAVolumeFacts));
  bool whole = true;
  {
    CAErrorModeScope quiet(api.setErrorMode, kErrorModeQuiet);
    for (uint32_t i = 0; i < volumes.count; ++i)
      if (!IsRemote(volumes.data[i])) whole = GatherOne(volumes.data[i], facts.data[i], api, withInformation) && whole;
    char16_t windows[kPathUnits];
    memset(windows, 0, sizeof(windows));
    const uint32_t length = api.windowsDirectory(windows, kPathUnits);
    if (length > 0 && length < kPathUnits) {
      // Found, it decides system for every volume; not found, no volume's is known.
      const uint32_t system = VolumeIndexOfPath(volumes, windows, api);
      if (system != kNoVolumeIndex) {
        facts.data[system].system = 1;
        for (uint32_t i = 0; i < facts.count; ++i) facts.data[i].systemKnown = 1;
      }
    }
  }
  if (!withInformation) return whole;
  // The remote volumes all at once, under one bound.
  CADynArray<const char16_t*> roots;
  CADynArray<CAVolumeFacts*> answers;
  for (uint32_t i = 0; i < volumes.count; ++i) {
    if (!IsRemote(volumes.data[i])) continue;
    const char16_t* root = RootOf(volumes.data[i]);
    CAVolumeFacts* answer = &facts.data[i];
    if (!roots.Append(&root) || !answers.Append(&answer)) return false;  // without memory: their facts absent
  }
  if (roots.count) GatherRemoteFacts(roots.data, answers.data, roots.count, api);
  return whole;
}
}  // namespace

bool GatherVolumeFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts, const CWVolumeFactsApi& api) {
  return GatherFacts(volumes, facts, api, true);
}

bool GatherVolumeDiskFacts(const CAWNTVolumes& volumes, CAVolumeFactsList& facts, const CWVolumeFactsApi& api) {
  return GatherFacts(volumes, facts, api, false);
}

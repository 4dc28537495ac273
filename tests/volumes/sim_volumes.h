// A simulated machine behind CWNTVolumesApi: volumes, drive letters and types, links, \Device, page-file values.
// Shared by the volume tests, the fuzzer of the enumeration and the benchmark; its lookups are hash
// lookups, so that the cost of a call does not grow with the machine the benchmark measures.
#pragma once
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/fmt.h"
#include "base/mem.h"
#include "volumes/volume_facts.h"
#include "volumes/volumes.h"

namespace sim {

inline std::u16string Lower(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

inline std::u16string Number(uint32_t n) {
  std::u16string out;
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + n % 10));
    n /= 10;
  } while (n);
  return out;
}

// The standard CRC-32, bit by bit: the expected name hashes.
inline uint32_t Crc32(const void* bytes, uint32_t length) {
  uint32_t crc = ~0u;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= static_cast<const uint8_t*>(bytes)[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
// The CRC table is built at the first CRC and kept for the process: taken before heap blocks are counted.
inline void WarmCrcTable() { CAWNTVolumes::NameCrc(u"x"); }

inline uint32_t NameCrc(const std::u16string& s) {
  return s.empty() ? 0 : Crc32(s.data(), static_cast<uint32_t>(s.size() * 2));
}

struct Volume {
  std::u16string name;                    // \\?\Volume{...}\ as FindFirstVolumeW gives it
  std::vector<std::u16string> pathNames;  // GetVolumePathNamesForVolumeNameW
  std::vector<std::u16string> folders;    // FindFirstVolumeMountPointW: names relative to the volume's root
  bool listed = true;                     // given by FindFirstVolumeW/FindNextVolumeW
};

// A search of the system: the names it walks and the position.
struct Search {
  std::vector<std::u16string> names;
  size_t next = 0;
};
// The lock of what the threads asking remote roots share with the test.
inline std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

struct System {
  bool volumeApi = true, pathNamesApi = true, nativeApi = true;
  std::vector<Volume> volumes;
  uint32_t drives = 0;                                      // GetLogicalDrives
  std::unordered_map<std::u16string, uint32_t> driveTypes;  // by lower-case path; others give 0, roots of volumes 3
  std::unordered_map<std::u16string, std::u16string> mountPointVolumes;  // by lower-case path, beyond the path names
  std::unordered_map<std::u16string, std::u16string> links;              // by lower-case name
  std::vector<std::u16string> devices;                                   // entries of \Device
  bool deviceDirectory = true;
  std::vector<std::u16string> openable;            // device paths that open (lower case)
  bool memoryKey = true;
  std::map<std::u16string, std::vector<uint8_t>> values;  // by name
  uint32_t pathNamesExtra = 0;  // units GetVolumePathNamesForVolumeNameW reports beyond the real need

  // The facts side (CWVolumeFactsApi). What a root answers, by lower-case root (mount point or
  // volume name): roots without an entry answer nothing.
  struct RootFacts {
    bool info = true;
    std::u16string label, fileSystem = u"NTFS";
    uint32_t serial = 0, flags = 0;
    bool space = true;
    uint64_t freeBytes = 0, totalBytes = 0;
    uint64_t diskFreeBytes = ~0ull;  // ~0: as freeBytes (no quota)
    bool hangs = false;  // a share that does not answer: its questions wait until released is set
  };
  bool released = false;  // under Lock(): the hanging questions may come back
  int hungAnswers = 0;    // under Lock(): hanging questions that came back after the release
  std::map<std::u16string, RootFacts> roots;
  // The disk number of each extent, by lower-case device path; devices without an entry fail with
  // extentErrors' code (1, ERROR_INVALID_FUNCTION, when it has none).
  std::map<std::u16string, std::vector<uint32_t>> extents;
  std::map<std::u16string, uint32_t> extentErrors;
  std::u16string windowsFolder = u"C:\\Windows";
  // GetVolumePathNameW's answer by lower-case path, where it is not the longest mount point that
  // begins the path (empty: it fails); QueryDosDeviceW's by lower-case drive ("n:").
  std::map<std::u16string, std::u16string> volumePathAnswers;
  std::map<std::u16string, std::u16string> dosDevices;
  // Paths whose questions (GetVolumePathNameW, GetVolumeNameForVolumeMountPointW) reach a share that
  // does not answer, by lower-case beginning: they wait until released is set (or 3 s) and fail.
  // Every path those two are asked about, lower case, under Lock().
  std::vector<std::u16string> deadPaths;
  std::vector<std::u16string> pathsAsked;
  std::vector<uint32_t> extentCapacities;  // the buffer sizes asked with
  std::vector<std::u16string> extentDevices;  // the devices asked, lower case
  std::vector<std::u16string> rootsAsked;     // the roots asked for information or space, lower case

  // What the enumeration asked. The facts of remote roots are asked on threads of their own: the
  // questions they ask are counted under the lock, and each thread has its own error mode (the
  // test's thread the one in errorMode).
  uint64_t calls = 0;
  int openSearches = 0;
  uint32_t errorMode = 0;
  std::thread::id owner = std::this_thread::get_id();
  std::map<std::thread::id, uint32_t> threadErrorModes;
  std::vector<uint32_t> pathNamesCapacities;
  std::vector<Search> searches;                            // handle n is searches[n - 1]
  std::unordered_map<std::u16string, size_t> volumeIndex;  // by lower-case name, built at the first lookup

  void SetMultiString(const std::u16string& name, const std::vector<std::u16string>& entries) {
    std::u16string all;
    for (const auto& e : entries) all += e + u'\0';
    all += u'\0';
    std::vector<uint8_t>& bytes = values[name];
    bytes.assign(reinterpret_cast<const uint8_t*>(all.data()),
                 reinterpret_cast<const uint8_t*>(all.data()) + all.size() * 2);
  }
  // A volume that owns its drive letter and the link of its volume name.
  Volume& AddVolume(const std::u16string& guid, char16_t letter, const std::u16string& device, uint32_t type) {
    Volume v;
    v.name = u"\\\\?\\Volume{" + guid + u"}\\";
    if (letter) {
      std::u16string root = {letter, u':', u'\\'};
      v.pathNames.push_back(root);
      drives |= 1u << (letter - u'A');
      driveTypes[Lower(root)] = type;
      links[Lower(std::u16string(u"\\??\\") + letter + u":")] = device;
    }
    links[Lower(u"\\??\\Volume{" + guid + u"}")] = device;
    driveTypes[Lower(v.name)] = type;
    volumes.push_back(v);
    return volumes.back();
  }
};

inline System* g_system = nullptr;

inline const Volume* VolumeByName(const char16_t* name) {
  std::unordered_map<std::u16string, size_t>& index = g_system->volumeIndex;
  if (index.size() != g_system->volumes.size()) {
    index.clear();
    for (size_t i = g_system->volumes.size(); i-- > 0;) index[Lower(g_system->volumes[i].name)] = i;
  }
  auto found = index.find(Lower(name));
  return found == index.end() ? nullptr : &g_system->volumes[found->second];
}

inline void Put(const std::u16string& text, char16_t* out, uint32_t capacity) {
  if (capacity == 0) return;
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  memcpy(out, text.data(), n * 2);
  out[n] = 0;
}

inline std::vector<Search>& Searches() { return g_system->searches; }
inline CWVolumeHandle StartSearch(const std::vector<std::u16string>& names, char16_t* out, uint32_t capacity) {
  if (names.empty()) return kNoVolumeHandle;
  Searches().push_back({names, 1});
  ++g_system->openSearches;
  Put(names[0], out, capacity);
  return Searches().size();
}
inline bool NextInSearch(CWVolumeHandle handle, char16_t* out, uint32_t capacity) {
  if (handle == 0 || handle > Searches().size()) return false;
  Search& s = Searches()[handle - 1];
  if (s.next >= s.names.size()) return false;
  Put(s.names[s.next++], out, capacity);
  return true;
}
inline void EndSearch(CWVolumeHandle) { --g_system->openSearches; }

inline bool VolumeApi() { return ++g_system->calls, g_system->volumeApi; }
inline bool PathNamesApi() { return ++g_system->calls, g_system->pathNamesApi; }
inline bool NativeApi() { return ++g_system->calls, g_system->nativeApi; }

inline CWVolumeHandle FindFirstVolume(char16_t* name, uint32_t capacity) {
  ++g_system->calls;
  std::vector<std::u16string> names;
  for (const Volume& v : g_system->volumes)
    if (v.listed) names.push_back(v.name);
  return StartSearch(names, name, capacity);
}
inline bool FindNextVolume(CWVolumeHandle search, char16_t* name, uint32_t capacity) {
  ++g_system->calls;
  return NextInSearch(search, name, capacity);
}
inline void CloseSearch(CWVolumeHandle search) {
  ++g_system->calls;
  EndSearch(search);
}

inline bool GetVolumePathNames(const char16_t* volume, char16_t* names, uint32_t capacity, uint32_t* length) {
  ++g_system->calls;
  g_system->pathNamesCapacities.push_back(capacity);
  const Volume* v = VolumeByName(volume);
  if (!v) {
    *length = 0;
    return false;
  }
  std::u16string all;
  for (const auto& p : v->pathNames) all += p + u'\0';
  all += u'\0';
  *length = static_cast<uint32_t>(all.size()) + g_system->pathNamesExtra;
  if (*length > capacity) return false;
  memcpy(names, all.data(), all.size() * 2);
  return true;
}

inline bool GetVolumeNameForMountPoint(const char16_t* path, char16_t* name, uint32_t capacity) {
  ++g_system->calls;
  const std::u16string key = Lower(path);
  auto found = g_system->mountPointVolumes.find(key);
  if (found != g_system->mountPointVolumes.end()) {
    Put(found->second, name, capacity);
    return true;
  }
  for (const Volume& v : g_system->volumes)
    for (const auto& p : v.pathNames)
      if (Lower(p) == key) {
        Put(v.name, name, capacity);
        return true;
      }
  return false;
}

inline CWVolumeHandle FindFirstMountPoint(const char16_t* volume, char16_t* name, uint32_t capacity) {
  ++g_system->calls;
  const Volume* v = VolumeByName(volume);
  return v ? StartSearch(v->folders, name, capacity) : kNoVolumeHandle;
}

inline uint32_t LogicalDrives() { return ++g_system->calls, g_system->drives; }
inline uint32_t DriveType(const char16_t* path) {
  ++g_system->calls;
  auto found = g_system->driveTypes.find(Lower(path));
  if (found != g_system->driveTypes.end()) return found->second;
  // A folder mount point has the type of the volume mounted there.
  auto mounted = g_system->mountPointVolumes.find(Lower(path));
  if (mounted == g_system->mountPointVolumes.end()) return 0;
  found = g_system->driveTypes.find(Lower(mounted->second));
  return found == g_system->driveTypes.end() ? 0 : found->second;
}
inline uint32_t ErrorMode(uint32_t mode) {
  std::lock_guard<std::mutex> guard(Lock());
  ++g_system->calls;
  const std::thread::id self = std::this_thread::get_id();
  uint32_t& current = self == g_system->owner ? g_system->errorMode : g_system->threadErrorModes[self];
  uint32_t old = current;
  current = mode;
  return old;
}

inline bool Link(const char16_t* path, char16_t* target, uint16_t capacityBytes) {
  ++g_system->calls;
  if (capacityBytes >= 2) target[0] = 0;
  if (!g_system->nativeApi) return false;
  auto found = g_system->links.find(Lower(path));
  if (found == g_system->links.end() || (found->second.size() + 1) * 2 > capacityBytes) return false;
  Put(found->second, target, capacityBytes / 2);
  return true;
}

inline int32_t OpenDirectory(const char16_t* path, CWVolumeHandle* directory) {
  ++g_system->calls;
  if (!g_system->deviceDirectory || Lower(path) != u"\\device") return static_cast<int32_t>(0xC0000034);
  *directory = 77;
  ++g_system->openSearches;
  return 0;
}
// Each entry is written into the caller's buffer as its name's units.
inline int32_t QueryDirectory(CWVolumeHandle, void* buffer, uint32_t bytes, bool restart, uint32_t* context,
                              CANtDirectoryEntry* entry) {
  ++g_system->calls;
  if (restart) *context = 0;
  if (*context >= g_system->devices.size()) return static_cast<int32_t>(0x8000001A);  // no more entries
  const std::u16string& name = g_system->devices[(*context)++];
  uint32_t n = static_cast<uint32_t>(name.size() * 2);
  if (n > bytes) return static_cast<int32_t>(0x80000005);  // buffer overflow
  memcpy(buffer, name.data(), n);
  entry->name = static_cast<const char16_t*>(buffer);
  entry->nameBytes = n;
  return 0;
}
inline void CloseObject(CWVolumeHandle) {
  ++g_system->calls;
  --g_system->openSearches;
}

inline uint32_t OpenDeviceError(const char16_t* path) {
  ++g_system->calls;
  for (const auto& p : g_system->openable)
    if (p == Lower(path)) return 0;
  return 3;  // ERROR_PATH_NOT_FOUND
}

inline CWVolumeHandle OpenMachineKey(const char16_t* path) {
  ++g_system->calls;
  if (!g_system->memoryKey ||
      Lower(path) != Lower(u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management"))
    return kNoVolumeHandle;
  ++g_system->openSearches;
  return 5;
}
inline bool ReadValue(CWVolumeHandle, const char16_t* name, void* buffer, uint32_t* bytes) {
  ++g_system->calls;
  auto found = g_system->values.find(name);
  if (found == g_system->values.end()) return false;
  const uint32_t size = static_cast<uint32_t>(found->second.size());
  if (size > *bytes) {
    *bytes = size;
    return false;
  }
  memcpy(buffer, found->second.data(), size);
  *bytes = size;
  return true;
}
inline void CloseKey(CWVolumeHandle) {
  ++g_system->calls;
  --g_system->openSearches;
}

inline const CWNTVolumesApi& Api() {
  static const CWNTVolumesApi api = {
      VolumeApi,          PathNamesApi, NativeApi,     FindFirstVolume, FindNextVolume,    CloseSearch,
      GetVolumePathNames, GetVolumeNameForMountPoint,  FindFirstMountPoint, FindNextVolume, CloseSearch,
      LogicalDrives,      DriveType,    ErrorMode,     Link,            OpenDirectory,     QueryDirectory,
      CloseObject,        OpenDeviceError, OpenMachineKey, ReadValue,   CloseKey,
  };
  return api;
}

// ---- The facts side ----

inline bool VolumeInformation(const char16_t* root, char16_t* label, uint32_t labelUnits, uint32_t* serial,
                              uint32_t* flags, char16_t* fileSystem, uint32_t fileSystemUnits) {
  {
    std::lock_guard<std::mutex> guard(Lock());
    ++g_system->calls;
    g_system->rootsAsked.push_back(Lower(root));
  }
  auto found = g_system->roots.find(Lower(root));
  if (found != g_system->roots.end() && found->second.hangs) {
    System* system = g_system;  // the test may be gone from g_system by the time this answers
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(Lock());
        if (system->released) {
          ++system->hungAnswers;
          return false;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (found == g_system->roots.end() || !found->second.info) return false;
  Put(found->second.label, label, labelUnits);
  Put(found->second.fileSystem, fileSystem, fileSystemUnits);
  *serial = found->second.serial;
  *flags = found->second.flags;
  return true;
}
inline bool DiskFreeSpace(const char16_t* root, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
  {
    std::lock_guard<std::mutex> guard(Lock());
    ++g_system->calls;
    g_system->rootsAsked.push_back(Lower(root));
  }
  auto found = g_system->roots.find(Lower(root));
  if (found == g_system->roots.end() || !found->second.space) return false;
  *freeToCaller = found->second.freeBytes;
  *total = found->second.totalBytes;
  *totalFree = found->second.diskFreeBytes == ~0ull ? found->second.freeBytes : found->second.diskFreeBytes;
  return true;
}
// VOLUME_DISK_EXTENTS as the system writes it: the count, padding, 24-byte extents; a short buffer
// gets the count and ERROR_MORE_DATA.
inline uint32_t DiskExtents(const char16_t* device, void* buffer, uint32_t bytes, uint32_t* error) {
  ++g_system->calls;
  g_system->extentCapacities.push_back(bytes);
  g_system->extentDevices.push_back(Lower(device));
  auto found = g_system->extents.find(Lower(device));
  if (found == g_system->extents.end()) {
    auto code = g_system->extentErrors.find(Lower(device));
    *error = code == g_system->extentErrors.end() ? 1 : code->second;
    return 0xFFFFFFFFu;
  }
  const uint32_t count = static_cast<uint32_t>(found->second.size());
  const uint32_t needed = 8 + 24 * (count ? count : 1);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (bytes < 8) {
    *error = 122;  // ERROR_INSUFFICIENT_BUFFER
    return 0xFFFFFFFFu;
  }
  memset(out, 0, bytes < needed ? bytes : needed);
  memcpy(out, &count, 4);
  if (bytes < needed) {
    *error = 234;  // ERROR_MORE_DATA
    return 0xFFFFFFFFu;
  }
  for (uint32_t i = 0; i < count; ++i) {
    memcpy(out + 8 + 24 * i, &found->second[i], 4);
    const uint64_t start = 1048576ull * (i + 1), length = 1ull << 30;
    memcpy(out + 16 + 24 * i, &start, 8);
    memcpy(out + 24 + 24 * i, &length, 8);
  }
  *error = 0;
  return needed;
}
// The longest mount point of the simulated machine that begins the path (drive roots, path names
// and the folder mount points of mountPointVolumes), as GetVolumePathNameW finds it; a path of
// volumePathAnswers gets its recorded answer (empty: the call fails).
// Records a path question; true when it reaches a dead share, after waiting as the share makes it.
inline bool AskedOfADeadShare(const char16_t* path) {
  System* system = g_system;  // the test may be gone from g_system by the time this answers
  const std::u16string lower = Lower(path);
  bool dead = false;
  {
    std::lock_guard<std::mutex> guard(Lock());
    ++system->calls;
    system->pathsAsked.push_back(lower);
    for (const std::u16string& prefix : system->deadPaths) dead = dead || lower.compare(0, prefix.size(), prefix) == 0;
  }
  for (int waited = 0; dead && waited < 1500; ++waited) {
    {
      std::lock_guard<std::mutex> guard(Lock());
      if (system->released) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return dead;
}
inline bool VolumePathName(const char16_t* path, char16_t* volumePath, uint32_t units) {
  if (AskedOfADeadShare(path)) return false;
  const std::u16string lower = Lower(path);
  auto recorded = g_system->volumePathAnswers.find(lower);
  if (recorded != g_system->volumePathAnswers.end()) {
    if (recorded->second.empty() || recorded->second.size() + 1 > units) return false;
    Put(recorded->second, volumePath, units);
    return true;
  }
  std::u16string best;
  auto consider = [&](const std::u16string& mountPoint) {
    const std::u16string m = Lower(mountPoint);
    const bool begins = lower.compare(0, m.size(), m) == 0 || lower + u"\\" == m;
    if (begins && m.size() > best.size()) best = mountPoint;
  };
  for (const Volume& v : g_system->volumes)
    for (const auto& p : v.pathNames) consider(p);
  for (const auto& m : g_system->mountPointVolumes) consider(m.first);
  for (int letter = 0; letter < 26; ++letter)
    if (g_system->drives & (1u << letter)) consider(std::u16string{static_cast<char16_t>(u'a' + letter), u':', u'\\'});
  if (best.empty() || best.size() + 1 > units) return false;
  Put(best, volumePath, units);
  return true;
}
// GetVolumeNameForVolumeMountPointW as the enumeration's side answers it (path names, then the
// folder mount points of mountPointVolumes); a volume name names itself.
inline bool VolumeNameForMountPoint(const char16_t* mountPoint, char16_t* name, uint32_t units) {
  if (AskedOfADeadShare(mountPoint)) return false;
  if (VolumeByName(mountPoint)) {
    Put(VolumeByName(mountPoint)->name, name, units);
    return true;
  }
  --g_system->calls;  // counted once
  return GetVolumeNameForMountPoint(mountPoint, name, units);
}
inline bool DosDeviceTarget(const char16_t* drive, char16_t* target, uint32_t units) {
  ++g_system->calls;
  auto found = g_system->dosDevices.find(Lower(drive));
  if (found == g_system->dosDevices.end()) return false;
  Put(found->second, target, units);
  return true;
}
inline uint32_t WindowsDirectory(char16_t* folder, uint32_t units) {
  ++g_system->calls;
  if (g_system->windowsFolder.size() + 1 > units) return 0;
  Put(g_system->windowsFolder, folder, units);
  return static_cast<uint32_t>(g_system->windowsFolder.size());
}
inline const CWVolumeFactsApi& FactsApi() {
  static const CWVolumeFactsApi api = {VolumeInformation,       DiskFreeSpace,   DiskExtents,      VolumePathName,
                                       VolumeNameForMountPoint, DosDeviceTarget, WindowsDirectory, ErrorMode};
  return api;
}

inline std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}
inline std::string Narrow(const std::u16string& text) { return Narrow(text.c_str()); }

// The terminated texts of a record's list.
inline std::vector<std::string> Entries(const CADynArray<char16_t>& list) {
  std::vector<std::string> out;
  for (uint32_t at = 0; at < list.count;) {
    std::u16string entry(list.data + at);
    out.push_back(Narrow(entry));
    at += static_cast<uint32_t>(entry.size()) + 1;
  }
  return out;
}

// An enumeration that records its messages: "log: <text>" and "dropped: <mount point> | <volume name>".
class Recorder : public CAWNTVolumes {
 public:
  std::vector<std::string> messages;

  // indexed false: every lookup searches the records (the plain model of the indexed lookups).
  Recorder(uint32_t flags, const CWNTVolumesApi& api, bool indexed = true)
      : CAWNTVolumes(flags, api, kVolumesDeferred) {
    useIndexes_ = indexed;
    Enumerate();
  }

  void Log(const char* message) override { messages.push_back(std::string("log: ") + message); }
  void Log1(const char* format, const CAFmtArg& arg1) override {
    const CAFmtArg* args[] = {&arg1};
    messages.push_back("log: " + Format(format, args, 1));
  }
  void Log2(const char* format, const CAFmtArg& arg1, const CAFmtArg& arg2) override {
    const CAFmtArg* args[] = {&arg1, &arg2};
    messages.push_back("log: " + Format(format, args, 2));
  }
  void OnMountPointDropped(const char16_t* mountPoint, const char16_t* volumeName) override {
    messages.push_back("dropped: " + Narrow(mountPoint) + " | " + Narrow(volumeName));
  }

  bool Said(const std::string& message) const {
    for (const auto& m : messages)
      if (m == message) return true;
    return false;
  }
  // The record with this mount point, or null.
  const CAWNTVolume* WithMountPoint(const char16_t* path) const {
    for (uint32_t i = 0; i < count; ++i)
      if (data[i].FindMountPoint(CAWNTVolume::kExact, path).text) return &data[i];
    return nullptr;
  }

 private:
  static std::string Format(const char* format, const CAFmtArg* const* args, int32_t n) {
    CAFmtSink sink;
    sink.Init(nullptr, 0, 0);
    FormatPosCore(sink, format, kCodecAnsi, args, n);
    int32_t length = 0;
    char* text = sink.Detach(&length);
    std::string out = text ? std::string(text, length) : std::string("<format failed>");
    if (text) MemFree(text);
    return out;
  }
};

inline bool SameList(const CADynArray<char16_t>& a, const CADynArray<char16_t>& b) {
  return a.count == b.count && (a.count == 0 || memcmp(a.data, b.data, a.count * sizeof(char16_t)) == 0);
}

// Two enumerations gave the same records in the same order, field for field, the same hashes in
// the same order and the same messages.
inline bool SameEnumeration(const Recorder& x, const Recorder& y) {
  if (x.count != y.count || x.messages != y.messages || x.nameHashes.count != y.nameHashes.count) return false;
  for (uint32_t i = 0; i < x.nameHashes.count; ++i)
    if (x.nameHashes[i] != y.nameHashes[i]) return false;
  for (uint32_t i = 0; i < x.count; ++i) {
    const CAWNTVolume& a = x[i];
    const CAWNTVolume& b = y[i];
    if (a.scanned != b.scanned || a.hasDriveRoot != b.hasDriveRoot || a.hasMergedMountPoint != b.hasMergedMountPoint ||
        a.foundByMountPoint != b.foundByMountPoint || a.driveType != b.driveType || a.isSubst != b.isSubst ||
        memcmp(a.volumeName, b.volumeName, sizeof(a.volumeName)) != 0 ||
        memcmp(a.devicePath, b.devicePath, sizeof(a.devicePath)) != 0 ||
        memcmp(a.nativeName, b.nativeName, sizeof(a.nativeName)) != 0 || !SameList(a.mountPoints, b.mountPoints) ||
        !SameList(a.pageFiles, b.pageFiles))
      return false;
  }
  return true;
}

}  // namespace sim
